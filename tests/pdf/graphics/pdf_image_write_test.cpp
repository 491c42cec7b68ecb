// Writing image dictionaries from the properties record: the entries and their
// order for each kind of record, the refusals, and Decode arrays written new or
// adjusted on an image being replaced.
#include <gtest/gtest.h>

#include "graphics/pdf_image_test_support.h"

namespace pdf_image_write_test {

namespace {

using pdftest::Filter;
using pdftest::ImageDocument;
using pdftest::Record;
using pdftest::StreamText;

// Objects a written record may name: a CalGray array, ICC profiles, a grey
// image and a stencil mask, an optional-content group and a metadata stream.
const std::map<uint64_t, std::string>& Neighbours() {
    // Built once on the first call and handed out by const reference, so the map is shared by the
    // whole test program. A test that needs further objects copies it first, as
    // DecodeOfAReplacedImage does with objects 10 and 30.
    static const std::map<uint64_t, std::string> objects = {
        {20, "[/CalGray<</WhitePoint[0.9505 1 1.089]>>]"},
        {21, StreamText("/N 3", "icc")},
        {22, StreamText("/Subtype/Image/Width 2/Height 2/ColorSpace/DeviceGray/BitsPerComponent 8",
                        "abcd")},
        {23, StreamText("/Subtype/Image/Width 2/Height 2/ImageMask true", "ab")},
        {24, StreamText("/Type/Metadata/Subtype/XML", "<x/>")},
        {25, "<</Type/OCG/Name(Layer)>>"},
        {26, StreamText("/N 5", "icc")},
        {27, StreamText("/N 1 0 R", "icc")},
    };
    return objects;
}

// One case of the table. The record names its neighbours by object number because the rows are
// built before any document exists; WithIds turns the numbers into IDs once the row has its own
// document.
struct WriteRow {
    const char* name;
    PDF_Image_Properties_S record;
    std::vector<uint8_t> filters;
    // 0 for success. A refused row still checks its dictionary, since a refusal leaves behind the
    // entries set before it was noticed.
    long status;
    // The dictionary afterwards; object IDs of the record are given as numbers.
    std::string dictionary;
};

// Takes the record by value, so a row can derive a variant from the shared grey, RGB or stencil
// record without changing it for the rows that follow.
template <typename Change>
PDF_Image_Properties_S With(PDF_Image_Properties_S record, Change change) {
    change(record);
    return record;
}

// Object numbers in a row's record stand for the IDs of those objects.
PDF_Image_Properties_S WithIds(ImageDocument& document, PDF_Image_Properties_S record) {
    // A zero field means that the record names no such object, so it is left at zero and not
    // looked up.
    auto id = [&](uint64_t& field) {
        if (field) field = document.Id(field);
    };
    id(record.colorSpaceObjectId);
    id(record.maskObjectId);
    id(record.optionalContentObjectId);
    id(record.metadataObjectId);
    return record;
}

// The default data is six bytes long, which is where the Length 6 of the expected dictionaries
// comes from. Filters are given by ID only and take the settings that Filter gives them; a test
// that needs other settings calls PDF_Image__Set_Stream itself.
long Write(ImageDocument& document, PDF_Object_S* image, const PDF_Image_Properties_S& record,
           std::vector<uint8_t> ids = {}, const std::string& data = "pixels") {
    std::vector<PDF_Filter_S> filters;
    for (uint8_t id : ids) filters.push_back(Filter(id));
    return PDF_Image__Set_Stream(image, document.File(), &record,
                                 reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                 filters.data(), filters.size());
}

TEST(PdfImageSetStream, RecordsWrittenIntoANewImage) {
    const auto gray = Record(4, 2, 8, PDF_CS_DEVICE_GRAY);
    const auto rgb = Record(4, 2, 8, PDF_CS_DEVICE_RGB);
    // A stencil needs one bit and DeviceGray in the record, yet neither is written: the expected
    // dictionary holds ImageMask true and no ColorSpace or BitsPerComponent.
    const auto stencil =
        With(Record(4, 2, 1, PDF_CS_DEVICE_GRAY), [](auto& r) { r.imageMask = 1; });
    const std::string head = "<</Subtype/Image/Width 4/Height 2";
    // A new stream starts with Length 0, which moves to the end only once the data is set.
    const std::string fail = "<</Length 0/Subtype/Image/Width 4/Height 2";
    // The refusals show the order of the steps. A record whose component count can't be found
    // leaves "<</Length 0>>", so the count is settled before any entry is set. Next come Subtype,
    // Width and Height, then Decode, ColorSpace, BitsPerComponent, the mask, OC and Metadata, and
    // the data last. The row without bits therefore already has its ColorSpace, and the stencil
    // with a decode maximum of 0.5 already has Decode[0 0.5]. There is no rollback on failure.
    const WriteRow rows[] = {
        {"grey", gray, {}, 0, head + "/ColorSpace/DeviceGray/BitsPerComponent 8/Length 6>>"},
        {"grey inverted: one pair (1, 0)",
         With(gray, [](auto& r) { r.invertedDecode = 1; }),
         {},
         0,
         head + "/Decode[1 0]/ColorSpace/DeviceGray/BitsPerComponent 8/Length 6>>"},
        {"RGB with a decode maximum",
         With(rgb, [](auto& r) { r.decodeMaximum = 0.333; }),
         {PDF_FILTER_FLATE},
         0,
         head + "/Decode[0 0.33 0 0.33 0 0.33]/ColorSpace/DeviceRGB/BitsPerComponent 8/Length "
                "6/Filter/FlateDecode>>"},
        {"everything in its order",
         With(rgb,
              [](auto& r) {
                  r.invertedDecode = 1;
                  // Object 22 is an ordinary grey image and so becomes SMask. Object 23 has
                  // ImageMask true, and the row after this one gets Mask for it: the entry is
                  // chosen by looking at the object named, not by anything in the record.
                  r.maskObjectId = 22;
                  // Set on purpose although the expected dictionary has no Interpolate, because a
                  // record that names a mask loses it.
                  r.interpolate = 1;
                  r.optionalContentObjectId = 25;
                  r.metadataObjectId = 24;
              }),
         {PDF_FILTER_DCT},
         0,
         head + "/Decode[1 0 1 0 1 0]/ColorSpace/DeviceRGB/BitsPerComponent 8/SMask 22 0 R/OC 25 0 "
                "R/Metadata 24 0 R/Length 6/Filter/DCTDecode>>"},
        {"a stencil as mask is Mask",
         With(gray, [](auto& r) { r.maskObjectId = 23; }),
         {},
         0,
         head + "/ColorSpace/DeviceGray/BitsPerComponent 8/Mask 23 0 R/Length 6>>"},
        {"stencil mask", stencil, {}, 0, head + "/ImageMask true/Length 6>>"},
        {"inverted stencil mask",
         With(stencil, [](auto& r) { r.invertedDecode = 1; }),
         {},
         0,
         head + "/Decode[1 0]/ImageMask true/Length 6>>"},
        {"stencil in colour",
         With(stencil, [](auto& r) { r.colorSpace = PDF_CS_DEVICE_RGB; }),
         {},
         PDF_ERR_IMAGE_MASK,
         fail + ">>"},
        {"stencil of 8 bits",
         With(stencil, [](auto& r) { r.bitsPerComponent = 8; }),
         {},
         PDF_ERR_IMAGE_MASK,
         fail + ">>"},
        {"stencil with a decode maximum",
         With(stencil, [](auto& r) { r.decodeMaximum = 0.5; }),
         {},
         PDF_ERR_IMAGE_MASK,
         fail + "/Decode[0 0.5]>>"},
        {"stencil with a mask",
         With(stencil, [](auto& r) { r.maskObjectId = 22; }),
         {},
         PDF_ERR_IMAGE_MASK,
         fail + ">>"},
        {"JPX without colour space and bits",
         Record(4, 2, 0, 0),
         {PDF_FILTER_JPX},
         0,
         head + "/Length 6/Filter/JPXDecode>>"},
        {"no colour space without JPX",
         Record(4, 2, 8, 0),
         {},
         PDF_ERR_IMAGE_NO_COMPONENTS,
         "<</Length 0>>"},
        {"no bits without JPX",
         Record(4, 2, 0, PDF_CS_DEVICE_GRAY),
         {},
         PDF_ERR_IMAGE_BITS,
         fail + "/ColorSpace/DeviceGray>>"},
        {"the code for a missing ColorSpace",
         Record(4, 2, 8, PDF_IMAGE_NO_COLORSPACE_ENTRY),
         {},
         PDF_ERR_IMAGE_NO_COMPONENTS,
         "<</Length 0>>"},
        {"CMYK is never written",
         Record(4, 2, 8, PDF_CS_DEVICE_CMYK),
         {},
         PDF_ERR_IMAGE_COLORSPACE_WRITE,
         fail + ">>"},
        {"Lab has no count here",
         Record(4, 2, 8, PDF_CS_LAB),
         {},
         PDF_ERR_IMAGE_NO_COMPONENTS,
         "<</Length 0>>"},
        {"Indexed has no count here",
         Record(4, 2, 8, PDF_CS_INDEXED),
         {},
         PDF_ERR_IMAGE_NO_COMPONENTS,
         "<</Length 0>>"},
        {"CalGray by its object",
         With(Record(4, 2, 8, PDF_CS_CAL_GRAY), [](auto& r) { r.colorSpaceObjectId = 20; }),
         {},
         0,
         head + "/ColorSpace 20 0 R/BitsPerComponent 8/Length 6>>"},
        {"CalGray without its object",
         Record(4, 2, 8, PDF_CS_CAL_GRAY),
         {},
         PDF_ERR_IMAGE_COLORSPACE,
         fail + ">>"},
        {"ICC profile",
         With(Record(4, 2, 8, PDF_CS_ICC_BASED), [](auto& r) { r.colorSpaceObjectId = 21; }),
         {},
         0,
         head + "/ColorSpace[/ICCBased 21 0 R]/BitsPerComponent 8/Length 6>>"},
        {"ICC profile of five components",
         With(Record(4, 2, 8, PDF_CS_ICC_BASED), [](auto& r) { r.colorSpaceObjectId = 26; }),
         {},
         PDF_ERR_IMAGE_COLORSPACE,
         "<</Length 0>>"},
        {"ICC profile without N",
         With(Record(4, 2, 8, PDF_CS_ICC_BASED), [](auto& r) { r.colorSpaceObjectId = 27; }),
         {},
         PDF_ERR_IMAGE_COLORSPACE,
         "<</Length 0>>"},
        {"ICC profile missing",
         Record(4, 2, 8, PDF_CS_ICC_BASED),
         {},
         PDF_ERR_IMAGE_COLORSPACE,
         "<</Length 0>>"},
        {"a mask drops Interpolate",
         With(gray,
              [](auto& r) {
                  // Both fields are set so that the mask has something to suppress; the row after
                  // this one sets interpolate alone and gets the entry.
                  r.interpolate = 1;
                  r.maskObjectId = 22;
              }),
         {},
         0,
         head + "/ColorSpace/DeviceGray/BitsPerComponent 8/SMask 22 0 R/Length 6>>"},
        {"Interpolate without a mask",
         With(gray, [](auto& r) { r.interpolate = 1; }),
         {},
         0,
         head + "/ColorSpace/DeviceGray/BitsPerComponent 8/Interpolate true/Length 6>>"},
        {"mask that is no object",
         With(gray, [](auto& r) { r.maskObjectId = 999; }),
         {},
         PDF_ERR_IMAGE_NO_OBJECT,
         fail + "/ColorSpace/DeviceGray/BitsPerComponent 8>>"},
        {"mask that is no image",
         With(gray, [](auto& r) { r.maskObjectId = 25; }),
         {},
         PDF_ERR_IMAGE_KIND,
         fail + "/ColorSpace/DeviceGray/BitsPerComponent 8>>"},
        {"OC that is no object",
         With(gray, [](auto& r) { r.optionalContentObjectId = 999; }),
         {},
         PDF_ERR_IMAGE_NO_OBJECT,
         fail + "/ColorSpace/DeviceGray/BitsPerComponent 8>>"},
        {"Metadata that is no object",
         With(gray, [](auto& r) { r.metadataObjectId = 999; }),
         {},
         PDF_ERR_IMAGE_NO_OBJECT,
         fail + "/ColorSpace/DeviceGray/BitsPerComponent 8>>"},
    };
    // Each row has a document of its own, so entries left by a refused write can't reach the next
    // row.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ImageDocument document(Neighbours());
        PDF_Object_S* image = document.NewImage();
        PDF_Image_Properties_S record = WithIds(document, row.record);
        // An unknown ID stays unknown: 999 names no object.
        if (row.record.maskObjectId == 999) record.maskObjectId = 999999;
        // WithIds has already passed 999 through document.Id, so the test looks at the
        // untranslated row and overwrites the translated field.
        if (row.record.optionalContentObjectId == 999) record.optionalContentObjectId = 999999;
        if (row.record.metadataObjectId == 999) record.metadataObjectId = 999999;
        EXPECT_EQ(row.status, Write(document, image, record, row.filters));
        // The whole text is compared, so an entry in the wrong place fails just like a missing or
        // surplus one.
        EXPECT_EQ(row.dictionary, document.Dictionary(image));
    }
}

// What was written reads back as the record, less what reading does not fill.
TEST(PdfImageSetStream, WrittenRecordsReadBack) {
    ImageDocument document(Neighbours());
    auto gray = Record(5, 3, 8, PDF_CS_DEVICE_GRAY);
    // The IDs are set directly here, without WithIds, because the document already exists. The
    // stencil 23 is written as Mask, and reading has to bring it back into the same maskObjectId
    // field.
    gray.maskObjectId = document.Id(23);
    gray.metadataObjectId = document.Id(24);
    PDF_Object_S* image = document.NewImage();
    ASSERT_STATUS_OK(Write(document, image, gray));
    PDF_Image_Properties_S read;
    PDF_Stream_Properties_S stream;
    ASSERT_STATUS_OK(PDF_Image__Properties(image, &read, &stream));
    EXPECT_EQ(pdftest::Describe(gray), pdftest::Describe(read));
    // A 5 by 3 image of 8 bits would take 15 bytes, yet six are accepted: neither writing nor
    // reading compares the data length with the dimensions.
    EXPECT_EQ(6u, stream.dataLength);
    EXPECT_EQ(0u, stream.filterCount);
}

TEST(PdfImageSetStream, DctParametersFollowTheComponents) {
    ImageDocument document(Neighbours());
    for (uint64_t cs : {uint64_t{PDF_CS_DEVICE_RGB}, uint64_t{PDF_CS_DEVICE_GRAY}}) {
        PDF_Object_S* image = document.NewImage();
        // A filter as Filter returns it writes no DecodeParms for RGB, as the row "everything in
        // its order" shows, so colorTransform has to be set for the entry to appear.
        PDF_Filter_S dct = Filter(PDF_FILTER_DCT);
        dct.colorTransform = 0;  // written only for three components
        auto record = Record(4, 2, 8, cs);
        // The filter is passed by address because the call also writes to it: it stores the
        // component count of the image in colors, which is checked next.
        ASSERT_STATUS_OK(PDF_Image__Set_Stream(image, document.File(), &record,
                                               reinterpret_cast<const unsigned char*>("jpeg"), 4,
                                               &dct, 1));
        EXPECT_EQ(cs == PDF_CS_DEVICE_RGB ? 3 : 1, dct.colors);
        std::string written = document.Dictionary(image);
        // One expectation covers both directions: the entry must be there for RGB and must be
        // absent for grey, although both filters ask for it.
        EXPECT_EQ(cs == PDF_CS_DEVICE_RGB,
                  written.find("/DecodeParms<</ColorTransform 0>>") != std::string::npos)
            << written;
    }
}

TEST(PdfImageSetStream, RefusesWhatIsNoImage) {
    ImageDocument document(Neighbours());
    auto gray = Record(4, 2, 8, PDF_CS_DEVICE_GRAY);
    // Object 25 is a plain dictionary and object 21 a stream without Subtype Image; both get the
    // same refusal. A null image is refused earlier, as a bad argument.
    EXPECT_EQ(PDF_ERR_IMAGE_KIND, Write(document, document.Object(25), gray));
    EXPECT_EQ(PDF_ERR_IMAGE_KIND, Write(document, document.Object(21), gray));
    EXPECT_EQ(PDF_ERR_ARGUMENT,
              PDF_Image__Set_Stream(nullptr, document.File(), &gray, nullptr, 0, nullptr, 0));
}

// One replacement: the entries in before are appended to the dictionary of a 2 by 2 image of 8
// bits, and the record is then written over it.
struct DecodeRow {
    const char* name;
    std::string before;  // entries of the image being replaced
    PDF_Image_Properties_S record;
    std::vector<uint8_t> filters;
    long status;
    std::string decode;  // Decode as written afterwards, "" when there is none
    int digits = -1;     // decimals of the first value, when checked
};

// Returns the array with its brackets. "/Decode[" is eight characters long, so at + 7 is the
// opening bracket, and the count runs to the closing one: in "/Decode[1 0]" at position 0 the
// bracket closes at 11, giving 11 - 6 = 5 characters, "[1 0]". The bracket in the search text
// keeps DecodeParms from matching, and also makes a Decode held as a reference count as none.
std::string DecodeOf(ImageDocument& document, PDF_Object_S* image) {
    std::string text = document.Dictionary(image);
    size_t at = text.find("/Decode[");
    return at == std::string::npos ? "" : text.substr(at + 7, text.find(']', at) - at - 6);
}

// Replacing an image keeps its Decode, adjusted to the new record.
TEST(PdfImageSetStream, DecodeOfAReplacedImage) {
    const auto rgb = Record(2, 2, 8, PDF_CS_DEVICE_RGB);
    const auto gray = Record(2, 2, 8, PDF_CS_DEVICE_GRAY);
    auto inverted = [](PDF_Image_Properties_S r) {
        r.invertedDecode = 1;
        return r;
    };
    // Decode of an Indexed image counts in palette indexes, while the new record's colour spaces
    // count from 0 to 1, so the values are divided by 255. (0, 255) becomes (0, 1), and the (3, 0)
    // of a later row becomes 3 / 255 = 0.0118, written as 0.012.
    const std::string indexed = "/ColorSpace[/Indexed/DeviceRGB 1<000000FFFFFF>]/Decode[0 255]";
    // After any scaling, invertedDecode swaps each pair, and pairs that end up as (0, 1) are the
    // default and are dropped. So (0, 0.5) turns into (0.5, 0), while (1, 0) inverted becomes (0,
    // 1) and vanishes. Only an Indexed pair is repeated for three components; a plain [0 1] is too
    // short for RGB. On a refusal the old Decode stays as it was.
    const DecodeRow rows[] = {
        {"Indexed (0, 255) becomes three default pairs and goes", indexed, rgb, {}, 0, ""},
        {"Indexed (0, 255) inverted stays as three (1, 0) pairs",
         indexed,
         inverted(rgb),
         {},
         0,
         "[1 0 1 0 1 0]",
         3},
        {"Indexed to grey: one pair", indexed + "", inverted(gray), {}, 0, "[1 0]", 3},
        {"Indexed with an index range",
         "/ColorSpace[/Indexed/DeviceGray 3<00>]/Decode[3 0]",
         gray,
         {},
         0,
         "[0.012 0]",
         3},
        {"default pair goes", "/Decode[0 1]", gray, {}, 0, ""},
        {"pair swapped keeping its decimals",
         "/Decode[0 0.5]",
         inverted(gray),
         {},
         0,
         "[0.5 0]",
         1},
        {"inverted pair put right", "/Decode[1 0]", inverted(gray), {}, 0, ""},
        {"other pair stays", "/Decode[0.2 0.8]", gray, {}, 0, "[0.2 0.8]"},
        {"too short for three components", "/Decode[0 1]", rgb, {}, PDF_ERR_IMAGE_ENTRY, "[0 1]"},
        {"element not a number", "/Decode[0/One]", gray, {}, PDF_ERR_IMAGE_ENTRY, "[0 /One]"},
        {"Decode through a reference", "/Decode 30 0 R", gray, {}, PDF_ERR_IMAGE_ENTRY, ""},
        {"no components for an existing Decode",
         "/Decode[0 1]",
         Record(2, 2, 0, 0),
         {PDF_FILTER_JPX},
         PDF_ERR_IMAGE_DECODE_COMPONENTS,
         "[0 1]"},
        {"no components for a new Decode",
         "",
         inverted(Record(2, 2, 0, 0)),
         {PDF_FILTER_JPX},
         PDF_ERR_IMAGE_DECODE_COMPONENTS,
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto objects = Neighbours();
        objects[10] =
            StreamText("/Subtype/Image/Width 2/Height 2/BitsPerComponent 8" + row.before, "data");
        // The target of the row whose Decode is a reference. It is a proper array, so the refusal
        // in that row comes from the reference and not from the values.
        objects[30] = "[0 1]";
        ImageDocument document(objects);
        PDF_Object_S* image = document.Object(10);
        EXPECT_EQ(row.status, Write(document, image, row.record, row.filters));
        EXPECT_EQ(row.decode, DecodeOf(document, image));
        // The written text can't show the decimals: a 1 that carries three still prints as "1".
        // The stored number is therefore asked directly, and only for rows that state an
        // expectation.
        if (row.digits >= 0) {
            auto* decode = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type(
                PDF_Stream__Get_Value(document.Stream(10), "Decode"), PDF_DATA_ARRAY));
            double value = 0;
            int digits = 0;
            ASSERT_STATUS_OK(PDF_Array__Get_Number(decode, 0, &value, &digits));
            EXPECT_EQ(row.digits, digits);
        }
    }
}

// Keys set again move to the end, so a replaced image keeps the entries it had
// before them and its old data and filters are gone.
TEST(PdfImageSetStream, ReplacingMovesTheKeysSetAgain) {
    auto objects = Neighbours();
    objects[10] = StreamText(
        "/Type/XObject/Subtype/Image/Width 9/Height 9/ColorSpace/DeviceCMYK/BitsPerComponent "
        "1/Interpolate true/Name/Im1/Filter/CCITTFaxDecode/DecodeParms<</K -1>>",
        "old");
    ImageDocument document(objects);
    auto rgb = Record(2, 2, 8, PDF_CS_DEVICE_RGB);
    // The data is stored as given and not compressed by the call. "new data" is no Flate stream,
    // and it comes back byte for byte below, so a caller hands over data already encoded to match
    // the filters.
    ASSERT_STATUS_OK(Write(document, document.Object(10), rgb, {PDF_FILTER_FLATE}, "new data"));
    // Type and Name are not set by the write and stay in front. Interpolate and DecodeParms go
    // because the new record and filter have none, and the remaining entries follow in the order
    // of writing.
    EXPECT_EQ(
        "<</Type/XObject/Name/Im1/Subtype/Image/Width 2/Height 2/ColorSpace/DeviceRGB/"
        "BitsPerComponent 8/Length 8/Filter/FlateDecode>>",
        document.Dictionary(document.Object(10)));
    std::vector<unsigned char> data(8);
    uint64_t length = 0;
    ASSERT_STATUS_OK(PDF_Image__Get_Stream(document.Object(10), data.data(), data.size(), &length));
    EXPECT_EQ("new data", pdftest::Text(data));
}

}  // namespace

}  // namespace pdf_image_write_test
