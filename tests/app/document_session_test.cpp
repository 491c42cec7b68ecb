// Document sessions: backing files in the private temporary folder, page
// order, background compression one page per pass, replacement of a page's
// picture, and the files that go with a session.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/DocumentSession.h"
#include "app/FileExtensionService.h"
#include "session_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace paperon::test::app;
using Kelvane::Mobile::App::DocumentSession;
using Kelvane::Mobile::App::FileExtensionService;
using Kelvane::Mobile::App::NewDocument;
using Kelvane::Mobile::App::SaveAs;

// Each call builds a new object with default settings, so pages added in a loop are not handed the
// same parameter object.
std::shared_ptr<CompressionParameter> defaults() {
    return std::make_shared<CompressionParameter>();
}

// The marks of the session's pages in order, read from their pictures.
std::vector<int> marks(DocumentSession& session) {
    std::vector<int> found;
    // A page whose picture has left memory has to bring it back for this read, so a test that
    // checks isLoaded() does so before calling here. Callers compare gray marks with a tolerance
    // of 3, because those pages are kept as JPEG, which is lossy.
    for (auto const& page : session.pages()) found.push_back(firstSample(*page->image()));
    return found;
}

// Copies the content into a plain byte vector, so that EXPECT_EQ on two results compares length
// and every byte.
std::vector<uint8_t> bytesOf(std::string const& path) {
    auto bytes = paperon::test::readFile(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Google Test builds a new fixture object for each test, so the core, queue, record and folders in
// world_ are not carried from one test to the next.
class DocumentSessionTest : public ::testing::Test {
  protected:
    // The session gets a raw pointer to the core, so it must not outlive world_. The tests hold it
    // in a local variable, which goes before the fixture's members do. The compression setting is
    // applied before the caller adds a page, so the first page already follows it.
    std::shared_ptr<DocumentSession> newSession(bool autoCompress) {
        auto session = DocumentSession::create(world_.core.get(), NewDocument);
        session->enableAutoCompressOnAdd(autoCompress);
        return session;
    }
    SessionWorld world_;
};

TEST_F(DocumentSessionTest, BackingFilesAreReservedPerColourSpaceInTheTemporaryFolder) {
    auto session = newSession(false);
    struct Case {
        Colorspace colorspace;
        const char* extension;
    };
    const Case cases[] = {
        {Colorspace::Bitonal, ".png"}, {Colorspace::Gray, ".jpg"}, {Colorspace::RGB, ".jpg"}};
    // The clock is read on both sides of the additions, so a run that crosses a second boundary
    // still passes: with 1000 before and 1001 after, names starting with either number are
    // accepted.
    long before = static_cast<long>(std::time(nullptr));
    for (Case c : cases) session->addImage(pagePicture(c.colorspace, 200), "", defaults());
    long after = static_cast<long>(std::time(nullptr));
    ASSERT_EQ(3, session->pageCount());
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        auto page = session->page(i);
        std::string name = page->getImageFileName();
        fs::path path(name);
        EXPECT_EQ(fs::path(world_.temporaryFolder), path.parent_path());
        EXPECT_EQ(cases[i].extension, path.extension().string());
        // stol reads the leading digits and stops at the first other character. The count of those
        // digits is then the index of the separator: for 1700000000_x it is 10, where the
        // underscore must stand.
        long seconds = std::stol(path.filename().string());
        EXPECT_TRUE(seconds >= before && seconds <= after) << name;
        EXPECT_EQ('_', path.filename().string()[std::to_string(seconds).size()]);
        EXPECT_TRUE(page->getFileOwnership());
        names.push_back(name);
    }
    // The bitonal page differs from the others by its extension alone. The two JPEG names are the
    // pair that could clash when they are reserved in the same second.
    EXPECT_NE(names[1], names[2]);
}

// Pages added within one second each keep their own picture in their own file,
// even when a later page is written before an earlier one.
TEST_F(DocumentSessionTest, PagesAddedInOneSecondNeverShareAFile) {
    auto session = newSession(false);
    // The marks are 10, 30, 50, 70 and 90. Steps of 20 against a tolerance of 3 mean that a page
    // showing another page's picture cannot pass.
    for (int mark = 10; mark <= 90; mark += 20)
        session->addImage(pagePicture(Colorspace::Gray, mark), "", defaults());
    // A set drops duplicates, so a size of 5 for five pages proves that the names differ.
    std::set<std::string> files;
    for (auto const& page : session->pages()) {
        EXPECT_FALSE(page->isLoaded());
        files.insert(page->getImageFileName());
    }
    EXPECT_EQ(5u, files.size());
    std::vector<int> found = marks(*session);
    ASSERT_EQ(5u, found.size());
    for (size_t i = 0; i < found.size(); ++i)
        EXPECT_NEAR(10 + 20 * static_cast<int>(i), found[i], 3);
}

TEST_F(DocumentSessionTest, MovingAndRemovingPages) {
    struct Case {
        // With four pages the valid indices are 0 to 3. The target is the page's final position,
        // not a gap between pages, so 4 is refused and must leave both order and changed flag
        // alone. Moving a page onto itself counts as no change.
        int from, to;
        std::vector<int> expected;
        bool changed;
    };
    const std::vector<int> abcd = {10, 60, 110, 160};
    // Pages are told apart by identity; the marks name them in the table.
    for (Case const& c : {
             // Taking 10 out of 10, 60, 110, 160 leaves 60, 110, 160; putting it back at index 2
             // gives 60, 110, 10, 160.
             Case{0, 2, {60, 110, 10, 160}, true},
             Case{3, 0, {160, 10, 60, 110}, true},
             Case{1, 2, {10, 110, 60, 160}, true},
             Case{1, 1, abcd, false},
             Case{0, 4, abcd, false},
             Case{-1, 2, abcd, false},
             Case{4, 0, abcd, false},
         }) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        auto session = newSession(false);
        for (int mark : abcd)
            session->addImage(pagePicture(Colorspace::Gray, mark), "", defaults());
        // This is a copy of the list made before the move, so it still gives the old order
        // afterwards. The flag is cleared next, so that what it says later comes from movePage and
        // not from adding the pages.
        auto original = session->pages();
        session->setChanged(false);
        session->movePage(c.from, c.to);
        EXPECT_EQ(c.changed, session->changed());
        auto moved = session->pages();
        ASSERT_EQ(4u, moved.size());
        for (size_t i = 0; i < 4; ++i) {
            // Pages were added in the order of abcd, so a mark's index there is also its index in
            // the original list. For the move 0 to 2 and i = 2, the expected mark 10 has index 0,
            // so the third page must now be the very object that was first.
            size_t from = std::find(abcd.begin(), abcd.end(), c.expected[i]) - abcd.begin();
            EXPECT_EQ(original[from], moved[i]) << i;
        }
    }
}

TEST_F(DocumentSessionTest, RemovingAPageDeletesItsOwnFileAndBadIndicesDoNothing) {
    auto session = newSession(false);
    for (int mark : {40, 80, 120})
        session->addImage(pagePicture(Colorspace::Gray, mark), "", defaults());
    // The name is taken before the removal, since index 1 belongs to the page marked 120
    // afterwards.
    std::string middle = session->page(1)->getImageFileName();
    session->setChanged(false);
    // One index below the range, one just past the last page and one far outside it.
    for (int bad : {-1, 3, 100}) session->removePage(bad);
    EXPECT_EQ(3, session->pageCount());
    EXPECT_FALSE(session->changed());
    session->removePage(1);
    EXPECT_TRUE(session->changed());
    EXPECT_FALSE(fs::exists(middle));
    std::vector<int> left = marks(*session);
    ASSERT_EQ(2u, left.size());
    EXPECT_NEAR(40, left[0], 3);
    EXPECT_NEAR(120, left[1], 3);
}

// The first page waits in memory for its pass; a page added while that pass
// runs is written out at once and compressed by the next pass.
TEST_F(DocumentSessionTest, BackgroundCompressionTakesOnePagePerPass) {
    Gate gate;
    // The hook holds a pass at the point of compressing, which keeps the first page in its waiting
    // state for as long as the checks below need it.
    world_.record->beforeCompress = [&] { gate.wait(); };
    auto session = newSession(true);
    session->addImage(pagePicture(Colorspace::Gray, 30), "", defaults());
    auto first = session->page(0);
    // Without waiting for the pass to reach the gate, the checks that follow would race with the
    // background task.
    ASSERT_TRUE(gate.awaitWaiter());
    EXPECT_TRUE(first->isLoaded());
    EXPECT_TRUE(session->compressing());
    session->addImage(pagePicture(Colorspace::Gray, 90), "", defaults());
    auto second = session->page(1);
    EXPECT_FALSE(second->isLoaded());
    EXPECT_TRUE(second->fileIsCurrent());
    // The gate has to open before settle(), which would otherwise wait for a pass that is itself
    // waiting here.
    gate.open();
    world_.settle();
    EXPECT_TRUE(first->isCompressed());
    EXPECT_TRUE(second->isCompressed());
    EXPECT_FALSE(first->isLoaded());
    EXPECT_FALSE(second->isLoaded());
    EXPECT_FALSE(session->compressing());
    ASSERT_EQ(2u, world_.record->compressedMarks.size());
    EXPECT_NEAR(30, world_.record->compressedMarks[0], 3);
    EXPECT_NEAR(90, world_.record->compressedMarks[1], 3);
}

TEST_F(DocumentSessionTest, WithAutoCompressionOffPagesWaitUntilItIsSwitchedOn) {
    auto session = newSession(false);
    for (int mark : {20, 70, 140})
        session->addImage(pagePicture(Colorspace::Gray, mark), "", defaults());
    // There is nothing to wait for if adding queued no work; settling first makes sure the pages
    // are not merely unfinished when they are checked.
    world_.settle();
    EXPECT_TRUE(world_.core->taskQueue()->empty());
    for (auto const& page : session->pages()) {
        EXPECT_FALSE(page->isLoaded());
        EXPECT_FALSE(page->isCompressed());
    }
    // No page is added after this, so switching the setting on must itself start the passes for
    // the three pages already there.
    session->enableAutoCompressOnAdd(true);
    world_.settle();
    for (auto const& page : session->pages()) EXPECT_TRUE(page->isCompressed());
    ASSERT_EQ(3u, world_.record->compressedMarks.size());
}

TEST_F(DocumentSessionTest, ACompressedPageQueuesNoPassAndIsWrittenAtOnce) {
    auto session = newSession(true);
    auto compressed = std::make_shared<FakePage>(pagePicture(Colorspace::Gray, 77),
                                                 CompressionParameter(), world_.record, true);
    // While the queue is suspended, a pass queued by mistake would stay in it and be seen by the
    // next check, instead of running and vanishing first.
    world_.core->taskQueue()->suspend(true);
    session->addPage(compressed);
    EXPECT_TRUE(world_.core->taskQueue()->empty());
    world_.core->taskQueue()->suspend(false);
    auto page = session->page(0);
    EXPECT_TRUE(page->isCompressed());
    EXPECT_EQ(compressed, page->pdf());
    EXPECT_FALSE(page->isLoaded());
    EXPECT_TRUE(page->getFileOwnership());
    std::string file = page->getImageFileName();
    EXPECT_EQ(".jpg", fs::path(file).extension().string());
    // The file is read directly and not through the page, which shows that the picture reached the
    // disk.
    EXPECT_NEAR(77, firstSample(*Image::fromFile(file)), 3);
    EXPECT_TRUE(session->changed());
}

TEST_F(DocumentSessionTest, ReplacingAColourPageByABitonalOneSwitchesItsFileToPNG) {
    auto session = newSession(true);
    session->addImage(pagePicture(Colorspace::RGB, 120), "", defaults());
    // The page must be compressed before the replacement; otherwise the later check for a second
    // compression would not show that replacing a picture makes the page due again.
    world_.settle();
    auto page = session->page(0);
    ASSERT_TRUE(page->isCompressed());
    std::string before = page->getImageFileName();
    session->setChanged(false);
    session->replaceImage(0, pagePicture(Colorspace::Bitonal, 1, 80, 40));
    EXPECT_TRUE(session->changed());
    std::string after = page->getImageFileName();
    EXPECT_EQ(".png", fs::path(after).extension().string());
    EXPECT_FALSE(fs::exists(before));
    EXPECT_EQ(Colorspace::Bitonal, page->colorspace());
    // The thumbnail keeps the previous thumbnail's size for its longer side.
    EXPECT_EQ(std::max(page->thumbnail()->width(), page->thumbnail()->height()),
              world_.core->configuration()->pageThumbnailSize());
    world_.settle();
    EXPECT_TRUE(page->isCompressed());
    EXPECT_EQ(2u, world_.record->compressedMarks.size());
    // The bitonal mark 1 is recorded as the sample value 255. It is compared exactly, as PNG loses
    // nothing, unlike the gray pages kept as JPEG.
    EXPECT_EQ(255, world_.record->compressedMarks[1]);
    // Out of range: nothing.
    session->replaceImage(5, pagePicture(Colorspace::Gray, 1));
    EXPECT_EQ(1, session->pageCount());
}

// A page loaded from a stored file is edited in a copy of its own: the stored
// document is untouched until it is saved, and survives the session.
TEST_F(DocumentSessionTest, EditingAPageOverAStoredFileLeavesThatFileAlone) {
    std::string stored = world_.documents + "/Stored.jpg";
    pagePicture(Colorspace::RGB, 100)->save(stored);
    auto storedBytes = bytesOf(stored);
    {
        auto session = newSession(false);
        // Passing the path makes the stored file the page's backing file without giving the page
        // ownership of it. Pages added with an empty path own theirs.
        session->addImage(Image::fromFile(stored), stored, defaults());
        auto page = session->page(0);
        EXPECT_FALSE(page->getFileOwnership());
        EXPECT_EQ(stored, page->getImageFileName());
        session->replaceImage(0, pagePicture(Colorspace::Bitonal, 1));
        EXPECT_NE(stored, page->getImageFileName());
        EXPECT_TRUE(page->getFileOwnership());
        EXPECT_EQ(storedBytes, bytesOf(stored));
    }
    // The session is gone by now, so this also covers its cleanup: the page's own copy is deleted
    // and the stored file stays.
    EXPECT_EQ(storedBytes, bytesOf(stored));
    EXPECT_TRUE(world_.temporaryFiles().empty());
}

TEST_F(DocumentSessionTest, AThreePageSessionCompressesInTheBackgroundAndItsFilesGoWithIt) {
    std::string stored = world_.documents + "/Kept.png";
    pagePicture(Colorspace::Bitonal, 1)->save(stored);
    {
        auto session = newSession(true);
        for (int mark : {50, 100, 150})
            session->addImage(pagePicture(Colorspace::Gray, mark), "", defaults());
        session->addImage(Image::fromFile(stored), stored, defaults());
        world_.settle();
        for (auto const& page : session->pages()) {
            EXPECT_TRUE(page->isCompressed());
            EXPECT_FALSE(page->isLoaded());
        }
        // Four pages but three temporary files, because the last page is backed by the stored PNG.
        EXPECT_EQ(3u, world_.temporaryFiles().size());
    }
    EXPECT_TRUE(world_.temporaryFiles().empty());
    EXPECT_TRUE(fs::exists(stored));
}

// A pass still queued when its session goes finds nothing to touch.
TEST_F(DocumentSessionTest, APassQueuedForAGoneSessionDoesNothing) {
    // Suspending the queue keeps the pass from starting until the session that asked for it has
    // been destroyed.
    world_.core->taskQueue()->suspend(true);
    {
        auto session = newSession(true);
        session->addImage(pagePicture(Colorspace::Gray, 60), "", defaults());
        // Without this check the test would also pass if no pass had been queued at all.
        EXPECT_FALSE(world_.core->taskQueue()->empty());
    }
    world_.core->taskQueue()->suspend(false);
    world_.settle();
    EXPECT_TRUE(world_.record->compressedMarks.empty());
    EXPECT_TRUE(world_.temporaryFiles().empty());
}

TEST(FileExtensionService, NamesBecomeFileNames) {
    struct Case {
        std::string name, extension, expected;
    };
    FileExtensionService service;
    for (Case const& c : {
             // The slash and the colon each become a space and the extension is appended. An
             // extension already there is matched without regard to case and kept as written, a
             // question mark and double quotes stay, and an empty name gets no extension.
             Case{"a/b:c", ".pdf", "a b c.pdf"},
             Case{"Report.PDF", ".pdf", "Report.PDF"},
             Case{"Report.pdf", ".pdf", "Report.pdf"},
             Case{"x\\y*z<1>|", "", "x y z 1  "},
             Case{"why? \"quoted\"", "", "why? \"quoted\""},
             Case{"", ".pdf", ""},
             Case{"page", ".jpg", "page.jpg"},
         })
        EXPECT_EQ(c.expected, service(c.name, c.extension)) << c.name;
    // Values 0 and 1 give a PDF name; value 2 adds no extension.
    EXPECT_EQ("N.pdf", service("N", SaveAs(0)));
    EXPECT_EQ("N.pdf", service("N", SaveAs(1)));
    EXPECT_EQ("N", service("N", SaveAs(2)));
}

}  // namespace
