// Creating and releasing boxes, their reference counts and the parsed
// structure the upper half hangs on them.
#include "boxes/box_record.h"
#include "runtime/memory_helpers.h"

namespace {

// Releases one reference of every sub-box and the list itself.
long ReleaseSubBoxes(JPM_Box_S* box, JPM_Memory_S* memory) {
    while (box->subBoxCount > 0) {
        // The entry leaves the list before its box is released, so code that reaches this list
        // again during the release, or a second call after a failure, does not meet it twice.
        // Entries not yet reached stay counted.
        JPM_Box_S* sub = box->subBoxes[box->subBoxCount - 1];
        --box->subBoxCount;
        if (long status = JPM_Box_Delete(&sub, memory)) return status;
    }
    box->subBoxCapacity = 0;
    return mrc::FreeAndClear(memory, &box->subBoxes);
}

// Each entry is emptied before its target is released, so a path leading back here finds null,
// which JPM_Box_Delete ignores.
long ReleaseLinks(JPM_Box_S* box, JPM_Memory_S* memory) {
    for (uint64_t i = 0; i < box->linkCount; ++i) {
        JPM_Box_S* target = box->links[i];
        box->links[i] = nullptr;
        if (long status = JPM_Box_Delete(&target, memory)) return status;
    }
    return mrc::FreeAndClear(memory, &box->links);
}

long ReleaseParam(JPM_Box_S* box, JPM_Memory_S* memory) {
    if (box->param == nullptr) return 0;
    // The hook works on the structure through the box, so param must still be set here. If the
    // hook fails, the structure stays attached.
    if (long status = mrc::boxes::CallParamReleaseHook(box, memory)) return status;
    return mrc::FreeAndClear(memory, &box->param);
}

// The last reference is gone: release everything the box owns, then the box.
long Destroy(JPM_Box_S** box, JPM_Memory_S* memory) {
    JPM_Box_S* record = *box;
    if (long status = JPM_Cache_Delete(&record->cache, memory)) return status;
    if (long status = JPM_Location_Delete(&record->readLocation, memory)) return status;
    if (long status = JPM_Location_Delete(&record->outputLocation, memory)) return status;
    if (long status = ReleaseLinks(record, memory)) return status;
    if (long status = ReleaseSubBoxes(record, memory)) return status;
    if (long status = ReleaseParam(record, memory)) return status;
    return mrc::FreeAndClear(memory, box);
}

}  // namespace

long JPM_Box_New_Create(JPM_Box_S** box, JPM_Memory_S* memory, uint64_t type) {
    if (box == nullptr) return 0;
    *box = nullptr;
    int superbox = 0;
    int links = 0;
    // Both type checks come before the allocation, so a failure here has nothing to free.
    if (long status = JPM_Box_Check_Super_Box(type, &superbox)) return status;
    if (long status = JPM_Box_Check_Contains_Link(type, &links)) return status;
    auto* record = mrc::AllocRecord<JPM_Box_S>(memory);
    if (record == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    record->type = type;
    record->superbox = superbox != 0;
    record->containsLinks = links != 0;
    record->localOutput = true;
    record->altered = true;
    record->empty = true;
    // This one reference belongs to the caller. JPM_Box_Insert_Sub_Box adds none and hands this
    // one over to the list.
    record->references = 1;
    *box = record;
    return 0;
}

long JPM_Box_New_Read(JPM_Box_S** box, JPM_Memory_S* memory, JPM_Data_Reference_S* reference,
                      uint64_t header_offset, int root) {
    if (box == nullptr) return 0;
    *box = nullptr;
    uint64_t contents = header_offset;
    // Contents are first taken to follow a short header: a box at 100 gets 108. The root has no
    // header, so its contents start at header_offset itself. An offset within 8 of the 64-bit
    // limit is refused.
    if (!root && !mrc::CheckedAdd(header_offset, 8, &contents)) return JPM_ERROR_INVALID_ARGUMENT;
    auto* record = mrc::AllocRecord<JPM_Box_S>(memory);
    if (record == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    if (long status = JPM_Location_New(&record->readLocation, memory)) {
        mrc::FreeAndClear(memory, &record);
        return status;
    }
    JPM_Location_Set(record->readLocation, memory, reference, contents, 0);
    // Only the root's type is known without parsing. Its first sub-box header lies where its
    // contents begin.
    if (root) {
        record->type = JPM_BOX_TYPE_ROOT;
        record->superbox = true;
        record->nextSubBoxOffset = header_offset;
    }
    record->localOutput = reference == nullptr;
    record->references = 1;
    *box = record;
    return 0;
}

long JPM_Box_Delete(JPM_Box_S** box, JPM_Memory_S* memory) {
    if (box == nullptr || *box == nullptr) return 0;
    JPM_Box_S* record = *box;
    if (record->references == 0) return 0;  // already being destroyed (a link cycle)
    if (record->references == 1) {
        // Set to 0 before Destroy, so that a release arriving here again during the destruction
        // stops at the test above.
        record->references = 0;
        return Destroy(box, memory);
    }
    --record->references;
    // A page collection still referenced only through links releases its
    // pages, which breaks the cycles page tables and locators make.
    if (record->type != JPM_BOX_TYPE_PCOL || record->preserve || record->subBoxes == nullptr)
        return 0;
    // Held meanwhile: the pages may drop the last links to the collection.
    ++record->references;
    // A collection held by one caller and by links from two pages starts at 3. The caller's
    // release gives 2 and the hold 3; if both pages are destroyed, their links bring it to 1, and
    // the decrement below reaches 0 and destroys it. Without the hold, it would be destroyed while
    // this loop still uses it.
    long status = ReleaseSubBoxes(record, memory);
    if (--record->references > 0) return status;
    long destroyed = Destroy(box, memory);
    return status != 0 ? status : destroyed;
}

long JPM_Box_Add_Ref(JPM_Box_S* box) {
    if (box != nullptr) ++box->references;
    return 0;
}

long JPM_Box_Get_Ref_Count(const JPM_Box_S* box, uint64_t* count) {
    if (box != nullptr && count != nullptr) *count = box->references;
    return 0;
}

// While set, giving up one of several references leaves a collection's pages alone. The last
// reference still destroys the box.
long JPM_Box_Set_Preserve(JPM_Box_S* box) {
    if (box != nullptr) box->preserve = true;
    return 0;
}

long JPM_Box_Clear_Preserve(JPM_Box_S* box) {
    if (box != nullptr) box->preserve = false;
    return 0;
}

// The box takes ownership of the structure, even when releasing the old one fails. Passing the
// present structure again does nothing, as releasing it would leave the box with a freed pointer.
long JPM_Box_Set_Param(JPM_Box_S* box, JPM_Memory_S* memory, void* structure) {
    if (box == nullptr || box->param == structure) return 0;
    long status = ReleaseParam(box, memory);
    box->param = structure;
    return status;
}

long JPM_Box_Get_Param(const JPM_Box_S* box, void** structure) {
    if (box == nullptr || structure == nullptr) return JPM_ERROR_INVALID_ARGUMENT;
    *structure = box->param;
    return 0;
}
