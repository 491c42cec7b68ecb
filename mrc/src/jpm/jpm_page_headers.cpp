// Page Header, Layout Object Header and Primary Locator boxes.
#include "jpm/jpm_box_param.h"
#include "mrc/jpm.h"
#include "runtime/memory_helpers.h"

namespace {

// Byte offsets of the page header fields, packed without gaps: NLobj, OR and PColour take 2 bytes,
// PHeight and PWidth 4. PWidth thus starts at 2 + 4 = 6, and the fields end at byte 14.
constexpr uint64_t kNLobj = 0;
constexpr uint64_t kPHeight = 2;
constexpr uint64_t kPWidth = 6;
constexpr uint64_t kOR = 10;
constexpr uint64_t kPColour = 12;

// Offsets in the layout object header: a 2-byte id, four 4-byte fields from 2 to 17, and the
// single style byte at 18, which makes 19 bytes.
constexpr uint64_t kLObjID = 0;
constexpr uint64_t kLHeight = 2;
constexpr uint64_t kLWidth = 6;
constexpr uint64_t kLVoff = 10;
constexpr uint64_t kLHoff = 14;
constexpr uint64_t kStyle = 18;

// A locator is 14 bytes of pointer fields followed by the 4-byte PIx, 18 in all.
constexpr uint64_t kPIx = 14;
constexpr uint64_t kPpclLength = 18;
constexpr uint64_t kPointerBytes = 14;

// The parsed locator. While altered is set, pix may be newer than the bytes in the box;
// JPM_Box_ppcl_Update writes it out and clears the flag.
struct PpclParam {
    uint64_t altered;
    uint64_t pix;
};

long GetPpclParam(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                  PpclParam** out) {
    // Shared by the two lambdas below: the first fetches the size and the second judges the length
    // by it, so the second relies on the first having run.
    uint64_t size = 0;
    return mrc::jpm::HeldParam(
        box, memory, out,
        [&](bool* stored) {
            return mrc::jpm::HasLocationOrSize(box, memory, readData, stored, &size);
        },
        [&](PpclParam* param) {
            // An empty box fails on its field like a short one; another
            // length is no Primary Locator at all.
            return size != 0 && size != kPpclLength
                       ? JPM_ERROR_BOX_STRUCTURE
                       : JPM_Box_Get_ULong(box, memory, readData, kPIx, &param->pix);
        });
}

}  // namespace

// Defines a getter and a setter that work directly on the box data at a fixed offset. No parsed
// record is held for these headers, so unlike the locator they have no separate update step.
#define U16_FIELD(type, name, offset)                                               \
    long JPM_Box_##type##_Get_##name(JPM_Box_S* box, JPM_Memory_S* memory,          \
                                     JPM_Read_Data_S* read_data, uint16_t* value) { \
        return JPM_Box_Get_UShort(box, memory, read_data, offset, value);           \
    }                                                                               \
    long JPM_Box_##type##_Set_##name(JPM_Box_S* box, JPM_Memory_S* memory,          \
                                     JPM_Read_Data_S* read_data, uint16_t value) {  \
        return JPM_Box_Set_UShort(box, memory, read_data, offset, value);           \
    }
// The same for 4-byte fields, whose values are passed as uint64_t.
#define U32_FIELD(type, name, offset)                                               \
    long JPM_Box_##type##_Get_##name(JPM_Box_S* box, JPM_Memory_S* memory,          \
                                     JPM_Read_Data_S* read_data, uint64_t* value) { \
        return JPM_Box_Get_ULong(box, memory, read_data, offset, value);            \
    }                                                                               \
    long JPM_Box_##type##_Set_##name(JPM_Box_S* box, JPM_Memory_S* memory,          \
                                     JPM_Read_Data_S* read_data, uint64_t value) {  \
        return JPM_Box_Set_ULong(box, memory, read_data, offset, value);            \
    }

U16_FIELD(phdr, NLobj, kNLobj)
U32_FIELD(phdr, PHeight, kPHeight)
U32_FIELD(phdr, PWidth, kPWidth)
U16_FIELD(phdr, OR, kOR)
U16_FIELD(phdr, PColour, kPColour)

U16_FIELD(lhdr, LObjID, kLObjID)
U32_FIELD(lhdr, LHeight, kLHeight)
U32_FIELD(lhdr, LWidth, kLWidth)
U32_FIELD(lhdr, LVoff, kLVoff)
U32_FIELD(lhdr, LHoff, kLHoff)
#undef U16_FIELD
#undef U32_FIELD

long JPM_Box_lhdr_Get_Style(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            unsigned char* style) {
    return JPM_Box_Get_UChar(box, memory, read_data, kStyle, style);
}
long JPM_Box_lhdr_Set_Style(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                            unsigned char style) {
    return JPM_Box_Set_UChar(box, memory, read_data, kStyle, style);
}

// Adds quarter turns to the stored orientation, where 1 to 4 stand for 0 to 3 turns and 0 is read
// as unturned.
long JPM_Box_phdr_Rotate_Page(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                              long quarter_turns) {
    if (box == nullptr) return 0;
    // Negative turns are refused; a turn back by one is passed as 3.
    if (quarter_turns < 0 || quarter_turns > 3) return JPM_ERROR_VALUE_RANGE;
    uint16_t orientation = 0;
    if (long status = JPM_Box_phdr_Get_OR(box, memory, read_data, &orientation)) return status;
    const long turns = orientation == 0 ? 0 : orientation - 1;
    // Orientation 4 with 2 more turns gives (3 + 2) % 4 + 1 = 2. The result is always 1 to 4, so
    // an orientation of 0 becomes 1 even with no turns.
    const auto rotated = static_cast<uint16_t>((turns + quarter_turns) % 4 + 1);
    return JPM_Box_phdr_Set_OR(box, memory, read_data, rotated);
}

long JPM_Box_phdr_Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    uint64_t height = 0;
    uint64_t width = 0;
    uint16_t field = 0;
    if (long status = JPM_Box_phdr_Get_PHeight(box, memory, read_data, &height)) return status;
    if (long status = JPM_Box_phdr_Get_PWidth(box, memory, read_data, &width)) return status;
    // Height and width are the only values judged. The other fields merely have to be readable, so
    // their contents are read into one variable and dropped.
    if (height == 0 || width == 0) return JPM_ERROR_BOX_VALUES;
    if (long status = JPM_Box_phdr_Get_NLobj(box, memory, read_data, &field)) return status;
    if (long status = JPM_Box_phdr_Get_OR(box, memory, read_data, &field)) return status;
    return JPM_Box_phdr_Get_PColour(box, memory, read_data, &field);
}

long JPM_Box_phdr_Get_Property(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               long id, uint64_t* value) {
    if (box == nullptr || value == nullptr) return 0;
    // An id not handled here returns 0 before the box is read and leaves *value alone, so a caller
    // cannot tell it from an answer by the status.
    if (id != JPM_PAGE_PROPERTY_WIDTH && id != JPM_PAGE_PROPERTY_HEIGHT &&
        id != JPM_PAGE_PROPERTY_LAYOUT_OBJECTS && id != JPM_PAGE_PROPERTY_QUARTER_TURNS)
        return 0;
    uint16_t orientation = 0;
    if (long status = JPM_Box_phdr_Get_OR(box, memory, read_data, &orientation)) return status;
    // One or three quarter turns swap the sides; the answers describe the page as turned, not as
    // stored.
    const bool turned = orientation == 2 || orientation == 4;
    uint64_t height = 0;
    uint64_t width = 0;
    uint16_t count = 0;
    switch (id) {
        case JPM_PAGE_PROPERTY_WIDTH:
        case JPM_PAGE_PROPERTY_HEIGHT: {
            if (long status = JPM_Box_phdr_Get_PHeight(box, memory, read_data, &height))
                return status;
            if (long status = JPM_Box_phdr_Get_PWidth(box, memory, read_data, &width))
                return status;
            // For a page stored 200 high and 100 wide with orientation 2, a width query compares
            // true with true and gives 200, and a height query gives 100. With orientation 1 the
            // width query gives 100.
            const bool wantWidth = id == JPM_PAGE_PROPERTY_WIDTH;
            *value = wantWidth == turned ? height : width;
            return 0;
        }
        case JPM_PAGE_PROPERTY_LAYOUT_OBJECTS:
            if (long status = JPM_Box_phdr_Get_NLobj(box, memory, read_data, &count)) return status;
            *value = count;
            return 0;
        // Only the quarter turns id gets here, as the others were filtered out above. Orientation
        // 4 gives 3; 0, 1 and values above 4 give 0.
        default:
            *value = orientation >= 2 && orientation <= 4 ? orientation - 1u : 0u;
            return 0;
    }
}

// Creates the 'lhdr' box in `layout` and fills it. The arguments are checked first, so a refused
// call adds nothing. Mind the order: width and horizontal offset come first here, while the box
// stores height and vertical offset first.
long JPM_Box_Add_Layout_Object_Header(JPM_Box_S* layout, JPM_Memory_S* memory,
                                      JPM_Read_Data_S* read_data, JPM_External_Cache_S* external,
                                      uint64_t width, uint64_t height, uint64_t horizontal_offset,
                                      uint64_t vertical_offset, uint16_t id, unsigned char style) {
    if (layout == nullptr || width == 0 || height == 0) return JPM_ERROR_INVALID_ARGUMENT;
    JPM_Box_S* header = nullptr;
    if (long status = JPM_Box_Create_and_Add_Sub_Box(layout, memory, read_data, external, 0,
                                                     JPM_BOX_TYPE('l', 'h', 'd', 'r'), &header))
        return status;
    if (long status = JPM_Box_lhdr_Set_LObjID(header, memory, read_data, id)) return status;
    if (long status = JPM_Box_lhdr_Set_LHeight(header, memory, read_data, height)) return status;
    if (long status = JPM_Box_lhdr_Set_LWidth(header, memory, read_data, width)) return status;
    if (long status = JPM_Box_lhdr_Set_LVoff(header, memory, read_data, vertical_offset))
        return status;
    if (long status = JPM_Box_lhdr_Set_LHoff(header, memory, read_data, horizontal_offset))
        return status;
    return JPM_Box_lhdr_Set_Style(header, memory, read_data, style);
}

// Proves only that the box is long enough; unlike JPM_Box_phdr_Check, it lets a zero height or
// width pass.
long JPM_Box_lhdr_Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    // Style is the last byte: reading it proves every field before it is there.
    unsigned char style = 0;
    return JPM_Box_lhdr_Get_Style(box, memory, read_data, &style);
}

// Answers from the parsed record, so a value just set is seen before it has been written to the
// box.
long JPM_Box_ppcl_Get_PIx(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                          uint64_t* pix) {
    if (box == nullptr || pix == nullptr) return 0;
    PpclParam* param = nullptr;
    if (long status = GetPpclParam(box, memory, read_data, &param)) return status;
    *pix = param->pix;
    return 0;
}

long JPM_Box_ppcl_Set_PIx(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                          uint64_t pix) {
    if (box == nullptr) return 0;
    PpclParam* param = nullptr;
    if (long status = GetPpclParam(box, memory, read_data, &param)) return status;
    // The field has 4 bytes, so only the low 32 bits are kept: 0x100000005 becomes 5. Masking
    // before the comparison keeps an unchanged value from marking the record altered.
    pix &= 0xFFFFFFFFu;
    if (param->pix != pix) {
        param->pix = pix;
        param->altered = 1;
    }
    return 0;
}

// Records the collection as a link of the box; its pointer bytes are written later by
// JPM_Box_ppcl_Update_Links.
long JPM_Box_ppcl_Set_PPC(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                          JPM_Box_S* collection) {
    if (box == nullptr) return 0;
    PpclParam* param = nullptr;
    if (long status = GetPpclParam(box, memory, read_data, &param)) return status;
    param->altered = 1;
    return mrc::jpm::SetPointerLink(box, memory, collection);
}

// Returns the linked collection, not one looked up from the pointer bytes. A box without links
// gives null and status 0, so callers must test the pointer as well.
long JPM_Box_ppcl_Get_PPC(JPM_Box_S* box, JPM_Memory_S* /*memory*/, JPM_Read_Data_S* /*read_data*/,
                          JPM_Box_S** collection) {
    if (box == nullptr || collection == nullptr) return 0;
    *collection = nullptr;
    uint64_t links = 0;
    JPM_Box_Get_Number_Links(box, &links);
    return links == 0 ? 0 : JPM_Box_Get_Link(box, 0, collection);
}

// Writes a changed PIx and cuts the box to its 18 bytes. The pointer fields in front of it are not
// filled in here.
long JPM_Box_ppcl_Update(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    PpclParam* param = nullptr;
    if (long status = GetPpclParam(box, memory, read_data, &param)) return status;
    if (param->altered == 0) return 0;
    if (long status = JPM_Box_Set_ULong(box, memory, read_data, kPIx, param->pix)) return status;
    if (long status = JPM_Box_Reduce_Data(box, memory, read_data, kPpclLength)) return status;
    // Cleared only when both steps succeeded, so a failed update is tried again by the next call.
    param->altered = 0;
    return 0;
}

// Writes the pointer fields of the linked collection over bytes 0 to 13, leaving PIx at 14
// untouched. A locator without a link keeps the bytes it has.
long JPM_Box_ppcl_Update_Links(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    JPM_Box_S* collection = nullptr;
    if (long status = JPM_Box_ppcl_Get_PPC(box, memory, read_data, &collection)) return status;
    if (collection == nullptr) return 0;
    unsigned char fields[kPointerBytes] = {};
    if (long status = JPM_Box_Get_Pointer_Fields(collection, memory, read_data, fields))
        return status;
    uint64_t written = 0;
    long status = JPM_Box_Set_Data(box, memory, read_data, 0, kPointerBytes, &written, fields);
    // A write that reports success but stored fewer than 14 bytes would leave a mixed pointer, so
    // it counts as an error.
    if (status == 0 && written != kPointerBytes) return JPM_ERROR_SHORT_WRITE;
    return status;
}

long JPM_Box_ppcl_Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    PpclParam* param = nullptr;
    // Memory running out says nothing about the box's bytes.
    const long status = GetPpclParam(box, memory, read_data, &param);
    if (status == JPM_ERROR_OUT_OF_MEMORY) return status;
    // Any other failure is reported as one structure error, so a short box and one of the wrong
    // length look the same to the caller.
    return status == 0 ? 0 : JPM_ERROR_BOX_STRUCTURE;
}
