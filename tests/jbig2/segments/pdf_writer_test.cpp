// The codec's own PDF file: object numbering, the cross-reference table with
// exact offsets, page size in points; qpdf accepts it, and poppler and MuPDF
// render the very pixels that were coded.
#include "segments/pdf_writer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <regex>

#include "encoder_test_support.h"

using namespace jbig2test;

namespace {

// Copies byte for byte, zero bytes included, so a position found in the string is also the offset
// in the PDF. The cross-reference checks below depend on that.
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Renders page 1 at 72 dpi (one pixel per point at resolution 0) to a PBM.
Bitmap render(const std::string& command, const paperon::test::ScopedTempDir& dir,
              const std::string& out) {
    auto result = paperon::test::runCommand(command);
    // Only records the failure and goes on. If the tool left no readable PBM, the empty bitmap
    // returned below makes the caller's comparison fail as well.
    EXPECT_EQ(0, result.exitCode) << result.output;
    Pbm pbm;
    if (!parsePbm(paperon::test::readFile(dir.path() / out), &pbm)) return {};
    return fromPbm(pbm);
}

}  // namespace

TEST(PdfWriter, PageSizeInPoints) {
    struct Case {
        uint64_t w, h, xr, yr;
        float pw, ph;
    } cases[] = {{2480, 3508, 11811, 11811, 595.20f, 841.92f},
                 {100, 50, 0, 0, 100.0f, 50.0f},
                 {100, 50, 11811, 0, 100.0f, 50.0f}};
    for (const Case& c : cases) {
        JB2_PDF_Rect_S r = JB2_PDF_Page_Rect(c.w, c.h, c.xr, c.yr);
        EXPECT_NEAR(c.pw, r.width, 0.005f);
        EXPECT_NEAR(c.ph, r.height, 0.005f);
    }
}

TEST(PdfWriter, EncoderDocumentHasGlobalObjectAndExactXref) {
    // A comma locale must not change the numbers.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    Bitmap b(2480, 3508);
    b.set(100, 100);
    Encoded pdf = encodeWithApi(
        b, {{JB2_PROP_COMPRESS_X_RESOLUTION, 11811}, {JB2_PROP_COMPRESS_Y_RESOLUTION, 11811}},
        JB2_EXPORT_PDF_FILE);
    // Restored before the first ASSERT, which returns from the test on failure and would otherwise
    // leave the locale changed for the tests that follow.
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_STATUS_OK(pdf.status);
    std::string s = text(pdf.bytes);
    EXPECT_EQ(0u, s.find("%PDF-1.4\n%"));
    EXPECT_NE(std::string::npos, s.find("3 0 obj\n  << /Length 0 >>\nstream\nendstream\n"))
        << "the end of file is the only global segment";
    EXPECT_NE(std::string::npos, s.find("/DecodeParms     [ << /JBIG2Globals 3 0 R >>]"));
    EXPECT_NE(std::string::npos, s.find("/MediaBox   [0 0 595.20 841.92]"));
    // PDF paints an image into a unit square, so this matrix has to scale it to the same width and
    // height as the MediaBox.
    EXPECT_NE(std::string::npos, s.find("    595.20 0 0 841.92 0 0 cm\n"));
    // Seven objects plus the free entry for object 0.
    EXPECT_NE(std::string::npos, s.find("/Size       8\n"));
    // The marker is 6 characters long, so its last occurrence must end exactly where the file
    // ends.
    EXPECT_EQ(s.size() - 6, s.rfind("%%EOF\n"));
    // Every in-use entry points at its "n 0 obj" line; startxref at "xref".
    size_t xref = s.rfind("\nxref\n") + 1;
    std::smatch m;
    // The match results point into this string, so it needs a name and must live as long as they
    // are read.
    std::string tail = s.substr(s.rfind("startxref\n"));
    ASSERT_TRUE(std::regex_search(tail, m, std::regex("startxref\n(\\d+)\n")));
    EXPECT_EQ(xref, std::stoul(m[1]));
    ASSERT_EQ(0u, s.compare(xref, 9, "xref\n0 8\n"));
    size_t entries = xref + 9;
    // Each entry is exactly 20 bytes, counting the space and line feed at its end. That lets the
    // loop reach object n at entries + 20 * n. Entry 0 is the head of the free list.
    EXPECT_EQ("0000000000 65535 f \n", s.substr(entries, 20));
    for (int object = 1; object < 8; ++object) {
        std::string entry = s.substr(entries + 20 * static_cast<size_t>(object), 20);
        ASSERT_EQ(' ', entry[10]) << entry;
        size_t offset = std::stoul(entry.substr(0, 10));
        // The length compared is the digits of the object number plus the 6 characters of " 0
        // obj".
        EXPECT_EQ(0u, s.compare(offset, std::to_string(object).size() + 6,
                                std::to_string(object) + " 0 obj"))
            << object;
    }
}

TEST(PdfWriter, QpdfAcceptsAndRenderersShowThePixels) {
    if (!paperon::test::hasTool("qpdf") || !paperon::test::hasTool("pdfimages") ||
        !paperon::test::hasTool("mutool"))
        GTEST_SKIP() << "qpdf, poppler-utils and mupdf-tools come from scripts/install-deps.sh";
    paperon::test::ScopedTempDir dir;
    Bitmap b = makePage(203, 101, 8);
    // The empty set leaves the encoder's default coder in place, and the second one selects MMR,
    // so both kinds of image data go through every reader.
    const Properties coders[] = {{}, {{JB2_PROP_COMPRESS_BITMAP_CODER, JB2_BITMAP_CODER_MMR}}};
    for (const Properties& coder : coders) {
        Encoded pdf = encodeWithApi(b, coder, JB2_EXPORT_PDF_FILE);
        ASSERT_STATUS_OK(pdf.status);
        paperon::test::writeFile(dir.path() / "page.pdf", pdf.bytes);
        auto check = paperon::test::runCommand("qpdf --check " + dir.file("page.pdf"));
        EXPECT_EQ(0, check.exitCode) << check.output;
        // Poppler's own decoder extracts the image exactly; its rasteriser
        // resamples 1-bit images, so a rendering is checked for its size only.
        Bitmap extracted =
            render("pdfimages " + dir.file("page.pdf") + " " + dir.file("img"), dir, "img-000.pbm");
        EXPECT_TRUE(extracted.rows == b.rows) << "pdfimages";
        Bitmap rendered = render(
            "pdftoppm -mono -r 72 -singlefile " + dir.file("page.pdf") + " " + dir.file("poppler"),
            dir, "poppler.pbm");
        // No resolution was set, so the page measures one point per pixel and 72 dpi must give
        // back the coded size.
        EXPECT_EQ(b.width, rendered.width);
        EXPECT_EQ(b.height, rendered.height);
        auto mu = paperon::test::runCommand("mutool draw -q -r 72 -c mono -o " +
                                            dir.file("mu.pbm") + " " + dir.file("page.pdf") + " 1");
        EXPECT_EQ(0, mu.exitCode) << mu.output;
        Pbm pbm;
        ASSERT_TRUE(parsePbm(paperon::test::readFile(dir.path() / "mu.pbm"), &pbm));
        EXPECT_TRUE(fromPbm(pbm).rows == b.rows) << "mutool";
    }
}

TEST(PdfWriter, TrailerWithoutPagesFails) {
    MemoryFixture f;
    JB2_File_S* file = nullptr;
    ASSERT_STATUS_OK(JB2_File_New_Create(&file, f.memory(), nullptr));
    ByteSink sink;
    JB2_Write_Data_S* write = nullptr;
    JB2_Write_Data_New(&write, f.memory(), ByteSink::write, &sink, nullptr);
    // The file has just been created and holds no page, so the writer must refuse it. EXPECT
    // rather than ASSERT lets the deletes below run, which the block count needs.
    EXPECT_STATUS(-500, JB2_Write_PDF_Document(file, f.memory(), write, nullptr));
    JB2_Write_Data_Delete(&write, f.memory());
    JB2_File_Delete(&file, f.memory());
    EXPECT_EQ(0, f.liveBlocks());
}

TEST(PdfWriter, XrefEntryRules) {
    MemoryFixture f;
    JB2_PDF_File_S* t = nullptr;
    ASSERT_STATUS_OK(JB2_PDF_File_New(&t, f.memory(), nullptr));
    EXPECT_STATUS(-500, JB2_PDF_File_Add_To_XRef_Table(t, f.memory(), nullptr, 4, 10, 0, 'x'));
    // A generation has five digits in an entry, so 100000 would break the fixed width and is
    // refused. The line before does the same for an entry kind of 'x'.
    EXPECT_STATUS(-500, JB2_PDF_File_Add_To_XRef_Table(t, f.memory(), nullptr, 4, 10, 100000, 'n'));
    // Object 200 lies in the second block of entries.
    ASSERT_STATUS_OK(JB2_PDF_File_Add_To_XRef_Table(t, f.memory(), nullptr, 200, 1234, 7, 'n'));
    // The table is one run of 20-byte entries, so object 200 starts at byte 4000 even though the
    // objects before it were never added.
    EXPECT_EQ("0000001234 00007 n \n",
              std::string(reinterpret_cast<char*>(t->entries) + 200 * 20, 20));
    JB2_PDF_File_Delete(&t, f.memory());
    EXPECT_EQ(0, f.liveBlocks());
}
