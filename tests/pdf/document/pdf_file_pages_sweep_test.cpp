// Page operations under refused allocations: copying a page and deleting a
// page that holds beads of an article thread, with the Nth allocation of a
// document refused for every N the operation makes. Each refused run answers
// -7 and, once the documents are ended, leaves nothing allocated (the
// documents check that when they end).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/pdf_file_pages.h"
#include "document/pdf_page_test_support.h"

namespace {

using pdftest::PageFile;
using pdftest::PageTree;
using pdftest::StreamObject;

// A page that drags much along: inherited resources with an image under an
// optional-content membership over two groups, a font, a form using the
// image, a link annotation, an associated file and a shared stream on a
// second page.
std::vector<std::string> RichSource() {
    std::vector<std::string> objects = PageTree(
        "/MediaBox[0 0 300 400]/Rotate 90/Resources<</XObject<</Im0 9 0 R/Fm0 14 0 R>>"
        "/Font<</F1 15 0 R>>>>",
        {"/Contents 5 0 R/Annots[<</Type/Annot/Subtype/Link/Rect[0 0 10 10]/Dest[4 0 R/Fit]>>]"
         "/AF[13 0 R]",
         "/Contents 6 0 R"},
        {StreamObject("q 100 0 0 100 0 0 cm /Im0 Do Q /Fm0 Do BT /F1 12 Tf (x) Tj ET"),
         StreamObject("q Q"), "<<>>", "<<>>",
         StreamObject("\xff\x00\xff\x00",
                      "/Type/XObject/Subtype/Image/Width 2/Height 2/BitsPerComponent 8"
                      "/ColorSpace/DeviceGray/OC 12 0 R"),
         "<</Type/OCG/Name(A)>>", "<</Type/OCG/Name(B)>>",
         "<</Type/OCMD/OCGs[10 0 R 11 0 R]/P/AllOn>>",
         "<</Type/Filespec/F(notes.txt)/EF<</F 16 0 R>>>>",
         StreamObject("q 10 0 0 10 0 0 cm /Im0 Do Q",
                      "/Type/XObject/Subtype/Form/BBox[0 0 10 10]"
                      "/Resources<</XObject<</Im0 9 0 R>>>>"),
         "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
         StreamObject("notes", "/Type/EmbeddedFile")});
    objects[0] =
        "<</Type/Catalog/Pages 2 0 R/OCProperties<</OCGs[10 0 R 11 0 R]/D<</OFF[11 0 R]>>>>>>";
    return objects;
}

// Refuses allocations of one of the two documents (`inSource` picks which)
// from the Nth one after both are opened.
void SweepCopy(bool inSource) {
    for (size_t n = 1;; ++n) {
        PageFile source(RichSource());
        PageFile target(PageTree("/MediaBox[0 0 200 200]", {"/Mark 0"}));
        ASSERT_TRUE(source.ok());
        ASSERT_TRUE(target.ok());
        auto& allocator = inSource ? source.opened.allocator : target.opened.allocator;
        size_t before = allocator.calls;
        allocator.failAt = before + n;
        long status = PDF_Document_Copy_Page(target.opened.document, 1, source.opened.document, 0);
        allocator.failAt = 0;
        if (allocator.calls < before + n) {
            ASSERT_STATUS_OK(status) << "without a refusal, at " << n;
            // The copy is whole: both documents still write and read back.
            pdftest::ByteSink sink;
            EXPECT_STATUS_OK(
                PDF_Document_Export_Document(target.opened.document, pdftest::WriteBytes, &sink));
            break;
        }
        EXPECT_STATUS(-7, status) << "refused allocation " << n;
        if (testing::Test::HasFailure()) break;  // one report, not hundreds
    }
}

TEST(PdfFilePagesSweep, CopyPageRefusedInTarget) { SweepCopy(false); }

TEST(PdfFilePagesSweep, CopyPageRefusedInSource) { SweepCopy(true); }

// Catalog 1 with Threads 6, pages 3 4 5, thread 7 and the ring 8 -> 9 -> 10
// with one bead per page.
std::vector<std::string> ThreadObjects() {
    auto bead = [](int next, int previous, int page, const std::string& extra = "") {
        return "<</Type/Bead/N " + std::to_string(next) + " 0 R/V " + std::to_string(previous) +
               " 0 R/P " + std::to_string(page) + " 0 R" + extra + ">>";
    };
    std::vector<std::string> objects = PageTree(
        "/MediaBox[0 0 200 200]", {"/Mark 0", "/Mark 1", "/Mark 2"},
        {"[7 0 R]", "<</F 8 0 R>>", bead(9, 10, 3, "/T 7 0 R"), bead(10, 8, 4), bead(8, 9, 5)});
    objects[0] = "<</Type/Catalog/Pages 2 0 R/Threads 6 0 R>>";
    return objects;
}

// Through the file operation too: the public entry answers -7 for any
// refusal it sees, so only the file level shows a status the walk lost.
TEST(PdfFilePagesSweep, DeletePageWithBeads) {
    for (bool fileLevel : {false, true})
        for (uint64_t page = 0; page < 3; ++page) {
            for (size_t n = 1;; ++n) {
                PageFile file(ThreadObjects());
                ASSERT_TRUE(file.ok());
                auto& allocator = file.opened.allocator;
                size_t before = allocator.calls;
                allocator.failAt = before + n;
                long status = fileLevel ? PDF_File__Delete_Page(file.File(), page)
                                        : PDF_Document_Delete_Page(file.opened.document, page);
                allocator.failAt = 0;
                if (allocator.calls < before + n) {
                    ASSERT_STATUS_OK(status) << "page " << page << " without a refusal";
                    break;
                }
                EXPECT_STATUS(-7, status) << (fileLevel ? "file, " : "document, ") << "page "
                                          << page << ", refused allocation " << n;
                if (testing::Test::HasFailure()) return;
            }
        }
}

}  // namespace
