/*
 * Sorts the sub-boxes of a superbox into typed slots, a list of one chosen type, a metadata list
 * and a miscellaneous list, and answers lookups from the result. The getters go through GetIndex,
 * which returns the index held as the box's param while its altered flag is clear and otherwise
 * rebuilds it by walking the sub-boxes in order. The caller's spec decides where each type goes;
 * the index does not record which spec built it, so a box must be asked with the same one each
 * time. MarkIndexAltered only sets the flag, and the work waits for the next lookup.
 */
#include "jpm/jpm_page_box_index.h"

#include <cstring>

#include "runtime/memory_helpers.h"

namespace mrc::jpm {
namespace {

// A type's position here is its MetaKind, so the order must match that enum: 'uuid' is 0 and
// 'jp2i' is 4. kMetaIptc has no entry because IPTC boxes carry the type 'uuid'.
constexpr uint64_t kMetaTypes[] = {
    JPM_BOX_TYPE('u', 'u', 'i', 'd'), JPM_BOX_TYPE('u', 'i', 'n', 'f'),
    JPM_BOX_TYPE('x', 'm', 'l', ' '), JPM_BOX_TYPE('l', 'b', 'l', ' '),
    JPM_BOX_TYPE('j', 'p', '2', 'i'),
};

int MetaKindOf(uint64_t type) {
    for (int kind = 0; kind < static_cast<int>(sizeof kMetaTypes / sizeof kMetaTypes[0]); ++kind)
        if (kMetaTypes[kind] == type) return kind;
    return -1;
}

// An index with room for three lists of `count` boxes, or null.
BoxIndex* NewIndex(JPM_Memory_S* memory, uint64_t count) {
    // Each list gets room for all the boxes, since they might all land in the same one. Ten boxes
    // need 30 pointers, 240 bytes at 8 bytes each, plus the record. A product or sum that does not
    // fit gives null instead of a block that is too small.
    uint64_t pointers = 0;
    uint64_t bytes = 0;
    if (!CheckedMul(count, 3, &pointers) || !CheckedMul(pointers, sizeof(JPM_Box_S*), &bytes) ||
        !CheckedAdd(bytes, sizeof(BoxIndex), &bytes) || bytes > SIZE_MAX)
        return nullptr;
    auto* index = static_cast<BoxIndex*>(JPM_Memory_Alloc(memory, static_cast<size_t>(bytes)));
    if (index == nullptr) return nullptr;
    std::memset(index, 0, sizeof *index);
    // The block is attached to the box before it is filled, so it must start out as stale.
    index->altered = 1;
    index->storage = pointers;
    return index;
}

// Empties the record for a rebuild in the same block and points the lists at their thirds of the
// room. With storage 30, list starts at entry 0, metadata at 10 and misc at 20.
void Clear(BoxIndex* index) {
    auto** room = reinterpret_cast<JPM_Box_S**>(index + 1);
    const uint64_t count = index->storage / 3;
    const uint64_t storage = index->storage;
    // A rebuild during a count must not forget that the count is under way.
    const uint64_t counting = index->counting;
    std::memset(index, 0, sizeof *index);
    index->altered = 1;
    index->storage = storage;
    index->counting = counting;
    index->list = room;
    index->metadata = room + count;
    index->misc = room + 2 * count;
}

// Files one sub-box; a slot that must stay single fails the rebuild.
long File(BoxIndex* index, const IndexSpec& spec, JPM_Box_S* sub, uint64_t type, bool iptc) {
    for (int s = 0; s < spec.slotCount; ++s) {
        const SlotSpec& slot = spec.slots[s];
        if (slot.type != type) continue;
        if (index->slotFilled[s] < static_cast<uint64_t>(slot.capacity)) {
            index->slot[s][index->slotFilled[s]++] = sub;
            return 0;
        }
        if (slot.overflow == Overflow::kFail) return slot.failStatus;
        if (slot.overflow == Overflow::kIgnore) return 0;
        index->misc[index->miscCount++] = sub;
        return 0;
    }
    if (spec.listType != 0 && type == spec.listType) {
        index->list[index->listCount++] = sub;
        return 0;
    }
    const int kind = spec.metadata ? MetaKindOf(type) : -1;
    // Without jp2iMetadata a 'jp2i' box falls through to misc.
    if (kind >= 0 && (kind != kMetaJp2i || spec.jp2iMetadata)) {
        ++index->metaCount[kind];
        // An IPTC box counts under both kinds but is listed once: two 'uuid' boxes, one of them
        // IPTC, give kMetaUuid 2 and kMetaIptc 1.
        if (iptc) ++index->metaCount[kMetaIptc];
        index->metadata[index->metadataCount++] = sub;
        return 0;
    }
    // A spec with neither metadata nor a list type drops boxes of unknown types.
    if (spec.metadata || spec.listType != 0) index->misc[index->miscCount++] = sub;
    return 0;
}

long Rebuild(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, const IndexSpec& spec,
             BoxIndex* index, uint64_t count) {
    Clear(index);
    for (uint64_t i = 0; i < count; ++i) {
        JPM_Box_S* sub = nullptr;
        uint64_t type = 0;
        if (long status = JPM_Box_Get_Sub_Box(box, memory, readData, i, &sub)) return status;
        if (long status = JPM_Box_Get_Type(sub, memory, readData, &type)) return status;
        const bool iptc = spec.metadata && type == kMetaTypes[kMetaUuid] &&
                          JPM_Box_Is_UUID_IPTC(sub, memory, readData) == 1;
        if (long status = File(index, spec, sub, type, iptc)) return status;
    }
    index->builtFor = count;
    // Cleared only after the last box is filed. An early return leaves the 1 set by Clear, so the
    // next lookup starts over.
    index->altered = 0;
    return 0;
}

}  // namespace

long GetIndex(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
              const IndexSpec& spec, BoxIndex** index) {
    *index = nullptr;
    void* param = nullptr;
    if (long status = JPM_Box_Get_Param(box, &param)) return status;
    auto* current = static_cast<BoxIndex*>(param);
    if (current != nullptr && current->altered == 0) {
        *index = current;
        return 0;
    }
    uint64_t count = 0;
    int missing = 0;
    if (long status = JPM_Box_Get_Num_Sub_Boxes(box, memory, readData, &count)) return status;
    // A box whose file ends before its stated length lists only the
    // sub-boxes that were there: an index of those would be wrong.
    if (long status = JPM_Box_Is_Missing_Sub_Boxes(box, memory, readData, &missing)) return status;
    if (missing != 0) return JPM_ERROR_SHORT_READ;
    // The room is divided by the exact count, so a block is reused only when the number of
    // sub-boxes is unchanged.
    if (current == nullptr || current->storage / 3 != count) {
        BoxIndex* fresh = NewIndex(memory, count);
        if (fresh == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
        if (current != nullptr) fresh->counting = current->counting;
        if (long status = JPM_Box_Set_Param(box, memory, fresh)) return status;
        current = fresh;
    }
    if (long status = Rebuild(box, memory, readData, spec, current, count)) return status;
    *index = current;
    return 0;
}

long MarkIndexAltered(JPM_Box_S* box) {
    void* param = nullptr;
    if (box == nullptr || JPM_Box_Get_Param(box, &param) != 0 || param == nullptr) return 0;
    static_cast<BoxIndex*>(param)->altered = 1;
    return 0;
}

long GetMetadata(JPM_Box_S* const* metadata, uint64_t count, JPM_Memory_S* memory,
                 JPM_Read_Data_S* readData, uint64_t type, uint64_t n, JPM_Box_S** box) {
    const bool iptc = type == JPM_BOX_TYPE_UUID_IPTC;
    // IPTC is asked for by a type of its own, but such boxes are stored as 'uuid', so the search
    // looks for that type and then filters.
    const uint64_t wanted = iptc ? kMetaTypes[kMetaUuid] : type;
    for (uint64_t i = 0; i < count; ++i) {
        JPM_Box_S* sub = metadata[i];
        uint64_t subType = 0;
        if (long status = JPM_Box_Get_Type(sub, memory, readData, &subType)) return status;
        if (subType != wanted) continue;
        if (iptc && JPM_Box_Is_UUID_IPTC(sub, memory, readData) != 1) continue;
        // n goes down on matches only: with n = 1 the first match brings it to 0 and the second is
        // returned.
        if (n-- == 0) {
            *box = sub;
            return 0;
        }
    }
    return JPM_ERROR_INDEX;
}

long GetListEntry(JPM_Box_S* const* list, uint64_t count, uint64_t i, JPM_Box_S** box) {
    if (i >= count) return JPM_ERROR_INDEX;
    *box = list[i];
    return 0;
}

long GetSlotBox(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                const IndexSpec& spec, int slot, JPM_Box_S** sub) {
    if (box == nullptr || sub == nullptr) return 0;
    *sub = nullptr;
    BoxIndex* index = nullptr;
    if (long status = GetIndex(box, memory, readData, spec, &index)) return status;
    *sub = index->slot[slot][0];
    return 0;
}

long GetMetaCount(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                  const IndexSpec& spec, MetaKind kind, uint64_t* count) {
    if (box == nullptr || count == nullptr) return 0;
    BoxIndex* index = nullptr;
    if (long status = GetIndex(box, memory, readData, spec, &index)) return status;
    *count = index->metaCount[kind];
    return 0;
}

long GetMetaBox(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                const IndexSpec& spec, uint64_t type, uint64_t n, JPM_Box_S** sub) {
    if (box == nullptr || sub == nullptr) return 0;
    BoxIndex* index = nullptr;
    if (long status = GetIndex(box, memory, readData, spec, &index)) return status;
    // Unlike in GetSlotBox, a failure leaves *sub as it was.
    return GetMetadata(index->metadata, index->metadataCount, memory, readData, type, n, sub);
}

long GetMiscCount(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                  const IndexSpec& spec, uint64_t* count) {
    if (box == nullptr || count == nullptr) return 0;
    BoxIndex* index = nullptr;
    if (long status = GetIndex(box, memory, readData, spec, &index)) return status;
    *count = index->miscCount;
    return 0;
}

long GetMiscBox(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                const IndexSpec& spec, uint64_t i, JPM_Box_S** sub) {
    if (box == nullptr || sub == nullptr) return 0;
    BoxIndex* index = nullptr;
    if (long status = GetIndex(box, memory, readData, spec, &index)) return status;
    return GetListEntry(index->misc, index->miscCount, i, sub);
}

}  // namespace mrc::jpm
