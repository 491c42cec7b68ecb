// Images, streams, ICC profiles, optional content and fonts through the
// document handle: reuse of equal objects, the header versions, lookups by
// position and by ID with their statuses, replacing images, object usage, and
// the written objects as qpdf reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "document/pdf_catalog.h"
#include "document/pdf_file_new.h"
#include "document/pdf_resources.h"
#include "graphics/pdf_icc.h"
#include "pdf_document_images_support.h"
#include "pdf_open_document.h"
#include "pdf_open_support.h"
#include "test_support.h"

namespace {

using paperon::test::runCommand;
using paperon::test::ScopedTempDir;
using pdfimages::BuiltDocument;
using pdfimages::ObjectsWith;
using pdfimages::QpdfObjects;
using pdfimages::RawImage;

// AddRaw compares a description's colour space with kRgb to size the data, so a test using a
// three-component space other than kRgb has to build its own bytes.
constexpr uint64_t kGray = PDF_COLORSPACE_DEVICE_GRAY;
constexpr uint64_t kRgb = PDF_COLORSPACE_DEVICE_RGB;

// Equal arguments give equal bytes, which is what makes two images count as equal. The values wrap
// modulo 256 (index 37 with seed 0 gives 259, stored as 3), so seeds 256 apart would give the same
// data.
std::vector<unsigned char> Ramp(size_t count, unsigned seed) {
    std::vector<unsigned char> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + seed);
    return bytes;
}

// Adds an unfiltered image whose data has exactly the size its description implies, and returns
// its ID. The seed is how a test makes a second image that differs from the first in its bytes
// alone. A failed add is reported but does not stop the calling test.
uint64_t AddRaw(BuiltDocument& d, const PDF_Image_Properties_S& p, unsigned seed = 0) {
    uint64_t components = p.colorSpace == kRgb ? 3 : 1;
    // Rows are padded to whole bytes before multiplying by the height. A 4x4 image at 1 bit takes
    // (4 + 7) / 8 = 1 byte a row, 4 in all; a 3x2 RGB image at 8 bits takes (72 + 7) / 8 = 9 a
    // row, 18 in all.
    size_t bytes =
        static_cast<size_t>((p.width * p.bitsPerComponent * components + 7) / 8 * p.height);
    auto data = Ramp(bytes, seed);
    uint64_t id = 0;
    EXPECT_EQ(0L,
              PDF_Document_Add_Image(d.document, &p, data.data(), data.size(), nullptr, 0, &id));
    return id;
}

// The font named by page 0's resources, so that the export keeps it (the
// writer drops objects nothing refers to).
void NameFontOnPage(BuiltDocument& d, uint64_t fontId) {
    // A placed image gives the page its resources.
    d.Place(AddRaw(d, RawImage(1, 1, kGray)), 1, 1, 1, 1);
    // The path runs from the main section's catalog to page 0's dictionary to its Resources, where
    // the font gets its name. The changes are made in the open document, so this has to come
    // before the export that should contain the font.
    PDF_Object_S* catalog = PDF_Xref_Trailer__Get_Catalog_Object(d.File()->mainSection);
    PDF_Object_S* page = PDF_Catalog__Get_Page_Object(catalog, 0);
    auto* pageDict = static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(page), PDF_DATA_DICTIONARY));
    // The ASSERT macros return from the function they stand in, which is why this helper is void.
    // A failure here ends only the helper; the calling test carries on.
    ASSERT_NE(nullptr, pageDict);
    auto* resources = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(pageDict, "Resources"), PDF_DATA_DICTIONARY));
    ASSERT_NE(nullptr, resources);
    PDF_Object_S* fontObject = PDF_File__Object_from_ID(d.File(), fontId);
    ASSERT_NE(nullptr, fontObject);
    PDF_Name_S* name = nullptr;
    ASSERT_EQ(0L, PDF_Resources__Add_Fonts(resources, d.File(), &fontObject, &name, 1));
}

// The object's written form, "N 0 obj ... endobj"; objects are numbered by
// the export first, which keeps only what the page reaches.
std::string Printed(BuiltDocument& d, uint64_t id) {
    d.Export();
    // IDs and object numbers are different things: the tests hold the ID the add returned, while
    // PDF_Document_Print_Object wants the number, so the number is taken from the object after the
    // export has set it. The caller must first have linked the object to the page.
    PDF_Object_S* object = PDF_File__Object_from_ID(d.File(), id);
    EXPECT_NE(nullptr, object) << id;
    // An empty string would satisfy a caller's check that some entry is absent, so it is the
    // expectation above that reports the missing object.
    if (!object) return "";
    pdftest::ByteSink sink;
    EXPECT_EQ(0L, PDF_Document_Print_Object(d.document, PDF_Object__Number(object), 0,
                                            pdftest::WriteBytes, &sink));
    return sink.text();
}

// Read before and after an add, this tells a reused image from a new one. It counts the images the
// document holds, including those not placed on a page.
unsigned long ImageCount(BuiltDocument& d) {
    unsigned long count = 0;
    EXPECT_EQ(0L, PDF_Document_Get_Property(d.document, PDF_PROPERTY_IMAGES, &count));
    return count;
}

TEST(DocumentImages, AddingAnEqualImageAnswersTheFirstAndLeavesOneObject) {
    BuiltDocument d;
    auto p = RawImage(4, 3, kGray);
    uint64_t first = AddRaw(d, p);
    ASSERT_NE(0u, first);
    // The second add passes the same description and the same Ramp bytes, so it must answer the
    // first ID and leave the count at 1. The seed of 1 and then the interpolate flag each add one
    // more, giving 3.
    EXPECT_EQ(first, AddRaw(d, p));
    EXPECT_EQ(1u, ImageCount(d));
    // Other bytes, or another description, make a new image.
    uint64_t other = AddRaw(d, p, 1);
    EXPECT_NE(first, other);
    p.interpolate = 1;
    EXPECT_NE(first, AddRaw(d, p));
    EXPECT_EQ(3u, ImageCount(d));

    ScopedTempDir dir;
    // One image painted twice must still be written as one object. The interpolated image is not
    // placed, so the writer drops it, and the three images in the document become two in the file.
    d.Place(first, 1, 1, 2, 2);
    d.Place(first, 4, 1, 2, 2);
    d.Place(other, 1, 5, 2, 2);
    auto objects = QpdfObjects(d.ExportTo(dir.path() / "same.pdf"));
    EXPECT_EQ(2u, ObjectsWith(objects, {"\"/Subtype\":\"/Image\""}).size());
}

TEST(DocumentImages, HeaderRisesToOneFiveForDeepOrJpxImagesAndIsNeverLowered) {
    // One image per row, added to a fresh document. The version is the digit after the point: 4
    // for a 1.4 header, 5 for 1.5.
    struct Row {
        uint64_t bits;
        uint8_t filter;  // 0: none
        unsigned long version;
    };
    const Row rows[] = {{8, 0, 4}, {1, 0, 4}, {16, 0, 5}, {8, 16, 5}};
    for (const Row& row : rows) {
        BuiltDocument d;
        auto p = RawImage(2, 2, kGray, row.bits);
        PDF_Filter_S filter{};
        filter.filter = row.filter;
        filter.colorTransform = 255;
        // One buffer serves all the rows. The largest need is the 16-bit image with 2 * 2 bytes a
        // row, 8 in all, so the add must accept more data than the description asks for. The
        // filtered row shows that the coded bytes are not checked when added.
        std::vector<unsigned char> data(16, 0x55);
        uint64_t id = 0;
        ASSERT_EQ(0L,
                  PDF_Document_Add_Image(d.document, &p, data.data(), data.size(),
                                         row.filter ? &filter : nullptr, row.filter ? 1 : 0, &id));
        EXPECT_EQ(row.version, d.Version()) << row.bits << " bits, filter " << int{row.filter};
        // The version limit is read next to the version because both must rise together; a change
        // that raised only one of them would fail here.
        unsigned long limit = 0;
        ASSERT_EQ(0L, PDF_Document_Get_Property(d.document, PDF_PROPERTY_VERSION_LIMIT, &limit));
        EXPECT_EQ(row.version, limit);
        // An 8-bit image afterwards lowers neither.
        AddRaw(d, RawImage(3, 3, kGray), 9);
        EXPECT_EQ(row.version, d.Version());
        ASSERT_EQ(0L, PDF_Document_Get_Property(d.document, PDF_PROPERTY_VERSION_LIMIT, &limit));
        EXPECT_EQ(row.version, limit);
    }
    // A header above 1.5 stays.
    BuiltDocument high;
    const double big[4] = {0, 0, 10, 10};
    ASSERT_EQ(0L, PDF_Document_Add_Page(high.document, big, 0, 1, nullptr, 2.0));
    // Asserted before the image is added, since the last check means something only if the header
    // already stands above the 5 that a 16-bit image asks for. An add that set the version instead
    // of raising it would bring it down to 5.
    ASSERT_EQ(6u, high.Version());
    AddRaw(high, RawImage(2, 2, kGray, 16));
    EXPECT_EQ(6u, high.Version());
}

TEST(DocumentImages, RefusedDescriptionAddsNothing) {
    BuiltDocument d;
    // RawImage zeroes the fields it does not set, so colorSpaceObjectId is 0 here. The 12 data
    // bytes are right for 2 * 2 pixels of three components, which leaves the missing object as the
    // reason for the refusal.
    auto p = RawImage(2, 2, PDF_COLORSPACE_CAL_RGB);  // CalRGB without its object
    std::vector<unsigned char> data(12);
    // A nonzero start value shows that a refused add writes 0 to the ID and does not merely leave
    // it alone.
    uint64_t id = 77;
    EXPECT_EQ(-28L,
              PDF_Document_Add_Image(d.document, &p, data.data(), data.size(), nullptr, 0, &id));
    EXPECT_EQ(0u, id);
    EXPECT_EQ(0u, ImageCount(d));
    // The refusal must also leave the header version where the empty document had it.
    EXPECT_EQ(4u, d.Version());

    // JBIG2 global segments cannot be referred to from a descriptor: the
    // page stream must carry its own dictionaries.
    auto bitonal = RawImage(8, 8, kGray, 1);
    PDF_Filter_S jbig2{};
    jbig2.filter = 14;
    jbig2.colorTransform = 255;
    // This field is what gets the image refused. The status differs from the -28 above, so a
    // caller can tell global segments from a bad description.
    jbig2.jbig2Globals = 1;
    EXPECT_EQ(-104L, PDF_Document_Add_Image(d.document, &bitonal, data.data(), data.size(), &jbig2,
                                            1, &id));
    EXPECT_EQ(0u, id);
    EXPECT_EQ(0u, ImageCount(d));
}

TEST(DocumentImages, LookupsByPositionAndIdAnswerTheirStatuses) {
    BuiltDocument d;
    // Positions follow the order of adding: the gray image is 0 and the RGB image is 1. The group
    // added next is not an image and takes no position, so 2 is already past the end.
    uint64_t gray = AddRaw(d, RawImage(5, 4, kGray));
    uint64_t rgb = AddRaw(d, RawImage(3, 2, kRgb));
    uint64_t group = 0;
    ASSERT_EQ(0L, PDF_Document_Add_Optional_Content_Group(d.document, "Text", 0, &group));

    PDF_Image_Properties_S p{};
    PDF_Stream_Properties_S s{};
    uint64_t id = 99;
    ASSERT_EQ(0L, PDF_Document_Get_Image_Properties(d.document, 1, &p, &s, &id));
    EXPECT_EQ(rgb, id);
    EXPECT_EQ(3u, p.width);
    EXPECT_EQ(2u, p.height);
    EXPECT_EQ(kRgb, p.colorSpace);
    // Three pixels of three bytes make a row of 9, and two rows make 18. With no filter the stored
    // length equals the raw length.
    EXPECT_EQ(18u, s.dataLength);
    EXPECT_EQ(0u, s.filterCount);
    // A position past the end answers -25 and clears the ID, while an ID that names nothing
    // answers -95 further down. Callers that walk by position can therefore use -25 as their end
    // mark.
    EXPECT_EQ(-25L, PDF_Document_Get_Image_Properties(d.document, 2, &p, &s, &id));
    EXPECT_EQ(0u, id);
    ASSERT_EQ(0L, PDF_Document_Get_Image_Properties_From_ID(d.document, gray, &p, &s));
    EXPECT_EQ(5u, p.width);
    EXPECT_EQ(-95L, PDF_Document_Get_Image_Properties_From_ID(d.document, 999999, &p, &s));

    // The length comes from the gray image read by ID: 5 * 4 = 20 bytes. The failed lookup just
    // above was handed the same structure and must have left it untouched, or the comparison with
    // Ramp(20, 0) would fail.
    std::vector<unsigned char> bytes(s.dataLength);
    ASSERT_EQ(0L, PDF_Document_Get_Image_Stream(d.document, 0, bytes.data()));
    EXPECT_EQ(Ramp(20, 0), bytes);
    EXPECT_EQ(-25L, PDF_Document_Get_Image_Stream(d.document, 2, bytes.data()));
    PDF_Filter_S filters[1];
    EXPECT_EQ(-25L, PDF_Document_Get_Image_Filters(d.document, 5, filters));

    // The 9s are filler, so the 0 and 1 expected below must have been written by the call. A gray
    // image has one component and so one pair of limits; RawImage leaves the minimum at 0 and sets
    // the maximum to 1.
    double decode[4] = {9, 9, 9, 9};
    ASSERT_EQ(0L, PDF_Document_Get_Image_Decode_Array(d.document, gray, decode, 4));
    EXPECT_EQ(0.0, decode[0]);
    EXPECT_EQ(1.0, decode[1]);
    EXPECT_EQ(-95L, PDF_Document_Get_Image_Decode_Array(d.document, 999999, decode, 4));

    uint64_t space = 0;
    // The group's ID names an existing object of the wrong kind, which answers -78.
    EXPECT_EQ(-78L, PDF_Document_Get_Image_Colorspace(d.document, group, &space));
    EXPECT_EQ(-78L, PDF_Document_Copy_Image_Optional_Content_Setting(d.document, gray, group));
    // In this call an ID that names nothing also answers -78, unlike the image lookups above,
    // which answer -95.
    EXPECT_EQ(-78L, PDF_Document_Copy_Image_Optional_Content_Setting(d.document, 999999, gray));

    // Null and dead handles, missing out-arguments.
    EXPECT_EQ(-500L, PDF_Document_Get_Image_Properties(nullptr, 0, &p, &s, &id));
    EXPECT_EQ(-500L, PDF_Document_Get_Image_Properties(d.document, 0, nullptr, &s, &id));
    EXPECT_EQ(-500L, PDF_Document_Add_Image(d.document, nullptr, nullptr, 0, nullptr, 0, &id));
    EXPECT_EQ(-500L, PDF_Document_Add_Optional_Content_Group(d.document, nullptr, 0, &id));
    EXPECT_EQ(-500L, PDF_Document_Add_Font(nullptr, nullptr, &id));
}

// The inline [/ICCBased ref] is copied into a new object; the image's own
// entry stays as it was.
TEST(DocumentImages, ColorspaceOfAnInlineSpaceIsCopiedIntoAnObject) {
    BuiltDocument d;
    const unsigned char* srgb = nullptr;
    uint64_t length = 0;
    // The profile bytes are borrowed: the call hands out a pointer and a length, and the test does
    // not free them. The outputs passed as null are optional.
    ASSERT_EQ(0L, PDF_ICC__Get_Predefined(PDF_ICC_SRGB, &srgb, &length, nullptr, nullptr, nullptr));
    uint64_t icc = 0;
    ASSERT_EQ(0L,
              PDF_Document_Add_ICC_Profile(d.document, srgb, length, 3, 2, 0, nullptr, 0, &icc));
    uint64_t image = AddRaw(d, RawImage(2, 2, kRgb));
    ASSERT_EQ(0L, PDF_Document_Apply_ICC_Profile(d.document, image, icc));
    // The two refused calls come after the good one on purpose. The properties read next must
    // still show the profile applied first, so a refusal changes nothing in the image.
    EXPECT_EQ(-95L, PDF_Document_Apply_ICC_Profile(d.document, image, 999999));
    EXPECT_EQ(-95L, PDF_Document_Apply_ICC_Profile(d.document, 999999, icc));
    PDF_Image_Properties_S p{};
    PDF_Stream_Properties_S s{};
    ASSERT_EQ(0L, PDF_Document_Get_Image_Properties_From_ID(d.document, image, &p, &s));
    EXPECT_EQ(uint64_t{PDF_COLORSPACE_ICC_BASED}, p.colorSpace);
    EXPECT_EQ(icc, p.colorSpaceObjectId);

    uint64_t space = 0;
    ASSERT_EQ(0L, PDF_Document_Get_Image_Colorspace(d.document, image, &space));
    EXPECT_NE(0u, space);
    // The new object must hold a two-element array: the family name, then a reference to the
    // profile. The profile is compared by ID, because object numbers are settled only by the
    // export.
    PDF_Object_S* object = PDF_File__Object_from_ID(d.File(), space);
    ASSERT_NE(nullptr, object);
    auto* array = static_cast<PDF_Array_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(object), PDF_DATA_ARRAY));
    ASSERT_NE(nullptr, array);
    auto* family = static_cast<PDF_Name_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Array__Get_Data(array, 0), PDF_DATA_NAME));
    ASSERT_NE(nullptr, family);
    EXPECT_STREQ("ICCBased", PDF_Name__Get(family));
    EXPECT_EQ(
        icc, PDF_Object__ID(PDF_Data_Object__Get_Referenced_Object(PDF_Array__Get_Data(array, 1))));
    // The image still names its space inline, so it is written as before.
    d.Place(image, 1, 1, 1, 1);
    std::string printed = Printed(d, image);
    // The bracket straight after the key is the point of the search: had the image been switched
    // to the new object, the entry would read "/ColorSpace N 0 R" instead.
    EXPECT_NE(std::string::npos, printed.find("/ColorSpace[/ICCBased ")) << printed;
}

TEST(DocumentImages, IccProfilesAreReusedAndCheckedBeforeAnythingIsMade) {
    BuiltDocument d;
    const unsigned char* srgb = nullptr;
    uint64_t length = 0;
    ASSERT_EQ(0L, PDF_ICC__Get_Predefined(PDF_ICC_SRGB, &srgb, &length, nullptr, nullptr, nullptr));
    uint64_t first = 0, second = 0, id = 5;
    ASSERT_EQ(0L,
              PDF_Document_Add_ICC_Profile(d.document, srgb, length, 3, 2, 0, nullptr, 0, &first));
    // Equal bytes and equal settings answer the existing profile, as with images, so a caller can
    // add the same profile repeatedly and keep one object.
    ASSERT_EQ(0L,
              PDF_Document_Add_ICC_Profile(d.document, srgb, length, 3, 2, 0, nullptr, 0, &second));
    EXPECT_EQ(first, second);
    // Two components are refused with -22 and an unknown kind, 7, with -28. The ID starts at 5 to
    // show that the refusal clears it.
    EXPECT_EQ(-22L,
              PDF_Document_Add_ICC_Profile(d.document, srgb, length, 2, 2, 0, nullptr, 0, &id));
    EXPECT_EQ(0u, id);
    EXPECT_EQ(-28L,
              PDF_Document_Add_ICC_Profile(d.document, srgb, length, 3, 7, 0, nullptr, 0, &id));
    // A metadata ID naming nothing leaves Metadata out.
    uint64_t third = 0;
    ASSERT_EQ(0L, PDF_Document_Add_ICC_Profile(d.document, srgb, length, 3, 0, 999999, nullptr, 0,
                                               &third));

    uint32_t components = 0;
    int32_t kind = 0;
    // The profile was added without metadata, so the filler 9 must be overwritten with 0, which
    // stands for none.
    uint64_t metadata = 9;
    ASSERT_EQ(0L,
              PDF_Document_Get_ICC_Properties(d.document, first, &components, &kind, &metadata));
    EXPECT_EQ(3u, components);
    EXPECT_EQ(2, kind);
    EXPECT_EQ(0u, metadata);
    // An ID that names nothing answers -25 here, not the -95 that Apply_ICC_Profile and the image
    // lookups give for it.
    EXPECT_EQ(-25L,
              PDF_Document_Get_ICC_Properties(d.document, 999999, &components, &kind, &metadata));

    // Used by a placed image, so that the export keeps it.
    uint64_t image = AddRaw(d, RawImage(2, 2, kRgb));
    // The profile is reached from the page by way of the image's colour space. Without the
    // placement below, the export in Printed would drop it and there would be nothing to print.
    ASSERT_EQ(0L, PDF_Document_Apply_ICC_Profile(d.document, image, third));
    d.Place(image, 1, 1, 1, 1);
    std::string printed = Printed(d, third);
    EXPECT_NE(std::string::npos, printed.find("/N 3")) << printed;
    EXPECT_EQ(std::string::npos, printed.find("/Metadata")) << printed;
    EXPECT_EQ(std::string::npos, printed.find("/Alternate")) << printed;
}

TEST(DocumentImages, GroupsAreFoundByTheirExactName) {
    BuiltDocument d;
    uint64_t background = 0, again = 0, prefix = 0, off = 0;
    ASSERT_EQ(0L,
              PDF_Document_Add_Optional_Content_Group(d.document, "Background", 0, &background));
    // The name alone decides which group is answered. The OFF array read below holds one
    // reference, so this second add, though its flag is 1, must not switch the existing group off
    // as well.
    ASSERT_EQ(0L, PDF_Document_Add_Optional_Content_Group(d.document, "Background", 1, &again));
    EXPECT_EQ(background, again);
    // A prefix of an existing name has to make a new group; a comparison that stopped at the
    // shorter length would wrongly answer Background.
    ASSERT_EQ(0L, PDF_Document_Add_Optional_Content_Group(d.document, "Back", 0, &prefix));
    EXPECT_NE(background, prefix);
    // Only the low 8 bits of the flag count: 0x100 is ON.
    ASSERT_EQ(0L, PDF_Document_Add_Optional_Content_Group(d.document, "Hidden", 0x101, &off));
    uint64_t on = 0;
    ASSERT_EQ(0L, PDF_Document_Add_Optional_Content_Group(d.document, "Shown", 0x100, &on));

    ScopedTempDir dir;
    auto objects = QpdfObjects(d.ExportTo(dir.path() / "groups.pdf"));
    // Background, Back, Hidden and Shown make four; the repeated Background adds none. No page
    // content uses these groups, yet the export keeps them, unlike an image that was not placed.
    EXPECT_EQ(4u, ObjectsWith(objects, {"\"/Type\":\"/OCG\""}).size());
    auto catalog = ObjectsWith(objects, {"\"/Type\":\"/Catalog\""});
    ASSERT_EQ(1u, catalog.size());
    // The OFF array names exactly the one group added OFF.
    auto offAt = catalog[0].find("\"/OFF\":[");
    ASSERT_NE(std::string::npos, offAt) << catalog[0];
    // The slice runs from the key to the closing bracket. qpdf writes a reference as "12 0 R" and
    // the key has no R of its own, so counting that letter counts the references.
    std::string offArray = catalog[0].substr(offAt, catalog[0].find(']', offAt) - offAt);
    EXPECT_EQ(1, std::count(offArray.begin(), offArray.end(), 'R')) << catalog[0];
    EXPECT_EQ(0,
              runCommand("qpdf --check '" + (dir.path() / "groups.pdf").string() + "'").exitCode);
}

TEST(DocumentImages, MembershipDictionariesKeepOrderPolicyAndUnknownGroupsAsNull) {
    BuiltDocument d;
    uint64_t text = 0, background = 0;
    ASSERT_EQ(0L, PDF_Document_Add_Optional_Content_Group(d.document, "Text", 0, &text));
    ASSERT_EQ(0L,
              PDF_Document_Add_Optional_Content_Group(d.document, "Background", 0, &background));
    // One membership dictionary per row. Policy 1 is the one the PDF standard assumes when /P is
    // absent, so the entry is left out for it, and the other rows must spell theirs.
    struct Row {
        int policy;
        std::vector<uint64_t> ids;
        std::string policyText;  // "" when /P must be absent
    };
    const std::vector<Row> rows = {
        {3, {text}, "\"/P\":\"/AllOff\""},
        {1, {text, background}, ""},
        {0, {background, 999999, text}, "\"/P\":\"/AllOn\""},
        {0x102, {text, background}, "\"/P\":\"/AnyOff\""},  // low 8 bits: 2
    };
    ScopedTempDir dir;
    std::vector<uint64_t> made;
    for (const Row& row : rows) {
        uint64_t id = 0, again = 0;
        ASSERT_EQ(0L, PDF_Document_Add_Optional_Content_Dictionary(
                          d.document, row.policy, row.ids.data(), row.ids.size(), &id));
        // The same policy and the same list of IDs must answer the same dictionary, including the
        // row in which one ID names nothing.
        ASSERT_EQ(0L, PDF_Document_Add_Optional_Content_Dictionary(
                          d.document, row.policy, row.ids.data(), row.ids.size(), &again));
        EXPECT_EQ(id, again) << row.policy;
        made.push_back(id);
        // Each hides one image so that the written file keeps it.
        auto p = RawImage(1, 1, kGray);
        // The image ties the membership dictionary to the page. The seeds run from 1 to 4, because
        // the ID was pushed first, so the images also differ in their single byte.
        p.optionalContentObjectId = id;
        d.Place(AddRaw(d, p, static_cast<unsigned>(made.size())), 1, 1, 1, 1);
    }
    uint64_t id = 7;
    // Policies run from 0 to 3, so 4 is the first value refused, and the ID is cleared from 7 to
    // 0.
    EXPECT_EQ(-22L, PDF_Document_Add_Optional_Content_Dictionary(d.document, 4, &text, 1, &id));
    EXPECT_EQ(0u, id);

    auto objects = QpdfObjects(d.ExportTo(dir.path() / "ocmd.pdf"));
    auto memberships = ObjectsWith(objects, {"\"/Type\":\"/OCMD\""});
    // The equal count shows that the repeated adds above wrote no second copies.
    ASSERT_EQ(rows.size(), memberships.size());
    for (const Row& row : rows) {
        // OCGs lists references, and null where an ID named nothing.
        size_t expectNulls = 0;
        // The comparison adds 1 for each unknown ID. The row {background, 999999, text} thus
        // expects one null and 3 - 1 = 2 references: the unknown group keeps its place in the list
        // and is not dropped.
        for (uint64_t g : row.ids) expectNulls += g == 999999;
        bool matched = false;
        for (const auto& json : memberships) {
            size_t at = json.find("\"/OCGs\":[");
            std::string ocgs = json.substr(at, json.find(']', at) - at);
            size_t refs = static_cast<size_t>(std::count(ocgs.begin(), ocgs.end(), 'R'));
            size_t nulls = 0;
            for (size_t p = ocgs.find("null"); p != std::string::npos; p = ocgs.find("null", p + 1))
                ++nulls;
            // Two of the rows list the same two groups and have equal counts, so only the policy
            // tells them apart: one must have no /P at all, the other /AnyOff.
            bool policyOk = row.policyText.empty() ? json.find("\"/P\"") == std::string::npos
                                                   : json.find(row.policyText) != std::string::npos;
            if (refs == row.ids.size() - expectNulls && nulls == expectNulls && policyOk)
                matched = true;
        }
        EXPECT_TRUE(matched) << "policy " << row.policy;
    }
    EXPECT_EQ(0, runCommand("qpdf --check '" + (dir.path() / "ocmd.pdf").string() + "'").exitCode);
}

// A composite font with its program: a Type0 font over one CIDFontType2
// descendant carrying the widths, the descriptor with FontFile2 (and its
// Length1), CIDSystemInfo Adobe/Identity/0 and the CIDToGIDMap stream.
TEST(DocumentImages, CompositeFontGoesThroughATrueTypeDescendant) {
    BuiltDocument d;
    static const unsigned char kProgram[] = "not really a TrueType program, but bytes to embed";
    // Two bytes per character, high byte first, as CIDToGIDMap streams are laid out: code 0 maps
    // to glyph 0, and codes 1 and 2 both map to glyph 3.
    static const unsigned char kMap[] = {0, 0, 0, 3, 0, 3};
    static const uint32_t kWidths[] = {500, 600, 700};
    PDF_Font_Descriptor_S descriptor{};
    descriptor.flags = 4;
    descriptor.bbox[2] = 1000;
    descriptor.bbox[3] = 800;
    descriptor.ascent = 800;
    descriptor.descent = -200;
    descriptor.capHeight = 700;
    descriptor.stemV = 80;
    descriptor.fontProgram = kProgram;
    // The array is a string literal, so one is subtracted to leave out its closing zero. The same
    // figure is expected as Length1 in the written file.
    descriptor.programLength = sizeof kProgram - 1;
    PDF_Font_Spec_S font{};
    font.fontType = 1;
    font.encoding = 4;
    font.baseFont = "ScanText";
    font.firstChar = 0;
    // Codes 0 to 2 are three characters, matching the three widths and the three map entries. The
    // widths are passed as a bare pointer, so the range has to agree with the array's length.
    font.lastChar = 2;
    font.widths = kWidths;
    font.extraData = kMap;
    font.extraLength = sizeof kMap;
    font.descriptor = &descriptor;
    uint64_t first = 0, second = 0;
    ASSERT_EQ(0L, PDF_Document_Add_Font(d.document, &font, &first));
    ASSERT_EQ(0L, PDF_Document_Add_Font(d.document, &font, &second));
    EXPECT_EQ(first, second);

    // The font is named by the page so that the written file keeps it.
    d.Place(AddRaw(d, RawImage(1, 1, kGray)), 1, 1, 1, 1);
    // The Resources dictionary looked up here exists because an image was placed first, so the
    // placement must stay above this walk.
    PDF_Object_S* catalog = PDF_Xref_Trailer__Get_Catalog_Object(d.File()->mainSection);
    PDF_Object_S* page = PDF_Catalog__Get_Page_Object(catalog, 0);
    auto* pageDict = static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(page), PDF_DATA_DICTIONARY));
    auto* resources = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(pageDict, "Resources"), PDF_DATA_DICTIONARY));
    ASSERT_NE(nullptr, resources);
    PDF_Object_S* fontObject = PDF_File__Object_from_ID(d.File(), first);
    PDF_Name_S* name = nullptr;
    ASSERT_EQ(0L, PDF_Resources__Add_Fonts(resources, d.File(), &fontObject, &name, 1));

    ScopedTempDir dir;
    std::string path = d.ExportTo(dir.path() / "font.pdf");
    EXPECT_EQ(0, runCommand("qpdf --check '" + path + "'").exitCode);
    auto objects = QpdfObjects(path);
    auto type0 = ObjectsWith(objects, {"\"/Subtype\":\"/Type0\""});
    ASSERT_EQ(1u, type0.size());
    // The entries are split between two dictionaries: the Type0 font carries the encoding and the
    // descendant list, and its descendant carries the descriptor, the system info and the glyph
    // map. The absence checks catch an entry written to the wrong one.
    EXPECT_NE(std::string::npos, type0[0].find("\"/Encoding\":\"/Identity-H\""));
    EXPECT_NE(std::string::npos, type0[0].find("\"/DescendantFonts\":["));
    EXPECT_EQ(std::string::npos, type0[0].find("/FontDescriptor"));
    auto cid = ObjectsWith(objects, {"\"/Subtype\":\"/CIDFontType2\""});
    ASSERT_EQ(1u, cid.size());
    EXPECT_EQ(std::string::npos, cid[0].find("/Encoding")) << cid[0];
    // The keys stand in alphabetical order because QpdfObjects sorts them, and "u:" is how qpdf's
    // JSON marks a text string, so this text must be changed together with that script.
    EXPECT_NE(std::string::npos, cid[0].find("\"/CIDSystemInfo\":{\"/Ordering\":\"u:Identity\","
                                             "\"/Registry\":\"u:Adobe\",\"/Supplement\":0}"))
        << cid[0];
    EXPECT_NE(std::string::npos, cid[0].find("/CIDToGIDMap")) << cid[0];
    auto descriptors = ObjectsWith(objects, {"\"/Type\":\"/FontDescriptor\""});
    ASSERT_EQ(1u, descriptors.size());
    EXPECT_NE(std::string::npos, descriptors[0].find("/FontFile2"));
    auto programs = ObjectsWith(objects, {"\"/Length1\":" + std::to_string(sizeof kProgram - 1)});
    EXPECT_EQ(1u, programs.size());
    // The quote closing the value keeps /FontDescriptor out of the match. What remains is the
    // Type0 font and its descendant; a third would mean that the second add made a duplicate.
    EXPECT_EQ(2u, ObjectsWith(objects, {"\"/Type\":\"/Font\""}).size());
}

TEST(DocumentImages, FontProgramsGoUnderTheEntryOfTheirType) {
    static const unsigned char kProgram[] = "program bytes";
    // A row with a nonzero status is a refused font type and has no entry text. For types 6 and 8
    // the entry is the subtype sought in the program's own stream dictionary; type 2 is told by
    // its key in the descriptor instead.
    struct Row {
        uint8_t type;
        long status;
        std::string entry;
    };
    const Row rows[] = {
        {2, 0, "/FontFile "},
        {6, 0, "/Subtype/CIDFontType0C"},
        {8, 0, "/Subtype/Type1C"},
        {5, -500, ""},
        {4, -500, ""},
    };
    for (const Row& row : rows) {
        BuiltDocument d;
        PDF_Font_Descriptor_S descriptor{};
        descriptor.flags = 32;
        descriptor.fontProgram = kProgram;
        descriptor.programLength = sizeof kProgram - 1;
        PDF_Font_Spec_S font{};
        font.fontType = row.type;
        font.baseFont = "Embedded";
        font.descriptor = &descriptor;
        uint64_t id = 3;
        // Taken before the add so that a refusal can be shown to leave no objects behind, neither
        // the descriptor nor the program stream.
        const uint64_t before = d.File()->mainSection->count;
        ASSERT_EQ(row.status, PDF_Document_Add_Font(d.document, &font, &id)) << int{row.type};
        if (row.status != 0) {
            EXPECT_EQ(0u, id);
            EXPECT_EQ(before, d.File()->mainSection->count) << "a refused font made objects";
            continue;
        }
        NameFontOnPage(d, id);
        std::string printed = Printed(d, id);
        size_t at = printed.find("/FontDescriptor ");
        ASSERT_NE(std::string::npos, at) << printed;
        // The key with its trailing space is 16 characters long, and the number parser stops at
        // the next space: "/FontDescriptor 12 0 R" gives 12. This is already an object number, so
        // it can be printed directly, with no lookup by ID.
        uint64_t descriptorNumber = std::stoull(printed.substr(at + 16));
        pdftest::ByteSink sink;
        ASSERT_EQ(0L, PDF_Document_Print_Object(d.document, descriptorNumber, 0,
                                                pdftest::WriteBytes, &sink));
        std::string descriptorText = sink.text();
        // The trailing space matters: it keeps the search for /FontFile from matching /FontFile2
        // or /FontFile3.
        std::string key = row.type == 2 ? "/FontFile " : "/FontFile3 ";
        at = descriptorText.find(key);
        ASSERT_NE(std::string::npos, at) << descriptorText;
        uint64_t programNumber = std::stoull(descriptorText.substr(at + key.size()));
        pdftest::ByteSink program;
        ASSERT_EQ(0L, PDF_Document_Print_Object(d.document, programNumber, 0, pdftest::WriteBytes,
                                                &program));
        if (row.type != 2)
            EXPECT_NE(std::string::npos, program.text().find(row.entry)) << program.text();
        EXPECT_NE(std::string::npos, program.text().find("program bytes"));
    }
}

TEST(DocumentImages, FontChecksComeBeforeAnythingIsMade) {
    BuiltDocument d;
    PDF_Font_Spec_S font{};
    font.fontType = 2;
    font.baseFont = "Helvetica";
    font.encoding = 1;
    // Each refusal below has a single cause: the previous bad value is put back before the next is
    // set. An unknown ToUnicode ID answers -226, font type 10 answers -220 and encoding 5 answers
    // -223.
    font.toUnicode = 999999;
    uint64_t id = 1;
    const uint64_t before = d.File()->mainSection->count;
    EXPECT_EQ(-226L, PDF_Document_Add_Font(d.document, &font, &id));
    EXPECT_EQ(0u, id);
    font.toUnicode = 0;
    font.fontType = 10;
    EXPECT_EQ(-220L, PDF_Document_Add_Font(d.document, &font, &id));
    font.fontType = 2;
    font.encoding = 5;
    EXPECT_EQ(-223L, PDF_Document_Add_Font(d.document, &font, &id));
    // One comparison covers all three refusals, since the count was taken before the first of
    // them.
    EXPECT_EQ(before, d.File()->mainSection->count);
    font.encoding = 1;
    uint64_t a = 0, b = 0;
    ASSERT_EQ(0L, PDF_Document_Add_Font(d.document, &font, &a));
    ASSERT_EQ(0L, PDF_Document_Add_Font(d.document, &font, &b));
    EXPECT_EQ(a, b);
    // One font dictionary: a standard font has no other parts.
    EXPECT_EQ(before + 1, d.File()->mainSection->count);
}

// A stencil mask used by another image, then turned into a soft mask: the
// masked image's Mask becomes SMask.
TEST(DocumentImages, ReplacingAMaskWithAnotherKindSetsTheMaskAnew) {
    BuiltDocument d;
    auto stencil = RawImage(4, 4, kGray, 1);
    stencil.imageMask = 1;
    uint64_t mask = AddRaw(d, stencil);
    auto masked = RawImage(4, 4, kGray);
    // The masked image points to the mask, not the other way round. Replacing the mask therefore
    // has to find the images that use it and rewrite their entries, which is what the rest of the
    // test checks.
    masked.maskObjectId = mask;
    uint64_t image = AddRaw(d, masked);
    d.Place(image, 1, 1, 2, 2);
    EXPECT_NE(std::string::npos, Printed(d, image).find("/Mask ")) << Printed(d, image);

    PDF_Object_Usage_S usage{};
    ASSERT_EQ(0L, PDF_Document_Get_Object_Usage(d.document, mask, &usage));
    // The mask is not painted itself: its one use is as a mask, and the one object referring to it
    // is the masked image.
    EXPECT_EQ(uint32_t{PDF_OBJECT_USAGE_MASK}, usage.usage);
    EXPECT_EQ(1u, usage.referencing);
    EXPECT_EQ(-95L, PDF_Document_Get_Object_Usage(d.document, 999999, &usage));

    auto soft = RawImage(4, 4, kGray);
    auto data = Ramp(16, 3);
    // The mask keeps its ID while its description changes from a 1-bit stencil to an 8-bit gray
    // image of 4 * 4 = 16 bytes. The masked image is not named in the call.
    ASSERT_EQ(0L, PDF_Document_Replace_Image(d.document, mask, &soft, data.data(), data.size(),
                                             nullptr, 0));
    std::string printed = Printed(d, image);
    EXPECT_NE(std::string::npos, printed.find("/SMask ")) << printed;
    // The slash keeps this search from matching inside "/SMask ", so it proves that the old entry
    // is gone and does not stand beside the new one.
    EXPECT_EQ(std::string::npos, printed.find("/Mask ")) << printed;

    uint64_t group = 0;
    ASSERT_EQ(0L, PDF_Document_Add_Optional_Content_Group(d.document, "G", 0, &group));
    EXPECT_EQ(-78L, PDF_Document_Replace_Image(d.document, group, &soft, data.data(), data.size(),
                                               nullptr, 0));
    ASSERT_EQ(0L, PDF_Document_Get_Object_Usage(d.document, image, &usage));
    EXPECT_EQ(1u, usage.pages);
    ScopedTempDir dir;
    EXPECT_EQ(0, runCommand("qpdf --check '" + d.ExportTo(dir.path() / "mask.pdf") + "'").exitCode);
}

TEST(DocumentImages, ReplacingByMultipleImagesPaintsThemAll) {
    BuiltDocument d;
    // The seeds 0, 1 and 2 keep the three images apart; with equal bytes the adds would all answer
    // the same ID and nothing would be replaced.
    uint64_t old = AddRaw(d, RawImage(2, 2, kGray));
    uint64_t a = AddRaw(d, RawImage(2, 2, kGray), 1);
    uint64_t b = AddRaw(d, RawImage(2, 2, kGray), 2);
    d.Place(old, 1, 1, 2, 2);
    const uint64_t replacements[] = {a, b};
    ASSERT_EQ(0L, PDF_Document_Replace_Image_By_Multiple(d.document, old, replacements, 2));
    uint64_t count = 0;
    ASSERT_EQ(0L, PDF_Page_Get_Painted_Images_Count(d.document, 0, &count));
    // The old image was painted once, so its single painting must have become two, one for each
    // replacement.
    EXPECT_EQ(2u, count);
    ScopedTempDir dir;
    std::string path = d.ExportTo(dir.path() / "multiple.pdf");
    auto list = runCommand("pdfimages -list '" + path + "'");
    ASSERT_EQ(0, list.exitCode) << list.output;
    // Two image lines after the two header lines.
    EXPECT_EQ(4, std::count(list.output.begin(), list.output.end(), '\n')) << list.output;
}

TEST(DocumentImages, StreamEntriesReadStoredDataAndUncompressInPlace) {
    BuiltDocument d;
    auto p = RawImage(4, 2, kGray);
    std::vector<unsigned char> raw = Ramp(8, 5);
    // The same bytes stored Flate-coded, made by zlib through python.
    ScopedTempDir dir;
    paperon::test::writeFile(dir.path() / "raw", raw);
    // Debian's interpreter first: a version manager's shim in PATH costs most of a second a start.
    static const std::string python = paperon::test::pythonWith("json");
    // The coded bytes are binary, so they go to a file and are read back from there, which leaves
    // the captured output for error text.
    auto z =
        runCommand(python + " -c \"import zlib,sys;sys.stdout.buffer.write(zlib.compress(open('" +
                   (dir.path() / "raw").string() + "','rb').read()))\" > '" +
                   (dir.path() / "z").string() + "'");
    ASSERT_EQ(0, z.exitCode) << z.output;
    auto coded = paperon::test::readFile(dir.path() / "z");
    PDF_Filter_S flate{};
    flate.filter = 11;
    // Predictor 1 means no prediction, and the colours, bits, columns and early change given here
    // are the PDF defaults, so the zlib output is plain Flate data with no row transform to undo.
    flate.predictor = 1;
    flate.colors = 1;
    flate.bitsPerComponent = 8;
    flate.columns = 1;
    flate.earlyChange = 1;
    flate.colorTransform = 255;
    uint64_t id = 0;
    ASSERT_EQ(0L,
              PDF_Document_Add_Image(d.document, &p, coded.data(), coded.size(), &flate, 1, &id));

    PDF_Stream_Properties_S s{};
    ASSERT_EQ(0L, PDF_Document_Get_Stream_Properties(d.document, id, &s));
    // The length reported is that of the stored, coded bytes, not the 8 raw ones. Get_Stream takes
    // no buffer size, so the caller has to allocate from this figure.
    EXPECT_EQ(coded.size(), s.dataLength);
    EXPECT_EQ(1u, s.filterCount);
    PDF_Filter_S filters[1]{};
    ASSERT_EQ(0L, PDF_Document_Get_Stream_Filters(d.document, id, filters));
    EXPECT_EQ(11, filters[0].filter);
    ASSERT_EQ(0L, PDF_Document_Get_Image_Filters(d.document, 0, filters));
    EXPECT_EQ(11, filters[0].filter);
    std::vector<unsigned char> stored(s.dataLength);
    ASSERT_EQ(0L, PDF_Document_Get_Stream(d.document, id, stored.data()));
    EXPECT_EQ(coded, stored);

    // The stream is decoded under the same ID, so its properties must be read again before the
    // next buffer is sized: the filter is gone and the length is now the 8 raw bytes.
    ASSERT_EQ(0L, PDF_Document_Uncompress_Stream(d.document, id));
    ASSERT_EQ(0L, PDF_Document_Get_Stream_Properties(d.document, id, &s));
    EXPECT_EQ(0u, s.filterCount);
    ASSERT_EQ(raw.size(), s.dataLength);
    std::vector<unsigned char> plain(s.dataLength);
    ASSERT_EQ(0L, PDF_Document_Get_Stream(d.document, id, plain.data()));
    EXPECT_EQ(raw, plain);

    uint64_t group = 0;
    ASSERT_EQ(0L, PDF_Document_Add_Optional_Content_Group(d.document, "G", 0, &group));
    // A group exists but is not a stream, and the answer is the same -95 as for an ID that names
    // nothing.
    EXPECT_EQ(-95L, PDF_Document_Get_Stream_Properties(d.document, group, &s));
    EXPECT_EQ(-95L, PDF_Document_Get_Stream(d.document, 999999, plain.data()));
}

// A corpus file with an embedded file: its file specification's ID stands for
// the embedded stream, whose size qpdf reports.
TEST(DocumentImages, FileSpecificationStandsForItsEmbeddedFile) {
    std::string path = paperon::test::testdata("pdf-corpus/add-attachments-1.pdf").string();
    auto listing = runCommand("qpdf --list-attachments --verbose '" + path + "'");
    ASSERT_EQ(0, listing.exitCode) << listing.output;
    auto bytes = paperon::test::readFile(path);
    pdftest::OpenedDocument opened(std::string(bytes.begin(), bytes.end()), 0);
    ASSERT_EQ(0L, opened.status);
    PDF_File_S* file = PdfDocumentFile(opened.document);
    uint64_t specs = 0;
    // n counts file specifications, not objects, and the loop ends at the first position without
    // one.
    for (uint64_t n = 0;; ++n) {
        PDF_Object_S* spec = PdfFileFindObjectOfType(file, n, PDF_OBJECT_FILESPEC);
        if (!spec) break;
        PDF_Object_S* stream = PdfFileFindStream(file, PDF_Object__ID(spec));
        // A specification may have no embedded stream, for example when it only names an outside
        // file; such a one is passed over.
        if (!stream) continue;
        PDF_Stream_Properties_S s{};
        ASSERT_EQ(0L,
                  PDF_Document_Get_Stream_Properties(opened.document, PDF_Object__ID(spec), &s));
        PDF_Stream_Properties_S direct{};
        // The same properties are read through the stream's own ID, and the two lengths must
        // agree.
        ASSERT_EQ(0L, PDF_Document_Get_Stream_Properties(opened.document, PDF_Object__ID(stream),
                                                         &direct));
        EXPECT_EQ(direct.dataLength, s.dataLength);
        EXPECT_NE(0u, s.dataLength);
        ++specs;
    }
    // Without this the test would pass on a file in which the loop found nothing to compare.
    EXPECT_NE(0u, specs) << listing.output;
}

// A corpus file with images, locked until decrypted; then its image XObjects
// by position are those qpdf lists, with their sizes and depths.
TEST(DocumentImages, CorpusImagesByPositionAreThoseQpdfLists) {
    for (const char* name : {"encrypted-with-images.pdf", "form-xobjects-no-resources.pdf",
                             "nested-form-xobjects.pdf"}) {
        std::string path = paperon::test::testdata(std::string("pdf-corpus/") + name).string();
        auto bytes = paperon::test::readFile(path);
        pdftest::OpenedDocument opened(std::string(bytes.begin(), bytes.end()), 0);
        ASSERT_EQ(0L, opened.status) << name;
        PDF_Document_S* d = opened.document;
        PDF_Image_Properties_S p{};
        PDF_Stream_Properties_S s{};
        uint64_t id = 0;
        // A complete description with its one byte of data, so that the add on a locked document
        // is refused for the lock and not for its arguments.
        auto image = RawImage(1, 1, kGray);
        unsigned char byte = 0;
        PDF_Document_Structure_S structure{};
        ASSERT_EQ(0L, PDF_Document_Get_Structure(d, &structure));
        // Only a file that reports encryption takes this branch. While it is locked, reading and
        // adding alike must answer -240; decryption then works on the same handle, and the listing
        // below runs as it does for the other files.
        if (structure.encrypted) {
            EXPECT_EQ(-240L, PDF_Document_Get_Image_Properties(d, 0, &p, &s, &id));
            EXPECT_EQ(-240L, PDF_Document_Add_Optional_Content_Group(d, "X", 0, &id));
            EXPECT_EQ(-240L, PDF_Document_Add_Image(d, &image, &byte, 1, nullptr, 0, &id));
            EXPECT_EQ(-240L, PDF_Document_Get_Stream_Properties(d, 1, &s));
            ASSERT_EQ(0L, PDF_Document_Decrypt(d, reinterpret_cast<const unsigned char*>(""), 0));
        }
        // Compared as multisets because positions and qpdf's listing need not share an order,
        // while repeats must still count: two images of the same size and depth are two entries on
        // both sides.
        std::multiset<std::string> ours, theirs;
        for (uint64_t n = 0;; ++n) {
            long status = PDF_Document_Get_Image_Properties(d, n, &p, &s, &id);
            // -25 is the normal end of the walk. Another nonzero status stops the test here, so an
            // error cannot keep the loop running.
            if (status == -25) break;
            ASSERT_EQ(0L, status) << name << " image " << n;
            ours.insert(std::to_string(p.width) + "x" + std::to_string(p.height) + "/" +
                        std::to_string(p.bitsPerComponent));
        }
        // Debian's interpreter first: a version manager's shim in PATH costs most of a second a
        // start.
        static const std::string python = paperon::test::pythonWith("json");
        // Objects that are not streams fall through the empty defaults and print nothing. An image
        // without a BitsPerComponent entry is listed with depth 1, so the document must report 1
        // for it too.
        auto result = runCommand(
            "qpdf --json=2 --json-key=qpdf --password= '" + path + "' | " + python +
            " -c \"import json,sys\n"
            "for k,v in json.load(sys.stdin)['qpdf'][1].items():\n"
            "  d=v.get('stream',{}).get('dict',{})\n"
            "  if d.get('/Subtype')=='/Image': "
            "print('%dx%d/%d'%(d['/Width'],d['/Height'],d.get('/BitsPerComponent',1)))\"");
        ASSERT_EQ(0, result.exitCode) << result.output;
        std::istringstream lines(result.output);
        for (std::string line; std::getline(lines, line);) theirs.insert(line);
        // Two empty sets would compare equal, so the file must first be shown to contain images at
        // all.
        EXPECT_FALSE(theirs.empty()) << name;
        EXPECT_EQ(theirs, ours) << name;
    }
}

}  // namespace
