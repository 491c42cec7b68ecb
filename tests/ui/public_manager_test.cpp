// The public manager: the one shared instance, the host's switches and
// callbacks, start-up, the refusals of a save-as to a host path (only through
// the callback, nothing queued) and its completion: the saved file moved to
// the host's path, never lost when the move fails, and never moved onto
// itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "app/AppCore.h"
#include "app/Device.h"
#include "app/KVDocument.h"
#include "app/ListEntry.h"
#include "common/ResourceManager.h"
#include "platform/MainQueue.h"
#include "platform/MainThread.h"
#include "platform/SystemLog.h"
#include "platform/vp/Controllers.h"
#include "platform_main_loop.h"
#include "queue_app_core.h"
#include "screens_test_support.h"
#include "ui/KVDocumentSessionRename.h"
#include "ui/capture/KVCanmeraViewControllerNew.h"
#include "ui/manager/PaperonManager.h"

namespace {

namespace fs = std::filesystem;
using Kelvane::Mobile::App::KVDocument;
using Kelvane::Mobile::App::KVDocumentManager;
using Kelvane::Mobile::App::KVDocumentSession;
using Kelvane::Mobile::App::KVDocumentSessionDelegate;
using Kelvane::Mobile::UI::PaperonManager;
using paperon::platform::Error;

using paperon::test::PlatformMainLoop;

using TestCore = paperon::test::QueueAppCore;

// System-log lines written while a test runs.
std::mutex logMutex;
// The lines sit at namespace scope because captureLog is a free function with no fixture to write
// into. They outlive a test, so SetUp empties them.
std::vector<std::string> logLines;
// Copies the text into a string, so a line stays readable after the caller's buffer is gone. The
// lock keeps a line logged on another thread from colliding with a read.
void captureLog(int, const char* message) {
    std::lock_guard<std::mutex> lock(logMutex);
    logLines.emplace_back(message);
}

// One answer of the save-as callback, with both optionals kept as they came, so a test can tell an
// absent path from an empty one.
struct Call {
    std::optional<Error> error;
    std::optional<std::string> path;
};

// A file that cannot be opened reads as an empty string, the same as an empty file, so tests that
// care about absence ask fs::exists as well.
std::string readText(fs::path const& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces whatever the file held. The stream is a temporary that closes at the end of the
// statement, so the bytes can be read back as soon as this returns. A missing parent folder goes
// unreported.
void writeText(fs::path const& path, std::string const& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The kit on a manual main queue, which is also the core's main thread.
class PublicManager : public paperon::test::KitTest {
  protected:
    // The public manager, the resource manager and the log writer are shared by the whole process,
    // so each test starts by overwriting what an earlier one may have left in them.
    void SetUp() override {
        documents_ = environment_.home() / "Documents";
        fs::create_directories(documents_);
        host_ = environment_.home() / "host";
        fs::create_directories(host_);
        Kelvane::Mobile::ResourceManager::Instance()->setDocumentPath(documents_.string());
        core_ = std::make_unique<TestCore>(queue_);
        PaperonManager& manager = PaperonManager::shareManager();
        manager.setPdfFilePathWithSaveas("");
        manager.setDocumentManager(nullptr);
        manager.setDocumentSession(nullptr);
        // The callback captures this fixture, so TearDown has to take it out before the fixture is
        // destroyed.
        PaperonManager::setSaveAsCallBack(
            [this](std::optional<Error> const& error, std::optional<std::string> const& path) {
                calls_.push_back({error, path});
            });
        paperon::platform::setSystemLogWriter(captureLog);
        std::lock_guard<std::mutex> lock(logMutex);
        logLines.clear();
    }
    // Order matters: the process-wide hooks into the fixture go first, then the session and its
    // delegate, then the core's tasks are waited for and the main queue is drained. The core goes
    // last, because the session and the tasks were built on it.
    void TearDown() override {
        paperon::platform::setSystemLogWriter(nullptr);
        PaperonManager::setSaveAsCallBack(nullptr);
        PaperonManager& manager = PaperonManager::shareManager();
        manager.setPdfFilePathWithSaveas("");
        manager.setDocumentManager(nullptr);
        manager.setDocumentSession(nullptr);
        session_.reset();
        delegate_.reset();
        core_->taskQueue()->waitUntilStopped();
        queue_.drain();
        core_.reset();
        Kelvane::Mobile::ResourceManager::Instance()->setDocumentPath("");
    }

    // A new session of two small pages, current in the manager, whose
    // delegate records the names of saves begun and the saved document.
    void makeSession() {
        // Can be called twice in one test: session_ and delegate_ are replaced, but started_ keeps
        // growing and saved_ and saveError_ keep their old values.
        session_ = KVDocumentSession::createNewDocument(core_.get());
        for (int shade : {90, 200}) {
            // Mat takes rows before columns, so the page is 120 wide and 160 high. The black bar
            // covers x 20 to 79 and y 30 to 49, and the two grey shades make the pages differ.
            cv::Mat pixels(160, 120, CV_8UC3, cv::Scalar(shade, shade, shade));
            cv::rectangle(pixels, cv::Rect(20, 30, 60, 20), cv::Scalar(0, 0, 0), cv::FILLED);
            paperon::platform::PlatformImage page(pixels, paperon::platform::ColorModel::RGB);
            page.setMetaData({200, 200, 3});  // RGB, as the image processor marks its pages
            session_->addPage(page);
        }
        delegate_ = std::make_shared<KVDocumentSessionDelegate>();
        delegate_->startedSavingDocumentToFile =
            [this](KVDocumentSession&, std::string const& name) { started_.push_back(name); };
        delegate_->didFinishSavingDocument =
            [this](KVDocumentSession&, std::shared_ptr<KVDocument> document) { saved_ = document; };
        delegate_->didFailSavingDocument = [this](KVDocumentSession&, std::string const&,
                                                  std::string const& error) { saveError_ = error; };
        session_->setDelegate(delegate_);
        PaperonManager::shareManager().setDocumentSession(session_);
    }

    // Runs the queued save to its end; the saved file's path.
    std::string finishSave() {
        // Either outcome ends the wait, so a failed save shows its error at once instead of
        // running into the limit. A saved_ left from an earlier save would also end it at once, so
        // reset it before a second save.
        EXPECT_TRUE(queue_.runUntil([this] { return saved_ || !saveError_.empty(); }, 120000));
        EXPECT_EQ("", saveError_);
        // The expectations above do not stop the test, so a failed save still gets here and must
        // not dereference a null document.
        if (!saved_ || !saved_->getEntry()) return "";
        return saved_->getEntry()->path();
    }

    // Returns a copy taken under the lock, so the caller can inspect it while further lines
    // arrive.
    std::vector<std::string> log() {
        std::lock_guard<std::mutex> lock(logMutex);
        return logLines;
    }

    fs::path documents_, host_;
    PlatformMainLoop loop_;
    // Built on queue_, so the tests decide when main-thread work runs, by runUntil or drain.
    std::unique_ptr<TestCore> core_;
    std::shared_ptr<KVDocumentSession> session_;
    std::shared_ptr<KVDocumentSessionDelegate> delegate_;
    // Names in the order the saves began, across every session made in the test.
    std::vector<std::string> started_;
    std::shared_ptr<KVDocument> saved_;
    // Empty means that no failure has been reported.
    std::string saveError_;
    // One entry for each time the callback ran, so a size of 1 also proves that no second answer
    // was given.
    std::vector<Call> calls_;
};

TEST_F(PublicManager, OneSharedInstanceWithBothManagers) {
    PaperonManager& manager = PaperonManager::shareManager();
    EXPECT_EQ(&manager, &PaperonManager::shareManager());
    ASSERT_NE(nullptr, manager.toolbarManager());
    ASSERT_NE(nullptr, manager.menuViewManager());
    // Both come with their defaults: the bottom bar and the save-as groups.
    EXPECT_NE(nullptr, manager.toolbarManager()->getToolbar(0));
    EXPECT_TRUE(manager.menuViewManager()->getMenuItemGroupsForMenuViewType(2).has_value());
}

// The toolbar manager, made on its first ask, is the same on every ask; one
// the host sets stays, none included.
TEST_F(PublicManager, TheToolbarManagerIsMadeOnceAndTheHostsStays) {
    PaperonManager& manager = PaperonManager::shareManager();
    // Kept to the end of the test, because the manager outlives it and must get its own toolbar
    // manager back on the last line.
    const auto made = manager.toolbarManager();
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(made, manager.toolbarManager());
    // A null set by the host is an answer in itself: the getter must not take it for "not made
    // yet" and build a new default.
    manager.setToolbarManager(nullptr);
    EXPECT_EQ(nullptr, manager.toolbarManager());
    auto host = std::make_shared<Kelvane::Mobile::UI::PaperonToolbarManager>();
    manager.setToolbarManager(host);
    EXPECT_EQ(host, manager.toolbarManager());
    manager.setToolbarManager(made);
}

TEST_F(PublicManager, HiddenButtonsAreKeyedByTheTypeFollowedByD) {
    PaperonManager& manager = PaperonManager::shareManager();
    // The key is the type in decimal with a "d" after it, so 14 gives "14d". The last row is the
    // largest 64-bit unsigned value, which would come out as "-1d" if it were formatted as signed.
    // The false row shows that an entry is stored for a visible button too.
    struct Row {
        unsigned long type;
        bool hidden;
        const char* key;
    } const rows[] = {{2, true, "2d"},
                      {0, false, "0d"},
                      {14, true, "14d"},
                      {18446744073709551615ul, true, "18446744073709551615d"}};
    for (Row const& row : rows) {
        manager.setItemHiddenWithType(row.type, row.hidden);
        ASSERT_EQ(1u, manager.topButtonsHidden().count(row.key)) << row.key;
        EXPECT_EQ(row.hidden, manager.topButtonsHidden().at(row.key)) << row.key;
    }
    // Setting a type again overwrites its entry: "2d" was true after the loop and is now false.
    manager.setItemHiddenWithType(2, false);
    EXPECT_FALSE(manager.topButtonsHidden().at("2d"));
}

TEST_F(PublicManager, CallbacksAreOnePerProcessAndCanBeCleared) {
    // pages starts at -1 so that a reported count of 0 can be told from a callback that never ran.
    int pages = -1, done = 0;
    PaperonManager::setPageCountCallBack([&](int count) { pages = count; });
    PaperonManager::setDoneCallBack([&](auto const&, auto const&) { ++done; });
    PaperonManager::pageCountCallBack()(0);
    PaperonManager::doneCallBack()(std::nullopt, std::string("x"));
    EXPECT_EQ(0, pages);
    EXPECT_EQ(1, done);
    // Both lambdas refer to locals of this test, so they must be cleared before it returns.
    PaperonManager::setPageCountCallBack(nullptr);
    PaperonManager::setDoneCallBack(nullptr);
    EXPECT_FALSE(PaperonManager::pageCountCallBack());
    EXPECT_FALSE(PaperonManager::doneCallBack());
    // Clearing the other two leaves the save-as callback from SetUp in place, so the three are
    // held separately.
    EXPECT_TRUE(PaperonManager::saveAsCallBack());
}

TEST_F(PublicManager, InitializationUsesInternalDocumentsInTheLibrary) {
    // Replaces the document path that SetUp gave the resource manager. The manager and the
    // resource manager must both end up with the same new path.
    PaperonManager::initializeFramework();
    PaperonManager& manager = PaperonManager::shareManager();
    std::string expected = (environment_.home() / "Library" / "InternalDocuments").string();
    EXPECT_EQ(expected, manager.documentPath().value_or("(none)"));
    EXPECT_EQ(expected, Kelvane::Mobile::ResourceManager::Instance()->getDocumentPath());
    ASSERT_NE(nullptr, manager.documentManager());
    EXPECT_TRUE(manager.documentManager()->documents().empty());
    manager.setDocumentManager(nullptr);
}

TEST_F(PublicManager, ANewScanIsTheCameraScreenInABarlessFullScreenNavigation) {
    using Kelvane::Mobile::UI::KVCanmeraViewControllerNew;
    using paperon::platform::ui::PresentationStyle;
    PaperonManager& manager = PaperonManager::shareManager();
    Kelvane::Mobile::UI::KVCameraScreenServices services;
    services.core = core_.get();
    services.clock = &clock_;
    // Null in the first round, so the comparison with it only bites in the second. Holding the
    // first session alive also keeps its address from being reused by the second.
    std::shared_ptr<KVDocumentSession> earlier;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto shown = manager.getPaperonView(services);
        auto navigation =
            std::dynamic_pointer_cast<paperon::platform::vp::QDNavigationController>(shown);
        ASSERT_NE(nullptr, navigation);
        EXPECT_EQ(PresentationStyle::FullScreen, navigation->modalPresentationStyle());
        EXPECT_TRUE(navigation->isNavigationBarHidden());
        ASSERT_EQ(1u, navigation->viewControllers().size());
        auto camera =
            std::dynamic_pointer_cast<KVCanmeraViewControllerNew>(navigation->viewControllers()[0]);
        ASSERT_NE(nullptr, camera);
        EXPECT_EQ(PresentationStyle::FullScreen, camera->modalPresentationStyle());
        // Each scan has a new, empty session of its own, current in the manager.
        auto session = manager.documentSession();
        ASSERT_NE(nullptr, session);
        EXPECT_NE(earlier, session);
        EXPECT_EQ(session, camera->documentSession());
        EXPECT_TRUE(session->isNewDocument());
        EXPECT_EQ(0, session->pageCount());
        // In the second round this proves that the name set at the end of the first did not carry
        // over to the new session.
        EXPECT_EQ(std::nullopt, Kelvane::Mobile::UI::rename(session));
        Kelvane::Mobile::UI::setRename(session, "named by an edit screen");
        earlier = session;
    }
}

// Each refusal reaches only the callback, with no path, and queues nothing.
TEST_F(PublicManager, RefusedPathsAnswerThroughTheCallbackOnly) {
    makeSession();
    std::string folder = host_.string();
    // The rows fall into two groups: 514 answers a file name that will not do, and 516 a folder
    // that will not do. The extension must be lower-case ".pdf" with something before it, so
    // "Report.PDF" and ".pdf" are both refused.
    struct Row {
        std::optional<std::string> path;
        long code;
    } const rows[] = {
        {std::nullopt, 4},
        {folder + "/Report.PDF", 514},
        {folder + "/Report.Pdf", 514},
        {folder + "/Report.txt", 514},
        {folder + "/Report", 514},
        {folder + "/.pdf", 514},
        {folder + "/Re\x01port.pdf", 514},  // a control character: no document name
        {folder + "/Re\\port.pdf", 514},    // a separator on other systems
        {folder + "/missing/Report.pdf", 516},
        {folder + "/Report.pdf/inner.pdf", 516},
        {"Report.pdf", 516},  // no folder at all
    };
    // Makes the parent of "Report.pdf/inner.pdf" exist as a plain file, so that row tests a parent
    // that is no folder, not one that is missing.
    writeText(host_ / "Report.pdf", "a file, not a folder");
    for (Row const& row : rows) {
        SCOPED_TRACE(row.path.value_or("(none)"));
        calls_.clear();
        PaperonManager::shareManager().saveAsPDF(row.path);
        // The queue has not run since the request, so the refusal must come from within saveAsPDF
        // itself.
        ASSERT_EQ(1u, calls_.size());
        ASSERT_TRUE(calls_[0].error.has_value());
        EXPECT_EQ("NSCocoaErrorDomain", calls_[0].error->domain);
        EXPECT_EQ(row.code, calls_[0].error->code);
        EXPECT_FALSE(calls_[0].path.has_value());
        // A refused path must not stay pending, or a later completion would move a file to it.
        EXPECT_EQ("", PaperonManager::shareManager().pdfFilePathWithSaveas());
    }
    EXPECT_TRUE(started_.empty());
    // Without a callback the refusals are dropped silently.
    PaperonManager::setSaveAsCallBack(nullptr);
    PaperonManager::shareManager().saveAsPDF(std::nullopt);
    EXPECT_TRUE(started_.empty());
}

TEST_F(PublicManager, NothingPendingCompletesNothing) {
    fs::path real = documents_ / "Kept.pdf";
    writeText(real, "kept");
    // False means that no request was pending. True means that one was answered, even if the
    // answer was an error.
    EXPECT_FALSE(PaperonManager::shareManager().savePDFFlieWithRealFilePath(real.string()));
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ("kept", readText(real));
}

// The whole road: the session saves under the host's file name, and the
// completion moves the file over an old one at the host's path.
TEST_F(PublicManager, ASaveAsReplacesTheTargetAndRemovesTheSavedFile) {
    makeSession();
    fs::path target = host_ / "Quarterly report.pdf";
    writeText(target, "an older file");
    PaperonManager& manager = PaperonManager::shareManager();
    manager.saveAsPDF(target.string());
    // An accepted request gives no answer yet. The host hears only at completion, so until then
    // the target path waits in the manager.
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(target.string(), manager.pdfFilePathWithSaveas());
    // The session gets the file name without its extension. The save is announced within
    // saveAsPDF, before the queue runs.
    ASSERT_EQ(std::vector<std::string>{"Quarterly report"}, started_);
    std::string real = finishSave();
    // The save goes to the documents folder under the host's file name. Nothing reaches the host's
    // folder until completion.
    ASSERT_EQ(documents_ / "Quarterly report.pdf", fs::path(real));
    // Read before the completion, because the saved file is gone afterwards.
    std::string bytes = readText(real);
    // rfind with position 0 can only match at the start, so this checks the prefix.
    ASSERT_EQ(0u, bytes.rfind("%PDF-", 0));

    EXPECT_TRUE(manager.savePDFFlieWithRealFilePath(real));
    ASSERT_EQ(1u, calls_.size());
    // The message after the macro is evaluated only on failure, so the empty optional is not
    // dereferenced when the test passes.
    EXPECT_FALSE(calls_[0].error.has_value()) << calls_[0].error->description;
    EXPECT_EQ(target.string(), calls_[0].path.value_or(""));
    EXPECT_EQ(bytes, readText(target));
    EXPECT_FALSE(fs::exists(real));
    EXPECT_EQ("", manager.pdfFilePathWithSaveas());
    // No temporary copy is left beside the target.
    EXPECT_EQ(1, std::distance(fs::directory_iterator(host_), fs::directory_iterator()));
    EXPECT_TRUE(log().empty());
    // Served once: a second completion finds nothing pending.
    EXPECT_FALSE(manager.savePDFFlieWithRealFilePath(real));
    EXPECT_EQ(1u, calls_.size());
}

TEST_F(PublicManager, AListedSavedFileLeavesTheDocumentList) {
    makeSession();
    // SetUp leaves the manager without a document list, so this test supplies one for the
    // completion to update.
    auto list = KVDocumentManager::init(core_.get());
    PaperonManager& manager = PaperonManager::shareManager();
    manager.setDocumentManager(list);
    manager.saveAsPDF((host_ / "Listed.pdf").string());
    std::string real = finishSave();
    list->addDocument(saved_);  // as the screens do before completing
    // Without this check the lookup after the completion could pass simply because the document
    // was never listed.
    ASSERT_NE(nullptr, list->documentByName("Listed"));

    EXPECT_TRUE(manager.savePDFFlieWithRealFilePath(real));
    ASSERT_EQ(1u, calls_.size());
    EXPECT_FALSE(calls_[0].error.has_value());
    EXPECT_FALSE(fs::exists(real));
    EXPECT_TRUE(fs::exists(host_ / "Listed.pdf"));
    EXPECT_EQ(nullptr, list->documentByName("Listed"));
    EXPECT_TRUE(list->documents().empty());
}

// The same file under another spelling is not moved: removing R would remove
// the host's file. Letter case alone names another file here.
TEST_F(PublicManager, TheSameFileIsToldByIdentityNotBySpelling) {
    PaperonManager& manager = PaperonManager::shareManager();
    fs::path real = documents_ / "Report.pdf";
    writeText(real, "saved");

    // All rows share one saved file, which works only because none of them may remove it.
    struct Row {
        const char* name;
        std::string pending;
    } const rows[] = {
        {"the path itself", real.string()},
        {"a spelling through '..'", (documents_ / ".." / "Documents" / "Report.pdf").string()},
        {"a hard link", (host_ / "Linked.pdf").string()},
    };
    // A hard link is a second name for the same file, and no tidying of the path text would reveal
    // that. Only comparing the files themselves does.
    fs::create_hard_link(real, host_ / "Linked.pdf");
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        calls_.clear();
        // Setting the pending path directly skips saveAsPDF, so no session or save is needed here.
        manager.setPdfFilePathWithSaveas(row.pending);
        EXPECT_TRUE(manager.savePDFFlieWithRealFilePath(real.string()));
        ASSERT_EQ(1u, calls_.size());
        EXPECT_FALSE(calls_[0].error.has_value());
        // The host is told the saved file's own path, not the spelling it asked for.
        EXPECT_EQ(real.string(), calls_[0].path.value_or(""));
        EXPECT_EQ("saved", readText(real));
        EXPECT_EQ("", manager.pdfFilePathWithSaveas());
    }

    // Another letter case is another file: it gets R's bytes and R goes.
    calls_.clear();
    // This part needs a file system that respects letter case. On one that does not, this write
    // would land in Report.pdf itself.
    fs::path other = documents_ / "report.pdf";
    writeText(other, "another document");
    manager.setPdfFilePathWithSaveas(other.string());
    EXPECT_TRUE(manager.savePDFFlieWithRealFilePath(real.string()));
    ASSERT_EQ(1u, calls_.size());
    EXPECT_FALSE(calls_[0].error.has_value());
    EXPECT_EQ("saved", readText(other));
    EXPECT_FALSE(fs::exists(real));
}

// A move that cannot happen leaves R and whatever stood at the target, and
// the host hears why; the pending path is cleared all the same.
TEST_F(PublicManager, AFailedMoveKeepsTheSavedFile) {
    makeSession();
    PaperonManager& manager = PaperonManager::shareManager();
    // A subfolder of its own, so it can be removed later without touching the rest of the host's
    // folder. It must exist now, or saveAsPDF would refuse the path.
    fs::path folder = host_ / "out";
    fs::create_directories(folder);
    manager.saveAsPDF((folder / "Lost.pdf").string());
    std::string real = finishSave();
    ASSERT_TRUE(fs::exists(real));
    std::string bytes = readText(real);
    fs::remove_all(folder);  // the host's folder went away meanwhile

    EXPECT_TRUE(manager.savePDFFlieWithRealFilePath(real));
    ASSERT_EQ(1u, calls_.size());
    ASSERT_TRUE(calls_[0].error.has_value());
    EXPECT_EQ("NSCocoaErrorDomain", calls_[0].error->domain);
    EXPECT_EQ(4, calls_[0].error->code);  // no such file
    EXPECT_NE(std::string::npos, calls_[0].error->description.find(real));
    // Unlike a refusal, a failed move does report the path that was asked for, next to the error.
    EXPECT_EQ((folder / "Lost.pdf").string(), calls_[0].path.value_or(""));
    EXPECT_EQ(bytes, readText(real));
    EXPECT_EQ("", manager.pdfFilePathWithSaveas());
    // A failed copy is reported only through the callback. The blocked replacement below also
    // writes a log line.
    EXPECT_TRUE(log().empty());

    // A folder standing at the target cannot be replaced by the file: both stay.
    calls_.clear();
    fs::path blocked = host_ / "Blocked.pdf";
    fs::create_directories(blocked);
    // The content makes the folder non-empty and lets the test see that it was left alone.
    writeText(blocked / "inside.txt", "the host's");
    manager.setPdfFilePathWithSaveas(blocked.string());
    EXPECT_TRUE(manager.savePDFFlieWithRealFilePath(real));
    ASSERT_EQ(1u, calls_.size());
    ASSERT_TRUE(calls_[0].error.has_value());
    EXPECT_EQ(516, calls_[0].error->code);
    // The same saved file has now survived two failed moves, with its bytes unchanged.
    EXPECT_EQ(bytes, readText(real));
    EXPECT_EQ("the host's", readText(blocked / "inside.txt"));
    // Only Blocked.pdf is left, since "out" was removed above, so the failed replacement left no
    // temporary copy behind.
    EXPECT_EQ(1, std::distance(fs::directory_iterator(host_), fs::directory_iterator()));
    auto lines = log();
    ASSERT_EQ(1u, lines.size());
    // Compares only the start of the line, up to the blocked path, and leaves the rest of the
    // wording open.
    EXPECT_EQ(0u,
              lines[0].rfind("Could not remove old files. Error:Error Domain=NSCocoaErrorDomain "
                             "Code=516 \"replace " +
                                 blocked.string(),
                             0))
        << lines[0];

    // A saved file that is not there: the copy's error, nothing written.
    calls_.clear();
    manager.setPdfFilePathWithSaveas((host_ / "Nothing.pdf").string());
    EXPECT_TRUE(manager.savePDFFlieWithRealFilePath((documents_ / "absent.pdf").string()));
    ASSERT_EQ(1u, calls_.size());
    ASSERT_TRUE(calls_[0].error.has_value());
    EXPECT_EQ(4, calls_[0].error->code);
    // The missing source must not leave an empty file at the target.
    EXPECT_FALSE(fs::exists(host_ / "Nothing.pdf"));
}

TEST_F(PublicManager, ASecondRequestReplacesThePendingPath) {
    makeSession();
    PaperonManager& manager = PaperonManager::shareManager();
    manager.saveAsPDF((host_ / "First.pdf").string());
    // Runs the save but not the completion, so First.pdf is still pending when the second request
    // arrives.
    finishSave();
    // Without this the next finishSave would return at once with the first document.
    saved_.reset();
    makeSession();  // a screen made another session current meanwhile
    manager.saveAsPDF((host_ / "Second.pdf").string());
    EXPECT_EQ((host_ / "Second.pdf").string(), manager.pdfFilePathWithSaveas());
    std::string real = finishSave();
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ((std::vector<std::string>{"First", "Second"}), started_);
    EXPECT_TRUE(manager.savePDFFlieWithRealFilePath(real));
    EXPECT_TRUE(fs::exists(host_ / "Second.pdf"));
    // The replaced request is dropped: the completion serves only the latest path, and nothing is
    // written at the first.
    EXPECT_FALSE(fs::exists(host_ / "First.pdf"));
}

}  // namespace
