// Every allocation of the outline and link operations refused in turn: the
// operation answers -7 and the document, ended, leaves nothing allocated.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "outline/pdf_outline_test_support.h"

namespace {

using paperon::test::CountingAllocator;

// Starts a document over `bytes`, then refuses the k-th allocation `run`
// makes, for k = 1, 2, ... until a run meets no refusal (which must answer 0).
void SweepOperation(const std::string& bytes, const std::function<long(PDF_Document_S*)>& run) {
    // Each round builds a new allocator, log, input and document, so a refusal in one round cannot
    // colour the next. The bound only keeps a run that never finishes from looping on.
    for (size_t k = 1; k < 100000; ++k) {
        CountingAllocator allocator;
        pdftest::MessageLog log;
        paperon::test::ByteSource input(bytes);
        PDF_Document_S* document = nullptr;
        ASSERT_EQ(0L, PDF_Document_Start(&document, CountingAllocator::alloc, &allocator,
                                         CountingAllocator::free, &allocator, pdftest::ReadBytes,
                                         &input, pdftest::MessageLog::Callback,
                                         reinterpret_cast<intptr_t>(&log), 0));
        // The count starts after the document is open, so the allocations of the start are not
        // refused. If the start made 40 calls, k = 1 refuses call 41, the first one made by the
        // run.
        allocator.failAt = allocator.calls + k;
        long status = run(document);
        // Must be read before failAt goes back to 0, since any call count is at least 0 and the
        // sweep would then never see its end.
        bool reached = allocator.calls >= allocator.failAt;
        allocator.failAt = 0;
        EXPECT_EQ(0L, PDF_Document_End(&document));
        EXPECT_TRUE(allocator.live.empty()) << allocator.live.size() << " blocks left at " << k;
        EXPECT_EQ(0u, allocator.foreignFrees) << k;
        // The run made fewer than k allocations, so each of them has had its turn. With 12
        // allocations, k = 1 to 12 are refused and k = 13 ends the sweep, which is also the one
        // round that must succeed.
        if (!reached) {
            EXPECT_EQ(0L, status);
            return;
        }
        EXPECT_EQ(PDF_ERR_OUT_OF_MEMORY, status) << "at refused allocation " << k;
        // HasFailure looks at the whole test, so after a failure in an earlier sweep a later sweep
        // of the same test stops at its first refusal.
        if (::testing::Test::HasFailure()) return;
    }
    ADD_FAILURE() << "the sweep did not end";
}

// Mixes a page item with a nested page item, a URI item and a collapsed remote item, plus an
// entity and a three-byte character, so that the allocations of each kind of item come under the
// sweep.
const char* kXml =
    "<outlines><outline title=\"A &amp; \xE2\x82\xAC\" color=\"#102030\" bold=\"1\" "
    "destPage=\"1\"><outline title=\"a\" destPage=\"0\" destZoom=\"fitH\"/>"
    "<outlineURI title=\"u\" URI=\"http://x/\"/></outline>"
    "<outlineRemote title=\"r\" destFile=\"f.pdf\" destPage=\"2\" collapsed=\"true\"/>"
    "</outlines>";

// The destinations used here exist in the three-page documents, so the round without a refusal can
// answer 0.
TEST(PdfOutlineMemory, ImportAndExport) {
    SweepOperation(outlinetest::PagesPdf(3), [](PDF_Document_S* document) {
        return outlinetest::AddOutlines(document, kXml, 0, 1);
    });
    SweepOperation(outlinetest::PagesPdf(3), [](PDF_Document_S* document) {
        PDF_Outline_Item_S item{};
        item.title = "single";
        item.colour = 0xABCDEF;
        item.destinationPage = 2;
        return PDF_Document_Add_Outline(document, &item, 1);
    });
    // The export of an imported outline, refusals counted from the export on.
    for (size_t k = 1;; ++k) {
        // SweepOperation is not used here because it would also refuse the allocations of the
        // import. This loop has no upper bound and ends by success, by a failed check or by a
        // failed ASSERT.
        CountingAllocator allocator;
        paperon::test::ByteSource input(outlinetest::PagesPdf(3));
        PDF_Document_S* document = nullptr;
        ASSERT_EQ(0L, PDF_Document_Start(&document, CountingAllocator::alloc, &allocator,
                                         CountingAllocator::free, &allocator, pdftest::ReadBytes,
                                         &input, nullptr, 0, 0));
        ASSERT_EQ(0L, outlinetest::AddOutlines(document, kXml, 0, 1));
        // Set after the import has succeeded, so k = 1 is the first allocation of the export
        // itself.
        allocator.failAt = allocator.calls + k;
        long status = 1;
        outlinetest::WriteXml(document, &status);
        bool reached = allocator.calls >= allocator.failAt;
        allocator.failAt = 0;
        EXPECT_EQ(0L, PDF_Document_End(&document));
        EXPECT_TRUE(allocator.live.empty()) << k;
        if (!reached) {
            EXPECT_EQ(0L, status);
            break;
        }
        EXPECT_EQ(PDF_ERR_OUT_OF_MEMORY, status) << k;
        if (::testing::Test::HasFailure()) break;
    }
}

TEST(PdfOutlineMemory, CopyDeleteAndLinks) {
    // With two pages the extra objects begin at 5: the root is 5, its items a and b are 6 and 7,
    // and c, the child of a, is 8.
    std::vector<std::string> outline = {
        "<< /Type /Outlines /First 6 0 R /Last 7 0 R /Count 3 >>",
        "<< /Title (a) /Parent 5 0 R /Next 7 0 R /Dest [3 0 R /Fit] /First 8 0 R /Last 8 0 R "
        "/Count 1 >>",
        "<< /Title (b) /Parent 5 0 R /Prev 6 0 R /A << /S /GoToR /F << /F (x.pdf) >> /D [0 /Fit] "
        "/Next << /S /Named /N /FirstPage >> >> >>",
        "<< /Title (c) /Parent 6 0 R /Dest [4 0 R /XYZ 1 2 3] /C [0 1 0] >>",
    };
    std::string source = outlinetest::PagesPdf(2, outline, " /Outlines 5 0 R");
    SweepOperation(outlinetest::PagesPdf(3), [&](PDF_Document_S* document) {
        // The source gets no counting allocator, so only what the copy allocates through the
        // target is refused. Offset 1 moves source pages 0 and 1 to 1 and 2, which three pages can
        // hold.
        pdftest::OpenedDocument from(source, 0);
        return PDF_Document_Copy_Outlines(document, from.document, 1);
    });
    // Page 1 is object 4, the target of the nested item c alone, so the deletion has to go below
    // the top level to find it.
    SweepOperation(source,
                   [](PDF_Document_S* document) { return PDF_Document_Delete_Page(document, 1); });
    // One link leads to a page and gives part of its rectangle, the other leads to a URI and
    // leaves its location empty, so defaults are covered too.
    SweepOperation(outlinetest::PagesPdf(2), [](PDF_Document_S* document) {
        return outlinetest::AddLinks(
            document,
            "<annotations><linkAnnotationInternal borderColor=\"#FF0000\"><location page=\"1\" "
            "r=\"5\" b=\"5\"/><destination destPage=\"0\"/></linkAnnotationInternal>"
            "<linkAnnotationURI><location/><destination uri=\"http://x/\"/></linkAnnotationURI>"
            "</annotations>");
    });
}

}  // namespace
