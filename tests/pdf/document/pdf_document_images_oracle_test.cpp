// A document built through the handle from images the peer coders make (a
// CCITT G4 strip from tiffcp, JPEG from cjpeg) and our own coders (JBIG2 in
// export format 100, JPEG 2000), under optional-content groups and a
// membership dictionary, with an ICC profile: qpdf, pdfinfo and pdfimages read
// it, and the streams pdfimages extracts decode in jbig2dec, opj_decompress
// and djpeg to the sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "document/pdf_file_new.h"
#include "file/pdf_xref_trailer.h"
#include "graphics/pdf_icc.h"
#include "pdf_document_images_support.h"
#include "pdf_image_sources.h"
#include "pdf_open_document.h"
#include "streams/pdf_stream.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using paperon::test::readFile;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;
using paperon::test::writeFile;
using pdfimages::Bitmap;
using pdfimages::BuiltDocument;
using pdfimages::DrawPage;
using pdfimages::Filter;
using pdfimages::ObjectsWith;
using pdfimages::Pbm;
using pdfimages::QpdfObjects;
using pdfimages::Tiff;
using pdfimages::TiffStrip;

// A PNM file's header fields and its pixel bytes.
struct Pnm {
    std::string magic;
    // The maximum keeps its 1 for P4 files, whose header has no such field.
    uint32_t width = 0, height = 0, maximum = 1;
    // The raster exactly as stored, so a P4 file gives eight pixels to a byte with each row filled
    // up to a whole byte.
    std::vector<unsigned char> pixels;
};

// The header is read token by token and everything behind it is taken as the raster. A header that
// breaks off makes stoul throw on an empty token, which gtest reports as a failed test.
Pnm ReadPnm(const fs::path& path) {
    auto bytes = readFile(path);
    Pnm pnm;
    size_t at = 0;
    // Each call goes on from where the last one stopped. Leading blanks and comments are skipped,
    // and a token ends before the blank that follows it, without consuming it. The step over a
    // single byte below relies on this: raster bytes may have the value of a blank themselves, so
    // skipping more than one could eat pixels.
    auto token = [&]() {
        std::string text;
        while (at < bytes.size()) {
            char c = static_cast<char>(bytes[at]);
            if (c == '#') {
                while (at < bytes.size() && bytes[at] != '\n') ++at;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                if (!text.empty()) break;
                ++at;
            } else {
                text += c;
                ++at;
            }
        }
        return text;
    };
    pnm.magic = token();
    pnm.width = static_cast<uint32_t>(std::stoul(token()));
    pnm.height = static_cast<uint32_t>(std::stoul(token()));
    // Asking a P4 file for a maximum would read raster bytes as text.
    if (pnm.magic != "P4") pnm.maximum = static_cast<uint32_t>(std::stoul(token()));
    ++at;  // the one whitespace byte before the raster
    // When the file ends with its header, the position is already one past the end; the limit then
    // gives an empty raster instead of an invalid iterator.
    pnm.pixels.assign(bytes.begin() + static_cast<long>(std::min(at, bytes.size())), bytes.end());
    return pnm;
}

// 1 where a PNG's pixel is black (value 0), row by row; gray PNGs of 1 or 8
// bits, decoded with zlib through python.
std::vector<std::string> PngBlack(const fs::path& png, const fs::path& dir) {
    // The script gathers all IDAT bodies before decompressing, since one zlib stream may be spread
    // over several chunks. It then undoes the filter of each row from the bytes to the left, above
    // and above left. The left neighbour is one byte away at both depths. A row of 301 pixels at 1
    // bit takes (301+7)//8 = 38 bytes. Any other colour type or depth fails the assert, and so the
    // exit code checked below.
    static const char* kScript = R"(import sys,zlib,struct
data=open(sys.argv[1],'rb').read()
pos=8;idat=b'';w=h=depth=ctype=0
while pos<len(data):
    n,kind=struct.unpack('>I4s',data[pos:pos+8]);body=data[pos+8:pos+8+n];pos+=12+n
    if kind==b'IHDR': w,h,depth,ctype=struct.unpack('>IIBB',body[:10])
    if kind==b'IDAT': idat+=body
assert ctype==0 and depth in (1,8)
raw=zlib.decompress(idat);stride=(w*depth+7)//8;prev=bytearray(stride);at=0
for y in range(h):
    f=raw[at];row=bytearray(raw[at+1:at+1+stride]);at+=1+stride
    for i in range(stride):
        a=row[i-1] if i>=1 else 0;b=prev[i];c=prev[i-1] if i>=1 else 0
        if f==1: row[i]=(row[i]+a)&255
        elif f==2: row[i]=(row[i]+b)&255
        elif f==3: row[i]=(row[i]+(a+b)//2)&255
        elif f==4:
            p=a+b-c;pa=abs(p-a);pb=abs(p-b);pc=abs(p-c)
            row[i]=(row[i]+(a if pa<=pb and pa<=pc else b if pb<=pc else c))&255
    prev=row
    print(''.join('1' if ((row[x//8]>>(7-x%8))&1 if depth==1 else row[x])==0 else '0' for x in range(w)))
)";
    // The stream is a temporary that closes at the end of this statement, so the script is
    // completely written before python opens it.
    std::ofstream(dir / "png.py") << kScript;
    // Debian's interpreter first: a version manager's shim in PATH costs most of a second a start.
    static const std::string python = paperon::test::pythonWith("json");
    auto result =
        runCommand(python + " '" + (dir / "png.py").string() + "' '" + png.string() + "'");
    EXPECT_EQ(0, result.exitCode) << result.output;
    std::vector<std::string> rows;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    return rows;
}

// Gives the same form as PngBlack, one string a row with '1' for black, so the two results can be
// compared directly and a mismatch shows the row.
std::vector<std::string> BitmapBlack(const Bitmap& page) {
    std::vector<std::string> rows;
    for (uint32_t y = 0; y < page.height; ++y) {
        std::string row;
        for (uint32_t x = 0; x < page.width; ++x) row += page.Black(x, y) ? '1' : '0';
        rows.push_back(row);
    }
    return rows;
}

// The pdfimages -list line of each image, in painting order, split in columns.
std::vector<std::vector<std::string>> ImageList(const std::string& pdf) {
    auto result = runCommand("pdfimages -list '" + pdf + "'");
    EXPECT_EQ(0, result.exitCode) << result.output;
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(result.output);
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);  // the two header lines
    while (std::getline(lines, line)) {
        std::istringstream columns(line);
        std::vector<std::string> row;
        // Splitting at blanks makes the column positions fixed: width is 3, height 4, colour 5,
        // bits 7 and encoding 8.
        for (std::string c; columns >> c;) row.push_back(c);
        rows.push_back(row);
    }
    return rows;
}

class DocumentImagesOracle : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so an absent tool is named here
    // and does not surface later as a puzzling command error. It counts as a failure, not as a
    // skipped test.
    void SetUp() override {
        for (const char* tool : {"tiffcp", "cjpeg", "djpeg", "jbig2dec", "opj_decompress",
                                 "pdfimages", "pdfinfo", "qpdf", "python3"})
            ASSERT_TRUE(paperon::test::hasTool(tool)) << tool;
        ASSERT_TRUE(fs::exists(helper())) << helper();
    }
    static fs::path helper() {
        return paperon::test::buildDir() / "tests" / "pdf" / "pdf_image_fixtures";
    }
    fs::path At(const std::string& name) { return dir.path() / name; }
    // The name as a quoted path for a shell command, so that blanks in the temporary directory do
    // no harm. At gives the same path for direct file access.
    std::string Q(const std::string& name) { return "'" + At(name).string() + "'"; }

    ScopedTempDir dir;
};

TEST_F(DocumentImagesOracle, FourCodersImagesUnderOptionalContentReadBackInThePeers) {
    // Sources: a bitonal page for G4, another for JBIG2, a gray ramp for JPEG
    // 2000 and a colour picture for JPEG.
    Bitmap g4Page = DrawPage(301, 120, 1);
    // Neither width is a multiple of 8: 301 leaves 5 pixels in the last byte of a row and 257
    // leaves 1. Errors in handling the padding bits would show in the comparisons below.
    Bitmap jbig2Page = DrawPage(257, 96, 4);
    writeFile(At("g4.tif"), Tiff(g4Page));
    // Setting the rows per strip to the full height makes tiffcp write a single strip. The PDF
    // filter expects one continuous G4 stream, and several strips would each be coded on their
    // own.
    auto tiffcp = runCommand("tiffcp -c g4 -r " + std::to_string(g4Page.height) + " " +
                             Q("g4.tif") + " " + Q("g4c.tif"));
    ASSERT_EQ(0, tiffcp.exitCode) << tiffcp.output;
    std::vector<unsigned char> g4 = TiffStrip(readFile(At("g4c.tif")));
    ASSERT_FALSE(g4.empty());

    writeFile(At("jbig2.pbm"), Pbm(jbig2Page));
    // The helper is given two names besides its input. Only the one for the page is read back and
    // put into the document.
    auto coded = runCommand("'" + helper().string() + "' " + Q("jbig2.pbm") + " " + Q("globals") +
                            " " + Q("page"));
    ASSERT_EQ(0, coded.exitCode) << coded.output;
    auto jbig2 = readFile(At("page"));
    ASSERT_FALSE(jbig2.empty());

    const uint32_t jw = 64, jh = 48;
    // The header repeats jw and jh as text and has to change with them.
    std::string pgm = "P5\n64 48\n255\n";
    std::vector<unsigned char> gray(pgm.begin(), pgm.end());
    for (uint32_t y = 0; y < jh; ++y)
        for (uint32_t x = 0; x < jw; ++x)
            gray.push_back(static_cast<unsigned char>((x * 4 + y * 3) & 0xFF));
    writeFile(At("gray.pgm"), gray);
    // Lossless coding is what allows the exact comparison with the gray source later.
    auto jp2Coded = runCommand("'" + paperon::test::toolPath() + "' jp2 encode " + Q("gray.pgm") +
                               " " + Q("gray.jp2") + " --lossless --format jp2");
    ASSERT_EQ(0, jp2Coded.exitCode) << jp2Coded.output;
    auto jpx = readFile(At("gray.jp2"));

    std::string ppm = "P6\n40 30\n255\n";
    std::vector<unsigned char> colour(ppm.begin(), ppm.end());
    for (uint32_t y = 0; y < 30; ++y)
        for (uint32_t x = 0; x < 40; ++x)
            for (uint32_t c = 0; c < 3; ++c)
                colour.push_back(static_cast<unsigned char>(x * 6 + y * 8 * c));
    writeFile(At("colour.ppm"), colour);
    ASSERT_EQ(0, runCommand("cjpeg -quality 90 -outfile " + Q("colour.jpg") + " " + Q("colour.ppm"))
                     .exitCode);
    auto jpeg = readFile(At("colour.jpg"));

    BuiltDocument d;
    // Groups, each added twice, and a membership dictionary over both.
    uint64_t text = 0, background = 0, again = 0, membership = 0, membershipAgain = 0;
    ASSERT_EQ(0L, PDF_Document_Add_Optional_Content_Group(d.document, "Text", 0, &text));
    ASSERT_EQ(0L,
              PDF_Document_Add_Optional_Content_Group(d.document, "Background", 0, &background));
    // The same group a second time must give back the first one's id and not create another
    // object. The membership dictionary, the profile and the images are put to the same test
    // below.
    ASSERT_EQ(0L, PDF_Document_Add_Optional_Content_Group(d.document, "Text", 0, &again));
    EXPECT_EQ(text, again);
    const uint64_t both[] = {text, background};
    ASSERT_EQ(0L,
              PDF_Document_Add_Optional_Content_Dictionary(d.document, 1, both, 2, &membership));
    ASSERT_EQ(
        0L, PDF_Document_Add_Optional_Content_Dictionary(d.document, 1, both, 2, &membershipAgain));
    EXPECT_EQ(membership, membershipAgain);

    const unsigned char* srgb = nullptr;
    uint64_t srgbLength = 0;
    ASSERT_EQ(0L,
              PDF_ICC__Get_Predefined(PDF_ICC_SRGB, &srgb, &srgbLength, nullptr, nullptr, nullptr));
    uint64_t icc = 0, iccAgain = 0;
    ASSERT_EQ(
        0L, PDF_Document_Add_ICC_Profile(d.document, srgb, srgbLength, 3, 2, 0, nullptr, 0, &icc));
    ASSERT_EQ(0L, PDF_Document_Add_ICC_Profile(d.document, srgb, srgbLength, 3, 2, 0, nullptr, 0,
                                               &iccAgain));
    EXPECT_EQ(icc, iccAgain);

    // Adds an image twice with the same data and filter and returns the id both calls must share.
    // The checks are EXPECT because ASSERT returns without a value, which does not fit a lambda
    // that returns an id.
    auto add = [&](PDF_Image_Properties_S p, const std::vector<unsigned char>& data,
                   PDF_Filter_S filter) {
        uint64_t id = 0, twice = 0;
        EXPECT_EQ(
            0L, PDF_Document_Add_Image(d.document, &p, data.data(), data.size(), &filter, 1, &id));
        EXPECT_EQ(0L, PDF_Document_Add_Image(d.document, &p, data.data(), data.size(), &filter, 1,
                                             &twice));
        EXPECT_EQ(id, twice);
        return id;
    };
    auto g4Props = pdfimages::RawImage(g4Page.width, g4Page.height, PDF_COLORSPACE_DEVICE_GRAY, 1);
    // The images cover the ways to depend on optional content: this one on a single group, the
    // JBIG2 one on the membership dictionary, the JPEG on the other group and the JPEG 2000 one on
    // nothing.
    g4Props.optionalContentObjectId = text;
    PDF_Filter_S ccitt = Filter(13);
    // A negative k selects pure two-dimensional G4 coding. The columns have to be stated because
    // the filter's default is 1728, and a reader would otherwise split the 301-pixel rows in the
    // wrong places.
    ccitt.k = -1;
    ccitt.columns = g4Page.width;
    ccitt.rows = g4Page.height;
    uint64_t g4Id = add(g4Props, g4, ccitt);

    auto jbig2Props =
        pdfimages::RawImage(jbig2Page.width, jbig2Page.height, PDF_COLORSPACE_DEVICE_GRAY, 1);
    jbig2Props.optionalContentObjectId = membership;
    PDF_Filter_S jbig2Filter = Filter(14);
    uint64_t jbig2Id = add(jbig2Props, jbig2, jbig2Filter);

    auto jpxProps = pdfimages::RawImage(jw, jh, PDF_COLORSPACE_DEVICE_GRAY, 8);
    uint64_t jpxId = add(jpxProps, jpx, Filter(16));

    auto jpegProps = pdfimages::RawImage(40, 30, PDF_COLORSPACE_DEVICE_RGB, 8);
    jpegProps.optionalContentObjectId = background;
    uint64_t jpegId = add(jpegProps, jpeg, Filter(15));
    // The image was added as device RGB. After this call it refers to the profile, which is why
    // pdfimages is expected to list its colour as "icc" and not as "rgb".
    ASSERT_EQ(0L, PDF_Document_Apply_ICC_Profile(d.document, jpegId, icc));
    // The 5 stands for PDF 1.5, which optional content and JPEG 2000 images need; pdfinfo must
    // report the same from the exported file.
    EXPECT_EQ(5u, d.Version());
    // The PDF/A-2u claim with its sRGB output intent in the same document.
    ASSERT_EQ(0L, PDF_Document_Set_PdfA_Output_Intent(d.document, PDF_PROFILE_SRGB));
    ASSERT_EQ(0L, PDF_Document_Update_XMP(d.document, PDF_PDFA_LEVEL_2U, 0));

    // The order of placement decides the order in which pdfimages lists and numbers the images,
    // counted from 0: G4, JBIG2, JPEG 2000, JPEG. The expected table and the names of the
    // extracted files depend on it.
    d.Place(g4Id, 0.5, 6, 4, 1.6);
    d.Place(jbig2Id, 4.5, 6, 3.5, 1.3);
    d.Place(jpxId, 0.5, 1, 2, 1.5);
    d.Place(jpegId, 4.5, 1, 2, 1.5);
    std::string pdf = d.ExportTo(At("built.pdf"));

    // qpdf returns 0 only when it has neither errors nor warnings, so a file it had to repair
    // would fail here.
    auto check = runCommand("qpdf --check " + Q("built.pdf"));
    EXPECT_EQ(0, check.exitCode) << check.output;
    std::string python = paperon::test::pythonWith("pikepdf");
    ASSERT_FALSE(python.empty()) << "pikepdf is not installed";
    // The script stands in single quotes for the shell and so must not contain any itself. It
    // prints the claim from the metadata and the kind of the output intent, one check for each of
    // the two PDF/A calls above.
    auto claim = runCommand(python +
                            " -c 'import sys, pikepdf; p = pikepdf.open(sys.argv[1]); "
                            "print(p.open_metadata().pdfa_status, p.Root.OutputIntents[0].S)' " +
                            Q("built.pdf"));
    ASSERT_EQ(0, claim.exitCode) << claim.output;
    EXPECT_EQ("2U /GTS_PDFA1\n", claim.output);
    auto info = runCommand("pdfinfo " + Q("built.pdf"));
    size_t versionAt = info.output.find("PDF version:");
    ASSERT_NE(std::string::npos, versionAt) << info.output;
    // The 12 is the length of "PDF version:", and reading with >> skips the blanks that pad the
    // value.
    std::istringstream versionLine(info.output.substr(versionAt + 12));
    std::string version;
    versionLine >> version;
    EXPECT_EQ("1.5", version) << info.output;

    // page num type width height color comp bpc enc ...
    auto list = ImageList(pdf);
    ASSERT_EQ(4u, list.size());
    const struct {
        const char* encoding;
        uint32_t width, height;
        const char* bpc;
        const char* color;
    } expected[] = {{"ccitt", g4Page.width, g4Page.height, "1", "gray"},
                    {"jbig2", jbig2Page.width, jbig2Page.height, "1", "gray"},
                    {"jpx", jw, jh, "8", "gray"},
                    {"jpeg", 40, 30, "8", "icc"}};
    for (size_t i = 0; i < 4; ++i) {
        // Column 8 is the highest one read, so a shorter line has to stop the test before the
        // accesses below.
        ASSERT_GE(list[i].size(), 9u);
        EXPECT_EQ(expected[i].encoding, list[i][8]) << i;
        EXPECT_EQ(std::to_string(expected[i].width), list[i][3]) << i;
        EXPECT_EQ(std::to_string(expected[i].height), list[i][4]) << i;
        EXPECT_EQ(expected[i].color, list[i][5]) << i;
        EXPECT_EQ(expected[i].bpc, list[i][7]) << i;
    }

    // Streams as stored, decoded by the peers.
    ASSERT_EQ(0, runCommand("pdfimages -all " + Q("built.pdf") + " " + Q("all")).exitCode);
    // The document must store coded data untouched, so the extracted stream has to equal the added
    // one byte for byte. The decoding that follows then shows that an independent reader
    // understands it.
    EXPECT_EQ(jbig2, readFile(At("all-001.jb2e")));
    // The -e option tells jbig2dec that the stream is in embedded form, as PDF holds it, without
    // the header of a standalone file.
    auto jbig2dec = runCommand("jbig2dec -e -o " + Q("jbig2.out.pbm") + " " + Q("all-001.jb2e"));
    ASSERT_EQ(0, jbig2dec.exitCode) << jbig2dec.output;
    Pnm decodedJbig2 = ReadPnm(At("jbig2.out.pbm"));
    EXPECT_EQ(jbig2Page.rows, decodedJbig2.pixels);

    EXPECT_EQ(jpx, readFile(At("all-002.jp2")));
    auto opj = runCommand("opj_decompress -i " + Q("all-002.jp2") + " -o " + Q("jpx.out.pgm"));
    ASSERT_EQ(0, opj.exitCode) << opj.output;
    Pnm decodedJpx = ReadPnm(At("jpx.out.pgm"));
    // The 13 bytes of header are cut off the source, leaving 64 * 48 = 3072 gray values to
    // compare.
    EXPECT_EQ(std::vector<unsigned char>(gray.begin() + static_cast<long>(pgm.size()), gray.end()),
              decodedJpx.pixels);

    EXPECT_EQ(jpeg, readFile(At("all-003.jpg")));
    ASSERT_EQ(0, runCommand("djpeg -pnm -outfile " + Q("a.ppm") + " " + Q("all-003.jpg")).exitCode);
    // JPEG is lossy, so the picture is not compared with the PPM source but with what the same
    // decoder makes of the original JPEG.
    ASSERT_EQ(0, runCommand("djpeg -pnm -outfile " + Q("b.ppm") + " " + Q("colour.jpg")).exitCode);
    Pnm fromPdf = ReadPnm(At("a.ppm"));
    // The width also guards the next comparison, which two empty rasters would pass.
    EXPECT_EQ(40u, fromPdf.width);
    EXPECT_EQ(ReadPnm(At("b.ppm")).pixels, fromPdf.pixels);

    // The G4 image rendered back by poppler is the source page.
    ASSERT_EQ(0,
              runCommand("pdfimages -png -f 1 -l 1 " + Q("built.pdf") + " " + Q("png")).exitCode);
    // The G4 image was placed first, hence number 000. Here poppler decodes it with the parameters
    // stored in the PDF, so wrong columns or a wrong k would change the picture.
    EXPECT_EQ(BitmapBlack(g4Page), PngBlack(At("png-000.png"), dir.path()));

    // Each object added twice is there once.
    auto objects = QpdfObjects(pdf);
    // Eight calls added images and four objects must remain. Equal ids alone would not show this,
    // since a spare object could still have been written to the file.
    EXPECT_EQ(4u, ObjectsWith(objects, {"\"/Subtype\":\"/Image\""}).size());
    EXPECT_EQ(2u, ObjectsWith(objects, {"\"/Type\":\"/OCG\""}).size());
    EXPECT_EQ(1u, ObjectsWith(objects, {"\"/Type\":\"/OCMD\""}).size());
    // The profile has no type name to search for, so it is found by its three components together
    // with its alternate colour space.
    EXPECT_EQ(1u, ObjectsWith(objects, {"\"/N\":3", "\"/Alternate\":\"/DeviceRGB\""}).size());
}

}  // namespace
