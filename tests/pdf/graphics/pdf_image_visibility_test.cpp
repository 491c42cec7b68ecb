// Whether optional content hides an image in the default view: groups, and
// membership dictionaries under each visibility policy.
#include <gtest/gtest.h>

#include "graphics/pdf_image_test_support.h"
#include "graphics/pdf_optional_content.h"

namespace {

using pdftest::ImageDocument;
using pdftest::StreamText;

// With groups 20 and 21 listed together, AllOn hides the image because 21 is off and AllOff hides
// it because 20 is on, while AnyOn and AnyOff are both met and show it. An unknown policy does not
// fall back to AnyOn: over group 21 alone that would hide the image, but the row expects it
// visible.
TEST(PdfImageVisibility, GroupsAndPoliciesOfTheDefaultConfiguration) {
    // Group 20 starts on, group 21 off; 22 is no group.
    const struct {
        // Placed behind the OC key of the image, so it may be a reference or a value written in
        // place. It also names the row in the trace.
        const char* oc;
        int hidden;
    } rows[] = {
        {"20 0 R", 0},
        {"21 0 R", 1},
        {"30 0 R", 0},  // membership of the group that is on, AnyOn by default
        {"31 0 R", 1},  // membership of the group that is off
        {"<</Type/OCMD/OCGs[20 0 R 21 0 R]/P/AllOn>>", 1},
        {"<</Type/OCMD/OCGs[20 0 R]/P/AllOn>>", 0},
        {"<</Type/OCMD/OCGs[20 0 R 21 0 R]>>", 0},
        {"<</Type/OCMD/OCGs[21 0 R]/P/AnyOn>>", 1},
        {"<</Type/OCMD/OCGs[20 0 R 21 0 R]/P/AnyOff>>", 0},
        {"<</Type/OCMD/OCGs[20 0 R]/P/AnyOff>>", 1},
        {"<</Type/OCMD/OCGs[21 0 R 20 0 R]/P/AllOff>>", 1},
        {"<</Type/OCMD/OCGs[21 0 R]/P/AllOff>>", 0},
        {"<</Type/OCMD/OCGs 21 0 R/P/AllOn>>", 1},
        {"<</Type/OCMD/OCGs 21 0 R/P/AnyOff>>", 0},
        {"<</Type/OCMD/OCGs 20 0 R/P/AnyOff>>", 1},
        {"<</Type/OCMD/OCGs 20 0 R/P/AllOff>>", 1},
        {"<</Type/OCMD/OCGs 20 0 R/P 32 0 R>>", 1},  // P through a reference: AllOff
        {"<</Type/OCMD/OCGs 33 0 R/P/AllOn>>", 1},   // OCGs through a reference
        // Elements that are no groups are not counted: none left means visible.
        {"<</Type/OCMD/OCGs[22 0 R 5/Name]/P/AllOn>>", 0},
        {"<</Type/OCMD/OCGs[22 0 R 21 0 R]/P/AllOn>>", 1},
        {"<</Type/OCMD/OCGs[22 0 R]/P/AnyOn>>", 0},
        {"<</Type/OCMD/OCGs[21 0 R]/P/Unknown>>", 0},
        {"<</Type/OCMD/OCGs[21 0 R]/P 3>>", 0},
        {"<</Type/OCMD/OCGs 22 0 R>>", 0},
        {"<</Type/OCMD>>", 0},
        {"22 0 R", 0},
        {"true", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.oc);
        // Object 1 is given here and so replaces the default catalog of FileOf, which has no
        // OCProperties.
        ImageDocument document({
            {1,
             "<</Type/Catalog/Pages 2 0 R/OCProperties<</OCGs[20 0 R 21 0 R]/D<</Order[20 0 R "
             "21 0 R]/ON[20 0 R]/OFF[21 0 R]>>>>>>"},
            {10, StreamText(
                     "/Subtype/Image/Width 1/Height 1/BitsPerComponent 8/OC " + std::string(row.oc),
                     "x")},
            {20, "<</Type/OCG/Name(On)>>"},
            {21, "<</Type/OCG/Name(Off)>>"},
            {22, "<</Type/Other>>"},
            {30, "<</Type/OCMD/OCGs[20 0 R]>>"},
            {31, "<</Type/OCMD/OCGs[21 0 R]>>"},
            {32, "/AllOff"},
            {33, "[21 0 R 20 0 R]"},
        });
        // The second argument is the catalog, whose default configuration decides which groups are
        // off.
        EXPECT_EQ(row.hidden,
                  PDF_Image__Is_Optional_Content_Hidden(document.Object(10), document.Object(1)));
    }
}

// Membership dictionaries as the optional-content layer makes them, one per
// policy (AnyOn writes no P), over a group that is on and one that is off.
TEST(PdfImageVisibility, MembershipDictionariesOfEachPolicy) {
    // Group 20 appears in no ON list here. It still counts as on, since OFF does not name it.
    ImageDocument document({
        {1, "<</Type/Catalog/Pages 2 0 R/OCProperties<</OCGs[20 0 R 21 0 R]/D<</OFF[21 0 R]>>>>>>"},
        {20, "<</Type/OCG/Name(On)>>"},
        {21, "<</Type/OCG/Name(Off)>>"},
    });
    PDF_File_S* file = document.File();
    // The order matters: a count of 1 takes just the first element, the group that is on.
    PDF_Object_S* both[] = {document.Object(20), document.Object(21)};
    const struct {
        long policy;
        // Expected results for a count of 2 and a count of 1. AnyOff differs between them: with
        // both groups one is off and the image shows, with group 20 alone none is off and it is
        // hidden.
        int hiddenBoth, hiddenOn;
    } rows[] = {{PDF_OC_POLICY_ALL_ON, 1, 0},
                {PDF_OC_POLICY_ANY_ON, 0, 0},
                {PDF_OC_POLICY_ANY_OFF, 0, 1},
                {PDF_OC_POLICY_ALL_OFF, 1, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.policy);
        for (uint64_t count : {2u, 1u}) {
            PDF_Object_S* membership = nullptr;
            ASSERT_STATUS_OK(PDF_OCMD__New(&membership, file, row.policy, count, both));
            // The dictionary enters the file's table before its ID is taken for the image's record
            // below.
            ASSERT_STATUS_OK(PDF_Xref__Add_Object(file->mainSection->xref, file, membership, 0, 0,
                                                  0, PDF_XREF_IN_USE));
            PDF_Object_S* image = document.NewImage();
            auto record = pdftest::Record(1, 1, 8, PDF_CS_DEVICE_GRAY);
            // Here the record carries the ID to be written as OC, the opposite direction to
            // reading, where the flag alone is set.
            record.optionalContentObjectId = PDF_Object__ID(membership);
            // One byte is the full data of a grey image of 1 by 1 pixel with 8 bits.
            ASSERT_STATUS_OK(PDF_Image__Set_Stream(
                image, file, &record, reinterpret_cast<const unsigned char*>("x"), 1, nullptr, 0));
            EXPECT_EQ(count == 2 ? row.hiddenBoth : row.hiddenOn,
                      PDF_Image__Is_Optional_Content_Hidden(image, document.Object(1)));
        }
    }
}

TEST(PdfImageVisibility, VisibleWithoutOptionalContentOrCatalog) {
    // No catalog is given, so FileOf supplies one without OCProperties.
    ImageDocument document({
        {10, StreamText("/Subtype/Image/Width 1/Height 1/BitsPerComponent 8", "x")},
        {11, StreamText("/Subtype/Image/Width 1/Height 1/BitsPerComponent 8/OC 20 0 R", "x")},
        {12, "<</OC 20 0 R>>"},
        {20, "<</Type/OCG/Name(Off)>>"},
    });
    EXPECT_EQ(0, PDF_Image__Is_Optional_Content_Hidden(document.Object(10), document.Object(1)));
    // The group is merely called Off. Without a configuration that turns it off, the image stays
    // visible.
    EXPECT_EQ(0, PDF_Image__Is_Optional_Content_Hidden(document.Object(11), document.Object(1)));
    // A null catalog and a null image both count as visible and not as an error.
    EXPECT_EQ(0, PDF_Image__Is_Optional_Content_Hidden(document.Object(11), nullptr));
    // Object 12 has an OC entry but is a plain dictionary and no image, so it is not hidden
    // either.
    EXPECT_EQ(0, PDF_Image__Is_Optional_Content_Hidden(document.Object(12), document.Object(1)));
    EXPECT_EQ(0, PDF_Image__Is_Optional_Content_Hidden(nullptr, document.Object(1)));
}

}  // namespace
