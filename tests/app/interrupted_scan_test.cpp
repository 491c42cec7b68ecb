// `paperon scan` cut short: killed (SIGKILL) at several points of its work and
// its save, the documents folder shows only whole documents and an earlier
// document stays byte for byte; the next run removes every temporary file the
// killed one left, but never those of a run still at work (one holding the
// temporary folder's lock). Interrupted (Ctrl-C, SIGTERM), a run removes its
// temporary page files itself on the way out. Interrupted the moment its
// document comes in place (scan, scan --images, open --save, scan --to), a
// run says the document is saved, with its name and path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/inotify.h>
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
    killAt(false, {"page 2:", "saving \"", "  compressed page 2 of 3", "  compressed page 3 of 3"});
}

TEST_F(InterruptedScan, KilledWhileSavingASeries) {
    killAt(true, {"  wrote page 1 of 3", "  wrote page 3 of 3"});
}

// Ctrl-C or a terminal's end: the run ends as the signal asks and takes its
// page files along; what its save began goes too.
TEST_F(InterruptedScan, InterruptedRunsRemoveTheirOwnTemporaryFiles) {
    struct Case {
        int signal;
        const char* point;
    };
    for (Case c : {Case{SIGINT, "page 2:"}, Case{SIGTERM, "  compressed page 1 of 3"}}) {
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

// Starts paperon and sends it SIGINT the moment `file` comes into `folder`
// (moved in or made there), as a person's Ctrl-C could come. False when the
// file never came.
bool interruptWhenPlaced(ChildRun& run, fs::path const& folder, std::string const& file) {
    const int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, folder.c_str(), IN_MOVED_TO | IN_CREATE) < 0)
        return false;
    bool came = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    alignas(inotify_event) char buffer[4096];
    while (!came && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{watch, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) continue;
        const ssize_t n = read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; n > 0 && at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && file == event->name) came = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    close(watch);
    return came;
}

// A run stopped at its document's moment: finished before the signal (exit 0,
// its path printed last), or stopped saying where the document is; never
// "nothing was saved" of a saved document.
TEST_F(InterruptedScan, InterruptedAsItsDocumentComesInPlaceARunSaysItIsSaved) {
    const fs::path host = home_.path() / "host";
    fs::create_directories(host);
    auto orig =
        runCommand("PAPERON_HOME='" + home_.path().string() + "' '" + paperon::test::toolPath() +
                   "' scan --name Orig '" + photos_->path().string() + "'");
    ASSERT_EQ(0, orig.exitCode) << orig.output;
    const std::string notes = (host / "Notes.pdf").string();
    const std::string notesInDocuments = (documents() / "Notes.pdf").string();
    const std::vector<std::string> scanTo = {"scan", "--to", notes, photos_->path().string()};
    struct Case {
        std::vector<std::string> arguments;
        fs::path folder;       // where the signal is sent as the document comes
        std::string file;      // the document's name there
        std::string saved;     // where the run leaves it
        std::string onTheWay;  // where it may be told to be on its way to `saved`
    } const cases[] = {
        {scanArguments(false), documents(), "Killed.pdf", (documents() / "Killed.pdf").string()},
        {scanArguments(true), documents(), "Killed", (documents() / "Killed").string()},
        {{"open", "Orig", "--move", "1:2", "--save", "Killed"},
         documents(),
         "Killed.pdf",
         (documents() / "Killed.pdf").string()},
        {scanTo, host, "Notes.pdf", notes},
        {scanTo, documents(), "Notes.pdf", notes, notesInDocuments},
    };
    for (Case const& c : cases) {
        const std::string when =
            c.arguments[0] + " " + c.arguments[1] + ", at " + (c.folder / c.file).string();
        for (const char* left : {"Killed.pdf", "Killed", "Notes.pdf"})
            fs::remove_all(documents() / left);
        fs::remove_all(notes);
        ChildRun run(home_.path(), c.arguments);
        ASSERT_TRUE(run.started()) << when;
        ASSERT_TRUE(interruptWhenPlaced(run, c.folder, c.file)) << when;
        const int status = run.stop(SIGINT);
        const std::string output = run.output();
        ASSERT_TRUE(WIFEXITED(status)) << when << '\n' << output;
        EXPECT_EQ(std::string::npos, output.find("nothing was saved")) << when << '\n' << output;
        const std::string told = "paperon: " + c.arguments[0] + " stopped: \"" +
                                 fs::path(c.file).stem().string() + "\" is saved as ";
        const bool onItsWay =
            !c.onTheWay.empty() && output.find(told + c.onTheWay + ", not at " + c.saved +
                                               " (interrupted)\n") != std::string::npos;
        if (WEXITSTATUS(status) == 0) {
            EXPECT_EQ(c.saved, paperon::test::linesOf(output).back()) << when;
        } else if (onItsWay) {
            EXPECT_EQ(130, WEXITSTATUS(status)) << when;
            EXPECT_TRUE(fs::exists(c.onTheWay)) << when;
            EXPECT_FALSE(fs::exists(c.saved)) << when;
        } else {
            EXPECT_EQ(130, WEXITSTATUS(status)) << when;
            EXPECT_NE(std::string::npos, output.find(told + c.saved + " (interrupted)\n"))
                << when << '\n'
                << output;
        }
        if (!onItsWay) {
            EXPECT_TRUE(fs::exists(c.saved)) << when;
            // Handed on, the scan keeps no copy in the documents folder.
            if (c.saved == notes) EXPECT_FALSE(fs::exists(notesInDocuments)) << when;
        }
    }
    EXPECT_EQ(earlierBytes_, paperon::test::readFile(earlier()));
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
