// Where a run of bytes lies: a data reference (not owned), offset and length.
#include "runtime/memory_helpers.h"
#include "runtime/records.h"

// A new location is all zero, which stands for the whole main file.
long JPM_Location_New(JPM_Location_S** location, JPM_Memory_S* memory) {
    if (location == nullptr) return 0;
    *location = mrc::AllocRecord<JPM_Location_S>(memory);
    return *location == nullptr ? JPM_ERROR_OUT_OF_MEMORY : 0;
}

// Frees the record alone; the data reference it points to belongs to someone else and must live as
// long as the location is used.
long JPM_Location_Delete(JPM_Location_S** location, JPM_Memory_S* memory) {
    if (location == nullptr || *location == nullptr) return 0;
    return mrc::FreeAndClear(memory, location);
}

// All three outputs are needed, or none is written. A null location reads like a new one: null
// reference, offset 0, length 0.
long JPM_Location_Get(const JPM_Location_S* location, JPM_Data_Reference_S** reference,
                      uint64_t* offset, uint64_t* length) {
    if (reference == nullptr || offset == nullptr || length == nullptr) return 0;
    *reference = location == nullptr ? nullptr : location->reference;
    *offset = location == nullptr ? 0 : location->offset;
    *length = location == nullptr ? 0 : location->length;
    return 0;
}

// The old reference is overwritten without being released.
long JPM_Location_Set(JPM_Location_S* location, JPM_Memory_S* /*memory*/,
                      JPM_Data_Reference_S* reference, uint64_t offset, uint64_t length) {
    if (location == nullptr) return 0;
    location->reference = reference;
    location->offset = offset;
    location->length = length;
    return 0;
}
