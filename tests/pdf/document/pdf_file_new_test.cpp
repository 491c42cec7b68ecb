// An empty document made in memory, and the lookups over a file's sections.
#include "document/pdf_file_new.h"

#include <gtest/gtest.h>

#include <string>

#include "classic_pdf.h"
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

// A release callback that refuses from a given call on.
struct RefusingFree {
    CountingAllocator* allocator;
    size_t calls = 0;
    size_t refuseFrom = SIZE_MAX;
    static long Free(void* block, void* user) {
        auto* self = static_cast<RefusingFree*>(user);
        CountingAllocator::free(block, self->allocator);
        return ++self->calls >= self->refuseFrom ? 40 + static_cast<long>(self->calls) : 0;
    }
};

// Delete hands every block back whatever the release callback answers, and
// answers a refusal; the last releases (the passwords, then the record) are
// its own, so their refusal is the one answered when it is the first.
TEST_F(FileNewTest, DeleteReleasesEverythingAndAnswersTheFirstFailure) {
    const size_t kept = 2;  // the allocator and the message sink outlive the file
    auto deleteWith = [&](size_t refuseFrom, size_t* calls) {
        EXPECT_STATUS_OK(PDF_File__New(&file, memory, sink));
        EXPECT_STATUS_OK(
            PDF_File__Set_User_Password(file, reinterpret_cast<const unsigned char*>("u"), 1));
        EXPECT_STATUS_OK(
            PDF_File__Set_Owner_Password(file, reinterpret_cast<const unsigned char*>("o"), 1));
        RefusingFree refusing{&allocator, 0, refuseFrom};
        memory->free = RefusingFree::Free;
        memory->freeUser = &refusing;
        long status = PDF_File__Delete(&file);
        memory->free = CountingAllocator::free;
        memory->freeUser = &allocator;
        EXPECT_EQ(nullptr, file);
        EXPECT_EQ(kept, allocator.live.size()) << "blocks kept after a refusal from " << refuseFrom;
        *calls = refusing.calls;
        return status;
    };
    size_t total = 0;
    ASSERT_STATUS_OK(deleteWith(SIZE_MAX, &total));
    ASSERT_LT(3u, total);
    size_t calls = 0;
    for (size_t own = total - 2; own <= total; ++own) {
        EXPECT_EQ(40 + static_cast<long>(own), deleteWith(own, &calls)) << own;
        EXPECT_EQ(total, calls);
    }
    for (size_t early = 1; early < total - 2; ++early) {
        EXPECT_LE(40 + static_cast<long>(early), deleteWith(early, &calls)) << early;
        EXPECT_EQ(total, calls) << "every block is released after a refusal at " << early;
    }
}

TEST_F(FileNewTest, MissingArgumentsAnswer500) {
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_File__New(nullptr, memory, sink));
    PDF_File_S* none = reinterpret_cast<PDF_File_S*>(&allocator);
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_File__New(&none, nullptr, sink));
    EXPECT_EQ(nullptr, none);
    // The message sink is optional.
    ASSERT_STATUS_OK(PDF_File__New(&file, memory, nullptr));
}

// A file read from bytes, for the lookups.
class FileLookupTest : public FileNewTest {
  protected:
    void Read(const std::string& pdf) {
        input.bytes = Bytes(pdf);
        ASSERT_STATUS_OK(PDF_Read_Data_New(&source, memory, ReadBytes, &input, sink));
        ASSERT_STATUS_OK(PDF_File__New_Read(&file, memory, source, sink, 0));
    }
    void TearDown() override {
        if (file) {
            EXPECT_STATUS_OK(PDF_File__Delete(&file));
        }
        if (source) {
            EXPECT_STATUS_OK(PDF_Read_Data_Delete(&source, memory));
        }
        FileNewTest::TearDown();
    }
    PDF_Object_S* Number(uint64_t n) { return PDF_Xref_Trailer__Get_Object(file->mainSection, n); }
    uint64_t Id(uint64_t n) { return PDF_Object__ID(Number(n)); }

    ByteSource input;
    PDF_Read_Data_S* source = nullptr;
};

std::string LookupFile() {
    std::string image =
        "<</Type/XObject/Subtype/Image/Width 1/Height 1/ColorSpace/DeviceGray"
        "/BitsPerComponent 8/Length 1>>\nstream\n\x80\nendstream";
    return pdftest::ClassicFile({
        "<</Type/Catalog/Pages 2 0 R>>",                            // 1
        "<</Type/Pages/Kids[3 0 R]/Count 1>>",                      // 2
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>",          // 3
        image,                                                      // 4
        "<</Type/Filespec/F(a.txt)/EF<</F 6 0 R>>>>",               // 5
        "<</Type/EmbeddedFile/Length 3>>\nstream\nabc\nendstream",  // 6
        image,                                                      // 7
        "<</Type/OCG/Name(x)>>",                                    // 8
        "<</Type/Filespec/F(b.txt)/EF<</F 4 0 R/UF 6 0 R>>>>",      // 9: UF first
        "<</Type/Filespec/F(c.txt)/EF<</F 8 0 R>>>>",               // 10: no stream
        "<</Type/Filespec/F(d.txt)/EF<</F(direct)/DOS 6 0 R>>>>",   // 11: F no reference
        "<</Type/Filespec/F(e.txt)/EF 12 0 R>>",                    // 12: EF itself
        "<</Type/Filespec/F(f.txt)/EF<</Mac 6 0 R>>>>",             // 13
        "<</Type/Filespec/F(g.txt)>>",                              // 14: no EF
    });
}

// Objects by kind are counted in the order of the main section (registered
// objects first, then the table), then of the first-page section.
TEST_F(FileLookupTest, ObjectsOfAKindByPosition) {
    Read(LookupFile());
    EXPECT_EQ(Number(4), PdfFileFindObjectOfType(file, 0, PDF_OBJECT_IMAGE));
    EXPECT_EQ(Number(7), PdfFileFindObjectOfType(file, 1, PDF_OBJECT_IMAGE));
    EXPECT_EQ(nullptr, PdfFileFindObjectOfType(file, 2, PDF_OBJECT_IMAGE));
    const uint64_t filespecs[] = {5, 9, 10, 11, 12, 13, 14};
    for (uint64_t n = 0; n < 7; ++n)
        EXPECT_EQ(Number(filespecs[n]), PdfFileFindObjectOfType(file, n, PDF_OBJECT_FILESPEC)) << n;
    EXPECT_EQ(nullptr, PdfFileFindObjectOfType(file, 7, PDF_OBJECT_FILESPEC));
    EXPECT_EQ(Number(8), PdfFileFindObjectOfType(file, 0, PDF_OBJECT_OCG));
    EXPECT_EQ(nullptr, PdfFileFindObjectOfType(file, UINT64_MAX, PDF_OBJECT_OCG));
    EXPECT_EQ(2L, PDF_File__Number_Of_Images(file));

    // A new image registered in the main section comes first; one in the
    // first-page section comes last, and is found by ID there too.
    PDF_Object_S* copy = nullptr;
    ASSERT_STATUS_OK(PDF_Object__New(&copy, file, nullptr, 0, 0, PDF_OBJECT_IMAGE));
    ASSERT_STATUS_OK(PDF_Xref_Trailer__Add_Object(file->mainSection, file, copy));
    PDF_Object_S* late = nullptr;
    ASSERT_STATUS_OK(PDF_Object__New(&late, file, nullptr, 0, 0, PDF_OBJECT_IMAGE));
    ASSERT_STATUS_OK(PDF_Xref_Trailer__New(&file->firstPageSection, file));
    ASSERT_STATUS_OK(PDF_Xref_Trailer__Add_Object(file->firstPageSection, file, late));
    EXPECT_EQ(copy, PdfFileFindObjectOfType(file, 0, PDF_OBJECT_IMAGE));
    EXPECT_EQ(Number(4), PdfFileFindObjectOfType(file, 1, PDF_OBJECT_IMAGE));
    EXPECT_EQ(late, PdfFileFindObjectOfType(file, 3, PDF_OBJECT_IMAGE));
    EXPECT_EQ(4L, PDF_File__Number_Of_Images(file));
    EXPECT_EQ(late, PDF_File__Object_from_ID(file, PDF_Object__ID(late)));
    EXPECT_EQ(copy, PDF_File__Object_from_ID(file, PDF_Object__ID(copy)));
    EXPECT_EQ(Number(9), PDF_File__Object_from_ID(file, Id(9)));
    EXPECT_EQ(nullptr, PDF_File__Object_from_ID(file, 0));
    EXPECT_EQ(nullptr, PDF_File__Object_from_ID(file, 1000000));
    EXPECT_EQ(nullptr, PDF_File__Object_from_ID(nullptr, Id(9)));
}

// The stream an ID stands for: a stream object itself, or a file
// specification's embedded file (UF, F, DOS, Mac, Unix, the first present,
// which must be a reference to a stream).
TEST_F(FileLookupTest, StreamsAndFileSpecificationsByID) {
    Read(LookupFile());
    const struct {
        uint64_t number;
        uint64_t stream;  // 0: none
    } rows[] = {{4, 4},  {6, 6},  {5, 6},  {9, 6}, {10, 0}, {11, 0},
                {12, 0}, {13, 6}, {14, 0}, {8, 0}, {1, 0},  {3, 0}};
    for (const auto& row : rows)
        EXPECT_EQ(row.stream ? Number(row.stream) : nullptr,
                  PdfFileFindStream(file, Id(row.number)))
            << row.number;
    EXPECT_EQ(nullptr, PdfFileFindStream(file, 0));
    EXPECT_EQ(nullptr, PdfFileFindStream(file, 1000000));
    EXPECT_EQ(nullptr, PdfFileFindStream(nullptr, Id(4)));
}

}  // namespace
