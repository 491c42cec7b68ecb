// `paperon scan` cut short: killed (SIGKILL) at several points of its work and
// its save, the documents folder shows only whole documents and an earlier
// document stays byte for byte; the next run removes every temporary file the
// killed one left, but never those of a run still at work (one holding the
// temporary folder's lock). Interrupted (Ctrl-C, SIGTERM), a run removes its
// temporary page files itself on the way out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_run.h"
#include "command_test_support.h"
#include "test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using paperon::test::ChildRun;
using paperon::test::namesIn;
using paperon::test::runCommand;

std::vector<std::string> hiddenNamesIn(fs::path const& folder) {
    std::vector<std::string> hidden;
    for (std::string const& name : namesIn(folder))
        if (name[0] == '.') hidden.push_back(name);
    return hidden;
}

std::vector<std::string> namesHolding(fs::path const& folder, std::string const& part) {
    std::vector<std::string> found;
    for (std::string const& name : namesIn(folder))
        if (name.find(part) != std::string::npos) found.push_back(name);
    return found;
}

class InterruptedScan : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        photos_ = new paperon::test::ScopedTempDir();
        ASSERT_NO_FATAL_FAILURE(paperon::test::writeSmallScans(
            *photos_, 420, {"photo-1.jpg", "photo-2.jpg", "photo-3.tif"}));
    }
    static void TearDownTestSuite() { delete photos_; }

    void SetUp() override {
        fs::create_directories(documents());
        fs::copy_file(paperon::test::testdata("pdf-corpus/11-pages.pdf"), earlier());
        earlierBytes_ = paperon::test::readFile(earlier());
    }

    fs::path documents() const { return home_.path() / "Documents"; }
    fs::path earlier() const { return documents() / "Earlier.pdf"; }
    std::vector<std::string> scanArguments(bool images) const {
        std::vector<std::string> arguments{"scan", "--name", "Killed"};
        if (images) arguments.push_back("--images");
        arguments.push_back(photos_->path().string());
        return arguments;
    }

    // What the documents folder shows is whole: the earlier PDF as it was,
    // and the killed scan's document either missing or complete.
    void expectOnlyWholeDocuments(std::string const& when) {
        EXPECT_EQ(earlierBytes_, paperon::test::readFile(earlier())) << when;
        for (std::string const& name : namesIn(documents())) {
            if (name[0] == '.' || name == "Earlier.pdf") continue;
            fs::path path = documents() / name;
            if (name == "Killed.pdf") {
                auto check = runCommand("qpdf --check '" + path.string() + "'");
                EXPECT_EQ(0, check.exitCode) << when << '\n' << check.output;
                EXPECT_EQ("3", paperon::test::pdfInfoFields(path.string())["Pages"]) << when;
            } else if (name == "Killed") {
                EXPECT_EQ((std::vector<std::string>{"Killed_page_001.jpg", "Killed_page_002.jpg",
                                                    "Killed_page_003.jpg"}),
                          namesIn(path))
                    << when;
            } else {
                ADD_FAILURE() << "unexpected " << name << ' ' << when;
            }
        }
    }

    // A later run (the list) leaves no temporary file of any run behind.
    void expectTheNextStartLeavesNothing(std::string const& when) {
        auto list = runCommand("PAPERON_HOME='" + home_.path().string() + "' '" +
                               paperon::test::toolPath() + "' list");
        EXPECT_EQ(0, list.exitCode) << when << '\n' << list.output;
        EXPECT_NE(std::string::npos, list.output.find("Earlier\tpdf")) << list.output;
        EXPECT_EQ(std::vector<std::string>{}, hiddenNamesIn(documents())) << when;
        EXPECT_EQ(std::vector<std::string>{}, namesHolding(documents(), ".tmp-")) << when;
        EXPECT_EQ(std::vector<std::string>{}, namesHolding(home_.path() / "Caches", ".tmp-"))
            << when;
        EXPECT_EQ(std::vector<std::string>{}, hiddenNamesIn(home_.path() / "Caches/thumbnails"))
            << when;
        EXPECT_EQ(std::vector<std::string>{}, paperon::test::temporaryFilesIn(home_.path() / "tmp"))
            << when;
    }

    // Kills a scan once its output reached each point in turn, each on the
    // documents the earlier kills left.
    void killAt(bool images, std::vector<std::string> const& points) {
        for (std::string const& point : points) {
            fs::remove_all(documents() / "Killed.pdf");
            fs::remove_all(documents() / "Killed");
            std::string when =
                std::string(images ? "images" : "PDF") + ", killed at \"" + point + "\"";
            ChildRun scan(home_.path(), scanArguments(images));
            ASSERT_TRUE(scan.started());
            ASSERT_TRUE(scan.waitForLine(point)) << when << '\n' << scan.output();
            int status = scan.stop(SIGKILL);
            // Killed, or finished just before the signal came.
            EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
                        (WIFEXITED(status) && WEXITSTATUS(status) == 0))
                << when << '\n'
                << scan.output();
            expectOnlyWholeDocuments(when);
            expectTheNextStartLeavesNothing(when);
        }
    }

    static paperon::test::ScopedTempDir* photos_;
    paperon::test::ScopedTempDir home_;
    std::vector<unsigned char> earlierBytes_;
};

paperon::test::ScopedTempDir* InterruptedScan::photos_ = nullptr;

TEST_F(InterruptedScan, KilledWhileSavingAPdf) {
    killAt(false, {"page 2:", "saving \"", "  saved page 2 of 3", "  saved page 3 of 3"});
}

TEST_F(InterruptedScan, KilledWhileSavingASeries) {
    killAt(true, {"  saved page 1 of 3", "  saved page 3 of 3"});
}

// Ctrl-C or a terminal's end: the run ends as the signal asks and takes its
// page files along; what its save began goes too.
TEST_F(InterruptedScan, InterruptedRunsRemoveTheirOwnTemporaryFiles) {
    struct Case {
        int signal;
        const char* point;
    };
    for (Case c : {Case{SIGINT, "page 2:"}, Case{SIGTERM, "  saved page 1 of 3"}}) {
        std::string when = std::string(strsignal(c.signal)) + " at \"" + c.point + "\"";
        ChildRun scan(home_.path(), scanArguments(false));
        ASSERT_TRUE(scan.started());
        ASSERT_TRUE(scan.waitForLine(c.point)) << when << '\n' << scan.output();
        int status = scan.stop(c.signal);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            fs::remove(documents() / "Killed.pdf");  // finished before the signal came
            continue;
        }
        ASSERT_TRUE(WIFEXITED(status)) << when;
        EXPECT_EQ(128 + c.signal, WEXITSTATUS(status)) << when;
        EXPECT_EQ(std::vector<std::string>{}, paperon::test::temporaryFilesIn(home_.path() / "tmp"))
            << when;
        EXPECT_EQ(std::vector<std::string>{}, hiddenNamesIn(documents())) << when;
        // A signal that comes as the save publishes its file may find the document whole.
        expectOnlyWholeDocuments(when);
        fs::remove(documents() / "Killed.pdf");
        EXPECT_EQ((std::vector<std::string>{"Earlier.pdf"}), namesIn(documents())) << when;
    }
}

// Leftovers of every kind a killed save can leave, planted: a run started
// while another holds the temporary folder keeps them (they may be that
// run's), the first run alone removes them, and only them.
TEST_F(InterruptedScan, TheNextRunAloneRemovesWhatKilledRunsLeft) {
    fs::path tmp = home_.path() / "tmp", caches = home_.path() / "Caches";
    fs::create_directories(tmp);
    fs::create_directories(caches / "thumbnails");
    fs::create_directories(documents() / ".saving-Ab12Cd");
    std::ofstream(documents() / ".saving-Ab12Cd" / "document.pdf") << "%PDF-1.7 half";
    std::vector<fs::path> leftovers = {
        documents() / ".saving-Ab12Cd",
        documents() / "Report.pdf.tmp-4242-0",
        caches / "metaDataCache.txt.tmp-Qw12Er",
        caches / "thumbnails" / ".Earlier.pdf_thumb.jpg.part.jpg",
        tmp / "1797000000_0.jpg",
        tmp / "1797000000_1.png.tmp-Zx98Cv",
    };
    std::vector<fs::path> kept = {documents() / "notes.tmp-4242-0", tmp / "user-file.jpg"};
    for (auto const* group : {&leftovers, &kept})
        for (fs::path const& file : *group)
            if (!fs::exists(file)) std::ofstream(file) << "bytes";

    int lock = open((tmp / ".paperon-pages.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(0, flock(lock, LOCK_SH));
    std::string list =
        "PAPERON_HOME='" + home_.path().string() + "' '" + paperon::test::toolPath() + "' list";
    auto held = runCommand(list);
    EXPECT_EQ(0, held.exitCode) << held.output;
    for (fs::path const& file : leftovers) EXPECT_TRUE(fs::exists(file)) << file;
    close(lock);

    auto alone = runCommand(list);
    EXPECT_EQ(0, alone.exitCode) << alone.output;
    for (fs::path const& file : leftovers) EXPECT_FALSE(fs::exists(file)) << file;
    for (fs::path const& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(earlierBytes_, paperon::test::readFile(earlier()));
}

}  // namespace
