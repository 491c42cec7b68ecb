// The Compound Image Header box: page count, profile, coder flags and the
// pointer to the primary page collection.
#include "jpm/jpm_box_param.h"
#include "runtime/memory_helpers.h"

namespace {

// Keeps the header fields in a parsed structure and the page collection as link 0 of the box, and
// brings both into the box's data in separate steps. Getters and setters reach the structure
// through GetMhdr. JPM_Box_mhdr_Update writes the fields and makes room for the pointer, while
// JPM_Box_mhdr_Update_Links fills in that pointer from the linked collection. When a file is read,
// JPM_Box_mhdr_Add_Links goes the other way and registers the stored pointer as a link.
constexpr uint64_t kPcol = JPM_BOX_TYPE_PCOL;
constexpr uint64_t kOffsetNP = 0;
constexpr uint64_t kOffsetP = 4;
constexpr uint64_t kOffsetSC = 5;
constexpr uint64_t kOffsetOFF = 6;
constexpr uint64_t kOffsetLEN = 14;
constexpr uint64_t kOffsetMC = 18;
// The 18 fixed bytes before MC, then at least one byte each for MC, IC and IPR.
constexpr uint64_t kSmallestData = 21;
constexpr unsigned kPointerBytes = 12;  // OFF and LEN; the collection is always in this file

// The parsed fields without the collection pointer, which is held as a link because the target's
// place in the file can change.
struct MhdrParam {
    uint64_t altered;
    uint64_t np;
    unsigned char p;
    unsigned char sc;
    uint64_t mc;
    uint64_t ic;
    unsigned char ipr;
};

// Reads a 7-bit-group field at *at; only the first four bytes count. Stops
// at `end` when no byte without bit 7 comes.
long ReadGroups(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, uint64_t end,
                uint64_t* at, uint64_t* value) {
    uint64_t result = 0;
    for (unsigned n = 0; *at < end; ++n) {
        unsigned char byte = 0;
        if (long status = JPM_Box_Get_UChar(box, memory, readData, (*at)++, &byte)) return status;
        // Each byte adds 7 bits above the previous ones: 0xAC 0x02 gives 44 + 2 * 128 = 300. Bytes
        // after the fourth are still consumed, so *at ends up behind the whole field.
        if (n < 4) result |= static_cast<uint64_t>(byte & 0x7F) << (7 * n);
        if ((byte & 0x80) == 0) {
            *value = result;
            return 0;
        }
    }
    return JPM_ERROR_BOX_LENGTH;
}

// Only the fields up to MC have fixed offsets; IC and IPR are found by reading what precedes them.
// In 22 bytes of data with a two-byte MC, MC takes 18 and 19, IC 20 and IPR 21.
long ParseMhdr(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, MhdrParam* param) {
    uint64_t size = 0;
    if (long status = JPM_Box_Get_Data_Size(box, memory, readData, &size)) return status;
    if (size < kSmallestData) return JPM_ERROR_BOX_LENGTH;
    if (long status = JPM_Box_Get_ULong(box, memory, readData, kOffsetNP, &param->np))
        return status;
    if (long status = JPM_Box_Get_UChar(box, memory, readData, kOffsetP, &param->p)) return status;
    if (long status = JPM_Box_Get_UChar(box, memory, readData, kOffsetSC, &param->sc))
        return status;
    uint64_t at = kOffsetMC;
    // MC must leave room for IC and IPR.
    if (long status = ReadGroups(box, memory, readData, size - 2, &at, &param->mc)) return status;
    if (long status = ReadGroups(box, memory, readData, size - 1, &at, &param->ic)) return status;
    if (at != size - 1) return JPM_ERROR_BOX_LENGTH;  // IPR must be the last byte
    return JPM_Box_Get_UChar(box, memory, readData, at, &param->ipr);
}

// Gives HeldParam two callbacks, one to tell whether the box has stored data and one to parse it,
// so the accessors need no parsing code of their own.
long GetMhdr(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, MhdrParam** out) {
    *out = nullptr;
    return mrc::jpm::HeldParam(
        box, memory, out,
        [&](bool* stored) { return mrc::jpm::HasStoredData(box, memory, readData, stored); },
        [&](MhdrParam* param) { return ParseMhdr(box, memory, readData, param); });
}

// The member pointer selects the field, so one template serves fields of different widths.
template <typename T, typename Member>
long GetField(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, T* value,
              Member member) {
    return mrc::jpm::GetParamField<MhdrParam>(GetMhdr, box, memory, readData, member, value);
}

template <typename T, typename Member>
long SetField(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, T value,
              Member member) {
    return mrc::jpm::SetParamField<MhdrParam>(GetMhdr, box, memory, readData, member, value);
}

// Class of a coder-flag field: 1 when every bit is in `known` (none
// included), 3 when no bit is, 2 for a mix.
uint64_t MaskCoderClass(uint64_t mc) {
    // The known bits add up to 23. A field of 5 gives 1, 8 gives 3, and 24 gives 2 because it
    // joins the known 16 with the unknown 8.
    constexpr uint64_t kKnown = 1 | 2 | 4 | 16;
    if ((mc & ~kKnown) == 0) return 1;
    return (mc & kKnown) != 0 ? 2 : 3;
}

// Stricter than the mask version, as 16 is the single known bit: 0 and 16 give 1, 17 gives 2 and 1
// gives 3.
uint64_t ImageCoderClass(uint64_t ic) {
    constexpr uint64_t kJpeg2000 = 16;
    if (ic == 0 || ic == kJpeg2000) return 1;
    return (ic & kJpeg2000) != 0 ? 2 : 3;
}

// Largest value a 7-bit-group field holds: four groups.
constexpr uint64_t kLargestGroupValue = (uint64_t{1} << 28) - 1;

// Writes `value` (at most kLargestGroupValue) as 7-bit groups, least
// significant first, bit 7 set on every byte but the last; returns the byte
// count (1 to 4).
unsigned EncodeGroups(uint64_t value, unsigned char out[4]) {
    // The loop body runs before the test, so 0 still takes one byte. 300 becomes 0xAC (44 with bit
    // 7 set) and then 0x02.
    unsigned n = 0;
    do {
        out[n] = static_cast<unsigned char>(value & 0x7F);
        value >>= 7;
        if (value != 0) out[n] |= 0x80;
        ++n;
    } while (value != 0 && n < 4);
    return n;
}

// Moves *at past the bytes written, because the next field's offset depends on how many groups
// this value took.
long WriteGroups(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, uint64_t* at,
                 uint64_t value) {
    unsigned char bytes[4];
    const unsigned n = EncodeGroups(value, bytes);
    uint64_t written = 0;
    if (long status = JPM_Box_Set_Data(box, memory, readData, *at, n, &written, bytes))
        return status;
    *at += n;
    return 0;
}

}  // namespace

long JPM_Box_mhdr_Get_NP(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         uint64_t* value) {
    return GetField(box, memory, read_data, value, &MhdrParam::np);
}
long JPM_Box_mhdr_Get_P(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                        unsigned char* value) {
    return GetField(box, memory, read_data, value, &MhdrParam::p);
}
long JPM_Box_mhdr_Get_SC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         unsigned char* value) {
    return GetField(box, memory, read_data, value, &MhdrParam::sc);
}
long JPM_Box_mhdr_Get_MC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         uint64_t* value) {
    return GetField(box, memory, read_data, value, &MhdrParam::mc);
}
long JPM_Box_mhdr_Get_IC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         uint64_t* value) {
    return GetField(box, memory, read_data, value, &MhdrParam::ic);
}
long JPM_Box_mhdr_Get_IPR(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                          unsigned char* value) {
    return GetField(box, memory, read_data, value, &MhdrParam::ipr);
}

long JPM_Box_mhdr_Set_NP(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         uint64_t value) {
    // NP is stored as a 32-bit word, so a larger count is refused instead of being cut.
    if (value > 0xFFFFFFFFu) return JPM_ERROR_VALUE_RANGE;
    return SetField(box, memory, read_data, value, &MhdrParam::np);
}
long JPM_Box_mhdr_Set_P(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                        unsigned char value) {
    return SetField(box, memory, read_data, value, &MhdrParam::p);
}
long JPM_Box_mhdr_Set_SC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         unsigned char value) {
    return SetField(box, memory, read_data, value, &MhdrParam::sc);
}
long JPM_Box_mhdr_Set_MC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         uint64_t value) {
    // Four groups hold 28 bits; EncodeGroups would stop after the fourth byte and lose the rest.
    if (value > kLargestGroupValue) return JPM_ERROR_VALUE_RANGE;
    return SetField(box, memory, read_data, value, &MhdrParam::mc);
}
long JPM_Box_mhdr_Set_IC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                         uint64_t value) {
    if (value > kLargestGroupValue) return JPM_ERROR_VALUE_RANGE;
    return SetField(box, memory, read_data, value, &MhdrParam::ic);
}
long JPM_Box_mhdr_Set_IPR(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                          unsigned char value) {
    return SetField(box, memory, read_data, value, &MhdrParam::ipr);
}

// Only the link is recorded; the offset and length are worked out in JPM_Box_mhdr_Update_Links.
// Marking the structure altered makes the next update run, which gives a new box its room for the
// pointer.
long JPM_Box_mhdr_Set_MPC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                          JPM_Box_S* collection) {
    if (box == nullptr) return 0;
    MhdrParam* param = nullptr;
    if (long status = GetMhdr(box, memory, read_data, &param)) return status;
    param->altered = 1;
    return mrc::jpm::SetPointerLink(box, memory, collection);
}

// Answers from the link alone, without parsing the box. A box with no collection linked yields
// null in *collection, so callers must test that as well as the status.
long JPM_Box_mhdr_Get_MPC(JPM_Box_S* box, JPM_Memory_S*, JPM_Read_Data_S*, JPM_Box_S** collection) {
    if (box == nullptr || collection == nullptr) return 0;
    *collection = nullptr;
    return JPM_Box_Get_Link(box, 0, collection);
}

// Writes the fields in the order of their offsets, and each step runs only if those before it
// succeeded. A box that already has data up to MC keeps its pointer bytes, since the zeros are
// written only when the size taken beforehand is below 18.
long JPM_Box_mhdr_Update(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    MhdrParam* param = nullptr;
    if (long status = GetMhdr(box, memory, read_data, &param)) return status;
    if (param->altered == 0) return 0;
    uint64_t size = 0;
    if (long status = JPM_Box_Get_Data_Size(box, memory, read_data, &size)) return status;
    long status = JPM_Box_Set_ULong(box, memory, read_data, kOffsetNP, param->np);
    if (status == 0) status = JPM_Box_Set_UChar(box, memory, read_data, kOffsetP, param->p);
    if (status == 0) status = JPM_Box_Set_UChar(box, memory, read_data, kOffsetSC, param->sc);
    // The pointer is written by the link update; a new box gets its room here.
    if (status == 0 && size < kOffsetMC) {
        const unsigned char zeros[kPointerBytes] = {};
        uint64_t written = 0;
        status =
            JPM_Box_Set_Data(box, memory, read_data, kOffsetOFF, sizeof zeros, &written, zeros);
    }
    uint64_t at = kOffsetMC;
    if (status == 0) status = WriteGroups(box, memory, read_data, &at, param->mc);
    if (status == 0) status = WriteGroups(box, memory, read_data, &at, param->ic);
    if (status == 0) status = JPM_Box_Set_UChar(box, memory, read_data, at, param->ipr);
    // ParseMhdr demands that IPR be the last byte, so leftovers must go when MC or IC now needs
    // fewer groups than before.
    if (status == 0) status = JPM_Box_Reduce_Data(box, memory, read_data, at + 1);
    // Cleared only on full success, so a failed update is attempted again.
    if (status == 0) param->altered = 0;
    return status;
}

// Overwrites the 12 pointer bytes at offset 6 in place, leaving the other fields alone. A missing
// collection is an error here, unlike in JPM_Box_mhdr_Get_MPC.
long JPM_Box_mhdr_Update_Links(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    JPM_Box_S* collection = nullptr;
    JPM_Box_Get_Link(box, 0, &collection);
    if (collection == nullptr) return JPM_ERROR_NO_PAGE_COLLECTION;
    unsigned char fields[14];
    if (long status = JPM_Box_Get_Pointer_Fields(collection, memory, read_data, fields))
        return status;
    // The pointer comes as 14 bytes, but this box stores only OFF and LEN. The last two must be 0,
    // as there is no field here to hold them.
    if (fields[12] != 0 || fields[13] != 0) return JPM_ERROR_LINK_TARGET;
    uint64_t written = 0;
    long status =
        JPM_Box_Set_Data(box, memory, read_data, kOffsetOFF, kPointerBytes, &written, fields);
    return status != 0 ? status : written < kPointerBytes ? JPM_ERROR_SHORT_WRITE : 0;
}

long JPM_Box_mhdr_Add_Links(JPM_Box_S* box, JPM_File_S* file, JPM_Memory_S* memory,
                            JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    if (long status = JPM_Box_Set_Number_Links(box, memory, 1)) return status;
    JPM_Location_S* location = nullptr;
    if (long status = JPM_Box_Get_Read_Location(box, memory, read_data, &location)) return status;
    // Without a read location there is no stored pointer to follow; the box keeps its one link
    // slot, to be filled by JPM_Box_mhdr_Set_MPC.
    if (location == nullptr) return 0;
    uint64_t offset = 0;
    uint64_t length = 0;
    if (long status = JPM_Box_Get_UInt64(box, memory, read_data, kOffsetOFF, &offset))
        return status;
    if (long status = JPM_Box_Get_ULong(box, memory, read_data, kOffsetLEN, &length)) return status;
    // Registers the target as link 0, the slot that the other functions here read, and states the
    // page collection type expected there.
    return JPM_File_Add_Link(file, memory, read_data, box, 0, offset, length, 0, kPcol);
}

// Tests only that a collection is linked; the header fields are neither parsed nor judged.
long JPM_Box_mhdr_Check(JPM_Box_S* box, JPM_Memory_S*, JPM_Read_Data_S*) {
    if (box == nullptr) return 0;
    JPM_Box_S* collection = nullptr;
    JPM_Box_Get_Link(box, 0, &collection);
    return collection == nullptr ? JPM_ERROR_NO_PAGE_COLLECTION : 0;
}

long JPM_Box_mhdr_Get_Property(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               long id, uint64_t* value) {
    // An id outside 71 to 75 returns 0 and leaves *value as it was, so success alone does not show
    // that a property was delivered.
    if (box == nullptr || value == nullptr || id < 71 || id > 75) return 0;
    MhdrParam* param = nullptr;
    if (long status = GetMhdr(box, memory, read_data, &param)) return status;
    switch (id) {
        case 71:
            *value = param->sc;
            break;
        case 72:
            *value = MaskCoderClass(param->mc);
            break;
        case 73:
            *value = ImageCoderClass(param->ic);
            break;
        case 74:
            *value = param->p;
            break;
        // The range test above leaves 75 as the only id that gets here.
        default:
            *value = param->ipr;
            break;
    }
    return 0;
}
