// Inputs the PDF fuzz target found (tests/fixtures/pdf-fuzz, one README line
// each), walked as the target walks them (fuzz/pdf_fuzz_walk.h) at every
// repair level: each must give its expected start and print statuses and
// leave nothing allocated, without a crash or undefined behaviour (the suite
// runs under the sanitizers).
#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "metadata/pdf_pdfa_message.h"
#include "pdf_fuzz_walk.h"
#include "test_support.h"

namespace {

using Printed = std::vector<std::pair<uint64_t, long>>;

std::filesystem::path fixtures() { return paperon::test::fixtures("pdf-fuzz"); }

TEST(PdfFuzzRegression, FoundInputsEndInTheirStatus) {
    const struct {
        const char* file;
        long start[5];  // by repair level
        // Every print status, the same at every level that starts, when the
        // table is short enough to list; else only how many prints failed.
        std::optional<Printed> printed;
        size_t printedCount, failedPrints;
        long pdfa;  // the PDF/A conversion's status where the file starts
    } rows[] = {
        // The object stream (2) is printed decoded in pieces and object 3
        // decodes it into a block of its exact size, both within the walk's
        // budget; the members after them find the budget spent and are
        // refused with -7; object 0 is the free head of the table.
        {"many-nulls.pdf",
         {0, 0, 0, 0, 0},
         Printed{{0, PDF_ERR_NO_OBJECT},
                 {1, 0},
                 {2, 0},
                 {3, 0},
                 {4, PDF_ERR_OUT_OF_MEMORY},
                 {5, PDF_ERR_OUT_OF_MEMORY},
                 {6, PDF_ERR_OUT_OF_MEMORY}},
         7,
         4,
         PDF_ERR_OUT_OF_MEMORY},
        // Reading one object's value read the same object again inside (its
        // stream's Length led back to it); the outer read then dropped the
        // inner value without its file, so two blocks outlived the document.
        // The damaged table opens only once the repair reaches level 2. Page
        // object 22, whose Contents array ends in junk, reads without it, as
        // qpdf reads it, so one print fewer fails; the conversion then spends
        // what is left of the walk's budget (a stream held whole is decoded
        // twice: counted, then filled).
        {"reread-inside-read.pdf",
         {-100, -100, 0, 0, 0},
         std::nullopt,
         134,
         4,
         PDF_ERR_OUT_OF_MEMORY},
        // The page's Resources name its parent node: the PDF/A conversion
        // removed the node's entries as undefined resources, freeing the Kids
        // array the page tree walk was stepping through. Such resources are
        // now refused as corrupted.
        {"resources-are-the-page-tree-node.pdf",
         {0, 0, 0, 0, 0},
         std::nullopt,
         16,
         2,
         PDF_ERR_PDFA_CORRUPTED_ENTRY},
        // The Font entry names the resources themselves, or the only font
        // names its Font dictionary: checking it as a font removed entries of
        // the dictionary being walked, and the walk then read a freed key.
        // Both are now refused as corrupted.
        {"font-entry-is-the-resources.pdf",
         {0, 0, 0, 0, 0},
         std::nullopt,
         10,
         1,
         PDF_ERR_PDFA_CORRUPTED_ENTRY},
        {"font-is-its-fonts-dictionary.pdf",
         {0, 0, 0, 0, 0},
         std::nullopt,
         10,
         1,
         PDF_ERR_PDFA_CORRUPTED_ENTRY},
        // A stream decoded once the walk's budget was nearly spent: its
        // decoded block was handed to the stream, setting its Length was
        // refused, and the decoder then released the block the stream held,
        // which ending the document released again. The damaged table opens
        // from level 2 on, the objects it lists where none starts found
        // elsewhere in the file; the conversion stops at an entry it misses.
        {"decoded-stream-length-refused.pdf",
         {-100, -100, 0, 0, 0},
         std::nullopt,
         22,
         6,
         PDF_ERR_PDFA_MISSING_ENTRY},
    };
    // These hold streams without a usable Length, which from repair level 3
    // on end at their endstream: the levels from 3 print alike, the objects
    // the levels below refuse among them, and every object printed below
    // prints there too. How many prints fail there, and the conversion's
    // status. Every other input prints alike at every level that starts.
    const struct {
        const char* file;
        size_t failedPrints;
        long pdfa;
    } fromLevel3[] = {
        // Objects 33, 90 and 92: a Length that leads back to its own object,
        // or none.
        {"reread-inside-read.pdf", 1, PDF_OK},
        // Object 9, a form whose Length key is misspelt.
        {"resources-are-the-page-tree-node.pdf", 1, PDF_ERR_PDFA_CORRUPTED_ENTRY},
        // Objects 10 and 12, found away from where the table places them,
        // their Length lost in the damage.
        {"decoded-stream-length-refused.pdf", 4, PDF_ERR_PDFA_MISSING_ENTRY},
    };
    std::set<std::string> listed;
    for (const auto& r : rows) {
        listed.insert(r.file);
        const auto bytes = paperon::test::readFile(fixtures() / r.file);
        const auto* delimited =
            std::find_if(std::begin(fromLevel3), std::end(fromLevel3),
                         [&](const auto& d) { return std::string(d.file) == r.file; });
        if (delimited == std::end(fromLevel3)) delimited = nullptr;
        std::optional<Printed> first, firstDelimited;
        for (int8_t level = 0; level <= 4; ++level) {
            const auto outcome =
                paperon::fuzz::pdfWalk(paperon::fuzz::Input{bytes.data(), bytes.size()}, level);
            EXPECT_EQ(r.start[level], outcome.start) << r.file << " level " << int{level};
            EXPECT_EQ(0u, outcome.liveAfterEnd) << r.file << " level " << int{level};
            if (outcome.start != 0) continue;
            const bool delimiting = delimited && level >= 3;
            std::optional<Printed>& same = delimiting ? firstDelimited : first;
            if (!same) same = outcome.printed;
            EXPECT_EQ(*same, outcome.printed) << r.file << " level " << int{level};
            if (delimiting && first) {
                ASSERT_EQ(first->size(), outcome.printed.size()) << r.file;
                for (size_t i = 0; i < first->size(); ++i)
                    if ((*first)[i].second == 0)
                        EXPECT_EQ((*first)[i], outcome.printed[i]) << r.file;
            }
            if (r.printed) EXPECT_EQ(*r.printed, outcome.printed) << r.file;
            EXPECT_EQ(r.printedCount, outcome.printed.size()) << r.file;
            EXPECT_EQ(delimiting ? delimited->failedPrints : r.failedPrints,
                      std::count_if(outcome.printed.begin(), outcome.printed.end(),
                                    [](const auto& p) { return p.second != 0; }))
                << r.file << " level " << int{level};
            EXPECT_EQ(delimiting ? delimited->pdfa : r.pdfa, outcome.pdfa)
                << r.file << " level " << int{level};
        }
    }
    // Every kept input is in the table.
    for (const auto& entry : std::filesystem::directory_iterator(fixtures())) {
        if (entry.path().filename() != "README.md") {
            EXPECT_TRUE(listed.count(entry.path().filename().string())) << entry.path();
        }
    }
}

// The walk reaches the readers `paperon pdf` runs on outside files beyond the
// objects: corpus files' outlines export, their embedded files are listed
// and the PDF/A conversion runs through; nothing outlives the document.
TEST(PdfFuzzRegression, WalkReachesOutlineAttachmentsAndPdfa) {
    const struct {
        const char* file;
        long outline, attachments;
        std::optional<long> pdfa;
    } rows[] = {
        // An outline exported, no embedded files, converted.
        {"linearization-bounds-2.pdf", 0, 0, 0},
        // No outline to export (-500).
        {"11-pages.pdf", PDF_ERR_ARGUMENT, 0, 0},
        // Six file specifications, each one's name, data, type and date read
        // (the conversion then stops at the name tree it does not check).
        {"copy-attachments-2.pdf", PDF_ERR_ARGUMENT, 6, std::nullopt},
    };
    for (const auto& r : rows) {
        const auto bytes = paperon::test::readFile(paperon::test::testdata("pdf-corpus") / r.file);
        const auto outcome =
            paperon::fuzz::pdfWalk(paperon::fuzz::Input{bytes.data(), bytes.size()}, 4);
        EXPECT_EQ(0, outcome.start) << r.file;
        EXPECT_EQ(r.outline, outcome.outline) << r.file;
        EXPECT_EQ(r.attachments, outcome.attachments) << r.file;
        if (r.pdfa) {
            EXPECT_EQ(*r.pdfa, outcome.pdfa) << r.file;
        }
        EXPECT_EQ(0u, outcome.liveAfterEnd) << r.file;
    }
}

}  // namespace
