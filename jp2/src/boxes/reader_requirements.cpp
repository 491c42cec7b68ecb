// The reader-requirements record, its box writer and its box reader.
#include "boxes/reader_requirements.h"

#include <cstring>
#include <vector>

namespace {

// Keeps the reader-requirements record in memory and turns it into a box. ML must be set first: it
// fixes how many bytes of a mask count, and setting a mask fails without it. Setting NSF or NVF
// then makes room for the features, which are filled in by index, and JP2_Reader_Req_Write_Box
// lays the whole record out in one buffer. Masks occupy 8 bytes in memory whatever ML is, and the
// bytes past ML are kept zero so that masks can be compared whole.
bool validMaskLength(uint64_t ml) { return ml == 1 || ml == 2 || ml == 4 || ml == 8; }

// Needs ml no greater than 8, or the length would wrap to a huge size; JP2_Reader_Req_Set_ML
// checks ml before calling this.
void clearBeyond(unsigned char* mask, uint8_t ml) { std::memset(mask + ml, 0, 8 - ml); }

// Bits count from the top of byte 0, so bit 10 sets 0x20 in byte 1. Other bits are left alone,
// which lets a caller gather several features in one mask.
void setMaskBit(unsigned char* mask, uint64_t bit) {
    mask[bit / 8] = static_cast<unsigned char>(mask[bit / 8] | (0x80u >> (bit % 8)));
}

// The count goes to 0 together with the arrays, so the index checks of the accessors refuse access
// to freed memory.
void freeStandard(JP2_Reader_Req_S* r, JP2_Memory_S* memory) {
    jp2::freeArray(memory, r->sf);
    jp2::freeArray(memory, r->sm);
    r->nsf = 0;
}

void freeVendor(JP2_Reader_Req_S* r, JP2_Memory_S* memory) {
    jp2::freeArray(memory, r->vf);
    jp2::freeArray(memory, r->vm);
    r->nvf = 0;
}

// Appends the low bytes of value, highest first, as box fields are big-endian: 0x0102 in 2 bytes
// gives 01 02. Higher bytes are dropped, so the caller must know that the value fits.
void putBig(std::vector<unsigned char>& out, uint64_t value, unsigned bytes) {
    for (unsigned i = bytes; i-- > 0;) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

}  // namespace

long JP2_Reader_Req_New_Create(JP2_Reader_Req_S** record, JP2_Memory_S* memory) {
    if (!record) return JP2_ERR_NULL_ARGUMENT;
    *record = jp2::allocArray<JP2_Reader_Req_S>(memory, 1);
    return *record ? JP2_OK : JP2_ERR_MEMORY;
}

long JP2_Reader_Req_Delete(JP2_Reader_Req_S** record, JP2_Memory_S* memory) {
    if (!record || !*record) return JP2_ERR_NULL_ARGUMENT;
    // The arrays go before the record, which holds the pointers to them.
    freeStandard(*record, memory);
    freeVendor(*record, memory);
    jp2::freeArray(memory, *record);
    return JP2_OK;
}

long JP2_Reader_Req_Get_ML(const JP2_Reader_Req_S* r, uint8_t* ml) {
    if (!r || !ml) return JP2_ERR_NULL_ARGUMENT;
    *ml = r->ml;
    return JP2_OK;
}

long JP2_Reader_Req_Set_ML(JP2_Reader_Req_S* r, uint8_t ml) {
    if (!r) return JP2_ERR_NULL_ARGUMENT;
    if (!validMaskLength(ml)) return JP2_ERR_VALUE;
    r->ml = ml;
    // Shrinking ML from 4 to 2 zeroes bytes 2 to 7 of the masks. Without this, raising ML again
    // would bring old bits back, and JP2_Reader_Req_Contains_Standard_Feature would match on bits
    // outside the mask.
    clearBeyond(r->fuam, ml);
    clearBeyond(r->dcm, ml);
    for (uint64_t i = 0; i < r->nsf; ++i) clearBeyond(r->sm[i], ml);
    for (uint64_t i = 0; i < r->nvf; ++i) clearBeyond(r->vm[i], ml);
    return JP2_OK;
}

static long getMask(const JP2_Reader_Req_S* r, const unsigned char* from, unsigned char* mask) {
    if (!r || !mask) return JP2_ERR_NULL_ARGUMENT;
    // Copies 8 bytes whatever ML is, so the caller's buffer must hold 8 even when ML is 1.
    std::memcpy(mask, from, 8);
    return JP2_OK;
}

static long setMask(JP2_Reader_Req_S* r, unsigned char* to, const unsigned char* mask) {
    if (!r || !mask) return JP2_ERR_NULL_ARGUMENT;
    if (!validMaskLength(r->ml)) return JP2_ERR_VALUE;
    // Just ML bytes are read from the caller's mask, which may therefore be that short; the rest
    // of the stored mask becomes zero.
    std::memset(to, 0, 8);
    std::memcpy(to, mask, r->ml);
    return JP2_OK;
}

long JP2_Reader_Req_Get_FUAM(const JP2_Reader_Req_S* r, unsigned char mask[8]) {
    return getMask(r, r ? r->fuam : nullptr, mask);
}
long JP2_Reader_Req_Set_FUAM(JP2_Reader_Req_S* r, const unsigned char* mask) {
    return setMask(r, r ? r->fuam : nullptr, mask);
}
long JP2_Reader_Req_Get_DCM(const JP2_Reader_Req_S* r, unsigned char mask[8]) {
    return getMask(r, r ? r->dcm : nullptr, mask);
}
long JP2_Reader_Req_Set_DCM(JP2_Reader_Req_S* r, const unsigned char* mask) {
    return setMask(r, r ? r->dcm : nullptr, mask);
}

long JP2_Reader_Req_Get_NSF(const JP2_Reader_Req_S* r, uint64_t* count) {
    if (!r || !count) return JP2_ERR_NULL_ARGUMENT;
    *count = r->nsf;
    return JP2_OK;
}

long JP2_Reader_Req_Set_NSF(JP2_Reader_Req_S* r, JP2_Memory_S* memory, uint64_t count) {
    if (!r) return JP2_ERR_NULL_ARGUMENT;
    // The box stores this count in 16 bits.
    if (count > 0xFFFF) return JP2_ERR_VALUE;
    // The old features are dropped before the new arrays are made, even when the count grows, so
    // nothing carries over and a failed allocation leaves an empty list. A count of 0 is thus the
    // way to clear it.
    freeStandard(r, memory);
    if (count == 0) return JP2_OK;
    r->sf = jp2::allocArray<uint16_t>(memory, count);
    r->sm = jp2::allocArray<unsigned char[8]>(memory, count);
    if (!r->sf || !r->sm) {
        freeStandard(r, memory);
        return JP2_ERR_MEMORY;
    }
    // Set last, so that a nonzero count implies both arrays exist.
    r->nsf = count;
    return JP2_OK;
}

long JP2_Reader_Req_Get_SF(const JP2_Reader_Req_S* r, uint64_t index, uint16_t* feature) {
    if (!r || !feature) return JP2_ERR_NULL_ARGUMENT;
    if (index >= r->nsf) return JP2_ERR_VALUE;
    *feature = r->sf[index];
    return JP2_OK;
}

long JP2_Reader_Req_Set_SF(JP2_Reader_Req_S* r, uint64_t index, uint16_t feature) {
    if (!r) return JP2_ERR_NULL_ARGUMENT;
    if (index >= r->nsf) return JP2_ERR_VALUE;
    r->sf[index] = feature;
    return JP2_OK;
}

long JP2_Reader_Req_Get_SM(const JP2_Reader_Req_S* r, uint64_t index, unsigned char mask[8]) {
    if (!r || !mask) return JP2_ERR_NULL_ARGUMENT;
    if (index >= r->nsf) return JP2_ERR_VALUE;
    // The index has to be checked before this call, since naming sm[index] already relies on the
    // array being there.
    return getMask(r, r->sm[index], mask);
}

long JP2_Reader_Req_Set_SM(JP2_Reader_Req_S* r, uint64_t index, const unsigned char* mask) {
    if (!r || !mask) return JP2_ERR_NULL_ARGUMENT;
    if (index >= r->nsf) return JP2_ERR_VALUE;
    return setMask(r, r->sm[index], mask);
}

long JP2_Reader_Req_Get_NVF(const JP2_Reader_Req_S* r, uint64_t* count) {
    if (!r || !count) return JP2_ERR_NULL_ARGUMENT;
    *count = r->nvf;
    return JP2_OK;
}

// Works as JP2_Reader_Req_Set_NSF does, for the vendor features: the old ones go first, and the
// count is set once both arrays exist.
long JP2_Reader_Req_Set_NVF(JP2_Reader_Req_S* r, JP2_Memory_S* memory, uint64_t count) {
    if (!r) return JP2_ERR_NULL_ARGUMENT;
    if (count > 0xFFFF) return JP2_ERR_VALUE;
    freeVendor(r, memory);
    if (count == 0) return JP2_OK;
    r->vf = jp2::allocArray<unsigned char[16]>(memory, count);
    r->vm = jp2::allocArray<unsigned char[8]>(memory, count);
    if (!r->vf || !r->vm) {
        freeVendor(r, memory);
        return JP2_ERR_MEMORY;
    }
    r->nvf = count;
    return JP2_OK;
}

long JP2_Reader_Req_Get_VF(const JP2_Reader_Req_S* r, uint64_t index, unsigned char uuid[16]) {
    if (!r || !uuid) return JP2_ERR_NULL_ARGUMENT;
    if (index >= r->nvf) return JP2_ERR_VALUE;
    std::memcpy(uuid, r->vf[index], 16);
    return JP2_OK;
}

long JP2_Reader_Req_Set_VF(JP2_Reader_Req_S* r, uint64_t index, const unsigned char* uuid) {
    if (!r || !uuid) return JP2_ERR_NULL_ARGUMENT;
    if (index >= r->nvf) return JP2_ERR_VALUE;
    std::memcpy(r->vf[index], uuid, 16);
    return JP2_OK;
}

long JP2_Reader_Req_Get_VM(const JP2_Reader_Req_S* r, uint64_t index, unsigned char mask[8]) {
    if (!r || !mask) return JP2_ERR_NULL_ARGUMENT;
    if (index >= r->nvf) return JP2_ERR_VALUE;
    return getMask(r, r->vm[index], mask);
}

long JP2_Reader_Req_Set_VM(JP2_Reader_Req_S* r, uint64_t index, const unsigned char* mask) {
    if (!r || !mask) return JP2_ERR_NULL_ARGUMENT;
    if (index >= r->nvf) return JP2_ERR_VALUE;
    return setMask(r, r->vm[index], mask);
}

uint64_t JP2_Reader_Req_Get_Contents_Length(const JP2_Reader_Req_S* r) {
    if (!r || r->ml == 0) return 0;
    // The fixed 5 bytes are ML (1), NSF (2) and NVF (2), followed by the two masks and the feature
    // entries. With ML 1, two standard features and no vendor feature this gives 5 + 2 + 6 = 13.
    // The box header is not in the sum; JP2_Reader_Req_Write_Box adds its 8 bytes.
    return 5 + 2 * uint64_t{r->ml} + r->nsf * (2 + uint64_t{r->ml}) +
           r->nvf * (16 + uint64_t{r->ml});
}

long JP2_Reader_Req_Set_Standard_Feature(JP2_Reader_Req_S* r, uint16_t feature, uint64_t index,
                                         unsigned char* fuam, unsigned char* dcm) {
    if (!r) return JP2_ERR_NULL_ARGUMENT;
    // The index doubles as the bit number, so it must lie inside the mask as well as the list:
    // with ML 1 the highest index is 7, however large NSF is. An unset ML refuses all indexes.
    if (index >= r->nsf || index >= 8 * uint64_t{r->ml}) return JP2_ERR_VALUE;
    r->sf[index] = feature;
    std::memset(r->sm[index], 0, 8);
    setMaskBit(r->sm[index], index);
    if (fuam) setMaskBit(fuam, index);
    if (dcm) setMaskBit(dcm, index);
    return JP2_OK;
}

// The flags matter for one colour space apiece: icc_restricted for ICC, lab_default for CIELAB. A
// colour space not listed falls back to 46.
uint16_t JP2_Reader_Req_Colourspace_Feature(uint64_t colourspace, uint8_t icc_restricted,
                                            uint8_t lab_default) {
    switch (colourspace) {
        case JP2_COLOURSPACE_SRGB:
            return 45;
        case JP2_COLOURSPACE_SYCC:
            return 49;
        case JP2_COLOURSPACE_ICC:
            return icc_restricted ? 43 : 44;
        case JP2_COLOURSPACE_CMYK:
            return 55;
        case JP2_COLOURSPACE_CIELAB:
            return lab_default ? 56 : 57;
        default:
            return 46;
    }
}

long JP2_Reader_Req_Set_Colorspace_Feature(JP2_Reader_Req_S* r, uint64_t colourspace,
                                           uint8_t icc_restricted, uint8_t lab_default,
                                           uint64_t index, unsigned char* fuam,
                                           unsigned char* dcm) {
    return JP2_Reader_Req_Set_Standard_Feature(
        r, JP2_Reader_Req_Colourspace_Feature(colourspace, icc_restricted, lab_default), index,
        fuam, dcm);
}

long JP2_Reader_Req_Write_Box(const JP2_Reader_Req_S* r, uint64_t offset, JP2_Write_Comp_S* output,
                              uint64_t* size) {
    if (!r || !output || !size) return JP2_ERR_NULL_ARGUMENT;
    *size = 0;
    if (r->ml == 0) return JP2_ERR_VALUE;
    uint64_t length = JP2_Reader_Req_Get_Contents_Length(r) + 8;
    std::vector<unsigned char> out;
    // Four bytes are enough: with both counts held to 65535 and ML at 8, the box comes to
    // 2,228,219 bytes.
    putBig(out, length, 4);
    out.insert(out.end(), {'r', 'r', 'e', 'q'});
    out.push_back(r->ml);
    out.insert(out.end(), r->fuam, r->fuam + r->ml);
    out.insert(out.end(), r->dcm, r->dcm + r->ml);
    putBig(out, r->nsf, 2);
    for (uint64_t i = 0; i < r->nsf; ++i) {
        putBig(out, r->sf[i], 2);
        out.insert(out.end(), r->sm[i], r->sm[i] + r->ml);
    }
    putBig(out, r->nvf, 2);
    for (uint64_t i = 0; i < r->nvf; ++i) {
        out.insert(out.end(), r->vf[i], r->vf[i] + 16);
        out.insert(out.end(), r->vm[i], r->vm[i] + r->ml);
    }
    long status = JP2_Write_Comp_Array(output, out.data(), offset, out.size());
    if (status == JP2_OK) *size = out.size();
    return status;
}

long JP2_Reader_Req_Contains_Standard_Feature(const JP2_Reader_Req_S* r, uint16_t feature) {
    if (!r) return 0;
    for (uint64_t i = 0; i < r->nsf; ++i) {
        if (r->sf[i] != feature) continue;
        // Being listed is not enough; the feature's mask must share a bit with FUAM or DCM. An
        // entry that fails this does not end the search, as the same feature may be listed again.
        // All 8 bytes can be compared because those past ML are zero.
        for (unsigned b = 0; b < 8; ++b)
            if ((r->sm[i][b] & (r->fuam[b] | r->dcm[b])) != 0) return 1;
    }
    return 0;
}
