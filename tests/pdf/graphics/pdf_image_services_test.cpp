// The image services beside reading and writing: inversion, the colour space
// as an object, Decode values, palettes, raw data, JBIG2 globals, masks, ICC
// profiles and copying optional content.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/pdf_image_test_support.h"
#include "test_support.h"

namespace {

using pdftest::ImageDocument;
using pdftest::StreamText;

// Callers append entries that begin with a slash, which also ends the number 8. ColorSpace is left
// to them.
const std::string kImage = "/Subtype/Image/Width 2/Height 2/BitsPerComponent 8";

std::string ImageText(const std::string& entries, const std::string& data = "data") {
    return StreamText(kImage + entries, data);
}

// Cuts the Decode array, brackets included, out of the dictionary as written. For "/Decode[1 0]"
// found at 0, the text starts at 7 and the bracket closes at 11, so 11 - 0 - 6 = 5 characters are
// taken: "[1 0]".
std::string DecodeText(ImageDocument& document, uint64_t number) {
    std::string text = document.Dictionary(document.Object(number));
    // The search would also stop at a longer name such as DecodeParms, so this helper suits images
    // that have no such entry before Decode.
    size_t at = text.find("/Decode");
    return at == std::string::npos ? "" : text.substr(at + 7, text.find(']', at) - at - 6);
}

// A value v becomes 1 - v, so 0.25 turns into 0.75 and 1 into 0. Without a Decode entry the
// default pair 0 1 of each component is inverted and written, which gives three pairs of 1 0 for
// DeviceRGB. That needs a component count, so Pattern and the CalGray array are refused.
TEST(PdfImageInvert, EveryDecodeValueTurnsOver) {
    const struct {
        const char* name;
        std::string entries;
        long status;
        // The array as written after the call, or empty when the image has none. It is compared
        // for failing rows too, which shows that a refusal leaves the entry alone. The writer puts
        // a space before a name, hence "[1 /Zero]" for an input of "[1/Zero]".
        std::string decode;
    } rows[] = {
        {"grey pair", "/ColorSpace/DeviceGray/Decode[0 1]", 0, "[1 0]"},
        {"fractions", "/ColorSpace/DeviceGray/Decode[0.25 1]", 0, "[0.75 0]"},
        {"no Decode: integer pairs", "/ColorSpace/DeviceRGB", 0, "[1 0 1 0 1 0]"},
        {"Decode of the wrong length is left alone", "/ColorSpace/DeviceRGB/Decode[0 1]",
         PDF_ERR_IMAGE_DECODE_LENGTH, "[0 1]"},
        {"Decode with a name is left alone", "/ColorSpace/DeviceGray/Decode[1/Zero]",
         PDF_ERR_IMAGE_DECODE_LENGTH, "[1 /Zero]"},
        {"colour-space array", "/ColorSpace[/CalGray<<>>]", PDF_ERR_IMAGE_NO_COMPONENTS, ""},
        {"name without a count", "/ColorSpace/Pattern", PDF_ERR_IMAGE_NO_COMPONENTS, ""},
        {"no colour space", "", PDF_ERR_IMAGE_ENTRY, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Invert changes the image in place, so each row needs a freshly opened document.
        ImageDocument document({{10, ImageText(row.entries)}});
        EXPECT_EQ(row.status, PDF_Image__Invert(document.Object(10), document.File()));
        EXPECT_EQ(row.decode, DecodeText(document, 10));
    }
    ImageDocument document({{10, "<</Type/OCG/Name(x)>>"}});
    EXPECT_EQ(PDF_ERR_IMAGE_KIND, PDF_Image__Invert(document.Object(10), document.File()));
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Image__Invert(nullptr, document.File()));
}

TEST(PdfImageColorspaceToObject, ReferencedOrCopiedIntoANewObject) {
    ImageDocument document({
        {10, ImageText("/ColorSpace 20 0 R")},
        {11, ImageText("/ColorSpace[/ICCBased 21 0 R]")},
        {12, ImageText("")},
        {20, "[/CalRGB<<>>]"},
        {21, StreamText("/N 3", "icc")},
    });
    PDF_File_S* file = document.File();
    uint64_t id = 0;
    // Image 10 already refers to an object for its colour space, so the call hands back the ID of
    // object 20.
    ASSERT_STATUS_OK(PDF_Image__ColorspaceToObject(document.Object(10), file, &id));
    EXPECT_EQ(document.Id(20), id);

    // Taken before the second call, so that the copy must show as exactly one more entry.
    size_t registered = file->mainSection->count;
    ASSERT_STATUS_OK(PDF_Image__ColorspaceToObject(document.Object(11), file, &id));
    ASSERT_EQ(registered + 1, file->mainSection->count);
    PDF_Object_S* made = PdfXrefTrailerGetObjectById(file->mainSection, id);
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(PDF_OBJECT_NONE, made->kind);
    // The copy refers to the same profile; the image keeps its own array.
    auto* array = static_cast<PDF_Array_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(made), PDF_DATA_ARRAY));
    ASSERT_NE(nullptr, array);
    // Element 1 of the array is the profile reference. Comparing object pointers shows that the
    // profile stream itself was not duplicated.
    EXPECT_EQ(document.Object(21),
              PDF_Data_Object__Get_Referenced_Object(PDF_Array__Get_Data(array, 1)));
    // Were the image changed to refer to the new object, this entry would be a reference and no
    // longer an array.
    EXPECT_EQ(PDF_DATA_ARRAY,
              PDF_Data_Object__Type(PDF_Stream__Get_Value(document.Stream(11), "ColorSpace")));

    EXPECT_EQ(PDF_ERR_IMAGE_ENTRY, PDF_Image__ColorspaceToObject(document.Object(12), file, &id));
    EXPECT_EQ(PDF_ERR_IMAGE_KIND, PDF_Image__ColorspaceToObject(document.Object(20), file, &id));
}

TEST(PdfImageDecodeArray, ValuesOrDefaultPairs) {
    ImageDocument document({
        {10, ImageText("/ColorSpace/DeviceRGB")},
        {11, ImageText("/ColorSpace/DeviceGray/Decode 20 0 R")},
        {12, ImageText("/ColorSpace/DeviceGray/Decode[1/Zero]")},
        {20, "[1 0.5 0.25 0]"},
    });
    // The value -1 occurs in none of the expected results, so a slot that still holds it was not
    // written.
    std::vector<double> values(5, -1.0);
    ASSERT_STATUS_OK(PDF_Image__Get_Image_Decode_Array(document.Object(10), values.data(), 5));
    // DeviceRGB would need six values, but a buffer of five is no error when the pairs are
    // defaults. Two whole pairs are written and the fifth slot stays untouched.
    EXPECT_EQ((std::vector<double>{0, 1, 0, 1, -1}), values);
    ASSERT_STATUS_OK(PDF_Image__Get_Image_Decode_Array(document.Object(11), values.data(), 4));
    EXPECT_EQ((std::vector<double>{1, 0.5, 0.25, 0, -1}), values);
    // An actual Decode array must fit completely: its four values are refused for a buffer of
    // three, unlike the default pairs above. The number of values is not held against the single
    // component of DeviceGray.
    EXPECT_EQ(PDF_ERR_IMAGE_BUFFER,
              PDF_Image__Get_Image_Decode_Array(document.Object(11), values.data(), 3));
    // A name among the values gives the argument status here, where Invert reports a wrong Decode
    // length for the same array.
    EXPECT_EQ(PDF_ERR_ARGUMENT,
              PDF_Image__Get_Image_Decode_Array(document.Object(12), values.data(), 4));
    // A null buffer is accepted together with a length of 0.
    EXPECT_STATUS_OK(PDF_Image__Get_Image_Decode_Array(document.Object(10), nullptr, 0));
    EXPECT_EQ(PDF_ERR_IMAGE_KIND,
              PDF_Image__Get_Image_Decode_Array(document.Object(20), values.data(), 4));
}

// Stops at the shorter of count and the vector, so a buffer that is too small gives a shorter text
// and not a read past its end.
std::string Hex(const std::vector<unsigned char>& bytes, size_t count) {
    std::string out;
    // Two hex digits and the terminating zero that snprintf writes.
    char pair[3];
    for (size_t i = 0; i < count && i < bytes.size(); ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        out += pair;
    }
    return out;
}

TEST(PdfImageIndexedColors, PalettesOfEveryForm) {
    const struct {
        const char* name;
        std::string colorSpace;
        long status;
        // Checked for failing rows too: the outputs keep what was read before the failure. A bad
        // lookup still reports its base, while a bad base leaves 0.
        int32_t base;
        // Accepted values run from 0 to 255 and must be written directly: 23 0 R is refused
        // although it refers to 1, while base and lookup may be references. A refused index reads
        // as 0.
        int64_t highest;
        // Expected bytes as hex digits. In the first row the odd last digit is completed with 0,
        // so "00ff0" gives 00ff00. In the second the C++ escapes leave \001\(\\a in the file,
        // which decodes to 01 28 5c 61.
        std::string palette;
        // Large enough by default. Two rows shrink it by one below their palettes: 5 for six bytes
        // and 2 for three.
        uint64_t bufferSize = 16;
    } rows[] = {
        {"hex string", "[/Indexed/DeviceRGB 1<FF0000 00ff0>]", 0, PDF_CS_DEVICE_RGB, 1,
         "ff000000ff00"},
        {"literal string with escapes", "[/Indexed/DeviceGray 3(\\001\\(\\\\a)]", 0,
         PDF_CS_DEVICE_GRAY, 3, "01285c61"},
        {"stream", "[/Indexed/DeviceGray 2 20 0 R]", 0, PDF_CS_DEVICE_GRAY, 2, "0a0b0c"},
        {"ICC base", "[/Indexed[/ICCBased 21 0 R]0<808080>]", 0, PDF_CS_ICC_BASED, 0, "808080"},
        {"referenced pieces", "22 0 R", 0, PDF_CS_DEVICE_GRAY, 1, "0102"},
        {"palette larger than the buffer", "[/Indexed/DeviceRGB 1<FF0000 00ff00>]",
         PDF_ERR_IMAGE_BUFFER, PDF_CS_DEVICE_RGB, 1, "", 5},
        {"stream larger than the buffer", "[/Indexed/DeviceGray 2 20 0 R]", PDF_ERR_IMAGE_BUFFER,
         PDF_CS_DEVICE_GRAY, 2, "", 2},
        {"not Indexed", "[/CalGray<<>>]", PDF_ERR_IMAGE_COLORSPACE, 0, 0, ""},
        {"a name", "/DeviceRGB", PDF_ERR_IMAGE_ENTRY, 0, 0, ""},
        {"base a number", "[/Indexed 3 1<00>]", PDF_ERR_IMAGE_COLORSPACE, 0, 0, ""},
        {"highest index through a reference", "[/Indexed/DeviceGray 23 0 R<00>]",
         PDF_ERR_IMAGE_COLORSPACE, PDF_CS_DEVICE_GRAY, 0, ""},
        {"highest index beyond 255", "[/Indexed/DeviceGray 300<00>]", PDF_ERR_IMAGE_COLORSPACE,
         PDF_CS_DEVICE_GRAY, 0, ""},
        {"negative highest index", "[/Indexed/DeviceGray -1<00>]", PDF_ERR_IMAGE_COLORSPACE,
         PDF_CS_DEVICE_GRAY, 0, ""},
        {"lookup a number", "[/Indexed/DeviceGray 0 7]", PDF_ERR_IMAGE_COLORSPACE,
         PDF_CS_DEVICE_GRAY, 0, ""},
        {"lookup stream of a filter not decoded here", "[/Indexed/DeviceGray 1 24 0 R]",
         PDF_ERR_FILTER_UNSUPPORTED, PDF_CS_DEVICE_GRAY, 1, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ImageDocument document({
            {10, ImageText("/ColorSpace " + row.colorSpace)},
            {20, StreamText("", "\x0a\x0b\x0c")},
            {21, StreamText("/N 3", "icc")},
            {22, "[/Indexed 25 0 R 1 26 0 R]"},
            {23, "1"},
            {24, StreamText("/Filter/DCTDecode", "jpeg")},
            {25, "/DeviceGray"},
            {26, "<0102>"},
        });
        // None of these start values is an expected result, so a failing call must still have set
        // all three outputs.
        int32_t base = -1;
        uint64_t iccId = 99;
        int64_t highest = -1;
        std::vector<unsigned char> palette(row.bufferSize);
        EXPECT_EQ(row.status,
                  PDF_Image__Get_Indexed_Colors(document.Object(10), document.File(), &base, &iccId,
                                                &highest, palette.data(), palette.size()));
        EXPECT_EQ(row.base, base);
        EXPECT_EQ(row.highest, highest);
        // The profile ID is set for an ICC base and must be 0 for the others, replacing the 99
        // from above.
        EXPECT_EQ(row.base == PDF_CS_ICC_BASED ? document.Id(21) : 0u, iccId);
        if (row.status == 0) {
            // Two digits stand for one byte, so half the text length is the number of bytes
            // compared. The rest of the buffer is not looked at.
            EXPECT_EQ(row.palette, Hex(palette, row.palette.size() / 2));
        }
    }
}

// A Flate-coded lookup stream, coded by zlib-flate, is decoded before it is copied.
TEST(PdfImageIndexedColors, FlateLookupStreamIsDecoded) {
    // The skip returns from the test at once, so nothing below runs without the tool.
    if (!paperon::test::hasTool("zlib-flate")) GTEST_SKIP() << "zlib-flate (qpdf) is missing";
    paperon::test::ScopedTempDir dir;
    // The bytes contain no zero, which would end the string early when it is built from a literal.
    std::string plain = "\x10\x20\x30\x40\x50\x60";
    paperon::test::writeFile(dir.file("plain"), pdftest::Bytes(plain));
    // The quotes keep the paths whole in the shell, which also does the redirecting.
    auto run = paperon::test::runCommand("zlib-flate -compress < '" + dir.file("plain") + "' > '" +
                                         dir.file("coded") + "'");
    ASSERT_EQ(0, run.exitCode) << run.output;
    auto coded = paperon::test::readFile(dir.file("coded"));
    ImageDocument document({
        {10, ImageText("/ColorSpace[/Indexed/DeviceRGB 1 20 0 R]")},
        {20, StreamText("/Filter/FlateDecode", pdftest::Text(coded))},
    });
    int32_t base = 0;
    uint64_t iccId = 0;
    int64_t highest = 0;
    // Two RGB entries make 2 * 3 = 6 bytes, so the buffer fits the decoded palette with nothing to
    // spare.
    std::vector<unsigned char> palette(6);
    ASSERT_STATUS_OK(PDF_Image__Get_Indexed_Colors(document.Object(10), document.File(), &base,
                                                   &iccId, &highest, palette.data(), 6));
    EXPECT_EQ(plain, pdftest::Text(palette));
}

TEST(PdfImageData, RawDataFiltersAndJbig2Globals) {
    ImageDocument document({
        {10, ImageText("/Filter/JBIG2Decode/DecodeParms<</JBIG2Globals 20 0 R>>", "page")},
        {11,
         ImageText("/Filter[/FlateDecode/JBIG2Decode]/DecodeParms[null<</JBIG2Globals 20 0 R>>]",
                   "page")},
        {14, ImageText("/Filter/JBIG2Decode/DecodeParms[<</JBIG2Globals 21 0 R>><</JBIG2Globals 20 "
                       "0 R>>]",
                       "page")},
        {12, ImageText("/Filter/JBIG2Decode/DecodeParms<</JBIG2Globals<<>>>>", "page")},
        {13, ImageText("/Filter/JBIG2Decode", "page")},
        {20, StreamText("", "global segments")},
        {21, "<</not a stream true>>"},
    });
    std::vector<unsigned char> buffer(32);
    uint64_t length = 0;
    ASSERT_STATUS_OK(
        PDF_Image__Get_JBIG2Globals(document.Object(10), buffer.data(), buffer.size(), &length));
    // The buffer has 32 bytes and the globals 15, so the comparison has to stop at the reported
    // length.
    EXPECT_EQ("global segments", std::string(buffer.begin(), buffer.begin() + length));
    // The first dictionary whose globals are a stream.
    length = 0;
    // The first dictionary points to object 21, which is no stream, so the search passes over it
    // and goes on to object 20. The length was reset beforehand, so the 15 must come from this
    // call.
    ASSERT_STATUS_OK(
        PDF_Image__Get_JBIG2Globals(document.Object(14), buffer.data(), buffer.size(), &length));
    EXPECT_EQ(15u, length);
    length = 0;
    // The null that stands for the Flate filter's parameters is skipped in the same way.
    ASSERT_STATUS_OK(
        PDF_Image__Get_JBIG2Globals(document.Object(11), buffer.data(), buffer.size(), &length));
    EXPECT_EQ(15u, length);
    // One byte too few for the 15. The length is reported even so, which tells a caller how large
    // the buffer has to be.
    EXPECT_EQ(PDF_ERR_IMAGE_BUFFER,
              PDF_Image__Get_JBIG2Globals(document.Object(10), buffer.data(), 14, &length));
    EXPECT_EQ(15u, length);
    // Globals written as a direct dictionary count as absent, with the same status as an image
    // that has no DecodeParms at all.
    EXPECT_EQ(PDF_ERR_IMAGE_NO_JBIG2_GLOBALS,
              PDF_Image__Get_JBIG2Globals(document.Object(12), buffer.data(), 32, &length));
    EXPECT_EQ(PDF_ERR_IMAGE_NO_JBIG2_GLOBALS,
              PDF_Image__Get_JBIG2Globals(document.Object(13), buffer.data(), 32, &length));

    // The stored bytes come back as they are: the image names JBIG2Decode, yet "page" is returned
    // without decoding.
    ASSERT_STATUS_OK(PDF_Image__Get_Stream(document.Object(13), buffer.data(), 4, &length));
    EXPECT_EQ("page", std::string(buffer.begin(), buffer.begin() + 4));
    EXPECT_EQ(PDF_ERR_IMAGE_BUFFER,
              PDF_Image__Get_Stream(document.Object(13), buffer.data(), 3, &length));
    // The call takes no array size, so the caller must provide room for all filters of the image;
    // object 11 has two.
    PDF_Filter_S filters[2] = {};
    ASSERT_STATUS_OK(PDF_Image__Get_Filters(document.Object(11), filters));
    EXPECT_EQ(PDF_FILTER_FLATE, filters[0].filter);
    EXPECT_EQ(PDF_FILTER_JBIG2, filters[1].filter);
    // Parameters belong to the filter at the same position, so the globals appear in the second
    // record, given as an object ID.
    EXPECT_EQ(document.Id(20), filters[1].jbig2Globals);
    EXPECT_EQ(PDF_ERR_IMAGE_KIND, PDF_Image__Get_Filters(document.Object(21), filters));
}

TEST(PdfImageSetMask, StencilAsMaskOtherImagesAsSoftMask) {
    ImageDocument document({
        {10, ImageText("/ColorSpace/DeviceRGB/Mask[0 1 0 1 0 1]")},
        {11, ImageText("/ImageMask true")},
        {20, StreamText("/Subtype/Image/Width 2/Height 2/ImageMask true", "ab")},
        {21, ImageText("/ColorSpace/DeviceGray")},
        {22, "<</Type/OCG/Name(x)>>"},
    });
    PDF_File_S* file = document.File();
    // Object 21 is an ordinary grey image, so it goes in as SMask, and the colour-key Mask array
    // must disappear with it.
    ASSERT_STATUS_OK(PDF_Image__Set_Mask(document.Object(10), file, document.Object(21)));
    // The leading slash keeps this search from matching inside "/SMask".
    EXPECT_EQ(std::string::npos, document.Dictionary(document.Object(10)).find("/Mask"));
    EXPECT_NE(std::string::npos, document.Dictionary(document.Object(10)).find("/SMask 21 0 R"));
    // This depends on the call before it: the SMask set there has to give way when the stencil
    // goes in as Mask.
    ASSERT_STATUS_OK(PDF_Image__Set_Mask(document.Object(10), file, document.Object(20)));
    EXPECT_EQ(std::string::npos, document.Dictionary(document.Object(10)).find("/SMask"));
    EXPECT_NE(std::string::npos, document.Dictionary(document.Object(10)).find("/Mask 20 0 R"));

    // Object 11 is itself a stencil mask and cannot be given a mask.
    EXPECT_EQ(PDF_ERR_IMAGE_MASK,
              PDF_Image__Set_Mask(document.Object(11), file, document.Object(21)));
    EXPECT_EQ(PDF_ERR_IMAGE_KIND,
              PDF_Image__Set_Mask(document.Object(10), file, document.Object(22)));
    // Null is refused, so it is no way of removing a mask.
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Image__Set_Mask(document.Object(10), file, nullptr));
}

TEST(PdfImageSetIccProfile, ColorSpaceNamesTheProfile) {
    ImageDocument document({
        {10, ImageText("/ColorSpace/DeviceRGB/Decode[0 1 0 1 0 1]")},
        {20, StreamText("/N 3", "icc")},
    });
    ASSERT_STATUS_OK(
        PDF_Image__Set_ICC_Profile(document.Object(10), document.File(), document.Object(20)));
    // The whole dictionary is compared to show that nothing but the colour space changed. The new
    // ColorSpace stands last, after Length, and the Decode array is kept.
    EXPECT_EQ(
        "<</Subtype/Image/Width 2/Height 2/BitsPerComponent 8/Decode[0 1 0 1 0 1]/Length "
        "4/ColorSpace[/ICCBased 20 0 R]>>",
        document.Dictionary(document.Object(10)));
    PDF_Image_Properties_S read;
    PDF_Stream_Properties_S stream;
    // Reading the image back shows that the two calls agree: the reported ID is that of the
    // profile, not of the array around it.
    ASSERT_STATUS_OK(PDF_Image__Properties(document.Object(10), &read, &stream));
    EXPECT_EQ(uint64_t{PDF_CS_ICC_BASED}, read.colorSpace);
    EXPECT_EQ(document.Id(20), read.colorSpaceObjectId);
    EXPECT_EQ(PDF_ERR_ARGUMENT,
              PDF_Image__Set_ICC_Profile(document.Object(10), document.File(), nullptr));
}

TEST(PdfImageCopyOptionalContent, TargetTakesTheSourceValue) {
    ImageDocument document({
        {10, ImageText("/OC 20 0 R")},
        {11, ImageText("/OC<</Type/OCMD/OCGs 20 0 R>>")},
        {12, ImageText("")},
        {13, ImageText("/OC 20 0 R")},
        {14, ImageText("")},
        {20, "<</Type/OCG/Name(x)>>"},
    });
    PDF_File_S* file = document.File();
    ASSERT_STATUS_OK(
        PDF_Image__Copy_Optional_Content_Setting(document.Object(10), document.Object(12), file));
    // A reference is copied as a reference, so both images share object 20.
    EXPECT_EQ(document.Object(20), PDF_Data_Object__Get_Referenced_Object(
                                       PDF_Stream__Get_Value(document.Stream(12), "OC")));
    // Image 12 now has an OC of its own from the previous call, and the direct dictionary must
    // replace it.
    ASSERT_STATUS_OK(
        PDF_Image__Copy_Optional_Content_Setting(document.Object(11), document.Object(12), file));
    EXPECT_NE(std::string::npos,
              document.Dictionary(document.Object(12)).find("/OC<</Type/OCMD/OCGs 20 0 R>>"));
    // A source without OC changes nothing.
    ASSERT_STATUS_OK(
        PDF_Image__Copy_Optional_Content_Setting(document.Object(14), document.Object(13), file));
    EXPECT_EQ(PDF_ERR_IMAGE_KIND, PDF_Image__Copy_Optional_Content_Setting(
                                      document.Object(2), document.Object(13), file));
    EXPECT_EQ(PDF_ERR_IMAGE_KIND, PDF_Image__Copy_Optional_Content_Setting(
                                      document.Object(13), document.Object(20), file));
    // Checked last, so it covers three calls at once: the source without OC and the two refused
    // ones must all have left image 13 as it was.
    EXPECT_EQ(document.Object(20), PDF_Data_Object__Get_Referenced_Object(
                                       PDF_Stream__Get_Value(document.Stream(13), "OC")));
}

}  // namespace
