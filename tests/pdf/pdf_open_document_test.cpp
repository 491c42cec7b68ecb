// The public document entries: argument checks of Start, End on dead handles,
// the structure report, and a start that fails at every allocation in turn
// without leaving a block behind.
#include <string>

#include "pdf_open_support.h"

using pdftest::ByteSource;
using pdftest::CountingAllocator;
using pdftest::FileBuilder;
using pdftest::MessageLog;
using pdftest::OpenedDocument;

namespace {

std::string SmallFile() {
    FileBuilder b;
    b.Object(1, "<</Type/Catalog/Pages 2 0 R>>");
    b.Object(2, "<</Type/Pages/Kids[]/Count 0>>");
    auto entries = b.InUse({1, 2});
    entries[0] = {'f', 0, 65535};
    b.Table(entries, "/Size 3/Root 1 0 R");
    b.Object(2, "<</Type/Pages/Kids[]/Count 0/Updated true>>");
    b.Stream(3, b.InUse({2}), "/Size 4/Root 1 0 R/Info<</Title(direct)>>");
    return b.bytes;
}

}  // namespace

TEST(PdfOpenDocument, StartRefusesMissingOrBadArguments) {
    CountingAllocator allocator;
    ByteSource input;
    input.bytes = pdftest::Bytes(SmallFile());
    PDF_Document_S* document = reinterpret_cast<PDF_Document_S*>(&input);  // cleared by every Start
    auto alloc = CountingAllocator::alloc;
    auto release = CountingAllocator::free;
    auto read = pdftest::ReadBytes;
    EXPECT_EQ(PDF_ERR_NO_ALLOC, PDF_Document_Start(&document, nullptr, &allocator, release,
                                                   &allocator, read, &input, nullptr, 0, 0));
    EXPECT_EQ(nullptr, document);
    EXPECT_EQ(PDF_ERR_NO_FREE, PDF_Document_Start(&document, alloc, &allocator, nullptr, &allocator,
                                                  read, &input, nullptr, 0, 0));
    EXPECT_EQ(PDF_ERR_REPAIR_LEVEL, PDF_Document_Start(&document, alloc, &allocator, release,
                                                       &allocator, read, &input, nullptr, 0, 5));
    EXPECT_EQ(PDF_ERR_REPAIR_LEVEL, PDF_Document_Start(&document, alloc, &allocator, release,
                                                       &allocator, read, &input, nullptr, 0, -1));
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Document_Start(nullptr, alloc, &allocator, release, &allocator,
                                                   read, &input, nullptr, 0, 0));
    // No read callback: an empty document is not available.
    MessageLog log;
    EXPECT_EQ(
        PDF_ERR_ARGUMENT,
        PDF_Document_Start(&document, alloc, &allocator, release, &allocator, nullptr, nullptr,
                           MessageLog::Callback, reinterpret_cast<intptr_t>(&log), 0));
    EXPECT_EQ(nullptr, document);
    ASSERT_EQ(1u, log.messages.size());
    EXPECT_EQ(PDF_SEVERITY_ERROR, log.messages[0].severity);
    EXPECT_TRUE(allocator.live.empty());
    // Without a message callback a file still opens.
    ASSERT_EQ(0L, PDF_Document_Start(&document, alloc, &allocator, release, &allocator, read,
                                     &input, nullptr, 0, 2));
    EXPECT_EQ(0L, PDF_Document_End(&document));
    EXPECT_EQ(nullptr, document);
    EXPECT_TRUE(allocator.live.empty());
}

TEST(PdfOpenDocument, EndAndStructureCheckTheHandle) {
    OpenedDocument opened(SmallFile(), 2);
    ASSERT_EQ(0L, opened.status);
    PDF_Document_Structure_S structure{};
    EXPECT_EQ(PDF_ERR_BAD_HANDLE, PDF_Document_Get_Structure(nullptr, &structure));
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Document_Get_Structure(opened.document, nullptr));
    EXPECT_EQ(PDF_ERR_BAD_HANDLE, PDF_Document_End(nullptr));
    PDF_Document_S* none = nullptr;
    EXPECT_EQ(PDF_ERR_BAD_HANDLE, PDF_Document_End(&none));
    // A handle whose tag was overwritten is refused and nothing is freed.
    auto* tag = reinterpret_cast<uint64_t*>(opened.document);
    uint64_t saved = *tag;
    size_t blocks = opened.allocator.live.size();
    *tag = 0;
    PDF_Document_S* damaged = opened.document;
    EXPECT_EQ(PDF_ERR_BAD_HANDLE, PDF_Document_End(&damaged));
    EXPECT_EQ(PDF_ERR_BAD_HANDLE, PDF_Document_Get_Structure(damaged, &structure));
    EXPECT_EQ(blocks, opened.allocator.live.size());
    *tag = saved;
    structure = opened.Structure();
    EXPECT_EQ(5u, structure.version);
    EXPECT_EQ(4u,
              structure.objects);  // 1, 2, the stream 3 and the Info object made of the direct one
    EXPECT_EQ(4u, structure.size);
    EXPECT_EQ(PDF_XREF_KIND_HYBRID, structure.cross_reference);
    EXPECT_EQ(2u, structure.sections);
    EXPECT_EQ(0, structure.encrypted);
    EXPECT_EQ(1u, structure.warnings);  // the direct Info
}

TEST(PdfOpenDocument, EveryFailedAllocationLeavesNothingBehind) {
    // Each failed allocation of a start is an out-of-memory status with no
    // handle and no block left; the first run that meets no failure opens.
    std::string bytes = SmallFile();
    paperon::test::SweepAllocationFailures(
        [&](CountingAllocator& allocator) {
            ByteSource input(bytes);
            MessageLog log;
            PDF_Document_S* document = nullptr;
            long status =
                PDF_Document_Start(&document, CountingAllocator::alloc, &allocator,
                                   CountingAllocator::free, &allocator, pdftest::ReadBytes, &input,
                                   MessageLog::Callback, reinterpret_cast<intptr_t>(&log), 2);
            if (status == 0) return PDF_Document_End(&document);
            EXPECT_EQ(nullptr, document) << allocator.failAt;
            return status;
        },
        PDF_ERR_OUT_OF_MEMORY, 2000);
}
