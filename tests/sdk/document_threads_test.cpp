// Pages compressed on several threads while other threads turn them and give
// them text, then moved through a document, saved, loaded, edited and saved
// over: every file is checked by the peer tools. Also run under
// ThreadSanitizer by scripts/tsan.sh.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sdk/Document.h"
#include "sdk/Page.h"
#include "sdk_document_support.h"

namespace Kelvane::Mobile {
namespace {

using paperon::test::ScopedTempDir;
using paperon::test::Signature;

constexpr int kPageWidth = 160, kPageHeight = 200, kPageDpi = 50;
constexpr int kPages = 9;
// Quarter turns of each page, and its hidden word.
const int kTurns[kPages] = {1, 0, 2, 3, 0, 2, 1, 0, 0};
const char16_t* const kWords[kPages] = {u"Alfa",    u"Bravo", u"Charlie", u"Delta", u"Echo",
                                        u"Foxtrot", u"Golf",  u"Hotel",   u"India"};

// The OCR result is in the coordinates of the page's image, whatever its turn.
OCRResult wordFor(int id) {
    return paperon::test::ocrWord(kWords[id], kPageWidth, kPageHeight, kPageDpi);
}

std::string narrow(const char16_t* word) {
    return std::string(word, word + std::char_traits<char16_t>::length(word));
}

struct Expected {
    std::vector<int> ids;  // source page of each saved page, in order
    std::vector<int> turns;
};

Expected expected(std::vector<int> ids, std::vector<int> turnOverrides = {}) {
    Expected e{std::move(ids), {}};
    for (size_t i = 0; i < e.ids.size(); ++i)
        e.turns.push_back(i < turnOverrides.size() && turnOverrides[i] >= 0 ? turnOverrides[i]
                                                                            : kTurns[e.ids[i]]);
    return e;
}

void checkFile(std::string const& pdf, Expected const& want, std::vector<Signature> const& sources,
               std::string const& creator) {
    SCOPED_TRACE(pdf);
    EXPECT_TRUE(paperon::test::qpdfAccepts(pdf));
    auto pages = paperon::test::renderedPages(pdf);
    ASSERT_EQ(want.ids.size(), pages.size());
    for (size_t i = 0; i < pages.size(); ++i)
        EXPECT_TRUE(paperon::test::showsSource(pages[i], sources, static_cast<size_t>(want.ids[i]),
                                               want.turns[i]))
            << "page " << i + 1;
    EXPECT_EQ(want.turns, paperon::test::pdfinfoRotations(pdf));
    EXPECT_EQ(creator, paperon::test::pdfinfoCreator(pdf));
    EXPECT_EQ("2U", paperon::test::pikepdfClaim(pdf));
    // pdftotext ends every page with a form feed.
    std::string text = paperon::test::pdftotext(pdf);
    std::vector<std::string> pageTexts;
    for (size_t start = 0, end; (end = text.find('\f', start)) != std::string::npos;
         start = end + 1)
        pageTexts.push_back(text.substr(start, end - start));
    ASSERT_EQ(want.ids.size(), pageTexts.size());
    for (size_t i = 0; i < want.ids.size(); ++i)
        EXPECT_THAT(pageTexts[i], ::testing::HasSubstr(narrow(kWords[want.ids[i]])))
            << "page " << i + 1;
}

TEST(DocumentThreads, PagesCompressedAndEditedOnThreadsReachSavedAndReloadedFilesInOrder) {
    ScopedTempDir dir;
    std::vector<Signature> sources;
    std::vector<std::shared_ptr<Page>> pages;
    for (int id = 0; id < kPages; ++id) {
        auto image = paperon::test::makePageImage(id, kPageWidth, kPageHeight, kPageDpi);
        sources.push_back(paperon::test::signatureOf(*image));
        pages.push_back(Page::Create(image, CompressionParameter()));
    }

    // Three threads compress every page (racing for each claim), two turn
    // them and give them text meanwhile.
    std::vector<std::thread> compressors;
    for (int t = 0; t < 3; ++t)
        compressors.emplace_back([&pages, t] {
            for (int k = 0; k < kPages; ++k)
                pages[static_cast<size_t>((k * (t + 1) + t) % kPages)]->compress();
        });
    std::vector<std::thread> editors;
    for (int t = 0; t < 2; ++t)
        editors.emplace_back([&pages] {
            for (int round = 0; round < 3; ++round)
                for (int id = 0; id < kPages; ++id) {
                    auto& page = pages[static_cast<size_t>(id)];
                    page->setRotation(static_cast<PageRotation>(kTurns[id]));
                    page->setHiddenText(wordFor(id));
                    if (round == 0) (void)page->image();
                    std::this_thread::yield();
                }
        });
    // Pages in a document share its engine document: no page edits from
    // other threads once they are inserted.
    for (auto& t : editors) t.join();

    DocumentProperties properties;
    properties.creator = "Threaded Scanner \xE2\x9C\x93";
    auto document = Document::Create(properties);
    // Inserting waits for compressions still running.
    document->add(pages[0]);
    document->add(pages[1]);
    document->add(pages[2]);
    document->insert(pages[3], 0);   // 3 0 1 2
    document->insert(pages[4], -1);  // 3 0 1 2 4
    document->insert(pages[5], 7);   // 3 0 1 2 4 5
    for (auto& t : compressors) t.join();
    document->reorder(1, 4);                  // 3 1 2 4 0 5
    ASSERT_TRUE(document->remove(pages[2]));  // held: leaves as a page of its own
    EXPECT_EQ(CompressionState::Compressed, pages[2]->compressionState());
    document->add(pages[6]);
    std::weak_ptr<Page> unheld = pages[6];
    pages[6].reset();
    ASSERT_TRUE(document->remove(static_cast<int>(document->pageCount()) - 1));
    EXPECT_TRUE(unheld.expired());

    auto other = Document::Create(properties);
    other->add(pages[7]);
    other->add(pages[2]);
    document->merge(other);  // 3 1 4 0 5 7 2
    ASSERT_EQ(7u, document->pageCount());

    std::string saved = dir.file("session.pdf");
    document->save(saved);
    checkFile(saved, expected({3, 1, 4, 0, 5, 7, 2}), sources, properties.creator);
    other->save(dir.file("other.pdf"));
    checkFile(dir.file("other.pdf"), expected({7, 2}), sources, properties.creator);

    // Load the file, edit it, and save over it while the document still reads it.
    auto loaded = Document::Load(saved);
    ASSERT_EQ(7u, loaded->pageCount());
    EXPECT_EQ(properties.creator, loaded->properties().creator);
    EXPECT_EQ(PDFAVersion::PDFA_2U, loaded->properties().version);
    loaded->reorder(6, 0);           // 2 3 1 4 0 5 7
    ASSERT_TRUE(loaded->remove(2));  // 2 3 4 0 5 7
    loaded->page(1)->setRotation(PageRotation::Rotate0);
    loaded->insert(pages[8], 1);  // 2 8 3 4 0 5 7
    // A turned page of the loaded file takes more text, in its image's coordinates.
    loaded->page(4)->setHiddenText(
        paperon::test::ocrWord(u"Kilo", kPageWidth, kPageHeight, kPageDpi, 20, 120));
    loaded->save(saved);
    checkFile(saved, expected({2, 8, 3, 4, 0, 5, 7}, {-1, -1, 0}), sources, properties.creator);

    std::string text = paperon::test::pdftotext(saved, 5);
    EXPECT_THAT(text, ::testing::HasSubstr("Kilo"));
    EXPECT_THAT(text, ::testing::HasSubstr("Alfa"));

    auto again = Document::Load(saved);
    EXPECT_EQ(7u, again->pageCount());
    EXPECT_EQ(properties.creator, again->properties().creator);
    EXPECT_EQ(PageRotation::Rotate0, again->page(2)->rotation());
    EXPECT_EQ(PageRotation::Rotate180, again->page(0)->rotation());
}

}  // namespace
}  // namespace Kelvane::Mobile
