// paperon pdf pdfa --convert keeps everything a reader sees: a page with
// visible text, vector drawing, an inline image, a form XObject or an image
// the conversion would change is refused with the list of what would go, by
// page, the input untouched and nothing written; output onto the input is
// refused; the product's own scans convert and then conform.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "classic_pdf.h"
#include "test_support.h"

namespace pdfa_convert_command_test {

namespace {

namespace fs = std::filesystem;
using paperon::test::readFile;
using paperon::test::runCommand;

const std::string kTool = paperon::test::toolPath();

std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

// A file of the given objects (numbered from 1, catalog first) with its
// cross-reference table.
std::string Pdf(const std::vector<std::string>& objects) {
    return pdftest::ClassicFile(objects, "", pdftest::kBinaryHeader17);
}

std::string Stream(const std::string& dictionary, const std::string& data) {
    return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

constexpr const char* kImage =
    "/Type /XObject /Subtype /Image /Width 1 /Height 1 "
    "/ColorSpace /DeviceGray /BitsPerComponent 8";

// One page (object 3) with `content` (object 4) and `resources`, then `more`
// objects from 5 on.
std::string OnePage(const std::string& content, const std::string& resources,
                    const std::vector<std::string>& more = {}) {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources " + resources +
            " /Contents 4 0 R >>",
        Stream("", content)};
    objects.insert(objects.end(), more.begin(), more.end());
    return Pdf(objects);
}

// Two pages painting one image (object 5) with a soft mask, which PDF/A-1
// does not allow: the conversion would turn it into a stencil mask.
std::string SharedImage() {
    return Pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /XObject "
                "<< /Im 5 0 R >> >> /Contents 6 0 R >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /XObject "
                "<< /Im 5 0 R >> >> /Contents 6 0 R >>",
                Stream(std::string(kImage) + " /SMask 7 0 R", "\x80"),
                Stream("", "q 100 0 0 100 0 0 cm /Im Do Q"),
                Stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                       "/BitsPerComponent 1",
                       "\x80")});
}

TEST(PdfaConvertCommand, WhatAReaderSeesIsNeverRemoved) {
    const struct {
        const char* name;
        std::string file;
        const char* listed;  // the line of the list, by page
        const char* level = "2b";
    } rows[] = {
        {"text page",
         OnePage("BT /F1 12 Tf 10 10 Td (Hello) Tj ET", "<< /Font << /F1 5 0 R >> >>",
                 {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}),
         "page 1: "},
        {"drawing", OnePage("0 0 m 90 90 l S", "<< >>"), "page 1: "},
        {"inline image",
         OnePage("q 10 0 0 10 0 0 cm BI /W 1 /H 1 /BPC 8 /CS /G ID \x80 EI Q", "<< >>"),
         "page 1: "},
        {"form",
         OnePage("/Fm Do", "<< /XObject << /Fm 5 0 R >> >>",
                 {Stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 m 10 10 l S")}),
         "page 1: "},
        {"shared image", SharedImage(), "page 1: ", "1b"},
    };
    const struct {
        const char* name;
        const char* what;
    } removed[] = {
        {"text page", "text"},
        {"drawing", "vector drawing"},
        {"inline image", "an inline image"},
        {"form", "a form XObject"},
        {"shared image", "SMask"},
    };
    paperon::test::ScopedTempDir dir;
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.name);
        fs::path in = dir.path() / (std::string(row.name) + ".pdf");
        fs::path out = dir.path() / (std::string(row.name) + "-a.pdf");
        std::vector<unsigned char> bytes(row.file.begin(), row.file.end());
        paperon::test::writeFile(in, bytes);
        ASSERT_EQ(0, runCommand("qpdf --check " + Quote(in)).exitCode) << "a broken fixture";
        auto run = runCommand(kTool + " pdf pdfa " + Quote(in) + " --level " + row.level +
                              " --convert " + Quote(out));
        EXPECT_EQ(5, run.exitCode) << run.output;
        EXPECT_NE(std::string::npos,
                  run.output.find("not converted: the conversion would remove or change what a "
                                  "reader sees"))
            << run.output;
        size_t listed = run.output.find(row.listed);
        ASSERT_NE(std::string::npos, listed) << run.output;
        EXPECT_NE(std::string::npos, run.output.find(removed[i].what, listed)) << run.output;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_EQ(bytes, readFile(in));
    }
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) entries += entry.is_regular_file();
    EXPECT_EQ(std::size(rows), entries) << "a temporary file is left";
}

TEST(PdfaConvertCommand, OutputOntoTheInputIsRefused) {
    paperon::test::ScopedTempDir dir;
    fs::path in = dir.path() / "in.pdf";
    std::string file = OnePage("0 0 m 90 90 l S", "<< >>");
    std::vector<unsigned char> bytes(file.begin(), file.end());
    paperon::test::writeFile(in, bytes);
    fs::create_hard_link(in, dir.path() / "link.pdf");
    fs::create_symlink(in, dir.path() / "symlink.pdf");
    for (const char* name : {"in.pdf", "link.pdf", "symlink.pdf"}) {
        SCOPED_TRACE(name);
        auto run = runCommand(kTool + " pdf pdfa " + Quote(in) + " --level 2b --convert " +
                              Quote(dir.path() / name));
        EXPECT_EQ(2, run.exitCode) << run.output;
        EXPECT_NE(std::string::npos, run.output.find("over its input")) << run.output;
        EXPECT_EQ(bytes, readFile(in));
    }
}

// The product's own scans, coded as mixed raster pages, convert at every
// level and the written file then conforms; qpdf reads it.
TEST(PdfaConvertCommand, OwnScansConvertAndThenConform) {
    paperon::test::ScopedTempDir dir;
    fs::path scan = dir.path() / "scan.pdf";
    auto made = runCommand(kTool + " compress " +
                           Quote(paperon::test::testdata("scans/dev07_huckfinn_c02-22.jpg")) +
                           " -o " + Quote(scan) + " --pdfa 2u");
    ASSERT_EQ(0, made.exitCode) << made.output;
    for (const char* level : {"2b", "2u", "3b"}) {
        SCOPED_TRACE(level);
        fs::path out = dir.path() / (std::string("scan-") + level + ".pdf");
        auto run = runCommand(kTool + " pdf pdfa " + Quote(scan) + " --level " + level +
                              " --convert " + Quote(out));
        EXPECT_EQ(0, run.exitCode) << run.output;
        ASSERT_TRUE(fs::exists(out)) << run.output;
        auto again = runCommand(kTool + " pdf pdfa " + Quote(out));
        EXPECT_EQ(0, again.exitCode) << again.output;
        EXPECT_EQ(0, runCommand("qpdf --check " + Quote(out)).exitCode);
    }
}

}  // namespace

}  // namespace pdfa_convert_command_test
