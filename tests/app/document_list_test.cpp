// The document list and its bridge: the scan, thumbnail tasks and their
// reports, a second run answered from the cache, renames and deletes that
// never replace or escape, and the bridge's add, remove, order and types.
#include <gtest/gtest.h>

#include "app/DocumentList.h"
#include "app/KVDocumentManager.h"
#include "app/ListEntry.h"
#include "common/Exception.h"
#include "list_test_support.h"

namespace {

using namespace paperon::test;
using namespace paperon::test::list;

// Records each report and the thread it came on.
class RecordingList : public DocumentList {
  public:
    using DocumentList::DocumentList;
    // A report goes no further than this vector, because the override does not call the base
    // version. The lock is needed since reports may be raised by a queued task while the test
    // thread reads the list.
    void notifyThumbnailGenerated(std::shared_ptr<ListEntry> entry) override {
        std::lock_guard<std::mutex> lock(mutex_);
        reported_.push_back(entry->documentName());
    }
    // Hands out a copy made under the lock, so a test compares a snapshot that a late report can't
    // change.
    std::vector<std::string> reported() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return reported_;
    }

  private:
    // Mutable so that the const reader above can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> reported_;
};

// Keeps the order in which documents() iterates and does not sort, so a test comparing the result
// also checks the list's own order.
std::vector<std::string> names(const DocumentList& list) {
    std::vector<std::string> out;
    for (const auto& [name, entry] : list.documents()) out.push_back(name);
    return out;
}

TEST(DocumentList, EmptyFolderSaysNoFiles) {
    ListWorld world;
    // The capture must exist before initialize() runs, because the scan logs its line there.
    paperon::test::app::CapturedLog log;
    auto list = std::make_shared<RecordingList>(world.core.get());
    list->initialize();
    EXPECT_EQ(0u, list->documentCount());
    EXPECT_EQ(1u, log.linesContaining("No files").size());
}

TEST(DocumentList, OnlyEntriesWithoutAUsableThumbnailGetATask) {
    ListWorld world;
    world.pdf("A.pdf", "Kelvane Paperonner", {solid(30, 30, {1, 2, 3})});
    writePicture(world.doc("B.jpg"), 30, 20, {9, 9, 9});
    fs::create_directory(world.doc("C"));  // empty: size 0, skipped
    world.touch("D.pdf", 0);               // empty file, skipped
    world.touch("notes.txt");
    {
        // Generating the metadata here opens A.pdf once and leaves a usable thumbnail in the
        // core's cache. The inner scope ends the entry's life before the list is built, so the
        // list can learn of A through the cache and not through this object.
        PDFEntry known(world.doc("A.pdf"), world.core.get());  // the cache learns A
        known.generateMetaData();
    }
    auto list = std::make_shared<RecordingList>(world.core.get());
    list->initialize();
    // Names come without their extension, and notes.txt is left out although it isn't empty. The
    // check stands before finishTasks() because listing doesn't depend on any task having run.
    EXPECT_EQ((std::vector<std::string>{"A", "B"}), names(*list));
    world.finishTasks();
    EXPECT_EQ(std::vector<std::string>{"B"}, list->reported());
    // Had the list queued a task for A as well, the count would be 2 and "A" would stand among the
    // reports.
    EXPECT_EQ(1, world.sdk->loads(world.doc("A.pdf")));  // only the one made above
    // The thumbnail name keeps the document's extension, so B.jpg gives B.jpg_thumb.jpg.
    EXPECT_EQ(world.thumb("B.jpg_thumb.jpg"), list->findDocument("B")->thumbnailFilename());
}

TEST(DocumentList, ASecondRunAnswersFromTheCache) {
    ListWorld world;
    // Two pages make the later page count check telling: a 2 in the second run must have been
    // remembered, since X shows that an entry without metadata counts 0.
    world.pdf("A.pdf", "Kelvane Paperonner", {solid(30, 30, {1, 2, 3}), solid(5, 5, {0, 0, 0})});
    writePicture(world.doc("b.png"), 30, 20, {9, 9, 9});
    fs::create_directory(world.doc("S"));
    writePicture(world.doc("S/p1.png"), 30, 20, {9, 9, 9});
    writePicture(world.doc("S/p2.png"), 30, 20, {9, 9, 9});
    world.pdf("X.pdf", "someone else", {solid(30, 30, {1, 2, 3})});
    {
        // The first list must be gone, with its tasks finished, before restart() swaps the core it
        // was built on.
        auto first = std::make_shared<RecordingList>(world.core.get());
        first->initialize();
        world.finishTasks();
        // Tasks report in list order, which is byte order: capitals come before the small "b".
        EXPECT_EQ((std::vector<std::string>{"A", "S", "X", "b"}), first->reported());
    }
    world.restart();  // a new core loads the cache file, as a new process would
    auto second = std::make_shared<RecordingList>(world.core.get());
    second->initialize();
    world.finishTasks();
    // Only the refused PDF, which never got a thumbnail, is tried again.
    EXPECT_EQ(std::vector<std::string>{"X"}, second->reported());
    EXPECT_EQ(2, second->findDocument("A")->pageCount());
    // A PDF's thumbnail name keeps ".pdf", while the series S below has no extension to keep and
    // gives S_thumb.png.
    EXPECT_EQ(world.thumb("A.pdf_thumb.jpg"), second->findDocument("A")->thumbnailFilename());
    EXPECT_EQ(2, second->findDocument("S")->pageCount());
    EXPECT_EQ(world.thumb("S_thumb.png"), second->findDocument("S")->thumbnailFilename());
    EXPECT_EQ(0, second->findDocument("X")->pageCount());
    // One load is counted for both runs together, so the second run got A's two pages without
    // opening the PDF.
    EXPECT_EQ(1, world.sdk->loads(world.doc("A.pdf")));
}

// Comparison is by byte, not by number or alphabet: "Scan 10" precedes "Scan 2" because '1' is
// less than '2', and "a" follows every capital. Six things on disk give five names, as the folder
// A and A.pdf share one.
TEST(DocumentList, NamesInByteOrderAndTheLastListedOfANameStays) {
    ListWorld world;
    for (const char* name : {"a.jpg", "B.jpg", "Scan 2.jpg", "Scan 10.jpg", "A.pdf"})
        world.touch(name);
    fs::create_directory(world.doc("A"));
    // The folder needs a picture to count as a series; an empty one would be skipped and there
    // would be no clash of names.
    writePicture(world.doc("A/p.png"), 4, 4, {0, 0, 0});
    auto list = std::make_shared<RecordingList>(world.core.get());
    list->initialize();
    EXPECT_EQ((std::vector<std::string>{"A", "B", "Scan 10", "Scan 2", "a"}), names(*list));
    // "A" sorts before "A.pdf", so the PDF is listed last and stays.
    EXPECT_NE(nullptr, std::dynamic_pointer_cast<PDFEntry>(list->findDocument("A")));
    // Lets the queued tasks run out while the list and the folder they work on still exist.
    world.finishTasks();
}

// The scan skips entries whose thumbnail is usable, but add() doesn't make that check. A second
// entry for the same file therefore produces a second report.
TEST(DocumentList, AddingAKnownNameReplacesAndAlwaysQueuesATask) {
    ListWorld world;
    writePicture(world.doc("A.png"), 30, 20, {9, 9, 9});
    auto list = std::make_shared<RecordingList>(world.core.get());
    list->initialize();
    world.finishTasks();
    auto again = world.core->listEntryFactory()->fromFilename(world.doc("A.png"));
    // This is the precondition of the test: with no usable thumbnail, the second report would
    // prove nothing about add().
    ASSERT_TRUE(list->thumbnailAvailable(again));
    list->add(again);
    world.finishTasks();
    EXPECT_EQ((std::vector<std::string>{"A", "A"}), list->reported());
    // Shared pointers compare by address, so this shows that the new object took the place of the
    // old one under the name "A".
    EXPECT_EQ(again, list->findDocument("A"));
}

TEST(DocumentList, DeleteOfAnUnlistedNameTouchesNothing) {
    ListWorld world;
    world.touch("A.jpg");
    world.touch("B.jpg");
    auto list = std::make_shared<RecordingList>(world.core.get());
    list->initialize();
    EXPECT_FALSE(list->deleteDocument("C"));
    // Joined to the folder, this name would lead back to the existing A.jpg. It is refused because
    // names are looked up among the listed documents and not resolved as paths.
    EXPECT_FALSE(list->deleteDocument("../Documents/A"));
    EXPECT_TRUE(fs::exists(world.doc("A.jpg")));
    // Deleting a listed name removes both the file and its entry, and leaves the neighbour B
    // alone.
    EXPECT_TRUE(list->deleteDocument("A"));
    EXPECT_FALSE(fs::exists(world.doc("A.jpg")));
    EXPECT_TRUE(fs::exists(world.doc("B.jpg")));
    EXPECT_EQ(std::vector<std::string>{"B"}, names(*list));
    world.finishTasks();
}

TEST(DocumentList, RenameNeverReplacesAnotherDocument) {
    ListWorld world;
    world.pdf("A.pdf", "Kelvane Paperonner", {solid(10, 10, {1, 2, 3})});
    // The unusual size of 11 bytes marks this file, so that the size check at the end can tell it
    // from a file that was moved over it.
    world.touch("B.jpg", 11);
    fs::create_directory(world.doc("S"));
    writePicture(world.doc("S/p.png"), 4, 4, {0, 0, 0});
    fs::create_directory(world.doc("T"));
    writePicture(world.doc("T/p.png"), 4, 4, {0, 0, 0});
    auto list = std::make_shared<RecordingList>(world.core.get());
    list->initialize();
    // Brings the reports to four, one for each of A, B, S and T. The last check of the test counts
    // from there.
    world.finishTasks();
    auto a = list->findDocument("A");

    // Onto a listed document of another kind: refused before anything moves.
    EXPECT_FALSE(list->renameDocument(a, "B"));
    // With the extension kept, the rename would have made B.pdf, which doesn't clash with B.jpg on
    // disk. The refusal must therefore come from comparing names in the list, not from the file
    // system.
    EXPECT_TRUE(fs::exists(world.doc("A.pdf")));
    EXPECT_FALSE(fs::exists(world.doc("B.pdf")));
    EXPECT_EQ(a, list->findDocument("A"));
    // A series onto a listed series, and onto an empty (unlisted) folder:
    // refused, by the list and by the series itself; the series stays listed.
    fs::create_directory(world.doc("U"));
    // U was created after the scan, so the list doesn't know it. That is why the two refusals
    // differ: a listed name returns false, while the unlisted folder gets past the list and makes
    // the series throw.
    auto s = list->findDocument("S");
    EXPECT_FALSE(list->renameDocument(s, "T"));
    EXPECT_THROW(list->renameDocument(s, "U"), std::runtime_error);
    EXPECT_EQ(s, list->findDocument("S"));
    EXPECT_TRUE(fs::exists(world.doc("S/p.png")));
    // Still empty means that no page was moved into U before the throw.
    EXPECT_TRUE(fs::is_empty(world.doc("U")));
    // Names that would leave the folder.
    for (const char* bad : {"../A", "..", "x/y", ""}) {
        // A malformed name throws, whereas a name that is merely taken returns false. Callers have
        // to handle both.
        EXPECT_THROW(list->renameDocument(a, bad), InvalidArgumentException) << bad;
        EXPECT_EQ(a, list->findDocument("A"));
    }
    EXPECT_EQ((std::vector<std::string>{"A", "B", "S", "T"}), names(*list));
    // The new name is given without an extension and the file keeps its own, so A.pdf becomes
    // Z.pdf. The entry moves to its new place in the order, after T.
    EXPECT_TRUE(list->renameDocument(a, "Z"));
    EXPECT_EQ((std::vector<std::string>{"B", "S", "T", "Z"}), names(*list));
    EXPECT_TRUE(fs::exists(world.doc("Z.pdf")));
    EXPECT_EQ(11u, fs::file_size(world.doc("B.jpg")));
    EXPECT_TRUE(list->reported().size() == 4u);  // a rename queues nothing
}

// A queued task must not own the list or an entry. If it did, dropping the list would leave both
// alive until the queue got round to the task.
TEST(DocumentList, QueuedTasksDoNotKeepTheListOrEntriesAlive) {
    ListWorld world;
    writePicture(world.doc("A.png"), 30, 20, {9, 9, 9});
    // Suspended before the scan, so that the task for A is certain to be still waiting when the
    // list goes away.
    world.core->taskQueue()->suspend(true);
    auto list = std::make_shared<RecordingList>(world.core.get());
    list->initialize();
    // The shared pointer returned by findDocument() dies at the end of this statement, so the test
    // itself doesn't keep the entry alive.
    std::weak_ptr<ListEntry> entry = list->findDocument("A");
    list.reset();
    // A strong reference held by the waiting task would show here, because the entry would not
    // have expired.
    EXPECT_TRUE(entry.expired());
    world.core->taskQueue()->suspend(false);
    world.finishTasks();  // the task finds nothing to do
    EXPECT_FALSE(fs::exists(world.thumb("A.png_thumb.jpg")));
}

// The bridge.

class RecordingDelegate : public KVDocumentManagerDelegate {
  public:
    // The callbacks capture this, so the delegate must stay at one address. The tests create it
    // with make_shared and pass the pointer around, never a copy.
    RecordingDelegate() {
        didAddDocument = [this](KVDocumentManager&, std::shared_ptr<KVDocument> d) {
            heard.push_back("add " + d->documentName());
        };
        didRemoveDocument = [this](KVDocumentManager&, std::shared_ptr<KVDocument> d) {
            heard.push_back("remove " + d->documentName());
        };
        didUpdateDocument = [this](KVDocumentManager&, std::shared_ptr<KVDocument> d) {
            heard.push_back("update " + d->documentName());
        };
        updatedMetaDataForDocument = [this](KVDocumentManager&, std::shared_ptr<KVDocument> d) {
            // Metadata reports come out of thumbnail tasks, so this callback is the one that
            // checks its thread. Without onMain set, the check passes.
            EXPECT_TRUE(onMain == nullptr || onMain());
            heard.push_back("metadata " + d->documentName() + " " + std::to_string(d->pageCount()));
        };
    }
    // One line for each call, in order of arrival. It has no lock, so it relies on the callbacks
    // arriving on the thread that reads it.
    std::vector<std::string> heard;
    std::function<bool()> onMain;
};

TEST(KVDocumentManager, DocumentsInNameOrderWithTypesAndMimeTypes) {
    ListWorld world;
    world.pdf("A.pdf", "Kelvane Paperonner", {solid(10, 10, {1, 2, 3})});
    writePicture(world.doc("b.jpg"), 10, 10, {1, 2, 3});
    fs::create_directory(world.doc("C"));
    writePicture(world.doc("C/C_page_001.png"), 10, 10, {1, 2, 3});
    writePicture(world.doc("C/C_page_002.jpg"), 10, 10, {1, 2, 3});
    // Must come before init(), which scans the folder and queues tasks. Otherwise a thumbnail
    // might be ready before the check that it is still empty.
    world.core->taskQueue()->suspend(true);  // thumbnails only when the test says
    auto manager = KVDocumentManager::init(world.core.get());
    auto docs = manager->documents();
    ASSERT_EQ(3u, docs.size());
    EXPECT_EQ("A", docs[0]->documentName());
    EXPECT_EQ("C", docs[1]->documentName());
    EXPECT_EQ("b", docs[2]->documentName());
    // The types are 0 for a PDF, 1 for a single picture and 2 for a series.
    EXPECT_EQ(0, docs[0]->documentType());
    EXPECT_EQ(2, docs[1]->documentType());
    EXPECT_EQ(1, docs[2]->documentType());
    EXPECT_EQ("application/pdf", docs[0]->mimeType().value());
    // The series mixes a PNG page and a JPEG page, in that order, and the expected type is that of
    // its first page.
    EXPECT_EQ("image/png", docs[1]->mimeType().value());
    EXPECT_EQ("image/jpeg", docs[2]->mimeType().value());
    EXPECT_EQ(std::vector<std::string>{world.doc("b.jpg")}, docs[2]->filenames());
    EXPECT_EQ(2u, docs[1]->filenames().size());
    // A document without an entry has no MIME type and the type -1, which none of the three kinds
    // uses.
    EXPECT_FALSE(KVDocument().mimeType().has_value());
    EXPECT_EQ(-1, KVDocument().documentType());

    auto again = manager->documentByName("A");
    // Documents are compared with isEqual() and not by address, so a caller need not get the same
    // object from each lookup. Null compares as unequal.
    EXPECT_TRUE(again->isEqual(docs[0].get()));
    EXPECT_FALSE(again->isEqual(docs[2].get()));
    EXPECT_FALSE(again->isEqual(nullptr));
    EXPECT_EQ(nullptr, manager->documentByName("nothing"));
    EXPECT_TRUE(docs[0]->thumbnail().empty());  // no task has run yet
    world.core->taskQueue()->suspend(false);
    world.finishTasks();
    // The same document object was empty before the tasks ran, so the thumbnail is looked up at
    // each call and not fixed when the object is made.
    EXPECT_FALSE(docs[0]->thumbnail().empty());
    // The page is only 10 wide, so the thumbnail has a width of its own.
    EXPECT_EQ(192, docs[0]->thumbnail().width());
}

TEST(KVDocumentManager, AddingAPdfOverASeriesOfTheSameNameRemovesTheSeries) {
    ListWorld world;
    fs::create_directory(world.doc("A"));
    writePicture(world.doc("A/A_page_001.png"), 10, 10, {1, 2, 3});
    auto manager = KVDocumentManager::init(world.core.get());
    auto delegate = std::make_shared<RecordingDelegate>();
    manager->setDelegate(delegate);
    // The series must have its thumbnail by now, or the check that it gets deleted would pass
    // without showing anything.
    world.finishTasks();
    ASSERT_TRUE(fs::exists(world.thumb("A_thumb.png")));
    delegate->heard.clear();

    world.pdf("A.pdf", "Kelvane Paperonner", {solid(10, 10, {1, 2, 3})});
    auto saved = KVDocumentManager::documentFromEntry(
        world.core->listEntryFactory()->fromFilename(world.doc("A.pdf")));
    // The old series, its folder and its thumbnail are removed within this call; the checks below
    // run before any further task is waited for.
    manager->addDocument(saved);
    EXPECT_FALSE(fs::exists(world.doc("A")));
    EXPECT_FALSE(fs::exists(world.thumb("A_thumb.png")));
    world.finishTasks();
    // The removal is reported before the addition, so a listener that keeps its own list by name
    // doesn't drop the new document.
    EXPECT_EQ((std::vector<std::string>{"remove A", "add A", "metadata A 1"}), delegate->heard);
    auto docs = manager->documents();
    ASSERT_EQ(1u, docs.size());
    EXPECT_EQ(0, docs[0]->documentType());
}

// Old and new entry stand for the same file here. Clearing away the old one as in the series case
// would delete the document just saved.
TEST(KVDocumentManager, AddingAPdfOverAPdfDeletesNothing) {
    ListWorld world;
    world.pdf("A.pdf", "Kelvane Paperonner", {solid(10, 10, {1, 2, 3})});
    auto manager = KVDocumentManager::init(world.core.get());
    auto delegate = std::make_shared<RecordingDelegate>();
    manager->setDelegate(delegate);
    world.finishTasks();
    delegate->heard.clear();
    auto saved = KVDocumentManager::documentFromEntry(
        world.core->listEntryFactory()->fromFilename(world.doc("A.pdf")));
    manager->addDocument(saved);
    world.finishTasks();
    EXPECT_TRUE(fs::exists(world.doc("A.pdf")));
    // No "remove" is heard: the entry is swapped, and the new one gets its metadata report from
    // the task that add queues.
    EXPECT_EQ((std::vector<std::string>{"add A", "metadata A 1"}), delegate->heard);
}

TEST(KVDocumentManager, ReportsComeOnTheMainThreadAlsoForARefusedPdf) {
    ListWorld world;
    world.pdf("X.pdf", "someone else", {solid(10, 10, {1, 2, 3})});
    auto manager = KVDocumentManager::init(world.core.get());
    auto delegate = std::make_shared<RecordingDelegate>();
    std::thread::id mainId = std::this_thread::get_id();
    // The id is captured by value, so the check compares the calling thread with the one that runs
    // this test.
    delegate->onMain = [mainId] { return std::this_thread::get_id() == mainId; };
    manager->setDelegate(delegate);
    world.finishTasks();
    // A refused PDF still yields exactly one report, with 0 pages, so a listener waiting for it
    // isn't left hanging.
    EXPECT_EQ(std::vector<std::string>{"metadata X 0"}, delegate->heard);
}

TEST(KVDocumentManager, RemoveAndRenameReportOnlyWhatHappened) {
    ListWorld world;
    writePicture(world.doc("A.jpg"), 10, 10, {1, 2, 3});
    writePicture(world.doc("B.jpg"), 10, 10, {1, 2, 3});
    auto manager = KVDocumentManager::init(world.core.get());
    auto delegate = std::make_shared<RecordingDelegate>();
    manager->setDelegate(delegate);
    world.finishTasks();
    delegate->heard.clear();

    auto a = manager->documentByName("A");
    EXPECT_FALSE(manager->renameDocument(a, "B"));
    EXPECT_THROW(manager->renameDocument(a, "../B"), InvalidArgumentException);
    EXPECT_TRUE(manager->renameDocument(a, "C"));
    // The document object held by the caller follows the rename; both its name and its path are
    // new without another lookup.
    EXPECT_EQ("C", a->documentName());
    EXPECT_EQ(world.doc("C.jpg"), a->filenames()[0]);

    // A document object whose entry is no longer listed removes nothing.
    auto stale = KVDocumentManager::documentFromEntry(
        world.core->listEntryFactory()->fromFilename(world.doc("B.jpg")));
    // Renames the listed entry for B.jpg. The separate entry inside stale isn't touched and goes
    // on naming B, which the list no longer holds.
    manager->renameDocument(manager->documentByName("B"), "D");
    EXPECT_FALSE(manager->removeDocument(stale));
    EXPECT_TRUE(fs::exists(world.doc("D.jpg")));
    EXPECT_TRUE(manager->removeDocument(manager->documentByName("D")));
    EXPECT_FALSE(fs::exists(world.doc("D.jpg")));
    // The refused rename, the one that threw and the failed removal leave no line here; only the
    // three successful calls do.
    EXPECT_EQ((std::vector<std::string>{"update C", "update D", "remove D"}), delegate->heard);
}

TEST(KVDocument, UrlEscapesThePath) {
    ListWorld world;
    // The percent sign matters as much as the blank: it must become %25 itself, yet the % of %20
    // must not be escaped again into %2520.
    world.touch("a b%.jpg");
    auto doc = KVDocumentManager::documentFromEntry(
        world.core->listEntryFactory()->fromFilename(world.doc("a b%.jpg")));
    std::string url = doc->urlForDocument();
    // Found at position 0 means that the URL starts so. The third slash belongs to the absolute
    // path, after an empty host.
    EXPECT_EQ(0u, url.find("file:///"));
    EXPECT_NE(std::string::npos, url.find("/Documents/a%20b%25.jpg"));
}

}  // namespace
