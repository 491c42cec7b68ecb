// The session bridge: which messages come before a call returns and which are
// queued to the main thread, where saving and loading messages go, background
// compression by device memory, changes of new and edited documents, failure
// messages, and the last reference of a saving bridge let go on the main thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/KVDocument.h"
#include "app/KVDocumentSession.h"
#include "app/ListEntry.h"
#include "session_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace paperon::test::app;
using Kelvane::Mobile::App::DocumentListEntryFactory;
using Kelvane::Mobile::App::KVCompressionParameter;
using Kelvane::Mobile::App::KVDocument;
using Kelvane::Mobile::App::KVDocumentPrivate;
using Kelvane::Mobile::App::KVDocumentSession;
using Kelvane::Mobile::App::KVDocumentSessionDelegate;
using paperon::platform::PlatformImage;

// A flat picture of 60 rows by 40 columns. All channels hold the same value, so a test can tell
// pages apart by reading one sample, whatever the channel order.
PlatformImage platformPicture(int mark) {
    PlatformImage picture(cv::Mat(60, 40, CV_8UC3, cv::Scalar::all(mark)),
                          paperon::platform::ColorModel::RGB);
    picture.setMetaData({150, 150, 3});
    return picture;
}

// Every message as a line, with whether it came on the test's main thread.
class Recorder {
  public:
    // Builds a delegate whose callbacks each add one line to this recorder. They capture `this`,
    // so the recorder has to outlive the delegates it makes. With `all` false only the end of a
    // save is set and the other callbacks stay empty functions.
    std::shared_ptr<KVDocumentSessionDelegate> delegate(bool all = true) {
        auto d = std::make_shared<KVDocumentSessionDelegate>();
        auto add = [this](std::string line) {
            // The suffix makes a message on the wrong thread break the exact string comparisons in
            // the tests, so no test needs a thread check of its own.
            if (std::this_thread::get_id() != mainThread_) line += " (off main)";
            lines.push_back(line);
        };
        d->didFinishSavingDocument = [add](KVDocumentSession&, std::shared_ptr<KVDocument> doc) {
            add("saved " + (doc && doc->getEntry() ? doc->getEntry()->documentName() : "?"));
        };
        made_.push_back(d);  // held here: the bridge holds its delegate weakly
        if (!all) return d;
        d->startedSavingDocumentToFile = [add](KVDocumentSession&, std::string const& name) {
            add("saving " + name);
        };
        d->didFinishSavingPage = [add](KVDocumentSession&, int done, int total) {
            add("saved page " + std::to_string(done) + "/" + std::to_string(total));
        };
        // The failure text is dropped, so the tests fix which message comes and for which name,
        // but not its wording.
        d->didFailSavingDocument = [add](KVDocumentSession&, std::string const& name,
                                         std::string const&) { add("save failed " + name); };
        d->didAddPage = [add](KVDocumentSession&, int index) {
            add("added " + std::to_string(index));
        };
        d->didRemovePage = [add](KVDocumentSession&, int index) {
            add("removed " + std::to_string(index));
        };
        d->didMovePage = [add](KVDocumentSession&, int from, int to) {
            add("moved " + std::to_string(from) + "->" + std::to_string(to));
        };
        d->didReplacePage = [add](KVDocumentSession&, int index) {
            add("replaced " + std::to_string(index));
        };
        d->didStartLoadingDocument = [add](KVDocumentSession&, std::shared_ptr<KVDocument>) {
            add("loading");
        };
        d->didLoadPage = [add](KVDocumentSession&, int done, int total) {
            add("loaded page " + std::to_string(done) + "/" + std::to_string(total));
        };
        d->didFinishLoadingDocument = [add](KVDocumentSession&, std::shared_ptr<KVDocument>) {
            add("loaded");
        };
        d->didCancelLoadingDocument = [add](KVDocumentSession&, std::shared_ptr<KVDocument>) {
            add("cancelled");
        };
        d->didFailLoadingDocument = [add](KVDocumentSession&, std::shared_ptr<KVDocument>,
                                          std::string const&) { add("load failed"); };
        return d;
    }
    // Hands over the lines and leaves the list empty, so each check sees only what came since the
    // one before.
    std::vector<std::string> take() { return std::exchange(lines, {}); }

    std::vector<std::string> lines;

  private:
    // Taken when the recorder is built, so a recorder has to be built on the thread that counts as
    // main.
    std::thread::id mainThread_ = std::this_thread::get_id();
    // Grows with each call of delegate(), so an earlier delegate stays alive after a bridge has
    // been given another one.
    std::vector<std::shared_ptr<KVDocumentSessionDelegate>> made_;
};

class SessionBridgeTest : public ::testing::Test {
  protected:
    // Runs the worker dry, then the main queue.
    void finish() {
        // The worker goes first because its messages are queued for the main thread. Drained
        // before that, the queue would miss them and they would turn up in a later check.
        world_.settle();
        world_.main.drain();
    }
    // Writes a fake document with one gray page per mark into the documents folder and wraps the
    // list entry made from that path. The name includes the extension. The creator decides whether
    // a later load succeeds: the default is accepted, "Someone Else" is refused.
    std::shared_ptr<KVDocument> storedDocument(std::string const& name, std::vector<int> marks,
                                               std::string const& creator = "Kelvane Paperonner") {
        DocumentProperties properties;
        properties.creator = creator;
        FakeDocument document(properties, world_.record);
        for (int mark : marks)
            document.pages_.push_back(std::make_shared<FakePage>(
                pagePicture(Colorspace::Gray, mark), CompressionParameter(), world_.record, true));
        document.save(world_.documents + "/" + name);
        auto entry =
            DocumentListEntryFactory(world_.core.get()).createEntry(world_.documents + "/" + name);
        return std::make_shared<KVDocumentPrivate>(entry);
    }

    SessionWorld world_;
    Recorder recorder_;
};

TEST_F(SessionBridgeTest, BackgroundCompressionOfNewSessionsNeedsMoreThan600MB) {
    struct Case {
        uint64_t bytes;
        bool newCompresses;
    };
    // The limit works in whole millions of bytes: 600999999 still counts as 600, which is not more
    // than 600, while 601000000 counts as 601 and turns compression on.
    for (Case c : {Case{600000000, false}, Case{600999999, false}, Case{601000000, true}}) {
        paperon::platform::DeviceFacts facts;
        facts.physicalMemoryBytes = c.bytes;
        // Set before the sessions below are created, since the expected value follows the memory
        // size in force at that moment.
        paperon::platform::DeviceFacts::setOverride(facts);
        EXPECT_EQ(
            c.newCompresses,
            KVDocumentSession::createNewDocument(world_.core.get())->session()->autoCompressOnAdd())
            << c.bytes;
        // A session for editing compresses at all three sizes, even those where a new one does
        // not.
        EXPECT_TRUE(KVDocumentSession::createSessionForEdit(world_.core.get())
                        ->session()
                        ->autoCompressOnAdd());
    }
}

TEST_F(SessionBridgeTest, PageOperationsReportBeforeReturningAndAReplacementLater) {
    auto bridge = KVDocumentSession::createNewDocument(world_.core.get());
    bridge->setDelegate(recorder_.delegate());
    bridge->addPage(platformPicture(30));
    bridge->addPage(platformPicture(90));
    bridge->movePage(0, 1);
    // The target 7 and the index 9 below lie outside the two pages. Both calls are still reported
    // with the numbers passed in, but the list stays as it was, as the count and samples further
    // down show.
    bridge->movePage(0, 7);
    bridge->removePage(9);
    EXPECT_EQ(
        (std::vector<std::string>{"added 0", "added 1", "moved 0->1", "moved 0->7", "removed 9"}),
        recorder_.take());
    bridge->replacePage(0, platformPicture(200));
    // Unlike the other edits, a replacement has reported nothing when the call returns; its line
    // comes only after the worker and the main queue have run.
    EXPECT_TRUE(recorder_.lines.empty());
    finish();
    EXPECT_EQ((std::vector<std::string>{"replaced 0"}), recorder_.take());
    // A replacement outside the list gives no message at all, in contrast to the move and removal
    // above.
    bridge->replacePage(5, platformPicture(200));
    finish();
    EXPECT_TRUE(recorder_.lines.empty());
    EXPECT_EQ(2, bridge->pageCount());
    // The marks go from 30, 90 to 90, 30 with the first move, and replacing page 0 gives 200, 30.
    // So page 1 is the first picture added, within a tolerance of 3.
    EXPECT_NEAR(30, bridge->imageForPage(1).uprightRgb().at<cv::Vec3b>(0, 0)[0], 3);
    EXPECT_EQ(150, bridge->imageForPage(1).metaData().horizontalDpi);
    // With two pages, index 2 is one past the end; it gives an empty image, as -1 does for the
    // thumbnail below.
    EXPECT_TRUE(bridge->imageForPage(2).empty());
    EXPECT_FALSE(bridge->thumbnailForPage(0).empty());
    EXPECT_TRUE(bridge->thumbnailForPage(-1).empty());
}

TEST_F(SessionBridgeTest, AddingWithSettingsKeepsOnlyPdfALevels) {
    auto bridge = KVDocumentSession::createNewDocument(world_.core.get());
    // 9 is not an accepted level and ends up as 0, while 0 and 4 pass unchanged. The quality of 2
    // has to survive in all three, so a refused level does not discard the other settings.
    for (int version : {9, 0, 4}) {
        KVCompressionParameter settings;
        settings.setPdfAConformance(version);
        settings.setForegroundQuality(2);
        bridge->addPage(platformPicture(60), settings);
    }
    finish();
    std::vector<int> versions;
    for (auto const& page : bridge->session()->pages()) {
        auto fake = std::dynamic_pointer_cast<FakePage>(page->pdf());
        ASSERT_TRUE(fake);
        versions.push_back(static_cast<int>(fake->parameter().version()));
        EXPECT_EQ(2, fake->parameter().foregroundQuality());
    }
    EXPECT_EQ((std::vector<int>{0, 0, 4}), versions);
}

TEST_F(SessionBridgeTest, SavingReportsEachPageThenTheDocumentOnTheMainQueue) {
    auto bridge = KVDocumentSession::createNewDocument(world_.core.get());
    for (int mark : {40, 120, 200}) bridge->addPage(platformPicture(mark));
    // Set only after the pages are added, so their "added" lines stay out of the expected
    // messages.
    bridge->setDelegate(recorder_.delegate());
    recorder_.take();
    EXPECT_FALSE(bridge->documentName().has_value());
    EXPECT_TRUE(bridge->hasChanges());
    bridge->saveAsPDF("Three");
    EXPECT_EQ((std::vector<std::string>{"saving Three"}), recorder_.take());
    world_.settle();
    EXPECT_TRUE(recorder_.lines.empty());  // nothing arrives before the main queue runs
    world_.main.drain();
    EXPECT_EQ((std::vector<std::string>{"saved page 1/3", "saved page 2/3", "saved page 3/3",
                                        "saved Three"}),
              recorder_.take());
    EXPECT_TRUE(fs::exists(world_.documents + "/Three.pdf"));
    // The extension belongs to the file alone: Three.pdf on disk, "Three" as the document's name.
    EXPECT_EQ("Three", bridge->documentName().value_or(""));
}

TEST_F(SessionBridgeTest, ADelegateWithOnlyTheEndHearsItOnceAfterTheFileExists) {
    auto bridge = KVDocumentSession::createNewDocument(world_.core.get());
    bridge->addPage(platformPicture(40));
    bridge->addPage(platformPicture(80));
    auto delegate = recorder_.delegate(false);
    bool existed = false;
    // Copies the recording callback before it is replaced, so the new one can look at the disk
    // first and then still record its line.
    auto recordEnd = delegate->didFinishSavingDocument;
    delegate->didFinishSavingDocument = [&](KVDocumentSession& s, std::shared_ptr<KVDocument> d) {
        // Checked inside the message, because a check after finish() could not tell whether the
        // output was there before the message or came later.
        existed = fs::exists(world_.documents + "/Two");
        recordEnd(s, d);
    };
    bridge->setDelegate(delegate);
    bridge->saveAsImages("Two");
    finish();
    EXPECT_EQ((std::vector<std::string>{"saved Two"}), recorder_.take());
    EXPECT_TRUE(existed);
}

TEST_F(SessionBridgeTest, ARefusedNameIsReportedAsAFailureAndTouchesNothing) {
    auto bridge = KVDocumentSession::createNewDocument(world_.core.get());
    bridge->addPage(platformPicture(40));
    bridge->setDelegate(recorder_.delegate());
    recorder_.take();
    // Joined to the documents folder, these names would point at the folder itself or its parent
    // instead of a new entry. The start is still announced before the failure.
    for (std::string name : {"", ".", ".."}) {
        bridge->saveAsImages(name);
        finish();
        EXPECT_EQ((std::vector<std::string>{"saving " + name, "save failed " + name}),
                  recorder_.take());
    }
    EXPECT_TRUE(fs::is_empty(world_.documents));
    EXPECT_TRUE(fs::exists(world_.documents));
}

// Held only by its save task, a bridge goes once the main queue has run the
// task's last message, not on the worker.
TEST_F(SessionBridgeTest, TheLastReferenceOfASavingBridgeIsLetGoOnTheMainThread) {
    std::weak_ptr<KVDocumentSession> weak;
    {
        auto bridge = KVDocumentSession::createNewDocument(world_.core.get());
        bridge->addPage(platformPicture(40));
        bridge->saveAsPDF("Kept");
        weak = bridge;
    }
    world_.settle();
    // The worker is done and the local reference is gone, yet the bridge lives on through what
    // waits in the main queue. Had the worker dropped the last reference, it would be gone
    // already.
    EXPECT_FALSE(weak.expired());
    world_.main.drain();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(fs::exists(world_.documents + "/Kept.pdf"));
}

TEST_F(SessionBridgeTest, LoadMessagesGoToTheDelegateOfTheLoadsStart) {
    auto document = storedDocument("Five.pdf", {10, 60, 110, 160, 210});
    auto bridge = KVDocumentSession::createSessionForEdit(world_.core.get());
    bridge->setDelegate(recorder_.delegate());
    bridge->loadDocument(document);
    Recorder later;
    auto laterDelegate = later.delegate();
    // Swapped after the load has started but before any queued message is delivered, so the lines
    // show which delegate the load kept.
    bridge->setDelegate(laterDelegate);
    finish();
    EXPECT_EQ((std::vector<std::string>{"loading", "loaded page 1/5", "loaded page 2/5",
                                        "loaded page 3/5", "loaded page 4/5", "loaded page 5/5",
                                        "loaded"}),
              recorder_.take());
    EXPECT_TRUE(later.lines.empty());
    EXPECT_EQ(5, bridge->pageCount());
    // Filling the session from a stored document does not count as a change; the first move
    // afterwards does.
    EXPECT_FALSE(bridge->hasChanges());
    EXPECT_EQ("Five", bridge->documentName().value_or(""));
    bridge->movePage(0, 1);
    EXPECT_TRUE(bridge->hasChanges());
}

TEST_F(SessionBridgeTest, CancellingALoadLeavesTheSessionAsItWas) {
    auto document = storedDocument("Five.pdf", {10, 60, 110, 160, 210});
    auto bridge = KVDocumentSession::createSessionForEdit(world_.core.get());
    bridge->cancelLoading();  // no load: nothing
    bridge->setDelegate(recorder_.delegate());
    Gate gate;
    // Holds the load at its start until the gate opens, so the cancel reliably meets a running
    // load. The hook refers to the local gate, so the worker must be finished before the test
    // ends.
    world_.record->beforeLoad = [&] { gate.wait(); };
    bridge->loadDocument(document);
    ASSERT_TRUE(gate.awaitWaiter());
    bridge->cancelLoading();
    // Opened only after the cancel; the other way round, the load could finish first and report
    // its pages.
    gate.open();
    finish();
    EXPECT_EQ((std::vector<std::string>{"loading", "cancelled"}), recorder_.take());
    EXPECT_EQ(0, bridge->pageCount());
}

TEST_F(SessionBridgeTest, ALoadThatFailsIsReported) {
    auto document = storedDocument("Foreign.pdf", {10}, "Someone Else");
    auto bridge = KVDocumentSession::createSessionForEdit(world_.core.get());
    bridge->setDelegate(recorder_.delegate());
    bridge->loadDocument(document);
    finish();
    EXPECT_EQ((std::vector<std::string>{"loading", "load failed"}), recorder_.take());
    EXPECT_EQ(0, bridge->pageCount());
    // A null document is not a failure: it reports a start and an end, with no page lines between.
    bridge->loadDocument(nullptr);
    finish();
    EXPECT_EQ((std::vector<std::string>{"loading", "loaded"}), recorder_.take());
}

}  // namespace
