// Documents built through the handle (a CCITT G4 strip from tiffcp, JBIG2 from
// our encoder, JPEG 2000 from our jp2 command, JPEG from cjpeg, an invisible
// text layer in embedded fonts, an outline) converted to PDF/A-2b, 2u and 3b
// and read back by the peers: qpdf --check passes and reports no encryption,
// pdftoppm renders the page as before, pikepdf reads the claimed level and
// one GTS_PDFA1 output intent in first place, pdffonts finds every font
// embedded with a ToUnicode map. Also: PDF/A-1b refuses JPEG 2000, a
// decrypted document converts to an unencrypted file, and corpus files
// convert or stop with a reported code.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "document/pdf_document_images_support.h"
#include "document/pdf_image_sources.h"
#include "pdf_open_document.h"
#include "pdf_test_support.h"
#include "test_support.h"
#include "text/pdf_hidden_text_support.h"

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
using pdfimages::Tiff;
using pdfimages::TiffStrip;

// Passed to each conversion in these tests, so the cases differ only in the document and the
// level.
constexpr unsigned long kAllRepairs = 0xff307;

// The coded images, made once per run by the peer coders and ours.
struct Sources {
    // The bitmaps are kept beside the coded bytes because Build takes the width and height of the
    // images from them.
    Bitmap g4Page = DrawPage(301, 120, 1), jbig2Page = DrawPage(257, 96, 4);
    std::vector<unsigned char> g4, jbig2, jpx, jpeg;
    // Empty when all images are ready. SetUp fails each test with this text otherwise.
    std::string failure;
};

// Made in SetUpTestSuite and deleted in TearDownTestSuite, so the slow outside coders run once and
// not for each test.
Sources* g_sources = nullptr;

// Ends a handle when an assertion leaves the test early.
struct HandleGuard {
    // The address of the handle, not its value, so the destructor sees the state at the end of the
    // scope. A handle the test has already ended must be null by then, or it would be ended twice.
    PDF_Document_S** document;
    ~HandleGuard() {
        if (*document) PDF_Document_End(document);
    }
};

// SetUpTestSuite codes the images once, and SetUp stops a test when that failed. A test then
// builds a document, exports it into its own directory, converts it, exports it again and hands
// the files to the outside tools.
class PdfaConvertOracle : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        g_sources = new Sources;
        // Missing tools are collected and not reported one at a time, so a single failure names
        // them all.
        for (const char* tool : {"tiffcp", "cjpeg", "qpdf", "pdftoppm", "pdffonts", "python3"})
            if (!paperon::test::hasTool(tool))
                g_sources->failure += std::string(tool) + " missing; ";
        // Leaves the image data empty; the text in failure keeps any test from using it.
        if (!g_sources->failure.empty()) return;
        // Lives only for this function. What is needed later is read into memory before the
        // directory goes.
        ScopedTempDir dir;
        auto at = [&](const char* name) { return dir.path() / name; };
        // Puts the path in single quotes, as the commands are plain strings and the path may hold
        // characters that would split them.
        auto q = [&](const char* name) { return "'" + at(name).string() + "'"; };
        Sources& s = *g_sources;
        writeFile(at("g4.tif"), Tiff(s.g4Page));
        // -r sets the rows in a strip. With 120, the number DrawPage was given for this page, the
        // image ends up in one strip, which is what TiffStrip can then hand over whole.
        auto tiffcp = runCommand("tiffcp -c g4 -r 120 " + q("g4.tif") + " " + q("g4c.tif"));
        if (tiffcp.exitCode == 0) s.g4 = TiffStrip(readFile(at("g4c.tif")));
        writeFile(at("page.pbm"), pdfimages::Pbm(s.jbig2Page));
        fs::path helper = paperon::test::buildDir() / "tests" / "pdf" / "pdf_image_fixtures";
        // The helper gets one input and two output names, and only the page output is read back.
        auto coded = runCommand("'" + helper.string() + "' " + q("page.pbm") + " " + q("globals") +
                                " " + q("page"));
        if (coded.exitCode == 0) s.jbig2 = readFile(at("page"));
        std::vector<unsigned char> gray;
        // A slanted gradient that wraps at 256: at x = 63 and y = 47 the sum is 252 + 141 = 393,
        // stored as 137. The 64 by 48 samples take 3072 bytes.
        for (uint32_t y = 0; y < 48; ++y)
            for (uint32_t x = 0; x < 64; ++x)
                gray.push_back(static_cast<unsigned char>((x * 4 + y * 3) & 0xFF));
        writeFile(at("gray.pgm"), pdfimages::WithHeader("P5\n64 48\n255\n", gray));
        auto jp2 = runCommand("'" + paperon::test::toolPath() + "' jp2 encode " + q("gray.pgm") +
                              " " + q("gray.jp2") + " --lossless --format jp2");
        if (jp2.exitCode == 0) s.jpx = readFile(at("gray.jp2"));
        std::vector<unsigned char> colour;
        // Each channel gets its own slope: the first depends on x alone, the others also on y. The
        // cast wraps large sums, so x = 39, y = 29, c = 2 gives 234 + 464 = 698, stored as 186.
        for (uint32_t y = 0; y < 30; ++y)
            for (uint32_t x = 0; x < 40; ++x)
                for (uint32_t c = 0; c < 3; ++c)
                    colour.push_back(static_cast<unsigned char>(x * 6 + y * 8 * c));
        writeFile(at("colour.ppm"), pdfimages::WithHeader("P6\n40 30\n255\n", colour));
        if (runCommand("cjpeg -quality 90 -outfile " + q("colour.jpg") + " " + q("colour.ppm"))
                .exitCode == 0)
            s.jpeg = readFile(at("colour.jpg"));
        // A coder that failed leaves its vector empty, so this one test covers them all.
        if (s.g4.empty() || s.jbig2.empty() || s.jpx.empty() || s.jpeg.empty())
            s.failure = "coding a fixture failed: " + tiffcp.output + coded.output + jp2.output;
    }
    static void TearDownTestSuite() {
        delete g_sources;
        g_sources = nullptr;
    }
    void SetUp() override {
        // A fatal failure in SetUp keeps googletest from running the test body, so no test works
        // with empty images.
        ASSERT_TRUE(g_sources->failure.empty()) << g_sources->failure;
        static const std::string found = paperon::test::pythonWith("pikepdf");  // once a process
        python = found;
        ASSERT_FALSE(python.empty()) << "pikepdf is not installed";
    }

    // One page with the four images, invisible text and an outline item.
    void Build(BuiltDocument& d, bool withJpx = true) {
        const Sources& s = *g_sources;
        // Registers one image with a single filter and returns its id for Place. It uses EXPECT
        // because a lambda that returns a value cannot hold an ASSERT.
        auto add = [&](PDF_Image_Properties_S p, const std::vector<unsigned char>& data,
                       PDF_Filter_S filter) {
            uint64_t id = 0;
            EXPECT_EQ(0L, PDF_Document_Add_Image(d.document, &p, data.data(), data.size(), &filter,
                                                 1, &id));
            return id;
        };
        // A negative K selects pure two-dimensional Group 4 coding, matching the -c g4 given to
        // tiffcp. The strip itself carries no dimensions, so columns and rows have to be given
        // here.
        PDF_Filter_S ccitt = Filter(13);
        ccitt.k = -1;
        ccitt.columns = s.g4Page.width;
        ccitt.rows = s.g4Page.height;
        d.Place(
            add(pdfimages::RawImage(s.g4Page.width, s.g4Page.height, PDF_COLORSPACE_DEVICE_GRAY, 1),
                s.g4, ccitt),
            0.5, 6, 4, 1.6);
        d.Place(add(pdfimages::RawImage(s.jbig2Page.width, s.jbig2Page.height,
                                        PDF_COLORSPACE_DEVICE_GRAY, 1),
                    s.jbig2, Filter(14)),
                4.5, 6, 3.5, 1.3);
        // Optional because PDF/A-1b refuses JPEG 2000; a test for that level needs the same
        // document without this image.
        if (withJpx)
            d.Place(
                add(pdfimages::RawImage(64, 48, PDF_COLORSPACE_DEVICE_GRAY, 8), s.jpx, Filter(16)),
                0.5, 1, 2, 1.5);
        d.Place(add(pdfimages::RawImage(40, 30, PDF_COLORSPACE_DEVICE_RGB, 8), s.jpeg, Filter(15)),
                4.5, 1, 2, 1.5);
        // Latin-1 and the euro in the WinAnsi font, Latin Extended-A in its
        // companion, CJK in the CID font.
        const std::string numero =
            "n\xC2\xBA"
            "42";
        // The literal is split on purpose. A hex escape takes in every hex digit that follows, so
        // without the break the "12" would become part of \xAC.
        const std::string amount =
            "\xE2\x82\xAC"
            "12,50";
        // Split for the same reason: the letter d is a hex digit too.
        const std::string lodz =
            "\xC5\x81\xC3\xB3"
            "d\xC5\xBA";
        const std::string kanji = "\xE6\xBC\xA2\xE5\xAD\x97";
        std::vector<pdftest::OcrLine> lines = {
            {600, 540, 620, {{"Invoice", 300, 700}, {numero, 800, 1000}}},
            {900, 840, 920, {{"Total", 300, 600}, {amount, 700, 1100}}},
            {1200, 1140, 1220, {{lodz, 300, 700}}},
            {1500, 1440, 1520, {{kanji, 300, 500}}},
        };
        // 2550 by 3300 units at 300 to the inch make a page of 8.5 by 11 inches. The source object
        // is handed over by address and read through the callback, so it has to outlive the call
        // below.
        pdftest::XmlSource xml{pdftest::DocumentXml(pdftest::PageXml(2550, 3300, 300, lines))};
        EXPECT_EQ(0L,
                  PDF_Page_Add_Hidden_Text(d.document, 0, pdftest::XmlSource::Read, &xml, 0, 1, 0));
        // The braces set the members not assigned here to zero. Pages count from 0, so destination
        // 0 is the first page.
        PDF_Outline_Item_S item{};
        item.title = "First page";
        item.destinationPage = 0;
        item.zoom = 1;
        EXPECT_EQ(0L, PDF_Document_Add_Outline(d.document, &item, 1));
    }

    fs::path At(const std::string& name) { return dir.path() / name; }
    std::string Q(const std::string& name) { return "'" + At(name).string() + "'"; }

    // The gray raster pdftoppm renders of page 1.
    std::vector<unsigned char> Render(const std::string& pdf, const std::string& stem) {
        // The low resolution keeps the rasters small, and only the first page is drawn.
        auto result = runCommand("pdftoppm -r 40 -gray -f 1 -l 1 " + Q(pdf) + " " + Q(stem));
        EXPECT_EQ(0, result.exitCode) << result.output;
        // pdftoppm pads the page number to the width of the page count, so page 1 can come out as
        // "-1" or "-01".
        for (const char* suffix : {"-1.pgm", "-01.pgm"})
            if (fs::exists(At(stem + suffix))) return readFile(At(stem + suffix));
        // Recorded as a failure here because two missing renderings would be returned as two empty
        // vectors and compare equal.
        ADD_FAILURE() << "no page rendered of " << pdf;
        return {};
    }

    // The code is placed between single quotes in the command, so a snippet must use double quotes
    // only. The output includes the newline that print adds, which the expected strings have to
    // contain.
    std::string Python(const std::string& code, const std::string& pdf) {
        auto result = runCommand(python + " -c '" + code + "' " + Q(pdf));
        EXPECT_EQ(0, result.exitCode) << result.output;
        return result.output;
    }

    // The log as text, for failure output.
    static std::string Messages(const pdftest::MessageLog& log) {
        std::string text;
        for (const auto& m : log.messages)
            text += std::to_string(m.code) + "/" + std::to_string(m.severity) + " " + m.text + "\n";
        return text;
    }

    // Each test object has its own directory, so files of the same name in different tests do not
    // meet.
    ScopedTempDir dir;
    std::string python;
};

TEST_F(PdfaConvertOracle, BuiltDocumentsConvertAndThePeersAgree) {
    // Pairs the level asked for with the text pikepdf reads back from the metadata, so a
    // conversion that claimed another level would show.
    const struct {
        long level;
        const char* status;
    } levels[] = {{PDF_PDFA_LEVEL_2B, "2B"}, {PDF_PDFA_LEVEL_2U, "2U"}, {PDF_PDFA_LEVEL_3B, "3B"}};
    for (const auto& level : levels) {
        SCOPED_TRACE(level.status);
        // A new document for each level, so no conversion starts from the result of the one
        // before.
        BuiltDocument d;
        Build(d);
        // Must happen before the conversion, which changes the document behind the handle; this
        // file is the reference for the rendering.
        d.ExportTo(At("before.pdf"));
        ASSERT_EQ(0L, PDF_Document_Convert_To_PdfA(d.document, kAllRepairs, level.level))
            << Messages(d.log);
        d.ExportTo(At("after.pdf"));

        // qpdf exits with 0 only when it has neither errors nor warnings, so a warning fails the
        // test as well.
        auto check = runCommand("qpdf --check " + Q("after.pdf"));
        EXPECT_EQ(0, check.exitCode) << check.output;
        auto encryption = runCommand("qpdf --show-encryption " + Q("after.pdf"));
        EXPECT_NE(std::string::npos, encryption.output.find("File is not encrypted"))
            << encryption.output;
        // Compared byte for byte: the conversion may not shift a single gray value of the rendered
        // page.
        EXPECT_EQ(Render("before.pdf", "before"), Render("after.pdf", "after"));

        EXPECT_EQ(std::string(level.status) + "\n",
                  Python("import sys, pikepdf; "
                         "print(pikepdf.open(sys.argv[1]).open_metadata().pdfa_status)",
                         "after.pdf"));
        // The first number counts the GTS_PDFA1 intents in the whole array, the second value is
        // the kind of the first entry. "1 /GTS_PDFA1" therefore means exactly one, and in first
        // place.
        EXPECT_EQ("1 /GTS_PDFA1\n",
                  Python("import sys, pikepdf; i = pikepdf.open(sys.argv[1]).Root.OutputIntents; "
                         "print(sum(1 for x in i if x.S == \"/GTS_PDFA1\"), i[0].S)",
                         "after.pdf"));

        // name type encoding emb sub uni object ID: encoding, emb and uni are
        // the 6th, 5th and 3rd columns from the end. Simple fonts in WinAnsi
        // or MacRoman encoding need no ToUnicode map; every other font has one.
        auto fonts = runCommand("pdffonts " + Q("after.pdf"));
        ASSERT_EQ(0, fonts.exitCode) << fonts.output;
        std::istringstream lines(fonts.output);
        std::string line;
        // Two reads skip the header line and the line of dashes under it.
        std::getline(lines, line);
        std::getline(lines, line);
        int rows = 0, mapped = 0;
        while (std::getline(lines, line)) {
            std::istringstream columns(line);
            std::vector<std::string> c;
            // Split at white space, where a type such as "CID TrueType" makes two words and the
            // object ID always two. Only places counted from the end are fixed: the object ID
            // takes the last two, then come uni, sub, emb and encoding.
            for (std::string word; columns >> word;) c.push_back(word);
            // Guards the indexes below, which reach back to the sixth word from the end.
            ASSERT_GE(c.size(), 7u) << line;
            EXPECT_EQ("yes", c[c.size() - 5]) << line;
            const std::string& encoding = c[c.size() - 6];
            if (encoding != "WinAnsi" && encoding != "MacRoman") {
                EXPECT_EQ("yes", c[c.size() - 3]) << line;
            }
            if (c[c.size() - 3] == "yes") ++mapped;
            ++rows;
        }
        // Without these lower limits an empty font list would pass, because the loop above would
        // have checked nothing. Three is one font for each of the WinAnsi, companion and CID parts
        // of the text.
        EXPECT_GE(rows, 3) << fonts.output;
        EXPECT_GE(mapped, 2) << fonts.output;
    }
}

TEST_F(PdfaConvertOracle, PdfA1bRefusesJpeg2000) {
    BuiltDocument d;
    Build(d);
    // The same repairs that let the document through at the 2 and 3 levels do not help here: the
    // image is refused, not converted.
    EXPECT_EQ(-138L, PDF_Document_Convert_To_PdfA(d.document, kAllRepairs, PDF_PDFA_LEVEL_1B));
    bool reported = false;
    // Searches the whole log, since the finding need not be the last message.
    for (const auto& m : d.log.messages)
        reported =
            reported || (m.severity == PDF_SEVERITY_ERROR &&
                         m.text.find("JPXDecode filter not specified in PDF version 1.4, thus not "
                                     "allowed in PDF/A.") != std::string::npos);
    EXPECT_TRUE(reported) << Messages(d.log);

    // Without the JPEG 2000 image the same document converts.
    BuiltDocument without;
    // Only the JPEG 2000 image is left out, which ties the refusal above to that image and not to
    // the text, the fonts or the other images.
    Build(without, false);
    EXPECT_EQ(0L, PDF_Document_Convert_To_PdfA(without.document, kAllRepairs, PDF_PDFA_LEVEL_1B))
        << Messages(without.log);
    without.ExportTo(At("1b.pdf"));
    EXPECT_EQ("1B\n", Python("import sys, pikepdf; "
                             "print(pikepdf.open(sys.argv[1]).open_metadata().pdfa_status)",
                             "1b.pdf"));
}

TEST_F(PdfaConvertOracle, RefusedLevelsLeaveTheWrittenDocumentAlone) {
    BuiltDocument d;
    Build(d);
    std::string before = d.ExportTo(At("before.pdf"));
    auto objects = pdfimages::QpdfObjects(before);
    // The three levels are tried on the same handle in turn. Each export is compared with the
    // objects from before the first attempt, so a change left behind by any of the refusals shows
    // up.
    for (long level : {1L, 3L, 6L}) {
        EXPECT_EQ(-132L, PDF_Document_Convert_To_PdfA(d.document, kAllRepairs, level));
        EXPECT_EQ(objects, pdfimages::QpdfObjects(d.ExportTo(At("after.pdf")))) << level;
    }
}

TEST_F(PdfaConvertOracle, DecryptedDocumentConvertsToAnUnencryptedFile) {
    std::vector<unsigned char> encrypted;
    {
        // The inner scope ends this document once its bytes are exported; the rest of the test
        // works from those bytes only.
        BuiltDocument d;
        Build(d, false);
        ASSERT_EQ(0L, PDF_Document_Set_Property(d.document, PDF_PROPERTY_ENCRYPTION, 3));
        encrypted = d.Export();
    }
    writeFile(At("encrypted.pdf"), encrypted);
    auto shown = runCommand("qpdf --show-encryption " + Q("encrypted.pdf"));
    // A precondition for the test: if the input were not encrypted, an unencrypted result would
    // prove nothing.
    ASSERT_EQ(std::string::npos, shown.output.find("File is not encrypted")) << shown.output;

    pdftest::CountingAllocator allocator;
    pdftest::MessageLog log;
    pdftest::ByteSource input;
    input.bytes = encrypted;
    PDF_Document_S* document = nullptr;
    ASSERT_EQ(0L, PDF_Document_Start(&document, pdftest::CountingAllocator::alloc, &allocator,
                                     pdftest::CountingAllocator::free, &allocator,
                                     pdftest::ReadBytes, &input, pdftest::MessageLog::Callback,
                                     reinterpret_cast<intptr_t>(&log), 0));
    // The document opens while still locked, but converting it is refused with -240 until it has
    // been decrypted.
    EXPECT_EQ(-240L, PDF_Document_Convert_To_PdfA(document, kAllRepairs, PDF_PDFA_LEVEL_2B));
    HandleGuard guard{&document};
    ASSERT_EQ(0L, PDF_Document_Decrypt(document, reinterpret_cast<const unsigned char*>(""), 0));
    // Asks for encryption again, with the value that encrypted the input above. The output has to
    // be unencrypted in spite of this request, so the conversion itself must take it back.
    ASSERT_EQ(0L, PDF_Document_Set_Property(document, PDF_PROPERTY_ENCRYPTION, 3));
    EXPECT_EQ(0L, PDF_Document_Convert_To_PdfA(document, kAllRepairs, PDF_PDFA_LEVEL_2B))
        << Messages(log);
    pdftest::ByteSink sink;
    EXPECT_EQ(0L, PDF_Document_Export_Document(document, pdftest::WriteBytes, &sink));
    // Ends the handle before the allocator is looked at, since blocks of an open document would
    // count as leaked. The guard then finds nothing left to end.
    EXPECT_EQ(0L, PDF_Document_End(&document));
    EXPECT_TRUE(allocator.live.empty());
    writeFile(At("plain.pdf"), sink.bytes);
    auto check = runCommand("qpdf --check " + Q("plain.pdf"));
    EXPECT_EQ(0, check.exitCode) << check.output;
    auto encryption = runCommand("qpdf --show-encryption " + Q("plain.pdf"));
    EXPECT_NE(std::string::npos, encryption.output.find("File is not encrypted"))
        << encryption.output;
    EXPECT_EQ("2B\n", Python("import sys, pikepdf; "
                             "print(pikepdf.open(sys.argv[1]).open_metadata().pdfa_status)",
                             "plain.pdf"));
}

// Files of the corpora convert, or stop with a status that an error message
// (severity 91) or the lock explains; nothing crashes or leaks, and what
// converts passes qpdf --check and claims the level.
TEST_F(PdfaConvertOracle, CorpusFilesConvertOrStopWithAReportedCode) {
    const char* files[] = {
        "pdf-corpus/11-pages-with-labels.pdf",
        "pdf-corpus/20-pages.pdf",
        "pdf-corpus/annotations-rotated-90.pdf",
        "pdf-corpus/add-attachments-1.pdf",
        "pdf-corpus/encrypted-with-images.pdf",
        "pdf-corpus/broken-lzw.pdf",
        "pdf-corpus/direct-outlines.pdf",
        "pdfa-corpus/PDF_A-2b/6.1 File structure/6.1.7.1 General/veraPDF test suite "
        "6-1-7-1-t04-fail-a.pdf",
        "pdfa-corpus/PDF_A-2b/6.2 Graphics/6.2.8 Images/6.2.8.3 JPEG2000/veraPDF test suite "
        "6-2-8-3-t01-pass-a.pdf",
        "pdfa-corpus/PDF_A-2b/6.2 Graphics/6.2.3 Output intent/veraPDF test suite "
        "6-2-3-t01-pass-a.pdf",
    };
    int converted = 0;
    for (const char* name : files) {
        SCOPED_TRACE(name);
        fs::path path = paperon::test::testdata(name);
        if (!fs::exists(path)) {
            // A missing file fails the test but does not end the loop, so the remaining files are
            // still tried.
            ADD_FAILURE() << "missing " << path;
            continue;
        }
        pdftest::CountingAllocator allocator;
        pdftest::MessageLog log;
        pdftest::ByteSource input;
        input.bytes = readFile(path);
        PDF_Document_S* document = nullptr;
        ASSERT_EQ(0L, PDF_Document_Start(&document, pdftest::CountingAllocator::alloc, &allocator,
                                         pdftest::CountingAllocator::free, &allocator,
                                         pdftest::ReadBytes, &input, pdftest::MessageLog::Callback,
                                         reinterpret_cast<intptr_t>(&log), 4));
        // Drops what opening the file reported, so that an error from there cannot pass as the
        // explanation for a failed conversion.
        log.messages.clear();
        long status = PDF_Document_Convert_To_PdfA(document, kAllRepairs, PDF_PDFA_LEVEL_2B);
        // The order of the conditions matters: Decrypt runs only for a locked document, and the
        // second conversion only after Decrypt returned 0. If it did not, status keeps
        // PDF_ERR_LOCKED from the first attempt.
        if (status == PDF_ERR_LOCKED &&
            PDF_Document_Decrypt(document, reinterpret_cast<const unsigned char*>(""), 0) == 0)
            status = PDF_Document_Convert_To_PdfA(document, kAllRepairs, PDF_PDFA_LEVEL_2B);
        // A file with a password stays locked; LZW data is refused.
        if (std::string(name) == "pdf-corpus/20-pages.pdf") {
            EXPECT_EQ(PDF_ERR_LOCKED, status);
        }
        if (std::string(name) == "pdf-corpus/broken-lzw.pdf") {
            EXPECT_EQ(-138L, status);
            // The conditional keeps back() away from an empty log; the comparison then fails with
            // an empty text instead.
            EXPECT_EQ(
                "Stream Dictionary entry 'Filter' is illegal: LZWDecode filter not allowed "
                "in PDF/A.",
                log.messages.empty() ? "" : log.messages.back().text);
        }
        if (status == 0) {
            pdftest::ByteSink sink;
            EXPECT_EQ(0L, PDF_Document_Export_Document(document, pdftest::WriteBytes, &sink));
            writeFile(At("converted.pdf"), sink.bytes);
            auto check = runCommand("qpdf --check " + Q("converted.pdf"));
            EXPECT_EQ(0, check.exitCode) << check.output;
            EXPECT_EQ("2B\n", Python("import sys, pikepdf; "
                                     "print(pikepdf.open(sys.argv[1]).open_metadata().pdfa_status)",
                                     "converted.pdf"));
            ++converted;
        } else if (status != PDF_ERR_LOCKED) {
            // Any error message will do here, wherever it stands in the log. A locked document is
            // exempt, as its status already says why it stopped.
            bool explained = false;
            for (const auto& m : log.messages) explained = explained || m.severity == 91;
            EXPECT_TRUE(explained) << status << "\n" << Messages(log);
        }
        // Reached for converted, refused and locked files alike, so the check for unreleased
        // blocks covers the failure paths too.
        EXPECT_EQ(0L, PDF_Document_End(&document));
        EXPECT_TRUE(allocator.live.empty()) << allocator.live.size() << " blocks never released";
    }
    // Keeps the test from passing when nearly everything is refused. Of the ten files two are
    // expected to stop, so at most eight can convert, and four must.
    EXPECT_GE(converted, 4);
}

}  // namespace
