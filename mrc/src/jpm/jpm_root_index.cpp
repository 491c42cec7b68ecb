// The file root's index of its top-level boxes: the single header boxes,
// the metadata boxes in file order with their counters, and one list per
// kind of box a document is built from. Rebuilt whenever the top-level list
// changes or grows.
#include "jpm/jpm_root_index.h"

#include <cstring>

#include "runtime/memory_helpers.h"

namespace mrc::jpm {
namespace {

// Sorts the top-level boxes of a file root into a RootIndex that is kept as the root's parameter.
// GetRootIndex returns the kept index while it is unaltered and was built for the current number
// of boxes; otherwise it finds room and has Rebuild fill it in two passes, one to size the lists
// and one to place the boxes. The lists lie directly behind the record in one block. The altered
// mark stays set until a rebuild has succeeded, so a half-filled index is not handed out.
constexpr uint64_t kUuid = JPM_BOX_TYPE('u', 'u', 'i', 'd');

struct TypeToList {
    uint64_t type;
    RootList list;
};

// Several types may share a list. A type missing here ends up in kRootMisc.
constexpr TypeToList kListTypes[] = {
    {JPM_BOX_TYPE('u', 'u', 'i', 'd'), kRootMeta},
    {JPM_BOX_TYPE('u', 'i', 'n', 'f'), kRootMeta},
    {JPM_BOX_TYPE('x', 'm', 'l', ' '), kRootMeta},
    {JPM_BOX_TYPE('l', 'b', 'l', ' '), kRootMeta},
    {JPM_BOX_TYPE('j', 'p', '2', 'i'), kRootMeta},
    {JPM_BOX_TYPE('s', 'd', 'a', 't'), kRootSdat},
    {JPM_BOX_TYPE_PCOL, kRootPcol},
    {JPM_BOX_TYPE('p', 'a', 'g', 'e'), kRootPage},
    {JPM_BOX_TYPE('m', 'd', 'a', 't'), kRootMdat},
    {JPM_BOX_TYPE_JP2C, kRootJp2c},
    {JPM_BOX_TYPE('f', 't', 'b', 'l'), kRootFtbl},
};

// The order must match RootMetaKind, because the position found here is used as the counter's
// index. The IPTC kind has no box type of its own, hence one entry less.
constexpr uint64_t kMetaTypes[kRootMetaKinds - 1] = {
    JPM_BOX_TYPE('u', 'u', 'i', 'd'), JPM_BOX_TYPE('u', 'i', 'n', 'f'),
    JPM_BOX_TYPE('x', 'm', 'l', ' '), JPM_BOX_TYPE('l', 'b', 'l', ' '),
    JPM_BOX_TYPE('j', 'p', '2', 'i'),
};

struct Single {
    uint64_t type;
    // A pointer to member lets Rebuild fill any of the slots with the same code.
    JPM_Box_S* RootIndex::*slot;
    long second;  // status of a second box of the type; 0 keeps the first
};

// A repeated 'jp2h' box is ignored, as its status is 0; a repeat of any other type listed here
// fails the rebuild.
constexpr Single kSingles[] = {
    {JPM_BOX_TYPE('j', 'P', ' ', ' '), &RootIndex::jp, JPM_ERROR_SECOND_JP},
    {JPM_BOX_TYPE('f', 't', 'y', 'p'), &RootIndex::ftyp, JPM_ERROR_SECOND_FTYP},
    {JPM_BOX_TYPE('m', 'h', 'd', 'r'), &RootIndex::mhdr, JPM_ERROR_SECOND_MHDR},
    {JPM_BOX_TYPE('d', 't', 'b', 'l'), &RootIndex::dtbl, JPM_ERROR_SECOND_DTBL},
    {JPM_BOX_TYPE('j', 'p', '2', 'h'), &RootIndex::jp2h, 0},
};

// SingleOf has to be asked first, or the single header boxes would be taken for kRootMisc.
RootList ListOf(uint64_t type) {
    for (const TypeToList& entry : kListTypes)
        if (entry.type == type) return entry.list;
    return kRootMisc;
}

const Single* SingleOf(uint64_t type) {
    for (const Single& single : kSingles)
        if (single.type == type) return &single;
    return nullptr;
}

// Room for `count` list entries behind the record.
RootIndex* NewIndex(JPM_Memory_S* memory, uint64_t count) {
    // One entry per top-level box is always enough, since each box goes into at most one list and
    // the single ones into none.
    uint64_t bytes = 0;
    if (!CheckedMul(count, sizeof(JPM_Box_S*), &bytes) ||
        !CheckedAdd(bytes, sizeof(RootIndex), &bytes) || bytes > SIZE_MAX)
        return nullptr;
    auto* index = static_cast<RootIndex*>(JPM_Memory_Alloc(memory, static_cast<size_t>(bytes)));
    if (index == nullptr) return nullptr;
    // Clears the record only. The entries behind it stay unset until Rebuild writes them.
    std::memset(index, 0, sizeof *index);
    index->altered = 1;
    index->capacity = count;
    return index;
}

long Rebuild(JPM_Box_S* root, JPM_Memory_S* memory, JPM_Read_Data_S* readData, RootIndex* index,
             uint64_t count) {
    // The capacity describes the block, not the contents, so it has to survive the clearing.
    const uint64_t capacity = index->capacity;
    std::memset(index, 0, sizeof *index);
    index->altered = 1;
    index->capacity = capacity;
    // First pass: the size of each list, so that the lists share one block.
    uint64_t sizes[kRootLists] = {};
    for (uint64_t i = 0; i < count; ++i) {
        JPM_Box_S* sub = nullptr;
        uint64_t type = 0;
        if (long status = JPM_Box_Get_Sub_Box(root, memory, readData, i, &sub)) return status;
        if (long status = JPM_Box_Get_Type(sub, memory, readData, &type)) return status;
        if (SingleOf(type) == nullptr) ++sizes[ListOf(type)];
    }
    auto** room = reinterpret_cast<JPM_Box_S**>(index + 1);
    // Each list starts where the one before it ends. Sizes of 2, 0 and 1 give starts at entries 0,
    // 2 and 2, and the fourth list starts at 3.
    for (int list = 0; list < kRootLists; ++list) {
        index->list[list] = room;
        room += sizes[list];
    }
    for (uint64_t i = 0; i < count; ++i) {
        JPM_Box_S* sub = nullptr;
        uint64_t type = 0;
        if (long status = JPM_Box_Get_Sub_Box(root, memory, readData, i, &sub)) return status;
        if (long status = JPM_Box_Get_Type(sub, memory, readData, &type)) return status;
        if (const Single* single = SingleOf(type)) {
            if (index->*(single->slot) == nullptr)
                index->*(single->slot) = sub;
            else if (single->second != 0)
                return single->second;
            continue;
        }
        const RootList list = ListOf(type);
        // The count doubles as the next write position. It stays within the list because the first
        // pass counted with the same two lookups.
        index->list[list][index->listCount[list]++] = sub;
        if (list != kRootMeta) continue;
        for (int kind = 0; kind < kRootMetaKinds - 1; ++kind)
            if (kMetaTypes[kind] == type) ++index->metaCount[kind];
        // An IPTC box is counted twice, as 'uuid' and as IPTC, so the counters may add up to more
        // than the list holds.
        if (type == kUuid && JPM_Box_Is_UUID_IPTC(sub, memory, readData) == 1)
            ++index->metaCount[kRootMetaIptc];
    }
    // Set last: an early return above leaves altered at 1, and the next call rebuilds.
    index->builtFor = count;
    index->altered = 0;
    return 0;
}

}  // namespace

long GetRootIndex(JPM_Box_S* root, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                  RootIndex** index) {
    *index = nullptr;
    uint64_t type = 0;
    if (long status = JPM_Box_Get_Type(root, memory, readData, &type)) return status;
    if (type != JPM_BOX_TYPE_ROOT) return JPM_ERROR_INVALID_ARGUMENT;
    uint64_t count = 0;
    if (long status = JPM_Box_Get_Num_Sub_Boxes(root, memory, readData, &count)) return status;
    void* param = nullptr;
    if (long status = JPM_Box_Get_Param(root, &param)) return status;
    auto* current = static_cast<RootIndex*>(param);
    // The count is compared as well, to notice boxes listed since the build without the altered
    // mark being set.
    if (current != nullptr && current->altered == 0 && current->builtFor == count) {
        *index = current;
        return 0;
    }
    // A block with enough room is reused.
    if (current == nullptr || current->capacity < count) {
        RootIndex* fresh = NewIndex(memory, count);
        if (fresh == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
        // Attached before the rebuild, so that the root keeps the block even if filling it fails.
        if (long status = JPM_Box_Set_Param(root, memory, fresh)) return status;
        current = fresh;
    }
    if (long status = Rebuild(root, memory, readData, current, count)) return status;
    *index = current;
    return 0;
}

}  // namespace mrc::jpm
