// The structure tree of tagged pages: adding pages, the parent tree, figure
// attributes, page deletion through the catalog and malformed trees.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "document/pdf_catalog.h"
#include "document/pdf_structure_tree_test_support.h"
#include "test_support.h"

namespace {

using pdftest::DescribeTree;
using pdftest::PageFile;
using pdftest::TagList;
using pdftest::ThreePages;

using pdftest::RootOf;
using pdftest::Tagged;
using pdftest::TagPage;

TEST(PdfStructureTree, FirstAndSecondTaggedPagesShareTheDocumentElement) {
    PageFile file = ThreePages("");
    Tagged(file);
    ASSERT_STATUS_OK(TagPage(file, 3, "PHFP"));
    PDF_Dictionary_S* root = RootOf(file);
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(
        "K: Document@-[Div@3[P@3[0] H2@3[1] Figure@3 P@3[2]]]; Nums: 0(P@3[0] H2@3[1] P@3[2])",
        DescribeTree(root));
    EXPECT_EQ("<<>>", file.Text(PDF_Dictionary__Get_Value(root, "RoleMap")));
    int64_t key = -1;
    ASSERT_STATUS_OK(PDF_Page__Get_StructParent(file.Object(3), &key));
    EXPECT_EQ(0, key);
    // The second page: key 1, MCIDs from its own first one, after key 0.
    ASSERT_STATUS_OK(TagPage(file, 5, "HP", 7));
    EXPECT_EQ(
        "K: Document@-[Div@3[P@3[0] H2@3[1] Figure@3 P@3[2]] Div@5[H2@5[7] P@5[8]]]; "
        "Nums: 0(P@3[0] H2@3[1] P@3[2]) 1(H2@5[7] P@5[8])",
        DescribeTree(root));
    ASSERT_STATUS_OK(PDF_Page__Get_StructParent(file.Object(5), &key));
    EXPECT_EQ(1, key);
    // The same page again: a second Div, its marked elements merged into key 0.
    ASSERT_STATUS_OK(TagPage(file, 3, "P", 3));
    EXPECT_NE(std::string::npos,
              DescribeTree(root).find("Nums: 0(P@3[0] H2@3[1] P@3[2] P@3[3]) 1("))
        << DescribeTree(root);
}

TEST(PdfStructureTree, ElementEntriesAreWrittenInOrder) {
    PageFile file = ThreePages("");
    Tagged(file);
    ASSERT_STATUS_OK(TagPage(file, 4, "FH"));
    PDF_Dictionary_S* root = RootOf(file);
    PDF_Dictionary_S* document = pdftest::KidOf(root, 0);
    ASSERT_NE(nullptr, document);
    PDF_Dictionary_S* div = pdftest::KidOf(document, 0);
    ASSERT_NE(nullptr, div);
    PDF_Dictionary_S* figure = pdftest::KidOf(div, 0);
    PDF_Dictionary_S* heading = pdftest::KidOf(div, 1);
    ASSERT_NE(nullptr, figure);
    ASSERT_NE(nullptr, heading);
    auto keys = [&](PDF_Dictionary_S* d) {
        std::string text;
        for (uint64_t i = 0; i < PDF_Dictionary__Number_Of_Entries(d); ++i) {
            PDF_Name_S* key = nullptr;
            PDF_Dictionary__Get_Entry(d, i, &key, nullptr);
            text += std::string(text.empty() ? "" : " ") + PDF_Name__Get(key);
        }
        return text;
    };
    EXPECT_EQ("S Type P K", keys(document));  // K added for the first Div
    EXPECT_EQ("S Type K P Pg", keys(div));
    EXPECT_EQ("S A Type P Pg", keys(figure));  // no Alt without a text
    EXPECT_EQ("<</O/Layout/BBox[100 110 150 180]>>",
              file.Text(PDF_Dictionary__Get_Value(figure, "A")));
    EXPECT_EQ("S Type K P Pg", keys(heading));
    EXPECT_EQ("/H2", file.Text(PDF_Dictionary__Get_Value(heading, "S")));
    EXPECT_EQ("[0]", file.Text(PDF_Dictionary__Get_Value(heading, "K")));
    EXPECT_EQ("/StructElem", file.Text(PDF_Dictionary__Get_Value(heading, "Type")));
}

TEST(PdfStructureTree, FigureAlternativeTextLiteralOrUtf16) {
    struct Row {
        const char* utf8;
        const char* written;
    } rows[] = {
        {"Caf\xC3\xA9 (menu)", "(Caf\xE9 \\(menu\\))"},
        {"\xCE\xA9mega", "<FEFF03A9006D006500670061>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.written);
        PageFile file = ThreePages("");
        Tagged(file);
        std::string text = row.utf8;
        // The stored form the document's alternative-text entry leaves (UTF-8).
        auto* stored = static_cast<char*>(PDF_Memory_Alloc(file.File()->memory, text.size() + 1));
        ASSERT_NE(nullptr, stored);
        std::memcpy(stored, text.c_str(), text.size() + 1);
        file.File()->imageAlternativeText = stored;
        ASSERT_STATUS_OK(TagPage(file, 3, "F"));
        std::string tree = DescribeTree(RootOf(file));
        EXPECT_EQ("K: Document@-[Div@3[Figure@3]]; Nums: 0()", tree);
        PDF_Dictionary_S* figure =
            pdftest::KidOf(pdftest::KidOf(pdftest::KidOf(RootOf(file), 0), 0), 0);
        ASSERT_NE(nullptr, figure);
        EXPECT_EQ(row.written, file.Text(PDF_Dictionary__Get_Value(figure, "Alt")));
    }
}

TEST(PdfStructureTree, ParentChoiceFollowsTheRootsK) {
    struct Row {
        const char* root;
        const char* expected;  // tree after tagging page 3 with "P", or a status
    } rows[] = {
        // A single reference to a P element: the Div goes under the root.
        {"<</Type/StructTreeRoot/K[7 0 R]>>", "K: P@-[] Div@3[P@3[0]]; Nums: 0(P@3[0])"},
        // A Sect is a parent; an array of two finds the Document among them.
        {"<</Type/StructTreeRoot/K[7 0 R]>>|Sect", "K: Sect@-[Div@3[P@3[0]]]; Nums: 0(P@3[0])"},
        {"<</Type/StructTreeRoot/K[8 0 R 7 0 R]>>|Document",
         "K: P@-[] Document@-[Div@3[P@3[0]]]; Nums: 0(P@3[0])"},
        // Two elements without a Document: the root takes the Div.
        {"<</Type/StructTreeRoot/K[8 0 R 8 0 R]>>", "K: P@-[] loop Div@3[P@3[0]]; Nums: 0(P@3[0])"},
        // K a reference to a Document element.
        {"<</Type/StructTreeRoot/K 7 0 R>>|Document",
         "K: Document@-[Div@3[P@3[0]]]; Nums: 0(P@3[0])"},
        // Malformed: a candidate without S, a Type other than StructElem, a
        // parent K that is no array, a ParentTree of Kids, Nums of odd length.
        {"<</Type/StructTreeRoot/K[9 0 R]>>", "status -112"},
        {"<</Type/StructTreeRoot/K[10 0 R]>>", "status -112"},
        {"<</Type/StructTreeRoot/K[11 0 R]>>", "status -112"},
        {"<</Type/StructTreeRoot/K[]/ParentTree<</Kids[]>>>>", "status -99"},
        {"<</Type/StructTreeRoot/K[]/ParentTree<</Nums[0]>>>>", "status -112"},
        {"<</Type/StructTreeRoot/K[]/ParentTree 5>>", "status -112"},
        {"<</Type/StructTreeRoot/K[]/ParentTree<</Nums[(a) []]>>>>", "status -112"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.root);
        std::string root = row.root;
        std::string type = "P";
        if (size_t bar = root.find('|'); bar != std::string::npos) {
            type = root.substr(bar + 1);
            root = root.substr(0, bar);
        }
        PageFile file = ThreePages("/StructTreeRoot 6 0 R",
                                   {root, "<</Type/StructElem/S/" + type + "/K[]>>", "<</S/P/K[]>>",
                                    "<</Type/StructElem/K[]>>", "<</Type/Other/S/Document/K[]>>",
                                    "<</Type/StructElem/S/Document/K 3>>"});
        ASSERT_TRUE(file.ok());
        ASSERT_STATUS_OK(PDF_Catalog__Add_Tagging(file.Object(1), file.File()));
        long status = TagPage(file, 3, "P");
        std::string got = status ? "status " + std::to_string(status) : DescribeTree(RootOf(file));
        EXPECT_EQ(row.expected, got);
    }
}

TEST(PdfStructureTree, NextFreeParentTreeKey) {
    struct Row {
        const char* root;
        long status;
        int64_t key;
        const char* why;  // told after "The structure tree's parent tree cannot be extended: "
    } rows[] = {
        {"<</Type/StructTreeRoot>>", 0, 0, nullptr},
        {"<</Type/StructTreeRoot/ParentTree<<>>>>", 0, 0, nullptr},
        {"<</Type/StructTreeRoot/ParentTree<</Nums[]>>>>", 0, 0, nullptr},
        {"<</Type/StructTreeRoot/ParentTree<</Nums[0[] 7 8 0 R]>>>>", 0, 8, nullptr},
        {"<</Type/StructTreeRoot/ParentTree 7 0 R>>", 0, 3, nullptr},
        {"<</Type/StructTreeRoot/ParentTree<</Kids[]>>>>", -99, 0,
         "it is split into Kids, which are not extended."},
        {"<</Type/StructTreeRoot/ParentTree<</Nums[0[] 7]>>>>", -112, 0,
         "its Nums array has an odd number of elements, not key and value pairs."},
        {"<</Type/StructTreeRoot/ParentTree<</Nums[/a []]>>>>", -112, 0,
         "a key of its Nums is not a number."},
        {"<</Type/StructTreeRoot/ParentTree<</Nums 8 0 R>>>>", -112, 0,
         "its Nums is not an array."},
        {"<</Type/StructTreeRoot/ParentTree[]>>", -112, 0, "it is not a dictionary."},
        {"<</Type/StructTreeRoot/ParentTree<</Nums[2147483647 []]>>>>", -112, 0,
         "its last key leaves no next key a page can hold."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.root);
        PageFile file = ThreePages("/StructTreeRoot 6 0 R", {row.root, "<</Nums[2 []]>>", "[]"});
        ASSERT_TRUE(file.ok());
        int64_t key = -1;
        const size_t before = file.opened.log.messages.size();
        EXPECT_STATUS(row.status, PDF_Struct_Tree__Get_Next_Free_ParentTree_Entry_Number(
                                      file.Object(6), &key, file.File()->message));
        EXPECT_EQ(row.key, key);
        if (!row.why) {
            EXPECT_EQ(before, file.opened.log.messages.size());
            continue;
        }
        ASSERT_LT(before, file.opened.log.messages.size());
        EXPECT_EQ(std::string("The structure tree's parent tree cannot be extended: ") + row.why,
                  file.opened.log.messages.back().text);
    }
    EXPECT_STATUS(-500, PDF_Struct_Tree__Get_Next_Free_ParentTree_Entry_Number(nullptr, nullptr));
}

TEST(PdfStructureTree, DeletingPagesLeavesTheOthersElements) {
    PageFile file = ThreePages("");
    Tagged(file);
    ASSERT_STATUS_OK(TagPage(file, 3, "PF"));
    ASSERT_STATUS_OK(TagPage(file, 4, "FHP"));
    PDF_Object_S* rootObject = PDF_Catalog__Get_StructTree(file.Object(1));
    // Page 3 goes: page 4's Div, its figure without K and its Nums pair stay.
    ASSERT_STATUS_OK(PDF_Catalog__Delete_Page(file.Object(1), file.File(), 0));
    EXPECT_EQ("K: Document@-[Div@4[Figure@4 H2@4[0] P@4[1]]]; Nums: 1(H2@4[0] P@4[1])",
              DescribeTree(RootOf(file)));
    // Page 5 has no structure: nothing changes.
    ASSERT_STATUS_OK(PDF_Catalog__Delete_Page(file.Object(1), file.File(), 1));
    EXPECT_EQ("K: Document@-[Div@4[Figure@4 H2@4[0] P@4[1]]]; Nums: 1(H2@4[0] P@4[1])",
              DescribeTree(RootOf(file)));
    // The last tagged page: the tree is empty and leaves the catalog.
    ASSERT_STATUS_OK(PDF_Catalog__Delete_Page(file.Object(1), file.File(), 0));
    EXPECT_EQ(nullptr, PDF_Catalog__Get_StructTree(file.Object(1)));
    EXPECT_EQ("(absent)", pdftest::EntryText(file, 1, "StructTreeRoot"));
    EXPECT_EQ("<</Marked true>>", pdftest::EntryText(file, 1, "MarkInfo"));
    EXPECT_EQ("<</Type/StructTreeRoot/RoleMap<<>>>>", file.Text(PDF_Object__Get_Data(rootObject)));
}

// Elements of files: marked-content references, figures with and without
// Pg, elements spread over two pages, a Kids parent tree, and ParentTreeNextKey.
TEST(PdfStructureTree, DeletingAPageFromAFilesTree) {
    PageFile file = ThreePages(
        "/StructTreeRoot 6 0 R",
        {"<</Type/StructTreeRoot/K 7 0 R/ParentTree 12 0 R/ParentTreeNextKey 2/IDTree<<>>>>",
         "<</S/Document/K[8 0 R 9 0 R 10 0 R 11 0 R 13 0 R]>>",
         // On page 3 by its MCR; spread over both pages; a figure of page 4;
         // a figure without Pg below an element of page 3.
         "<</S/P/K<</Type/MCR/Pg 3 0 R/MCID 0>>>>",
         "<</S/P/Pg 4 0 R/K[0 <</Type/MCR/Pg 3 0 R/MCID 1>>]>>", "<</S/Figure/Pg 4 0 R>>",
         "<</S/Sect/Pg 3 0 R/K[<</S/Figure>>]>>",
         "<</Kids[<</Nums[0[8 0 R 9 0 R]]>> <</Nums[1 9 0 R 2 8 0 R]>>]>>",
         "<</S/Figure/Pg 3 0 R>>"});
    ASSERT_TRUE(file.ok());
    ASSERT_STATUS_OK(PDF_Catalog__Delete_Page(file.Object(1), file.File(), 0));
    PDF_Dictionary_S* root = file.Dictionary(6);
    // The MCR of page 3 went from the mixed element, which stays for page 4;
    // the element whose only kid was page 3's left the parent tree too.
    std::set<const void*> seen;
    EXPECT_EQ("Document@-[P@4[0] Figure@4]",
              pdftest::DescribeElement(PDF_Dictionary__Get_Value(root, "K"), seen));
    EXPECT_EQ("<</Kids[<</Nums[0 [9 0 R]]>> <</Nums[1 9 0 R]>>]>>",
              file.Text(PDF_Object__Get_Data(file.Object(12))));
    EXPECT_EQ("2", pdftest::EntryText(file, 6, "ParentTreeNextKey"));
    EXPECT_EQ("<<>>", pdftest::EntryText(file, 6, "IDTree"));
}

TEST(PdfStructureTree, CyclesAndDeepNestingEndTheWalk) {
    std::vector<std::string> more = {
        "<</Type/StructTreeRoot/K[7 0 R 8 0 R 9 0 R]/ParentTree<</Nums[0 7 0 R 1[8 0 R 7 0 R]]>>>>",
        "<</S/P/Pg 4 0 R/K 7 0 R>>",           // K refers to itself
        "<</S/Div/Pg 4 0 R/K[8 0 R 8 0 R]>>",  // and to itself twice
        "<</S/Div/Pg 4 0 R/K[10 0 R]>>"};
    // A chain 2,000 elements deep below object 9.
    for (int i = 0; i < 2000; ++i)
        more.push_back("<</S/Div/Pg 4 0 R/K[" + std::to_string(11 + i) + " 0 R]>>");
    more.push_back("<</S/P/Pg 3 0 R/K 0>>");
    PageFile file = ThreePages("/StructTreeRoot 6 0 R", more);
    ASSERT_TRUE(file.ok());
    bool empty = true;
    ASSERT_STATUS_OK(PDF_Struct_Tree_Dictionary__Delete_Page(file.Dictionary(6), file.File(),
                                                             file.Object(4), &empty));
    EXPECT_FALSE(empty);
    ASSERT_STATUS_OK(PDF_Struct_Tree_Dictionary__Delete_Page(file.Dictionary(6), file.File(),
                                                             file.Object(3), &empty));
    EXPECT_FALSE(empty);
    EXPECT_STATUS(-500, PDF_Struct_Tree_Dictionary__Delete_Page(nullptr, file.File(),
                                                                file.Object(3), &empty));
    EXPECT_STATUS(-500, PDF_Struct_Tree_Dictionary__Delete_Page(file.Dictionary(6), file.File(),
                                                                nullptr, &empty));
    EXPECT_STATUS(-11, PDF_Struct_Tree_Dictionary__Delete_Page(file.Dictionary(6), file.File(),
                                                               file.Object(3), nullptr));
}

TEST(PdfStructureTree, NullArgumentsAndRefusedAllocations) {
    PageFile file = ThreePages("");
    Tagged(file);
    PDF_Object_S* root = PDF_Catalog__Get_StructTree(file.Object(1));
    TagList list(file.File(), "P");
    EXPECT_STATUS(
        -500, PDF_Struct_Tree__Add_Page(nullptr, file.File(), 0, file.Object(3), 0, 1, &list.tags));
    EXPECT_STATUS(-500,
                  PDF_Struct_Tree__Add_Page(root, file.File(), 0, file.Object(3), 0, 1, nullptr));
    EXPECT_STATUS(-500, PDF_Struct_Tree__Add_Page(root, file.File(), 0, nullptr, 0, 1, &list.tags));
    EXPECT_EQ("K: (none); Nums: (none)", DescribeTree(RootOf(file)));
}

// Every refused allocation while tagging two pages: a status, never a crash,
// and the document's blocks all released at its end (the fixture checks).
TEST(PdfStructureTree, EveryRefusedAllocationWhileTagging) {
    for (size_t failAt = 1;; ++failAt) {
        SCOPED_TRACE(failAt);
        PageFile file = ThreePages("");
        Tagged(file);
        TagList first(file.File(), "PHFP");
        TagList second(file.File(), "FP");
        PDF_Object_S* root = PDF_Catalog__Get_StructTree(file.Object(1));
        file.opened.allocator.failAt = file.opened.allocator.calls + failAt;
        long status = PDF_Struct_Tree__Add_Page(root, file.File(), 0, file.Object(3), 0,
                                                first.tags.count, &first.tags);
        if (status == 0)
            status = PDF_Struct_Tree__Add_Page(root, file.File(), 1, file.Object(4), 0,
                                               second.tags.count, &second.tags);
        bool reached = file.opened.allocator.calls >= file.opened.allocator.failAt;
        file.opened.allocator.failAt = 0;
        if (!reached) {
            EXPECT_STATUS_OK(status);
            break;
        }
        EXPECT_STATUS(-7, status);
        ASSERT_LT(failAt, 1000u);
    }
}

}  // namespace
