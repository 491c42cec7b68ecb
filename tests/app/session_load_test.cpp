// Loading a stored document into a session: a PDF's pages move into the
// session compressed, a single image and a series' page files become pages
// over the stored files; progress counts the loaded document; cancel and
// failure take the added pages out again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/DocumentSession.h"
#include "app/DocumentSessionLoader.h"
#include "app/ListEntry.h"
#include "session_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace paperon::test::app;
using Kelvane::Mobile::App::DocumentListEntryFactory;
using Kelvane::Mobile::App::DocumentSession;
using Kelvane::Mobile::App::DocumentSessionLoader;
using Kelvane::Mobile::App::EditDocument;
using Kelvane::Mobile::App::ListEntry;

using Progress = std::vector<std::pair<int, int>>;

// Reads in binary so that two calls can be compared byte for byte; a file that cannot be opened
// gives an empty string, not an error.
std::string bytesOf(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SessionLoadTest : public ::testing::Test {
  protected:
    // A stored PDF (the stand-in SDK's form) of pages with the given marks.
    std::string storedPdf(std::string const& name, std::vector<int> marks,
                          std::string const& creator = "Kelvane Paperonner") {
        // The creator travels through the file: FakeDocument::save writes it on the second line
        // and FakeSdk::loadDocument reads it back, which is how a test chooses whether the loader
        // accepts the PDF.
        DocumentProperties properties;
        properties.creator = creator;
        FakeDocument document(properties, world_.record);
        // The last argument makes each page compressed from the start, so compress() returns at
        // once and adds nothing to compressedMarks.
        for (int mark : marks)
            document.pages_.push_back(std::make_shared<FakePage>(
                pagePicture(Colorspace::Gray, mark), CompressionParameter(), world_.record, true));
        std::string path = world_.documents + "/" + name;
        // FakeDocument::save throws when there are no pages, so marks must not be empty.
        document.save(path);
        return path;
    }
    std::shared_ptr<ListEntry> entryFor(std::string const& path) {
        return DocumentListEntryFactory(world_.core.get()).createEntry(path);
    }
    // Marks given here become pages that are in the session before the load, so a test can tell
    // them from the loaded ones.
    std::shared_ptr<DocumentSession> editSession(std::vector<int> marks = {}) {
        auto session = DocumentSession::create(world_.core.get(), EditDocument);
        for (int mark : marks)
            session->addImage(pagePicture(Colorspace::Gray, mark), "",
                              std::make_shared<CompressionParameter>());
        return session;
    }

    SessionWorld world_;
};

TEST_F(SessionLoadTest, AFivePagePdfMovesIntoAnEmptySessionCompressedAndUnchanged) {
    std::string path = storedPdf("Five.pdf", {10, 60, 110, 160, 210});
    std::string before = bytesOf(path);
    auto entry = entryFor(path);
    ASSERT_TRUE(entry);
    // The cache has never seen this file: its stored page count is 0.
    EXPECT_EQ(0, entry->pageCount());
    auto session = editSession();
    DocumentSessionLoader loader(world_.core.get());
    Progress progress;
    loader.addEntryToSession(entry, session,
                             [&](int done, int total) { progress.emplace_back(done, total); });
    // The total of 5 can only come from the opened PDF, since the entry itself reports 0 pages.
    EXPECT_EQ((Progress{{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}), progress);
    ASSERT_EQ(5, session->pageCount());
    std::vector<int> marks = {10, 60, 110, 160, 210};
    for (int i = 0; i < 5; ++i) {
        auto page = session->page(i);
        // No settle() comes before this check, so the pages must be compressed when the load
        // returns, not later by a background pass.
        EXPECT_TRUE(page->isCompressed());
        // Owned files belong to the session; the PDF's pages have no stored picture files of their
        // own to point at.
        EXPECT_TRUE(page->getFileOwnership());
        // The tolerance of 3 allows for JPEG, which keeps a flat picture only within a few levels.
        EXPECT_NEAR(marks[static_cast<size_t>(i)], firstSample(*page->image()), 3);
    }
    EXPECT_FALSE(session->changed());
    EXPECT_EQ(before, bytesOf(path));
}

TEST_F(SessionLoadTest, CancelTakesTheLoadedPagesOutAgainEvenAfterTheLast) {
    std::string path = storedPdf("Five.pdf", {10, 60, 110, 160, 210});
    // Cancelling at 2 stops midway with three pages still to come; cancelling at 5 comes when
    // every page is already in, and the load must still be undone.
    for (int cancelAt : {2, 5}) {
        auto session = editSession({90});
        auto earlier = session->page(0);
        DocumentSessionLoader loader(world_.core.get());
        Progress progress;
        loader.addEntryToSession(entryFor(path), session, [&](int done, int total) {
            progress.emplace_back(done, total);
            if (done == cancelAt) loader.cancel();
        });
        // The report that cancels is the last one: cancelAt 2 leaves {1, 5} and {2, 5} and nothing
        // after them.
        EXPECT_EQ(static_cast<size_t>(cancelAt), progress.size());
        ASSERT_EQ(1, session->pageCount()) << "cancelled at " << cancelAt;
        // Compares pointers, so the earlier page must be the same object and not an equal copy put
        // back.
        EXPECT_EQ(earlier, session->page(0));
    }
}

TEST_F(SessionLoadTest, APdfOfAnotherCreatorIsRefusedAndLeavesTheSessionAsItWas) {
    // The three names differ from the accepted creator in case, by a suffix and entirely, so a
    // comparison that ignores case or looks only at the beginning would fail here.
    for (std::string creator : {"kelvane paperonner", "Kelvane Paperonner 2", "Other"}) {
        std::string path = storedPdf("Foreign.pdf", {10, 20}, creator);
        auto session = editSession({90});
        DocumentSessionLoader loader(world_.core.get());
        try {
            loader.addEntryToSession(entryFor(path), session, nullptr);
            ADD_FAILURE() << creator << " accepted";
        } catch (Kelvane::Mobile::Exception const& e) {
            EXPECT_EQ(std::string("Currently only Tarvo Europe mobile PDFs can be opened"),
                      e.what());
        }
        EXPECT_EQ(1, session->pageCount());
    }
}

TEST_F(SessionLoadTest, ASingleStoredImageBecomesAPageOverItsFile) {
    std::string path = world_.documents + "/Photo.jpg";
    pagePicture(Colorspace::RGB, 140)->save(path);
    auto session = editSession();
    DocumentSessionLoader loader(world_.core.get());
    Progress progress;
    loader.addEntryToSession(entryFor(path), session,
                             [&](int done, int total) { progress.emplace_back(done, total); });
    EXPECT_EQ((Progress{{1, 1}}), progress);
    ASSERT_EQ(1, session->pageCount());
    EXPECT_EQ(path, session->page(0)->getImageFileName());
    // The page points at the user's stored file, so the session must not own it; owned files are
    // removed along with their session.
    EXPECT_FALSE(session->page(0)->getFileOwnership());
    EXPECT_FALSE(session->changed());
}

// The series' pages come in name order, compression waits until all are in,
// then one pass chain compresses them.
TEST_F(SessionLoadTest, ASeriesLoadsInNameOrderBeforeAnyBackgroundCompression) {
    std::string folder = world_.documents + "/Series";
    fs::create_directories(folder);
    const int marks[] = {40, 90, 140};
    // Written in the order 003, 001, 002, so that pages taken in order of creation would not pass
    // for name order.
    for (int i : {2, 0, 1})
        pagePicture(Colorspace::Gray, marks[i])
            ->save(folder + "/Series_page_00" + std::to_string(i + 1) + ".jpg");
    auto session = editSession();
    // With automatic compression off the queue would stay empty anyway, and the check during the
    // load would prove nothing.
    ASSERT_TRUE(session->autoCompressOnAdd());
    // Held back so that a queued task stays visible; a running worker could finish it before the
    // callback looks at the queue.
    world_.core->taskQueue()->suspend(true);
    DocumentSessionLoader loader(world_.core.get());
    Progress progress;
    bool queuedDuringLoad = false;
    loader.addEntryToSession(entryFor(folder), session, [&](int done, int total) {
        progress.emplace_back(done, total);
        // Keeps a true from any callback, so work queued at page 1 still counts if the queue is
        // empty at page 3.
        queuedDuringLoad = queuedDuringLoad || !world_.core->taskQueue()->empty();
    });
    EXPECT_FALSE(queuedDuringLoad);
    EXPECT_FALSE(world_.core->taskQueue()->empty());
    // The load must leave the setting as it found it, here on; the test with a broken page file
    // covers off.
    EXPECT_TRUE(session->autoCompressOnAdd());
    EXPECT_EQ((Progress{{1, 3}, {2, 3}, {3, 3}}), progress);
    // Must come before settle(), which waits for tasks of its own to run on this same queue.
    world_.core->taskQueue()->suspend(false);
    world_.settle();
    ASSERT_EQ(3, session->pageCount());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(folder + "/Series_page_00" + std::to_string(i + 1) + ".jpg",
                  session->page(i)->getImageFileName());
        EXPECT_TRUE(session->page(i)->isCompressed());
    }
    // Exactly three entries means each page was compressed once; the loop below then checks that
    // this happened in page order: 40, 90, 140.
    ASSERT_EQ(3u, world_.record->compressedMarks.size());
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(marks[i], world_.record->compressedMarks[static_cast<size_t>(i)], 3);
}

TEST_F(SessionLoadTest, AnUnreadablePageFileFailsTheLoadWithNothingAdded) {
    std::string folder = world_.documents + "/Broken";
    fs::create_directories(folder);
    // The first file is a good picture, so the failure comes from the second, and the good page
    // must not remain in the session either.
    pagePicture(Colorspace::Gray, 50)->save(folder + "/Broken_page_001.jpg");
    std::ofstream(folder + "/Broken_page_002.jpg") << "not a picture";
    auto session = editSession({90});
    // Switched off so that the last check can tell restoring the earlier value from simply
    // switching it on after a failure.
    session->enableAutoCompressOnAdd(false);
    DocumentSessionLoader loader(world_.core.get());
    EXPECT_THROW(loader.addEntryToSession(entryFor(folder), session, nullptr),
                 Kelvane::Mobile::IOException);
    EXPECT_EQ(1, session->pageCount());
    EXPECT_FALSE(session->autoCompressOnAdd());
}

TEST_F(SessionLoadTest, ANullEntryLoadsNothing) {
    auto session = editSession({90});
    DocumentSessionLoader loader(world_.core.get());
    Progress progress;
    // A null entry is no error: the call returns without throwing, reports no progress and leaves
    // the page with mark 90 alone.
    loader.addEntryToSession(nullptr, session,
                             [&](int done, int total) { progress.emplace_back(done, total); });
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(1, session->pageCount());
    EXPECT_EQ(Kelvane::Mobile::App::NewDocument, loader.getSessionType(nullptr));
}

}  // namespace
