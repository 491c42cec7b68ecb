// Image XObjects of real files read into records and compared with what
// poppler's pdfimages lists for them: size, bits, colour, components and the
// kind of coding, for images, their soft masks and stencil masks.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "graphics/pdf_image_test_support.h"
#include "support/pdf_misc.h"
#include "test_support.h"

namespace pdf_image_corpus_test {

namespace {

// Object stays text because it becomes a number only for the rows that are looked up by it.
struct Listed {
    std::string type, color, encoding, object;
    uint64_t width = 0, height = 0;
    int components = 0, bits = 0;
};

// The exit code is not looked at and error text is discarded, so a run that prints no rows gives
// an empty vector, which the test turns into a failure. The path goes into the shell between
// single quotes and must not contain one itself.
std::vector<Listed> ListImages(const std::string& path) {
    auto run = paperon::test::runCommand("pdfimages -list '" + path + "' 2>/dev/null");
    std::vector<Listed> rows;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        Listed row;
        int page = 0, number = 0;
        std::string interpolate;
        // Extraction follows the column order of the listing. The two heading lines do not start
        // with a number, so they fail at page and drop out without being counted. Columns after
        // the object number are left unread.
        if (fields >> page >> number >> row.type >> row.width >> row.height >> row.color >>
            row.components >> row.bits >> row.encoding >> interpolate >> row.object)
            rows.push_back(row);
    }
    return rows;
}

// pdfimages names the coding by the last filter, the one that yields the samples.
std::string EncodingOf(PDF_Object_S* image, uint64_t filterCount) {
    // The count comes from the stream properties Compare has just read, and sizes the buffer that
    // the call fills. Zero is tested first, so an image without filters never reaches the call or
    // back() on an empty vector.
    std::vector<PDF_Filter_S> filters(filterCount);
    if (filterCount == 0 || PDF_Image__Get_Filters(image, filters.data()) != 0) return "image";
    // For a stream coded Flate then DCT, back() is DCT and the result is "jpeg". With Flate alone
    // the samples come out raw and the default gives "image".
    switch (filters.back().filter) {
        case PDF_FILTER_DCT:
            return "jpeg";
        case PDF_FILTER_JPX:
            return "jpx";
        case PDF_FILTER_JBIG2:
            return "jbig2";
        case PDF_FILTER_CCITT_FAX:
            return "ccitt";
        default:
            return "image";
    }
}

// pdfimages' colour name and component count for a record.
std::pair<std::string, int> ColourOf(const PDF_Image_Properties_S& p, PDF_File_S* file) {
    // Tested before the colour space, because a stencil mask has one bit a pixel and no colour of
    // its own.
    if (p.imageMask) return {"-", 1};
    switch (p.colorSpace) {
        case PDF_CS_DEVICE_GRAY:
        case PDF_CS_CAL_GRAY:
            return {"gray", 1};
        case PDF_CS_DEVICE_RGB:
        case PDF_CS_CAL_RGB:
            return {"rgb", 3};
        case PDF_CS_DEVICE_CMYK:
            return {"cmyk", 4};
        case PDF_CS_LAB:
            return {"lab", 3};
        // One component, the index itself, whatever the number of components in the palette's base
        // space.
        case PDF_CS_INDEXED:
            return {"index", 1};
        case PDF_CS_ICC_BASED: {
            // The record holds only the profile's object id, so the component count has to be
            // fetched from N in the profile stream: an sRGB profile with N 3 gives {"icc", 3}.
            auto* profile = static_cast<PDF_Stream_S*>(
                PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(PdfXrefTrailerGetObjectById(
                                                      file->mainSection, p.colorSpaceObjectId)),
                                                  PDF_DATA_STREAM));
            auto* n = static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
                PDF_Stream__Get_Value(profile, "N"), PDF_DATA_NUMBER));
            return {"icc", static_cast<int>(PDF_Number__Get_Integer(n))};
        }
        // Zero components cannot equal a row that lists one or more, so a colour space without a
        // case above shows up as a mismatch.
        default:
            return {"?", 0};
    }
}

void Compare(const Listed& want, PDF_Object_S* image, PDF_File_S* file) {
    PDF_Image_Properties_S p;
    PDF_Stream_Properties_S stream;
    // A failure here leaves only this function, since ASSERT returns from the function it stands
    // in; the caller goes on to the next row. The checks below are EXPECTs, so one image can
    // report several differences at once.
    ASSERT_STATUS_OK(PDF_Image__Properties(image, &p, &stream));
    EXPECT_EQ(want.width, p.width);
    EXPECT_EQ(want.height, p.height);
    EXPECT_EQ(static_cast<uint64_t>(want.bits), p.bitsPerComponent);
    auto [color, components] = ColourOf(p, file);
    EXPECT_EQ(want.color, color);
    EXPECT_EQ(want.components, components);
    EXPECT_EQ(want.encoding, EncodingOf(image, stream.filterCount));
}

TEST(PdfImageCorpus, RecordsAgreeWithPdfimages) {
    if (!paperon::test::hasTool("pdfimages")) GTEST_SKIP() << "pdfimages (poppler-utils) missing";
    // Grey, RGB and CMYK samples, Flate with PNG predictors, 16 and 4 bits,
    // JPEG, CCITT, Indexed, ICC profiles with soft masks, images shared by forms.
    const char* files[] = {
        "image-streams.pdf",
        "png-filters.pdf",
        "fax-decode-parms.pdf",
        "minimal-signed-restrictions-removed.pdf",
        "nested-images.pdf",
        "numeric-and-string-2.pdf",
        "shared-form-images.pdf",
        "small-images.pdf",
        "pclm-in.pdf",
    };
    // Counted over all files and checked at the end, so that a listing that shrinks to a few rows
    // cannot pass unnoticed.
    size_t compared = 0, masks = 0;
    for (const char* name : files) {
        SCOPED_TRACE(name);
        auto path = paperon::test::testdata("pdf-corpus/" + std::string(name));
        std::vector<Listed> listed = ListImages(path.string());
        ASSERT_FALSE(listed.empty());
        auto bytes = paperon::test::readFile(path);
        pdftest::OpenedDocument opened(std::string(bytes.begin(), bytes.end()), 4);
        ASSERT_STATUS_OK(opened.status);
        PDF_File_S* file = opened.File();
        // Reset for each file, so a mask row can't be paired with an image of the document before.
        PDF_Object_S* last = nullptr;
        for (const Listed& row : listed) {
            SCOPED_TRACE("object " + row.object + " " + row.type);
            if (row.type == "image" || row.type == "stencil") {
                // The listed object number is looked up directly, and the image is kept for the
                // mask rows that may follow it.
                last = PDF_Xref_Trailer__Get_Object(file->mainSection, std::stoull(row.object));
                ASSERT_NE(nullptr, last);
                Compare(row, last, file);
                ++compared;
            } else if (row.type == "smask" || row.type == "mask") {
                // Listed under the image it masks.
                ASSERT_NE(nullptr, last);
                // The object column of a mask row repeats the number of the image it belongs to,
                // so it can't find the mask. The image's record is read again and its maskObjectId
                // leads there instead.
                PDF_Image_Properties_S p;
                PDF_Stream_Properties_S stream;
                ASSERT_STATUS_OK(PDF_Image__Properties(last, &p, &stream));
                Compare(row, PdfXrefTrailerGetObjectById(file->mainSection, p.maskObjectId), file);
                ++masks;
            }
        }
    }
    EXPECT_GT(compared, 100u);
    EXPECT_GT(masks, 4u);
}

}  // namespace

}  // namespace pdf_image_corpus_test
