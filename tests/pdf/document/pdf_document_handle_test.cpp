// The document handle: the order of Start's checks, its failure to allocate
// the handle, and entries on a handle whose tag was overwritten.
#include <string>

#include "pdf_open_support.h"

namespace {

using pdftest::CountingAllocator;
using pdftest::MessageLog;

// Each check answers before anything is allocated, in the order: no alloc
// callback, no release callback, a repair level above 4.
TEST(PdfDocumentHandle, StartChecksItsArgumentsInOrder) {
    const struct {
        bool alloc;
        bool release;
        int8_t level;
        long status;
    } rows[] = {
        {false, false, 5, PDF_ERR_NO_ALLOC},
        {false, true, 0, PDF_ERR_NO_ALLOC},
        {true, false, 5, PDF_ERR_NO_FREE},
        {true, false, 0, PDF_ERR_NO_FREE},
        {true, true, 5, PDF_ERR_REPAIR_LEVEL},
        {true, true, 127, PDF_ERR_REPAIR_LEVEL},
        {true, true, 4, 0},
        {true, true, 0, 0},
    };
    for (const auto& row : rows) {
        CountingAllocator allocator;
        MessageLog log;
        PDF_Document_S* document = reinterpret_cast<PDF_Document_S*>(&log);
        EXPECT_EQ(row.status,
                  PDF_Document_Start(&document, row.alloc ? CountingAllocator::alloc : nullptr,
                                     &allocator, row.release ? CountingAllocator::free : nullptr,
                                     &allocator, nullptr, nullptr, MessageLog::Callback,
                                     reinterpret_cast<intptr_t>(&log), row.level))
            << int(row.level);
        if (row.status != 0) {
            EXPECT_EQ(nullptr, document);
            EXPECT_EQ(0u, allocator.calls) << "checked before any allocation";
            EXPECT_TRUE(log.messages.empty());
        } else {
            ASSERT_NE(nullptr, document);
            EXPECT_EQ(0L, PDF_Document_End(&document));
            EXPECT_EQ(nullptr, document);
        }
        EXPECT_TRUE(allocator.live.empty());
    }
}

// The handle itself cannot be allocated: -7 with its message, a null handle
// and nothing left allocated; without a message callback the same, silently.
// Every later refusal of an empty Start also leaves nothing behind.
TEST(PdfDocumentHandle, StartWithoutMemoryForTheHandle) {
    bool reported = false;
    for (size_t failAt = 1; failAt < 64 && !reported; ++failAt) {
        CountingAllocator allocator;
        allocator.failAt = failAt;
        MessageLog log;
        PDF_Document_S* document = nullptr;
        long status = PDF_Document_Start(&document, CountingAllocator::alloc, &allocator,
                                         CountingAllocator::free, &allocator, nullptr, nullptr,
                                         MessageLog::Callback, reinterpret_cast<intptr_t>(&log), 0);
        if (allocator.calls < failAt) {
            EXPECT_EQ(0L, status);
            EXPECT_EQ(0L, PDF_Document_End(&document));
            break;
        }
        EXPECT_EQ(PDF_ERR_OUT_OF_MEMORY, status) << failAt;
        EXPECT_EQ(nullptr, document);
        EXPECT_TRUE(allocator.live.empty()) << failAt;
        for (const auto& m : log.messages) {
            if (m.text != "Unable to allocate document handle!") continue;
            reported = true;
            EXPECT_EQ(PDF_ERR_OUT_OF_MEMORY, m.code);
            EXPECT_EQ(PDF_SEVERITY_ERROR, m.severity);
            EXPECT_EQ(1u, log.messages.size());
            // The same refusal without a message callback.
            CountingAllocator quiet;
            quiet.failAt = failAt;
            EXPECT_EQ(PDF_ERR_OUT_OF_MEMORY,
                      PDF_Document_Start(&document, CountingAllocator::alloc, &quiet,
                                         CountingAllocator::free, &quiet, nullptr, nullptr, nullptr,
                                         0, 0));
            EXPECT_EQ(nullptr, document);
            EXPECT_TRUE(quiet.live.empty());
        }
    }
    EXPECT_TRUE(reported) << "no refused allocation was the handle's";
}

// Entries that test the tag refuse a handle whose tag was overwritten with
// -1 and change nothing; End on it frees nothing, and the handle still ends
// normally once its tag is back.
TEST(PdfDocumentHandle, OverwrittenTagIsRefusedAndFreesNothing) {
    CountingAllocator allocator;
    PDF_Document_S* document = nullptr;
    ASSERT_EQ(0L, PDF_Document_Start(&document, CountingAllocator::alloc, &allocator,
                                     CountingAllocator::free, &allocator, nullptr, nullptr, nullptr,
                                     0, 0));
    const double letter[4] = {0, 0, 8.5, 11};
    ASSERT_EQ(0L, PDF_Document_Add_Page(document, letter, 0, 0, nullptr, 1.0));
    auto* tag = reinterpret_cast<uint64_t*>(document);
    const uint64_t saved = *tag;
    for (uint64_t overwritten : {uint64_t{0}, saved + 1, ~saved}) {
        *tag = overwritten;
        size_t blocks = allocator.live.size();
        size_t frees = allocator.frees;
        uint8_t rotation = 9;
        PDF_Document_S* copy = document;
        EXPECT_EQ(PDF_ERR_BAD_HANDLE, PDF_Document_End(&copy));
        EXPECT_EQ(document, copy) << "the caller's variable is left alone";
        EXPECT_EQ(PDF_ERR_BAD_HANDLE,
                  PDF_Document_Set_Page_Property(document, 0, PDF_PAGE_PROPERTY_ROTATE, 1));
        EXPECT_EQ(PDF_ERR_BAD_HANDLE,
                  PDF_Document_Get_Page_Property(document, 0, PDF_PAGE_PROPERTY_ROTATE, &rotation));
        EXPECT_EQ(0u, rotation);
        EXPECT_EQ(PDF_ERR_BAD_HANDLE,
                  PDF_Document_Set_Property(document, PDF_PROPERTY_VERSION_LIMIT, 5));
        EXPECT_EQ(blocks, allocator.live.size());
        EXPECT_EQ(frees, allocator.frees);
    }
    *tag = saved;
    uint8_t rotation = 9;
    EXPECT_EQ(0L, PDF_Document_Get_Page_Property(document, 0, PDF_PAGE_PROPERTY_ROTATE, &rotation));
    EXPECT_EQ(0u, rotation) << "the refused Set changed nothing";
    unsigned long limit = 9;
    EXPECT_EQ(0L, PDF_Document_Get_Property(document, PDF_PROPERTY_VERSION_LIMIT, &limit));
    EXPECT_NE(5u, limit);
    EXPECT_EQ(0L, PDF_Document_End(&document));
    EXPECT_EQ(nullptr, document);
    EXPECT_TRUE(allocator.live.empty());
}

}  // namespace
