// Big-endian fields inside a box's data, read and written through the box's
// cache like any other data bytes.
#include <cstdint>

#include "boxes/box_record.h"

namespace {

// Reads `N` bytes at `offset` into a big-endian number.
template <unsigned N>
long ReadBigEndian(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, uint64_t offset,
                   uint64_t* value) {
    // The template argument N is both the buffer size and the exact count demanded from
    // JPM_Box_Get_Data.
    unsigned char bytes[N] = {};
    uint64_t read = 0;
    if (long status = JPM_Box_Get_Data(box, memory, readData, offset, N, &read, bytes))
        return status;
    // A superbox reads nothing without complaint; its fields do not exist.
    if (read != N) return JPM_ERROR_SHORT_READ;
    uint64_t result = 0;
    // The first byte ends up most significant: 0x01 then 0x02 gives 1 << 8 | 2 = 258.
    for (unsigned char byte : bytes) result = result << 8 | byte;
    *value = result;
    return 0;
}

template <unsigned N>
long WriteBigEndian(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                    uint64_t offset, uint64_t value) {
    unsigned char bytes[N];
    // For N = 4 the shifts are 24, 16, 8 and 0, so 0x01020304 is stored as 01 02 03 04. Bits above
    // the lowest 8 * N are dropped.
    for (unsigned i = 0; i < N; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * (N - 1 - i)));
    uint64_t written = 0;
    // Null boxes are left to JPM_Box_Set_Data, which returns 0 for them; this is why the setters
    // below have no check of their own.
    return JPM_Box_Set_Data(box, memory, readData, offset, N, &written, bytes);
}

// Box fields of 64 bits never exceed 2^33 - 1: larger ones are refused.
constexpr uint64_t kLargestUpperWord = 1;

}  // namespace

long JPM_Box_Get_UChar(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                       uint64_t offset, unsigned char* value) {
    // Without this check a null box would end as a short read, because JPM_Box_Get_Data returns 0
    // for it with no bytes counted. On any failure further down, the caller's value stays
    // unchanged.
    if (box == nullptr || value == nullptr) return 0;
    uint64_t field = 0;
    if (long status = ReadBigEndian<1>(box, memory, read_data, offset, &field)) return status;
    *value = static_cast<unsigned char>(field);
    return 0;
}

long JPM_Box_Get_UShort(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                        uint64_t offset, uint16_t* value) {
    if (box == nullptr || value == nullptr) return 0;
    uint64_t field = 0;
    if (long status = ReadBigEndian<2>(box, memory, read_data, offset, &field)) return status;
    *value = static_cast<uint16_t>(field);
    return 0;
}

long JPM_Box_Get_ULong(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                       uint64_t offset, uint64_t* value) {
    if (box == nullptr || value == nullptr) return 0;
    // Four bytes fill a 64-bit result, so the upper half is 0 on success.
    return ReadBigEndian<4>(box, memory, read_data, offset, value);
}

long JPM_Box_Get_UInt64(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                        uint64_t offset, uint64_t* value) {
    if (box == nullptr || value == nullptr) return 0;
    uint64_t field = 0;
    if (long status = ReadBigEndian<8>(box, memory, read_data, offset, &field)) return status;
    // 0x1FFFFFFFF has the upper word 1 and passes; 0x200000000 has the upper word 2 and is refused
    // before value is written.
    if ((field >> 32) > kLargestUpperWord) return JPM_ERROR_BOX_UINT64;
    *value = field;
    return 0;
}

long JPM_Box_Set_UShort(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                        uint64_t offset, uint16_t value) {
    return WriteBigEndian<2>(box, memory, read_data, offset, value);
}

long JPM_Box_Set_ULong(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                       uint64_t offset, uint64_t value) {
    // Only the low 32 bits are kept, so 0x100000005 is stored as 5.
    return WriteBigEndian<4>(box, memory, read_data, offset, value & 0xFFFFFFFFu);
}

long JPM_Box_Set_UInt64(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                        uint64_t offset, uint64_t value) {
    return WriteBigEndian<8>(box, memory, read_data, offset, value);
}
