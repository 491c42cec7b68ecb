// PDF/A check of pages and of the page tree: for tables of small broken page
// dictionaries and trees, with and without each fix bit, the status, the
// findings (text, code, severity) and the dictionaries as written afterwards;
// trees that loop, list a kid twice or nest too deeply; and a page whose
// content is rewritten and still renders in pdftoppm as before.
#include "pdfa/pdf_pdfa_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/pdf_page_test_support.h"
#include "pdf_test_support.h"
#include "test_support.h"
#include "text/pdf_hidden_text_support.h"

namespace pdf_pdfa_page_test {

namespace {

using pdftest::Message;
using pdftest::PageFile;
using pdftest::StreamObject;

// Short names keep the expected messages in the tables readable. In the rows, a finding that a fix
// bit lets the check mend is expected as W, and the same finding that stops the check is expected
// as E.
constexpr long W = PDF_SEVERITY_WARNING;
constexpr long E = PDF_SEVERITY_ERROR;
// The two conformance levels differ in the tables: UserUnit is refused or dropped at 1b and
// accepted at 2b, and a MediaBox 40000 wide fails at 1b but passes at 2b.
constexpr long kLevel1b = 2, kLevel2b = 5;
// Bits of the fix mask, combined with | and handed over in PDF_PdfA_Context_S. Rows that must fail
// whatever is allowed use 0x7ff, which is wider than the named bits together: those add up to
// 0x7EB, so 0x04 and 0x10 are set there as well.
constexpr uint16_t kAdd = 0x01, kRepair = 0x02, kOperands = 0x08, kUndefined = 0x20,
                   kInvalid = 0x40, kIllegal = 0x80, kOptional = 0x100, kUnknown = 0x200,
                   kCorrupted = 0x400;

// Builds the expected text in the exact wording of the log, quotes and full stop included, because
// the comparison is by whole string. Entry("Page", "Type", "is missing.", -136, E) gives "Page
// entry 'Type' is missing." with code -136.
Message Entry(const std::string& label, const std::string& key, const std::string& what, long code,
              long severity) {
    // The parts are joined in the member order of Message: text, code, severity.
    return {label + " entry '" + key + "' " + what, code, severity};
}
// The message code is fixed at -135 here, while the status the check returns for the same fault is
// -137 or -76 in the rows. A row therefore states both numbers separately.
Message PageCorrupted(const std::string& key, const std::string& detail, long severity) {
    return Entry("Page", key, "is corrupted: " + detail, -135, severity);
}
// Expected right after the finding that caused a removal. Its code is the status the check would
// have returned without the repair: -137 for a bad value such as /Rotate 45, -133 for an
// unsupported key such as /Group.
Message PageRemoved(const std::string& key, long code) {
    return Entry("Page", key, "will be removed.", code, W);
}
// Does not go through Entry because the wording has another order, with the key before the label.
// The label is "Page" or "Page Tree Node".
Message Unsupported(const std::string& key, const std::string& label, long severity) {
    return {"Unsupported entry '" + key + "' found in " + label + ".", -133, severity};
}
// The tree node counterpart of PageCorrupted. The label is the sole difference, and it tells in a
// mixed list whether a page or a node raised the finding.
Message NodeCorrupted(const std::string& key, const std::string& detail, long severity) {
    return Entry("Page Tree Node", key, "is corrupted: " + detail, -135, severity);
}
// As with pages, the code repeats the status of the unrepaired case. For ITXT under 0x100 this is
// the one message expected, with no "Unsupported entry" line before it.
Message NodeRemoved(const std::string& key, long code) {
    return Entry("Page Tree Node", key, "will be removed.", code, W);
}

// Turns a message list into one line per message, so that order, number, text, code and severity
// are compared in a single string comparison and a failure prints both lists in full. An empty
// list gives "", which is what a check without findings must match.
std::string Shown(const std::vector<Message>& messages) {
    std::string text;
    for (const auto& m : messages)
        text += m.text + " | " + std::to_string(m.code) + " | " + std::to_string(m.severity) + "\n";
    // The line break after each message keeps two neighbouring messages from running together and
    // matching by accident.
    return text;
}

// Spelled exactly as the writer prints it, without spaces around the brackets, since it serves
// both as input and as part of the expected output. It must stay defined above kGood and kPage,
// which copy it during static initialisation.
const std::string kBox = "/MediaBox[0 0 200 200]";

// Catalog 1, root 2, the page 3 (exactly `page`), content 4.
std::vector<std::string> OnePage(const std::string& page, const std::string& rootExtra = "") {
    // Element n of the list becomes object n + 1, so the references in the strings depend on this
    // order. rootExtra goes inside the root dictionary, which lets a test put inheritable values
    // there.
    return {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1" + rootExtra + ">>",
            "<<" + page + ">>", StreamObject("q Q")};
}

// One call of the page check: the input, the allowed repairs and everything expected from it. The
// status alone would not tell a repair from a page that was fine, so messages and the resulting
// dictionary are part of the row.
struct PageRow {
    // The entries without the enclosing << >>, which OnePage adds. The field after, by contrast,
    // holds the full text with the brackets.
    std::string page;
    long conformance;
    uint16_t fix;
    long status;
    std::vector<Message> messages;
    std::string after;  // the page dictionary as written; "=" unchanged
};

// Runs each row on a document of its own, because a repair changes the page dictionary and would
// leak into the next row. An ASSERT failing in here returns from this helper, so the rows after it
// are not run.
void RunPageRows(const std::vector<PageRow>& rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.page + " fix " + std::to_string(row.fix));
        PageFile doc(OnePage(row.page));
        ASSERT_TRUE(doc.ok());
        PDF_File_S* file = doc.File();
        PDF_Object_S* page = doc.Object(3);
        // Taken before the check, as the check edits the dictionary in place and "=" rows need the
        // earlier text.
        std::string before = doc.Text(PDF_Object__Get_Data(page));
        // Opening the file and reading the page may already have logged something; clearing here
        // leaves just what the check itself reports.
        doc.opened.log.messages.clear();
        PDF_PdfA_Context_S context{row.conformance, row.fix};
        // The page check is called directly, without the tree walk, with object 2 as the parent it
        // should find. The null arguments mean that nothing is inherited, so a row that lacks its
        // own MediaBox or Resources has nothing to fall back on.
        long status =
            PDF_Page__PdfA_Validate_And_Fix(page, doc.Object(1), file, &context, doc.Object(2),
                                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(row.status, status);
        EXPECT_EQ(Shown(row.messages), Shown(doc.opened.log.messages));
        // "=" cannot be mistaken for a real result, since a written dictionary starts with "<<".
        // Comparing text also checks the order of the entries, which shows where a repaired key
        // ends up.
        EXPECT_EQ(row.after == "=" ? before : row.after, doc.Text(PDF_Object__Get_Data(page)));
    }
}

// A page that passes with no repairs allowed. Rows append or prepend one faulty entry to it, so
// the finding can come from that entry alone, and "<<" + kGood + ">>" is then the expected text
// once the entry has been dropped.
const std::string kGood = "/Type/Page/Parent 2 0 R" + kBox + "/Resources<<>>/Contents 4 0 R";

// Read the rows in pairs: with the matching bit the finding is a warning, the status is 0 and the
// entry is gone; without it the finding is an error and the dictionary stays as it was. Wrong
// values of Type, MediaBox and Resources give -76 even under 0x7ff. Some removals are silent, such
// as UserUnit 1 at level 1b under 0x100. A replaced or added entry goes to the end: /Parent 1 0 R
// is repaired to /Parent 2 0 R behind Resources.
TEST(PdfaPageTest, EntriesByFixBits) {
    RunPageRows({
        {kGood, kLevel2b, 0, 0, {}, "="},
        {kGood + "/Rotate 90/CropBox[0 0 100 100]/Tabs/S/Annots[]/Dur 2/PZ 1.5/UserUnit 2",
         kLevel2b,
         0,
         0,
         {},
         "="},
        {kGood + "/Rotate 45",
         kLevel2b,
         kInvalid,
         0,
         {PageCorrupted("Rotate", "The value must be a multiple of 90.", W),
          PageRemoved("Rotate", -137)},
         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Resources<<>>/Contents 4 0 R>>"},
        {kGood + "/Rotate 45",
         kLevel2b,
         0,
         -137,
         {PageCorrupted("Rotate", "The value must be a multiple of 90.", E)},
         "="},
        {kGood + "/Rotate 90.5",
         kLevel2b,
         0,
         -137,
         {PageCorrupted("Rotate", "Entry must have valid integer type value.", E)},
         "="},
        {"/Group<</S/Transparency>>" + kGood,
         kLevel2b,
         kUndefined,
         0,
         {Unsupported("Group", "Page", W), PageRemoved("Group", -133)},
         "<<" + kGood + ">>"},
        {"/Group<</S/Transparency>>" + kGood,
         kLevel2b,
         kInvalid,
         -133,
         {Unsupported("Group", "Page", E)},
         "="},
        // UserUnit on PDF/A-1 pages.
        {kGood + "/UserUnit 1", kLevel1b, kOptional, 0, {}, "<<" + kGood + ">>"},
        {kGood + "/UserUnit 2",
         kLevel1b,
         0,
         -137,
         {Entry("Page", "UserUnit", "is illegal: UserUnit not allowed in PDF/A 1.", -134, E)},
         "="},
        {kGood + "/UserUnit 2",
         kLevel1b,
         kOptional,
         0,
         {Entry("Page", "UserUnit", "is illegal: UserUnit not allowed in PDF/A 1.", -134, W),
          PageRemoved("UserUnit", -137)},
         "<<" + kGood + ">>"},
        {kGood + "/UserUnit 2", kLevel1b, kIllegal, 0, {}, "<<" + kGood + ">>"},
        {kGood + "/UserUnit -2",
         kLevel2b,
         kOptional,
         0,
         {PageCorrupted("UserUnit", "The value must be positiv.", W),
          PageRemoved("UserUnit", -137)},
         "<<" + kGood + ">>"},
        // Dur and PZ, Tabs, Annots, StructParents.
        {kGood + "/Dur -1",
         kLevel2b,
         kOptional,
         0,
         {PageCorrupted("Dur", "The value must be positiv.", W), PageRemoved("Dur", -137)},
         "<<" + kGood + ">>"},
        {kGood + "/PZ(x)",
         kLevel2b,
         0,
         -137,
         {PageCorrupted("PZ", "Entry must have valid number type value.", E)},
         "="},
        {kGood + "/Tabs/X",
         kLevel2b,
         kInvalid,
         0,
         {PageCorrupted(
              "Tabs", "Tab order value must be either 'R' (row), 'C' (column) or 'S' (structure).",
              W),
          PageRemoved("Tabs", -137)},
         "<<" + kGood + ">>"},
        {kGood + "/Annots null", kLevel2b, 0, 0, {}, "="},
        {kGood + "/Annots[4 0 R]",
         kLevel2b,
         kUndefined,
         0,
         {Unsupported("Annots", "Page", W), PageRemoved("Annots", -133)},
         "<<" + kGood + ">>"},
        {kGood + "/Annots 7",
         kLevel2b,
         kInvalid,
         0,
         {PageCorrupted("Annots", "Entry must have array type value.", W),
          PageRemoved("Annots", -137)},
         "<<" + kGood + ">>"},
        {kGood + "/StructParents 0", kLevel2b, kOptional, 0, {}, "<<" + kGood + ">>"},
        {kGood + "/StructParents 0",
         kLevel2b,
         kUndefined,
         0,
         {Unsupported("StructParents", "Page", W), PageRemoved("StructParents", -133)},
         "<<" + kGood + ">>"},
        // Contents and Thumb.
        {"/Type/Page/Parent 2 0 R" + kBox + "/Resources<<>>/Contents 7",
         kLevel2b,
         kInvalid,
         0,
         {PageCorrupted("Contents", "The entry must have stream or array type value.", W),
          PageRemoved("Contents", -137)},
         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Resources<<>>>>"},
        {kGood + "/Thumb 4",
         kLevel2b,
         kInvalid,
         0,
         {PageCorrupted("Thumb", "Entry must have indirect value.", W), PageRemoved("Thumb", -137)},
         "<<" + kGood + ">>"},
        // Required entries.
        {"/Type/Pages/Parent 2 0 R" + kBox + "/Resources<<>>",
         kLevel2b,
         0x7ff,
         -76,
         {PageCorrupted("Type", "Value must be 'Page'.", E)},
         "="},
        {"/Parent 2 0 R" + kBox + "/Resources<<>>",
         kLevel2b,
         kAdd,
         0,
         {Entry("Page", "Type", "is missing.", -136, W)},
         "<</Parent 2 0 R/MediaBox[0 0 200 200]/Resources<<>>/Type/Page>>"},
        {"/Parent 2 0 R" + kBox + "/Resources<<>>",
         kLevel2b,
         0,
         -136,
         {Entry("Page", "Type", "is missing.", -136, E)},
         "="},
        {"/Type/Page" + kBox,
         kLevel2b,
         kAdd,
         0,
         {Entry("Page", "Parent", "is missing.", -136, W),
          Entry("Page", "Resources", "is missing.", -136, W)},
         "<</Type/Page/MediaBox[0 0 200 200]/Parent 2 0 R/Resources<<>>>>"},
        {"/Type/Page/Parent 2 0 R/Resources<<>>",
         kLevel2b,
         0x7ff,
         -136,
         {Entry("Page", "MediaBox", "is missing: The page media box is required.", -136, E)},
         "="},
        {"/Type/Page/Parent 2 0 R/MediaBox[0 0 200]/Resources<<>>",
         kLevel2b,
         0x7ff,
         -76,
         {PageCorrupted("MediaBox", "Entry value must define a rectangle.", E)},
         "="},
        {"/Type/Page/Parent 2 0 R/MediaBox[0 0 40000 200]/Resources<<>>",
         kLevel1b,
         0x7ff,
         -76,
         {{"Entry 3 of Rectangle Array is corrupted: Entry must have valid number type value.",
           -135, E},
          PageCorrupted("MediaBox", "Entry value must define a rectangle.", E)},
         "="},
        {"/Type/Page/Parent 2 0 R/MediaBox[0 0 40000 200]/Resources<<>>", kLevel2b, 0, 0, {}, "="},
        {"/Type/Page/Parent 2 0 R" + kBox + "/Resources[]",
         kLevel2b,
         0x7ff,
         -76,
         {PageCorrupted("Resources", "Entry must have dictionary type value.", E)},
         "="},
        // Parent: a reference to the tree node, repaired under 0x02.
        {"/Type/Page/Parent 1 0 R" + kBox + "/Resources<<>>",
         kLevel2b,
         kRepair,
         0,
         {PageCorrupted("Parent", "Invalid reference to parent object.", W)},
         "<</Type/Page/MediaBox[0 0 200 200]/Resources<<>>/Parent 2 0 R>>"},
        {"/Type/Page/Parent 1 0 R" + kBox + "/Resources<<>>",
         kLevel2b,
         kInvalid,
         -76,
         {PageCorrupted("Parent", "Invalid reference to parent object.", E)},
         "="},
        {"/Type/Page/Parent<<>>" + kBox + "/Resources<<>>",
         kLevel2b,
         0,
         -76,
         {PageCorrupted("Parent", "Entry must have indirect value.", E)},
         "="},
    });
}

// A content array element that is no reference ends the page check.
TEST(PdfaPageTest, ContentArrayElementMessage) {
    // The first element is a proper reference and the second a plain number, so the failure must
    // come from looking at the elements and not from the type of Contents itself.
    PageFile doc(OnePage("/Type/Page/Parent 2 0 R" + kBox + "/Resources<<>>/Contents[4 0 R 7]"));
    ASSERT_TRUE(doc.ok());
    doc.opened.log.messages.clear();
    PDF_PdfA_Context_S context{kLevel2b, 0x7ff};
    // The fix mask is 0x7ff, which shows that a bad element is not dropped from the array as a bad
    // Contents entry is dropped from the page under 0x40.
    EXPECT_EQ(-76, PDF_Page__PdfA_Validate_And_Fix(doc.Object(3), doc.Object(1), doc.File(),
                                                   &context, doc.Object(2), nullptr, nullptr,
                                                   nullptr, nullptr, nullptr, nullptr));
    // Elements are counted from 1, so the 7 at index 1 is "Entry 2". No further message about the
    // page's Contents entry may follow.
    EXPECT_EQ(Shown({{"Entry 2 of Content Stream Array is corrupted: Entry must have indirect "
                      "value.",
                      -135, E}}),
              Shown(doc.opened.log.messages));
}

// The page has neither MediaBox nor Resources, and both sit on the root instead. With the fix mask
// at 0 a lookup that ignored the inherited values would end in a "is missing" error, as the
// MediaBox row of the table above does.
TEST(PdfaPageTest, InheritedValuesStandInForTheOwn) {
    PageFile doc(OnePage("/Type/Page/Parent 2 0 R/Contents 4 0 R", kBox + "/Resources<<>>"));
    ASSERT_TRUE(doc.ok());
    PDF_Dictionary_S* root = doc.Dictionary(2);
    doc.opened.log.messages.clear();
    PDF_PdfA_Context_S context{kLevel2b, 0};
    // The first two arguments after the parent are the inherited Resources and MediaBox, in that
    // order. They are fetched by hand here because the page check does not climb the tree itself;
    // the walk normally passes them down.
    EXPECT_EQ(0L, PDF_Page__PdfA_Validate_And_Fix(doc.Object(3), doc.Object(1), doc.File(),
                                                  &context, doc.Object(2),
                                                  PDF_Dictionary__Get_Value(root, "Resources"),
                                                  PDF_Dictionary__Get_Value(root, "MediaBox"),
                                                  nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(doc.opened.log.messages.empty()) << Shown(doc.opened.log.messages);
}

// A null page, parent, context or tree root must be answered with -500 before anything is read
// through it.
TEST(PdfaPageTest, MissingArguments) {
    PageFile doc(OnePage(kGood));
    ASSERT_TRUE(doc.ok());
    PDF_PdfA_Context_S context{kLevel2b, 0};
    PDF_File_S* file = doc.File();
    EXPECT_EQ(-500, PDF_Page__PdfA_Validate_And_Fix(nullptr, nullptr, file, &context, doc.Object(2),
                                                    nullptr, nullptr, nullptr, nullptr, nullptr,
                                                    nullptr));
    EXPECT_EQ(-500, PDF_Page__PdfA_Validate_And_Fix(doc.Object(3), nullptr, file, &context, nullptr,
                                                    nullptr, nullptr, nullptr, nullptr, nullptr,
                                                    nullptr));
    EXPECT_EQ(-500, PDF_Page__PdfA_Validate_And_Fix(doc.Object(3), nullptr, file, nullptr,
                                                    doc.Object(2), nullptr, nullptr, nullptr,
                                                    nullptr, nullptr, nullptr));
    EXPECT_EQ(-500, PDF_Page_Tree__PdfA_Validate_And_Fix(nullptr, nullptr, file, &context));
    // Object 4 is a stream, so it is present but not a page dictionary, which counts as a
    // corrupted page (-76) and not as a missing argument. The catalog is null here too, so a null
    // catalog is not what gives -500.
    EXPECT_EQ(
        -76, PDF_Page__PdfA_Validate_And_Fix(doc.Object(4), nullptr, file, &context, doc.Object(2),
                                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

// ---- The tree ---------------------------------------------------------------

struct TreeRow {
    // Object n is element n - 1. Element 1, the root, must exist, because RunTreeRows uses it to
    // label the row.
    std::vector<std::string> objects;  // catalog 1, root 2
    uint16_t fix;
    long status;
    std::vector<Message> messages;
    // An object number, 2 for the root. Rows about a deeper node name that one instead, as a
    // repair there leaves the root's text unchanged and would go unnoticed.
    uint64_t node;      // the node whose dictionary is compared afterwards
    std::string after;  // "=" unchanged
};

// Parent is fixed to object 2, so this page is correct directly below the root. Placed below node
// 3 it is a page with a wrong parent, which one row uses on purpose to get two parent findings.
const std::string kPage = "<</Type/Page/Parent 2 0 R/Resources<<>>" + kBox + ">>";
const std::string kCatalog = "<</Type/Catalog/Pages 2 0 R>>";

// The tree counterpart of RunPageRows: a new document per row, a walk from the root at level 2b,
// then status, messages and one chosen dictionary. The messages cover the whole tree, whereas the
// dictionary comparison covers the single node named by the row.
void RunTreeRows(const std::vector<TreeRow>& rows) {
    for (const auto& row : rows) {
        // The label shows the root dictionary, not the faulty object, so rows that differ in a
        // deeper node may look alike apart from the fix value.
        SCOPED_TRACE(row.objects[1] + " fix " + std::to_string(row.fix));
        PageFile doc(row.objects);
        ASSERT_TRUE(doc.ok());
        PDF_Object_S* node = doc.Object(row.node);
        std::string before = doc.Text(PDF_Object__Get_Data(node));
        doc.opened.log.messages.clear();
        PDF_PdfA_Context_S context{kLevel2b, row.fix};
        // Starts at object 2 with no inherited values; what the pages inherit comes from the nodes
        // the walk passes on its way down.
        EXPECT_EQ(row.status, PDF_Page_Tree__PdfA_Validate_And_Fix(doc.Object(2), doc.Object(1),
                                                                   doc.File(), &context));
        EXPECT_EQ(Shown(row.messages), Shown(doc.opened.log.messages));
        EXPECT_EQ(row.after == "=" ? before : row.after, doc.Text(PDF_Object__Get_Data(node)));
    }
}

// Kids are walked before the node's own Parent and Count are settled, which fixes the order of
// messages: two page findings come before the "is missing" of their node. Counts are taken from
// the pages really found. In the last row node 3 claims 7 but has 2 pages and is set to 2, and the
// root's Count 3 passes because 2 + 1 = 3. A Count of the wrong type is refused even under 0x7ff,
// while a wrong number is repaired under 0x02.
TEST(PdfaPageTreeTest, NodeEntriesByFixBits) {
    RunTreeRows({
        {{kCatalog, "<</Type/Pages/Kids[3 0 R]/Count 1>>", kPage}, 0, 0, {}, 2, "="},
        // Count repaired under 0x02.
        {{kCatalog, "<</Type/Pages/Kids[3 0 R]/Count 5>>", kPage},
         kRepair,
         0,
         {NodeCorrupted("Count", "Has incorrect value.", W)},
         2,
         "<</Type/Pages/Kids[3 0 R]/Count 1>>"},
        {{kCatalog, "<</Type/Pages/Kids[3 0 R]/Count 5>>", kPage},
         kInvalid,
         -75,
         {NodeCorrupted("Count", "Has incorrect value.", E)},
         2,
         "="},
        {{kCatalog, "<</Type/Pages/Kids[3 0 R]/Count(1)>>", kPage},
         0x7ff,
         -75,
         {NodeCorrupted("Count", "Entry must have valid integer type value.", E)},
         2,
         "="},
        {{kCatalog, "<</Type/Pages/Kids[3 0 R]>>", kPage},
         kAdd,
         0,
         {Entry("Page Tree Node", "Count", "is missing: The descendant page count is required.",
                -136, W)},
         2,
         "<</Type/Pages/Kids[3 0 R]/Count 1>>"},
        {{kCatalog, "<</Type/Pages/Count 0>>"},
         0x7ff,
         -136,
         {Entry("Page Tree Node", "Kids", "is missing: The kids array is required.", -136, E)},
         2,
         "="},
        {{kCatalog, "<</Kids[3 0 R]/Count 1>>", kPage},
         kAdd,
         0,
         {Entry("Page Tree Node", "Type", "is missing.", -136, W)},
         2,
         "<</Kids[3 0 R]/Count 1/Type/Pages>>"},
        // Parent on the root, ITXT, unknown keys, Rotate.
        {{kCatalog, "<</Type/Pages/Parent 1 0 R/Kids[3 0 R]/Count 1>>", kPage},
         kInvalid,
         0,
         {Entry("Page Tree Node", "Parent", "is illegal: Entry not allowed on root node.", -134, W),
          NodeRemoved("Parent", -137)},
         2,
         "<</Type/Pages/Kids[3 0 R]/Count 1>>"},
        {{kCatalog, "<</Type/Pages/Parent 1 0 R/Kids[3 0 R]/Count 1>>", kPage},
         kUndefined,
         -137,
         {Entry("Page Tree Node", "Parent", "is illegal: Entry not allowed on root node.", -134,
                E)},
         2,
         "="},
        {{kCatalog, "<</Type/Pages/ITXT(5.0)/Kids[3 0 R]/Count 1>>", kPage},
         kOptional,
         0,
         {NodeRemoved("ITXT", -133)},
         2,
         "<</Type/Pages/Kids[3 0 R]/Count 1>>"},
        {{kCatalog, "<</Type/Pages/ITXT(5.0)/Kids[3 0 R]/Count 1>>", kPage},
         0,
         -133,
         {Unsupported("ITXT", "Page Tree Node", E)},
         2,
         "="},
        {{kCatalog, "<</Type/Pages/Foo 1/Kids[3 0 R]/Bar 2/Count 1>>", kPage},
         kUndefined,
         0,
         {Unsupported("Foo", "Page Tree Node", W), NodeRemoved("Foo", -133),
          Unsupported("Bar", "Page Tree Node", W), NodeRemoved("Bar", -133)},
         2,
         "<</Type/Pages/Kids[3 0 R]/Count 1>>"},
        {{kCatalog, "<</Type/Pages/Rotate 10/Kids[3 0 R]/Count 1>>", kPage},
         kInvalid,
         0,
         {NodeCorrupted("Rotate", "The value must be a multiple of 90.", W),
          NodeRemoved("Rotate", -137)},
         2,
         "<</Type/Pages/Kids[3 0 R]/Count 1>>"},
        {{kCatalog, "<</Type/Page/Kids[3 0 R]/Count 1>>", kPage},
         0x7ff,
         -75,
         {NodeCorrupted("Type", "Value must be 'Pages'.", E)},
         2,
         "="},
        {{kCatalog, "<</Type/Pages/Kids[3 0 R]/Count 1/Resources 5>>", kPage},
         0x7ff,
         -76,
         {NodeCorrupted("Resources", "Entry must have dictionary type value.", E)},
         2,
         "="},
        // A node below the root: its Parent, its Count, the values it hands down.
        {{kCatalog, "<</Type/Pages/Kids[3 0 R]/Count 2" + kBox + "/Resources<<>>>>",
          "<</Type/Pages/Parent 1 0 R/Kids[4 0 R 5 0 R]/Count 2>>", "<</Type/Page/Parent 3 0 R>>",
          "<</Type/Page/Parent 3 0 R>>"},
         kRepair,
         0,
         {NodeCorrupted("Parent", "Invalid reference to parent tree node.", W)},
         3,
         "<</Type/Pages/Kids[4 0 R 5 0 R]/Count 2/Parent 2 0 R>>"},
        {{kCatalog, "<</Type/Pages/Kids[3 0 R]/Count 2>>",
          "<</Type/Pages/Kids[4 0 R 5 0 R]/Count 2>>", kPage, kPage},
         kAdd | kRepair,
         0,
         {PageCorrupted("Parent", "Invalid reference to parent object.", W),
          PageCorrupted("Parent", "Invalid reference to parent object.", W),
          Entry("Page Tree Node", "Parent", "is missing.", -136, W)},
         3,
         "<</Type/Pages/Kids[4 0 R 5 0 R]/Count 2/Parent 2 0 R>>"},
        {{kCatalog, "<</Type/Pages/Kids[3 0 R 6 0 R]/Count 3>>",
          "<</Type/Pages/Parent 2 0 R/Kids[4 0 R 5 0 R]/Count 7>>",
          "<</Type/Page/Parent 3 0 R/Resources<<>>" + kBox + ">>",
          "<</Type/Page/Parent 3 0 R/Resources<<>>" + kBox + ">>", kPage},
         kRepair,
         0,
         {NodeCorrupted("Count", "Has incorrect value.", W)},
         3,
         "<</Type/Pages/Parent 2 0 R/Kids[4 0 R 5 0 R]/Count 2>>"},
    });
}

// Trees from files that loop, list a kid twice, hold something else, or
// nest beyond the bound end with -75 and a message, never a hang.
TEST(PdfaPageTreeTest, MalformedTrees) {
    // The label the log uses for elements of Kids, shared by the rows below; elements are numbered
    // from 1.
    const std::string kids = "Page Tree Node Kids Array";
    // A chain of single-kid nodes that is correct in every other respect, so the depth is the one
    // thing left to complain about.
    std::vector<std::string> deep = {kCatalog};
    // Makes 70 nodes, objects 2 to 71, each with the next number as its kid. For i = 2 there is no
    // Parent, as a root must not have one; i = 3 gives /Parent 2 0 R and /Kids[4 0 R].
    for (int i = 2; i < 2 + 70; ++i)
        deep.push_back("<</Type/Pages" +
                       std::string(i > 2 ? "/Parent " + std::to_string(i - 1) + " 0 R" : "") +
                       "/Kids[" + std::to_string(i + 1) + " 0 R]/Count 1>>");
    // Object 72, the kid of the last node 71. Every Count of 1 above is true because of this page.
    deep.push_back("<</Type/Page/Parent 71 0 R/Resources<<>>" + kBox + ">>");
    // All rows run with 0x7ff, so they show that no fix bit mends a broken structure. A loop and a
    // repeated kid give the same message since both reach an object already visited: in the first
    // row node 3 lists the root, in the second the root lists object 3 again as entry 2. One
    // message is expected, so the nodes further up add none of their own.
    RunTreeRows({
        {{kCatalog, "<</Type/Pages/Kids[3 0 R]/Count 1>>",
          "<</Type/Pages/Parent 2 0 R/Kids[2 0 R]/Count 1>>"},
         0x7ff,
         -75,
         {{"Entry 1 of " + kids + " is corrupted: The object is already part of the page tree.",
           -135, E}},
         2,
         "="},
        {{kCatalog, "<</Type/Pages/Kids[3 0 R 3 0 R]/Count 2>>", kPage},
         0x7ff,
         -75,
         {{"Entry 2 of " + kids + " is corrupted: The object is already part of the page tree.",
           -135, E}},
         2,
         "="},
        {{kCatalog, "<</Type/Pages/Kids[3 0 R]/Count 1>>", "<</Type/Annot>>"},
         0x7ff,
         -75,
         {{"Entry 1 of " + kids + " is corrupted: Entry must be a page or a page tree node.", -135,
           E}},
         2,
         "="},
        {{kCatalog, "<</Type/Pages/Kids[3]/Count 1>>"},
         0x7ff,
         -75,
         {{"Entry 1 of " + kids + " is corrupted: Entry must have indirect value.", -135, E}},
         2,
         "="},
        {deep,
         0x7ff,
         -75,
         {NodeCorrupted("Kids", "The page tree is nested too deeply.", E)},
         2,
         "="},
    });
}

// A page written by hand as a scan with an invisible text layer would be:
// stray operands, unbalanced q, an open text object, marked content and a
// path that paints nothing, spread over two streams. Rewritten under 0x08,
// 0x200 and 0x400 it keeps one stream, passes qpdf and renders as before.
TEST(PdfaPageTreeTest, RewrittenContentRendersAsBefore) {
    // A missing tool fails the test instead of skipping it, so a green run means the rendering was
    // really compared.
    ASSERT_TRUE(paperon::test::hasTool("pdftoppm") && paperon::test::hasTool("qpdf"));
    std::string gray(16 * 16, '\0');
    // Gives a sawtooth of gray values: byte 36 is 252 and byte 37 wraps to 3. Light and dark
    // samples lie side by side, so a shifted or scaled image changes the rendering.
    for (size_t i = 0; i < gray.size(); ++i) gray[i] = static_cast<char>((i * 7) & 0xFF);
    // The order gives the object numbers the page refers to: 4 and 5 are the content, 6 the image,
    // 7 the font. The q and its cm are in stream 4 but Do and Q are in stream 5, so the streams
    // make sense only when read as one sequence.
    std::vector<std::string> objects = {
        kCatalog,
        "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Resources<</XObject<</Im1 6 0 R>>"
        "/Font<</F1 7 0 R>>>>/Contents[4 0 R 5 0 R]>>",
        StreamObject("/Span <</MCID 0>> BDC 1 q 120 0 0 120 40 40 cm"),
        StreamObject(" /Im1 Do Q 0 0 m 10 10 l n EMC 0.2 0.4 0.6 rg 2 BT 3 Tr /F1 12 Tf 10 10 Td "
                     "(hidden) Tj q"),
        StreamObject(gray,
                     "/Type/XObject/Subtype/Image/Width 16/Height 16/ColorSpace/DeviceGray"
                     "/BitsPerComponent 8"),
        "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"};
    // Kept as bytes, because the document opened from it is changed by the walk and the untouched
    // version is rendered later for comparison.
    std::string original = pdftest::ClassicFile(objects);
    PageFile doc(original);
    ASSERT_TRUE(doc.ok());
    doc.opened.log.messages.clear();
    // Just the three bits the content needs. Any finding about the page or the tree would make the
    // walk fail, so the dictionaries must already be in order.
    PDF_PdfA_Context_S context{kLevel2b, kOperands | kUnknown | kCorrupted};
    ASSERT_EQ(0L, PDF_Page_Tree__PdfA_Validate_And_Fix(doc.Object(2), doc.Object(1), doc.File(),
                                                       &context));
    // The walk also writes to the context: the rg operator in the content sets this flag in
    // fixFlags. The field is therefore not the plain input mask any more after a walk.
    EXPECT_TRUE(context.fixFlags & PDF_PDFA_SEEN_DEVICE_RGB);
    // Contents stays an array but now has one element. The merged content is held by object 5, the
    // last of the two streams, and the reference to object 4 is gone.
    EXPECT_EQ("[5 0 R]", doc.Text(PDF_Dictionary__Get_Value(doc.Dictionary(3), "Contents")));
    // Gone are the stray 1 and 2, the BDC and EMC pair, the path ended by n, and the last q, which
    // stood inside the open text object. The missing ET is added at the end. The q and Q around
    // the image were balanced across the two streams and remain.
    EXPECT_EQ(
        "q 120 0 0 120 40 40 cm /Im1 Do Q 0.2 0.4 0.6 rg BT 3 Tr /F1 12 Tf 10 10 Td (hidden) Tj "
        "ET ",
        doc.StreamText(doc.Object(5)));
    // Serialised after the repair, so qpdf and pdftoppm judge the file a user would get and not
    // the objects in memory.
    std::string rewritten = doc.Write();

    paperon::test::ScopedTempDir dir;
    // Writes the bytes to a file and returns the rendered PGM. At 36 dpi the 200 point page
    // becomes 100 by 100 pixels, and -singlefile makes pdftoppm write name.pgm without a page
    // number, which is the name read back below.
    auto render = [&](const std::string& name, const std::string& bytes) {
        auto pdf = dir.path() / (name + ".pdf");
        paperon::test::writeFile(pdf, pdftest::Bytes(bytes));
        auto run = paperon::test::runCommand("pdftoppm -r 36 -gray -singlefile '" + pdf.string() +
                                             "' '" + (dir.path() / name).string() + "'");
        EXPECT_EQ(0, run.exitCode) << run.output;
        return paperon::test::readFile(dir.path() / (name + ".pgm"));
    };
    // The inner lambda is called on the spot while the command line is being put together, so
    // check.pdf exists before qpdf starts.
    auto check = paperon::test::runCommand("qpdf --check '" + [&] {
        auto pdf = dir.path() / "check.pdf";
        paperon::test::writeFile(pdf, pdftest::Bytes(rewritten));
        return pdf.string();
    }() + "'");
    // qpdf --check exits with 0 only when it has neither errors nor warnings, so a warning fails
    // the test as well.
    EXPECT_EQ(0, check.exitCode) << check.output;
    auto before = render("before", original);
    auto after = render("after", rewritten);
    // Two empty results would compare equal, so the next check means something only if there is
    // output.
    ASSERT_FALSE(before.empty());
    // Compared as a plain truth value, so a mismatch prints the short message and not both images.
    EXPECT_TRUE(before == after) << "the rewritten page renders differently";
    // The image is there at all: the rendering is not blank.
    size_t dark = 0;
    // Counts the bytes of the whole PGM, its short text header included. The 120 point image
    // covers about 60 by 60 pixels, or 3600, with plenty of values below 128, while the header has
    // some 15 bytes, so the limit of 100 cannot be met by the header alone.
    for (unsigned char byte : after) dark += byte < 128;
    EXPECT_GT(dark, 100u);
}

}  // namespace

namespace {

// A page as the library itself makes it: an image placed through the handle
// and an invisible text layer (embedded fonts or the standard faces) added
// from OCR XML. It passes at every fix setting with no finding, and its
// content stays byte for byte as written.
TEST(PdfaPageTreeTest, PagesTheLibraryWritesPassUnchanged) {
    using pdftest::OcrLine;
    // Embedded and standard fonts lead to different font objects, so both have to get through the
    // check.
    for (bool embed : {true, false}) {
        // The two extremes catch different mistakes: with 0 a finding becomes an error, with 0x7FF
        // it would be repaired and show up as a message or as changed content.
        for (uint16_t fix : {uint16_t{0}, uint16_t{0x7FF}}) {
            SCOPED_TRACE("embed " + std::to_string(embed) + " fix " + std::to_string(fix));
            // The page starts without Contents, so the content checked below comes entirely from
            // the library calls. Object 4 is a 2 by 2 image with one byte per pixel, hence the
            // four bytes.
            PageFile doc({kCatalog, "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                          "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<<>>>>",
                          StreamObject(std::string(4, '\x80'),
                                       "/Type/XObject/Subtype/Image/Width 2/Height 2"
                                       "/BitsPerComponent 8/ColorSpace/DeviceGray")});
            ASSERT_TRUE(doc.ok());
            PDF_Document_S* document = doc.opened.document;
            // In inches, on a page of 612 by 792 points, which is 8.5 by 11.
            const double inches[4] = {1, 1, 7.5, 10};
            ASSERT_EQ(
                0L, PDF_Page_Place_Image(document, 0, PDF_Object__ID(doc.Object(4)), inches, 0, 0));
            // The words cover plain Latin, accented letters, Chinese characters and a line with a
            // named font. The accented word is split into two literals because a hex escape takes
            // in as many hex digits as follow: written in one piece, \xB3 and the d after it would
            // be read as a single escape.
            std::vector<OcrLine> lines = {
                {600,
                 540,
                 620,
                 {{"Latin", 300, 700},
                  {"L\xC3\xB3"
                   "d\xC5\xBA",
                   800, 1100}}},
                {700, 640, 720, {{"\xE6\xBC\xA2\xE5\xAD\x97", 300, 500}}},
                {800, 740, 820, {{"Roman", 300, 700}}, "ff=\"Times New Roman\" fs=\"12\""},
            };
            // 2550 by 3300 pixels at 300 dpi are 8.5 by 11 inches, the same size as the page, so
            // the text coordinates fit it.
            pdftest::XmlSource xml{pdftest::DocumentXml(pdftest::PageXml(2550, 3300, 300, lines))};
            ASSERT_EQ(0L, PDF_Page_Add_Hidden_Text(document, 0, pdftest::XmlSource::Read, &xml, 0,
                                                   embed, 0));
            // Read after both library calls, since the page had no such entry before them.
            PDF_Data_Object_S* contents = PDF_Dictionary__Get_Value(doc.Dictionary(3), "Contents");
            ASSERT_NE(nullptr, contents);
            // The entry itself, meaning its references. The stream bytes are collected separately,
            // because a stream rewritten in place would leave this text the same.
            std::string before = doc.Text(contents);
            std::string bytes;
            // Null when Contents refers to a single stream instead of an array. Both loops below
            // test for that, and the single stream is then read directly.
            auto* array = static_cast<PDF_Array_S*>(
                PDF_Data_Object__Get_Data_Of_Type_Follow(contents, PDF_DATA_ARRAY));
            for (uint64_t i = 0; array && i < PDF_Array__Number_Of_Elements(array); ++i)
                bytes += doc.StreamText(
                    PDF_Data_Object__Get_Referenced_Object(PDF_Array__Get_Data(array, i)));
            if (!array) bytes = doc.StreamText(PDF_Data_Object__Get_Referenced_Object(contents));
            // Makes sure there is something to check: an image drawn with Do and, in the next
            // line, text in rendering mode 3, which is invisible. On an empty content the
            // comparisons further down would pass without proving anything.
            ASSERT_NE(std::string::npos, bytes.find(" Do")) << bytes;
            ASSERT_NE(std::string::npos, bytes.find("3 Tr")) << bytes;

            // Drops whatever placing the image and adding the text may have logged, so an empty
            // list below speaks for the walk alone.
            doc.opened.log.messages.clear();
            PDF_PdfA_Context_S context{kLevel2b, fix};
            EXPECT_EQ(0L, PDF_Page_Tree__PdfA_Validate_And_Fix(doc.Object(2), doc.Object(1),
                                                               doc.File(), &context));
            EXPECT_EQ("", Shown(doc.opened.log.messages));
            EXPECT_EQ(before, doc.Text(contents));
            std::string after;
            for (uint64_t i = 0; array && i < PDF_Array__Number_Of_Elements(array); ++i)
                after += doc.StreamText(
                    PDF_Data_Object__Get_Referenced_Object(PDF_Array__Get_Data(array, i)));
            if (!array) after = doc.StreamText(PDF_Data_Object__Get_Referenced_Object(contents));
            // Equal bytes show that the content was not even written anew in a tidier form, which
            // the dictionary text could not reveal.
            EXPECT_EQ(bytes, after);
        }
    }
}

}  // namespace

namespace {

// Every allocation of a walk that repairs entries of a node and a page, adds
// a Parent, removes a resource entry and rewrites two content streams into one
// is refused in turn: the walk answers -7 and ending the document leaves
// nothing allocated (the fixture checks).
TEST(PdfaPageAllocation, EveryRefusedAllocationAnswersMinusSeven) {
    // Each flaw needs one of the bits set below: Foo is undefined, Count 4 should be 1, Rotate 45
    // is invalid, Parent is missing, and the streams hold stray operands and unbalanced operators.
    // The more repairs one walk makes, the more allocations there are to refuse.
    const std::vector<std::string> objects = {
        kCatalog, "<</Type/Pages/Kids[3 0 R]/Count 4/Foo 1" + kBox + ">>",
        "<</Type/Page/Rotate 45/Resources<</Bar 2/ProcSet[/PDF/X]>>/Contents[4 0 R 5 0 R]>>",
        StreamObject("1 q 0 0 m 5 5 l S Q q BT 3 Tr"), StreamObject(" 1 ET q")};
    size_t attempts = 0;
    // Refuses the nth allocation of the walk, with n growing by one per round, until a round ends
    // before its nth allocation is reached. The upper bound merely keeps the loop finite.
    for (size_t n = 1; n < 10000; ++n) {
        PageFile doc(objects);
        ASSERT_TRUE(doc.ok());
        // Loads the objects beforehand, so that reading them from the file does not use up
        // allocations and the count covers the walk.
        for (uint64_t i = 1; i <= objects.size(); ++i) PDF_Object__Get_Data(doc.Object(i));
        auto& allocator = doc.opened.allocator;
        // Counted from the calls already made: with 50 so far and n = 1, call 51 is the one
        // refused.
        allocator.failAt = allocator.calls + n;
        PDF_PdfA_Context_S context{
            kLevel2b, static_cast<uint16_t>(kAdd | kRepair | kOperands | kUndefined | kInvalid |
                                            kUnknown | kCorrupted)};
        long status = PDF_Page_Tree__PdfA_Validate_And_Fix(doc.Object(2), doc.Object(1), doc.File(),
                                                           &context);
        // Has to be worked out before failAt is reset in the next line; against 0 the comparison
        // would be true in every round and the loop would not find its end.
        bool reached = allocator.calls >= allocator.failAt;
        // Switches the refusal off, so that reading the stream below and closing the document can
        // allocate again.
        allocator.failAt = 0;
        // The walk finished with fewer than n allocations, so nothing was refused and the result
        // must be the complete repair. This also shows that the flaws are repairable and that a -7
        // in earlier rounds came from the refusal.
        if (!reached) {
            EXPECT_EQ(0L, status);
            // The stray 1s are gone. Three q are opened and one is closed on the way, so two Q are
            // added at the end. Unlike in the rendering test the last q comes after ET, and there
            // it is kept and closed.
            EXPECT_EQ("q Q q BT 3 Tr ET q Q Q ", doc.StreamText(doc.Object(5)));
            break;
        }
        ++attempts;
        // An allocation failure must not be swallowed or turned into a finding: a status of 0 here
        // would mean a repair was lost without notice.
        EXPECT_EQ(-7L, status) << "allocation " << n;
    }
    // Guards against a walk that stops early or makes hardly any allocations, in which case the
    // loop would have tested next to nothing.
    EXPECT_GT(attempts, 10u);
}

}  // namespace

}  // namespace pdf_pdfa_page_test
