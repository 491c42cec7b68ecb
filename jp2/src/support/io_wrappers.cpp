/*
 * Wraps the caller's read and write callbacks in reference-counted objects and serializes
 * big-endian integers for the compressed output. Reads and writes through the wrappers report byte
 * counts, while the compressor's writers report status codes. Both write paths reject ranges that
 * would wrap and raise a high-water mark only after the callback succeeds. The integer writers
 * fill a small stack buffer and pass it to the array writer.
 */
#include "support/io_wrappers.h"

#include <algorithm>

namespace {

// Drops one reference for either wrapper type and frees the object with the last one. The caller's
// pointer becomes null in both cases.
template <typename T>
long deleteCounted(T** object, JP2_Memory_S* memory) {
    if (!object || !*object) return JP2_ERR_NULL_ARGUMENT;
    if (--(*object)->reference_count > 0) {
        *object = nullptr;
        return JP2_OK;
    }
    // JP2_Memory_Free takes the address of a void pointer, so a copy is passed and the typed
    // pointer is cleared separately.
    void* raw = *object;
    *object = nullptr;
    return JP2_Memory_Free(memory, &raw);
}

}  // namespace

long JP2_Read_Data_New(JP2_Read_Data_S** rd, JP2_Memory_S* memory, JP2_Callback_Read read,
                       void* param) {
    if (!rd) return JP2_ERR_NULL_ARGUMENT;
    *rd = jp2::allocArray<JP2_Read_Data_S>(memory, 1);
    if (!*rd) return JP2_ERR_MEMORY;
    (*rd)->read = read;
    (*rd)->param = param;
    (*rd)->reference_count = 1;
    return JP2_OK;
}

long JP2_Read_Data_Add_Ref(JP2_Read_Data_S* rd) {
    if (!rd) return JP2_ERR_NULL_ARGUMENT;
    ++rd->reference_count;
    return JP2_OK;
}

long JP2_Read_Data_Delete(JP2_Read_Data_S** rd, JP2_Memory_S* memory) {
    return deleteCounted(rd, memory);
}

uint64_t JP2_Read_Data_Array(JP2_Read_Data_S* rd, unsigned char* buffer, uint64_t offset,
                             uint64_t length) {
    if (!rd || !rd->read || length == 0) return 0;
    // Where size_t is narrower than 64 bits, an oversized request becomes a shorter read, and the
    // returned count tells the caller so.
    if (length > SIZE_MAX) length = SIZE_MAX;
    size_t got = rd->read(buffer, offset, static_cast<size_t>(length), rd->param);
    // A callback claiming more than asked is treated as a full read, never more.
    return std::min<uint64_t>(got, length);
}

long JP2_Write_Data_New(JP2_Write_Data_S** wd, JP2_Memory_S* memory, JP2_Callback_Write write,
                        void* param) {
    if (!wd) return JP2_ERR_NULL_ARGUMENT;
    *wd = jp2::allocArray<JP2_Write_Data_S>(memory, 1);
    if (!*wd) return JP2_ERR_MEMORY;
    (*wd)->write = write;
    (*wd)->param = param;
    (*wd)->high_water = 0;
    (*wd)->reference_count = 1;
    return JP2_OK;
}

long JP2_Write_Data_Add_Ref(JP2_Write_Data_S* wd) {
    if (!wd) return JP2_ERR_NULL_ARGUMENT;
    ++wd->reference_count;
    return JP2_OK;
}

long JP2_Write_Data_Delete(JP2_Write_Data_S** wd, JP2_Memory_S* memory) {
    return deleteCounted(wd, memory);
}

// The wrapper may have several holders, and a new callback or parameter takes effect for all of
// them.
long JP2_Write_Data_Set_Callback_Function(JP2_Write_Data_S* wd, JP2_Callback_Write write) {
    if (!wd) return JP2_ERR_NULL_ARGUMENT;
    wd->write = write;
    return JP2_OK;
}

long JP2_Write_Data_Set_Callback_Parameter(JP2_Write_Data_S* wd, void* param) {
    if (!wd) return JP2_ERR_NULL_ARGUMENT;
    wd->param = param;
    return JP2_OK;
}

uint64_t JP2_Write_Data_Array(JP2_Write_Data_S* wd, const unsigned char* buffer, uint64_t offset,
                              uint64_t length) {
    // An oversized write is refused outright rather than shortened, and the offset test keeps
    // offset + length from wrapping in the mark below.
    if (!wd || !wd->write || length > SIZE_MAX || offset > UINT64_MAX - length) return 0;
    if (wd->write(buffer, offset, static_cast<size_t>(length), wd->param) != 0) return 0;
    // Writes may arrive out of order: rewriting 4 bytes at offset 0 after reaching 100 must leave
    // the mark at 100.
    wd->high_water = std::max(wd->high_water, offset + length);
    return length;
}

long JP2_Write_Comp_Array(JP2_Write_Comp_S* out, const unsigned char* buffer, uint64_t offset,
                          uint64_t length) {
    if (!out || !out->write) return JP2_ERR_NO_WRITE_CALLBACK;
    if (length > SIZE_MAX || offset > UINT64_MAX - length) return JP2_ERR_INTERNAL;
    long status = out->write(buffer, offset, static_cast<size_t>(length), out->param);
    // The callback's own code goes back to the caller, and the mark stays unchanged because the
    // range can't be counted as written.
    if (status != 0) return status;
    out->high_water = std::max(out->high_water, offset + length);
    return JP2_OK;
}

long JP2_Write_Comp_Long(JP2_Write_Comp_S* out, uint64_t value, uint64_t offset) {
    unsigned char bytes[4];
    JP2_Write_LongToBigArray(value, bytes);
    return JP2_Write_Comp_Array(out, bytes, offset, 4);
}

long JP2_Write_Comp_Short(JP2_Write_Comp_S* out, uint64_t value, uint64_t offset) {
    unsigned char bytes[2];
    JP2_Write_ShortToBigArray(value, bytes);
    return JP2_Write_Comp_Array(out, bytes, offset, 2);
}

// Stores the low 32 bits, highest byte first: 0x01020304 becomes 01 02 03 04. Higher bits are
// dropped from the bytes, but the value is returned whole.
uint64_t JP2_Write_LongToBigArray(uint64_t value, unsigned char* destination) {
    for (int i = 0; i < 4; ++i)
        destination[i] = static_cast<unsigned char>((value >> (24 - 8 * i)) & 0xFF);
    return value;
}

// Stores the low 16 bits, so 0x1234 becomes 12 34.
uint64_t JP2_Write_ShortToBigArray(uint64_t value, unsigned char* destination) {
    destination[0] = static_cast<unsigned char>((value >> 8) & 0xFF);
    destination[1] = static_cast<unsigned char>(value & 0xFF);
    return value;
}
