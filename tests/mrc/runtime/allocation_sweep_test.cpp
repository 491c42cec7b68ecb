// Every constructor, alone and in the chains the box code builds, fails
// cleanly at each allocation: -72, null output, nothing left allocated.
#include "counting_allocator.h"
#include "mrc/mrc.h"
#include "test_support.h"

namespace {

using paperon::test::CountingAllocator;
using paperon::test::SweepAllocationFailures;

// Neither callback runs in this sweep, because the wrappers are only created and deleted, so
// returning 0 is enough. They still have to be real functions: with a null callback the
// constructor reports success without creating a wrapper, and its allocation would drop out of the
// sweep.
uint64_t ReadNothing(unsigned char*, uint64_t, uint64_t, const char*, void*) { return 0; }
uint64_t WriteNothing(const unsigned char*, uint64_t, uint64_t, const char*, void*) { return 0; }

// Builds a context, a table of three named references, a location, a string
// and both wrappers, then deletes them all; the first failure is returned.
long BuildEverything(CountingAllocator& allocator) {
    JPM_Memory_S* memory = nullptr;
    long status = JPM_Memory_New(&memory, CountingAllocator::alloc, &allocator,
                                 CountingAllocator::free, &allocator);
    // Without a context nothing below can be built or freed, so this is the only early return.
    if (status != 0) {
        EXPECT_EQ(nullptr, memory);
        return status;
    }
    JPM_Data_Reference_Table_S* table = nullptr;
    JPM_Location_S* location = nullptr;
    JPM_String_S* string = nullptr;
    JPM_Read_Data_S* read = nullptr;
    JPM_Write_Data_S* write = nullptr;
    // Room for one entry makes the second append grow the table, which brings the growth
    // allocation into the sweep as well.
    status = JPM_Data_Reference_Table_New(&table, 1, memory);
    for (int i = 0; i < 3 && status == 0; ++i) {
        JPM_URL_S* url = nullptr;
        status = JPM_URL_New(&url, memory, "external.jp2");
        if (status != 0) {
            EXPECT_EQ(nullptr, url);
            break;
        }
        JPM_Data_Reference_S* reference = nullptr;
        status = JPM_Data_Reference_New(&reference, memory, url);
        if (status != 0) {
            EXPECT_EQ(nullptr, reference);
            // The reference was not created, so the URL still belongs to this function. Once
            // JPM_Data_Reference_New succeeds, the reference owns the URL and releases it when
            // deleted.
            JPM_URL_Delete(&url, memory);
            break;
        }
        status = JPM_Data_Reference_Table_Append(table, memory, reference);
        // A refused append leaves the reference with the caller. After a successful one the table
        // owns it, and deleting it here as well would free it twice.
        if (status != 0) JPM_Data_Reference_Delete(&reference, memory);
    }
    if (status == 0) status = JPM_Location_New(&location, memory);
    if (status == 0) status = JPM_String_New(&string, memory, "text");
    if (status == 0) status = JPM_Read_Data_New(&read, memory, ReadNothing, nullptr);
    if (status == 0) status = JPM_Write_Data_New(&write, memory, WriteNothing, nullptr);

    // Success and failure both come through here. Objects that were never reached are still null,
    // and deleting those must report success too. The context goes last because the other deletes
    // free their blocks through it.
    EXPECT_STATUS_OK(JPM_Write_Data_Delete(&write, memory));
    EXPECT_STATUS_OK(JPM_Read_Data_Delete(&read, memory));
    EXPECT_STATUS_OK(JPM_String_Delete(&string, memory));
    EXPECT_STATUS_OK(JPM_Location_Delete(&location, memory));
    EXPECT_STATUS_OK(JPM_Data_Reference_Table_Delete(&table, memory));
    EXPECT_STATUS_OK(JPM_Memory_Delete(&memory));
    return status;
}

TEST(MrcRuntimeAllocation, EveryFailureGivesMinus72AndLeaksNothing) {
    SweepAllocationFailures(BuildEverything, JPM_ERROR_OUT_OF_MEMORY);
}

}  // namespace
