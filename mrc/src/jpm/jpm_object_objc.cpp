// Object box: its sub-box index and what an object tells the page about its
// coding and colour.
#include "jpm/jpm_object.h"
#include "jpm/jpm_page_box_index.h"
#include "mrc/jpm.h"

namespace {

using mrc::jpm::GetMiscBox;
using mrc::jpm::GetMiscCount;
using mrc::jpm::GetSlotBox;
using mrc::jpm::Overflow;
using mrc::jpm::SlotSpec;

// The enumerators are row numbers of kObjcSlots, so both must keep the same order: kScal is 2, the
// row of 'scal'.
enum ObjcSlot { kOhdr, kBclr, kScal, kJp2h };
constexpr SlotSpec kObjcSlots[] = {
    {JPM_BOX_TYPE('o', 'h', 'd', 'r'), 1, Overflow::kIgnore, 0},
    {JPM_BOX_TYPE('b', 'c', 'l', 'r'), 1, Overflow::kIgnore, 0},
    {JPM_BOX_TYPE('s', 'c', 'a', 'l'), 1, Overflow::kIgnore, 0},
    {JPM_BOX_TYPE('j', 'p', '2', 'h'), 1, Overflow::kIgnore, 0},
};
// The 4 is the number of rows in kObjcSlots; a new slot means changing the enum, the table and
// this count together.
constexpr mrc::jpm::IndexSpec kObjcIndex = {kObjcSlots, 4, 0, true, false};

// The C of the object's image header; *present false without one.
long CompressionType(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, bool* present,
                     unsigned char* c) {
    *present = false;
    // A missing JP2 header or image header is not an error: the result is 0 with *present false
    // and *c untouched. *present turns true only after C has been read, so callers must test it
    // before using *c.
    JPM_Box_S* jp2h = nullptr;
    JPM_Box_S* ihdr = nullptr;
    if (long status = JPM_Box_objc_Get_jp2h(box, memory, readData, &jp2h)) return status;
    if (jp2h == nullptr) return 0;
    if (long status = JPM_Box_jp2h_Get_ihdr(jp2h, memory, readData, &ihdr)) return status;
    if (ihdr == nullptr) return 0;
    if (long status = JPM_Box_ihdr_Get_C(ihdr, memory, readData, c)) return status;
    *present = true;
    return 0;
}

// An object's codestream in sYCC is delivered as sRGB.
long JoinedJ(long space) { return space == JPM_COLOURSPACE_SYCC ? JPM_COLOURSPACE_SRGB : space; }

}  // namespace

// This getter and the three after it differ only in the slot they ask for. Callers in the object
// code test the box for null to tell that it is absent, apart from the returned status.
long JPM_Box_objc_Get_ohdr(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub) {
    return GetSlotBox(box, memory, read_data, kObjcIndex, kOhdr, sub);
}
long JPM_Box_objc_Get_bclr(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub) {
    return GetSlotBox(box, memory, read_data, kObjcIndex, kBclr, sub);
}
long JPM_Box_objc_Get_scal(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub) {
    return GetSlotBox(box, memory, read_data, kObjcIndex, kScal, sub);
}
long JPM_Box_objc_Get_jp2h(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           JPM_Box_S** sub) {
    return GetSlotBox(box, memory, read_data, kObjcIndex, kJp2h, sub);
}

JPM_INDEXED_METADATA_GETTERS(objc, kObjcIndex, uuid, kMetaUuid, JPM_BOX_TYPE('u', 'u', 'i', 'd'))
JPM_INDEXED_METADATA_GETTERS(objc, kObjcIndex, uinf, kMetaUinf, JPM_BOX_TYPE('u', 'i', 'n', 'f'))
JPM_INDEXED_METADATA_GETTERS(objc, kObjcIndex, xml_, kMetaXml, JPM_BOX_TYPE('x', 'm', 'l', ' '))
JPM_INDEXED_METADATA_GETTERS(objc, kObjcIndex, lbl_, kMetaLbl, JPM_BOX_TYPE('l', 'b', 'l', ' '))

long JPM_Box_objc_Get_misc_Num(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                               uint64_t* count) {
    return GetMiscCount(box, memory, read_data, kObjcIndex, count);
}

long JPM_Box_objc_Get_misc(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                           uint64_t i, JPM_Box_S** sub) {
    return GetMiscBox(box, memory, read_data, kObjcIndex, i, sub);
}

long JPM_Box_objc_Altered(JPM_Box_S* box) { return mrc::jpm::MarkIndexAltered(box); }

long JPM_Box_objc_Check(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data) {
    if (box == nullptr) return 0;
    uint64_t subBoxes = 0;
    if (long status = JPM_Box_Get_Num_Sub_Boxes(box, memory, read_data, &subBoxes)) return status;
    // An object that is still empty and has no input to read from passes, but without being marked
    // as checked, so the header test isn't settled for it.
    if (read_data == nullptr && subBoxes == 0) return 0;
    JPM_Box_S* ohdr = nullptr;
    if (long status = JPM_Box_objc_Get_ohdr(box, memory, read_data, &ohdr)) return status;
    // The header is the one sub-box demanded here; the JP2 header, scale and base colour may be
    // missing.
    if (ohdr == nullptr) return JPM_ERROR_BOX_OBJC_NO_OHDR;
    return JPM_Box_Set_Checked(box, 1);
}

// An object without an image header has nothing to decode and counts as supported.
// JPM_Box_objc_Create_Bitmaps relies on this for objects with only a base colour and turns a 0
// into JPM_ERROR_CODER.
long JPM_Box_objc_Compression_Supported(JPM_Box_S* box, JPM_Memory_S* memory,
                                        JPM_Read_Data_S* read_data, int* supported) {
    if (box == nullptr || supported == nullptr) return 0;
    bool present = false;
    unsigned char c = 0;
    if (long status = CompressionType(box, memory, read_data, &present, &c)) return status;
    *supported = !present || JPM_Misc_Supported_C(c) == 1 ? 1 : 0;
    return 0;
}

// The bits are added with OR and the flags are never cleared, so one pair can gather several
// objects; the caller has to set both to a start value first.
long JPM_Box_objc_Get_Coder_Flags(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                  uint64_t* mask_flags, uint64_t* image_flags) {
    if (box == nullptr || mask_flags == nullptr || image_flags == nullptr) return 0;
    bool present = false;
    unsigned char c = 0;
    if (long status = CompressionType(box, memory, read_data, &present, &c)) return status;
    const long coder = present ? mrc::jpm::CoderOfC(c) : 0;
    // No image header or an unknown compression type adds no bits and is no error. This comes
    // before the header lookup, so a missing object header is reported only for objects with a
    // known coder.
    if (coder == 0) return 0;
    JPM_Box_S* ohdr = nullptr;
    unsigned char objType = 0;
    if (long status = JPM_Box_objc_Get_ohdr(box, memory, read_data, &ohdr)) return status;
    if (ohdr == nullptr) return JPM_ERROR_BOX_OBJC_NO_OHDR;
    if (long status = JPM_Box_ohdr_Get_ObjType(ohdr, memory, read_data, &objType)) return status;
    // The two tests are not exclusive. With C = 8, an image-and-mask object adds the JBIG2 bit to
    // both flags, a mask object only to *mask_flags and an image object only to *image_flags.
    if (objType == mrc::jpm::kObjMask || objType == mrc::jpm::kObjImageAndMask)
        *mask_flags |= static_cast<uint64_t>(JPM_Misc_Mask__Coder_To_Bit(coder));
    if (objType == mrc::jpm::kObjImage || objType == mrc::jpm::kObjImageAndMask)
        *image_flags |= static_cast<uint64_t>(JPM_Misc_Image_Coder_To_Bit(coder));
    return 0;
}

// Joins the space of the codestream (j) with that of the base colour (b) into the one space the
// object's bitmaps use. *colourspace is written only on success.
long JPM_Box_objc_Get_Colourspace(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                  long* colourspace) {
    if (box == nullptr || colourspace == nullptr) return 0;
    JPM_Box_S* jp2h = nullptr;
    JPM_Box_S* bclr = nullptr;
    if (long status = JPM_Box_objc_Get_jp2h(box, memory, read_data, &jp2h)) return status;
    if (long status = JPM_Box_objc_Get_bclr(box, memory, read_data, &bclr)) return status;
    long j = JPM_COLOURSPACE_GREY;
    long b = JPM_COLOURSPACE_GREY;
    if (jp2h != nullptr)
        if (long status = JPM_Box_jp2h_Get_Colourspace(jp2h, memory, read_data, &j)) return status;
    if (bclr != nullptr)
        if (long status = JPM_Box_bclr_Get_Colourspace(bclr, memory, read_data, &b)) return status;
    // Done before the comparisons below, so an sYCC codestream with a CIELab base colour is
    // refused just like an sRGB one.
    j = JoinedJ(j);
    // With only one of the two boxes its space is taken as it is, so a lone bitonal one stays
    // bitonal here; with neither the object is grey.
    if (jp2h == nullptr || bclr == nullptr) {
        *colourspace = jp2h != nullptr ? j : bclr != nullptr ? b : JPM_COLOURSPACE_GREY;
        return 0;
    }
    // No common space is chosen for this pair, so the object fails instead of getting one of the
    // two.
    if ((j == JPM_COLOURSPACE_CIELAB && b == JPM_COLOURSPACE_SRGB) ||
        (j == JPM_COLOURSPACE_SRGB && b == JPM_COLOURSPACE_CIELAB))
        return JPM_ERROR_BOX_COLOURSPACES;
    // Bitonal gives way to the other space and grey gives way to colour: bitonal with grey gives
    // grey, an sRGB codestream with a grey base gives sRGB. If both are bitonal the result is too.
    // When neither gives way, the base colour's space wins.
    if (b == JPM_COLOURSPACE_BITONAL)
        *colourspace = j;
    else if (j == JPM_COLOURSPACE_BITONAL)
        *colourspace = b;
    else
        *colourspace = b == JPM_COLOURSPACE_GREY ? j : b;
    return 0;
}

namespace mrc::jpm {

// The 0 for values such as 4 or 6 is handled differently by the callers: decoding fails with
// JPM_ERROR_CODER, while the coder flags just skip the object.
long CoderOfC(unsigned char c) {
    switch (c) {
        case 1:
            return JPM_CODER_T4_MH;
        case 2:
            return JPM_CODER_T4_MR;
        case 3:
            return JPM_CODER_T6_MMR;
        case 5:
            return JPM_CODER_JPEG;
        case 7:
            return JPM_CODER_JPEG2000;
        case 8:
            return JPM_CODER_JBIG2;
        default:
            return 0;
    }
}

}  // namespace mrc::jpm
