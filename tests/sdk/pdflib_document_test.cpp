/*
 * Builds documents from small numbered test pages or from PDF files on disk, edits them, and
 * checks the page list in memory, the saved file, or both. compressedPages() makes pages that are
 * ready to insert, documentOf() puts them into a document, and expectFileShows() has the saved
 * file rendered and matches each page against the shared signatures of sources(), so a page is
 * recognised by its id wherever it ends up. A page belongs to at most one document at a time,
 * which is why the tests compress fresh pages for each document they fill. Refused calls are
 * tested twice over: for the text of their exception, and for the state they leave behind.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "common/Exception.h"
#include "sdk/Document.h"
#include "sdk/Page.h"
#include "sdk_document_support.h"

namespace Kelvane::Mobile {
namespace {

using namespace std::chrono_literals;
using paperon::test::ControlledImage;
using paperon::test::makePageImage;
using paperon::test::ScopedTempDir;
using paperon::test::Signature;

// Shared by the generated pages and their signatures, so that both describe the same picture. At
// 50 dpi, 160 x 200 pixels make a page of 3.2 x 4 inches.
constexpr int kWidth = 160, kHeight = 200, kDpi = 50;

// Signatures of the source pictures, where the position in the vector is the id. Only ids 0 to 15
// have one, so a test that needs a higher id must raise the bound of the loop first.
std::vector<Signature> const& sources() {
    // A function-local static is filled on the first call and kept for the whole run, so later
    // checks don't generate the sixteen pictures again.
    static const std::vector<Signature> signatures = [] {
        std::vector<Signature> all;
        for (int id = 0; id < 16; ++id)
            all.push_back(paperon::test::signatureOf(*makePageImage(id, kWidth, kHeight, kDpi)));
        return all;
    }();
    return signatures;
}

// Pages showing the given ids, compressed side by side.
std::vector<std::shared_ptr<Page>> compressedPages(std::vector<int> const& ids,
                                                   CompressionParameter const& parameter = {}) {
    std::vector<std::shared_ptr<Page>> pages;
    // Two passes: the first loop starts every compression and the second waits. Waiting inside the
    // first loop would run them one after another.
    std::vector<std::future<void>> done;
    for (int id : ids) {
        pages.push_back(Page::Create(makePageImage(id, kWidth, kHeight, kDpi), parameter));
        done.push_back(pages.back()->compressAsync());
    }
    // get() rethrows what a compression threw, so a failure surfaces here and not later as an odd
    // insert error. After this loop no page is still compressing.
    for (auto& d : done) d.get();
    return pages;
}

// The saved file passes qpdf and shows the ids in this order (each turned
// by its quarter turns, when given).
void expectFileShows(std::string const& pdf, std::vector<int> const& ids,
                     std::vector<int> turns = {}) {
    // A file that qpdf rejects is recorded as a failure, but the pages are still compared, which
    // helps to tell a damaged structure from wrong content.
    EXPECT_TRUE(paperon::test::qpdfAccepts(pdf));
    auto pages = paperon::test::renderedPages(pdf);
    // The count must match before the loop indexes pages[i]. ASSERT leaves only this helper, so
    // the calling test goes on after a mismatch.
    ASSERT_EQ(ids.size(), pages.size()) << pdf;
    // Pads the missing turns with 0: no turns given for three pages becomes {0, 0, 0}. The padded
    // list is also what the rotations from pdfinfo are compared with below, one entry for each
    // page.
    turns.resize(ids.size(), 0);
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_TRUE(
            paperon::test::showsSource(pages[i], sources(), static_cast<size_t>(ids[i]), turns[i]))
            << pdf << " page " << i + 1;
    // The turn is checked a second time, as the number stored in the file, apart from how the
    // rendered page looks.
    EXPECT_EQ(turns, paperon::test::pdfinfoRotations(pdf)) << pdf;
}

// Runs the call and returns the text of the std::exception it throws. No exception gives "", so
// comparing with a non-empty message also fails when the call wrongly succeeds. The exception's
// type is lost, hence the separate EXPECT_THROW checks where the type matters.
template <class Call>
std::string thrownText(Call&& call) {
    try {
        call();
    } catch (std::exception const& e) {
        return e.what();
    }
    return "";
}

std::shared_ptr<Document> documentOf(std::vector<std::shared_ptr<Page>> const& pages,
                                     DocumentProperties const& properties = {}) {
    // The document takes the same Page objects, not copies, so tests can compare document->page(i)
    // with their own pointers. The pages must be free: add() throws for one that is already in a
    // document.
    auto document = Document::Create(properties);
    for (auto const& page : pages) document->add(page);
    return document;
}

std::string corpus(std::string const& name) {
    return paperon::test::testdata("pdf-corpus/" + name).string();
}

// A copy of a corpus file the test may save over.
std::string copyOf(std::string const& source, ScopedTempDir const& dir, std::string const& name) {
    // copy_file() without options throws if the target exists, so each name can be used once per
    // directory.
    std::filesystem::copy_file(source, dir.file(name));
    return dir.file(name);
}

TEST(PDFLibDocument, InsertPutsThePageAtItsIndexAndAppendsOutsideTheList) {
    // Inserting page 3 at index 1 of {0, 1, 2} gives {0, 3, 1, 2}. Index 3 equals the page count
    // and appends in the normal way, while 7 and -1 lie outside the list and append instead of
    // throwing.
    const struct {
        int index;
        std::vector<int> order;  // of pages 0, 1, 2 with 3 inserted
    } cases[] = {
        {0, {3, 0, 1, 2}}, {1, {0, 3, 1, 2}}, {2, {0, 1, 3, 2}},
        {3, {0, 1, 2, 3}}, {7, {0, 1, 2, 3}}, {-1, {0, 1, 2, 3}},
    };
    ScopedTempDir dir;
    for (auto const& c : cases) {
        // Fresh pages for each case, since the ones from the previous round were put into that
        // round's document.
        auto pages = compressedPages({0, 1, 2, 3});
        auto document = documentOf({pages[0], pages[1], pages[2]});
        document->insert(pages[3], c.index);
        ASSERT_EQ(4u, document->pageCount()) << c.index;
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(pages[static_cast<size_t>(c.order[i])], document->page(static_cast<int>(i)))
                << "index " << c.index << " position " << i;
            // indexOf() has to be the inverse of page() at each position, including those that the
            // insert shifted.
            EXPECT_EQ(static_cast<int>(i), document->indexOf(document->page(static_cast<int>(i))));
        }
        std::string pdf = dir.file("insert" + std::to_string(c.index) + ".pdf");
        document->save(pdf);
        expectFileShows(pdf, c.order);
    }
}

// A Page that the library did not create. It only has to exist for the insert that refuses it, so
// its methods do nothing; the future from compressAsync() is not valid and must not be waited on.
class ForeignPage : public Page {
  public:
    void compress() override {}
    void closeExtraMaskOutput() override {}
    std::future<void> compressAsync() override { return {}; }
    // Says it is compressed and, further down, that it has no document. Neither can then be the
    // ground for refusal, which leaves the type.
    CompressionState compressionState() const override { return CompressionState::Compressed; }
    PageRotation rotation() const override { return PageRotation::Rotate0; }
    void setRotation(PageRotation) override {}
    std::shared_ptr<Document> document() const override { return nullptr; }
    std::shared_ptr<const Image> image() const override { return nullptr; }
    void setHiddenText(OCRResult const&) override {}
};

// pages[0] is in the document throughout and pages[1] stays outside. After the refusals both
// documents must have their old page counts and pages[1] must still be free.
TEST(PDFLibDocument, InsertRefusesWhatItCannotHoldAndStaysAsItWas) {
    auto pages = compressedPages({0, 1});
    auto document = documentOf({pages[0]});
    auto other = Document::Create(DocumentProperties());
    EXPECT_THROW(document->insert(nullptr, 0), InvalidArgumentException);
    EXPECT_EQ("Page is nullptr", thrownText([&] { document->insert(nullptr, 0); }));
    EXPECT_EQ("Page already contained in a document",
              thrownText([&] { document->insert(pages[0], 0); }));
    // Being in any document counts, not just in the one that is asked to take the page.
    EXPECT_EQ("Page already contained in a document",
              thrownText([&] { other->insert(pages[0], 0); }));
    EXPECT_EQ("Unsupported Page type",
              thrownText([&] { document->add(std::make_shared<ForeignPage>()); }));
    EXPECT_EQ(1u, document->pageCount());
    EXPECT_EQ(0u, other->pageCount());
    EXPECT_EQ(nullptr, pages[1]->document());
    EXPECT_EQ(-1, document->indexOf(pages[1]));
    // With one page, index 0 is the only valid one. page() throws outside the range, unlike
    // insert(), which appends.
    EXPECT_THROW(document->page(1), InvalidArgumentException);
    EXPECT_THROW(document->page(-1), InvalidArgumentException);
}

TEST(PDFLibDocument, InsertingAPageStillCompressingWaitsForIt) {
    auto image = std::make_shared<ControlledImage>(makePageImage(5, kWidth, kHeight, kDpi));
    auto page = Page::Create(image, CompressionParameter());
    // The image has to be held before compression starts, otherwise the compression could run
    // through before the test gets to look.
    image->hold();
    auto started = page->compressAsync();
    // Makes sure that the compression has reached the image and is stuck there, so add() below
    // meets a page that is truly in progress.
    ASSERT_TRUE(image->waitUntilHeld());
    auto document = Document::Create(DocumentProperties());
    // add() blocks until the compression ends, and the compression ends only after release() on
    // this thread. Called directly here, it would deadlock.
    auto inserted = std::async(std::launch::async, [&] { document->add(page); });
    // Still not finished after 200 ms, so add() is waiting. If it returned or threw at once, the
    // status would be ready instead.
    EXPECT_EQ(std::future_status::timeout, inserted.wait_for(200ms));
    image->release();
    // Both get() calls rethrow, so an error in the insert or in the compression fails the test.
    inserted.get();
    started.get();
    EXPECT_EQ(1u, document->pageCount());
    EXPECT_EQ(document, page->document());
    ScopedTempDir dir;
    document->save(dir.file("waited.pdf"));
    expectFileShows(dir.file("waited.pdf"), {5});
}

TEST(PDFLibDocument, RemoveGivesAHeldPageItsOwnCopyAndDestroysAnUnheldOne) {
    ScopedTempDir dir;
    auto pages = compressedPages({0, 1, 2, 3});
    auto document = documentOf(pages);
    // Indices outside the list and a null page are answered with false, not with an exception.
    EXPECT_FALSE(document->remove(-1));
    EXPECT_FALSE(document->remove(4));
    EXPECT_FALSE(document->remove(std::shared_ptr<Page>()));
    EXPECT_EQ(4u, document->pageCount());

    // Held: page 1 leaves as a compressed page of its own.
    std::shared_ptr<Page> held = pages[1];
    // The document now lists pages 0, 2 and 3. The variable held keeps page 1 alive, so it must
    // become independent of the document.
    ASSERT_TRUE(document->remove(1));
    EXPECT_EQ(nullptr, held->document());
    EXPECT_EQ(CompressionState::Compressed, held->compressionState());
    EXPECT_FALSE(document->remove(held)) << "no longer in the document";

    // Unheld: page 3 goes with the list's reference.
    std::weak_ptr<Page> unheld = pages[3];
    // Drops the test's own references, which leaves the document as the sole owner of page 3.
    // Index 2 below is page 3, because page 1 has already gone.
    pages.clear();
    ASSERT_TRUE(document->remove(2));
    EXPECT_TRUE(unheld.expired());

    document->save(dir.file("left.pdf"));
    expectFileShows(dir.file("left.pdf"), {0, 2});

    // The copy must be complete enough to be turned while it is in no document, inserted into
    // another one and saved there with its turn.
    auto elsewhere = Document::Create(DocumentProperties());
    held->setRotation(PageRotation::Rotate90);
    elsewhere->add(held);
    elsewhere->save(dir.file("moved.pdf"));
    expectFileShows(dir.file("moved.pdf"), {1}, {1});
}

TEST(PDFLibDocument, ReorderMovesIntoTheShortenedListInListAndFile) {
    // The page is taken out first, and the target index counts in the list that remains. For {0,
    // 2}: taking 0 leaves {1, 2}, and index 2 is its end, so the result is {1, 2, 0}. Targets
    // outside the list, such as 9 and -4, also mean the end.
    const struct {
        int from, to;
        std::vector<int> order;
    } cases[] = {
        {0, 2, {1, 2, 0}},  {2, 0, {2, 0, 1}}, {1, 9, {0, 2, 1}},
        {1, -4, {0, 2, 1}}, {1, 1, {0, 1, 2}}, {0, 1, {1, 0, 2}},
    };
    ScopedTempDir dir;
    for (auto const& c : cases) {
        auto pages = compressedPages({0, 1, 2});
        auto document = documentOf(pages);
        document->reorder(c.from, c.to);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(pages[static_cast<size_t>(c.order[i])], document->page(static_cast<int>(i)))
                << c.from << " -> " << c.to;
        std::string pdf =
            dir.file("reorder" + std::to_string(c.from) + std::to_string(c.to) + ".pdf");
        document->save(pdf);
        expectFileShows(pdf, c.order);
    }
    auto pages = compressedPages({0, 1});
    auto document = documentOf(pages);
    // The source index gets no such leniency: -1, 2 (the first past two pages) and 7 are all
    // refused, and the order stays as it was.
    for (int from : {-1, 2, 7}) {
        EXPECT_EQ("Source index out of range", thrownText([&] { document->reorder(from, 0); }));
        EXPECT_THROW(document->reorder(from, 0), InvalidArgumentException);
    }
    EXPECT_EQ(pages[0], document->page(0));
}

TEST(PDFLibDocument, MergeAppendsCopiesAndLeavesTheOtherDocumentWhole) {
    ScopedTempDir dir;
    auto first = compressedPages({0, 1, 2});
    auto second = compressedPages({3, 4});
    auto document = documentOf(first);
    auto other = documentOf(second);
    // The other document keeps its pages, so the two merged ones must be new Page objects that
    // name this document as theirs, while second[0] still names the other.
    document->merge(other);
    ASSERT_EQ(5u, document->pageCount());
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(first[i], document->page(static_cast<int>(i)));
    EXPECT_EQ(document, document->page(3)->document());
    EXPECT_EQ(2u, other->pageCount());
    EXPECT_EQ(other, second[0]->document());

    // Self-merge is refused before anything is appended, as the unchanged count of 5 shows.
    EXPECT_EQ("Cannot merge a document into itself",
              thrownText([&] { document->merge(document); }));
    EXPECT_EQ(5u, document->pageCount());

    document->save(dir.file("merged.pdf"));
    expectFileShows(dir.file("merged.pdf"), {0, 1, 2, 3, 4});
    other->save(dir.file("other.pdf"));
    expectFileShows(dir.file("other.pdf"), {3, 4});
    // Merged pages are pages of this document: removing and turning them works.
    document->page(3)->setRotation(PageRotation::Rotate180);
    EXPECT_TRUE(document->remove(4));
    document->save(dir.file("edited.pdf"));
    expectFileShows(dir.file("edited.pdf"), {0, 1, 2, 3}, {0, 0, 0, 2});
}

TEST(PDFLibDocument, MergeStopsAtAPageTheEngineRefuses) {
    // A PDF/A document cannot take the pages of a plain PDF.
    ScopedTempDir dir;
    auto pages = compressedPages({0, 1});
    auto document = documentOf(pages);
    auto plain = Document::Load(corpus("11-pages.pdf"));
    // Eleven pages could be copied, but the first is refused, so the count below must still be 2.
    // The message counts pages from one.
    ASSERT_EQ(11u, plain->pageCount());
    // The page and the file it comes from, then what the engine's status means, by name.
    EXPECT_EQ("Failed to merge document: page 1 of " + corpus("11-pages.pdf") +
                  ": a non-PDF/A page copied into a PDF/A document (JPM_ERROR_PDFA_SOURCE, "
                  "engine status -332)",
              thrownText([&] { document->merge(plain); }));
    EXPECT_EQ(2u, document->pageCount());
    document->save(dir.file("unmerged.pdf"));
    expectFileShows(dir.file("unmerged.pdf"), {0, 1});
}

TEST(PDFLibDocument, LoadedPlainFileKeepsNoPdfAClaimAndItsCreator) {
    ScopedTempDir dir;
    auto document = Document::Load(corpus("c-info2-in.pdf"));
    EXPECT_EQ(PDFAVersion::None, document->properties().version);
    EXPECT_EQ("A. Nony Mous", document->properties().creator);
    ASSERT_EQ(1u, document->pageCount());
    EXPECT_EQ(CompressionState::Compressed, document->page(0)->compressionState());
    document->save(dir.file("resaved.pdf"));
    EXPECT_TRUE(paperon::test::qpdfAccepts(dir.file("resaved.pdf")));
    EXPECT_EQ("", paperon::test::pikepdfClaim(dir.file("resaved.pdf")));
    EXPECT_EQ("A. Nony Mous", paperon::test::pdfinfoCreator(dir.file("resaved.pdf")));

    // A compressed PDF/A page may join it; the file stays without a claim.
    auto page = compressedPages({6});
    // The opposite direction to the refused merge: a document without a claim does accept a PDF/A
    // page.
    document->add(page[0]);
    document->save(dir.file("grown.pdf"));
    EXPECT_TRUE(paperon::test::qpdfAccepts(dir.file("grown.pdf")));
    EXPECT_EQ("", paperon::test::pikepdfClaim(dir.file("grown.pdf")));
}

TEST(PDFLibDocument, LoadedPdfAFileKeepsItsOwnClaim) {
    ScopedTempDir dir;
    auto source = paperon::test::testdata(
        "pdfa-corpus/PDF_A-2b/6.5 Action/6.5.1 General/veraPDF test suite 6-5-1-t02-pass-a.pdf");
    auto document = Document::Load(source.string());
    // Newly created documents claim 2U by default, so finding 2B here and after saving shows that
    // the level came from the file.
    EXPECT_EQ(PDFAVersion::PDFA_2B, document->properties().version);
    EXPECT_EQ(2u, document->pageCount());
    document->save(dir.file("resaved.pdf"));
    EXPECT_TRUE(paperon::test::qpdfAccepts(dir.file("resaved.pdf")));
    EXPECT_EQ("2B", paperon::test::pikepdfClaim(dir.file("resaved.pdf")));
}

TEST(PDFLibDocument, LoadRefusesMissingAndForeignFiles) {
    ScopedTempDir dir;
    EXPECT_THROW(Document::Load(dir.file("absent.pdf")), IOException);
    EXPECT_EQ("Failed to open file " + dir.file("absent.pdf") + ": No such file or directory",
              thrownText([&] { Document::Load(dir.file("absent.pdf")); }));
    // Nine bytes of plain text. The file opens, so the failure comes from parsing and has another
    // message than the missing file above.
    paperon::test::writeFile(dir.file("text.pdf"), {'n', 'o', 't', ' ', 'a', ' ', 'P', 'D', 'F'});
    // The path, the PDF library's reason and the engine status by name follow.
    EXPECT_EQ("Failed to create PDFLib document: " + dir.file("text.pdf") +
                  ": Unable to find startxref keyword. (JPM_ERROR_SHORT_READ, engine status -70)",
              thrownText([&] { Document::Load(dir.file("text.pdf")); }));
}

TEST(PDFLibDocument, SaveWritesTheCreatorAsUtf8AndAnEmptyOneRemovesIt) {
    // The second creator holds characters of two and three UTF-8 bytes. A hex escape takes in
    // every hex digit that follows it, so changing the text after one can alter the character:
    // "\xA4s" is fine only because s is not a hex digit.
    const struct {
        std::string creator;
        std::string shown;  // by pdfinfo
    } cases[] = {
        {"Kelvane Quillmark SDK", "Kelvane Quillmark SDK"},
        {"Scanner K\xC3\xA4se \xE2\x80\x93 \xE2\x9C\x93",
         "Scanner K\xC3\xA4se \xE2\x80\x93 \xE2\x9C\x93"},
        {"", ""},
    };
    ScopedTempDir dir;
    // One page for each case, all showing id 7. Add a page here when adding a case, because the
    // case's position is used as the index.
    auto pages = compressedPages({7, 7, 7});
    for (auto const& c : cases) {
        DocumentProperties properties;
        properties.creator = c.creator;
        auto document = Document::Create(properties);
        // Saving has to fail while the document is empty and must not leave a file behind, so this
        // comes before the page is added.
        EXPECT_EQ("cannot save empty document",
                  thrownText([&] { document->save(dir.file("e.pdf")); }));
        EXPECT_FALSE(std::filesystem::exists(dir.file("e.pdf")));
        // The position of the case is the distance of its address from the start of the array.
        // This works only while c is a reference; a copy would have an unrelated address.
        document->add(pages[static_cast<size_t>(&c - cases)]);
        document->save(dir.file("creator.pdf"));
        EXPECT_TRUE(paperon::test::qpdfAccepts(dir.file("creator.pdf")));
        EXPECT_EQ(c.shown, paperon::test::pdfinfoCreator(dir.file("creator.pdf"))) << c.creator;
        EXPECT_EQ("2U", paperon::test::pikepdfClaim(dir.file("creator.pdf")));
        auto loaded = Document::Load(dir.file("creator.pdf"));
        EXPECT_EQ(c.creator, loaded->properties().creator);
        EXPECT_EQ(PDFAVersion::PDFA_2U, loaded->properties().version);
    }
}

TEST(PDFLibDocument, SavingOverTheFileALoadedDocumentReadsReplacesItWhole) {
    ScopedTempDir dir;
    std::string path = copyOf(corpus("11-pages.pdf"), dir, "eleven.pdf");
    auto document = Document::Load(path);
    ASSERT_EQ(11u, document->pageCount());
    // Rendered before the save, because the original file is gone afterwards.
    auto before = paperon::test::renderedPages(path);
    ASSERT_TRUE(document->remove(0));
    // Removing page 0 leaves old pages 1 to 10. Old page 1 is then taken out and put at index 9,
    // the end of the nine that remain, so the file starts with old page 2 and ends with old page
    // 1, as compared below.
    document->reorder(0, 9);
    document->save(path);
    EXPECT_TRUE(paperon::test::qpdfAccepts(path));
    auto after = paperon::test::renderedPages(path);
    ASSERT_EQ(10u, after.size());
    EXPECT_LT(paperon::test::distance(before[2], after[0]), 3);
    EXPECT_LT(paperon::test::distance(before[1], after[9]), 3);
    // The document still reads the file it was loaded from.
    document->save(dir.file("again.pdf"));
    EXPECT_TRUE(paperon::test::qpdfAccepts(dir.file("again.pdf")));
    EXPECT_EQ(10u, paperon::test::renderedPages(dir.file("again.pdf")).size());
    // Nothing is left beside the target.
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives entries in no particular order, so the names are sorted before they
    // are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"again.pdf", "eleven.pdf"}), names);
}

TEST(PDFLibDocument, AFailedSaveLeavesTheTargetAndItsFolderAsTheyWere) {
    ScopedTempDir dir;
    auto document = documentOf(compressedPages({8}));
    // Each names the file and the system's reason.
    EXPECT_EQ("Failed to open output file " + dir.file("missing/folder.pdf") +
                  ": No such file or directory",
              thrownText([&] { document->save(dir.file("missing/folder.pdf")); }));
    // A folder in the target's place cannot be replaced by the file.
    std::filesystem::create_directory(dir.file("taken.pdf"));
    EXPECT_EQ("Failed to write output file " + dir.file("taken.pdf") + ": Is a directory",
              thrownText([&] { document->save(dir.file("taken.pdf")); }));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("taken.pdf")));
    // Only the folder taken.pdf may be there. A second entry would be a partly written file left
    // behind by one of the failed saves.
    size_t entries = 0;
    for (auto const& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(1u, entries);
}

TEST(PDFLibDocument, PagesOfALoadedDocumentTurnTakeTextAndDecode) {
    ScopedTempDir dir;
    auto made = documentOf(compressedPages({9, 10}));
    made->save(dir.file("two.pdf"));
    auto document = Document::Load(dir.file("two.pdf"));
    auto page = document->page(1);
    EXPECT_EQ(document, page->document());
    EXPECT_EQ(PageRotation::Rotate0, page->rotation());

    auto image = page->image();
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(kWidth, image->width());
    EXPECT_EQ(kHeight, image->height());
    EXPECT_TRUE(paperon::test::showsSource(paperon::test::signatureOf(*image), sources(), 10));
    // The same pointer, not just an equal picture.
    EXPECT_EQ(image, page->image()) << "decoded once while held";

    page->setHiddenText(paperon::test::ocrWord(u"Platypus", kWidth, kHeight, kDpi));
    page->setRotation(PageRotation::Rotate270);
    EXPECT_EQ(PageRotation::Rotate270, page->rotation());
    EXPECT_EQ(PageRotation::Rotate0, document->page(0)->rotation());

    document->save(dir.file("edited.pdf"));
    expectFileShows(dir.file("edited.pdf"), {9, 10}, {0, 3});
    // pdftotext counts pages from one, so 2 is the page at index 1 that received the text.
    EXPECT_THAT(paperon::test::pdftotext(dir.file("edited.pdf"), 2),
                ::testing::HasSubstr("Platypus"));

    // Once the document is gone its pages answer without it.
    document.reset();
    // The page does not keep its document alive. Without it the rotation reads as Rotate0 although
    // 270 degrees were set before, and setting a new one must simply not throw.
    EXPECT_EQ(nullptr, page->document());
    EXPECT_EQ(PageRotation::Rotate0, page->rotation());
    page->setRotation(PageRotation::Rotate90);
    EXPECT_EQ(image, page->image()) << "the cached image while it is held";
    // Releases the last reference the test holds. The page itself doesn't keep the image, and
    // there is no document left to decode it from, so image() returns null.
    image.reset();
    EXPECT_EQ(nullptr, page->image());
}

TEST(PDFLibDocument, MovePageTakesThePageFromItsDocument) {
    ScopedTempDir dir;
    auto pages = compressedPages({11, 12, 13});
    auto from = documentOf({pages[0], pages[1]});
    auto to = documentOf({pages[2]});
    // The page object itself changes documents, without an explicit remove() first, and lands at
    // the end. The target now holds 13, 11.
    to->movePage(pages[0]);
    EXPECT_EQ(1u, from->pageCount());
    ASSERT_EQ(2u, to->pageCount());
    EXPECT_EQ(pages[0], to->page(1));
    EXPECT_EQ(to, pages[0]->document());
    // Within its own document the page goes to the end.
    to->movePage(pages[2]);
    EXPECT_EQ(pages[2], to->page(1));
    from->save(dir.file("from.pdf"));
    to->save(dir.file("to.pdf"));
    expectFileShows(dir.file("from.pdf"), {12});
    expectFileShows(dir.file("to.pdf"), {11, 13});
}

}  // namespace
}  // namespace Kelvane::Mobile

namespace Kelvane::Mobile {
namespace {

// A loaded document reads its page tree whole when its pages are first needed,
// so once its file is cut short under it, moving and removing pages still work
// from what was read.
class CutFile : public ::testing::Test {
  protected:
    // The order matters: all pages are fetched while the file is whole, and only then is it cut to
    // zero bytes. A copy is cut because the corpus file is shared with other tests.
    void SetUp() override {
        path = copyOf(corpus("11-pages.pdf"), dir, "cut.pdf");
        document = Document::Load(path);
        ASSERT_EQ(11u, document->pageCount());
        for (size_t i = 0; i < 11; ++i) before.push_back(document->page(static_cast<int>(i)));
        std::filesystem::resize_file(path, 0);
    }
    // The numbers in order are positions in the original file, looked up in before, so the same
    // Page objects are expected and not merely equal ones.
    void expectPages(const std::vector<size_t>& order) {
        ASSERT_EQ(order.size(), document->pageCount());
        for (size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ(before[order[i]], document->page(static_cast<int>(i))) << i;
    }

    // Members are destroyed in reverse order, so the pages and the document are released before
    // the directory that holds their file.
    ScopedTempDir dir;
    std::string path;
    std::shared_ptr<Document> document;
    std::vector<std::shared_ptr<Page>> before;
};

TEST_F(CutFile, RemoveTakesThePageOutOfTheList) {
    auto held = before[2];
    EXPECT_TRUE(document->remove(2));
    EXPECT_FALSE(document->remove(held));
    EXPECT_EQ(nullptr, held->document());
    expectPages({0, 1, 3, 4, 5, 6, 7, 8, 9, 10});
}

TEST_F(CutFile, ReorderMovesThePageInTheList) {
    // Taking page 0 out leaves 1, 2, 3, 4 and so on; index 3 of that list lies between 3 and 4.
    document->reorder(0, 3);
    expectPages({1, 2, 3, 0, 4, 5, 6, 7, 8, 9, 10});
}

TEST(PDFLibDocument, AnInsertTheEngineRefusesLeavesThePageCompressedAndFree) {
    // A PDF/A file whose output intent our pages' colours cannot be brought to.
    const std::string path = paperon::test::testdata(
                                 "pdfa-corpus/PDF_A-2b/6.2 Graphics/6.2.3 Output intent/"
                                 "veraPDF test suite 6-2-3-t01-fail-b.pdf")
                                 .string();
    auto document = Document::Load(path);
    const size_t count = document->pageCount();
    ScopedTempDir files;
    auto page = compressedPages({14})[0];
    // The file, the library's reason and the status by name.
    EXPECT_EQ("Failed to insert page: " + path +
                  ": Flate data is damaged (zlib -3) (JPM_ERROR_DECODING, engine status -52)",
              thrownText([&] { document->insert(page, 0); }));
    EXPECT_EQ(count, document->pageCount());
    EXPECT_EQ(-1, document->indexOf(page));
    EXPECT_EQ(nullptr, page->document());
    EXPECT_EQ(CompressionState::Compressed, page->compressionState());
    // Turning the page, adding it to another document and saving it there shows that the failed
    // insert left its content whole and usable.
    page->setRotation(PageRotation::Rotate180);
    auto elsewhere = Document::Create(DocumentProperties());
    elsewhere->add(page);
    elsewhere->save(files.file("rescued.pdf"));
    expectFileShows(files.file("rescued.pdf"), {14}, {2});
}

}  // namespace
}  // namespace Kelvane::Mobile

namespace Kelvane::Mobile {
namespace {

TEST(PDFLibDocument, AFileClaimingAnUnknownPdfALevelOpensAndIsSavedWithoutAClaim) {
    // Its XMP names part 2 with the conformance letter in lower case, which no
    // level has: the document neither refuses it nor claims a level for it.
    ScopedTempDir dir;
    auto source = paperon::test::testdata(
        "pdfa-corpus/PDF_A-2u/6.6 Metadata/6.6.4 Version and conformance level identification/"
        "veraPDF test suite 6-6-4-t01-fail-a.pdf");
    auto document = Document::Load(source.string());
    EXPECT_EQ(PDFAVersion::None, document->properties().version);
    // Saving an empty document throws, so the test needs at least one page before it goes on.
    ASSERT_LT(0u, document->pageCount());
    document->save(dir.file("resaved.pdf"));
    EXPECT_TRUE(paperon::test::qpdfAccepts(dir.file("resaved.pdf")));
    // Reads the claim from the source itself, to prove that there was one to drop.
    EXPECT_EQ("2u", paperon::test::pikepdfClaim(source.string()));
    EXPECT_EQ("", paperon::test::pikepdfClaim(dir.file("resaved.pdf")));
}

}  // namespace
}  // namespace Kelvane::Mobile
