// The index kept as the parsed structure of the superboxes that describe
// pages, layout objects, objects and images: their first sub-box of each
// kind, the metadata boxes in order and everything else. One block holds the
// record and its lists; it is rebuilt from the sub-boxes whenever its
// altered flag (the first word, set by the altered hooks) is set.
#pragma once

#include <cstdint>

#include "mrc/boxes.h"

namespace mrc::jpm {

// Kinds of single sub-boxes an index keeps: at most this many slots, each
// holding at most two boxes.
constexpr int kMaxSlots = 8;
constexpr int kMaxPerSlot = 2;

// Metadata kinds, counted in this order.
enum MetaKind : int { kMetaUuid, kMetaUinf, kMetaXml, kMetaLbl, kMetaJp2i, kMetaIptc, kMetaKinds };

// What a later box of a slot's type does once the slot is full.
enum class Overflow { kIgnore, kToMisc, kFail };

struct SlotSpec {
    uint64_t type;
    int capacity;  // 1 or 2
    Overflow overflow;
    long failStatus;  // for Overflow::kFail
};

struct IndexSpec {
    const SlotSpec* slots;
    int slotCount;
    uint64_t listType;  // every box of this type goes to the list (0: none)
    bool metadata;      // count and list 'uuid', 'uinf', 'xml ' and 'lbl ' boxes
    bool jp2iMetadata;  // 'jp2i' boxes too
};

struct BoxIndex {
    uint64_t altered;  // first word: set by the altered hooks
    uint64_t builtFor;
    uint64_t storage;  // pointers of room after the record
    JPM_Box_S* slot[kMaxSlots][kMaxPerSlot];
    uint64_t slotFilled[kMaxSlots];
    uint64_t metaCount[kMetaKinds];
    uint64_t listCount;
    uint64_t metadataCount;
    uint64_t miscCount;
    JPM_Box_S** list;
    JPM_Box_S** metadata;
    JPM_Box_S** misc;
    // Page collections only: 1 while a page count walks through the box.
    uint64_t counting;
};

// The box's index, rebuilt when it is new or altered. A failed rebuild
// leaves the flag set and returns its status (*index then null).
long GetIndex(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
              const IndexSpec& spec, BoxIndex** index);

// Sets the altered flag of an index, if the box has one.
long MarkIndexAltered(JPM_Box_S* box);

// The n-th metadata box of `type` (JPM_BOX_TYPE_UUID_IPTC for IPTC 'uuid'
// boxes) among `count` metadata boxes in file order, -5 when there are fewer.
long GetMetadata(JPM_Box_S* const* metadata, uint64_t count, JPM_Memory_S* memory,
                 JPM_Read_Data_S* readData, uint64_t type, uint64_t n, JPM_Box_S** box);

// Entry i of a list of `count` boxes, -5 beyond it.
long GetListEntry(JPM_Box_S* const* list, uint64_t count, uint64_t i, JPM_Box_S** box);

// The sub-box getters of the boxes indexed by `spec`. Each does nothing and
// returns 0 when the box or the output is null.

// The first box of a slot; *sub is null when there is none or the index
// cannot be built.
long GetSlotBox(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                const IndexSpec& spec, int slot, JPM_Box_S** sub);

// How many metadata boxes of a kind the box holds.
long GetMetaCount(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                  const IndexSpec& spec, MetaKind kind, uint64_t* count);

// The n-th metadata box of `type`, as GetMetadata.
long GetMetaBox(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                const IndexSpec& spec, uint64_t type, uint64_t n, JPM_Box_S** sub);

// How many sub-boxes the index keeps as miscellaneous, and entry i of them.
long GetMiscCount(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                  const IndexSpec& spec, uint64_t* count);
long GetMiscBox(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                const IndexSpec& spec, uint64_t i, JPM_Box_S** sub);

}  // namespace mrc::jpm

// Defines JPM_Box_<boxType>_Get_<name>_Num and JPM_Box_<boxType>_Get_<name>, the
// count of one metadata kind and its n-th box, over the index `spec`.
#define JPM_INDEXED_METADATA_GETTERS(boxType, spec, name, kind, type)                              \
    long JPM_Box_##boxType##_Get_##name##_Num(JPM_Box_S* box, JPM_Memory_S* memory,                \
                                              JPM_Read_Data_S* read_data, uint64_t* count) {       \
        return mrc::jpm::GetMetaCount(box, memory, read_data, spec, mrc::jpm::kind, count);        \
    }                                                                                              \
    long JPM_Box_##boxType##_Get_##name(JPM_Box_S* box, JPM_Memory_S* memory,                      \
                                        JPM_Read_Data_S* read_data, uint64_t n, JPM_Box_S** sub) { \
        return mrc::jpm::GetMetaBox(box, memory, read_data, spec, type, n, sub);                   \
    }
