// Page Collection boxes: the index of their page table, locator and
// metadata, their validation, and counting the pages a collection reaches.
#include "jpm/jpm_page_box_index.h"
#include "mrc/jpm.h"
#include "runtime/data_message.h"

namespace {

using mrc::jpm::BoxIndex;

// Answers questions about a Page Collection box from an index of its sub-boxes. The getters go
// through Index, which checks the box type and fetches the index, and then read one part of it.
// Counting pages is a recursive walk in which CountFrom enters a collection and CountEntries
// follows the entries of its page table. Both share one Walk, and a flag in each collection's
// index marks those on the current path, so a cycle is noticed rather than followed for ever.
constexpr uint64_t kPagt = JPM_BOX_TYPE('p', 'a', 'g', 't');
constexpr uint64_t kPpcl = JPM_BOX_TYPE('p', 'p', 'c', 'l');

// Position of each type in kSlots and in the index's `slot` array; the order here and in kSlots
// must agree.
constexpr int kSlotPagt = 0;
constexpr int kSlotPpcl = 1;
constexpr mrc::jpm::SlotSpec kSlots[] = {
    {kPagt, 1, mrc::jpm::Overflow::kFail, JPM_ERROR_SECOND_PAGT},
    {kPpcl, 1, mrc::jpm::Overflow::kFail, JPM_ERROR_SECOND_PPCL},
};
constexpr mrc::jpm::IndexSpec kSpec = {kSlots, 2, 0, true, false};

// The collection's index; -1 for a box of another type.
long Index(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, BoxIndex** index) {
    uint64_t type = 0;
    if (long status = JPM_Box_Get_Type(box, memory, readData, &type)) return status;
    // Tested first so that a box of another type is not indexed by the collection's rules.
    if (type != JPM_BOX_TYPE_PCOL) return JPM_ERROR_WRONG_BOX;
    return mrc::jpm::GetIndex(box, memory, readData, kSpec, index);
}

// Null arguments count as success here and in the getters below. A sub-box that is absent gives
// null with status 0.
long Slot(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, JPM_Box_S** sub,
          int slot) {
    if (box == nullptr || sub == nullptr) return 0;
    *sub = nullptr;
    BoxIndex* index = nullptr;
    if (long status = Index(box, memory, readData, &index)) return status;
    *sub = index->slot[slot][0];
    return 0;
}

// `kind` picks the counter. On a failure `count` keeps the caller's value.
long MetaCount(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, uint64_t* count,
               mrc::jpm::MetaKind kind) {
    if (box == nullptr || count == nullptr) return 0;
    BoxIndex* index = nullptr;
    if (long status = Index(box, memory, readData, &index)) return status;
    *count = index->metaCount[kind];
    return 0;
}

long Meta(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, uint64_t n,
          JPM_Box_S** sub, mrc::jpm::MetaKind kind, uint64_t type) {
    if (box == nullptr || sub == nullptr) return 0;
    BoxIndex* index = nullptr;
    if (long status = Index(box, memory, readData, &index)) return status;
    // With a count of 2, n = 2 is an error and leaves `sub` as it was.
    if (n >= index->metaCount[kind]) return JPM_ERROR_INDEX;
    *sub = nullptr;
    // Fewer boxes than counted leave the result null.
    long status = mrc::jpm::GetMetadata(index->metadata, index->metadataCount, memory, readData,
                                        type, n, sub);
    return status == JPM_ERROR_INDEX ? 0 : status;
}

// One page count: how deep the walk is, how many collections it entered in
// all, and what it found. The collections on the current path carry their
// counting flag, so a walk that meets a flagged one has looped.
struct Walk {
    // Collections entered and not yet left; it goes down again on the way out.
    uint32_t depth = 0;
    // Only goes up, so it bounds the work of the whole walk where `depth` bounds one path.
    uint64_t visits = 0;
    // Set back to 0 when a loop is found.
    uint64_t pages = 0;
    // Ends the entry loops of all levels still open.
    bool loop = false;
};

long CountFrom(JPM_Box_S* collection, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
               JPM_File_S* file, Walk* walk);

// The entries of one collection's table, the collection already flagged.
long CountEntries(JPM_Box_S* collection, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                  JPM_File_S* file, Walk* walk) {
    JPM_Box_S* table = nullptr;
    if (long status = JPM_Box_pcol_Get_pagt(collection, memory, readData, &table)) return status;
    if (table == nullptr) return JPM_ERROR_NO_PAGT;
    uint64_t entries = 0;
    if (long status = JPM_Box_pagt_Get_NE(table, memory, readData, &entries)) return status;
    for (uint64_t i = 0; i < entries && !walk->loop; ++i) {
        JPM_Box_S* target = nullptr;
        unsigned char flag = 0;
        if (long status = JPM_Box_pagt_Get_Entry(table, memory, readData, file, i, &target, &flag))
            return status;
        // The flag byte may hold more than the kind, so only the masked bits are compared.
        const unsigned kind = flag & JPM_PAGT_KIND_MASK;
        // A page counts whether or not its target box was given; a collection without a target
        // adds nothing.
        if (kind == JPM_PAGT_KIND_PAGE || kind == JPM_PAGT_KIND_PAGE_THUMBNAIL) {
            ++walk->pages;
        } else if (kind == JPM_PAGT_KIND_COLLECTION && target != nullptr) {
            if (long status = CountFrom(target, memory, readData, file, walk)) return status;
        }
    }
    return 0;
}

long CountFrom(JPM_Box_S* collection, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
               JPM_File_S* file, Walk* walk) {
    int counting = 0;
    if (long status = JPM_Box_pcol_Get_Count_Flag(collection, memory, readData, &counting))
        return status;
    // A flagged collection is its own ancestor. If a table lists a page and then a collection
    // leading back, pages is 1 here: the count drops to 0 and the walk ends with status 0 and
    // `loop` set. With that collection listed first, pages is still 0 and the walk fails instead.
    if (counting != 0) {
        walk->loop = true;
        if (walk->pages == 0) return JPM_ERROR_COLLECTION_LOOP;
        walk->pages = 0;
        return 0;
    }
    // Collections shared between tables are entered once per path: without a
    // bound a few levels of doubled entries would take ages.
    if (walk->depth >= JPM_PAGE_MAX_DEPTH)
        return mrc::TellData(readData, JPM_ERROR_BOX_STRUCTURE,
                             "its page collections nest more than %u deep", JPM_PAGE_MAX_DEPTH);
    // Counts entries, not distinct collections: 20 levels that each list the next one twice would
    // need 1 + 2 + 4 + ... + 2^20 = 2097151 visits. Both limits are tested before the flag is set,
    // so these returns have none to clear.
    if (++walk->visits > JPM_COLLECTION_MAX_VISITS)
        return mrc::TellData(readData, JPM_ERROR_BOX_STRUCTURE,
                             "its page collections are entered more than %u times",
                             JPM_COLLECTION_MAX_VISITS);
    // Set before the table is read, so an entry naming this very collection is caught as well.
    if (long status = JPM_Box_pcol_Set_Count_Flag(collection, memory, readData, 1)) return status;
    ++walk->depth;
    long status = CountEntries(collection, memory, readData, file, walk);
    --walk->depth;
    // Cleared on every way out, or the next count would see a loop.
    long cleared = JPM_Box_pcol_Set_Count_Flag(collection, memory, readData, 0);
    // The walk's own failure is reported ahead of one from clearing the flag.
    return status != 0 ? status : cleared;
}

}  // namespace

long JPM_Box_pcol_Get_pagt(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub) {
    return Slot(box, memory, read_data, sub, kSlotPagt);
}
long JPM_Box_pcol_Get_ppcl(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub) {
    return Slot(box, memory, read_data, sub, kSlotPpcl);
}

long JPM_Box_pcol_Get_uuid_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count) {
    return MetaCount(box, memory, read_data, count, mrc::jpm::kMetaUuid);
}
long JPM_Box_pcol_Get_uinf_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count) {
    return MetaCount(box, memory, read_data, count, mrc::jpm::kMetaUinf);
}
long JPM_Box_pcol_Get_xml__Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count) {
    return MetaCount(box, memory, read_data, count, mrc::jpm::kMetaXml);
}
long JPM_Box_pcol_Get_lbl__Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count) {
    return MetaCount(box, memory, read_data, count, mrc::jpm::kMetaLbl);
}
long JPM_Box_pcol_Get_misc_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count) {
    if (box == nullptr || count == nullptr) return 0;
    BoxIndex* index = nullptr;
    if (long status = Index(box, memory, read_data, &index)) return status;
    *count = index->miscCount;
    return 0;
}

long JPM_Box_pcol_Get_uuid(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub) {
    return Meta(box, memory, read_data, n, sub, mrc::jpm::kMetaUuid,
                JPM_BOX_TYPE('u', 'u', 'i', 'd'));
}
long JPM_Box_pcol_Get_uinf(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub) {
    return Meta(box, memory, read_data, n, sub, mrc::jpm::kMetaUinf,
                JPM_BOX_TYPE('u', 'i', 'n', 'f'));
}
long JPM_Box_pcol_Get_xml_(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub) {
    // A type code of three letters is padded with a blank to four.
    return Meta(box, memory, read_data, n, sub, mrc::jpm::kMetaXml,
                JPM_BOX_TYPE('x', 'm', 'l', ' '));
}
long JPM_Box_pcol_Get_lbl_(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub) {
    return Meta(box, memory, read_data, n, sub, mrc::jpm::kMetaLbl,
                JPM_BOX_TYPE('l', 'b', 'l', ' '));
}
long JPM_Box_pcol_Get_misc(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t n, JPM_Box_S** sub) {
    if (box == nullptr || sub == nullptr) return 0;
    BoxIndex* index = nullptr;
    if (long status = Index(box, memory, read_data, &index)) return status;
    // Unlike the metadata getters, this takes the entry from a list of its own, with no search by
    // type.
    return mrc::jpm::GetListEntry(index->misc, index->miscCount, n, sub);
}

long JPM_Box_pcol_Get_Count_Flag(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                 int* flag) {
    if (box == nullptr || flag == nullptr) return 0;
    BoxIndex* index = nullptr;
    if (long status = Index(box, memory, read_data, &index)) return status;
    *flag = index->counting != 0 ? 1 : 0;
    return 0;
}
long JPM_Box_pcol_Set_Count_Flag(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                 int flag) {
    if (box == nullptr) return 0;
    BoxIndex* index = nullptr;
    if (long status = Index(box, memory, read_data, &index)) return status;
    // Only the walk's mark changes; the index is not marked altered, as counting leaves the
    // content as it was.
    index->counting = flag != 0 ? 1 : 0;
    return 0;
}

// A new collection, with neither a place in a file nor sub-boxes, passes without being marked
// checked. Any other needs a page table, and is marked checked once that is found.
long JPM_Box_pcol_Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    uint64_t count = 0;
    if (long status = JPM_Box_Get_Num_Sub_Boxes(box, memory, read_data, &count)) return status;
    JPM_Location_S* location = nullptr;
    if (long status = JPM_Box_Get_Read_Location(box, memory, read_data, &location)) return status;
    if (location == nullptr && count == 0) return 0;
    JPM_Box_S* table = nullptr;
    if (long status = JPM_Box_pcol_Get_pagt(box, memory, read_data, &table)) return status;
    if (table == nullptr) return JPM_ERROR_NO_PAGT;
    return JPM_Box_Set_Checked(box, 1);
}

long JPM_Box_pcol_Altered(JPM_Box_S* box) { return mrc::jpm::MarkIndexAltered(box); }

long JPM_Box_pcol_Count_Pages(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                              JPM_File_S* file, uint64_t* count, int* loop) {
    // Cleared before the null test, so a caller who omits one pointer still gets 0 in the other.
    if (count != nullptr) *count = 0;
    if (loop != nullptr) *loop = 0;
    if (box == nullptr || count == nullptr || loop == nullptr) return 0;
    Walk walk;
    long status = CountFrom(box, memory, read_data, file, &walk);
    *loop = walk.loop ? 1 : 0;
    // A failed walk leaves the count at 0, while `loop` is given either way.
    if (status == 0) *count = walk.pages;
    return status;
}
