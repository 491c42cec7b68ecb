// The Data Reference box: the table of other files (URL boxes) that pointer
// fields name by their 1-based index.
#include <cstring>

#include "jpm/jpm_box_param.h"
#include "runtime/memory_helpers.h"

namespace {

// Turns the box's data into an in-memory table of data references and writes it back after
// changes. GetDtbl parses the data on first use and attaches the result to the box, so reading,
// appending, updating and checking share one DtblParam. Appending marks that structure as altered;
// JPM_Box_dtbl_Update then rewrites the data as a 16-bit count followed by the packed entries. A
// parse failure is remembered beside the entries read before it, which callers can still reach.
constexpr uint64_t kUrl = JPM_BOX_TYPE('u', 'r', 'l', ' ');
constexpr uint64_t kEntryHeader = 8;
constexpr uint64_t kExtendedEntryHeader = 16;
constexpr uint64_t kFlagsWord = 4;

struct DtblParam {
    // Nonzero while the table may differ from the box's data. It starts at 1 for a box without
    // stored data, so the first update writes even an empty table, as a count of 0.
    uint64_t altered;
    JPM_Data_Reference_Table_S* table;
    long parseStatus;  // a broken entry keeps the box from passing its check
};

// Where one URL entry's header says its location text lies.
struct Entry {
    // Both are offsets into the box's data; end is exclusive and is also where the next entry
    // starts.
    uint64_t textStart = 0;
    uint64_t end = 0;
};

long ReadEntryHeader(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, uint64_t at,
                     uint64_t size, Entry* entry) {
    // Needs at <= size, or the unsigned subtraction would wrap. Comparing with the bytes left,
    // instead of adding a length to at, keeps a huge stated length from overflowing.
    if (size - at < kEntryHeader + kFlagsWord) return JPM_ERROR_BOX_LENGTH;
    uint64_t length = 0;
    uint64_t type = 0;
    if (long status = JPM_Box_Get_ULong(box, memory, readData, at, &length)) return status;
    if (long status = JPM_Box_Get_ULong(box, memory, readData, at + 4, &type)) return status;
    uint64_t header = kEntryHeader;
    // A length of 1 says that the real length follows the type as 64 bits. Its high half must be
    // 0, so the low half alone is used, and the flags word then starts 16 bytes into the entry
    // instead of 8.
    if (length == 1) {
        uint64_t high = 0;
        if (size - at < kExtendedEntryHeader + kFlagsWord) return JPM_ERROR_BOX_LENGTH;
        if (long status = JPM_Box_Get_ULong(box, memory, readData, at + 8, &high)) return status;
        if (high != 0) return JPM_ERROR_BOX_XLBOX_HIGH;
        if (long status = JPM_Box_Get_ULong(box, memory, readData, at + 12, &length)) return status;
        header = kExtendedEntryHeader;
    } else if (length == 0) {
        length = size - at;  // the last entry runs to the end of the box
    }
    // The lower bound keeps textStart from passing end, which ReadEntry relies on when it
    // subtracts them. An entry at 2 with length 30 and the short header has its text from 14 to
    // 32, 18 bytes, and the next entry starts at 32.
    if (length < header + kFlagsWord || length > size - at) return JPM_ERROR_BOX_LENGTH;
    if (type != kUrl) return JPM_ERROR_BOX_STRUCTURE;
    entry->textStart = at + header + kFlagsWord;
    entry->end = at + length;
    return 0;
}

// Builds a data reference for one URL entry: its flags word and its location
// text up to the first zero byte.
long ReadEntry(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, const Entry& entry,
               JPM_Data_Reference_S** reference) {
    uint64_t word = 0;
    if (long status = JPM_Box_Get_ULong(box, memory, readData, entry.textStart - kFlagsWord, &word))
        return status;
    const uint64_t length = entry.end - entry.textStart;  // within the box's data
    // The text is allocated only once its last byte is known to be there.
    unsigned char last = 0;
    if (length > 0)
        if (long status = JPM_Box_Get_UChar(box, memory, readData, entry.end - 1, &last))
            return status;
    // The extra zeroed byte ends the text even when the entry holds no zero byte, and makes an
    // empty location a valid empty string.
    char* text = mrc::AllocZeroedArray<char>(memory, length + 1);
    if (text == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    uint64_t read = 0;
    long status = JPM_Box_Get_Data(box, memory, readData, entry.textStart, length, &read,
                                   reinterpret_cast<unsigned char*>(text));
    JPM_URL_S* url = nullptr;
    if (status == 0) status = JPM_URL_New(&url, memory, text);  // stops at the first zero
    mrc::FreeAndClear(memory, &text);
    if (status == 0) status = JPM_URL_Set_Flag(url, memory, static_cast<uint32_t>(word));
    if (status == 0) status = JPM_Data_Reference_New(reference, memory, url);
    // The URL belongs to the new reference once JPM_Data_Reference_New succeeds; after a failure
    // it is still owned here.
    if (status != 0) JPM_URL_Delete(&url, memory);
    return status;
}

long ParseDtbl(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
               JPM_Data_Reference_Table_S* table) {
    uint64_t size = 0;
    if (long status = JPM_Box_Get_Data_Size(box, memory, readData, &size)) return status;
    uint16_t count = 0;
    if (long status = JPM_Box_Get_UShort(box, memory, readData, 0, &count)) return status;
    uint64_t at = 2;
    for (uint16_t i = 0; i < count; ++i) {
        Entry entry;
        if (long status = ReadEntryHeader(box, memory, readData, at, size, &entry)) return status;
        JPM_Data_Reference_S* reference = nullptr;
        if (long status = ReadEntry(box, memory, readData, entry, &reference)) return status;
        // A successful append hands the reference to the table; otherwise it has to be deleted
        // here.
        if (long status = JPM_Data_Reference_Table_Append(table, memory, reference)) {
            JPM_Data_Reference_Delete(&reference, memory);
            return status;
        }
        // The size after the append is the 1-based index of the entry just added, so the first one
        // gets 1.
        JPM_Data_Reference_Set_Index(reference, JPM_Data_Reference_Table_Get_Size(table));
        at = entry.end;
    }
    return 0;
}

// A nonzero status can come with a non-null *out: the structure exists but its data was broken.
// Callers that can use a partial table test the pointer instead of the status. Parsing happens
// once, and later calls return the kept parseStatus.
long GetDtbl(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, DtblParam** out) {
    *out = nullptr;
    void* held = nullptr;
    if (long status = JPM_Box_Get_Param(box, &held)) return status;
    if (held != nullptr) {
        *out = static_cast<DtblParam*>(held);
        return (*out)->parseStatus;
    }
    bool stored = false;
    if (long status = mrc::jpm::HasStoredData(box, memory, readData, &stored)) return status;
    auto* param = mrc::AllocRecord<DtblParam>(memory);
    if (param == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    if (long status = JPM_Data_Reference_Table_New(&param->table, 0, memory)) {
        mrc::FreeAndClear(memory, &param);
        return status;
    }
    param->altered = stored ? 0 : 1;
    // The structure is attached before parsing, so a broken table stays with the box and is not
    // parsed again on each access.
    if (long status = JPM_Box_Set_Param(box, memory, param)) return status;
    *out = param;
    // A broken entry keeps the ones read before it.
    if (stored) param->parseStatus = ParseDtbl(box, memory, readData, param->table);
    return param->parseStatus;
}

// Uses the 8-byte header whatever form the entry was read with, so the whole entry must fit 32
// bits. Text of 18 characters gives 8 + 4 + 18 = 30. The smallest result is 12, which cannot be
// mistaken for the special lengths 0 and 1. No terminating zero is written.
long WriteEntry(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                const JPM_Data_Reference_S* reference, uint64_t* at) {
    const JPM_URL_S* url = JPM_Data_Reference_Get_URL(reference);
    const char* text = JPM_URL_Get_Location(url);
    const uint64_t length = text == nullptr ? 0 : std::strlen(text);
    const uint64_t whole = kEntryHeader + kFlagsWord + length;
    if (whole > 0xFFFFFFFFu) return JPM_ERROR_BOX_LENGTH;
    if (long status = JPM_Box_Set_ULong(box, memory, readData, *at, whole)) return status;
    if (long status = JPM_Box_Set_ULong(box, memory, readData, *at + 4, kUrl)) return status;
    if (long status = JPM_Box_Set_ULong(box, memory, readData, *at + 8, JPM_URL_Get_Flag(url)))
        return status;
    if (length > 0) {
        uint64_t written = 0;
        long status = JPM_Box_Set_Data(box, memory, readData, *at + 12, length, &written,
                                       reinterpret_cast<const unsigned char*>(text));
        if (status != 0 || written < length) return JPM_ERROR_SHORT_WRITE;
    }
    *at += whole;
    return 0;
}

}  // namespace

// The table stays owned by the box. After a parse failure it holds the entries before the broken
// one, and the failure status is returned with it.
long JPM_Box_dtbl_Get_Table(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            JPM_Data_Reference_Table_S** table) {
    if (box == nullptr || table == nullptr) return 0;
    *table = nullptr;
    DtblParam* param = nullptr;
    long status = GetDtbl(box, memory, read_data, &param);
    if (param != nullptr) *table = param->table;
    return status;
}

long JPM_Box_dtbl_Append(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         JPM_Data_Reference_S* reference) {
    if (box == nullptr || reference == nullptr || JPM_Data_Reference_Get_URL(reference) == nullptr)
        return 0;
    DtblParam* param = nullptr;
    // The status is dropped on purpose of the null test below: a table with a broken entry still
    // accepts new ones.
    GetDtbl(box, memory, read_data, &param);
    if (param == nullptr) return JPM_ERROR_BOX_STRUCTURE;
    param->altered = 1;
    if (long status = JPM_Data_Reference_Table_Append(param->table, memory, reference))
        return status;
    return JPM_Data_Reference_Set_Index(reference, JPM_Data_Reference_Table_Get_Size(param->table));
}

// The table takes a copy built from the location text, so the caller keeps its own reference and
// gets only the copy's index set on it. Pointer fields can then name the file through that index.
long JPM_Box_dtbl_Append_Copy(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                              JPM_Data_Reference_S* reference) {
    if (box == nullptr || reference == nullptr) return 0;
    JPM_URL_S* url = nullptr;
    if (long status =
            JPM_URL_New(&url, memory, JPM_URL_Get_Location(JPM_Data_Reference_Get_URL(reference))))
        return status;
    JPM_Data_Reference_S* copy = nullptr;
    if (long status = JPM_Data_Reference_New(&copy, memory, url)) {
        JPM_URL_Delete(&url, memory);
        return status;
    }
    if (long status = JPM_Box_dtbl_Append(box, memory, read_data, copy)) {
        JPM_Data_Reference_Delete(&copy, memory);
        return status;
    }
    uint16_t index = 0;
    JPM_Data_Reference_Get_Index(copy, &index);
    return JPM_Data_Reference_Set_Index(reference, index);
}

// Parsed but unaltered tables leave the box's data untouched. Otherwise the count goes to offset 0
// and the entries follow from offset 2, fetched by their 1-based index.
long JPM_Box_dtbl_Update(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    DtblParam* param = nullptr;
    if (long status = GetDtbl(box, memory, read_data, &param)) return status;
    if (param->altered == 0) return 0;
    const uint16_t count = JPM_Data_Reference_Table_Get_Size(param->table);
    if (long status = JPM_Box_Set_UShort(box, memory, read_data, 0, count)) return status;
    uint64_t at = 2;
    for (uint16_t i = 1; i <= count; ++i) {
        JPM_Data_Reference_S* reference = nullptr;
        JPM_Data_Reference_Table_Get_Entry(param->table, i, &reference);
        if (long status = WriteEntry(box, memory, read_data, reference, &at)) return status;
    }
    // Cuts off what remains of a longer earlier table. The altered mark is cleared only after
    // this, so an update that failed partway is done again next time.
    if (long status = JPM_Box_Reduce_Data(box, memory, read_data, at)) return status;
    param->altered = 0;
    return 0;
}

long JPM_Box_dtbl_Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    DtblParam* param = nullptr;
    long status = GetDtbl(box, memory, read_data, &param);
    if (param == nullptr) return JPM_ERROR_BOX_STRUCTURE;
    if (status != 0) return status;
    return JPM_Box_Set_Checked(box, 1);
}

// Asks for the held structure directly, since going through GetDtbl would parse a table merely to
// delete it. The DtblParam record itself stays attached to the box.
long JPM_Box_dtbl_Delete_Table(JPM_Box_S* box, JPM_Memory_S* memory) {
    if (box == nullptr) return 0;
    void* held = nullptr;
    JPM_Box_Get_Param(box, &held);
    if (held == nullptr) return 0;
    return JPM_Data_Reference_Table_Delete(&static_cast<DtblParam*>(held)->table, memory);
}
