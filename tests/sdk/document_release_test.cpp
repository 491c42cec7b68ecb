// Pages leaving a document they were inserted into, front first as a saved
// session gives them back: each keeps what was done to it there (a turn,
// hidden text) and can be saved again into another document.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "sdk/Document.h"
#include "sdk/Page.h"
#include "sdk_document_support.h"

namespace Kelvane::Mobile {
namespace document_release {

using paperon::test::makePageImage;
using paperon::test::ScopedTempDir;
using paperon::test::Signature;

constexpr int kWidth = 160, kHeight = 200, kDpi = 50;

// Starts every compression before waiting for the first, so the pages can be worked on at the same
// time. get() blocks until its page is done and rethrows a failure, so a returned list holds
// finished pages in the order of ids.
std::vector<std::shared_ptr<Page>> compressedPages(std::vector<int> const& ids) {
    std::vector<std::shared_ptr<Page>> pages;
    std::vector<std::future<void>> done;
    for (int id : ids) {
        pages.push_back(Page::Create(makePageImage(id, kWidth, kHeight, kDpi), {}));
        done.push_back(pages.back()->compressAsync());
    }
    for (auto& d : done) d.get();
    return pages;
}

// Page i has to show source ids[i] after turns[i] quarter turns. Only sources 0 to 3 are built
// here, and turns is indexed without a check, so it needs an entry for each id.
void expectFileShows(std::string const& pdf, std::vector<int> const& ids,
                     std::vector<int> const& turns) {
    std::vector<Signature> sources;
    for (int id = 0; id < 4; ++id)
        sources.push_back(paperon::test::signatureOf(*makePageImage(id, kWidth, kHeight, kDpi)));
    EXPECT_TRUE(paperon::test::qpdfAccepts(pdf));
    auto pages = paperon::test::renderedPages(pdf);
    // Leaves this helper, not the calling test, before the loop can index past the rendered pages.
    ASSERT_EQ(ids.size(), pages.size()) << pdf;
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_TRUE(
            paperon::test::showsSource(pages[i], sources, static_cast<size_t>(ids[i]), turns[i]))
            << pdf << " page " << i + 1;
    EXPECT_EQ(turns, paperon::test::pdfinfoRotations(pdf)) << pdf;
}

TEST(DocumentRelease, PagesTakenOutFrontFirstKeepWhatWasDoneToThemInTheDocument) {
    ScopedTempDir dir;
    auto pages = compressedPages({0, 1, 2, 3});
    {
        // The document lives only in this block, so it is gone before the pages are examined and
        // they cannot lean on it.
        auto first = Document::Create(DocumentProperties());
        for (auto const& page : pages) first->add(page);
        pages[1]->setRotation(PageRotation::Rotate90);
        pages[2]->setHiddenText(paperon::test::ocrWord(u"Platypus", kWidth, kHeight, kDpi));
        // Saved while the pages are still inside. The loop after it then removes index 0 until
        // nothing is left, each removal moving the next page to the front.
        first->save(dir.file("first.pdf"));
        while (first->pageCount() > 0) ASSERT_TRUE(first->remove(0));
    }
    for (auto const& page : pages) {
        EXPECT_EQ(nullptr, page->document());
        EXPECT_EQ(CompressionState::Compressed, page->compressionState());
    }
    expectFileShows(dir.file("first.pdf"), {0, 1, 2, 3}, {0, 1, 0, 0});

    auto again = Document::Create(DocumentProperties());
    for (auto const& page : pages) again->add(page);
    again->save(dir.file("again.pdf"));
    expectFileShows(dir.file("again.pdf"), {0, 1, 2, 3}, {0, 1, 0, 0});
    // pdftotext counts pages from 1, so page 3 is pages[2], the one given the word. Page 2 is
    // checked as well, to show that the text did not drift to a neighbour.
    EXPECT_THAT(paperon::test::pdftotext(dir.file("again.pdf"), 3),
                ::testing::HasSubstr("Platypus"));
    EXPECT_THAT(paperon::test::pdftotext(dir.file("again.pdf"), 2),
                ::testing::Not(::testing::HasSubstr("Platypus")));
}

}  // namespace document_release
}  // namespace Kelvane::Mobile
