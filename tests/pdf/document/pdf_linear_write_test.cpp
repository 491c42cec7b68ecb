// Linearised writing. Generated documents of 1, 2, 5 and 200 pages (with
// thumbnails, outlines opened with UseOutlines or not, threads, named
// destinations, a form, encryption) and corpus files are written linearised
// and checked in qpdf --check-linearization and pdfinfo; the parameter
// dictionary is compared with the bytes written; the hint tables are decoded
// by our readers and compared with qpdf's decoding; a document written
// linearised writes again, plain and linearised, also after a build that
// failed at any allocation.
#include <regex>
#include <string>
#include <vector>

#include "classic_pdf.h"
#include "document/pdf_file_write.h"
#include "document/pdf_linear_build.h"
#include "document/pdf_linear_hints.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_trailer.h"
#include "pdf_open_support.h"
#include "test_support.h"

namespace {

using paperon::test::runCommand;
using paperon::test::ScopedTempDir;
using pdftest::OpenedDocument;

struct Shape {
    const char* name;
    int pages;
    bool thumbnails = false;
    bool outlines = false;
    bool useOutlines = false;
    bool threads = false;
    bool destinations = false;
    bool form = false;
    bool inherited = false;  // MediaBox and Resources on the page tree root
};

// A document of the shape, written by hand. Every page uses the shared font;
// thumbnails (on pages whose index is not a multiple of 3) share a colour
// space object; the form's widget is an annotation of page 0.
std::string Document(const Shape& s) {
    std::vector<std::string> o(4);  // 1 catalog, 2 page tree, 3 font, 4 thumbnail colour space
    auto add = [&](const std::string& text) {
        o.push_back(text);
        return static_cast<int>(o.size());
    };
    auto ref = [](int n) { return std::to_string(n) + " 0 R"; };
    o[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    o[3] = "[/Indexed /DeviceRGB 1 <ff000000ff00>]";
    std::vector<int> pages;
    for (int i = 0; i < s.pages; ++i) pages.push_back(add(""));
    int widget = s.form ? add("") : 0;
    std::string kids;
    for (int i = 0; i < s.pages; ++i) {
        std::string text = "BT /F1 24 Tf 72 700 Td (Page " + std::to_string(i + 1) + ") Tj ET";
        int contents = add("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text +
                           "\nendstream");
        std::string page = "<< /Type /Page /Parent 2 0 R /Contents " + ref(contents);
        if (!s.inherited) page += " /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>";
        if (s.thumbnails && i % 3 != 0)
            page += " /Thumb " +
                    ref(add("<< /Width 2 /Height 1 /ColorSpace 4 0 R /BitsPerComponent 8 /Length "
                            "2 >>\nstream\n\x01\x00\nendstream"));
        if (widget && i == 0) page += " /Annots [" + ref(widget) + "]";
        o[pages[i] - 1] = page + " >>";
        kids += ref(pages[i]) + " ";
    }
    o[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(s.pages) +
           (s.inherited ? " /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>" : "") +
           " >>";
    std::string catalog = "<< /Type /Catalog /Pages 2 0 R";
    if (s.outlines) {
        int root = add("");
        std::vector<int> items;
        for (int i = 0; i < 3; ++i) items.push_back(add(""));
        for (int i = 0; i < 3; ++i) {
            int target = pages[(i * (s.pages - 1)) / 2];
            std::string item = "<< /Title (Item " + std::to_string(i + 1) + ") /Parent " +
                               ref(root) + " /Dest [" + ref(target) + " /Fit]";
            if (i > 0) item += " /Prev " + ref(items[i - 1]);
            if (i < 2) item += " /Next " + ref(items[i + 1]);
            o[items[i] - 1] = item + " >>";
        }
        o[root - 1] = "<< /Type /Outlines /First " + ref(items[0]) + " /Last " + ref(items[2]) +
                      " /Count 3 >>";
        catalog += " /Outlines " + ref(root);
        if (s.useOutlines) catalog += " /PageMode /UseOutlines";
    }
    if (s.threads) {
        int thread = add(""), first = add(""), second = add("");
        int last = pages.back();
        o[thread - 1] = "<< /Type /Thread /I " + ref(first) + " /Info << /Title (Story) >> >>";
        o[first - 1] = "<< /Type /Bead /T " + ref(thread) + " /N " + ref(second) + " /V " +
                       ref(second) + " /P " + ref(pages[0]) + " /R [72 72 300 700] >>";
        o[second - 1] = "<< /Type /Bead /T " + ref(thread) + " /N " + ref(first) + " /V " +
                        ref(first) + " /P " + ref(last) + " /R [72 72 300 700] >>";
        catalog += " /Threads [" + ref(thread) + "]";
    }
    if (s.destinations) {
        int tree = add("<< /Names [(first) [" + ref(pages[0]) + " /Fit] (last) [" +
                       ref(pages.back()) + " /Fit]] >>");
        catalog += " /Names << /Dests " + ref(tree) + " >>";
    }
    if (widget) {
        std::string look = "0 0 1 rg 0 0 100 20 re f";
        int appearance = add("<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] /Length " +
                             std::to_string(look.size()) + " >>\nstream\n" + look + "\nendstream");
        o[widget - 1] =
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /V (Ada) /Rect [72 "
            "72 172 92] /P " +
            ref(pages[0]) + " /AP << /N " + ref(appearance) + " >> >>";
        catalog += " /AcroForm << /Fields [" + ref(widget) +
                   "] /DR << /Font << /Helv 3 0 R >> >> /DA (/Helv 0 Tf 0 g) >>";
    }
    o[0] = catalog + " >>";
    return pdftest::ClassicFile(o);
}

struct Export {
    long status = 0;
    std::string bytes;
};

Export Write(PDF_Document_S* document, bool linear) {
    EXPECT_EQ(0L, PDF_Document_Set_Property(document, PDF_PROPERTY_LINEARISE, linear ? 1 : 0));
    paperon::test::ByteSink sink;
    Export out;
    out.status = PDF_Document_Export_Document(document, pdftest::WriteBytes, &sink);
    out.bytes = sink.text();
    return out;
}

uint64_t Number(const std::string& text, const std::string& pattern) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(pattern))) return UINT64_MAX;
    return std::stoull(m[1].str());
}

// What qpdf and pdfinfo say of a written file, and what its bytes show.
class PdfLinearWrite : public ::testing::Test {
  protected:
    std::string Save(const std::string& name, const std::string& bytes) {
        std::string path = dir.file(name);
        paperon::test::writeFile(path, pdftest::Bytes(bytes));
        return path;
    }

    // qpdf finds no linearisation error nor any other warning; pdfinfo calls
    // the file optimised.
    void ExpectLinearised(const std::string& path, const std::string& password = "") {
        auto check =
            runCommand("qpdf --password='" + password + "' --check-linearization '" + path + "'");
        EXPECT_EQ(0, check.exitCode) << check.output;
        EXPECT_NE(std::string::npos, check.output.find("no linearization errors")) << check.output;
        auto whole = runCommand("qpdf --password='" + password + "' --check '" + path + "'");
        EXPECT_EQ(0, whole.exitCode) << whole.output;
        auto info = runCommand("pdfinfo -upw '" + password + "' '" + path + "'");
        EXPECT_TRUE(std::regex_search(info.output, std::regex(R"(Optimized:\s+yes)")))
            << info.output;
    }

    // /L is the file's length; /E is where the main section's object 1
    // starts; /T the line feed before the main table's first entry; /O the
    // first page's object, which lies before /E; /H[0] the hint stream's
    // object and H[1] its written length up to the next object.
    void ExpectParameters(const std::string& bytes, int pages) {
        size_t end = bytes.find("endobj");
        ASSERT_NE(std::string::npos, end);
        std::string params = bytes.substr(0, end);
        EXPECT_TRUE(std::regex_search(params, std::regex(R"(/Linearized 1(\.0)?\b)"))) << params;
        EXPECT_EQ(bytes.size(), Number(params, R"(/L (\d+))"));
        EXPECT_EQ(static_cast<uint64_t>(pages), Number(params, R"(/N (\d+))"));
        EXPECT_EQ(std::string::npos, params.find("/P ")) << "P is written only when non-zero";
        uint64_t e = Number(params, R"(/E (\d+))");
        ASSERT_LT(e, bytes.size());
        EXPECT_EQ(0u, bytes.compare(e, 8, "1 0 obj\n"));
        uint64_t t = Number(params, R"(/T (\d+))");
        size_t mainTable = bytes.rfind("xref\n0 ");
        ASSERT_NE(std::string::npos, mainTable);
        EXPECT_EQ(bytes.find('\n', mainTable + 5), t);
        EXPECT_TRUE(
            std::regex_match(bytes.substr(t + 1, 20), std::regex(R"(0000000000 65535 f \n)")));
        uint64_t o = Number(params, R"(/O (\d+))");
        size_t page = bytes.find("\n" + std::to_string(o) + " 0 obj\n");
        ASSERT_NE(std::string::npos, page);
        EXPECT_LT(page, e);
        EXPECT_TRUE(std::regex_search(bytes.substr(page, bytes.find("endobj", page) - page),
                                      std::regex(R"(/Type ?/Page\b)")));
        std::smatch h;
        ASSERT_TRUE(std::regex_search(params, h, std::regex(R"(/H ?\[ ?(\d+) (\d+) ?\])")));
        uint64_t hintOffset = std::stoull(h[1].str()), hintLength = std::stoull(h[2].str());
        ASSERT_LT(hintOffset + hintLength, bytes.size());
        EXPECT_TRUE(std::regex_search(bytes.substr(hintOffset, 16), std::regex(R"(^\d+ 0 obj\n)")));
        // The next object starts right after the reserved length.
        EXPECT_TRUE(std::regex_search(bytes.substr(hintOffset + hintLength, 16),
                                      std::regex(R"(^\d+ 0 obj\n)")));
    }

    // Our readers decode the hint stream as qpdf does: per page the object
    // count and length, and the shared table's entry count.
    void ExpectHintTables(const std::string& path, const std::string& bytes,
                          const std::string& password = "") {
        std::smatch h;
        ASSERT_TRUE(std::regex_search(bytes, h, std::regex(R"(/H ?\[ ?(\d+) (\d+) ?\])")));
        uint64_t hintOffset = std::stoull(h[1].str());
        uint64_t number = Number(bytes.substr(hintOffset, 16), R"(^(\d+) 0 obj)");
        std::string q =
            "qpdf --password='" + password + "' --show-object=" + std::to_string(number);
        std::string dictionary = runCommand(q + " '" + path + "'").output;
        std::string data = runCommand(q + " --filtered-stream-data '" + path + "'").output;
        PDF_Hint_Offsets_S offsets{-1, -1, -1, -1, -1, -1};
        auto entry = [&](const char* key) -> int64_t {
            uint64_t value = Number(dictionary, std::string("/") + key + R"( (\d+))");
            return value == UINT64_MAX ? -1 : static_cast<int64_t>(value);
        };
        offsets.shared = entry("S");
        offsets.thumbnails = entry("T");
        offsets.outlines = entry("O");
        offsets.threads = entry("A");
        offsets.form = entry("V");
        offsets.destinations = entry("E");
        uint64_t pages = Number(bytes.substr(0, bytes.find("endobj")), R"(/N (\d+))");
        PDF_Hint_Tables_S tables{};
        ASSERT_EQ(0L, PdfHintTablesRead(reinterpret_cast<const unsigned char*>(data.data()),
                                        data.size(), pages, &offsets, &tables));
        ASSERT_EQ(pages, tables.pages.size());
        std::string shown =
            runCommand("qpdf --password='" + password + "' --show-linearization '" + path + "'")
                .output;
        for (uint64_t i = 0; i < pages; ++i) {
            SCOPED_TRACE("page " + std::to_string(i));
            std::smatch m;
            std::regex page("Page " + std::to_string(i) +
                            R"(:\n  nobjects: (\d+)\n  length: (\d+))");
            ASSERT_TRUE(std::regex_search(shown, m, page)) << shown.substr(0, 2000);
            EXPECT_EQ(std::stoull(m[1].str()), tables.pages[i].objectCount);
            EXPECT_EQ(std::stoull(m[2].str()), tables.pages[i].pageLength);
        }
        EXPECT_EQ(Number(shown, R"(nshared_total: (\d+))"), tables.shared.size());
    }

    ScopedTempDir dir;
};

TEST_F(PdfLinearWrite, GeneratedDocumentsPassQpdfAndPdfinfo) {
    const Shape shapes[] = {
        {"one page", 1},
        {"two pages, inherited attributes", 2, false, false, false, false, false, false, true},
        {"thumbnails without outlines", 5, true},
        {"outlines", 5, false, true},
        {"outlines opened with UseOutlines", 5, true, true, true},
        {"threads, destinations and a form", 4, false, false, false, true, true, true},
        {"everything", 6, true, true, false, true, true, true, true},
        {"200 pages", 200, true, true, false, true, true, false, true},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        OpenedDocument opened(Document(shape), 0);
        ASSERT_EQ(0L, opened.status);
        Export linear = Write(opened.document, true);
        ASSERT_EQ(0L, linear.status);
        std::string path = Save("linear.pdf", linear.bytes);
        ExpectLinearised(path);
        ExpectParameters(linear.bytes, shape.pages);
        ExpectHintTables(path, linear.bytes);
        auto info = runCommand("pdfinfo '" + path + "'").output;
        EXPECT_EQ(static_cast<uint64_t>(shape.pages), Number(info, R"(Pages:\s+(\d+))"));
        EXPECT_NE(std::string::npos, info.find("612 x 792 pts")) << info;
        // The document is as before: it writes plain, and linearised again
        // to the same bytes.
        Export plain = Write(opened.document, false);
        ASSERT_EQ(0L, plain.status);
        std::string plainPath = Save("plain.pdf", plain.bytes);
        auto check = runCommand("qpdf --check '" + plainPath + "'");
        EXPECT_EQ(0, check.exitCode) << check.output;
        EXPECT_NE(std::string::npos, check.output.find("File is not linearized"));
        Export again = Write(opened.document, true);
        ASSERT_EQ(0L, again.status);
        EXPECT_TRUE(again.bytes == linear.bytes);
    }
}

// The thumbnail table: counts, runs of pages without one, and a shared run
// that stays empty also without outlines after it; with UseOutlines the
// outline objects sit in the first-page section and still have their table.
TEST_F(PdfLinearWrite, ThumbnailAndOutlineTables) {
    for (bool outlines : {false, true}) {
        SCOPED_TRACE(outlines ? "outlines first" : "no outlines");
        Shape shape{"thumbnails", 5, true, outlines, outlines};
        OpenedDocument opened(Document(shape), 0);
        ASSERT_EQ(0L, opened.status);
        Export linear = Write(opened.document, true);
        ASSERT_EQ(0L, linear.status);
        std::string path = Save("thumbs.pdf", linear.bytes);
        ExpectLinearised(path);
        auto shown = runCommand("qpdf --show-linearization '" + path + "'").output;
        if (outlines) {
            EXPECT_NE(std::string::npos, shown.find("Outlines Hint Table")) << shown;
        }
        std::smatch h;
        ASSERT_TRUE(std::regex_search(linear.bytes, h, std::regex(R"(/H ?\[ ?(\d+) (\d+) ?\])")));
        uint64_t number =
            Number(linear.bytes.substr(std::stoull(h[1].str()), 16), R"(^(\d+) 0 obj)");
        std::string q = "qpdf --show-object=" + std::to_string(number);
        std::string dictionary = runCommand(q + " '" + path + "'").output;
        std::string data = runCommand(q + " --filtered-stream-data '" + path + "'").output;
        PDF_Hint_Offsets_S offsets{-1, -1, -1, -1, -1, -1};
        offsets.shared = static_cast<int64_t>(Number(dictionary, R"(/S (\d+))"));
        offsets.thumbnails = static_cast<int64_t>(Number(dictionary, R"(/T (\d+))"));
        if (outlines) offsets.outlines = static_cast<int64_t>(Number(dictionary, R"(/O (\d+))"));
        PDF_Hint_Tables_S tables{};
        ASSERT_EQ(0L, PdfHintTablesRead(reinterpret_cast<const unsigned char*>(data.data()),
                                        data.size(), 5, &offsets, &tables));
        ASSERT_TRUE(tables.hasThumbnails);
        EXPECT_EQ(3u, tables.thumbnailHeader[2]);  // pages 1, 2 and 4 have one
        // The colour space all thumbnails refer to is the shared run's one
        // object (with or without outlines after it: the count never wraps
        // around); each thumbnail's own run is its image.
        EXPECT_EQ(1u, tables.thumbnailHeader[10]);
        EXPECT_NE(0u, tables.thumbnailHeader[8]);
        ASSERT_EQ(3u, tables.thumbnails.size());
        EXPECT_EQ(1u, tables.thumbnails[0].lacking);  // page 0 has none
        EXPECT_EQ(0u, tables.thumbnails[1].lacking);
        EXPECT_EQ(1u, tables.thumbnails[2].lacking);  // nor page 3
        EXPECT_EQ(1u, tables.thumbnails[0].objectCount);
        EXPECT_EQ(1u, tables.thumbnails[1].objectCount);
        EXPECT_EQ(1u, tables.thumbnails[2].objectCount);
        if (outlines) {
            ASSERT_TRUE(tables.hasOutlines);
            EXPECT_EQ(4u, tables.outlines.objectCount);  // the root and three items
        }
    }
}

TEST_F(PdfLinearWrite, EncryptedDocument) {
    OpenedDocument opened(Document({"encrypted", 3, true, true, false, false, true, true}), 0);
    ASSERT_EQ(0L, opened.status);
    ASSERT_EQ(0L, PDF_Document_Set_Property(opened.document, PDF_PROPERTY_ENCRYPTION, 3));
    const unsigned char user[] = "user";
    ASSERT_EQ(0L, PDF_Document_Set_User_Password(opened.document, user, 4));
    Export linear = Write(opened.document, true);
    ASSERT_EQ(0L, linear.status);
    std::string path = Save("encrypted.pdf", linear.bytes);
    ExpectLinearised(path, "user");
    ExpectParameters(linear.bytes, 3);
    ExpectHintTables(path, linear.bytes, "user");
    // The Encrypt dictionary is in the first-page section, before /E.
    auto xref = runCommand("qpdf --password=user --show-xref '" + path + "'").output;
    auto trailer = runCommand("qpdf --password=user --show-object=trailer '" + path + "'").output;
    uint64_t encrypt = Number(trailer, R"(/Encrypt (\d+) 0 R)");
    ASSERT_NE(UINT64_MAX, encrypt);
    uint64_t at =
        Number(xref, "\n" + std::to_string(encrypt) + R"(/0: uncompressed; offset = (\d+))");
    EXPECT_LT(at, Number(linear.bytes.substr(0, 400), R"(/E (\d+))"));
}

// Real files: each passes qpdf's linearisation check and keeps its pages.
TEST_F(PdfLinearWrite, CorpusFiles) {
    for (const char* name :
         {"11-pages.pdf", "11-pages-with-labels.pdf", "lin5.pdf", "c-linearized.pdf",
          "appearances-1.pdf", "annotations-rotated-90.pdf", "minimal.pdf"}) {
        SCOPED_TRACE(name);
        std::string source = paperon::test::testdata(std::string("pdf-corpus/") + name).string();
        OpenedDocument opened(pdftest::Text(paperon::test::readFile(source)), 4);
        ASSERT_LE(0L, opened.status);
        Export linear = Write(opened.document, true);
        ASSERT_EQ(0L, linear.status);
        std::string path = Save("corpus.pdf", linear.bytes);
        ExpectLinearised(path);
        ExpectHintTables(path, linear.bytes);
        auto before = runCommand("qpdf --show-npages '" + source + "'").output;
        auto after = runCommand("qpdf --show-npages '" + path + "'").output;
        EXPECT_EQ(before, after);
    }
}

// A build that fails at any allocation dissolves what it made: the document
// then writes linearised to the same bytes as one that never failed, and (on
// a sample) plain to a file qpdf accepts.
TEST_F(PdfLinearWrite, EveryRefusedAllocationLeavesADocumentThatWritesAgain) {
    Shape shape{"small", 2, true, true, false, false, true, true, true};
    std::string input = Document(shape);
    std::string reference;
    size_t allocations = 0;
    {
        OpenedDocument opened(input, 0);
        ASSERT_EQ(0L, opened.status);
        size_t before = opened.allocator.calls;
        Export linear = Write(opened.document, true);
        ASSERT_EQ(0L, linear.status);
        allocations = opened.allocator.calls - before;
        reference = linear.bytes;
    }
    ASSERT_GT(allocations, 10u);
    for (size_t n = 1; n <= allocations; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        OpenedDocument opened(input, 0);
        ASSERT_EQ(0L, opened.status);
        opened.allocator.failAt = opened.allocator.calls + n;
        Export failed = Write(opened.document, true);
        opened.allocator.failAt = 0;
        EXPECT_EQ(nullptr, opened.File()->firstPageSection);
        if (failed.status == 0) continue;  // a refusal the writer could live with
        EXPECT_EQ(PDF_ERR_OUT_OF_MEMORY, failed.status);
        Export again = Write(opened.document, true);
        ASSERT_EQ(0L, again.status);
        EXPECT_TRUE(again.bytes == reference);
        if (n % 97 == 1) {  // plain and the peers on a sample: each run costs a process
            Export plain = Write(opened.document, false);
            ASSERT_EQ(0L, plain.status);
            std::string path = Save("plain.pdf", plain.bytes);
            auto check = runCommand("qpdf --check '" + path + "'");
            EXPECT_EQ(0, check.exitCode) << check.output;
            ExpectLinearised(Save("linear.pdf", again.bytes));
        }
    }
}

// A layout reaching 4 GiB is refused with -302 and leaves nothing behind;
// a parameter object left in place refuses the next build with -500.
TEST_F(PdfLinearWrite, FileOf4GiBIsRefused) {
    OpenedDocument opened(Document({"two", 2}), 0);
    ASSERT_EQ(0L, opened.status);
    PDF_File_S* file = opened.File();
    ASSERT_EQ(0L, PDF_Document_Set_Property(opened.document, PDF_PROPERTY_LINEARISE, 1));
    EXPECT_EQ(PDF_ERR_LINEARISATION, PdfFileBuildLinear(file, (1ull << 32) - 200));
    EXPECT_EQ(nullptr, file->firstPageSection);
    EXPECT_EQ(nullptr, file->mainSection->next);
    Export linear = Write(opened.document, true);
    ASSERT_EQ(0L, linear.status);
    ExpectLinearised(Save("after.pdf", linear.bytes));
    // Just below the limit the layout is accepted.
    EXPECT_EQ(0L, PdfFileBuildLinear(file, (1ull << 32) - 200 - linear.bytes.size()));
    // A second build over the first one's parameter object is refused.
    EXPECT_EQ(PDF_ERR_ARGUMENT, PdfFileBuildLinear(file, 23));
    EXPECT_EQ(0L, PdfFileDestroyLinear(file));
    EXPECT_EQ(nullptr, file->firstPageSection);
}

}  // namespace
