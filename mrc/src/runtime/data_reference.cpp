// Data references (an external file named by a URL) and their 1-based tables.
#include "runtime/memory_helpers.h"
#include "runtime/records.h"

namespace {
// The array grows by this many entries at a time.
constexpr uint32_t kTableGrowth = 16;
constexpr uint32_t kTableMaxCount = 0xFFFF;  // 16-bit count and indices
}  // namespace

// On success the reference owns `url` and deletes it with itself; on failure the URL stays with
// the caller. The index starts at 0 and the table at null.
long JPM_Data_Reference_New(JPM_Data_Reference_S** reference, JPM_Memory_S* memory,
                            JPM_URL_S* url) {
    if (reference == nullptr) return 0;
    auto* record = mrc::AllocRecord<JPM_Data_Reference_S>(memory);
    if (record == nullptr) {
        *reference = nullptr;
        return JPM_ERROR_OUT_OF_MEMORY;
    }
    record->url = url;
    *reference = record;
    return 0;
}

// Children go first, since they are reachable only through this record. Each freed child is
// cleared on the way, so a call repeated after a failure skips what is already gone. The recursion
// through JPM_Data_Reference_Table_Delete also releases the references of a nested table.
long JPM_Data_Reference_Delete(JPM_Data_Reference_S** reference, JPM_Memory_S* memory) {
    if (reference == nullptr || *reference == nullptr) return 0;
    long status = JPM_URL_Delete(&(*reference)->url, memory);
    if (status != 0) return status;
    status = JPM_Data_Reference_Table_Delete(&(*reference)->table, memory);
    if (status != 0) return status;
    return mrc::FreeAndClear(memory, reference);
}

long JPM_Data_Reference_Set_Index(JPM_Data_Reference_S* reference, uint16_t index) {
    if (reference != nullptr) reference->index = index;
    return 0;
}

long JPM_Data_Reference_Get_Index(const JPM_Data_Reference_S* reference, uint16_t* index) {
    if (reference != nullptr && index != nullptr) *index = reference->index;
    return 0;
}

JPM_URL_S* JPM_Data_Reference_Get_URL(const JPM_Data_Reference_S* reference) {
    return reference == nullptr ? nullptr : reference->url;
}

// A missing table is an error here, but *table is still set to null. The table stays owned by the
// reference, so the caller must not delete it.
long JPM_Data_Reference_Get_Table(const JPM_Data_Reference_S* reference, JPM_Memory_S* /*memory*/,
                                  JPM_Read_Data_S* /*read_data*/,
                                  JPM_Data_Reference_Table_S** table) {
    if (reference == nullptr || table == nullptr) return 0;
    *table = reference->table;
    return *table == nullptr ? JPM_ERROR_NO_TABLE : 0;
}

long JPM_Data_Reference_Table_New(JPM_Data_Reference_Table_S** table, uint16_t capacity,
                                  JPM_Memory_S* memory) {
    if (table == nullptr) return 0;
    auto* record = mrc::AllocRecord<JPM_Data_Reference_Table_S>(memory);
    if (record == nullptr) {
        *table = nullptr;
        return JPM_ERROR_OUT_OF_MEMORY;
    }
    // With capacity 0 no array is made; the first append then finds count equal to capacity and
    // allocates one.
    if (capacity > 0) {
        record->entries = mrc::AllocZeroedArray<JPM_Data_Reference_S*>(memory, capacity);
        if (record->entries == nullptr) {
            mrc::FreeAndClear(memory, &record);
            *table = nullptr;
            return JPM_ERROR_OUT_OF_MEMORY;
        }
        // Set only once the array exists, so capacity never promises slots that are not there.
        record->capacity = capacity;
    }
    *table = record;
    return 0;
}

long JPM_Data_Reference_Table_Delete(JPM_Data_Reference_Table_S** table, JPM_Memory_S* memory) {
    if (table == nullptr || *table == nullptr) return 0;
    JPM_Data_Reference_Table_S* record = *table;
    // The table owns its entries. If one fails to delete, the array and the table stay, and a
    // repeated call passes over the entries already cleared.
    for (uint32_t i = 0; i < record->count; ++i) {
        long status = JPM_Data_Reference_Delete(&record->entries[i], memory);
        if (status != 0) return status;
    }
    long status = mrc::FreeAndClear(memory, &record->entries);
    if (status != 0) return status;
    return mrc::FreeAndClear(memory, table);
}

uint16_t JPM_Data_Reference_Table_Get_Size(const JPM_Data_Reference_Table_S* table) {
    return table == nullptr ? 0 : table->count;
}

// An index outside 1 to count, 0 included, returns 0 and leaves *reference untouched, so the
// caller should set it to null beforehand to tell the cases apart.
long JPM_Data_Reference_Table_Get_Entry(const JPM_Data_Reference_Table_S* table, uint16_t index,
                                        JPM_Data_Reference_S** reference) {
    if (table == nullptr || reference == nullptr || index < 1 || index > table->count) return 0;
    *reference = table->entries[index - 1];
    return 0;
}

// Takes over `reference` only on success; after an error the caller still owns it. The reference's
// own index field is not set here.
long JPM_Data_Reference_Table_Append(JPM_Data_Reference_Table_S* table, JPM_Memory_S* memory,
                                     JPM_Data_Reference_S* reference) {
    if (table == nullptr) return 0;
    // A 16-bit count would wrap and hand out index 0, which names the main file.
    if (table->count >= kTableMaxCount) return JPM_ERROR_INVALID_ARGUMENT;
    if (table->count == table->capacity) {
        const size_t entry = sizeof(JPM_Data_Reference_S*);
        // Count equals capacity here, so the old size covers the whole array: a full table of 5
        // grows to 21 slots, the new ones null. On failure the old array stays in place and valid.
        void* grown = JPM_Memory_Realloc(memory, table->entries, table->count * entry,
                                         (table->count + kTableGrowth) * entry);
        if (grown == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
        table->entries = static_cast<JPM_Data_Reference_S**>(grown);
        table->capacity += kTableGrowth;
    }
    // The slot is the old count, and the new count is the entry's 1-based index: the first append
    // fills slot 0 and is fetched as 1.
    table->entries[table->count++] = reference;
    return 0;
}
