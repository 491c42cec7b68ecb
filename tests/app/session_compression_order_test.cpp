// The page a compression pass takes next: always the first uncompressed page
// in list order, however pages were added, moved, removed, replaced and
// compressed before, and a pass chain compresses every page of a long session.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "app/DocumentSession.h"
#include "session_test_support.h"

namespace {

using namespace paperon::test::app;
using Kelvane::Mobile::App::DocumentSession;
using Kelvane::Mobile::App::NewDocument;
using Kelvane::Mobile::App::SessionPage;

std::shared_ptr<SessionPage> firstUncompressed(DocumentSession const& session) {
    for (auto const& page : session.pages())
        if (!page->isCompressed()) return page;
    return nullptr;
}

// Marks far enough apart to tell pages apart after a trip through JPEG.
int markOf(int index) { return (index * 37) % 250; }

class SessionCompressionOrderTest : public ::testing::Test {
  protected:
    std::shared_ptr<DocumentSession> session(bool autoCompress, int pages) {
        auto made = DocumentSession::create(world_.core.get(), NewDocument);
        made->enableAutoCompressOnAdd(autoCompress);
        for (int i = 0; i < pages; ++i)
            made->addImage(pagePicture(Colorspace::Gray, markOf(i), 8, 8), "",
                           std::make_shared<CompressionParameter>());
        return made;
    }
    SessionWorld world_;
};

// Pages 0..2 of five are compressed, then one edit: the next page is the first
// uncompressed one of the list the edit leaves.
TEST_F(SessionCompressionOrderTest, AfterEachKindOfEditTheFirstUncompressedPageIsNext) {
    struct Case {
        const char* edit;
        int expectedMark;  // first sample of the page expected next
    };
    const Case cases[] = {
        {"none", markOf(3)},         // c0 c1 c2 u3 u4
        {"replace 1", 200},          // the replaced page is uncompressed again
        {"move 4 to 0", markOf(4)},  // an uncompressed page moved in front
        {"move 3 to 4", markOf(4)},  // c0 c1 c2 u4 u3
        {"remove 0", markOf(3)},     // c1 c2 u3 u4: the next page shifts down
        {"remove 3", markOf(4)},     // c0 c1 c2 u4
        {"move 0 to 4", markOf(3)},  // c1 c2 u3 u4 c0
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.edit);
        auto pages = session(false, 5);
        for (int i = 0; i < 3; ++i) pages->page(i)->pdf();
        ASSERT_EQ(pages->page(3), pages->nextUncompressedPage());
        int a = 0, b = 0;
        if (std::sscanf(c.edit, "replace %d", &a) == 1)
            pages->replaceImage(a, pagePicture(Colorspace::Gray, 200, 8, 8));
        else if (std::sscanf(c.edit, "move %d to %d", &a, &b) == 2)
            pages->movePage(a, b);
        else if (std::sscanf(c.edit, "remove %d", &a) == 1)
            pages->removePage(a);
        auto next = pages->nextUncompressedPage();
        ASSERT_NE(nullptr, next);
        EXPECT_EQ(firstUncompressed(*pages), next);
        EXPECT_NEAR(c.expectedMark, firstSample(*next->image()), 3);
    }
}

// A table of random edits checked against a walk over the whole list.
TEST_F(SessionCompressionOrderTest, RandomEditsAlwaysAgreeWithTheWholeList) {
    auto pages = session(false, 6);
    std::mt19937 random(115);
    for (int step = 0; step < 400; ++step) {
        const int count = pages->pageCount();
        auto pick = [&] { return count ? static_cast<int>(random() % count) : 0; };
        switch (random() % 6) {
            case 0:
                pages->addImage(pagePicture(Colorspace::Gray, markOf(step), 8, 8), "",
                                std::make_shared<CompressionParameter>());
                break;
            case 1:
                pages->movePage(pick(), pick());
                break;
            case 2:
                if (count > 2) pages->removePage(pick());
                break;
            case 3:
                if (count) pages->replaceImage(pick(), pagePicture(Colorspace::Gray, 7, 8, 8));
                break;
            default:
                if (count) pages->page(pick())->pdf();
                break;
        }
        ASSERT_EQ(firstUncompressed(*pages), pages->nextUncompressedPage()) << "step " << step;
    }
}

TEST_F(SessionCompressionOrderTest, APassChainCompressesEveryPageOfALongSessionInOrder) {
    auto pages = session(true, 300);
    world_.settle(320);
    for (auto const& page : pages->pages()) EXPECT_TRUE(page->isCompressed());
    ASSERT_EQ(300u, world_.record->compressedMarks.size());
    for (int i = 0; i < 300; ++i)
        EXPECT_NEAR(markOf(i), world_.record->compressedMarks[static_cast<size_t>(i)], 3) << i;
    EXPECT_EQ(nullptr, pages->nextUncompressedPage());
}

}  // namespace
