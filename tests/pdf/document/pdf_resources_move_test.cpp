// Gathering the objects of a page's resources into another section, as the
// linearised writer does for the first page.
#include <gtest/gtest.h>

#include <string>

#include "document/pdf_resources.h"
#include "graphics/pdf_image_test_support.h"

namespace {

using pdftest::StreamText;

// 10 holds the resources: image 5; form 6 (which paints 5); font 9 with
// descriptor 11 and font file 12; graphics state 13 that refers to itself and
// to 14, which the ColorSpace entry refers to as well.
struct Moves : pdftest::ImageDocument {
    Moves()
        : ImageDocument(
              {{5, StreamText("/Type/XObject/Subtype/Image/Width 1/Height 1/ColorSpace/DeviceGray"
                              "/BitsPerComponent 8",
                              "\x80")},
               {6, StreamText("/Type/XObject/Subtype/Form/BBox[0 0 1 1]/Resources<</XObject<</I 5 "
                              "0 R>>>>",
                              "/I Do")},
               {9, "<</Type/Font/Subtype/TrueType/BaseFont/X/FontDescriptor 11 0 R>>"},
               {11, "<</Type/FontDescriptor/FontName/X/FontFile2 12 0 R>>"},
               {12, StreamText("", "font")},
               {13, "<</Type/ExtGState/Self 13 0 R/Shared 14 0 R>>"},
               {14, "<</X 1>>"},
               {10,
                "<</XObject<</Im 5 0 R/Fm 6 0 R>>/Font<</F 9 0 R>>/ExtGState<</G 13 0 R>>"
                "/ColorSpace<</C[/Pattern 14 0 R]>>>>"}}) {}
    ~Moves() {
        if (target) PDF_Xref_Trailer__Delete(&target, File());
    }
    void Start() {
        PDF_File_S* file = File();
        ASSERT_STATUS_OK(PDF_Xref_Trailer__Link_References(file->mainSection, file));
        ASSERT_STATUS_OK(PDF_Xref_Trailer__New_Empty(&target, file, nullptr, true));
        // Resolve every reference so that referencing counts are complete.
        PDF_Data_Object__References_Object(Resources(), 0, true, false);
    }
    PDF_Data_Object_S* Resources() { return PDF_Object__Get_Data(Object(10)); }
    // The object numbers of 5..14 that left the source section.
    std::string Moved() {
        std::string moved;
        for (uint64_t n : {5, 6, 9, 11, 12, 13, 14})
            if (!PDF_Xref_Trailer__Get_Object(File()->mainSection, n))
                moved += (moved.empty() ? "" : " ") + std::to_string(n);
        return moved;
    }
    PDF_Xref_Trailer_S* target = nullptr;
};

TEST(PdfResourcesMove, SmallObjectsThenFontFilesThenXObjects) {
    Moves doc;
    doc.Start();
    PDF_File_S* file = doc.File();
    PDF_Xref_Trailer_S* source = file->mainSection;
    uint64_t counter = 0;
    ASSERT_STATUS_OK(PDF_Resources__Move_Small_Objects(doc.Resources(), file, source, doc.target,
                                                       &counter, false, false));
    // Not the image, not the font file; the cycle through 13 ends.
    EXPECT_EQ("6 9 11 13 14", doc.Moved());
    EXPECT_EQ(5u, counter);
    ASSERT_STATUS_OK(PDF_Resources__Move_Font_Files(doc.Resources(), file, source, doc.target,
                                                    &counter, false, false));
    EXPECT_EQ("6 9 11 12 13 14", doc.Moved());
    ASSERT_STATUS_OK(
        PDF_Resources__Move_XObjects(doc.Resources(), source, doc.target, &counter, false, false));
    EXPECT_EQ("5 6 9 11 12 13 14", doc.Moved());
    EXPECT_EQ(7u, counter);
    // Everything moved is in the target, each object once.
    EXPECT_EQ(8u, PDF_Xref_Trailer__Number_Of_Objects(doc.target));
}

TEST(PdfResourcesMove, SinglePageLeavesSharedObjects) {
    Moves doc;
    doc.Start();
    PDF_File_S* file = doc.File();
    ASSERT_STATUS_OK(PDF_Resources__Move_Small_Objects(doc.Resources(), file, file->mainSection,
                                                       doc.target, nullptr, false, true));
    // 13 is referenced by itself too, so it stays. 14 is referenced from two
    // places, but the ColorSpace array reaches it under the value rule, which
    // leaves only objects more than one page uses.
    EXPECT_EQ("6 9 11 14", doc.Moved());
}

TEST(PdfResourcesMove, RefusesBeforeReferencesAreLinked) {
    Moves doc;
    PDF_File_S* file = doc.File();
    PDF_Xref_Trailer_S* target = nullptr;
    ASSERT_STATUS_OK(PDF_Xref_Trailer__New_Empty(&target, file, nullptr, true));
    uint64_t counter = 0;
    EXPECT_STATUS(PDF_ERR_ARGUMENT,
                  PDF_Resources__Move_Small_Objects(doc.Resources(), file, file->mainSection,
                                                    target, &counter, false, false));
    EXPECT_STATUS(PDF_ERR_ARGUMENT,
                  PDF_Resources__Move_Font_Files(doc.Resources(), file, file->mainSection, target,
                                                 &counter, false, false));
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Resources__Move_XObjects(nullptr, file->mainSection, target,
                                                                 &counter, false, false));
    EXPECT_EQ(0u, counter);
    EXPECT_EQ("", doc.Moved());
    PDF_Xref_Trailer__Delete(&target, file);
}

}  // namespace
