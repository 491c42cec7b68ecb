// Small files that hold what a rewrite must carry over unchanged: names
// written with #xx escapes, form XObjects that draw on their page's
// resources, integers beyond 32 bits, long reals and page dictionaries held
// directly in Kids, and an article thread and an outline whose beads and
// items run in long chains. Each is rewritten plainly and linearised as `paperon pdf rewrite`
// writes it (in this process); qpdf checks the output and pdftoppm must render
// it as the input.
#include <filesystem>
#include <string>
#include <vector>

#include "classic_pdf.h"
#include "pdf_rewrite_support.h"
#include "test_support.h"

namespace pdf_rewrite_fixtures_test {

using paperon::test::runCommand;
using paperon::test::ScopedTempDir;

std::string shellQuoted(const std::string& text) { return "'" + text + "'"; }

std::string stream(const std::string& dictionary, const std::string& data) {
    return "<<" + dictionary + " /Length " + std::to_string(data.size()) + ">>\nstream\n" + data +
           "\nendstream";
}

// A 2 x 2 grey image whose pixels are `pixels` (four bytes).
std::string image(const std::string& pixels) {
    return stream(
        "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8",
        pixels);
}

std::string form(const std::string& extra, const std::string& content) {
    return stream("/Type /XObject /Subtype /Form /BBox [0 0 40 40]" + extra, content);
}

const char* const kPage = "/Type /Page /Parent 2 0 R /MediaBox [0 0 40 40]";

struct Fixture {
    const char* name;
    std::vector<std::string> objects;
    // poppler draws no direct page; qpdf's rewrite of the pages is the reference.
    bool byQpdf = false;
    // Number texts the output must hold as they stand, each on its own line
    // of qpdf's --qdf form.
    std::vector<std::string> kept = {};
};

// An article thread of `beads` beads over four pages, ringed by N and V,
// each bead's P its page and each page's B its beads: longer than any
// nesting a walk that recursed along N could take.
Fixture LongThread(int beads) {
    auto ref = [](int number) { return std::to_string(number) + " 0 R"; };
    const int pages = 4, firstPage = 3, contents = firstPage + pages, thread = contents + 1,
              firstBead = thread + 1;
    Fixture fixture{"a long article thread", {}};
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += ref(firstPage + i) + " ";
    fixture.objects.push_back("<< /Type /Catalog /Pages 2 0 R /Threads [" + ref(thread) + "] >>");
    fixture.objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count 4 >>");
    for (int i = 0; i < pages; ++i) {
        std::string list;
        for (int k = i; k < beads; k += pages) list += ref(firstBead + k) + " ";
        fixture.objects.push_back(std::string("<<") + kPage + " /Contents " + ref(contents) +
                                  " /B [" + list + "] >>");
    }
    fixture.objects.push_back(stream("", "0.5 g 5 5 30 30 re f"));
    fixture.objects.push_back("<< /Type /Thread /F " + ref(firstBead) +
                              " /I << /Title (Story) >> >>");
    for (int k = 0; k < beads; ++k)
        fixture.objects.push_back(
            "<< /Type /Bead" + (k == 0 ? " /T " + ref(thread) : std::string()) + " /N " +
            ref(firstBead + (k + 1) % beads) + " /V " + ref(firstBead + (k + beads - 1) % beads) +
            " /P " + ref(firstPage + k % pages) + " /R [0 0 40 40] >>");
    return fixture;
}

// An outline of `items` siblings linked by Next and Prev.
Fixture LongOutline(int items) {
    auto ref = [](int number) { return std::to_string(number) + " 0 R"; };
    const int first = 6;
    Fixture fixture{
        "a long outline",
        {"<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R >>",
         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         std::string("<<") + kPage + " /Contents 4 0 R >>", stream("", "0.5 g 5 5 30 30 re f"),
         "<< /Type /Outlines /First " + ref(first) + " /Last " + ref(first + items - 1) +
             " /Count " + std::to_string(items) + " >>"}};
    for (int i = 0; i < items; ++i)
        fixture.objects.push_back("<< /Title (Item " + std::to_string(i) + ") /Parent 5 0 R" +
                                  (i + 1 < items ? " /Next " + ref(first + i + 1) : std::string()) +
                                  (i > 0 ? " /Prev " + ref(first + i - 1) : std::string()) +
                                  " /Dest [3 0 R /Fit] >>");
    return fixture;
}

// `forms` forms, each drawing the next `fanout` and naming them in its own
// Resources, all named in the page tree node's resources too and inherited
// by a page that draws the first: each form is reached along very many
// paths. Every form strokes `lines` lines first. The last form paints Im1,
// which it borrows from the page; Im2 is named and never painted.
Fixture SharedForms(int forms, int fanout, int lines) {
    auto ref = [](int number) { return std::to_string(number) + " 0 R"; };
    auto name = [](int i) { return "/F" + std::to_string(i); };
    const int first = 6;  // 3 page, 4 its content, 5 Im1; Im2 after the forms
    const int unused = first + forms;
    std::string all;
    for (int i = 0; i < forms; ++i) all += name(i) + " " + ref(first + i) + " ";
    Fixture fixture{"forms shared along many paths",
                    {"<< /Type /Catalog /Pages 2 0 R >>",
                     "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /XObject << " + all +
                         "/Im1 5 0 R /Im2 " + ref(unused) + " >> >> >>",
                     std::string("<<") + kPage + " /Contents 4 0 R >>", stream("", "/F0 Do"),
                     image(std::string("\x10\x80\x80\x10", 4))}};
    for (int i = 0; i < forms; ++i) {
        std::string content = "0.2 w ", named;
        for (int k = 0; k < lines; ++k)
            content +=
                std::to_string((i + k) % 40) + " 0 m " + std::to_string(k % 40) + " 40 l S\n";
        for (int j = i + 1; j <= std::min(forms - 1, i + fanout); ++j) {
            content += "q " + name(j) + " Do Q\n";
            named += name(j) + " " + ref(first + j) + " ";
        }
        if (i == forms - 1) content += "q 30 0 0 30 5 5 cm /Im1 Do Q";
        fixture.objects.push_back(
            form(named.empty() ? "" : " /Resources << /XObject << " + named + ">> >>", content));
    }
    fixture.objects.push_back(image(std::string("\xF0\x40\x40\xF0", 4)));
    return fixture;
}

std::vector<Fixture> fixtures() {
    const std::string dark = image(std::string("\x10\x80\x80\x10", 4));
    const std::string light = image(std::string("\xF0\x40\x40\xF0", 4));
    const std::string paint = "q 30 0 0 30 5 5 cm /Im1 Do Q";
    return {
        // Resources inherited from the tree, keys and uses spelled with escapes.
        {"escaped names",
         {"<< /Type /Catalog /Pages 2 0 R >>",
          "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Resources << /XObject << /#49m1 5 0 R "
          "/Im#32 6 0 R >> >> >>",
          std::string("<<") + kPage + " /Contents 7 0 R >>",
          std::string("<<") + kPage + " /Contents 8 0 R >>", dark, light, stream("", paint),
          stream("", "q 30 0 0 30 5 5 cm /I#6d2 Do Q")}},
        // A form without Resources, and one with only some that draws a third
        // form, which has none: all take what they draw from the page.
        {"borrowed form resources",
         {"<< /Type /Catalog /Pages 2 0 R >>",
          "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Resources << /XObject << /Fm1 5 0 R "
          "/Fm2 6 0 R /Fm3 11 0 R /Im1 7 0 R /Im2 8 0 R >> >> >>",
          std::string("<<") + kPage + " /Contents 9 0 R >>",
          std::string("<<") + kPage + " /Contents 10 0 R >>", form("", paint),
          form(" /Resources << /ProcSet [/PDF] >>", "/Fm3 Do"), dark, light, stream("", "/Fm1 Do"),
          stream("", "/Fm2 Do"), form("", "q 30 0 0 30 5 5 cm /Im2 Do Q")}},
        // Integers a 32-bit value cannot hold, kept exactly.
        {"big integers",
         {"<< /Type /Catalog /Pages 2 0 R /X [1000000000000 -5000000000 4294967296] >>",
          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          std::string("<<") + kPage +
              " /Resources << /XObject << /Im1 4 0 R >> >> /Contents 5 0 R >>",
          dark, stream("", paint)},
         false,
         {"1000000000000", "-5000000000", "4294967296"}},
        // A PDF 1.4 file holding reals beyond the +-32767 of old readers (a
        // TeX paper's shading), and reals of many lengths and precisions.
        {"long reals",
         {"<< /Type /Catalog /Pages 2 0 R /X [1234567.125 -0.000001 0.123456789012 "
          "3000000000.5 12345678901234.5 860.09906019812] >>",
          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          std::string("<<") + kPage +
              " /Resources << /Shading << /Sh1 4 0 R >> >> /Contents 5 0 R >>",
          "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 620745.5 0] /Function << "
          "/FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>",
          stream("", "q 0.00005 0 0 0.00005 5 5 cm /Sh1 sh Q")},
         false,
         {"620745.5", "1234567.125", "-0.000001", "0.123456789012", "3000000000.5",
          "12345678901234.5", "860.09906019812"}},
        // Page dictionaries held directly in Kids.
        {"direct pages",
         {"<< /Type /Catalog /Pages 2 0 R >>",
          "<< /Type /Pages /Count 2 /Kids [<< /Type /Page /Parent 2 0 R /MediaBox [0 0 40 40] "
          "/Resources 3 0 R /Contents 5 0 R >> << /Type /Page /Parent 2 0 R /MediaBox [0 0 30 "
          "50] /Resources 3 0 R /Contents 5 0 R >>] >>",
          "<< /XObject << /Im1 4 0 R >> >>", dark, stream("", paint)},
         true},
        // Chains of objects far longer than the nesting a walk may recurse to.
        LongThread(400),
        LongOutline(2000),
        // Small enough for a renderer, which draws every path.
        SharedForms(8, 3, 2),
    };
}

TEST(PdfRewriteFixtures, WrittenAsReadPlainAndLinearised) {
    ScopedTempDir dir;
    for (const Fixture& fixture : fixtures()) {
        std::string in = dir.file("in.pdf");
        std::string bytes = pdftest::ClassicFile(fixture.objects);
        paperon::test::writeFile(in, std::vector<unsigned char>(bytes.begin(), bytes.end()));
        int opened = runCommand("qpdf --check " + shellQuoted(in)).exitCode;
        ASSERT_TRUE(opened == 0 || (fixture.byQpdf && opened == 3)) << fixture.name;
        std::string reference = dir.file("reference.pdf");
        if (fixture.byQpdf) {
            // --pages walks the page tree, which makes direct pages indirect.
            ASSERT_EQ(0, runCommand("qpdf " + shellQuoted(in) + " --pages . -- " +
                                    shellQuoted(reference) + " 2>/dev/null || test $? = 3")
                             .exitCode);
        }
        std::string pixels = paperon::test::popplerPages(fixture.byQpdf ? reference : in, dir);
        ASSERT_FALSE(pixels.empty()) << fixture.name;
        for (bool linear : {false, true}) {
            SCOPED_TRACE(std::string(fixture.name) + (linear ? " linearised" : " plain"));
            pdftest::Rewritten written = pdftest::RewriteInProcess(bytes, "", linear);
            ASSERT_LE(0, written.status) << written.sentence;
            std::string out = dir.file("out.pdf");
            paperon::test::writeFile(out, pdftest::Bytes(written.bytes));
            auto check = runCommand("qpdf --check " + shellQuoted(out));
            EXPECT_EQ(0, check.exitCode) << check.output;
            if (linear) {
                check = runCommand("qpdf --check-linearization " + shellQuoted(out));
                EXPECT_EQ(0, check.exitCode) << check.output;
            }
            EXPECT_TRUE(pixels == paperon::test::popplerPages(out, dir)) << "renders differently";
            if (!fixture.kept.empty()) {
                auto shown =
                    runCommand("qpdf --qdf --object-streams=disable " + shellQuoted(out) + " -");
                for (const std::string& number : fixture.kept)
                    EXPECT_NE(std::string::npos, shown.output.find(" " + number + "\n")) << number;
            }
        }
    }
}

// Forms shared along astronomically many paths: each command reads each
// form once (the image walk parses each once), so all finish at once (the timeout only guards
// against a walk along every path). No renderer could draw this; the small shape above is the
// rendered one.
TEST(PdfRewriteFixtures, FormsSharedAlongManyPathsAreWrittenAtOnce) {
    ScopedTempDir dir;
    std::string in = dir.file("forms.pdf"), out = dir.file("out.pdf");
    std::string bytes = pdftest::ClassicFile(SharedForms(200, 20, 200).objects);
    paperon::test::writeFile(in, std::vector<unsigned char>(bytes.begin(), bytes.end()));
    const std::string tool = "timeout 120 " + paperon::test::toolPath();
    for (const char* mode : {"", " --linearize"}) {
        SCOPED_TRACE(mode);
        auto written =
            runCommand(tool + " pdf rewrite " + shellQuoted(in) + " " + shellQuoted(out) + mode);
        ASSERT_EQ(0, written.exitCode) << written.output;
        auto check = runCommand("qpdf --check " + shellQuoted(out));
        EXPECT_EQ(0, check.exitCode) << check.output;
        if (*mode) {
            check = runCommand("qpdf --check-linearization " + shellQuoted(out));
            EXPECT_EQ(0, check.exitCode) << check.output;
        }
        // Every form stays, and the image the last one borrows; Im2 goes
        // where the page takes the inherited resources as its own.
        auto count = [&](const std::string& subtype) {
            auto shown = runCommand("qpdf --qdf " + shellQuoted(out) + " - | grep -c '/Subtype /" +
                                    subtype + "'");
            return shown.output.substr(0, shown.output.find('\n'));
        };
        EXPECT_EQ("200", count("Form"));
        EXPECT_EQ(*mode ? "1" : "2", count("Image"));
    }
    auto judged = runCommand(tool + " pdf pdfa " + shellQuoted(in) + " --level 2b");
    EXPECT_EQ(4, judged.exitCode) << judged.output;  // no XMP claim, and forms are not judged
    auto converted = runCommand(tool + " pdf pdfa " + shellQuoted(in) + " --level 2b --convert " +
                                shellQuoted(out));
    EXPECT_NE(124, converted.exitCode) << converted.output;
    // The walk of the images a page paints goes along every path, but
    // passes over the forms it found paint none.
    auto rendered =
        runCommand(tool + " render " + shellQuoted(in) + " 1 " + shellQuoted(dir.file("page.png")));
    EXPECT_EQ(1, rendered.exitCode) << rendered.output;
    EXPECT_NE(std::string::npos, rendered.output.find("paints no raster image")) << rendered.output;
}

// Pages held directly in Kids are pages: listed, and written.
TEST(PdfRewriteFixtures, DirectPagesAreListed) {
    ScopedTempDir dir;
    for (const Fixture& fixture : fixtures()) {
        if (std::string(fixture.name) != "direct pages") continue;
        std::string in = dir.file("direct.pdf");
        std::string bytes = pdftest::ClassicFile(fixture.objects);
        paperon::test::writeFile(in, std::vector<unsigned char>(bytes.begin(), bytes.end()));
        auto listed = runCommand(paperon::test::toolPath() + " pdf pages " + shellQuoted(in));
        EXPECT_EQ(0, listed.exitCode) << listed.output;
        EXPECT_NE(std::string::npos, listed.output.find("page 1: ")) << listed.output;
        EXPECT_NE(std::string::npos, listed.output.find("page 2: ")) << listed.output;
    }
    // A tree without a page is told, not listed as nothing.
    std::string empty = dir.file("empty.pdf");
    std::string bytes = pdftest::ClassicFile(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
    paperon::test::writeFile(empty, std::vector<unsigned char>(bytes.begin(), bytes.end()));
    auto listed = runCommand(paperon::test::toolPath() + " pdf pages " + shellQuoted(empty));
    EXPECT_EQ(1, listed.exitCode) << listed.output;
    EXPECT_NE(std::string::npos, listed.output.find("has no page that can be read"))
        << listed.output;
}

}  // namespace pdf_rewrite_fixtures_test
