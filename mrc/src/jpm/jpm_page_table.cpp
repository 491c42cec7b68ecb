// Page Table boxes: NE entries of 15 bytes pointing at pages and page
// collections. The parsed table keeps per entry the number of the box link
// that holds its target (entries move on insertion and removal, links stay),
// its Flag and the pointer fields as read.
#include "mrc/jpm.h"
#include "runtime/data_message.h"
#include "runtime/memory_helpers.h"

namespace {

// Keeps a parsed copy of a page table on its box and writes it back in two steps. The other
// functions reach the table through GetTable, which parses once and then hands out the same
// record, except that Update and Release look at the held record directly. Insertion and removal
// edit only the copy and mark it altered; Update then writes the count and flags and trims the
// data, and Update_Links fills in the pointers. Targets are linked by Add_Links, or by Get_Entry
// on first access, and an entry finds its target through its link number, not its position.
constexpr uint64_t kPagt = JPM_BOX_TYPE('p', 'a', 'g', 't');
constexpr uint64_t kPage = JPM_BOX_TYPE('p', 'a', 'g', 'e');
constexpr uint64_t kEntryBytes = 15;
constexpr uint64_t kNeBytes = 4;
constexpr uint64_t kFlagAt = 14;  // within an entry

struct Entry {
    // Differs from the position once entries move: inserting at 0 into a freshly linked table of
    // three gives the links 3, 0, 1, 2.
    uint64_t link;
    // Offset, length and dr stay 0 in an inserted entry, which is reached through its link alone.
    uint64_t offset;
    uint64_t length;
    // 0 means the target lies in the same file as the table; other values go through a data
    // reference.
    uint16_t dr;
    // Bit 0 tells a page from a page collection; the whole byte is written back as it was read or
    // given.
    unsigned char flag;
};

struct PageTable {
    uint64_t altered;  // first word: written back by the update hook
    uint64_t count;
    uint64_t capacity;
    // Owned array of capacity records, of which the first count are in use; null until the first
    // Reserve.
    Entry* entries;
};

// Entry 0 starts at byte 4 and entry 2 at 34. With the entry count as argument it gives the length
// of the whole table: 4 + 15 * 3 = 49 bytes for three entries.
uint64_t EntryAt(uint64_t i) { return kNeBytes + kEntryBytes * i; }

// Big-endian: the bytes 01 02 give 258. At most 8 bytes fit the result.
uint64_t Be(const unsigned char* bytes, int n) {
    uint64_t value = 0;
    for (int i = 0; i < n; ++i) value = value << 8 | bytes[i];
    return value;
}

// Room for `n` entries; new ones get the link of their position.
long Reserve(PageTable* table, JPM_Memory_S* memory, uint64_t n) {
    if (n <= table->capacity) return 0;
    // Doubles from at least 8, so repeated insertion does not copy the entries each time: asking
    // for 20 in an empty table gives 32.
    uint64_t capacity = table->capacity < 8 ? 8 : table->capacity;
    while (capacity < n)
        if (!mrc::CheckedMul(capacity, 2, &capacity)) return JPM_ERROR_OUT_OF_MEMORY;
    // Records beyond count come out zeroed, link included; Parse and the insertion fill them in.
    Entry* grown = mrc::AllocZeroedArray<Entry>(memory, capacity);
    if (grown == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    for (uint64_t i = 0; i < table->count; ++i) grown[i] = table->entries[i];
    if (long status = mrc::FreeAndClear(memory, &table->entries)) {
        mrc::FreeAndClear(memory, &grown);
        return status;
    }
    table->entries = grown;
    table->capacity = capacity;
    return 0;
}

// Reads the entries of a table that has bytes of its own. Every entry must
// be held by the box and NE stays below the global cap, so a forged NE can
// neither allocate nor read beyond what the file holds.
long Parse(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, uint64_t size,
           PageTable* table) {
    uint64_t entries = 0;
    // Only a short read means a malformed table; other failures keep their own status.
    if (long status = JPM_Box_Get_ULong(box, memory, readData, 0, &entries))
        return status == JPM_ERROR_SHORT_READ
                   ? mrc::TellData(readData, JPM_ERROR_BOX_STRUCTURE,
                                   "a page table box is too short to hold its entry count")
                   : status;
    if (entries > JPM_PAGE_TABLE_MAX_ENTRIES)
        return mrc::TellData(readData, JPM_ERROR_BOX_STRUCTURE,
                             "a page table counts %llu entries, more than the %llu a table holds",
                             static_cast<unsigned long long>(entries),
                             static_cast<unsigned long long>(JPM_PAGE_TABLE_MAX_ENTRIES));
    // Three entries need 49 bytes: a size of 48 is refused, while 60 passes and the extra bytes
    // are ignored.
    const uint64_t needed = EntryAt(entries);
    // An open-ended box (size 0) must at least hold its last byte.
    if (size != 0 && needed > size)
        return mrc::TellData(readData, JPM_ERROR_BOX_STRUCTURE,
                             "a page table counts %llu entries of 15 bytes, more than its %llu "
                             "bytes hold",
                             static_cast<unsigned long long>(entries),
                             static_cast<unsigned long long>(size));
    if (entries == 0) return 0;
    unsigned char last = 0;
    // Done for boxes of known size too, so a declared length that runs past the end of the file is
    // caught before the entries are allocated.
    if (long status = JPM_Box_Get_UChar(box, memory, readData, needed - 1, &last))
        return status == JPM_ERROR_SHORT_READ
                   ? mrc::TellData(readData, JPM_ERROR_BOX_STRUCTURE,
                                   "a page table counts %llu entries, more than the file holds",
                                   static_cast<unsigned long long>(entries))
                   : status;
    if (long status = Reserve(table, memory, entries)) return status;
    for (uint64_t i = 0; i < entries; ++i) {
        unsigned char bytes[kEntryBytes] = {};
        uint64_t read = 0;
        if (long status =
                JPM_Box_Get_Data(box, memory, readData, EntryAt(i), kEntryBytes, &read, bytes))
            return status;
        Entry& entry = table->entries[i];
        // Links equal positions right after parsing, which Add_Links relies on when it makes
        // exactly count links.
        entry.link = i;
        // An entry holds 8 bytes of offset, 4 of length, 2 of dr and 1 of flag; Update_Links must
        // write the same layout.
        entry.offset = Be(bytes, 8);
        entry.length = Be(bytes + 8, 4);
        entry.dr = static_cast<uint16_t>(Be(bytes + 12, 2));
        entry.flag = bytes[kFlagAt];
    }
    table->count = entries;
    return 0;
}

// Frees the entries but not the PageTable record itself, which GetTable frees separately when
// parsing fails.
long ReleaseTable(PageTable* table, JPM_Memory_S* memory) {
    return mrc::FreeAndClear(memory, &table->entries);
}

// The box's table, parsed on first use; -500 for a null box or another
// type, -96 for bytes that hold no table.
long GetTable(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, PageTable** out) {
    *out = nullptr;
    if (box == nullptr) return JPM_ERROR_INVALID_ARGUMENT;
    uint64_t type = 0;
    if (long status = JPM_Box_Get_Type(box, memory, readData, &type)) return status;
    if (type != kPagt) return JPM_ERROR_INVALID_ARGUMENT;
    void* held = nullptr;
    // The parsed table hangs on the box as its parameter. Callers get a pointer to that one
    // record, so an edit made through one call is seen by the next.
    if (long status = JPM_Box_Get_Param(box, &held)) return status;
    if (held != nullptr) {
        *out = static_cast<PageTable*>(held);
        return 0;
    }
    JPM_Location_S* location = nullptr;
    if (long status = JPM_Box_Get_Read_Location(box, memory, readData, &location)) return status;
    uint64_t size = 0;
    if (long status = JPM_Box_Get_Data_Size(box, memory, readData, &size)) return status;
    auto* table = mrc::AllocRecord<PageTable>(memory);
    if (table == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    // No place in a file and no data means a box just made in memory. Marking it altered gets its
    // 4-byte count written even if no entry is ever added.
    if (location == nullptr && size == 0) {
        table->altered = 1;  // a new table: written as NE 0
    } else if (long status = Parse(box, memory, readData, size, table)) {
        ReleaseTable(table, memory);
        mrc::FreeAndClear(memory, &table);
        return status;
    }
    // The box owns the table from here on, also when releasing an older one failed.
    if (long status = JPM_Box_Set_Param(box, memory, table)) return status;
    *out = table;
    return 0;
}

// Compares pointers with the direct children of the root only, so a box nested deeper counts as
// not found. *position is written only when the box is found.
long IsTopLevel(JPM_Box_S* root, JPM_Memory_S* memory, JPM_Read_Data_S* readData, JPM_Box_S* box,
                uint64_t* position, bool* found) {
    *found = false;
    uint64_t count = 0;
    if (long status = JPM_Box_Get_Num_Sub_Boxes(root, memory, readData, &count)) return status;
    for (uint64_t i = 0; i < count; ++i) {
        JPM_Box_S* sub = nullptr;
        if (long status = JPM_Box_Get_Sub_Box(root, memory, readData, i, &sub)) return status;
        if (sub == box) {
            *position = i;
            *found = true;
            return 0;
        }
    }
    return 0;
}

// Removes top-level box `at`. A page going drops its locator's link to its
// collection, and a collection losing a link releases its contents to break
// reference cycles: the collections still listed are kept meanwhile. Nothing
// is removed unless every one of them is kept.
long RemoveFromRoot(JPM_Box_S* root, JPM_Memory_S* memory, JPM_Read_Data_S* readData, uint64_t at) {
    uint64_t count = 0;
    if (long status = JPM_Box_file_Get_pcol_Num(root, memory, readData, &count)) return status;
    // At least one slot is requested, so a null result can only mean that memory ran out.
    JPM_Box_S** kept = mrc::AllocArray<JPM_Box_S*>(memory, count == 0 ? 1 : count);
    if (kept == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    JPM_Box_S* removed = nullptr;
    // Fetched before the collections are gathered, as the loop must recognise the box that is
    // going.
    long status = JPM_Box_Get_Sub_Box(root, memory, readData, at, &removed);
    for (uint64_t i = 0; i < count && status == 0; ++i) {
        status = JPM_Box_file_Get_pcol(root, memory, readData, i, &kept[i]);
        // The box going is not kept: it may be freed by its removal.
        if (status == 0 && kept[i] == removed) kept[i] = nullptr;
    }
    if (status == 0) {
        // Marks are set only once every collection is at hand, and they are cleared whether or not
        // the removal worked, so none outlives this call.
        for (uint64_t i = 0; i < count; ++i) JPM_Box_Set_Preserve(kept[i]);
        status = JPM_Box_Remove_Sub_Box(root, memory, readData, at);
        for (uint64_t i = 0; i < count; ++i) JPM_Box_Clear_Preserve(kept[i]);
    }
    long freed = mrc::FreeAndClear(memory, &kept);
    // A failed removal is reported ahead of a failure to free the list.
    return status != 0 ? status : freed;
}

// Flags 1 and 3 give a page, 0 and 2 a page collection: only the lowest bit counts.
uint64_t TargetType(unsigned char flag) { return (flag & 1u) != 0 ? kPage : JPM_BOX_TYPE_PCOL; }

}  // namespace

long JPM_Box_pagt_Get_NE(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         uint64_t* count) {
    PageTable* table = nullptr;
    long status = GetTable(box, memory, read_data, &table);
    // Running out of memory is passed on unchanged; the other failures reach the caller as an
    // invalid argument.
    if (status == JPM_ERROR_OUT_OF_MEMORY) return status;
    // A table that holds no entries was told by the parse.
    if (status == JPM_ERROR_SHORT_READ)
        return mrc::TellData(read_data, JPM_ERROR_INVALID_ARGUMENT,
                             "a page table box ends before its entries do");
    if (status != 0) return JPM_ERROR_INVALID_ARGUMENT;
    if (count != nullptr) *count = table->count;
    return 0;
}

long JPM_Box_pagt_Get_Entry(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            JPM_File_S* file, uint64_t i, JPM_Box_S** target, unsigned char* flag) {
    PageTable* table = nullptr;
    if (long status = GetTable(box, memory, read_data, &table)) return status;
    if (target != nullptr) *target = nullptr;
    if (flag != nullptr) *flag = 0;
    // An index past the end is not an error: the call returns 0 with a null target and flag 0, so
    // callers have to test the target.
    if (i >= table->count) return 0;
    const Entry entry = table->entries[i];
    JPM_Box_S* found = nullptr;
    JPM_Box_Get_Link(box, entry.link, &found);
    // Not linked yet: the target is looked up from the stored pointer fields now, and later calls
    // find it through the link.
    if (found == nullptr) {
        JPM_Data_Reference_S* reference = nullptr;
        if (long status = JPM_File_Get_Data_Reference_Using_Box_and_Index(
                file, memory, read_data, box, entry.dr, &reference))
            return status;
        // Without a data reference the target cannot be reached; the caller sees a null target and
        // status 0.
        if (reference == nullptr) return 0;
        uint64_t links = 0;
        JPM_Box_Get_Number_Links(box, &links);
        // The link slot must exist before it is filled: link 5 in a box with 3 links raises the
        // number to 6.
        if (links <= entry.link)
            if (long status = JPM_Box_Set_Number_Links(box, memory, entry.link + 1)) return status;
        if (long status = JPM_File_Add_Link(file, memory, read_data, box, entry.link, entry.offset,
                                            entry.length, entry.dr, TargetType(entry.flag)))
            return status;
        JPM_Box_Get_Link(box, entry.link, &found);
    }
    if (target != nullptr) *target = found;
    if (flag != nullptr) *flag = entry.flag;
    return 0;
}

long JPM_Box_pagt_Insert_Entry(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               JPM_File_S* file, uint64_t position, JPM_Box_S* target,
                               unsigned char flag) {
    PageTable* table = nullptr;
    if (long status = GetTable(box, memory, read_data, &table)) return status;
    JPM_Box_S* root = JPM_File_Get_Dummy_Box(file);
    // A position equal to count is allowed and appends.
    if (position > table->count || root == nullptr || target == nullptr)
        return JPM_ERROR_INVALID_ARGUMENT;
    if (table->count >= JPM_PAGE_TABLE_MAX_ENTRIES) return JPM_ERROR_BOX_STRUCTURE;
    uint64_t at = 0;
    bool topLevel = false;
    // The target has to be a child of the root, but must not be added twice, as several entries
    // may point at one box.
    if (long status = IsTopLevel(root, memory, read_data, target, &at, &topLevel)) return status;
    if (!topLevel) {
        uint64_t count = 0;
        if (long status = JPM_Box_Get_Num_Sub_Boxes(root, memory, read_data, &count)) return status;
        // The root takes over the caller's reference.
        if (long status = JPM_Box_Insert_Sub_Box(root, memory, read_data, target, count))
            return status;
    }
    // Room is made before the box gets its new link. The entries and count change only after the
    // last call that can fail, so an error never leaves a half-shifted table.
    if (long status = Reserve(table, memory, table->count + 1)) return status;
    uint64_t link = 0;
    // The new link goes behind the existing ones, so the link numbers held by other entries stay
    // valid.
    JPM_Box_Get_Number_Links(box, &link);
    if (long status = JPM_Box_Set_Number_Links(box, memory, link + 1)) return status;
    if (long status = JPM_Box_Set_Link(box, memory, link, target)) return status;
    JPM_Box_Links_Extern_S* registry = nullptr;
    if (long status = JPM_File_Get_Extern_Links(file, memory, &registry)) return status;
    if (long status = JPM_Box_Links_Extern_Add(registry, memory, target)) return status;
    // Runs from the end down so that no entry is overwritten before it has moved: A B C with
    // position 1 becomes A, a free slot, B, C.
    for (uint64_t i = table->count; i > position; --i) table->entries[i] = table->entries[i - 1];
    // The pointer fields start at 0; Update_Links takes the real ones from the linked box when it
    // writes.
    table->entries[position] = Entry{link, 0, 0, 0, flag};
    ++table->count;
    table->altered = 1;
    return 0;
}

long JPM_Box_pagt_Remove_Entry(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               JPM_File_S* file, uint64_t position) {
    PageTable* table = nullptr;
    if (long status = GetTable(box, memory, read_data, &table)) return status;
    if (position >= table->count) return 0;
    JPM_Box_S* target = nullptr;
    // Links an entry that was never accessed, so that the removal of its link below has a target
    // to release if one can be found.
    if (long status =
            JPM_Box_pagt_Get_Entry(box, memory, read_data, file, position, &target, nullptr))
        return status;
    // Read before the shift, which overwrites this record with its successor.
    const uint64_t link = table->entries[position].link;
    for (uint64_t i = position + 1; i < table->count; ++i)
        table->entries[i - 1] = table->entries[i];
    --table->count;
    table->altered = 1;
    JPM_Box_S* released = nullptr;
    uint64_t remaining = 0;
    if (long status = JPM_Box_Remove_Link(box, memory, link, &released, &remaining)) return status;
    JPM_Box_S* root = JPM_File_Get_Dummy_Box(file);
    // With remaining at 2 or more something besides the root still refers to the target, so it
    // stays in the file.
    if (released == nullptr || remaining != 1 || root == nullptr) return 0;
    // Only the root holds it now: nothing lists it any more.
    uint64_t at = 0;
    bool topLevel = false;
    if (long status = IsTopLevel(root, memory, read_data, released, &at, &topLevel)) return status;
    // A target that is not a direct child of the root is left where it is.
    return topLevel ? RemoveFromRoot(root, memory, read_data, at) : 0;
}

long JPM_Box_pagt_Update(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    void* held = nullptr;
    JPM_Box_Get_Param(box, &held);
    // A table never parsed is unchanged; a new one must still be written.
    PageTable* table = static_cast<PageTable*>(held);
    if (table == nullptr) {
        JPM_Location_S* location = nullptr;
        if (long status = JPM_Box_Get_Read_Location(box, memory, read_data, &location))
            return status;
        if (location != nullptr) return 0;
        if (long status = GetTable(box, memory, read_data, &table)) return status;
    }
    // An unaltered table keeps its bytes, so nothing is rewritten.
    if (table->altered == 0) return 0;
    if (long status = JPM_Box_Set_ULong(box, memory, read_data, 0, table->count)) return status;
    // The flag is the last byte of its entry, so the last write reaches the end of the table: with
    // two entries, byte 33 of 34. The 14 pointer bytes before each flag are left to Update_Links.
    for (uint64_t i = 0; i < table->count; ++i)
        if (long status = JPM_Box_Set_UChar(box, memory, read_data, EntryAt(i) + kFlagAt,
                                            table->entries[i].flag))
            return status;
    // Cuts off what removed entries leave behind: going from three entries to two shortens the
    // data from 49 to 34 bytes.
    if (long status = JPM_Box_Reduce_Data(box, memory, read_data, EntryAt(table->count)))
        return status;
    // Cleared only after every write has worked, so a failed update is tried again in full.
    table->altered = 0;
    return 0;
}

long JPM_Box_pagt_Update_Links(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    // A table that stays in another file keeps its bytes.
    int local = 1;
    JPM_Box_Get_Local_Output(box, &local);
    if (local == 0) return 0;
    PageTable* table = nullptr;
    if (long status = GetTable(box, memory, read_data, &table)) return status;
    // Runs whether or not the table was altered, because a pointer depends on where its target
    // lies, and that can change without any edit here.
    for (uint64_t i = 0; i < table->count; ++i) {
        const Entry& entry = table->entries[i];
        unsigned char bytes[kEntryBytes] = {};
        JPM_Box_S* target = nullptr;
        JPM_Box_Get_Link(box, entry.link, &target);
        if (target != nullptr) {
            if (long status = JPM_Box_Get_Pointer_Fields(target, memory, read_data, bytes))
                return status;
        } else {
            // Not linked (another file not followed): the fields as read.
            for (int b = 0; b < 8; ++b)
                bytes[b] = static_cast<unsigned char>(entry.offset >> (56 - 8 * b));
            // Highest byte first, the reverse of Be: a length of 258 is written as 00 00 01 02.
            for (int b = 0; b < 4; ++b)
                bytes[8 + b] = static_cast<unsigned char>(entry.length >> (24 - 8 * b));
            bytes[12] = static_cast<unsigned char>(entry.dr >> 8);
            bytes[13] = static_cast<unsigned char>(entry.dr);
        }
        // Set after the pointer fields in both cases, so the flag of the table is the one that
        // ends up in the entry.
        bytes[kFlagAt] = entry.flag;
        uint64_t written = 0;
        long status =
            JPM_Box_Set_Data(box, memory, read_data, EntryAt(i), kEntryBytes, &written, bytes);
        // A write that reports success but stores fewer than 15 bytes is turned into an error, as
        // the entry would be cut short.
        if (status == 0 && written != kEntryBytes) return JPM_ERROR_SHORT_WRITE;
        if (status != 0) return status;
    }
    return 0;
}

long JPM_Box_pagt_Add_Links(JPM_Box_S* box, JPM_File_S* file, JPM_Memory_S* memory,
                            JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    PageTable* table = nullptr;
    if (long status = GetTable(box, memory, read_data, &table)) return status;
    // Expects the links to be numbered 0 to count - 1, as Parse leaves them. It comes before the
    // early returns because entries linked later need their slots too; with three entries, the
    // next insertion gets link 3.
    if (long status = JPM_Box_Set_Number_Links(box, memory, table->count)) return status;
    // A table made in memory names no offsets of a file; entries of a table
    // in another file, and entries naming another file, are linked on first
    // access.
    JPM_Location_S* location = nullptr;
    if (long status = JPM_Box_Get_Read_Location(box, memory, read_data, &location)) return status;
    if (location == nullptr) return 0;
    JPM_Data_Reference_S* reference = nullptr;
    uint64_t offset = 0;
    if (long status = JPM_Box_Get_Read_Offset(box, memory, read_data, &reference, &offset))
        return status;
    if (reference != nullptr) return 0;
    for (uint64_t i = 0; i < table->count; ++i) {
        const Entry& entry = table->entries[i];
        // Get_Entry links these later, once it has found the data reference they name.
        if (entry.dr != 0) continue;
        if (long status = JPM_File_Add_Link(file, memory, read_data, box, entry.link, entry.offset,
                                            entry.length, 0, TargetType(entry.flag)))
            return status;
    }
    return 0;
}

long JPM_Box_pagt_Update_Data_References(JPM_Box_S* box, JPM_File_S* file, JPM_Memory_S* memory,
                                         JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    PageTable* table = nullptr;
    if (long status = GetTable(box, memory, read_data, &table)) return status;
    // Goes through the targets rather than the stored dr values, so inserted entries, whose dr is
    // 0, are covered as well.
    for (uint64_t i = 0; i < table->count; ++i) {
        JPM_Box_S* target = nullptr;
        JPM_Box_Get_Link(box, table->entries[i].link, &target);
        // Entries into this file are linked once the tree is loaded; only the
        // ones naming another file may still need linking here.
        if (target == nullptr && table->entries[i].dr != 0)
            if (long status =
                    JPM_Box_pagt_Get_Entry(box, memory, read_data, file, i, &target, nullptr))
                return status;
        // An entry whose target is still unknown contributes no data reference and does not fail
        // the call.
        if (target == nullptr) continue;
        if (long status = JPM_File_Add_Output_Data_Reference_To_Table_If_Necessary(
                file, target, memory, read_data))
            return status;
    }
    return 0;
}

long JPM_Box_pagt_Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    PageTable* table = nullptr;
    // Parsing is the check: a table that parses, or was parsed before, passes. Apart from running
    // out of memory, each failure is reported as a structure error and leaves the box unmarked.
    long status = GetTable(box, memory, read_data, &table);
    if (status == JPM_ERROR_OUT_OF_MEMORY) return status;
    if (status != 0) return JPM_ERROR_BOX_STRUCTURE;
    return JPM_Box_Set_Checked(box, 1);
}

long JPM_Box_pagt_Release(JPM_Box_S* box, JPM_Memory_S* memory) {
    void* held = nullptr;
    // Asks for the held table directly instead of through GetTable, which would parse a table just
    // to free it. A box whose table was never parsed has nothing to release.
    if (box == nullptr || JPM_Box_Get_Param(box, &held) != 0 || held == nullptr) return 0;
    return ReleaseTable(static_cast<PageTable*>(held), memory);
}
