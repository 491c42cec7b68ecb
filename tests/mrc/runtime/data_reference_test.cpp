// Data references and their 1-based tables.
#include "runtime/memory_fixture.h"
#include "runtime/records.h"

namespace {

using MrcDataReference = mrc_test::CountedMemory;

// Makes a URL and hands it to a new reference, which owns it from then on, so callers delete only
// the reference or the table that takes it. The checks are EXPECT rather than ASSERT because a
// fatal assertion cannot be used in a function that returns a value.
JPM_Data_Reference_S* NewReference(JPM_Memory_S* memory, const char* text) {
    JPM_URL_S* url = nullptr;
    EXPECT_STATUS_OK(JPM_URL_New(&url, memory, text));
    JPM_Data_Reference_S* reference = nullptr;
    EXPECT_STATUS_OK(JPM_Data_Reference_New(&reference, memory, url));
    return reference;
}

TEST_F(MrcDataReference, IndexUrlAndMissingTable) {
    JPM_Data_Reference_S* reference = NewReference(memory_, "a.jp2");
    EXPECT_STREQ("a.jp2", JPM_URL_Get_Location(JPM_Data_Reference_Get_URL(reference)));
    // Starting from 99 shows that the 0 below was really written by the call.
    uint16_t index = 99;
    EXPECT_STATUS_OK(JPM_Data_Reference_Get_Index(reference, &index));
    EXPECT_EQ(0u, index);
    EXPECT_STATUS_OK(JPM_Data_Reference_Set_Index(reference, 3));
    EXPECT_STATUS_OK(JPM_Data_Reference_Get_Index(reference, &index));
    EXPECT_EQ(3u, index);

    // This address is only compared, never followed. It tells an output set to null apart from one
    // that was not written.
    auto* table = reinterpret_cast<JPM_Data_Reference_Table_S*>(0x1);
    EXPECT_STATUS(JPM_ERROR_NO_TABLE,
                  JPM_Data_Reference_Get_Table(reference, memory_, nullptr, &table));
    EXPECT_EQ(nullptr, table);
    table = reinterpret_cast<JPM_Data_Reference_Table_S*>(0x1);
    // A null reference succeeds and leaves the output as it was, while a reference without a table
    // gives an error and a null output.
    EXPECT_STATUS_OK(JPM_Data_Reference_Get_Table(nullptr, memory_, nullptr, &table));
    EXPECT_EQ(reinterpret_cast<JPM_Data_Reference_Table_S*>(0x1), table);

    // An attached table is deleted with its reference.
    ASSERT_STATUS_OK(JPM_Data_Reference_Table_New(&reference->table, 2, memory_));
    // Ownership now forms a chain: the outer reference owns the table, and the table owns the
    // "b.jp2" reference with its URL. The single delete below has to release them all, which the
    // fixture checks at teardown.
    ASSERT_STATUS_OK(
        JPM_Data_Reference_Table_Append(reference->table, memory_, NewReference(memory_, "b.jp2")));
    EXPECT_STATUS_OK(JPM_Data_Reference_Get_Table(reference, memory_, nullptr, &table));
    EXPECT_EQ(reference->table, table);
    EXPECT_STATUS_OK(JPM_Data_Reference_Delete(&reference, memory_));
    EXPECT_EQ(nullptr, reference);
}

TEST_F(MrcDataReference, TableIsOneBasedAndGrowsBySixteen) {
    JPM_Data_Reference_Table_S* table = nullptr;
    ASSERT_STATUS_OK(JPM_Data_Reference_Table_New(&table, 16, memory_));
    JPM_Data_Reference_S* added[17] = {};
    for (int i = 0; i < 17; ++i) {
        added[i] = NewReference(memory_, "x");
        ASSERT_STATUS_OK(JPM_Data_Reference_Table_Append(table, memory_, added[i]));
        // The size after an append is the new entry's 1-based position, so the first reference
        // gets index 1 and the last gets 17.
        JPM_Data_Reference_Set_Index(added[i], JPM_Data_Reference_Table_Get_Size(table));
        // Appends 0 to 15 fill the initial room. The one at i = 16 finds the table full and raises
        // the capacity from 16 to 32.
        EXPECT_EQ(i < 16 ? 16u : 32u, table->capacity) << i;
    }
    EXPECT_EQ(17u, JPM_Data_Reference_Table_Get_Size(table));

    auto* sentinel = reinterpret_cast<JPM_Data_Reference_S*>(0x1);
    // These are the nearest indexes outside the valid range 1 to 17. The lookup still returns
    // success and does not touch the output, so a caller must set the entry to null beforehand to
    // notice a miss.
    for (uint16_t index : {0, 18}) {
        JPM_Data_Reference_S* entry = sentinel;
        EXPECT_STATUS_OK(JPM_Data_Reference_Table_Get_Entry(table, index, &entry));
        EXPECT_EQ(sentinel, entry) << index;
    }
    // Entries 16 and 17 lie on either side of the growth, which shows that the old entries were
    // carried over and the new one follows them.
    for (uint16_t index : {1, 16, 17}) {
        JPM_Data_Reference_S* entry = nullptr;
        EXPECT_STATUS_OK(JPM_Data_Reference_Table_Get_Entry(table, index, &entry));
        EXPECT_EQ(added[index - 1], entry) << index;
    }
    EXPECT_STATUS_OK(JPM_Data_Reference_Table_Delete(&table, memory_));
    EXPECT_EQ(nullptr, table);
}

TEST_F(MrcDataReference, TableWithoutCapacityStartsEmpty) {
    JPM_Data_Reference_Table_S* table = nullptr;
    ASSERT_STATUS_OK(JPM_Data_Reference_Table_New(&table, 0, memory_));
    // No entry array exists until the first append, which then makes room for sixteen.
    EXPECT_EQ(nullptr, table->entries);
    EXPECT_EQ(0u, JPM_Data_Reference_Table_Get_Size(table));
    ASSERT_STATUS_OK(JPM_Data_Reference_Table_Append(table, memory_, NewReference(memory_, "y")));
    EXPECT_EQ(16u, table->capacity);
    EXPECT_EQ(1u, JPM_Data_Reference_Table_Get_Size(table));
    EXPECT_STATUS_OK(JPM_Data_Reference_Table_Delete(&table, memory_));
}

TEST_F(MrcDataReference, FailedGrowthKeepsTheEntries) {
    JPM_Data_Reference_Table_S* table = nullptr;
    ASSERT_STATUS_OK(JPM_Data_Reference_Table_New(&table, 1, memory_));
    JPM_Data_Reference_S* first = NewReference(memory_, "first");
    ASSERT_STATUS_OK(JPM_Data_Reference_Table_Append(table, memory_, first));
    // The second reference is made before the failure is armed, because its own allocations would
    // otherwise use it up.
    JPM_Data_Reference_S* second = NewReference(memory_, "second");
    FailNextAllocation();
    // The table is full at one entry, so this append must allocate. When that fails the reference
    // stays with the caller, which is why the same one can be appended again below.
    EXPECT_STATUS(JPM_ERROR_OUT_OF_MEMORY, JPM_Data_Reference_Table_Append(table, memory_, second));
    EXPECT_EQ(1u, JPM_Data_Reference_Table_Get_Size(table));
    EXPECT_EQ(1u, table->capacity);
    JPM_Data_Reference_S* entry = nullptr;
    EXPECT_STATUS_OK(JPM_Data_Reference_Table_Get_Entry(table, 1, &entry));
    EXPECT_EQ(first, entry);
    // The table is still usable once memory is back.
    ASSERT_STATUS_OK(JPM_Data_Reference_Table_Append(table, memory_, second));
    EXPECT_EQ(2u, JPM_Data_Reference_Table_Get_Size(table));
    EXPECT_STATUS_OK(JPM_Data_Reference_Table_Delete(&table, memory_));
}

TEST_F(MrcDataReference, FullTableRefusesAnotherReference) {
    JPM_Data_Reference_Table_S* table = nullptr;
    ASSERT_STATUS_OK(JPM_Data_Reference_Table_New(&table, 0, memory_));
    // Entry indexes are 16 bits wide, so 0xFFFF is the last position that can be named. Setting
    // the fields directly avoids creating 65535 references.
    table->count = 0xFFFF;  // as if full; entries are never touched on refusal
    table->capacity = 0xFFFF;
    EXPECT_STATUS(JPM_ERROR_INVALID_ARGUMENT,
                  JPM_Data_Reference_Table_Append(table, memory_, nullptr));
    // The entry array was never allocated, so the count must be back at 0 before the delete, which
    // would otherwise have entries to release that do not exist.
    table->count = 0;
    table->capacity = 0;
    EXPECT_STATUS_OK(JPM_Data_Reference_Table_Delete(&table, memory_));
}

}  // namespace
