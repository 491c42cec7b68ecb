// Structure trees of real files: every corpus file whose bytes name
// StructTreeRoot is opened and its first page deleted through the catalog.
// The deletion ends with a status (never a crash or hang on shared, looping
// or deep trees); afterwards no element left in the tree lies wholly on the
// deleted page, and the exported file is no worse for qpdf --check.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "document/pdf_catalog.h"
#include "document/pdf_page_test_support.h"
#include "document/pdf_structure_tree.h"
#include "pdf_open_support.h"
#include "test_support.h"

namespace {

std::vector<std::filesystem::path> FilesNamingStructure() {
    std::vector<std::filesystem::path> found;
    for (const char* corpus : {"pdf-corpus", "pdfa-corpus"})
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(paperon::test::testdata(corpus))) {
            if (entry.path().extension() != ".pdf") continue;
            auto bytes = paperon::test::readFile(entry.path());
            if (pdftest::Text(bytes).find("/StructTreeRoot") != std::string::npos)
                found.push_back(entry.path());
        }
    return found;
}

// An element whose content is only MCIDs (an integer K, or an array of
// integers) on its Pg page lies wholly on that page. Walked without the
// library: each dictionary once, 200 levels at most.
void CollectWhollyOn(PDF_Data_Object_S* value, PDF_Object_S* page, std::set<const void*>& seen,
                     int depth, int* found) {
    PDF_Data_Object_S* target = PDF_Data_Object__Follow_References(value);
    if (depth > 200 || !target) return;
    if (PDF_Data_Object__Type(target) == PDF_DATA_ARRAY) {
        auto* array = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data(target));
        for (PDF_Array_Element_S* e = array->first; e; e = e->next)
            CollectWhollyOn(e->value, page, seen, depth + 1, found);
        return;
    }
    auto* element = static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(target, PDF_DATA_DICTIONARY));
    if (!element || !seen.insert(element).second) return;
    PDF_Data_Object_S* k =
        PDF_Data_Object__Follow_References(PDF_Dictionary__Get_Value(element, "K"));
    bool onlyMcids = PDF_Data_Object__Type(k) == PDF_DATA_NUMBER;
    if (PDF_Data_Object__Type(k) == PDF_DATA_ARRAY) {
        auto* kids = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data(k));
        onlyMcids = kids->first != nullptr;
        for (PDF_Array_Element_S* e = kids->first; e; e = e->next)
            onlyMcids = onlyMcids && PDF_Data_Object__Type(e->value) == PDF_DATA_NUMBER;
    }
    if (onlyMcids &&
        PDF_Data_Object__Get_Referenced_Object(PDF_Dictionary__Get_Value(element, "Pg")) == page)
        ++*found;
    if (k) CollectWhollyOn(k, page, seen, depth + 1, found);
}

int QpdfCheck(const std::string& path) {
    return paperon::test::runCommand("qpdf --check '" + path + "' >/dev/null").exitCode;
}

TEST(PdfStructureTreeCorpus, FirstPageDeletedFromRealTrees) {
    ASSERT_TRUE(paperon::test::hasTool("qpdf"));
    std::vector<std::filesystem::path> files = FilesNamingStructure();
    ASSERT_GE(files.size(), 20u);
    paperon::test::ScopedTempDir dir;
    int trees = 0;
    int removed = 0;
    for (const auto& path : files) {
        SCOPED_TRACE(path.string());
        pdftest::OpenedDocument opened(pdftest::Text(paperon::test::readFile(path)), 0);
        if (opened.status != 0 || opened.File()->encrypted) continue;
        PDF_File_S* file = opened.File();
        PDF_Object_S* catalog = PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection);
        PDF_Object_S* root = PDF_Catalog__Get_StructTree(catalog);
        std::vector<PDF_Object_S*> pages = pdftest::TreePages(file);
        if (!root || pages.empty()) continue;
        ++trees;
        int64_t key = -1;
        long next = PDF_Struct_Tree__Get_Next_Free_ParentTree_Entry_Number(root, &key);
        EXPECT_TRUE(next == 0 || next == -112 || next == -99) << next;
        EXPECT_TRUE(next != 0 || key >= 0) << key;
        std::set<const void*> before;
        int whollyBefore = 0;
        auto* rootDictionary = static_cast<PDF_Dictionary_S*>(
            PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(root), PDF_DATA_DICTIONARY));
        CollectWhollyOn(PDF_Dictionary__Get_Value(rootDictionary, "K"), pages[0], before, 0,
                        &whollyBefore);
        long status = PDF_Catalog__Delete_Page(catalog, file, 0);
        ASSERT_STATUS_OK(status);
        if (PDF_Object_S* left = PDF_Catalog__Get_StructTree(catalog)) {
            std::set<const void*> after;
            int wholly = 0;
            CollectWhollyOn(PDF_Dictionary__Get_Value(
                                static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type(
                                    PDF_Object__Get_Data(left), PDF_DATA_DICTIONARY)),
                                "K"),
                            pages[0], after, 0, &wholly);
            EXPECT_EQ(0, wholly) << whollyBefore << " before";
        }
        removed += whollyBefore > 0;
        // A file left without pages cannot be written.
        pdftest::ByteSink sink;
        if (pages.size() < 2 ||
            PDF_Document_Export_Document(opened.document, pdftest::WriteBytes, &sink) != 0)
            continue;
        std::string out = dir.file("out.pdf");
        paperon::test::writeFile(out, sink.bytes);
        if (QpdfCheck(path.string()) != 2) {
            EXPECT_NE(2, QpdfCheck(out));
        }
    }
    EXPECT_GE(trees, 20) << trees;
    EXPECT_GE(removed, 5) << removed;
}

}  // namespace
