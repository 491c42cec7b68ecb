// Commands started at once on one documents folder: two edits of one
// document, a delete and a rename during an edit's save. After both end,
// every command that reported success holds (pdfinfo counts and sizes the
// PDF's pages, OpenCV sizes a series' page files) and no edit is lost: the
// document is what the successful commands made of it, in some order, and a
// command that lost the race said so. Each race is repeated 20 times on
// three-page documents of tiny pages with distinct shapes, so every page can
// be told apart; most of the cost is the start-up of 40 runs of `open`.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using paperon::test::linesOf;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;

constexpr int kRounds = 20;
constexpr const char* kHome = "%HOME%";

struct Outcome {
    int exitCode = -1;
    std::string output;
};

std::string readText(fs::path const& path) {
    auto bytes = paperon::test::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The PDF's page sizes as pdfinfo prints them, in page order; none when the
// file is missing.
std::vector<std::string> pdfPageSizes(fs::path const& pdf) {
    std::vector<std::string> sizes;
    if (!fs::exists(pdf)) return sizes;
    auto run = runCommand("pdfinfo -f 1 -l 99 '" + pdf.string() + "'");
    for (auto const& line : linesOf(run.output))
        if (line.rfind("Page ", 0) == 0 && line.find(" size: ") != std::string::npos)
            sizes.push_back(line.substr(line.find(" size: ")));
    return sizes;
}

// The page files of a series folder, in name order, as width x height.
std::vector<std::string> seriesPageSizes(fs::path const& folder) {
    std::vector<std::string> sizes;
    if (!fs::is_directory(folder)) return sizes;
    std::vector<fs::path> files;
    for (auto const& e : fs::directory_iterator(folder)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (auto const& file : files) {
        cv::Mat page = cv::imread(file.string());
        sizes.push_back(std::to_string(page.cols) + "x" + std::to_string(page.rows));
    }
    return sizes;
}

std::vector<std::string> without(std::vector<std::string> pages, size_t index) {
    pages.erase(pages.begin() + static_cast<long>(index));
    return pages;
}

class DocumentsRace : public ::testing::Test {
  protected:
    // "L", a PDF, and "S", a series, of the same three pages, listed once so
    // cache and thumbnails are complete; each round works on a copy.
    static void SetUpTestSuite() {
        origin_ = new ScopedTempDir();
        fs::create_directories(origin_->path() / "photos");
        fs::create_directories(origin_->path() / "host");
        const cv::Size shapes[] = {{24, 16}, {16, 24}, {32, 8}};
        std::string files;
        for (int i = 0; i < 3; ++i) {
            std::string file = (origin_->path() / "photos" / ("p" + std::to_string(i) + ".png"));
            cv::imwrite(file, cv::Mat(shapes[i], CV_8UC3, cv::Scalar(40.0 * i, 200, 90)));
            files += " '" + file + "'";
        }
        for (std::string arguments : {"scan --name L", "scan --images --name S"}) {
            auto run = paperon(origin_->path(), arguments + files);
            ASSERT_EQ(0, run.exitCode) << run.output;
        }
        auto list = paperon(origin_->path(), "list --wait");
        ASSERT_EQ(0, list.exitCode) << list.output;
        pdfPages_ = pdfPageSizes(origin_->path() / "Documents" / "L.pdf");
        seriesPages_ = seriesPageSizes(origin_->path() / "Documents" / "S");
        ASSERT_EQ(3u, pdfPages_.size());
        ASSERT_EQ(3u, seriesPages_.size());
    }
    static void TearDownTestSuite() { delete origin_; }

    static paperon::test::CommandResult paperon(fs::path const& home, std::string const& args) {
        return runCommand("PAPERON_HOME='" + home.string() + "' '" + paperon::test::toolPath() +
                          "' " + args);
    }

    // A fresh copy of the home, then both commands started at once; "%HOME%"
    // in them stands for the home's path.
    std::pair<Outcome, Outcome> race(std::string first, std::string second) {
        home_ = std::make_unique<ScopedTempDir>();
        fs::copy(origin_->path(), home_->path(), fs::copy_options::recursive);
        for (std::string* command : {&first, &second})
            for (size_t at; (at = command->find(kHome)) != std::string::npos;)
                command->replace(at, std::strlen(kHome), home_->path().string());
        std::string tool =
            "PAPERON_HOME='" + home_->path().string() + "' '" + paperon::test::toolPath() + "' ";
        auto start = [&](std::string const& args, std::string const& out) {
            std::string to = home_->file(out);
            return "(" + tool + args + " >'" + to + ".out' 2>&1; echo $? >'" + to + ".rc') & ";
        };
        runCommand(start(first, "a") + start(second, "b") + "wait");
        auto outcome = [&](std::string const& out) {
            return Outcome{std::stoi(readText(home_->file(out + ".rc"))),
                           readText(home_->file(out + ".out"))};
        };
        return {outcome("a"), outcome("b")};
    }
    fs::path documents() const { return home_->path() / "Documents"; }
    // "scan --to %HOME%/to" of the home's photo number photo.
    static std::string scanTo(std::string const& to, int photo) {
        return std::string("scan --to '") + kHome + "/" + to + "' '" + kHome + "/photos/p" +
               std::to_string(photo) + ".png'";
    }
    // A scan that lost a race for its --to path says so; when its pages were
    // saved already, they stay in the documents folder where it says.
    void expectToldItLostThePath(Outcome const& lost, fs::path const& to, int round) {
        EXPECT_EQ(1, lost.exitCode) << "round " << round << '\n' << lost.output;
        const std::string early = "cannot save to " + to.string() + ": ";
        // Started after the other had saved, it is refused before any work as a taken name.
        const bool taken =
            lost.output.find("another document holds that name") != std::string::npos;
        EXPECT_TRUE(taken || lost.output.find(early) != std::string::npos) << lost.output;
        const std::string kept = "the scan is saved as ";
        size_t at = lost.output.find(kept);
        if (at == std::string::npos) return;
        fs::path saved = lost.output.substr(at + kept.size());
        saved = saved.string().substr(0, saved.string().find('\n'));
        EXPECT_EQ(1u, pdfPageSizes(saved).size()) << saved;
    }

    static ScopedTempDir* origin_;
    static std::vector<std::string> pdfPages_, seriesPages_;
    std::unique_ptr<ScopedTempDir> home_;
};

ScopedTempDir* DocumentsRace::origin_ = nullptr;
std::vector<std::string> DocumentsRace::pdfPages_, DocumentsRace::seriesPages_;

// A loser is told why; it never reports success for an edit that is not there.
void expectToldItLost(Outcome const& lost) {
    // Started after the other saved, an edit may no longer fit the document: a usage error then.
    if (lost.exitCode == 2 && lost.output.find("at that point") != std::string::npos) return;
    EXPECT_EQ(1, lost.exitCode) << lost.output;
    EXPECT_TRUE(lost.output.find("changed after it was opened") != std::string::npos ||
                lost.output.find("is gone") != std::string::npos ||
                lost.output.find("no document named") != std::string::npos ||
                lost.output.find("loading \"") != std::string::npos)
        << lost.output;
}

TEST_F(DocumentsRace, TwoEditsOfOneDocumentNeverLoseOne) {
    for (int round = 0; round < kRounds; ++round) {
        auto [first, second] = race("open L --delete 1 --save L", "open L --delete 3 --save L");
        std::vector<std::string> pages = pdfPageSizes(documents() / "L.pdf");
        if (first.exitCode == 0 && second.exitCode == 0) {
            // Both win only one after the other: page 3 deleted, then page 1 of the two left.
            EXPECT_EQ(without(without(pdfPages_, 2), 0), pages) << "round " << round << '\n'
                                                                << first.output << second.output;
        } else if (first.exitCode == 0) {
            EXPECT_EQ(without(pdfPages_, 0), pages) << "round " << round;
            expectToldItLost(second);
        } else if (second.exitCode == 0) {
            EXPECT_EQ(without(pdfPages_, 2), pages) << "round " << round;
            expectToldItLost(first);
        } else {
            ADD_FAILURE() << "neither edit saved\n" << first.output << second.output;
        }
    }
}

TEST_F(DocumentsRace, ADeleteDuringASaveHolds) {
    for (int round = 0; round < kRounds; ++round) {
        auto [edit, remove] = race("open L --delete 1 --save L", "delete L");
        std::vector<std::string> pages = pdfPageSizes(documents() / "L.pdf");
        if (remove.exitCode == 0) {
            EXPECT_TRUE(pages.empty()) << "round " << round << ": the deleted L is back\n"
                                       << edit.output;
            if (edit.exitCode != 0) expectToldItLost(edit);
        } else {
            ADD_FAILURE() << remove.output;
        }
        EXPECT_FALSE(fs::exists(home_->path() / "Caches" / "thumbnails" / "L.pdf_thumb.jpg"))
            << "round " << round << '\n'
            << edit.output << remove.output;
    }
}

TEST_F(DocumentsRace, ARenameDuringASaveHolds) {
    for (int round = 0; round < kRounds; ++round) {
        auto [edit, rename] = race("open S --delete 1 --save S", "rename S Snew");
        ASSERT_EQ(0, rename.exitCode) << rename.output;
        EXPECT_FALSE(fs::exists(documents() / "S")) << "round " << round << '\n' << edit.output;
        std::vector<std::string> pages = seriesPageSizes(documents() / "Snew");
        if (edit.exitCode == 0) {
            // The edit saved first and the rename carried it on.
            EXPECT_EQ(without(seriesPages_, 0), pages) << "round " << round;
        } else {
            EXPECT_EQ(seriesPages_, pages) << "round " << round;
            expectToldItLost(edit);
        }
    }
}

// Two scans to one host path, neither with --force: one puts its PDF there,
// the other finds the file (before its pages, or at the move) and says so.
TEST_F(DocumentsRace, TwoScansToOneHostPathNeverReplaceEachOther) {
    for (int round = 0; round < kRounds; ++round) {
        auto [first, second] = race(scanTo("host/X.pdf", 0), scanTo("host/X.pdf", 1));
        const fs::path to = home_->path() / "host" / "X.pdf";
        ASSERT_NE(first.exitCode == 0, second.exitCode == 0) << "round " << round << '\n'
                                                             << first.output << second.output;
        bool firstWon = first.exitCode == 0;
        EXPECT_EQ(std::vector<std::string>{pdfPages_[firstWon ? 0 : 1]}, pdfPageSizes(to))
            << "round " << round;
        expectToldItLostThePath(firstWon ? second : first, to, round);
    }
}

// Two scans to one free path in the documents folder: one document takes the
// name, the other scan says it lost it and where its pages are.
TEST_F(DocumentsRace, TwoScansToOneDocumentPathNeverReplaceEachOther) {
    for (int round = 0; round < kRounds; ++round) {
        auto [first, second] = race(scanTo("Documents/New.pdf", 0), scanTo("Documents/New.pdf", 1));
        const fs::path to = home_->path() / "Documents" / "New.pdf";
        ASSERT_NE(first.exitCode == 0, second.exitCode == 0) << "round " << round << '\n'
                                                             << first.output << second.output;
        bool firstWon = first.exitCode == 0;
        EXPECT_EQ(std::vector<std::string>{pdfPages_[firstWon ? 0 : 1]}, pdfPageSizes(to))
            << "round " << round;
        expectToldItLostThePath(firstWon ? second : first, to, round);
        EXPECT_EQ(3u, pdfPageSizes(documents() / "L.pdf").size());
    }
}

}  // namespace
