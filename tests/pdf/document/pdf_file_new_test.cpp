// An empty document made in memory, and the lookups over a file's sections.
#include "document/pdf_file_new.h"

#include <gtest/gtest.h>

#include <string>

#include "document/pdf_catalog.h"
#include "document/pdf_page_tree.h"
#include "file/pdf_file_header.h"
#include "file/pdf_trailer.h"
#include "pdf_test_support.h"
#include "test_support.h"

namespace {

using namespace pdftest;
using paperon::test::hasTool;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;
using paperon::test::SweepAllocationFailures;

// An allocator and a message sink with nothing else: what a document handle
// gives the file record.
class FileNewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_STATUS_OK(PDF_Memory_New(&memory, CountingAllocator::alloc, &allocator,
                                        CountingAllocator::free, &allocator));
        ASSERT_STATUS_OK(
            PDF_Message_New(&sink, memory, MessageLog::Callback, reinterpret_cast<intptr_t>(&log)));
    }
    void TearDown() override {
        if (file) {
            EXPECT_STATUS_OK(PDF_File__Delete(&file));
        }
        EXPECT_STATUS_OK(PDF_Message_Delete(&sink, memory));
        EXPECT_STATUS_OK(PDF_Memory_Delete(&memory));
        EXPECT_TRUE(allocator.live.empty()) << allocator.live.size() << " blocks never released";
    }

    // The file through the section writer, objects numbered in registration order.
    std::string Write() {
        PDF_Xref_Trailer_S* section = file->mainSection;
        for (size_t i = 0; i < section->count; ++i)
            EXPECT_STATUS_OK(PDF_Xref__Add_Object(section->xref, file, section->objects[i], 0, 0, 0,
                                                  PDF_XREF_IN_USE));
        section->count = 0;  // the table owns them now
        EXPECT_STATUS_OK(PDF_Xref_Trailer__Set_Number_Of_Objects(section, file));
        ByteSink bytes;
        bytes.bytes = Bytes("%PDF-1.4\n");
        PDF_Write_Data_S* output = nullptr;
        EXPECT_STATUS_OK(PDF_Write_Data_New(&output, memory, WriteBytes, &bytes, sink));
        uint64_t offset = bytes.bytes.size();
        EXPECT_STATUS_OK(PDF_Xref_Trailer__Update_Offsets(section, file, &offset));
        EXPECT_STATUS_OK(PDF_Xref_Trailer__Write(section, file, output));
        EXPECT_STATUS_OK(PDF_Write_Data_Delete(&output, memory));
        return bytes.text();
    }

    CountingAllocator allocator;
    PDF_Memory_S* memory = nullptr;
    MessageLog log;
    PDF_Message_S* sink = nullptr;
    PDF_File_S* file = nullptr;
};

TEST_F(FileNewTest, EmptyDocumentHasCatalogOverEmptyTreeAndFreeObjectZero) {
    ASSERT_STATUS_OK(PDF_File__New(&file, memory, sink));
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(PDF_VERSION_1_4, file->version);
    EXPECT_EQ(0u, file->versionLimit);
    EXPECT_TRUE(file->referencesLinked);
    EXPECT_FALSE(file->encrypted);
    EXPECT_TRUE(file->compress);
    EXPECT_EQ(0, file->repairLevel);

    // Registered in this order: the catalog, then the tree.
    PDF_Xref_Trailer_S* section = file->mainSection;
    ASSERT_NE(nullptr, section);
    ASSERT_EQ(2u, section->count);
    PDF_Object_S* catalog = section->objects[0];
    PDF_Object_S* tree = section->objects[1];
    EXPECT_EQ(PDF_OBJECT_CATALOG, PDF_Object__Type(catalog));
    EXPECT_EQ(PDF_OBJECT_PAGES, PDF_Object__Type(tree));
    EXPECT_EQ(catalog, PDF_Xref_Trailer__Get_Catalog_Object(section));
    EXPECT_EQ(tree, PDF_Catalog__Get_Page_Tree_Object(catalog));
    EXPECT_EQ(0u, PDF_Page_Tree__Number_Of_Pages(tree));

    // The table holds exactly the free entry of object 0.
    ASSERT_NE(nullptr, section->xref);
    PDF_Xref_Subsection_S* first = section->xref->first;
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(nullptr, first->next);
    EXPECT_EQ(0u, first->first);
    ASSERT_EQ(1u, first->count);
    EXPECT_EQ(PDF_XREF_FREE, first->firstEntry->type);
    EXPECT_EQ(65535u, first->firstEntry->generation);

    uint64_t pages = 99;
    EXPECT_STATUS_OK(PDF_File__Number_Of_Pages(file, &pages));
    EXPECT_EQ(0u, pages);
    EXPECT_EQ(0L, PDF_File__Number_Of_Images(file));
    uint8_t version = 0;
    EXPECT_STATUS_OK(PDF_File__Get_Version(file, &version));
    EXPECT_EQ(PDF_VERSION_1_4, version);
    EXPECT_STATUS_OK(PDF_File__Fix(file, nullptr));
    EXPECT_TRUE(log.messages.empty());
}

// What qpdf reads back from the empty document written section by section:
// catalog 1 over tree 2 with no kids, and nothing to complain about.
TEST_F(FileNewTest, EmptyDocumentWrittenReadsInQpdf) {
    if (!hasTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
    ASSERT_STATUS_OK(PDF_File__New(&file, memory, sink));
    std::string pdf = Write();
    ScopedTempDir dir;
    paperon::test::writeFile(dir.file("empty.pdf"), Bytes(pdf));
    auto check = runCommand("qpdf --check " + dir.file("empty.pdf"));
    EXPECT_EQ(0, check.exitCode) << check.output << pdf;
    auto json = runCommand("qpdf --json=1 --json-key=objects " + dir.file("empty.pdf"));
    ASSERT_EQ(0, json.exitCode) << json.output;
    std::string flat;
    for (char c : json.output)
        if (c != ' ' && c != '\n') flat += c;
    // Spaces dropped: "1 0 R" reads "10R". Exactly two objects and the trailer.
    EXPECT_NE(std::string::npos,
              flat.find("\"objects\":{\"10R\":{\"/Pages\":\"20R\",\"/Type\":\"/Catalog\"},"
                        "\"20R\":{\"/Count\":0,\"/Kids\":[],\"/Type\":\"/Pages\"},"
                        "\"trailer\":{\"/Root\":\"10R\",\"/Size\":3}}"))
        << flat;
}

// Every allocation refused in turn: -7 from the step that met it, nothing left
// behind, and no record handed out.
TEST(FileNewAllocation, EveryRefusedAllocationFailsCleanly) {
    SweepAllocationFailures(
        [](CountingAllocator& allocator) -> long {
            PDF_Memory_S* memory = nullptr;
            long made = PDF_Memory_New(&memory, CountingAllocator::alloc, &allocator,
                                       CountingAllocator::free, &allocator);
            if (made != 0) return made;
            PDF_File_S* file = reinterpret_cast<PDF_File_S*>(&allocator);  // must be cleared
            long status = PDF_File__New(&file, memory, nullptr);
            if (status == 0) {
                EXPECT_NE(nullptr, file);
                EXPECT_EQ(2u, file->mainSection->count);
                EXPECT_STATUS_OK(PDF_File__Delete(&file));
            } else {
                EXPECT_EQ(nullptr, file);
            }
            EXPECT_STATUS_OK(PDF_Memory_Delete(&memory));
            return status;
        },
        PDF_ERR_OUT_OF_MEMORY);
}

TEST_F(FileNewTest, MissingArgumentsAnswer500) {
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_File__New(nullptr, memory, sink));
    PDF_File_S* none = reinterpret_cast<PDF_File_S*>(&allocator);
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_File__New(&none, nullptr, sink));
    EXPECT_EQ(nullptr, none);
    // The message sink is optional.
    ASSERT_STATUS_OK(PDF_File__New(&file, memory, nullptr));
}

}  // namespace
