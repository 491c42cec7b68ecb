// A file can give one dictionary or array two roles at once: a page naming its
// page tree node, or itself, as its Font or XObject dictionary, its Resources,
// ProcSet or Contents. The PDF/A conversion removes entries of what it walks,
// so such a container is refused while an outer walk holds it, instead of
// being changed under that walk (which freed the Kids array or the page's
// entries the outer walk was stepping through). Each shape must end in the
// refusal and leave nothing allocated, under the sanitizers; the files the
// fuzz target found walk the same way.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "classic_pdf.h"
#include "metadata/pdf_pdfa_message.h"
#include "pdf_open_support.h"
#include "test_support.h"

namespace pdf_pdfa_held_test {

namespace {

constexpr unsigned long kAllRepairs = 0xff307;
constexpr long kLevel2b = 5, kLevel1b = 2;
constexpr const char* kRefusal = "is also a dictionary or array the check is walking.";

// A file of the given objects (numbered from 1, catalog first) with its
// cross-reference table.
std::string Pdf(const std::vector<std::string>& objects) {
    return pdftest::ClassicFile(objects, "", pdftest::kBinaryHeader17);
}

// Catalog 1, page tree node 2 with Kids array 5, page 3 with `page` entries,
// object 4 `fourth`.
std::string Shape(const std::string& page, const std::string& fourth = "<< >>") {
    return Pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids 5 0 R /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] " + page + " >>", fourth,
                "[3 0 R]"});
}

// Refused as held; no font, removed as such; or refused by an earlier rule
// (the content check takes no array of pages).
enum Outcome { kHeld, kNoFont, kEarlier };

TEST(PdfaHeldContainers, AContainerMetAgainWhileWalkedIsRefusedUnchanged) {
    const struct {
        const char* shape;
        std::string file;
        Outcome outcome = kHeld;
    } rows[] = {
        {"Font dictionary is the page tree node", Shape("/Resources << /Font 2 0 R >>")},
        {"XObject dictionary is the page tree node", Shape("/Resources << /XObject 2 0 R >>")},
        {"ColorSpace dictionary is the page tree node",
         Shape("/Resources << /ColorSpace 2 0 R >>")},
        {"Font dictionary is the page itself", Shape("/Resources << /Font 3 0 R >>")},
        {"XObject dictionary is the page itself", Shape("/Resources << /XObject 3 0 R >>")},
        {"Resources are the page tree node", Shape("/Resources 2 0 R")},
        {"Resources are the page itself", Shape("/Resources 3 0 R")},
        {"Resources are the catalog", Shape("/Resources 1 0 R")},
        {"ProcSet is the Kids array", Shape("/Resources << /ProcSet 5 0 R >>")},
        {"Contents are the Kids array", Shape("/Resources << >> /Contents 5 0 R"), kEarlier},
        {"Resources name themselves as Font dictionary",
         Shape("/Resources 4 0 R", "<< /Font 4 0 R >>")},
        {"a font is its Font dictionary", Shape("/Resources << /Font 4 0 R >>", "<< /F1 4 0 R >>")},
        {"a font is the page tree node", Shape("/Resources << /Font << /F1 2 0 R >> >>"), kNoFont},
        {"a font is the page itself", Shape("/Resources << /Font << /F1 3 0 R >> >>"), kNoFont},
    };
    for (const auto& row : rows) {
        for (long level : {kLevel2b, kLevel1b}) {
            SCOPED_TRACE(std::string(row.shape) + " at level " + std::to_string(level));
            pdftest::OpenedDocument opened(row.file, 4);
            ASSERT_EQ(0L, opened.status);
            long status = PDF_Document_Convert_To_PdfA(opened.document, kAllRepairs, level);
            if (row.outcome == kHeld) {
                EXPECT_EQ(PDF_ERR_PDFA_CORRUPTED_ENTRY, status);
                EXPECT_TRUE(opened.Logged(kRefusal)) << "no refusal among the messages";
            } else if (row.outcome == kNoFont) {
                EXPECT_LE(0L, status);
                EXPECT_TRUE(opened.Logged("Fonts Dictionary entry 'F1'"));
            } else {
                EXPECT_GT(0L, status);
            }
        }
    }
}

// The same kind of input as the fuzz target found it: each file converts to
// its refusal at every level without reading freed memory.
TEST(PdfaHeldContainers, FuzzFoundFilesEndInTheRefusal) {
    for (const char* name :
         {"resources-are-the-page-tree-node.pdf", "font-entry-is-the-resources.pdf",
          "font-is-its-fonts-dictionary.pdf"}) {
        SCOPED_TRACE(name);
        auto bytes = paperon::test::readFile(paperon::test::fixtures("pdf-fuzz") / name);
        pdftest::OpenedDocument opened(std::string(bytes.begin(), bytes.end()), 4);
        ASSERT_EQ(0L, opened.status);
        EXPECT_EQ(PDF_ERR_PDFA_CORRUPTED_ENTRY,
                  PDF_Document_Convert_To_PdfA(opened.document, kAllRepairs, kLevel2b));
        EXPECT_TRUE(opened.Logged(kRefusal));
    }
}

// A dictionary used twice in turn, not at once, is walked both times: two
// pages sharing their resources and font convert.
TEST(PdfaHeldContainers, ASharedContainerWalkedInTurnIsNoRefusal) {
    std::string file =
        Pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources 5 0 R >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources 5 0 R >>",
             "<< /ProcSet [/PDF] >>"});
    pdftest::OpenedDocument opened(file, 4);
    ASSERT_EQ(0L, opened.status);
    EXPECT_LE(0L, PDF_Document_Convert_To_PdfA(opened.document, kAllRepairs, kLevel2b));
    EXPECT_FALSE(opened.Logged(kRefusal));
}

}  // namespace

}  // namespace pdf_pdfa_held_test
