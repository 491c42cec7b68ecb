// Pointer fields into the same file, kept until the whole box tree is loaded
// and then matched with the boxes whose headers start at their offsets.
#include <algorithm>

#include "mrc/jpm.h"
#include "runtime/data_message.h"
#include "runtime/memory_helpers.h"

namespace {

// Collects pointers to offsets in the same file and turns them into links during a walk of the box
// tree. Each added entry takes a reference on its holder and is placed by offset. The walk
// compares each header start with the smallest pending offset, at the end of the list, so matched
// entries come off without shifting the rest. Resolving from the root treats leftovers as an
// error, while from another box they stay pending.
constexpr uint64_t kGrowth = 16;
constexpr uint64_t kFtbl = JPM_BOX_TYPE('f', 't', 'b', 'l');

struct PendingLink {
    JPM_Box_S* holder;  // holds one reference while pending
    // Handed unchanged to JPM_Box_Set_Link when the target is found.
    uint64_t link;
    uint64_t offset;
    // The box type the pointer has to land on, checked once the offset matches.
    uint64_t type;
};

}  // namespace

// Sorted by descending offset: the next box of a walk in file order resolves
// the entries at the end.
struct JPM_Box_Links_Local_S {
    PendingLink* entries;
    uint64_t count;
    uint64_t capacity;
};

namespace {

// Guarantees one free slot past the last entry, which the shift in JPM_Box_Links_Local_Add writes
// into.
long Grow(JPM_Box_Links_Local_S* registry, JPM_Memory_S* memory) {
    if (registry->count < registry->capacity) return 0;
    uint64_t oldBytes = 0;
    uint64_t newBytes = 0;
    const uint64_t grown = registry->capacity + kGrowth;
    if (!mrc::CheckedMul(registry->capacity, sizeof(PendingLink), &oldBytes) ||
        !mrc::CheckedMul(grown, sizeof(PendingLink), &newBytes) || newBytes > SIZE_MAX)
        return JPM_ERROR_OUT_OF_MEMORY;
    void* block = JPM_Memory_Realloc(memory, registry->entries, static_cast<size_t>(oldBytes),
                                     static_cast<size_t>(newBytes));
    if (block == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    registry->entries = static_cast<PendingLink*>(block);
    registry->capacity = grown;
    return 0;
}

// The count goes down before the release, so a failed release does not lead to a second one for
// the same entry.
long DropLast(JPM_Box_Links_Local_S* registry, JPM_Memory_S* memory) {
    JPM_Box_S* holder = registry->entries[--registry->count].holder;
    return JPM_Box_Delete(&holder, memory);
}

// Resolves the pending links that name the header start of `box`, then walks
// its sub-boxes while links remain.
long Walk(JPM_Box_Links_Local_S* registry, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
          JPM_Box_S* box, bool root) {
    JPM_Data_Reference_S* reference = nullptr;
    uint64_t offset = 0;
    JPM_Location_S* location = nullptr;
    if (long status = JPM_Box_Get_Read_Location(box, memory, readData, &location)) return status;
    // The root is not a target for pointers, and a box without a read location has no offset to
    // compare.
    if (!root && location != nullptr) {
        if (long status = JPM_Box_Get_Read_Offset(box, memory, readData, &reference, &offset))
            return status;
    }
    // A non-null reference means the box was read from another file, whose offsets must not be
    // matched with this file's. Its sub-boxes are still walked.
    if (!root && location != nullptr && reference == nullptr) {
        uint64_t type = 0;
        if (long status = JPM_Box_Get_Type(box, memory, readData, &type)) return status;
        // Several pointers may name one box, so the loop runs until the smallest pending offset
        // lies further on. With 900, 400, 400 pending, a box at 400 takes two entries, one at 500
        // takes none, and one at 950 finds 900 left behind and reports it.
        while (registry->count > 0) {
            const PendingLink& next = registry->entries[registry->count - 1];
            if (next.offset > offset) break;
            if (next.offset < offset)  // inside a box
                return mrc::TellData(readData, JPM_ERROR_LINK_TARGET,
                                     "a pointer names offset %llu, where no box starts",
                                     static_cast<unsigned long long>(next.offset));
            // A link to a box of another type could close a reference cycle
            // (a header pointing at itself) that nothing would ever release.
            if (next.type != type && !(next.type == JPM_BOX_TYPE_JP2C && type == kFtbl))
                return mrc::TellData(readData, JPM_ERROR_LINK_TARGET,
                                     "a pointer names the '%s' box at offset %llu where a '%s' "
                                     "box belongs",
                                     mrc::TypeText(type).text,
                                     static_cast<unsigned long long>(offset),
                                     mrc::TypeText(next.type).text);
            // The link is set while the entry still has its reference on the holder; dropping the
            // entry first could release the holder too early.
            if (long status = JPM_Box_Set_Link(next.holder, memory, next.link, box)) return status;
            if (long status = DropLast(registry, memory)) return status;
        }
    }
    // Sub-boxes come after the box itself because its header precedes its contents in the file,
    // which keeps the offsets of the walk rising.
    uint64_t count = 0;
    if (long status = JPM_Box_Get_Num_Sub_Boxes(box, memory, readData, &count)) return status;
    for (uint64_t i = 0; i < count && registry->count > 0; ++i) {
        JPM_Box_S* sub = nullptr;
        if (long status = JPM_Box_Get_Sub_Box(box, memory, readData, i, &sub)) return status;
        if (long status = Walk(registry, memory, readData, sub, false)) return status;
    }
    return 0;
}

}  // namespace

long JPM_Box_Links_Local_New(JPM_Box_Links_Local_S** registry, JPM_Memory_S* memory) {
    if (registry == nullptr) return 0;
    *registry = mrc::AllocRecord<JPM_Box_Links_Local_S>(memory);
    return *registry == nullptr ? JPM_ERROR_OUT_OF_MEMORY : 0;
}

// Gives back the holder references before the array goes, since the entries are what records them.
// A failed release returns early with the registry still in place.
long JPM_Box_Links_Local_Delete(JPM_Box_Links_Local_S** registry, JPM_Memory_S* memory) {
    if (registry == nullptr || *registry == nullptr) return 0;
    while ((*registry)->count > 0)
        if (long status = DropLast(*registry, memory)) return status;
    if (long status = mrc::FreeAndClear(memory, &(*registry)->entries)) return status;
    return mrc::FreeAndClear(memory, registry);
}

long JPM_Box_Links_Local_Add(JPM_Box_Links_Local_S* registry, JPM_Memory_S* memory,
                             JPM_Box_S* holder, uint64_t link, uint64_t offset, uint64_t type) {
    if (registry == nullptr || holder == nullptr) return 0;
    if (long status = Grow(registry, memory)) return status;
    PendingLink* begin = registry->entries;
    PendingLink* end = begin + registry->count;
    // After every entry whose offset is at least this one's.
    PendingLink* at =
        std::find_if(begin, end, [&](const PendingLink& e) { return e.offset < offset; });
    // Moves the tail one slot right, starting at its end because the ranges overlap. With 900 and
    // 400 stored, 600 goes to slot 1 and 400 moves to slot 2; another 400 would go after the
    // first.
    std::copy_backward(at, end, end + 1);
    *at = PendingLink{holder, link, offset, type};
    ++registry->count;
    // Keeps the holder alive until its link is set or its entry is dropped.
    return JPM_Box_Add_Ref(holder);
}

long JPM_Box_Links_Local_Resolve(JPM_Box_Links_Local_S* registry, JPM_Memory_S* memory,
                                 JPM_Read_Data_S* read_data, JPM_Box_S* box) {
    if (registry == nullptr || box == nullptr || registry->count == 0) return 0;
    uint64_t type = 0;
    if (long status = JPM_Box_Get_Type(box, memory, read_data, &type)) return status;
    // A walk from the root has covered the whole file, so there leftovers can be judged; a walk
    // from a smaller box leaves them for later.
    const bool root = type == JPM_BOX_TYPE_ROOT;
    if (long status = Walk(registry, memory, read_data, box, root)) return status;
    // Left after a whole file: past its last box, where no box starts.
    if (root && registry->count > 0) {
        // The smallest offset left is saved for the message before the entries are dropped.
        // Emptying the list first means that no holder stays referenced after the error.
        const uint64_t offset = registry->entries[registry->count - 1].offset;
        while (registry->count > 0)
            if (long status = DropLast(registry, memory)) return status;
        return mrc::TellData(read_data, JPM_ERROR_LINK_TARGET,
                             "a pointer names offset %llu, past the file's last box",
                             static_cast<unsigned long long>(offset));
    }
    return 0;
}

uint64_t JPM_Box_Links_Local_Get_Count(const JPM_Box_Links_Local_S* registry) {
    return registry == nullptr ? 0 : registry->count;
}
