// The PDF/A check of page-labels trees: root and node rules with their
// finding texts, the running page index through Kids, the one repair
// (undefined entries under 0x20), and trees from files that loop back through
// Kids or share one node many times over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/pdf_page_labels.h"
#include "document/pdf_page_test_support.h"
#include "file/pdf_trailer.h"
#include "metadata/pdf_info.h"
#include "test_support.h"

namespace {

using pdftest::PageFile;
using pdftest::PageTree;

// One expected log message. The text must match to the letter, since the rows also pin wording,
// spacing and the entry numbers, which count from 1.
struct Finding {
    std::string text;
    long code;
    long severity;
};

// One row of the table: a labels tree, the repair bits it is checked with, and the exact outcome.
struct Case {
    const char* what;
    // Element i becomes object 4 + i, because catalog 1, root 2 and the single page 3 come first.
    // References inside the strings rely on this: the second element is "5 0 R".
    std::vector<std::string> tree;  // object 4 is the labels dictionary, kids follow
    // Repair bits handed to the check. 0 reports without changing anything, 0x20 removes undefined
    // entries, and the "Nums no array" row shows that 0x40 leaves that error standing.
    uint16_t fix;
    // The returned status. It is 0 when each finding was repaired, even though warnings were
    // logged; otherwise it equals the code of the row's single error.
    long status;
    std::vector<Finding> findings;
    // An empty string means the dictionary is not compared, so a row that expects a change has to
    // spell the result out.
    std::string after = "";  // object 4 once checked, when it matters
};

// The severity tells a repaired fault from a standing one under the same code: an undefined entry
// gives -133 as E when it is kept, and as W, twice, when it is removed.
constexpr long W = PDF_SEVERITY_WARNING;
constexpr long E = PDF_SEVERITY_ERROR;

const std::vector<Case>& Cases() {
    // The range rows follow one index through the leaves. In "three levels in order", object 5
    // spans 0 to 3 through its kids 7 (0 to 1) and 8 (2 to 3), then object 6 goes on at 4, so
    // nothing is logged. With Limits [0 4] followed by [3 9] the second node starts at 3, before
    // the index the first one reached, and is out of range. A kid ending at 7 under a parent
    // ending at 3 is reported against the parent's Kids instead. The root needs no Limits; there
    // the entry even counts as undefined.
    static const std::vector<Case> cases = {
        {"flat Nums", {"<</Nums[0<</S/D>>]>>"}, 0, 0, {}},
        {"empty Nums", {"<</Nums[]>>"}, 0, 0, {}},
        {"Nums pairs are not examined", {"<</Nums[(x) 5 7]>>"}, 0, 0, {}},
        {"empty Kids", {"<</Kids[]>>"}, 0, 0, {}},
        {"both Kids and Nums",
         {"<</Kids[]/Nums[]>>"},
         0,
         -134,
         {{"Page Labels dictionary can only have Kids or Nums array, not both.", -134, E}}},
        {"neither",
         {"<<>>"},
         0,
         -136,
         {{"PageLabels entry 'Kids or Nums' is missing: are required in page labels tree nodes .",
           -136, E}}},
        {"Nums no array",
         {"<</Nums 5>>"},
         0x40,
         -135,
         {{"PageLabels entry 'Nums' is corrupted: Entry must have array type value.", -135, E}}},
        {"undefined entry kept",
         {"<</Type/X/Nums[]>>"},
         0,
         -133,
         {{"Unsupported entry 'Type' found in PageLabels.", -133, E}}},
        {"undefined entry removed",
         {"<</Type/X/Nums[]/Limits[0 1]>>"},
         0x20,
         0,
         {{"Unsupported entry 'Type' found in PageLabels.", -133, W},
          {"PageLabels entry 'Type' will be removed.", -133, W},
          {"Unsupported entry 'Limits' found in PageLabels.", -133, W},
          {"PageLabels entry 'Limits' will be removed.", -133, W}},
         "<</Nums[]>>"},
        {"three levels in order",
         {"<</Kids[5 0 R 6 0 R]>>", "<</Limits[0 3]/Kids[7 0 R 8 0 R]>>",
          "<</Limits[4 9]/Nums[4<<>>]>>", "<</Limits[0 1]/Nums[0<<>>]>>",
          "<</Limits[2 3]/Nums[2<<>>]>>"},
         0,
         0,
         {}},
        {"kid not indirect",
         {"<</Kids[<</Limits[0 1]/Nums[]>>]>>"},
         0,
         -135,
         {{"Entry 1 of Kids is corrupted: Entry must have indirect value.", -135, E}}},
        {"kid no dictionary",
         {"<</Kids[5 0 R]>>", "[1 2]"},
         0,
         -135,
         {{"Entry 1 of Kids is corrupted: Entry must have dictionary type value.", -135, E}}},
        {"node without Limits",
         {"<</Kids[5 0 R]>>", "<</Nums[]>>"},
         0,
         -136,
         {{"PageLabels entry 'Limits' is missing: is required in child nodes of a page labels "
           "tree .",
           -136, E}}},
        {"Limits of three",
         {"<</Kids[5 0 R]>>", "<</Limits[0 1 2]/Nums[]>>"},
         0,
         -135,
         {{"PageLabels entry 'Limits' is corrupted: must be array with two elements.", -135, E}}},
        {"negative first limit",
         {"<</Kids[5 0 R]>>", "<</Limits[-1 1]/Nums[]>>"},
         0,
         -135,
         {{"Entry 1 of Limits is corrupted: positive integer required.", -135, E}}},
        {"fractional second limit",
         {"<</Kids[5 0 R]>>", "<</Limits[0 1.5]/Nums[]>>"},
         0,
         -135,
         {{"Entry 2 of Limits is corrupted: positive integer required.", -135, E}}},
        {"second node starts before the first ended",
         {"<</Kids[5 0 R 6 0 R]>>", "<</Limits[0 4]/Nums[]>>", "<</Limits[3 9]/Nums[]>>"},
         0,
         -135,
         {{"Entry 1 of Limits is corrupted: out of range.", -135, E}}},
        {"kid reaching past its parent's range",
         {"<</Kids[5 0 R]>>", "<</Limits[0 3]/Kids[6 0 R]>>", "<</Limits[0 7]/Nums[]>>"},
         0,
         -135,
         {{"Entry Limits of Kids is corrupted: kids node index out of range.", -135, E}}},
        {"node with neither",
         {"<</Kids[5 0 R]>>", "<</Limits[0 3]>>"},
         0,
         -136,
         {{"PageLabels entry 'Kids or Nums' is missing: are required in page labels tree nodes .",
           -136, E}}},
        {"node with both",
         {"<</Kids[5 0 R]>>", "<</Limits[0 3]/Kids[]/Nums[]>>"},
         0,
         -134,
         {{"Page Labels dictionary can only have Kids or Nums array, not both.", -134, E}}},
        {"undefined entry in a node removed",
         {"<</Kids[5 0 R]>>", "<</Limits[0 3]/Count 4/Nums[]>>"},
         0x20,
         0,
         {{"Unsupported entry 'Count' found in PageLabels.", -133, W},
          {"PageLabels entry 'Count' will be removed.", -133, W}}},
        {"a kid refers back to its parent",
         {"<</Kids[5 0 R]>>", "<</Limits[0 3]/Kids[5 0 R]>>"},
         0,
         -135,
         {{"Entry 1 of Kids is corrupted: kids node met again on its own path, or the tree is "
           "too deep or too large.",
           -135, E}}},
        {"a kid refers back to the root",
         {"<</Kids[5 0 R]>>", "<</Limits[0 3]/Kids[4 0 R]>>"},
         0,
         -135,
         {{"Entry 1 of Kids is corrupted: kids node met again on its own path, or the tree is "
           "too deep or too large.",
           -135, E}}},
    };
    return cases;
}

TEST(PdfPageLabelsPdfA, TreesAreCheckedWithTheirFindings) {
    for (const Case& c : Cases()) {
        std::vector<std::string> more = c.tree;
        // The empty string in the page list makes one plain page, which is what puts the labels
        // dictionary at object 4.
        PageFile f(PageTree("", {""}, more));
        ASSERT_TRUE(f.ok()) << c.what;
        PDF_PdfA_Context_S context{3, c.fix};
        // Compared without stopping, so that a wrong status still lets the findings below show
        // what was logged.
        EXPECT_EQ(c.status,
                  PDF_Page_Labels__PdfA_Validate_And_Fix(f.Dictionary(4), f.File(), &context))
            << c.what;
        const auto& logged = f.opened.log.messages;
        // The sizes must agree before the loop, which indexes the expected findings by the number
        // of logged ones. The log belongs to the opened file, so a message from opening it would
        // count here too.
        ASSERT_EQ(c.findings.size(), logged.size()) << c.what;
        for (size_t i = 0; i < logged.size(); ++i) {
            EXPECT_EQ(c.findings[i].text, logged[i].text) << c.what;
            EXPECT_EQ(c.findings[i].code, logged[i].code) << c.what;
            EXPECT_EQ(c.findings[i].severity, logged[i].severity) << c.what;
        }
        // The repair changes the dictionary in place, so reading object 4 again shows it: of Type,
        // Nums and Limits only the empty Nums is left.
        if (!c.after.empty()) {
            EXPECT_EQ(c.after, f.Text(PDF_Object__Get_Data(f.Object(4)))) << c.what;
        }
    }
}

TEST(PdfPageLabelsPdfA, MissingArgumentsAreRefused) {
    // The tree itself conforms, so a refusal can come only from the null argument.
    PageFile f(PageTree("", {""}, {"<</Nums[]>>"}));
    ASSERT_TRUE(f.ok());
    PDF_PdfA_Context_S context{3, 0};
    EXPECT_EQ(PDF_ERR_ARGUMENT,
              PDF_Page_Labels__PdfA_Validate_And_Fix(f.Dictionary(4), nullptr, &context));
    EXPECT_EQ(PDF_ERR_ARGUMENT,
              PDF_Page_Labels__PdfA_Validate_And_Fix(f.Dictionary(4), f.File(), nullptr));
}

// Forty nodes, each with Limits [10 0] (which never moves the running index
// on) and both Kids entries referring to the next: 2^40 paths through a tree
// of forty objects. The walk stops at its node budget with a finding.
TEST(PdfPageLabelsPdfA, ANodeSharedOverAndOverEndsAtTheNodeBudget) {
    std::vector<std::string> tree = {"<</Kids[5 0 R]>>"};
    // Round i adds object 5 + i, whose two kids are both object 6 + i: object 5 names 6 twice, and
    // the last round adds object 44, which names 45 twice.
    for (int i = 0; i < 40; ++i) {
        std::string next = std::to_string(6 + i) + " 0 R";
        tree.push_back("<</Limits[10 0]/Kids[" + next + " " + next + "]>>");
    }
    // Object 45, the leaf the last pair refers to. No node here is its own ancestor, so the check
    // for loops on the current path does not end this walk.
    tree.push_back("<</Limits[10 0]/Nums[]>>");
    PageFile f(PageTree("", {""}, tree));
    ASSERT_TRUE(f.ok());
    PDF_PdfA_Context_S context{3, 0};
    EXPECT_EQ(-135, PDF_Page_Labels__PdfA_Validate_And_Fix(f.Dictionary(4), f.File(), &context));
    // One message exactly: the stop is not reported again by the levels above it or by their
    // second kids.
    ASSERT_EQ(1u, f.opened.log.messages.size());
    EXPECT_NE(std::string::npos, f.opened.log.messages[0].text.find("too large"));
}

// Corpus label trees, flat and with two levels of Kids (one with its Nums
// pairs out of order and a label that is no dictionary, which the check does
// not examine): all conform, with no finding.
TEST(PdfPageLabelsPdfA, CorpusTreesPass) {
    size_t checked = 0;
    for (const char* name :
         {"page-labels-num-tree.pdf", "page-labels-num-tree-damaged.pdf",
          "11-pages-with-labels.pdf", "page-labels-no-zero.pdf", "merge-multiple-labels.pdf",
          "page-labels-and-outlines.pdf", "labels-split-07-11.pdf", "c-object-streams.pdf"}) {
        std::vector<unsigned char> bytes =
            paperon::test::readFile(paperon::test::testdata(std::string("pdf-corpus/") + name));
        PageFile f(std::string(bytes.begin(), bytes.end()));
        ASSERT_TRUE(f.ok()) << name;
        // Corpus files number their objects freely, so the catalog is reached through the trailer
        // and not by a fixed number.
        auto* catalog = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type(
            PDF_Object__Get_Data(PDF_Trailer__Get_Catalog_Object(f.opened.Trailer())),
            PDF_DATA_DICTIONARY));
        // PageLabels may stand in the catalog directly or as a reference, hence the Follow form
        // here.
        auto* labels = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
            PDF_Dictionary__Get_Value(catalog, "PageLabels"), PDF_DATA_DICTIONARY));
        ASSERT_NE(nullptr, labels) << name;
        // Opening a corpus file may already log messages, so the check is judged by what it adds
        // to the log.
        size_t before = f.opened.log.messages.size();
        PDF_PdfA_Context_S context{3, 0};
        EXPECT_STATUS_OK(PDF_Page_Labels__PdfA_Validate_And_Fix(labels, f.File(), &context))
            << name;
        EXPECT_EQ(before, f.opened.log.messages.size()) << name;
        ++checked;
    }
    // Equals the number of names listed above; adding or dropping a file means changing it too.
    EXPECT_EQ(8u, checked);
}

}  // namespace
