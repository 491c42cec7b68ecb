// Images written here, painted on a page built here and written through the
// section writer: qpdf checks the file, and poppler's pdfimages lists each
// image with the type, colour, components and bits we wrote; our reader gives
// back the records.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "graphics/pdf_image_test_support.h"
#include "objects/pdf_containers.h"
#include "pdf_written_page.h"
#include "support/pdf_misc.h"
#include "test_support.h"

namespace {

using pdftest::Filter;
using pdftest::Record;

// Sixteen pixels fill exactly two bytes at 1 bit, so packed rows need no padding. At 8 bits the
// image takes 128 bytes in grey and 384 in RGB.
constexpr uint64_t kWidth = 16, kHeight = 8;

// Rows of samples: `components` bytes a pixel at 8 bits, or packed 1-bit rows.
std::string Samples(int components, int bits) {
    std::string data;
    if (bits == 1) {
        // Even rows are F0 3C and odd rows 0F 3C, 16 bytes in all; components plays no part here.
        // The first byte is made a std::string because a char plus a literal would be pointer
        // arithmetic, not joining.
        for (uint64_t y = 0; y < kHeight; ++y)
            data += std::string(1, y % 2 ? '\x0F' : '\xF0') + "\x3C";
        return data;
    }
    // Pixel by pixel with the components interleaved. Component 0 changes only along x; the others
    // also change with y. At x 15, y 7, c 2 the sum is 240 + 448 = 688, stored as 176.
    for (uint64_t y = 0; y < kHeight; ++y)
        for (uint64_t x = 0; x < kWidth; ++x)
            for (int c = 0; c < components; ++c)
                data += static_cast<char>((x * 16 + y * 32 * static_cast<uint64_t>(c)) % 256);
    return data;
}

// Serves both for rows parsed from the tool and for expected rows in the test's table. There the
// object stays 0, since the number is known only once the image is registered, and an empty type
// means that no row is expected.
struct ListRow {
    std::string type, color;
    int components = 0, bits = 0;
    std::string encoding, interpolate;
    uint64_t object = 0;
};

// pdfimages -list, one row per image painted (and per mask), in paint order.
std::vector<ListRow> ListImages(const std::string& path) {
    auto run = paperon::test::runCommand("pdfimages -list '" + path + "'");
    EXPECT_EQ(0, run.exitCode) << run.output;
    std::vector<ListRow> rows;
    std::istringstream lines(run.output);
    std::string line;
    // Drops the column titles and the dashes below them, and stops early if the output is shorter
    // than that.
    for (int skip = 0; skip < 2 && std::getline(lines, line); ++skip) {
    }
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        ListRow row;
        int page = 0, number = 0;
        // Width and height are read only to get past their columns; they are not kept.
        uint64_t width = 0, height = 0;
        if (fields >> page >> number >> row.type >> width >> height >> row.color >>
            row.components >> row.bits >> row.encoding >> row.interpolate >> row.object)
            rows.push_back(row);
    }
    return rows;
}

// Holds one document while a test fills it. Images are written and painted first, each Paint
// adding to contentText, and WriteFile comes last to put that text into the page's content stream.
class PdfImageOracle : public pdftest::WrittenPageTest {
  protected:
    void SetUp() override {
        WrittenPageTest::SetUp();
        if (!paperon::test::hasTool("qpdf") || !paperon::test::hasTool("pdfimages") ||
            !paperon::test::hasTool("opj_compress"))
            GTEST_SKIP() << "qpdf, pdfimages (poppler-utils) or opj_compress (OpenJPEG) missing";
        // The catalog and the page refer to objects 5 and 4 before these exist. The content stream
        // must therefore be registered first and the group second, right after the objects made
        // here; the last assertion catches a shift in the numbering.
        ASSERT_NO_FATAL_FAILURE(StartFile(
            "<</Type/Catalog/Pages 2 0 R/OCProperties<</OCGs[5 0 R]/D<</ON[5 0 R]/OFF[]>>>>>>",
            "<</Type/Page/Parent 2 0 R/MediaBox[0 0 400 200]/Resources<</XObject<<>>>>"
            "/Contents 4 0 R>>"));
        content = NewStreamObject();
        group = Parsed("<</Type/OCG/Name(Layer)>>");
        Register(group);
        ASSERT_EQ(5u, PDF_Object__Number(group));
    }
    // Builds from the inside out: the stream, the data object around it, then the object, which
    // Register adds to the file so that others can refer to it.
    PDF_Object_S* NewStreamObject(int32_t kind = PDF_OBJECT_STREAM) {
        PDF_Stream_S* stream = nullptr;
        EXPECT_STATUS_OK(PDF_Stream__New_Empty(&stream, file));
        PDF_Data_Object_S* value = nullptr;
        EXPECT_STATUS_OK(PDF_Data_Object__New(&value, file, PDF_DATA_STREAM, stream));
        PDF_Object_S* object = nullptr;
        EXPECT_STATUS_OK(PDF_Object__New(&object, file, value, 0, 0, kind));
        Register(object);
        return object;
    }
    // The cast is unchecked, so the object must hold a stream, as those from NewStreamObject do.
    static PDF_Stream_S* StreamOf(PDF_Object_S* object) {
        return static_cast<PDF_Stream_S*>(PDF_Object__Get_Data(object)->data);
    }
    // The filters describe data that is already coded; nothing is encoded here. With no filters
    // the pointer may be null, and the count of 0 goes with it.
    PDF_Object_S* WriteImage(const PDF_Image_Properties_S& record, const std::string& data,
                             std::vector<PDF_Filter_S> filters = {}) {
        PDF_Object_S* image = NewStreamObject(PDF_OBJECT_IMAGE);
        EXPECT_STATUS_OK(PDF_Image__Set_Stream(image, file, &record,
                                               reinterpret_cast<const unsigned char*>(data.data()),
                                               data.size(), filters.data(), filters.size()));
        return image;
    }
    // Paints the image in the next slot of a 5 x 2 grid.
    void Paint(PDF_Object_S* image) {
        // The same name goes into the page's XObject resources and the Do operator, and the
        // counter keeps it unique.
        std::string name = "Im" + std::to_string(painted);
        ASSERT_STATUS_OK(
            PDF_Dictionary__Add_Reference(PageResources("XObject"), file, name.c_str(), image));
        // Each image is drawn 64 by 32, the 2 to 1 shape of its 16 by 8 samples. With painted 6
        // the corner is x 10 + 78 = 88, y 20 + 90 = 110. Ten slots fit the 400 by 200 page; an
        // eleventh would start at y 200, its top edge.
        contentText += "q 64 0 0 32 " + std::to_string(10 + 78 * (painted % 5)) + " " +
                       std::to_string(20 + 90 * (painted / 5)) + " cm /" + name + " Do Q\n";
        ++painted;
    }
    std::string WriteFile() {
        // The content is set only now because contentText grows with each Paint; an image painted
        // after this call would not be on the page.
        PDF_Stream_S* stream = StreamOf(content);
        EXPECT_STATUS_OK(PDF_Stream__Set_Stream(
            stream, reinterpret_cast<const unsigned char*>(contentText.data()),
            contentText.size()));
        return WriteSection(false);
    }

    PDF_Object_S* content = nullptr;
    PDF_Object_S* group = nullptr;
    std::string contentText;
    int painted = 0;
    paperon::test::ScopedTempDir dir;
};

// What reading gives back for a written record: the entries reading has no
// field for are cleared, and a record that wrote no ColorSpace reads as such.
PDF_Image_Properties_S ReadBack(PDF_Image_Properties_S record) {
    record.invertedDecode = 0;
    record.decodeMaximum = 1.0;
    // The flag is taken from the id before the next line clears it; the other way round it would
    // always be 0.
    record.hasOptionalContent = record.optionalContentObjectId ? 1 : 0;
    record.optionalContentObjectId = 0;
    // Follows the writer's rule that an image with a mask gets no Interpolate entry.
    if (record.maskObjectId) record.interpolate = 0;
    // A stencil record carries DeviceGray here but is written without a ColorSpace, and so is a
    // JPX record with colour space 0. Both read back with the same marker.
    if (record.imageMask || record.colorSpace == 0)
        record.colorSpace = PDF_IMAGE_NO_COLORSPACE_ENTRY;
    return record;
}

// Each row of the table is checked twice: its record is read back from the object in memory right
// after writing, and its listing is compared once the whole file has been saved.
TEST_F(PdfImageOracle, PaintedImagesAreListedAsWritten) {
    // A binary PPM, whose header gives the same 16 by 8 size and a maximum of 255, followed by the
    // 384 RGB bytes. Two resolution levels are asked for, which suits an image only 8 rows high.
    std::string ppm = "P6\n16 8\n255\n" + Samples(3, 8);
    paperon::test::writeFile(dir.file("in.ppm"), pdftest::Bytes(ppm));
    auto encoded = paperon::test::runCommand("opj_compress -n 2 -i '" + dir.file("in.ppm") +
                                             "' -o '" + dir.file("out.jp2") + "'");
    ASSERT_EQ(0, encoded.exitCode) << encoded.output;
    std::string jpx = pdftest::Text(paperon::test::readFile(dir.file("out.jp2")));
    auto profileBytes = paperon::test::readFile("/usr/share/color/icc/sRGB.icc");

    // Colour spaces as objects of their own.
    PDF_Object_S* calRgb = Parsed("[/CalRGB<</WhitePoint[0.9505 1 1.089]/Gamma[2.2 2.2 2.2]>>]");
    // Registered so that it has an id, which is how a record refers to its colour space.
    Register(calRgb);
    PDF_Object_S* profile = NewStreamObject();
    ASSERT_STATUS_OK(
        PDF_Stream__Set_Stream(StreamOf(profile), profileBytes.data(), profileBytes.size()));
    // N must match the profile's three channels; the ICC row below expects three components.
    ASSERT_STATUS_OK(PDF_Stream__Set_Number(StreamOf(profile), "N", 0, 3));

    struct Row {
        const char* name;
        PDF_Image_Properties_S record;
        std::string data;
        std::vector<PDF_Filter_S> filters;
        ListRow listed;  // the image's row; its mask's follows when it has one
        ListRow maskListed{};
    };
    auto gray = Record(kWidth, kHeight, 8, PDF_CS_DEVICE_GRAY);
    auto rgb = Record(kWidth, kHeight, 8, PDF_CS_DEVICE_RGB);
    auto stencil = Record(kWidth, kHeight, 1, PDF_CS_DEVICE_GRAY);
    // The colour space set by Record stays in place but has no effect once this flag is set.
    stencil.imageMask = 1;
    // The masks are written before the records that name their ids and are never painted
    // themselves. They reach the listing only through the images that use them.
    PDF_Object_S* softMask = WriteImage(gray, Samples(1, 8));
    PDF_Object_S* stencilMask = WriteImage(stencil, Samples(1, 1));

    std::vector<Row> rows;
    rows.push_back({"grey", gray, Samples(1, 8), {}, {"image", "gray", 1, 8, "image", "no"}});
    rows.push_back({"RGB", rgb, Samples(3, 8), {}, {"image", "rgb", 3, 8, "image", "no"}});
    auto cal = Record(kWidth, kHeight, 8, PDF_CS_CAL_RGB);
    cal.colorSpaceObjectId = PDF_Object__ID(calRgb);
    rows.push_back({"CalRGB", cal, Samples(3, 8), {}, {"image", "rgb", 3, 8, "image", "no"}});
    auto icc = Record(kWidth, kHeight, 8, PDF_CS_ICC_BASED);
    icc.colorSpaceObjectId = PDF_Object__ID(profile);
    rows.push_back({"ICC", icc, Samples(3, 8), {}, {"image", "icc", 3, 8, "image", "no"}});
    // Bits and colour space are 0 in the record because the JPEG 2000 data carries both. The
    // listing still shows rgb, 3 components and 8 bits.
    rows.push_back({"JPX without bits",
                    Record(kWidth, kHeight, 0, 0),
                    jpx,
                    {Filter(PDF_FILTER_JPX)},
                    {"image", "rgb", 3, 8, "jpx", "no"}});
    auto masked = rgb;
    masked.maskObjectId = PDF_Object__ID(softMask);
    masked.interpolate = 1;  // dropped: Interpolate is never written with a mask
    rows.push_back({"soft mask, Interpolate dropped",
                    masked,
                    Samples(3, 8),
                    {},
                    {"image", "rgb", 3, 8, "image", "no"},
                    {"smask", "gray", 1, 8, "image", "no"}});
    // The same field serves for both kinds of mask. The object it points to decides whether the
    // listing says "smask" or "mask".
    auto stencilled = gray;
    stencilled.maskObjectId = PDF_Object__ID(stencilMask);
    rows.push_back({"stencil as mask",
                    stencilled,
                    Samples(1, 8),
                    {},
                    {"image", "gray", 1, 8, "image", "no"},
                    {"mask", "-", 1, 1, "image", "no"}});
    rows.push_back({"stencil", stencil, Samples(1, 1), {}, {"stencil", "-", 1, 1, "image", "no"}});
    // Must stay the last row of the table, since the Decode and optional content checks after the
    // loop use images.back().
    auto inverted = gray;
    inverted.invertedDecode = 1;
    inverted.interpolate = 1;
    inverted.optionalContentObjectId = PDF_Object__ID(group);
    rows.push_back({"inverted, Interpolate, optional content",
                    inverted,
                    Samples(1, 8),
                    {},
                    {"image", "gray", 1, 8, "image", "yes"}});

    // Runs parallel to rows: the image at an index belongs to the row at that index, which the
    // final comparison relies on.
    std::vector<PDF_Object_S*> images;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        images.push_back(WriteImage(row.record, row.data, row.filters));
        Paint(images.back());
        PDF_Image_Properties_S read;
        PDF_Stream_Properties_S stream;
        ASSERT_STATUS_OK(PDF_Image__Properties(images.back(), &read, &stream));
        EXPECT_EQ(pdftest::Describe(ReadBack(row.record)), pdftest::Describe(read));
        // Equal lengths show that the bytes were stored as passed, also for the JPX data with its
        // filter.
        EXPECT_EQ(row.data.size(), stream.dataLength);
    }
    double decode[2] = {};
    // One grey component needs one pair. The plain order would be 0 1, so 1 0 shows that
    // invertedDecode was written.
    ASSERT_STATUS_OK(PDF_Image__Get_Image_Decode_Array(images.back(), decode, 2));
    EXPECT_EQ(1.0, decode[0]);
    EXPECT_EQ(0.0, decode[1]);
    // Not hidden, because the catalog lists the group under ON.
    EXPECT_EQ(0, PDF_Image__Is_Optional_Content_Hidden(images.back(), catalog));

    // An Indexed image is read but never written from a record: it is made as
    // a grey one whose ColorSpace is then replaced.
    PDF_Object_S* indexed = WriteImage(gray, Samples(1, 8));
    PDF_Data_Object_S* palette = nullptr;
    // The highest index is 3, so the palette has four RGB entries, 12 bytes.
    ASSERT_GT(Read("[/Indexed/DeviceRGB 3<FF0000 00FF00 0000FF FFFFFF>]", &palette), 0);
    // Replaces the entry that WriteImage made; size, bits and samples stay those of the grey
    // image.
    ASSERT_STATUS_OK(PDF_Stream__Set_Value(StreamOf(indexed), "ColorSpace", palette));
    Paint(indexed);
    PDF_Image_Properties_S read;
    PDF_Stream_Properties_S stream;
    ASSERT_STATUS_OK(PDF_Image__Properties(indexed, &read, &stream));
    EXPECT_EQ(pdftest::Describe(Record(kWidth, kHeight, 8, PDF_CS_INDEXED)),
              pdftest::Describe(read));
    // Writing the record just read is refused. The image must come through that unchanged, as it
    // is listed further down as 8-bit "index".
    EXPECT_EQ(PDF_ERR_IMAGE_NO_COMPONENTS,
              PDF_Image__Set_Stream(indexed, file, &read, nullptr, 0, nullptr, 0));
    // Added to both vectors together to keep them in step. Record and data can stay empty because
    // the loop that uses them has already run.
    rows.push_back({"Indexed", {}, "", {}, {"image", "index", 1, 8, "image", "no"}});
    images.push_back(indexed);

    std::string path = dir.file("images.pdf");
    // Only after the last Paint, so that the content stream names all ten images.
    paperon::test::writeFile(path, pdftest::Bytes(WriteFile()));
    auto check = paperon::test::runCommand("qpdf --check '" + path + "'");
    EXPECT_EQ(0, check.exitCode) << check.output;
    // The message is looked for besides the exit code, as it says that the streams were decoded
    // too.
    EXPECT_NE(std::string::npos, check.output.find("No syntax or stream encoding errors"))
        << check.output;

    std::vector<ListRow> listed = ListImages(path);
    // Position in the listing, which moves separately from i because a masked image takes two
    // rows.
    size_t at = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        // The image's own row comes first, then its mask's. Ten images and two masks use up 12
        // listed rows.
        for (const ListRow* want : {&rows[i].listed, &rows[i].maskListed}) {
            if (want->type.empty()) continue;
            // Stops the test before it reads past a listing that is too short.
            ASSERT_LT(at, listed.size());
            const ListRow& got = listed[at++];
            EXPECT_EQ(want->type, got.type);
            EXPECT_EQ(want->color, got.color);
            EXPECT_EQ(want->components, got.components);
            EXPECT_EQ(want->bits, got.bits);
            EXPECT_EQ(want->encoding, got.encoding);
            EXPECT_EQ(want->interpolate, got.interpolate);
            // Holds for mask rows as well: they are listed with the number of the image, not of
            // the mask object.
            EXPECT_EQ(PDF_Object__Number(images[i]), got.object);
        }
    }
    // Catches extra rows, such as a mask listed for an image that should have none.
    EXPECT_EQ(at, listed.size());
}

}  // namespace
