// Boxes read from other files to resolve pointer fields, so that a second
// pointer to the same box finds the box already read.
#include "jpm/jpm_file_record.h"
#include "runtime/data_message.h"
#include "runtime/memory_helpers.h"

namespace {

// Resolves pointers to boxes in other files and keeps a list of such boxes for reuse. A lookup
// first drops entries that have left the root, then searches by data reference and offset. A hit
// is type-checked and linked at once; a miss is read, checked, appended to the root, listed,
// loaded with its sub-boxes and then linked. Boxes read in another way enter the list through the
// add call.
constexpr uint64_t kGrowth = 16;
constexpr uint64_t kJp2c = JPM_BOX_TYPE_JP2C;
constexpr uint64_t kFtbl = JPM_BOX_TYPE('f', 't', 'b', 'l');

}  // namespace

struct JPM_Box_Links_Extern_S {
    JPM_Box_S** boxes;  // not owned: the file's root holds them
    // Slots from 0 up to count hold boxes; those from there up to capacity are spare.
    uint64_t count;
    uint64_t capacity;
};

namespace {

// Makes room for at least one more entry, so the caller can store at boxes[count] directly. The
// fields change after the reallocation has succeeded, so a failure keeps the old pointer and
// capacity. Capacity goes 0, 16, 32.
long Grow(JPM_Box_Links_Extern_S* registry, JPM_Memory_S* memory) {
    if (registry->count < registry->capacity) return 0;
    uint64_t oldBytes = 0;
    uint64_t newBytes = 0;
    const uint64_t grown = registry->capacity + kGrowth;
    // Both products are checked for overflow, and the new one also against size_t, which may be
    // narrower than 64 bits.
    if (!mrc::CheckedMul(registry->capacity, sizeof(JPM_Box_S*), &oldBytes) ||
        !mrc::CheckedMul(grown, sizeof(JPM_Box_S*), &newBytes) || newBytes > SIZE_MAX)
        return JPM_ERROR_OUT_OF_MEMORY;
    void* block = JPM_Memory_Realloc(memory, registry->boxes, static_cast<size_t>(oldBytes),
                                     static_cast<size_t>(newBytes));
    if (block == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    registry->boxes = static_cast<JPM_Box_S**>(block);
    registry->capacity = grown;
    return 0;
}

// The recorded box of `reference` whose header starts at `offset`, or null.
long Find(JPM_Box_Links_Extern_S* registry, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
          const JPM_Data_Reference_S* reference, uint64_t offset, JPM_Box_S** found) {
    *found = nullptr;
    for (uint64_t i = 0; i < registry->count; ++i) {
        JPM_Data_Reference_S* where = nullptr;
        uint64_t at = 0;
        if (long status =
                JPM_Box_Get_Read_Offset(registry->boxes[i], memory, readData, &where, &at))
            return status;
        // References are compared by address, so two reference objects for one file count as
        // different places.
        if (where == reference && at == offset) {
            *found = registry->boxes[i];
            return 0;
        }
    }
    return 0;
}

// Forgets recorded boxes that are no longer top-level boxes of the file: they
// may have been released since (pointers are compared, never followed).
long Prune(JPM_Box_Links_Extern_S* registry, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
           JPM_Box_S* root) {
    uint64_t count = 0;
    if (long status = JPM_Box_Get_Num_Sub_Boxes(root, memory, readData, &count)) return status;
    // Entries are packed in place: kept does not pass i, so no unread entry is overwritten. From
    // A, B, C with B gone, C moves to slot 1 and count becomes 2.
    uint64_t kept = 0;
    for (uint64_t i = 0; i < registry->count; ++i) {
        bool present = false;
        // Each recorded pointer is looked for among the root's direct sub-boxes, so the cost grows
        // with the product of both counts.
        for (uint64_t j = 0; j < count && !present; ++j) {
            JPM_Box_S* sub = nullptr;
            if (long status = JPM_Box_Get_Sub_Box(root, memory, readData, j, &sub)) return status;
            present = sub == registry->boxes[i];
        }
        if (present) registry->boxes[kept++] = registry->boxes[i];
    }
    registry->count = kept;
    return 0;
}

}  // namespace

long JPM_Box_Links_Extern_New(JPM_Box_Links_Extern_S** registry, JPM_Memory_S* memory) {
    if (registry == nullptr) return 0;
    *registry = mrc::AllocRecord<JPM_Box_Links_Extern_S>(memory);
    return *registry == nullptr ? JPM_ERROR_OUT_OF_MEMORY : 0;
}

// Frees the array and the record but no box. A null or already deleted registry is accepted.
long JPM_Box_Links_Extern_Delete(JPM_Box_Links_Extern_S** registry, JPM_Memory_S* memory) {
    if (registry == nullptr || *registry == nullptr) return 0;
    if (long status = mrc::FreeAndClear(memory, &(*registry)->boxes)) return status;
    return mrc::FreeAndClear(memory, registry);
}

// Does not look for an earlier entry, so adding a box twice gives two entries, of which the search
// returns the first.
long JPM_Box_Links_Extern_Add(JPM_Box_Links_Extern_S* registry, JPM_Memory_S* memory,
                              JPM_Box_S* box) {
    if (registry == nullptr || box == nullptr) return 0;
    JPM_Location_S* location = nullptr;
    JPM_Box_Get_Read_Location(box, memory, nullptr, &location);
    JPM_Data_Reference_S* reference = nullptr;
    uint64_t offset = 0;
    uint64_t length = 0;
    JPM_Location_Get(location, &reference, &offset, &length);
    // A null reference marks a box of the main file, which has no place in this list.
    if (reference == nullptr) return 0;
    if (long status = Grow(registry, memory)) return status;
    registry->boxes[registry->count++] = box;
    return 0;
}

long JPM_Box_Links_Extern_Resolve(JPM_Box_Links_Extern_S* registry, JPM_File_S* file,
                                  JPM_Box_S* root, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                  JPM_Box_S* holder, uint64_t link, uint64_t offset,
                                  uint64_t /*length*/, JPM_Data_Reference_S* reference,
                                  uint64_t type) {
    if (registry == nullptr || root == nullptr || holder == nullptr) return 0;
    // Find asks each recorded box for its offset, so released boxes must be out of the list by
    // then.
    if (long status = Prune(registry, memory, read_data, root)) return status;
    JPM_Box_S* target = nullptr;
    if (long status = Find(registry, memory, read_data, reference, offset, &target)) return status;
    if (target != nullptr) {
        uint64_t found = 0;
        if (long status = JPM_Box_Get_Type(target, memory, read_data, &found)) return status;
        // A box found in the list must have the wanted type, except that a pointer asking for jp2c
        // may land on an ftbl.
        if (found != type && !(type == kJp2c && found == kFtbl))
            return mrc::TellData(read_data, JPM_ERROR_LINK_TARGET,
                                 "a pointer into another file names a '%s' box where a '%s' box "
                                 "belongs",
                                 mrc::TypeText(found).text, mrc::TypeText(type).text);
        return JPM_Box_Set_Link(holder, memory, link, target);
    }
    // The box is read from its offset; the length given by the pointer is not used.
    if (long status = JPM_Box_New_Read(&target, memory, reference, offset, 0))
        return status != JPM_ERROR_INVALID_ARGUMENT
                   ? status
                   : mrc::TellData(read_data, status,
                                   "a pointer names a box at offset %llu, past what a file holds",
                                   static_cast<unsigned long long>(offset));
    uint64_t found = 0;
    long status = JPM_Box_Get_Type(target, memory, read_data, &found);
    if (status == 0 && found != type)
        status = mrc::TellData(read_data, JPM_ERROR_LINK_TARGET,
                               "a pointer into another file names a '%s' box at offset %llu "
                               "where a '%s' box belongs",
                               mrc::TypeText(found).text, static_cast<unsigned long long>(offset),
                               mrc::TypeText(type).text);
    // Room is made before the insertion, so recording the box cannot fail once the root has it.
    if (status == 0) status = Grow(registry, memory);
    uint64_t index = 0;
    // The current count is the position of the new last sub-box, and the same index loads its
    // contents below.
    if (status == 0) status = JPM_Box_Get_Num_Sub_Boxes(root, memory, read_data, &index);
    if (status == 0) status = JPM_Box_Insert_Sub_Box(root, memory, read_data, target, index);
    // Until the insertion succeeds the box belongs to this function, so a failure in one of the
    // steps since the read releases it here.
    if (status != 0) {
        JPM_Box_Delete(&target, memory);
        return status;
    }
    // Recorded before its subtree is read, so that links back to it find it.
    registry->boxes[registry->count++] = target;
    // The root holds the box by now: a failure leaves it in the tree and in the list, with the
    // holder's link not yet set.
    if (long failed = JPM_File_Get_Single_Sub_Box(file, root, memory, read_data, index))
        return failed;
    return JPM_Box_Set_Link(holder, memory, link, target);
}
