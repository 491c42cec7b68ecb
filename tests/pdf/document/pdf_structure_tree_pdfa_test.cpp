// The PDF/A check of a structure tree root: what passes, what is removed under
// which fix bits, and the findings sent on the way.
#include <gtest/gtest.h>

#include <string>

#include "document/pdf_structure_tree_test_support.h"
#include "metadata/pdf_info.h"
#include "test_support.h"

namespace {

TEST(PdfStructureTreePdfa, EntriesPassAreRemovedOrEndTheCheck) {
    const std::string built =
        "<</Type/StructTreeRoot/K[7 0 R]/ParentTree<</Nums[0[7 0 R]]>>/RoleMap<<>>>>";
    struct Row {
        std::string root;
        uint16_t fix;
        long status;
        const char* left;      // the root afterwards
        const char* findings;  // code/severity of each message, in order
    } rows[] = {
        // A tree this library builds: its elements cannot be checked.
        {built, 0, -142, nullptr, "-142/91"},
        {built, 0x20, 0, "<</Type/StructTreeRoot>>",
         "-142/91 -142/11 -142/91 -142/11 -133/11 -133/11"},
        {built, 0x100, 0, "<</Type/StructTreeRoot>>",
         "-142/91 -142/11 -142/91 -142/11 -133/11 -133/11"},
        {built, 0x40, -142, nullptr, "-142/91"},
        // Empty K and the trivial parent trees pass; RoleMap always goes.
        {"<</Type/StructTreeRoot/K[]/ParentTree<</Nums[0[]]>>>>", 0, 0,
         "<</Type/StructTreeRoot/K[]/ParentTree<</Nums[0 []]>>>>", ""},
        {"<</Type/StructTreeRoot/K[]/ParentTree<</Nums[]>>>>", 0, 0,
         "<</Type/StructTreeRoot/K[]/ParentTree<</Nums[]>>>>", ""},
        {"<</Type/StructTreeRoot/RoleMap<<>>/K[]>>", 0, 0, "<</Type/StructTreeRoot/K[]>>",
         "-133/91 -133/11"},
        // Type.
        {"<</Type/StructTree/K[]>>", 0x1FF, -72, nullptr, "-135/91"},
        // Invalid K and ParentTree: removed with 0x40 (or 0x100).
        {"<</Type/StructTreeRoot/K 5>>", 0, -135, nullptr, "-135/91"},
        {"<</Type/StructTreeRoot/K 5>>", 0x40, 0, "<</Type/StructTreeRoot>>", "-135/11 -135/11"},
        {"<</Type/StructTreeRoot/ParentTree<</Nums[0]>>>>", 0x100, 0, "<</Type/StructTreeRoot>>",
         "-135/11 -135/11"},
        {"<</Type/StructTreeRoot/ParentTree<</Nums[(a)[]]>>>>", 0, -135, nullptr, "-135/91"},
        {"<</Type/StructTreeRoot/ParentTree 5>>", 0x40, 0, "<</Type/StructTreeRoot>>",
         "-135/11 -135/11 -135/11"},
        // Parent trees that cannot be checked.
        {"<</Type/StructTreeRoot/ParentTree<</Nums[1[]]>>>>", 0, -142, nullptr, "-142/91"},
        {"<</Type/StructTreeRoot/ParentTree<</Kids[]>>>>", 0x20, 0, "<</Type/StructTreeRoot>>",
         "-142/91 -142/11"},
        {"<</Type/StructTreeRoot/K<</S/P>>>>", 0, -142, nullptr, "-142/91"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.root + " fix " + std::to_string(row.fix));
        pdftest::PageFile file = pdftest::ThreePages(
            "/StructTreeRoot 6 0 R", {row.root, "<</Type/StructElem/S/P/K[0]/Pg 3 0 R>>"});
        ASSERT_TRUE(file.ok());
        size_t before = file.opened.log.messages.size();
        PDF_PdfA_Context_S context{2, row.fix};
        EXPECT_STATUS(row.status, PDF_Struct_Tree_Dictionary__PdfA_Validate_And_Fix(
                                      file.Dictionary(6), file.File(), &context));
        std::string findings;
        for (size_t i = before; i < file.opened.log.messages.size(); ++i) {
            const auto& m = file.opened.log.messages[i];
            findings += (findings.empty() ? "" : " ") + std::to_string(m.code) + "/" +
                        std::to_string(m.severity);
        }
        EXPECT_EQ(row.findings, findings);
        if (row.left) {
            EXPECT_EQ(row.left, file.Text(PDF_Object__Get_Data(file.Object(6))));
        }
    }
    pdftest::PageFile file = pdftest::ThreePages("");
    ASSERT_TRUE(file.ok());
    PDF_PdfA_Context_S context{2, 0};
    EXPECT_STATUS(-500, PDF_Struct_Tree_Dictionary__PdfA_Validate_And_Fix(file.Dictionary(1),
                                                                          nullptr, &context));
}

}  // namespace
