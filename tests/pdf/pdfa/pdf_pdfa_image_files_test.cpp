// PDF/A check of images on whole documents: the images the library writes
// itself pass unchanged at every level they may appear in, a level-1
// conversion of a written soft mask draws in pdftoppm as the stencil it
// became, and the image XObjects of the PDF/A-2 conformance corpus are
// judged as its file names say for the clauses these checks cover.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "document/pdf_catalog.h"
#include "document/pdf_document_images_support.h"
#include "document/pdf_file_new.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "graphics/pdf_icc.h"
#include "graphics/pdf_image_test_support.h"
#include "pdfa/pdf_pdfa_image.h"
#include "test_support.h"

namespace pdf_pdfa_image_files_test {

namespace {

using paperon::test::runCommand;
using paperon::test::ScopedTempDir;
using pdfimages::BuiltDocument;
using pdfimages::RawImage;

constexpr long kLevel1 = 2, kLevel2 = 4;

std::vector<unsigned char> Ramp(size_t count) {
    std::vector<unsigned char> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(i * 37 + 11);
    return bytes;
}

uint64_t Add(BuiltDocument& d, const PDF_Image_Properties_S& p, uint64_t components) {
    auto data = Ramp((p.width * p.bitsPerComponent * components + 7) / 8 * p.height);
    uint64_t id = 0;
    EXPECT_EQ(0L,
              PDF_Document_Add_Image(d.document, &p, data.data(), data.size(), nullptr, 0, &id));
    return id;
}

long Check(BuiltDocument& d, uint64_t id, long conformance, uint16_t fix, uint16_t* flags,
           uint8_t* imageMask) {
    PDF_Object_S* catalog = PDF_Xref_Trailer__Get_Catalog_Object(d.File()->mainSection);
    PDF_PdfA_Context_S context{conformance, fix};
    *imageMask = 0;
    long status = PDF_Image__PdfA_Validate_And_Fix(PDF_File__Object_from_ID(d.File(), id), catalog,
                                                   d.File(), &context, imageMask);
    *flags = context.fixFlags;
    return status;
}

TEST(PdfaImageFilesTest, ImagesTheLibraryWritesPass) {
    BuiltDocument d;
    uint64_t gray = Add(d, RawImage(8, 4, PDF_COLORSPACE_DEVICE_GRAY), 1);
    uint64_t rgb = Add(d, RawImage(8, 4, PDF_COLORSPACE_DEVICE_RGB), 3);
    PDF_Image_Properties_S inverted = RawImage(8, 4, PDF_COLORSPACE_DEVICE_GRAY, 1);
    inverted.invertedDecode = 1;
    uint64_t bitonal = Add(d, inverted, 1);
    PDF_Image_Properties_S stencil = RawImage(8, 4, PDF_COLORSPACE_DEVICE_GRAY, 1);
    stencil.imageMask = 1;
    uint64_t mask = Add(d, stencil, 1);
    PDF_Image_Properties_S masked = RawImage(8, 4, PDF_COLORSPACE_DEVICE_RGB);
    masked.maskObjectId = PDF_Object__ID(PDF_File__Object_from_ID(d.File(), mask));
    uint64_t withMask = Add(d, masked, 3);
    // An sRGB profile applied to a copy of the RGB image.
    const unsigned char* profile = nullptr;
    uint64_t length = 0;
    ASSERT_EQ(0,
              PDF_ICC__Get_Predefined(PDF_ICC_SRGB, &profile, &length, nullptr, nullptr, nullptr));
    uint64_t icc = 0;
    ASSERT_EQ(0L,
              PDF_Document_Add_ICC_Profile(d.document, profile, length, 3, 2, 0, nullptr, 0, &icc));
    uint64_t calibrated = Add(d, RawImage(8, 5, PDF_COLORSPACE_DEVICE_RGB), 3);
    ASSERT_EQ(0L, PDF_Document_Apply_ICC_Profile(d.document, calibrated, icc));
    for (uint64_t id : {gray, rgb, bitonal, mask, withMask, calibrated}) d.Place(id, 1, 1, 2, 1);

    const struct {
        uint64_t id;
        uint16_t marks;
        uint8_t imageMask;
    } rows[] = {{gray, 0x4000, 0}, {rgb, 0x2000, 0},      {bitonal, 0x4000, 0},
                {mask, 0, 1},      {withMask, 0x2000, 0}, {calibrated, 0, 0}};
    for (long level : {kLevel1, kLevel2}) {
        for (const auto& row : rows) {
            SCOPED_TRACE("image " + std::to_string(row.id) + " level " + std::to_string(level));
            d.log.messages.clear();
            uint16_t flags = 0;
            uint8_t imageMask = 0;
            EXPECT_EQ(0, Check(d, row.id, level, 0, &flags, &imageMask));
            EXPECT_TRUE(d.log.messages.empty()) << d.log.messages[0].text;
            EXPECT_EQ(row.marks, flags);
            EXPECT_EQ(row.imageMask, imageMask);
        }
    }
}

// The soft mask of a written image turned into a stencil mask: pdftoppm must
// draw the image where the soft mask was opaque and leave the page white where
// it was transparent, as before the conversion.
TEST(PdfaImageFilesTest, ConvertedSoftMaskDrawsAsStencil) {
    if (runCommand("command -v pdftoppm >/dev/null").exitCode != 0) GTEST_SKIP() << "no pdftoppm";
    BuiltDocument d;
    // A 1-bit soft mask: left half opaque (1), right half transparent (0).
    PDF_Image_Properties_S softMask = RawImage(16, 16, PDF_COLORSPACE_DEVICE_GRAY, 1);
    std::vector<unsigned char> maskBits(2 * 16);
    for (size_t row = 0; row < 16; ++row) maskBits[row * 2] = 0xFF;
    uint64_t maskId = 0;
    ASSERT_EQ(0L, PDF_Document_Add_Image(d.document, &softMask, maskBits.data(), maskBits.size(),
                                         nullptr, 0, &maskId));
    // A black image under it.
    PDF_Image_Properties_S black = RawImage(16, 16, PDF_COLORSPACE_DEVICE_GRAY);
    black.maskObjectId = PDF_Object__ID(PDF_File__Object_from_ID(d.File(), maskId));
    std::vector<unsigned char> zeros(16 * 16, 0);
    uint64_t imageId = 0;
    ASSERT_EQ(0L, PDF_Document_Add_Image(d.document, &black, zeros.data(), zeros.size(), nullptr, 0,
                                         &imageId));
    d.Place(imageId, 0, 0, 8.5, 11);

    ScopedTempDir dir;
    auto draw = [&](const std::string& name) {
        std::filesystem::path pdf = dir.path() / (name + ".pdf");
        auto bytes = d.Export();
        std::ofstream(pdf, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        auto run = runCommand("pdftoppm -r 10 -gray '" + pdf.string() + "' '" +
                              (dir.path() / name).string() + "'");
        EXPECT_EQ(0, run.exitCode) << run.output;
        std::ifstream in(dir.path() / (name + "-1.pgm"), std::ios::binary);
        std::string header, width, height, depth;
        in >> header >> width >> height >> depth;
        in.get();
        std::ostringstream read;
        read << in.rdbuf();
        std::string pixels = read.str();
        // Left and right quarter of the middle row.
        size_t w = std::stoul(width), h = std::stoul(height);
        const std::string row = pixels.substr((h / 2) * w, w);
        return std::make_pair(static_cast<int>(static_cast<unsigned char>(row[w / 4])),
                              static_cast<int>(static_cast<unsigned char>(row[3 * w / 4])));
    };
    auto before = draw("before");
    EXPECT_EQ(0, before.first);
    EXPECT_EQ(255, before.second);

    d.log.messages.clear();
    uint16_t flags = 0;
    uint8_t imageMask = 0;
    ASSERT_EQ(0, Check(d, imageId, kLevel1, 0x04, &flags, &imageMask));
    PDF_Object_S* image = PDF_File__Object_from_ID(d.File(), imageId);
    auto* stream = static_cast<PDF_Stream_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(image), PDF_DATA_STREAM));
    EXPECT_EQ(nullptr, PDF_Stream__Get_Value(stream, "SMask"));
    EXPECT_NE(nullptr, PDF_Stream__Get_Value(stream, "Mask"));
    auto after = draw("after");
    EXPECT_EQ(before, after);
}

// The PDF/A-2 corpus, clause folders these checks cover: image dictionaries
// (6.2.8.1: Alternates, OPI, Interpolate, BitsPerComponent, Intent) and the
// ICC-based colour spaces of images (6.2.4.2). A "fail" file gives a finding or a
// repair; every image of a "pass" file passes once the entries these checks
// do not know are removed.
std::vector<std::filesystem::path> CorpusFiles(const std::string& folder) {
    std::vector<std::filesystem::path> files;
    std::filesystem::path root = paperon::test::testdata("pdfa-corpus/PDF_A-2b/" + folder);
    if (!std::filesystem::exists(root)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.path().extension() == ".pdf") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The image XObjects of a document, collected before any is changed.
std::vector<PDF_Object_S*> ImagesOf(PDF_File_S* file) {
    std::vector<PDF_Object_S*> images;
    PDF_Xref_S* table = file->mainSection->xref;
    for (PDF_Object_S* object = PDF_Xref__Get_First_Object(table); object;
         object = PDF_Xref__Get_Next_Object(table))
        if (PDF_Object__Type(object) == PDF_OBJECT_IMAGE) images.push_back(object);
    return images;
}

// Validates every image of the file with `fix`; *first is the first non-zero
// status (0 when every image passes). With `recheck`, each image that passed
// is checked again without fix bits and must pass silently: the repairs made
// are complete.
void CheckImages(const std::filesystem::path& path, uint16_t fix, bool recheck, int* images,
                 long* first, std::string* messages) {
    pdftest::OpenedDocument document(Slurp(path), 0);
    *images = 0;
    *first = document.status;
    if (document.status != 0) return;
    PDF_File_S* file = document.File();
    PDF_Object_S* catalog = PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection);
    for (PDF_Object_S* image : ImagesOf(file)) {
        ++*images;
        PDF_PdfA_Context_S context{kLevel2, fix};
        uint8_t imageMask = 0;
        document.log.messages.clear();
        long status = PDF_Image__PdfA_Validate_And_Fix(image, catalog, file, &context, &imageMask);
        for (const auto& m : document.log.messages) *messages += m.text + "\n";
        if (status != 0 && *first == 0) *first = status;
        if (status != 0 || !recheck) continue;
        PDF_PdfA_Context_S again{kLevel2, 0};
        document.log.messages.clear();
        EXPECT_EQ(0, PDF_Image__PdfA_Validate_And_Fix(image, catalog, file, &again, &imageMask))
            << "object " << PDF_Object__Number(image);
        EXPECT_TRUE(document.log.messages.empty()) << document.log.messages[0].text;
    }
}

TEST(PdfaImageFilesTest, ConformanceCorpusImages) {
    auto files = CorpusFiles("6.2 Graphics/6.2.8 Images/6.2.8.1 General");
    for (const auto& more : CorpusFiles("6.2 Graphics/6.2.4.2 ICCBased colour spaces"))
        files.push_back(more);
    if (files.empty()) GTEST_SKIP() << "no PDF/A corpus";
    int checked = 0;
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        int images = 0;
        long status = 0;
        std::string messages;
        // Entries these checks do not know (Intent, Name) are removed first, so that
        // what remains is the clause's own finding.
        CheckImages(path, 0x20, false, &images, &status, &messages);
        if (images == 0) continue;
        ++checked;
        bool fail = path.filename().string().find("-fail-") != std::string::npos;
        if (fail) {
            EXPECT_TRUE(status != 0 || !messages.empty()) << "neither a finding nor a repair";
        } else {
            EXPECT_EQ(0, status) << messages;
        }
    }
    EXPECT_GT(checked, 0);
}

// Every image XObject of the whole PDF/A-2 corpus with every fix bit: a
// status the checks define, and the repaired images pass a second check.
TEST(PdfaImageFilesTest, WholeCorpusRepairsHold) {
    auto files = CorpusFiles("");
    if (files.empty()) GTEST_SKIP() << "no PDF/A corpus";
    const std::vector<long> known = {0, -78, -82, -133, -134, -135, -136, -137, -138, -142, -500};
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        int images = 0;
        long status = 0;
        std::string messages;
        CheckImages(path, 0x1fff, true, &images, &status, &messages);
        if (images == 0) continue;
        EXPECT_NE(known.end(), std::find(known.begin(), known.end(), status)) << status;
    }
}

}  // namespace

}  // namespace pdf_pdfa_image_files_test
