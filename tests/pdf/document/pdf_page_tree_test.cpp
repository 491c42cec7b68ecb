// The page tree: insertion and removal at boundaries and around one-page
// nodes against a plain list, trees that lie (cycles, Counts that claim too
// much, trees too deep or too wide to walk), and 200 random inserts and
// deletes whose result qpdf checks and pikepdf lists in the list's order.
#include "document/pdf_page_tree.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "document/pdf_page_test_support.h"
#include "document/pdf_page_tree_internal.h"
#include "test_support.h"

namespace {

using pdftest::PageFile;

PDF_Dictionary_S* DictionaryOf(PDF_Object_S* object) {
    return static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(object), PDF_DATA_DICTIONARY));
}

PDF_Array_S* KidsOf(PDF_Object_S* node) {
    return static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(DictionaryOf(node), "Kids"), PDF_DATA_ARRAY));
}

// A page's name in these tests: the width of its MediaBox.
int Width(PDF_Object_S* page) {
    PDF_Array_S* box = PDF_Page__Get_MediaBox(page);
    double width = 0;
    int digits = 0;
    if (PDF_Array__Get_Number(box, 2, &width, &digits) != 0) return -1;
    return static_cast<int>(width);
}

// The tree as text: a page by its width, a node as Count{kids}.
std::string Shape(PDF_Object_S* node, int depth = 0) {
    if (depth > 20) return "...";
    if (PDF_Object__Type(node) == PDF_OBJECT_PAGE) return std::to_string(Width(node));
    std::string text = std::to_string(PDF_Page_Tree__Number_Of_Pages(node)) + "{";
    PDF_Array_S* kids = KidsOf(node);
    for (uint64_t i = 0; i < PDF_Array__Number_Of_Elements(kids); ++i)
        text +=
            (i ? " " : "") +
            Shape(PDF_Data_Object__Get_Referenced_Object(PDF_Array__Get_Data(kids, i)), depth + 1);
    return text + "}";
}

// Every Count equals the pages below its node and every kid names its node
// as Parent; returns the pages.
uint64_t CheckTree(PDF_Object_S* node) {
    if (PDF_Object__Type(node) == PDF_OBJECT_PAGE) return 1;
    uint64_t pages = 0;
    PDF_Array_S* kids = KidsOf(node);
    for (uint64_t i = 0; i < PDF_Array__Number_Of_Elements(kids); ++i) {
        PDF_Object_S* kid = PDF_Data_Object__Get_Referenced_Object(PDF_Array__Get_Data(kids, i));
        EXPECT_EQ(node, PDF_Data_Object__Get_Referenced_Object(
                            PDF_Dictionary__Get_Value(DictionaryOf(kid), "Parent")))
            << "kid " << i << " of a node with " << PDF_Page_Tree__Number_Of_Pages(node);
        pages += CheckTree(kid);
    }
    EXPECT_EQ(pages, PDF_Page_Tree__Number_Of_Pages(node));
    return pages;
}

// Pages by their widths: p(101) is "<</Type/Page/Parent P 0 R/MediaBox[0 0 101 100]>>".
std::string PageObject(int width, int parent) {
    return "<</Type/Page/Parent " + std::to_string(parent) + " 0 R/MediaBox[0 0 " +
           std::to_string(width) + " 100]>>";
}

std::string Node(const std::string& kids, int count, int parent) {
    return "<</Type/Pages" +
           (parent ? "/Parent " + std::to_string(parent) + " 0 R" : std::string()) + "/Kids[" +
           kids + "]/Count " + std::to_string(count) + ">>";
}

// 2 root [3: node of 101 102 103, 7: page 104, 8: node of (9: node of 105) (10: node of 106 107)]
std::vector<std::string> NestedTree() {
    return {"<</Type/Catalog/Pages 2 0 R>>",
            Node("3 0 R 7 0 R 8 0 R", 7, 0),
            Node("4 0 R 5 0 R 6 0 R", 3, 2),
            PageObject(101, 3),
            PageObject(102, 3),
            PageObject(103, 3),
            PageObject(104, 2),
            Node("9 0 R 10 0 R", 3, 2),
            Node("11 0 R", 1, 8),
            Node("12 0 R 13 0 R", 2, 8),
            PageObject(105, 9),
            PageObject(106, 10),
            PageObject(107, 10)};
}

class TreeFile : public PageFile {
  public:
    explicit TreeFile(const std::vector<std::string>& objects) : PageFile(objects) {}
    PDF_Object_S* Root() { return Object(2); }
    // A new registered page of that width.
    PDF_Object_S* NewPage(int width) {
        PDF_Object_S* page = nullptr;
        EXPECT_STATUS_OK(PDF_Page__New(&page, File(), 0, 0, width, 100, nullptr, nullptr, 1.0));
        EXPECT_STATUS_OK(PDF_Xref_Trailer__Add_Object(File()->mainSection, File(), page));
        return page;
    }
    std::vector<int> Pages() {
        std::vector<int> widths;
        for (uint64_t i = 0; i < PDF_Page_Tree__Number_Of_Pages(Root()); ++i)
            widths.push_back(Width(PDF_Page_Tree__Get_Page(Root(), i)));
        return widths;
    }
};

TEST(PdfPageTree, NewNodeEntriesInOrder) {
    TreeFile doc(NestedTree());
    ASSERT_TRUE(doc.ok());
    PDF_Object_S* node = nullptr;
    ASSERT_STATUS_OK(PDF_Page_Tree__New(&node, doc.File(), doc.Root()));
    EXPECT_EQ(PDF_OBJECT_PAGES, PDF_Object__Type(node));
    EXPECT_EQ("<</Type/Pages/Parent 2 0 R/Kids[]/Count 0>>", doc.Text(PDF_Object__Get_Data(node)));
    EXPECT_EQ(0u, PDF_Page_Tree__Number_Of_Pages(node));
    PDF_Object__Delete(&node, doc.File(), PDF_DELETE_RELEASE);
    ASSERT_STATUS_OK(PDF_Page_Tree__New(&node, doc.File(), nullptr));
    EXPECT_EQ("<</Type/Pages/Kids[]/Count 0>>", doc.Text(PDF_Object__Get_Data(node)));
    PDF_Object__Delete(&node, doc.File(), PDF_DELETE_RELEASE);
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Page_Tree__New(nullptr, doc.File(), nullptr));
}

// Positions at node boundaries go to the end of the preceding subtree; a
// one-page node is passed like a page.
TEST(PdfPageTree, InsertionsAtBoundaries) {
    const struct {
        uint64_t position;
        const char* shape;
    } cases[] = {
        {0, "8{4{1 101 102 103} 104 3{1{105} 2{106 107}}}"},
        {1, "8{4{101 1 102 103} 104 3{1{105} 2{106 107}}}"},
        {3, "8{4{101 102 103 1} 104 3{1{105} 2{106 107}}}"},  // end of the node, not after it
        // After a page or a one-page node: the start of the next node.
        {4, "8{3{101 102 103} 104 4{1 1{105} 2{106 107}}}"},
        {5, "8{3{101 102 103} 104 4{1{105} 3{1 106 107}}}"},
        {6, "8{3{101 102 103} 104 4{1{105} 3{106 1 107}}}"},
        {7, "8{3{101 102 103} 104 4{1{105} 3{106 107 1}}}"},
        {99, "8{3{101 102 103} 104 4{1{105} 3{106 107 1}}}"},  // beyond the end appends
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        TreeFile doc(NestedTree());
        ASSERT_TRUE(doc.ok());
        ASSERT_STATUS_OK(
            PDF_Page_Tree__Add_Page(doc.Root(), doc.File(), doc.NewPage(1), c.position));
        EXPECT_EQ(c.shape, Shape(doc.Root()));
        CheckTree(doc.Root());
    }
}

TEST(PdfPageTree, InsertionIntoEmptyRootAndOnePageNodes) {
    TreeFile doc({"<</Type/Catalog/Pages 2 0 R>>", Node("", 0, 0)});
    ASSERT_TRUE(doc.ok());
    ASSERT_STATUS_OK(PDF_Page_Tree__Add_Page(doc.Root(), doc.File(), doc.NewPage(1), 0));
    ASSERT_STATUS_OK(PDF_Page_Tree__Add_Page(doc.Root(), doc.File(), doc.NewPage(2), 5));
    ASSERT_STATUS_OK(PDF_Page_Tree__Add_Page(doc.Root(), doc.File(), doc.NewPage(3), 1));
    EXPECT_EQ("3{1 3 2}", Shape(doc.Root()));
    CheckTree(doc.Root());

    // Kids [node of one page]: position 0 goes before it, 1 after it.
    TreeFile single({"<</Type/Catalog/Pages 2 0 R>>", Node("3 0 R", 1, 0), Node("4 0 R", 1, 2),
                     PageObject(101, 3)});
    ASSERT_TRUE(single.ok());
    ASSERT_STATUS_OK(PDF_Page_Tree__Add_Page(single.Root(), single.File(), single.NewPage(1), 1));
    ASSERT_STATUS_OK(PDF_Page_Tree__Add_Page(single.Root(), single.File(), single.NewPage(2), 0));
    EXPECT_EQ("3{2 1{101} 1}", Shape(single.Root()));
    CheckTree(single.Root());
}

TEST(PdfPageTree, RemovalByTheStrictWalk) {
    const struct {
        uint64_t index;
        long status;
        const char* shape;
    } cases[] = {
        {0, 0, "6{2{102 103} 104 3{1{105} 2{106 107}}}"},
        {2, 0, "6{2{101 102} 104 3{1{105} 2{106 107}}}"},
        {3, 0, "6{3{101 102 103} 3{1{105} 2{106 107}}}"},
        {4, 0, "6{3{101 102 103} 104 2{2{106 107}}}"},  // the one-page node goes whole
        {6, 0, "6{3{101 102 103} 104 2{1{105} 1{106}}}"},
        {7, PDF_ERR_INDEX, "7{3{101 102 103} 104 3{1{105} 2{106 107}}}"},
        {1000, PDF_ERR_INDEX, "7{3{101 102 103} 104 3{1{105} 2{106 107}}}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        TreeFile doc(NestedTree());
        ASSERT_TRUE(doc.ok());
        EXPECT_STATUS(c.status, PDF_Page_Tree__Delete_Page(doc.Root(), doc.File(), c.index));
        EXPECT_EQ(c.shape, Shape(doc.Root()));
    }

    // Kids [node of 2 pages]: deleting 1 leaves a one-page node, deleting 0
    // then removes the node, leaving an empty root.
    TreeFile doc({"<</Type/Catalog/Pages 2 0 R>>", Node("3 0 R", 2, 0), Node("4 0 R 5 0 R", 2, 2),
                  PageObject(101, 3), PageObject(102, 3)});
    ASSERT_TRUE(doc.ok());
    doc.Link();
    PDF_Object_S* page = doc.Object(5);
    uint64_t referencing = PDF_Object__Num_Referencings(page);
    ASSERT_STATUS_OK(PDF_Page_Tree__Delete_Page(doc.Root(), doc.File(), 1));
    EXPECT_EQ("1{1{101}}", Shape(doc.Root()));
    EXPECT_EQ(referencing - 1, PDF_Object__Num_Referencings(page));  // released, not deleted
    ASSERT_STATUS_OK(PDF_Page_Tree__Delete_Page(doc.Root(), doc.File(), 0));
    EXPECT_EQ("0{}", Shape(doc.Root()));
    EXPECT_STATUS(PDF_ERR_INDEX, PDF_Page_Tree__Delete_Page(doc.Root(), doc.File(), 0));
}

// An empty node among the kids is passed over: the page the index names goes.
TEST(PdfPageTree, RemovalPassesEmptyNodes) {
    TreeFile doc({"<</Type/Catalog/Pages 2 0 R>>", Node("3 0 R 4 0 R", 1, 0), Node("", 0, 2),
                  PageObject(101, 2)});
    ASSERT_TRUE(doc.ok());
    ASSERT_STATUS_OK(PDF_Page_Tree__Delete_Page(doc.Root(), doc.File(), 0));
    EXPECT_EQ("0{0{}}", Shape(doc.Root()));
}

TEST(PdfPageTree, LookupsByIndexAndPage) {
    TreeFile doc(NestedTree());
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ((std::vector<int>{101, 102, 103, 104, 105, 106, 107}), doc.Pages());
    EXPECT_EQ(nullptr, PDF_Page_Tree__Get_Page(doc.Root(), 7));
    EXPECT_EQ(nullptr, PDF_Page_Tree__Get_Page(nullptr, 0));
    EXPECT_EQ(doc.Object(4), PDF_Page_Tree__Get_Page(doc.Object(4), 0));  // a page is page 0
    EXPECT_EQ(nullptr, PDF_Page_Tree__Get_Page(doc.Object(4), 1));
    const int numbers[] = {4, 5, 6, 7, 11, 12, 13};
    for (uint64_t i = 0; i < 7; ++i) {
        uint64_t index = 99;
        EXPECT_STATUS_OK(PDF_Page_Tree__Number_Of_Page(doc.Root(), doc.Object(numbers[i]), &index));
        EXPECT_EQ(i, index);
    }
    uint64_t index = 0;
    EXPECT_STATUS(PDF_ERR_NO_OBJECT,
                  PDF_Page_Tree__Number_Of_Page(doc.Object(3), doc.Object(7), &index));
    EXPECT_STATUS(PDF_ERR_PAGE_TREE,
                  PDF_Page_Tree__Number_Of_Page(doc.Object(4), doc.Object(4), &index));
    EXPECT_EQ(0u, PDF_Page_Tree__Number_Of_Pages(nullptr));
    EXPECT_EQ(1u, PDF_Page_Tree__Number_Of_Pages(doc.Object(4)));
    EXPECT_EQ(0u, PDF_Page_Tree__Number_Of_Pages(doc.Object(1)));  // no Count
}

// Trees that lie: every walk ends with an error or null, never loops and
// never steps past the end of Kids.
TEST(PdfPageTree, CyclesAndWrongCounts) {
    // 3 lists its own ancestor 2 as a kid; 4 lists itself.
    TreeFile cycle({"<</Type/Catalog/Pages 2 0 R>>", Node("3 0 R 5 0 R", 5, 0), Node("2 0 R", 4, 2),
                    Node("4 0 R", 3, 0), PageObject(101, 2)});
    ASSERT_TRUE(cycle.ok());
    PDF_Object_S* root = cycle.Root();
    EXPECT_EQ(nullptr, PDF_Page_Tree__Get_Page(root, 0));
    EXPECT_EQ(nullptr, PDF_Page_Tree__Get_Page(cycle.Object(4), 0));
    EXPECT_EQ(cycle.Object(5), PDF_Page_Tree__Get_Page(root, 4));
    uint64_t index = 0;
    EXPECT_STATUS(PDF_ERR_PAGE_TREE, PDF_Page_Tree__Number_Of_Page(root, cycle.Object(5), &index));
    EXPECT_STATUS(PDF_ERR_PAGE_TREE,
                  PDF_Page_Tree__Add_Page(root, cycle.File(), cycle.NewPage(1), 0));
    EXPECT_STATUS(PDF_ERR_PAGE_TREE, PDF_Page_Tree__Delete_Page(root, cycle.File(), 0));
    EXPECT_STATUS(PDF_ERR_PAGE_TREE, PDF_Page_Tree__Delete_Page(cycle.Object(4), cycle.File(), 0));
    EXPECT_EQ(0u, PDF_Page_Tree__Pages_Using_Object(root, 1));
    EXPECT_STATUS(PDF_ERR_PAGE_TREE, PDF_Page_Tree__Pass_Inheritables(root, cycle.File(), nullptr,
                                                                      nullptr, nullptr, nullptr));
    EXPECT_EQ(5u, PDF_Page_Tree__Number_Of_Pages(root));  // Counts untouched
    EXPECT_EQ(4u, PDF_Page_Tree__Number_Of_Pages(cycle.Object(3)));

    // Counts that claim more pages than the kids hold.
    TreeFile wrong({"<</Type/Catalog/Pages 2 0 R>>", Node("3 0 R 4 0 R", 9, 0), Node("5 0 R", 6, 2),
                    PageObject(101, 2), PageObject(102, 3)});
    ASSERT_TRUE(wrong.ok());
    root = wrong.Root();
    EXPECT_EQ(102, Width(PDF_Page_Tree__Get_Page(root, 0)));
    EXPECT_EQ(nullptr, PDF_Page_Tree__Get_Page(root, 1));  // the node holds one page, not six
    EXPECT_EQ(nullptr, PDF_Page_Tree__Get_Page(root, 7));
    EXPECT_STATUS(PDF_ERR_PAGE_TREE, PDF_Page_Tree__Delete_Page(root, wrong.File(), 8));
    EXPECT_STATUS(PDF_ERR_PAGE_TREE, PDF_Page_Tree__Delete_Page(root, wrong.File(), 3));
    EXPECT_STATUS(PDF_ERR_PAGE_TREE,
                  PDF_Page_Tree__Add_Page(root, wrong.File(), wrong.NewPage(1), 9));
    EXPECT_STATUS(PDF_ERR_PAGE_TREE,
                  PDF_Page_Tree__Add_Page(root, wrong.File(), wrong.NewPage(2), 3));
    EXPECT_EQ("9{6{102} 101}", Shape(root));  // nothing changed on the way
    // Taken at its word where the walk does find the page.
    ASSERT_STATUS_OK(PDF_Page_Tree__Delete_Page(root, wrong.File(), 6));
    EXPECT_EQ("8{6{102}}", Shape(root));

    // No Kids at all.
    TreeFile bare({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Count 3>>"});
    ASSERT_TRUE(bare.ok());
    EXPECT_STATUS(PDF_ERR_PAGE_TREE,
                  PDF_Page_Tree__Add_Page(bare.Root(), bare.File(), bare.NewPage(1), 0));
    EXPECT_STATUS(PDF_ERR_PAGE_TREE, PDF_Page_Tree__Delete_Page(bare.Root(), bare.File(), 0));
    EXPECT_EQ(nullptr, PDF_Page_Tree__Get_Page(bare.Root(), 0));
}

// A chain deeper than the walks go, and a tree of a few nodes each listing
// the next twice (2^40 paths): both end.
TEST(PdfPageTree, DeepAndBushyTreesEnd) {
    // 80 nodes, one below the other, the last holding two pages.
    std::vector<std::string> deep = {"<</Type/Catalog/Pages 2 0 R>>"};
    const int levels = 80;
    for (int i = 0; i < levels; ++i)
        deep.push_back(Node(i + 1 < levels
                                ? std::to_string(i + 3) + " 0 R"
                                : std::to_string(i + 3) + " 0 R " + std::to_string(i + 4) + " 0 R",
                            2, i ? i + 1 : 0));
    deep.push_back(PageObject(101, levels + 1));
    deep.push_back(PageObject(102, levels + 1));
    TreeFile chain(deep);
    ASSERT_TRUE(chain.ok());
    EXPECT_EQ(nullptr, PDF_Page_Tree__Get_Page(chain.Root(), 0));
    EXPECT_EQ(102, Width(PDF_Page_Tree__Get_Page(chain.Object(levels - 30), 1)));
    uint64_t index = 0;
    EXPECT_STATUS(PDF_ERR_PAGE_TREE,
                  PDF_Page_Tree__Number_Of_Page(chain.Root(), chain.Object(levels + 2), &index));
    EXPECT_STATUS(PDF_ERR_PAGE_TREE,
                  PDF_Page_Tree__Add_Page(chain.Root(), chain.File(), chain.NewPage(1), 1));
    EXPECT_STATUS(PDF_ERR_PAGE_TREE, PDF_Page_Tree__Delete_Page(chain.Root(), chain.File(), 1));
    EXPECT_EQ(2u, PDF_Page_Tree__Number_Of_Pages(chain.Object(levels + 1)));

    // Node 2 + i lists node 3 + i twice; the last node lists the page twice.
    std::vector<std::string> bushy = {"<</Type/Catalog/Pages 2 0 R>>"};
    const int nodes = 40;
    for (int i = 0; i < nodes; ++i) {
        std::string next = std::to_string(i + 3) + " 0 R ";
        bushy.push_back("<</Type/Pages/Kids[" + next + next + "]/Count " +
                        std::to_string(uint64_t{1} << (nodes - i)) + ">>");
    }
    bushy.push_back(PageObject(101, nodes + 1));
    TreeFile dag(bushy);
    ASSERT_TRUE(dag.ok());
    // One path down is walked at once; the whole tree is not.
    EXPECT_EQ(dag.Object(nodes + 2),
              PDF_Page_Tree__Get_Page(dag.Root(), (uint64_t{1} << nodes) - 1));
    EXPECT_STATUS(PDF_ERR_PAGE_TREE,
                  PDF_Page_Tree__Number_Of_Page(dag.Root(), dag.Object(1), &index));
    EXPECT_GT(uint64_t{1} << 21, PDF_Page_Tree__Pages_Using_Object(dag.Root(), 1));
}

// Lookups by index go through an index of the whole tree; edits made around
// the page tree functions (Kids arrays, Count and Type entries, kinds and
// values replaced) must show at once: after each edit every index answers as
// the walk from the root does.
TEST(PdfPageTree, LookupsAnswerAsTheWalkAfterEditsFromOutside) {
    TreeFile doc(NestedTree());
    ASSERT_TRUE(doc.ok());
    PDF_File_S* file = doc.File();
    auto expectAgree = [&](const std::string& step) {
        for (uint64_t i = 0; i < 12; ++i)
            EXPECT_EQ(PdfPageTreeWalkToPage(doc.Root(), i), PDF_Page_Tree__Get_Page(doc.Root(), i))
                << step << ", index " << i;
    };
    auto count = [&](int number, int pages) {
        EXPECT_STATUS_OK(
            PDF_Dictionary__Add_Number(doc.Dictionary(number), file, "Count", 0, pages));
    };
    expectAgree("as read");
    PDF_Array_S* rootKids = KidsOf(doc.Root());
    EXPECT_STATUS_OK(PDF_Array__Add_Reference_At_Position(rootKids, file, doc.Object(5), 0));
    count(2, 8);
    expectAgree("a kid put in front");
    EXPECT_STATUS_OK(PDF_Array__Delete_Element(KidsOf(doc.Object(3)), file, 0, PDF_DELETE_RELEASE));
    expectAgree("a kid removed, Count left as it was");
    count(3, 2);
    count(2, 7);
    expectAgree("Counts set again");
    EXPECT_STATUS_OK(PDF_Object__Set_Type(doc.Object(7), PDF_OBJECT_PAGES));
    expectAgree("a page that is no page any more");
    EXPECT_STATUS_OK(PDF_Object__Set_Type(doc.Object(7), PDF_OBJECT_PAGE));
    EXPECT_STATUS_OK(PDF_Dictionary__Delete_Entry(doc.Dictionary(10), file, "Count", 0));
    expectAgree("a Count removed");
    PDF_Data_Object_S* other = nullptr;
    EXPECT_STATUS_OK(PdfReferenceNewValue(&other, file, doc.Object(13)));
    EXPECT_STATUS_OK(PDF_Data_Object__Exchange_Data(PDF_Array__Get_Data(rootKids, 0), other, file));
    expectAgree("a kid's reference exchanged");
    EXPECT_STATUS_OK(PDF_Data_Object__Delete(&other, file, PDF_DELETE_RELEASE));
    // A subtree asked for in between is walked, and the root's index still holds.
    EXPECT_EQ(PdfPageTreeWalkToPage(doc.Object(8), 1), PDF_Page_Tree__Get_Page(doc.Object(8), 1));
    expectAgree("after a lookup below node 8");
    EXPECT_EQ(PdfPageTreeWalkToPage(doc.Object(8), 0), PDF_Page_Tree__Get_Page(doc.Object(8), 0));
    expectAgree("after a second lookup below node 8");
}

// The shape of a hostile file: one page listed 200,000 times. Every index
// names the page, and going through them all costs as much as the tree is big.
TEST(PdfPageTree, OnePageListedManyTimes) {
    const int listed = 200000;
    std::string kids;
    for (int i = 0; i < listed; ++i) kids += "3 0 R ";
    TreeFile doc({"<</Type/Catalog/Pages 2 0 R>>", Node(kids, listed, 0), PageObject(101, 2)});
    ASSERT_TRUE(doc.ok());
    PDF_Object_S* page = doc.Object(3);
    uint64_t found = 0;
    for (uint64_t i = 0; i < listed; ++i) found += PDF_Page_Tree__Get_Page(doc.Root(), i) == page;
    EXPECT_EQ(uint64_t{listed}, found);
    EXPECT_EQ(nullptr, PDF_Page_Tree__Get_Page(doc.Root(), listed));
}

// Inserts and deletes at random positions agree with a plain list after
// every step; the result, written through the section writer, passes
// qpdf --check and pikepdf lists the pages in the list's order.
TEST(PdfPageTree, RandomEditsAgreeWithAList) {
    TreeFile doc(NestedTree());
    ASSERT_TRUE(doc.ok());
    std::vector<int> model = {101, 102, 103, 104, 105, 106, 107};
    std::mt19937 random(32);
    int next = 1000;
    for (int step = 0; step < 200; ++step) {
        uint64_t n = model.size();
        bool insert = n == 0 || random() % 100 < 55;
        if (insert) {
            uint64_t position = random() % (n + 3);
            int width = next++;
            ASSERT_STATUS_OK(
                PDF_Page_Tree__Add_Page(doc.Root(), doc.File(), doc.NewPage(width), position));
            model.insert(model.begin() + static_cast<long>(std::min(position, n)), width);
        } else {
            uint64_t index = random() % (n + 1);
            long status = PDF_Page_Tree__Delete_Page(doc.Root(), doc.File(), index);
            if (index == n) {
                ASSERT_EQ(PDF_ERR_INDEX, status);
            } else {
                ASSERT_STATUS_OK(status) << "step " << step;
                model.erase(model.begin() + static_cast<long>(index));
            }
        }
        SCOPED_TRACE("step " + std::to_string(step) + ": " + Shape(doc.Root()));
        ASSERT_EQ(model, doc.Pages());
        ASSERT_EQ(model.size(), CheckTree(doc.Root()));
        for (uint64_t i = 0; i < model.size(); i += 3) {
            uint64_t index = 0;
            ASSERT_STATUS_OK(PDF_Page_Tree__Number_Of_Page(
                doc.Root(), PDF_Page_Tree__Get_Page(doc.Root(), i), &index));
            ASSERT_EQ(i, index);
        }
    }

    if (!paperon::test::hasTool("qpdf")) GTEST_SKIP() << "qpdf missing";
    paperon::test::ScopedTempDir dir;
    std::string path = dir.file("edited.pdf");
    std::string bytes = doc.Write();
    paperon::test::writeFile(path, pdftest::Bytes(bytes));
    auto check = paperon::test::runCommand("qpdf --check '" + path + "' 2>&1");
    EXPECT_EQ(0, check.exitCode) << check.output;
    EXPECT_NE(std::string::npos, check.output.find("No syntax or stream encoding errors"))
        << check.output;
    std::string python = paperon::test::pythonWith("pikepdf");
    if (python.empty()) GTEST_SKIP() << "pikepdf is not installed (Debian package python3-pikepdf)";
    auto listed = paperon::test::runCommand(
        python +
        " -c \"import pikepdf,sys; pdf=pikepdf.open(sys.argv[1]); "
        "print(' '.join(str(int(p.MediaBox[2])) for p in pdf.pages))\" '" +
        path + "' 2>&1");
    std::string expected;
    for (int width : model) expected += (expected.empty() ? "" : " ") + std::to_string(width);
    EXPECT_EQ(expected + "\n", listed.output);
}

// A failed allocation part-way through an insertion leaves the tree as it
// was: no kid added, no Count raised, and lookups answer as the walk. In the
// nested tree node 10 holds its Count through a reference, so that the
// insertion has to make a direct one; the flat root is looked up first, so
// that its index stands when the insertion begins.
TEST(PdfPageTree, InsertionFailingPartWayChangesNothing) {
    std::vector<std::string> nested = NestedTree();
    nested[9] = "<</Type/Pages/Parent 8 0 R/Kids[12 0 R 13 0 R]/Count 14 0 R>>";
    nested.push_back("2");
    const std::vector<std::string> flat = {"<</Type/Catalog/Pages 2 0 R>>",
                                           Node("3 0 R 4 0 R 5 0 R", 3, 0), PageObject(101, 2),
                                           PageObject(102, 2), PageObject(103, 2)};
    const struct {
        const std::vector<std::string>& objects;
        uint64_t position;
        const char* shape;
    } cases[] = {
        {nested, 6, "8{3{101 102 103} 104 4{1{105} 3{106 1 107}}}"},
        {flat, 3, "4{101 102 103 1}"},
        {flat, 9, "4{101 102 103 1}"},
        {flat, 1, "4{101 1 102 103}"},
    };
    for (const auto& c : cases) {
        for (size_t failing = 1;; ++failing) {
            SCOPED_TRACE(std::string(c.shape) + ", allocation " + std::to_string(failing));
            ASSERT_LT(failing, 1000u);
            TreeFile doc(c.objects);
            ASSERT_TRUE(doc.ok());
            PDF_Object_S* page = doc.NewPage(1);
            std::string before = Shape(doc.Root());
            ASSERT_NE(nullptr, PDF_Page_Tree__Get_Page(doc.Root(), 0));
            paperon::test::CountingAllocator& allocator = doc.opened.allocator;
            allocator.failAt = allocator.calls + failing;
            long status = PDF_Page_Tree__Add_Page(doc.Root(), doc.File(), page, c.position);
            bool reached = allocator.calls >= allocator.failAt;
            allocator.failAt = 0;
            for (uint64_t i = 0; i < 10; ++i)
                ASSERT_EQ(PdfPageTreeWalkToPage(doc.Root(), i),
                          PDF_Page_Tree__Get_Page(doc.Root(), i))
                    << "index " << i;
            if (!reached) {
                ASSERT_STATUS_OK(status);
                EXPECT_EQ(c.shape, Shape(doc.Root()));
                CheckTree(doc.Root());
                break;
            }
            EXPECT_STATUS(PDF_ERR_OUT_OF_MEMORY, status);
            EXPECT_EQ(before, Shape(doc.Root()));
        }
    }
}

// Roots with as many kids as their Count that are not all pages take the
// walk's answers: an empty node passed over leaves the append nowhere to go,
// a one-page node counts as its page.
TEST(PdfPageTree, RootsThatOnlyLookFlatAreWalked) {
    const struct {
        std::vector<std::string> objects;
        uint64_t position;
        long status;
        const char* shape;
    } cases[] = {
        {{"<</Type/Catalog/Pages 2 0 R>>", Node("3 0 R 4 0 R", 2, 0), Node("", 0, 2),
          PageObject(101, 2)},
         2,
         PDF_ERR_PAGE_TREE,
         "2{0{} 101}"},
        {{"<</Type/Catalog/Pages 2 0 R>>", Node("3 0 R 5 0 R", 2, 0), Node("4 0 R", 1, 2),
          PageObject(101, 3), PageObject(102, 2)},
         2,
         0,
         "3{1{101} 102 1}"},
        {{"<</Type/Catalog/Pages 2 0 R>>", Node("3 0 R 5 0 R", 2, 0), Node("4 0 R", 1, 2),
          PageObject(101, 3), PageObject(102, 2)},
         1,
         0,
         "3{1{101} 1 102}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        TreeFile doc(c.objects);
        ASSERT_TRUE(doc.ok());
        PDF_Page_Tree__Get_Page(doc.Root(), 0);  // the index stands when the edit begins
        EXPECT_STATUS(c.status,
                      PDF_Page_Tree__Add_Page(doc.Root(), doc.File(), doc.NewPage(1), c.position));
        EXPECT_EQ(c.shape, Shape(doc.Root()));
        for (uint64_t i = 0; i < 4; ++i)
            EXPECT_EQ(PdfPageTreeWalkToPage(doc.Root(), i), PDF_Page_Tree__Get_Page(doc.Root(), i))
                << "index " << i;
    }
}

// The tree this library makes, a root whose kids are its pages, keeps its
// index through its own insertions and removals, several in a row between
// lookups; edits from outside, a nested node among the kids and that node's
// removal have it listed again. After every step the tree is the list's and
// every lookup answers as the walk does.
TEST(PdfPageTree, AFlatRootsIndexFollowsItsEdits) {
    TreeFile doc({"<</Type/Catalog/Pages 2 0 R>>", Node("3 0 R 4 0 R", 2, 0), PageObject(101, 2),
                  PageObject(102, 2)});
    ASSERT_TRUE(doc.ok());
    PDF_File_S* file = doc.File();
    std::vector<int> model = {101, 102};
    std::mt19937 random(7);
    int next = 1000;
    // From outside: a page or a node of two pages put in front by hand.
    auto putInFront = [&](bool node) {
        std::vector<int> widths = {next, next + 1};
        next += 2;
        if (!node) widths.pop_back();
        PDF_Object_S* kid = nullptr;
        if (node) {
            ASSERT_STATUS_OK(PDF_Page_Tree__New(&kid, file, doc.Root()));
            ASSERT_STATUS_OK(PDF_Xref_Trailer__Add_Object(file->mainSection, file, kid));
            for (uint64_t i = 0; i < widths.size(); ++i)
                ASSERT_STATUS_OK(PDF_Page_Tree__Add_Page(kid, file, doc.NewPage(widths[i]), i));
        } else {
            kid = doc.NewPage(widths[0]);
        }
        ASSERT_STATUS_OK(PDF_Array__Add_Reference_At_Position(KidsOf(doc.Root()), file, kid, 0));
        ASSERT_STATUS_OK(
            PDF_Dictionary__Add_Reference(DictionaryOf(kid), file, "Parent", doc.Root()));
        ASSERT_STATUS_OK(
            PDF_Dictionary__Add_Number(DictionaryOf(doc.Root()), file, "Count", 0,
                                       static_cast<double>(model.size() + widths.size())));
        model.insert(model.begin(), widths.begin(), widths.end());
    };
    for (int step = 0; step < 400; ++step) {
        uint64_t n = model.size();
        int action = static_cast<int>(random() % 100);
        if (step == 150 || step == 300) {
            putInFront(step == 150);
        } else if (n == 0 || action < 45) {
            // Appends mostly, as a document is built.
            uint64_t position = action < 35 ? n + random() % 2 : random() % (n + 1);
            int width = next++;
            ASSERT_STATUS_OK(
                PDF_Page_Tree__Add_Page(doc.Root(), file, doc.NewPage(width), position));
            model.insert(model.begin() + static_cast<long>(std::min(position, n)), width);
        } else {
            // Front first mostly, as a saved document gives its pages back.
            uint64_t index = action < 80 ? 0 : random() % n;
            ASSERT_STATUS_OK(PDF_Page_Tree__Delete_Page(doc.Root(), file, index));
            model.erase(model.begin() + static_cast<long>(index));
        }
        if (random() % 3) continue;  // several edits before the next lookups
        SCOPED_TRACE("step " + std::to_string(step) + ": " + Shape(doc.Root()));
        ASSERT_EQ(model, doc.Pages());
        ASSERT_EQ(model.size(), CheckTree(doc.Root()));
        for (uint64_t i = 0; i <= model.size(); ++i)
            ASSERT_EQ(PdfPageTreeWalkToPage(doc.Root(), i), PDF_Page_Tree__Get_Page(doc.Root(), i))
                << "index " << i;
    }
    EXPECT_EQ(model, doc.Pages());
}

}  // namespace
