// The row-fetch family: copies one source row or column into a line of 8-bit
// samples in destination order. Normal routines read increasing positions,
// clamp an index below 0 to 0 and repeat the sample at position 0 for
// positions below 0; Reverse routines store position end-1 first.
#include <array>
#include <cstring>

#include "mrc/scale.h"

namespace {

using Expansion = std::array<std::array<unsigned char, 8>, 256>;

// Eight 8-bit samples per packed byte, most significant bit first, 1 -> 255.
constexpr Expansion MakeExpansion() {
    // Runs at compile time, so the table is ready before a fetch can be called. Byte 0xA0 gives
    // 255, 0, 255 and then five zeros.
    Expansion table{};
    for (unsigned byte = 0; byte < 256; ++byte)
        for (unsigned bit = 0; bit < 8; ++bit)
            table[byte][bit] = ((byte >> (7 - bit)) & 1) != 0 ? 255 : 0;
    return table;
}
constexpr Expansion kExpand = MakeExpansion();

// Guards the low side alone; an index past the last row or column is the caller's to prevent.
inline int64_t Clamp0(int64_t value) { return value < 0 ? 0 : value; }

// The clamp comes before the cast, since a negative index turned into uint64_t would wrap to an
// enormous offset.
inline const unsigned char* RowAt(const unsigned char* source, int64_t index, uint64_t rowSize) {
    return source + static_cast<uint64_t>(Clamp0(index)) * rowSize;
}

// Sample of a packed row at position p; `mib` maps bit 1 to 255.
template <bool mib>
inline unsigned char Bit(const unsigned char* row, int64_t p) {
    // Position 10 is in byte 1 at shift 5, the third bit from the left.
    bool set = ((row[p >> 3] >> (7 - (p & 7))) & 1) != 0;
    // With `mib` false the comparison turns the sense round, so a clear bit gives 255.
    return set == mib ? 255 : 0;
}

// Positions below 0 each get sample 0, then one memcpy takes the rest. With first = -2 and end = 3
// the line receives samples 0, 0, 0, 1, 2.
template <int bytes>
void RowNormal(unsigned char* line, int64_t index, int64_t first, int64_t end,
               const unsigned char* source, uint64_t rowSize) {
    if (end <= first) return;
    const unsigned char* row = RowAt(source, index, rowSize);
    for (; first < 0 && first < end; ++first, line += bytes) std::memcpy(line, row, bytes);
    if (end > first)
        std::memcpy(line, row + first * bytes, static_cast<size_t>((end - first) * bytes));
}

// Unlike RowNormal, positions are used as given, so first must be 0 or more and end must lie
// within the row. An empty range falls through the loop.
template <int bytes>
void RowReverse(unsigned char* line, int64_t index, int64_t first, int64_t end,
                const unsigned char* source, uint64_t rowSize) {
    const unsigned char* row = RowAt(source, index, rowSize);
    for (int64_t p = end - 1; p >= first; --p, line += bytes)
        std::memcpy(line, row + p * bytes, bytes);
}

// Neighbouring samples of a column lie rowSize bytes apart, so they are copied one at a time.
template <int bytes>
void ColumnNormal(unsigned char* line, int64_t index, int64_t first, int64_t end,
                  const unsigned char* source, uint64_t rowSize) {
    const unsigned char* column = source + Clamp0(index) * bytes;
    for (int64_t p = first; p < end; ++p, line += bytes)
        std::memcpy(line, column + static_cast<uint64_t>(Clamp0(p)) * rowSize, bytes);
}

// Neither index nor positions are clamped, so both must lie inside the source.
template <int bytes>
void ColumnReverse(unsigned char* line, int64_t index, int64_t first, int64_t end,
                   const unsigned char* source, uint64_t rowSize) {
    const unsigned char* column = source + index * bytes;
    for (int64_t p = end - 1; p >= first; --p, line += bytes)
        std::memcpy(line, column + static_cast<uint64_t>(p) * rowSize, bytes);
}

// The line is pre-filled with 255, so whole bytes that give 255 everywhere
// (0xFF for MIB, 0x00 otherwise) are skipped.
template <bool mib>
void BitonalRowNormal(unsigned char* line, int64_t index, int64_t first, int64_t end,
                      const unsigned char* source, uint64_t rowSize) {
    // An empty or backwards range has to leave here: end - first becomes a size_t for the memset,
    // and a negative value would turn huge.
    if (end <= first) return;
    const unsigned char* row = RowAt(source, index, rowSize);
    std::memset(line, 255, static_cast<size_t>(end - first));
    for (; first < 0 && first < end; ++first) *line++ = Bit<mib>(row, 0);
    int64_t p = first;
    // Brings p to a byte boundary. For first = 3 and end = 21, positions 3 to 7 go here, byte 1
    // covers 8 to 15, and 16 to 20 fall to the last loop.
    for (; p < end && (p & 7) != 0; ++p) *line++ = Bit<mib>(row, p);
    constexpr unsigned char blank = mib ? 0xFF : 0x00;
    for (; p + 8 <= end; p += 8, line += 8) {
        unsigned char byte = row[p >> 3];
        if (byte == blank) continue;
        // ~byte is an int, so it is cut back to 8 bits before it indexes the 256 entries. Without
        // MIB, 0x0F becomes 0xF0: four samples of 255, then four of 0.
        std::memcpy(line, kExpand[mib ? byte : static_cast<unsigned char>(~byte)].data(), 8);
    }
    for (; p < end; ++p) *line++ = Bit<mib>(row, p);
}

template <bool mib>
void BitonalRowReverse(unsigned char* line, int64_t index, int64_t first, int64_t end,
                       const unsigned char* source, uint64_t rowSize) {
    const unsigned char* row = RowAt(source, index, rowSize);
    for (int64_t p = end - 1; p >= first; --p) *line++ = Bit<mib>(row, p);
}

template <bool mib>
void BitonalColumnNormal(unsigned char* line, int64_t index, int64_t first, int64_t end,
                         const unsigned char* source, uint64_t rowSize) {
    int64_t column = Clamp0(index);
    for (int64_t p = first; p < end; ++p) *line++ = Bit<mib>(RowAt(source, p, rowSize), column);
}

template <bool mib>
void BitonalColumnReverse(unsigned char* line, int64_t index, int64_t first, int64_t end,
                          const unsigned char* source, uint64_t rowSize) {
    // RowAt clamps the row, but index reaches Bit as it is and must be 0 or more.
    for (int64_t p = end - 1; p >= first; --p) *line++ = Bit<mib>(RowAt(source, p, rowSize), index);
}

}  // namespace

// Gives each template instance a C name and one shared signature, so the scaler can hold it in a
// JPM_Scale_Fetch pointer.
#define PAPERON_SCALE_FETCH(name, body)                                       \
    void name(unsigned char* line, int64_t index, int64_t first, int64_t end, \
              const unsigned char* source, uint64_t rowSize) {                \
        body(line, index, first, end, source, rowSize);                       \
    }

extern "C" {
PAPERON_SCALE_FETCH(JPM_Scale_Get_Row_Normal_Grey, RowNormal<1>)
PAPERON_SCALE_FETCH(JPM_Scale_Get_Row_Reverse_Grey, RowReverse<1>)
PAPERON_SCALE_FETCH(JPM_Scale_Get_Column_Normal_Grey, ColumnNormal<1>)
PAPERON_SCALE_FETCH(JPM_Scale_Get_Column_Reverse_Grey, ColumnReverse<1>)
PAPERON_SCALE_FETCH(JPM_Scale_Get_Row_Normal_Colour, RowNormal<3>)
PAPERON_SCALE_FETCH(JPM_Scale_Get_Row_Reverse_Colour, RowReverse<3>)
PAPERON_SCALE_FETCH(JPM_Scale_Get_Column_Normal_Colour, ColumnNormal<3>)
PAPERON_SCALE_FETCH(JPM_Scale_Get_Column_Reverse_Colour, ColumnReverse<3>)
PAPERON_SCALE_FETCH(JPM_Scale_Get_Row_Normal_Bitonal_MIB, BitonalRowNormal<true>)
PAPERON_SCALE_FETCH(JPM_Scale_Get_Row_Reverse_Bitonal_MIB, BitonalRowReverse<true>)
PAPERON_SCALE_FETCH(JPM_Scale_Get_Column_Normal_Bitonal_MIB, BitonalColumnNormal<true>)
PAPERON_SCALE_FETCH(JPM_Scale_Get_Column_Reverse_Bitonal_MIB, BitonalColumnReverse<true>)
PAPERON_SCALE_FETCH(JPM_Scale_Get_Row_Normal_Bitonal, BitonalRowNormal<false>)
PAPERON_SCALE_FETCH(JPM_Scale_Get_Row_Reverse_Bitonal, BitonalRowReverse<false>)
PAPERON_SCALE_FETCH(JPM_Scale_Get_Column_Normal_Bitonal, BitonalColumnNormal<false>)
PAPERON_SCALE_FETCH(JPM_Scale_Get_Column_Reverse_Bitonal, BitonalColumnReverse<false>)

void JPM_Scale_Get_Row_Normal_Bitonal_MIB_Packed(unsigned char* line, int64_t index, int64_t first,
                                                 int64_t end, const unsigned char* source,
                                                 uint64_t rowSize) {
    const unsigned char* row = RowAt(source, index, rowSize);
    // Whole bytes are inverted and stay packed, so first should be a multiple of 8. With first = 8
    // and end = 21, bytes 1 and 2 are written, and the three bits past position 20 come along
    // inverted too.
    for (int64_t byte = first / 8; byte < (end + 7) / 8; ++byte)
        *line++ = static_cast<unsigned char>(~row[byte]);
}
}
#undef PAPERON_SCALE_FETCH
