// Reading image dictionaries into the properties record: one table of
// dictionaries as files hold them, with the record or status each must give.
#include <gtest/gtest.h>

#include "graphics/pdf_image_test_support.h"

namespace {

using pdftest::Describe;
using pdftest::ImageDocument;
using pdftest::StreamText;

// Objects every row's image (object 10) may refer to.
const std::map<uint64_t, std::string>& Neighbours() {
    // Numbers 1 and 2 stay free here because FileOf adds a catalog and a page tree under them when
    // the caller supplies none. Numbers 10 and 28 are added by the test to its own copy of this
    // map.
    static const std::map<uint64_t, std::string> objects = {
        {20, "[/CalRGB<</WhitePoint[0.9505 1 1.089]>>]"},
        {21, StreamText("/N 3", "icc")},
        {22, StreamText("/Subtype/Image/Width 2/Height 2/ColorSpace/DeviceGray/BitsPerComponent 8",
                        "abcd")},
        {23, StreamText("/Subtype/Image/Width 2/Height 2/ImageMask true", "ab")},
        {24, StreamText("/Type/Metadata/Subtype/XML", "<x/>")},
        {25, "[0 10]"},
        {26, "<</Type/OCG/Name(Layer)>>"},
        {27, "8"},
    };
    return objects;
}

// The last three members default to 0, so a row may stop after the expected record. Their order
// matters when a row goes on: a tail of "20" sets colorSpaceObject, "0, 22" sets maskObject and
// "0, 0, 24" sets metadataObject.
struct ReadRow {
    const char* name;
    std::string entries;  // of object 10, a stream with four bytes
    // With 0 the record is compared; with another status the test goes on to the next row, which
    // is why those rows leave the record as {}.
    long status;
    // Expected record; object numbers stand for their IDs in the opened file.
    PDF_Image_Properties_S expected;
    // IDs exist once the document is open, so the table holds object numbers and the loop
    // translates them. A 0 means that no object is expected and the ID in the record stays 0.
    uint64_t colorSpaceObject = 0, maskObject = 0, metadataObject = 0;
};

// Fields that are not passed are zero, except decodeMaximum, which Record sets to 1.0.
PDF_Image_Properties_S R(uint64_t w, uint64_t h, uint64_t bits, uint64_t cs) {
    return pdftest::Record(w, h, bits, cs);
}

// The record comes in by value, so the change is made to a copy and the result can stand inside
// the table as an expression. Change is deduced, which lets the rows pass generic lambdas.
template <typename Change>
PDF_Image_Properties_S With(PDF_Image_Properties_S record, Change change) {
    change(record);
    return record;
}

// Despite its name this prefix has no ColorSpace entry, so rows that add none must expect kNone.
const std::string kGray = "/Subtype/Image/Width 2/Height 2/BitsPerComponent 8";

TEST(PdfImageProperties, DictionariesReadIntoTheRecord) {
    // A missing ColorSpace is reported through this value in the record and with status 0, not as
    // an error.
    const uint64_t kNone = PDF_IMAGE_NO_COLORSPACE_ENTRY;
    // Some rows mark a limit from both sides: height 2147483647 is accepted and 99999999999
    // refused. Others tell apart which object the ID names: a CalRGB array reached through 20 0 R
    // gives the ID of object 20, the same array written in place gives none, and a direct ICCBased
    // array gives the ID of its profile, object 21.
    const ReadRow rows[] = {
        {"grey", kGray + "/ColorSpace/DeviceGray", 0, R(2, 2, 8, PDF_CS_DEVICE_GRAY)},
        {"fractions truncated, numbers through references",
         "/Subtype/Image/Width 3.9/Height 27 0 R/BitsPerComponent 27 0 R/ColorSpace 28 0 R", 0,
         R(3, 8, 8, PDF_CS_DEVICE_RGB)},
        {"no colour space", kGray, 0, R(2, 2, 8, kNone)},
        {"JPX needs neither bits nor colour space",
         "/Subtype/Image/Width 2/Height 2/Filter/JPXDecode", 0, R(2, 2, 0, kNone)},
        {"JPX inside a filter array still needs bits",
         "/Subtype/Image/Width 2/Height 2/Filter[/JPXDecode]/ColorSpace/DeviceRGB",
         PDF_ERR_IMAGE_ENTRY,
         {}},
        {"bits missing without JPX",
         "/Subtype/Image/Width 2/Height 2/ColorSpace/DeviceRGB",
         PDF_ERR_IMAGE_ENTRY,
         {}},
        {"stencil mask has one bit", "/Subtype/Image/Width 2/Height 2/ImageMask true", 0,
         With(R(2, 2, 1, kNone), [](auto& r) { r.imageMask = 1; })},
        {"ImageMask false is no stencil", kGray + "/ImageMask false", 0, R(2, 2, 8, kNone)},
        {"width missing", "/Subtype/Image/Height 2/BitsPerComponent 8", PDF_ERR_IMAGE_ENTRY, {}},
        {"width a name",
         "/Subtype/Image/Width/Two/Height 2/BitsPerComponent 8",
         PDF_ERR_IMAGE_ENTRY,
         {}},
        {"negative width",
         "/Subtype/Image/Width -1/Height 2/BitsPerComponent 8",
         PDF_ERR_IMAGE_ENTRY,
         {}},
        {"absurd height",
         "/Subtype/Image/Width 2/Height 99999999999/BitsPerComponent 8",
         PDF_ERR_IMAGE_ENTRY,
         {}},
        {"largest height", "/Subtype/Image/Width 2/Height 2147483647/BitsPerComponent 8", 0,
         R(2, 2147483647, 8, kNone)},
        {"negative bits",
         "/Subtype/Image/Width 2/Height 2/BitsPerComponent -8",
         PDF_ERR_IMAGE_ENTRY,
         {}},
        {"bits a string",
         "/Subtype/Image/Width 2/Height 2/BitsPerComponent(8)",
         PDF_ERR_IMAGE_ENTRY,
         {}},
        {"colour-space array without a name first",
         kGray + "/ColorSpace[1/DeviceRGB]",
         PDF_ERR_IMAGE_COLORSPACE_WRITE,
         {}},
        {"colour space a number", kGray + "/ColorSpace 3", PDF_ERR_IMAGE_ENTRY, {}},
        {"unknown colour-space name", kGray + "/ColorSpace/CS0", 0, R(2, 2, 8, PDF_CS_OTHER)},
        {"CalRGB written in place has no object", kGray + "/ColorSpace[/CalRGB<<>>]", 0,
         R(2, 2, 8, PDF_CS_CAL_RGB)},
        {"CalRGB by reference", kGray + "/ColorSpace 20 0 R", 0, R(2, 2, 8, PDF_CS_CAL_RGB), 20},
        {"ICC profile by reference", kGray + "/ColorSpace[/ICCBased 21 0 R]", 0,
         R(2, 2, 8, PDF_CS_ICC_BASED), 21},
        {"Indexed", kGray + "/ColorSpace[/Indexed/DeviceRGB 1<000000FFFFFF>]", 0,
         R(2, 2, 8, PDF_CS_INDEXED)},
        {"SMask wins over Mask", kGray + "/SMask 22 0 R/Mask[0 10]", 0, R(2, 2, 8, kNone), 0, 22},
        {"Mask array through a reference is colour-key masking", kGray + "/Mask 25 0 R", 0,
         With(R(2, 2, 8, kNone), [](auto& r) { r.colorKeyMask = 1; })},
        {"stencil as Mask", kGray + "/Mask 23 0 R", 0, R(2, 2, 8, kNone), 0, 23},
        {"direct SMask is not a mask object", kGray + "/SMask<<>>", 0, R(2, 2, 8, kNone)},
        {"Interpolate, OC and Metadata", kGray + "/Interpolate true/OC 26 0 R/Metadata 24 0 R", 0,
         With(R(2, 2, 8, kNone),
              [](auto& r) {
                  r.interpolate = 1;
                  // The entry is a reference to object 26, yet the expected
                  // optionalContentObjectId stays 0: reading reports that OC is present through
                  // this flag and leaves the ID field alone.
                  r.hasOptionalContent = 1;
              }),
         0, 0, 24},
        {"OC of any value counts", kGray + "/OC 5", 0,
         With(R(2, 2, 8, kNone), [](auto& r) { r.hasOptionalContent = 1; })},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // auto drops the const reference, so this is a copy and the objects added below do not
        // reach the shared map.
        auto objects = Neighbours();
        objects[10] = StreamText(row.entries, "data");
        objects[28] = "/DeviceRGB";
        ImageDocument document(objects);
        PDF_Image_Properties_S read;
        PDF_Stream_Properties_S stream;
        // A wrong status ends the whole test here, not just this row, and the trace names the row
        // that failed.
        ASSERT_EQ(row.status, PDF_Image__Properties(document.Object(10), &read, &stream));
        if (row.status != 0) continue;
        PDF_Image_Properties_S expected = row.expected;
        // The table is const, so the IDs are filled into the copy made above.
        if (row.colorSpaceObject) expected.colorSpaceObjectId = document.Id(row.colorSpaceObject);
        if (row.maskObject) expected.maskObjectId = document.Id(row.maskObject);
        if (row.metadataObject) expected.metadataObjectId = document.Id(row.metadataObject);
        // The text includes decodeMaximum, so images without a Decode entry must read as 1.
        EXPECT_EQ(Describe(expected), Describe(read));
        EXPECT_EQ(4u, stream.dataLength);
    }
}

TEST(PdfImageProperties, StreamFiguresAndTheReferenceCountComeFirst) {
    // Object 10 is named twice in the page's resources, as A and B, and object 11 once, as C.
    // Those are the reference counts of 2 and 1 expected below.
    ImageDocument document({
        {2, "<</Type/Pages/Kids[3 0 R]/Count 1>>"},
        {3, "<</Type/Page/Parent 2 0 R/Resources<</XObject<</A 10 0 R/B 10 0 R/C 11 0 R>>>>>>"},
        {10, StreamText(kGray + "/ColorSpace/DeviceGray/Filter[/FlateDecode/DCTDecode]", "12345")},
        {11, "<</Type/OCG/Name(not an image)>>"},
        {12, StreamText("/Subtype/Image/Width 2/Height 2/Filter 7", "ab")},
    });
    // Linking runs before the reads because the counts in the stream record depend on it.
    ASSERT_STATUS_OK(
        PDF_Xref_Trailer__Link_References(document.File()->mainSection, document.File()));
    PDF_Image_Properties_S read;
    PDF_Stream_Properties_S stream;
    ASSERT_STATUS_OK(PDF_Image__Properties(document.Object(10), &read, &stream));
    EXPECT_EQ(5u, stream.dataLength);
    // The five data bytes are no Flate data, and the read still succeeds: the filters are counted
    // without being run.
    EXPECT_EQ(2u, stream.filterCount);
    EXPECT_EQ(2u, stream.referencing);

    // Not an image: the count is there, everything else cleared.
    read.width = 99;
    EXPECT_EQ(PDF_ERR_IMAGE_KIND, PDF_Image__Properties(document.Object(11), &read, &stream));
    EXPECT_EQ(1u, stream.referencing);
    // Cleared does not mean zero throughout. Record sets decodeMaximum to 1.0, so the refused read
    // must leave that value, and the stale width of 99 must be gone.
    EXPECT_EQ(Describe(pdftest::Record(0, 0, 0, 0)), Describe(read));
    // A Filter of the wrong kind is the filter count's own status.
    EXPECT_EQ(-52L, PDF_Image__Properties(document.Object(12), &read, &stream));
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Image__Properties(nullptr, &read, &stream));
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Image__Properties(document.Object(10), nullptr, &stream));
}

}  // namespace
