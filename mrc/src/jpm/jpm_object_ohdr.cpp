// Object Header box: its parsed structure, the write-back of its fields and
// of the pointer to its codestream.
#include "jpm/jpm_box_param.h"
#include "mrc/jpm.h"
#include "runtime/memory_helpers.h"

namespace {

// Byte positions inside the box data, which packs its fields without padding: two single bytes,
// two 4-byte offsets at 2 and 6, then the pointer at 10. The pointer's 14 bytes end the box, so 10
// + 14 must stay equal to kLength, 24.
constexpr uint64_t kObjType = 0;
constexpr uint64_t kNoCodestream = 1;
constexpr uint64_t kOVoff = 2;
constexpr uint64_t kOHoff = 6;
constexpr uint64_t kPointer = 10;
constexpr uint64_t kPointerBytes = 14;
constexpr uint64_t kLength = 24;

// The fields as held in memory. The pointer has no member here: it follows from the box's link and
// is written by JPM_Box_ohdr_Update_Links. A nonzero `altered` means the box data still has to be
// rewritten by JPM_Box_ohdr_Update. The offsets take 64 bits because that is what the ULong
// accessors work with, though the box stores 32.
struct OhdrParam {
    uint64_t altered;
    unsigned char objType;
    unsigned char noCodestream;
    uint64_t vOff;
    uint64_t hOff;
};

// Reads the first ten bytes field by field and stops at the first failure, so later members keep
// what they had. The pointer bytes count towards the length check but are not read. A box of 23 or
// 25 bytes is refused before any field is touched.
long Parse(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, uint64_t size,
           OhdrParam* param) {
    // An empty box fails on its first field like a short one; any other
    // length is no Object Header at all.
    if (size != 0 && size != kLength) return JPM_ERROR_BOX_STRUCTURE;
    if (long status = JPM_Box_Get_UChar(box, memory, readData, kObjType, &param->objType))
        return status;
    if (long status = JPM_Box_Get_UChar(box, memory, readData, kNoCodestream, &param->noCodestream))
        return status;
    if (long status = JPM_Box_Get_ULong(box, memory, readData, kOVoff, &param->vOff)) return status;
    return JPM_Box_Get_ULong(box, memory, readData, kOHoff, &param->hOff);
}

// Shared entry to the held structure for the accessors, the update functions and the check. The
// last callback presets noCodestream to 1, so that a structure keeping this preset makes
// JPM_Box_ohdr_Update_Links write a zero pointer until a codestream is set.
long GetParam(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, OhdrParam** out) {
    uint64_t size = 0;
    return mrc::jpm::HeldParam(
        box, memory, out,
        [&](bool* stored) {
            // Fills `size` as a side effect. The parsing callback below captures the same
            // variable, so this one has to run first.
            return mrc::jpm::HasLocationOrSize(box, memory, readData, stored, &size);
        },
        [&](OhdrParam* param) { return Parse(box, memory, readData, size, param); },
        [](OhdrParam* param) { param->noCodestream = 1; });
}

// The pointer to member chooses the field, so the four setters share one path through GetParam and
// differ only in that argument.
template <typename T, typename V>
long SetMember(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
               T OhdrParam::*member, V value) {
    return mrc::jpm::SetParamField<OhdrParam>(GetParam, box, memory, readData, member, value);
}

template <typename T, typename V>
long GetMember(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
               T OhdrParam::*member, V* value) {
    return mrc::jpm::GetParamField<OhdrParam>(GetParam, box, memory, readData, member, value);
}

// `fields` must hold kPointerBytes bytes. An error from the write itself takes precedence; a write
// that succeeds but stores fewer than 14 bytes is turned into a short-write error, since half a
// pointer would lead to the wrong place.
long WritePointer(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                  const unsigned char* fields) {
    uint64_t written = 0;
    long status =
        JPM_Box_Set_Data(box, memory, readData, kPointer, kPointerBytes, &written, fields);
    if (status == 0 && written != kPointerBytes) return JPM_ERROR_SHORT_WRITE;
    return status;
}

}  // namespace

long JPM_Box_ohdr_Get_ObjType(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                              unsigned char* value) {
    return GetMember(box, memory, read_data, &OhdrParam::objType, value);
}
// Nonzero stands for no codestream; JPM_Box_ohdr_Update_Links then writes zeros as the pointer.
long JPM_Box_ohdr_Get_NoCodestream(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                   unsigned char* value) {
    return GetMember(box, memory, read_data, &OhdrParam::noCodestream, value);
}
long JPM_Box_ohdr_Get_OVoff(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            uint64_t* value) {
    return GetMember(box, memory, read_data, &OhdrParam::vOff, value);
}
long JPM_Box_ohdr_Get_OHoff(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            uint64_t* value) {
    return GetMember(box, memory, read_data, &OhdrParam::hOff, value);
}
long JPM_Box_ohdr_Set_ObjType(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                              unsigned char value) {
    return SetMember(box, memory, read_data, &OhdrParam::objType, value);
}
// Changes the flag and leaves the link alone: with 1 set, JPM_Box_ohdr_Get_Codestream can still
// return a box while JPM_Box_ohdr_Update_Links writes a zero pointer.
long JPM_Box_ohdr_Set_NoCodestream(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                   unsigned char value) {
    return SetMember(box, memory, read_data, &OhdrParam::noCodestream, value);
}
// Offsets are 32-bit fields: only the low 32 bits of a value are kept.
long JPM_Box_ohdr_Set_OVoff(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            uint64_t value) {
    // For example 0x100000005 is held as 5, so the value read back before a write equals the one
    // read from the stored box.
    return SetMember(box, memory, read_data, &OhdrParam::vOff, value & 0xFFFFFFFFu);
}
long JPM_Box_ohdr_Set_OHoff(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            uint64_t value) {
    return SetMember(box, memory, read_data, &OhdrParam::hOff, value & 0xFFFFFFFFu);
}

// Attaches the codestream as a link and clears the flag in the held structure. No box data changes
// here: JPM_Box_ohdr_Update writes the flag and JPM_Box_ohdr_Update_Links the pointer.
long JPM_Box_ohdr_Set_Codestream(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                 JPM_Box_S* codestream) {
    if (box == nullptr) return 0;
    OhdrParam* param = nullptr;
    if (long status = GetParam(box, memory, read_data, &param)) return status;
    param->altered = 1;
    if (long status = mrc::jpm::SetPointerLink(box, memory, codestream)) return status;
    // Cleared only once the link is in place, so a failed link does not leave the header claiming
    // a codestream.
    param->noCodestream = 0;
    return 0;
}

// Answers from the box's first link, not from the stored pointer bytes or the flag. Having no link
// is no error: the status is 0 and *codestream is null, so callers must test both.
long JPM_Box_ohdr_Get_Codestream(JPM_Box_S* box, JPM_Memory_S* /*memory*/,
                                 JPM_Read_Data_S* /*read_data*/, JPM_Box_S** codestream) {
    if (box == nullptr || codestream == nullptr) return 0;
    *codestream = nullptr;
    uint64_t links = 0;
    JPM_Box_Get_Number_Links(box, &links);
    return links == 0 ? 0 : JPM_Box_Get_Link(box, 0, codestream);
}

// Writes the held fields back if they were altered. The flag is cleared last, so after a failure
// at any step the next call writes all of them again.
long JPM_Box_ohdr_Update(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    OhdrParam* param = nullptr;
    if (long status = GetParam(box, memory, read_data, &param)) return status;
    if (param->altered == 0) return 0;
    if (long status = JPM_Box_Set_UChar(box, memory, read_data, kObjType, param->objType))
        return status;
    if (long status = JPM_Box_Set_UChar(box, memory, read_data, kNoCodestream, param->noCodestream))
        return status;
    if (long status = JPM_Box_Set_ULong(box, memory, read_data, kOVoff, param->vOff)) return status;
    if (long status = JPM_Box_Set_ULong(box, memory, read_data, kOHoff, param->hOff)) return status;
    // The length includes the pointer, although this function does not write it: cutting at the
    // end of the offsets would drop bytes 10 to 23.
    if (long status = JPM_Box_Reduce_Data(box, memory, read_data, kLength)) return status;
    param->altered = 0;
    return 0;
}

// Has three outcomes: with the flag set the pointer becomes 14 zero bytes, with a linked
// codestream it becomes that box's fields, and with neither the bytes already stored stay as they
// are.
long JPM_Box_ohdr_Update_Links(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    OhdrParam* param = nullptr;
    if (long status = GetParam(box, memory, read_data, &param)) return status;
    unsigned char fields[kPointerBytes] = {};
    if (param->noCodestream != 0) return WritePointer(box, memory, read_data, fields);
    JPM_Box_S* codestream = nullptr;
    if (long status = JPM_Box_ohdr_Get_Codestream(box, memory, read_data, &codestream))
        return status;
    if (codestream == nullptr) return 0;
    // The fields are taken as the codestream box reports them at this call and are not followed
    // afterwards, so the codestream's place and length should be settled first.
    if (long status = JPM_Box_Get_Pointer_Fields(codestream, memory, read_data, fields))
        return status;
    return WritePointer(box, memory, read_data, fields);
}

// Creates the header as sub-box `index` and fills it through the setters, offsets at zero. A
// failure returns at once without removing the new box, so the object may then hold a partly
// filled header.
long JPM_Box_Add_Object_Header(JPM_Box_S* object, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               JPM_External_Cache_S* external, uint64_t index,
                               unsigned char object_type, JPM_Box_S* codestream) {
    if (object == nullptr) return 0;
    JPM_Box_S* header = nullptr;
    if (long status = JPM_Box_Create_and_Add_Sub_Box(object, memory, read_data, external, index,
                                                     JPM_BOX_TYPE('o', 'h', 'd', 'r'), &header))
        return status;
    if (long status = JPM_Box_ohdr_Set_ObjType(header, memory, read_data, object_type))
        return status;
    if (long status = JPM_Box_ohdr_Set_NoCodestream(header, memory, read_data, 0)) return status;
    if (long status = JPM_Box_ohdr_Set_OVoff(header, memory, read_data, 0)) return status;
    if (long status = JPM_Box_ohdr_Set_OHoff(header, memory, read_data, 0)) return status;
    return JPM_Box_ohdr_Set_Codestream(header, memory, read_data, codestream);
}

// Checks that the box can be parsed, which covers its length and the reading of its fields; the
// values found are not judged. Failures other than lack of memory are reported as one structure
// error.
long JPM_Box_ohdr_Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    OhdrParam* param = nullptr;
    // Memory running out says nothing about the box's bytes.
    const long status = GetParam(box, memory, read_data, &param);
    if (status == JPM_ERROR_OUT_OF_MEMORY) return status;
    return status == 0 ? 0 : JPM_ERROR_BOX_STRUCTURE;
}
