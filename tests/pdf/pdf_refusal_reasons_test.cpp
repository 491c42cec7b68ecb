// A -500 that a damaged file leads to comes with a message naming the object
// and what is wrong with it, on the listener of the document whose data it is;
// damaged page trees are walked, files naming an object stream written and
// outlines naming their root copied, without a crash.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "classic_pdf.h"
#include "pdf_open_support.h"
#include "test_support.h"

namespace {

using pdftest::OpenedDocument;

const std::string kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
const std::string kPage = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>";

std::string SoundPdf() {
    return pdftest::ClassicFile({kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", kPage});
}

// Page 3 takes its resources from object 4, which leads through `depth`
// objects, each naming the next.
std::string ChainedResourcesPdf(int depth) {
    std::vector<std::string> objects = {
        kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources 4 0 R >>"};
    for (int i = 0; i < depth; ++i)
        objects.push_back(i + 1 < depth ? "<< /Next " + std::to_string(i + 5) + " 0 R >>"
                                        : "<< >>");
    return pdftest::ClassicFile(objects);
}

TEST(PdfRefusalReasons, DamagedDataThatEndsInMinus500SaysWhatIsWrong) {
    using Operation = std::function<long(PDF_Document_S * sound, PDF_Document_S * damaged)>;
    const Operation copyFirstPage = [](PDF_Document_S* sound, PDF_Document_S* damaged) {
        return PDF_Document_Copy_Page(sound, 0, damaged, 0);
    };
    struct Case {
        const char* name;
        std::string damaged;
        Operation operation;
        std::string message;
    };
    const Case cases[] = {
        {"a page tree kid that is neither page nor node",
         pdftest::ClassicFile(
             {kCatalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", kPage, "<< /A 1 >>"}),
         copyFirstPage, "Page tree: object 4 is neither a page nor a node with a Kids array."},
        {"resources that lead 600 objects deep", ChainedResourcesPdf(600), copyFirstPage,
         ": its values lead more than 500 levels deep, through nesting or references."},
        {"an outline root that is no dictionary",
         pdftest::ClassicFile({"<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>",
                               "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", kPage, "[1 2]"}),
         [](PDF_Document_S*, PDF_Document_S* damaged) {
             return PDF_Document_Fix_Missing_Outlines_Count(damaged);
         },
         "The outline root, object 4, is not a dictionary."},
        {"an outline item that is no dictionary",
         pdftest::ClassicFile({"<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>",
                               "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", kPage,
                               "<< /Type /Outlines /First 5 0 R /Last 5 0 R /Count 1 >>", "[1 2]"}),
         [](PDF_Document_S* sound, PDF_Document_S* damaged) {
             return PDF_Document_Copy_Outlines(sound, damaged, 0);
         },
         "An outline item being copied is not a dictionary."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenedDocument sound(SoundPdf(), 0);
        OpenedDocument damaged(c.damaged, 0);
        ASSERT_EQ(0L, sound.status);
        ASSERT_EQ(0L, damaged.status);
        EXPECT_EQ(PDF_ERR_ARGUMENT, c.operation(sound.document, damaged.document));
        EXPECT_TRUE(sound.Logged(c.message) || damaged.Logged(c.message))
            << sound.log.messages.size() << " and " << damaged.log.messages.size() << " messages";
    }
}

// A Pages node without Kids holds no page; asking which pages use an object
// read through it.
TEST(PdfRefusalReasons, APagesNodeWithoutKidsHoldsNoPage) {
    OpenedDocument opened(
        pdftest::ClassicFile({kCatalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] "
                              "/Contents 5 0 R >>",
                              "<< /Type /Pages /Count 0 >>", pdftest::StreamObject("0 0 m")}),
        0);
    ASSERT_EQ(0L, opened.status);
    PDF_Object_Usage_S usage{};
    EXPECT_EQ(0L, PDF_Document_Get_Object_Usage(opened.document, 5, &usage));
    EXPECT_EQ(1u, usage.pages);
}

// One outline item each, the damaged one naming its root beyond its Parent.
std::string OutlinedPdf(const std::string& itemExtra) {
    return pdftest::ClassicFile(
        {"<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>",
         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", kPage,
         "<< /Type /Outlines /First 5 0 R /Last 5 0 R /Count 1 >>",
         "<< /Title (a) /Parent 4 0 R /Dest [3 0 R /Fit]" + itemExtra + " >>"});
}

// Copied outlines join the destination's root, and the copy of the source's
// root goes, unless a copied value still refers to it: then it stays.
TEST(PdfRefusalReasons, AnOutlineRootACopiedItemNamesStays) {
    ASSERT_TRUE(paperon::test::hasTool("qpdf")) << "qpdf comes from scripts/install-deps.sh";
    OpenedDocument sound(OutlinedPdf(""), 0);
    OpenedDocument damaged(OutlinedPdf(" /X 4 0 R"), 0);
    ASSERT_EQ(0L, sound.status);
    ASSERT_EQ(0L, damaged.status);
    ASSERT_EQ(0L, PDF_Document_Copy_Outlines(sound.document, damaged.document, 0));
    paperon::test::ByteSink sink;
    ASSERT_EQ(0L, PDF_Document_Export_Document(sound.document, pdftest::WriteBytes, &sink));
    paperon::test::ScopedTempDir dir;
    const std::string path = dir.file("joined.pdf");
    paperon::test::writeFile(path, sink.bytes);
    const auto check = paperon::test::runCommand("qpdf --check " + path);
    EXPECT_EQ(0, check.exitCode) << check.output;
}

// An object stream a value refers to (as in a damaged file) stays in the
// written file like any referenced object, instead of being freed under the
// reference; qpdf finds the result sound.
TEST(PdfRefusalReasons, AnObjectStreamAValueNamesIsWrittenAsAStream) {
    ASSERT_TRUE(paperon::test::hasTool("qpdf")) << "qpdf comes from scripts/install-deps.sh";
    OpenedDocument opened(
        pdftest::ClassicFile({"<< /Type /Catalog /Pages 2 0 R /X 4 0 R >>",
                              "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", kPage,
                              pdftest::StreamObject("5 0 123", " /Type /ObjStm /N 1 /First 4")}),
        0);
    ASSERT_EQ(0L, opened.status);
    // Links the references, so that the catalog's points at the stream.
    int colour = 0;
    uint64_t profile = 0;
    PDF_Document_Get_PdfA_Output_Intent(opened.document, &colour, &profile);
    paperon::test::ByteSink sink;
    ASSERT_EQ(0L, PDF_Document_Export_Document(opened.document, pdftest::WriteBytes, &sink));
    paperon::test::ScopedTempDir dir;
    const std::string path = dir.file("written.pdf");
    paperon::test::writeFile(path, sink.bytes);
    const auto check = paperon::test::runCommand("qpdf --check " + path);
    EXPECT_EQ(0, check.exitCode) << check.output;
}

}  // namespace
