// Tables read from data: user-defined tables of table segments and the
// symbol-ID tables of Huffman-coded text regions. Both stop at the end of
// their data; every line read costs at least one bit, so neither can loop.
#include "coders/huffman_table.h"

namespace {

// Run codes 0 to 31 give a prefix length directly; 32, 33 and 34 repeat one.
constexpr unsigned long kRunCodeLines = 35;

// Reads the 32 bits as two's complement, so 0xFFFFFFFF becomes -1. The 64-bit result leaves room
// for htLow - 1 and for steps past htHigh.
int64_t signed32(uint32_t v) { return static_cast<int64_t>(static_cast<int32_t>(v)); }

// Adds the last three lines in the order that JB2_Huffman_Table_Finalise expects. A length of 0
// marks a line as absent, but it is added all the same because position decides its kind.
long addSpecialLines(JB2_Huffman_Table_S* t, JB2_Memory_S* memory, unsigned long lowerLength,
                     int64_t lowerLow, unsigned long upperLength, int64_t upperLow,
                     unsigned long oobLength, JB2_Message_S* sink) {
    long status = JB2_Huffman_Table_Add_Entry(t, memory, lowerLength, 32, lowerLow, sink);
    if (status == JB2_OK)
        status = JB2_Huffman_Table_Add_Entry(t, memory, upperLength, 32, upperLow, sink);
    if (status == JB2_OK) status = JB2_Huffman_Table_Add_Entry(t, memory, oobLength, 0, 0, sink);
    return status;
}

long readUserLines(JB2_Huffman_Table_S* t, JB2_Memory_S* memory, JB2_Read_Bit_Buffer_S* reader,
                   JB2_Message_S* sink) {
    uint32_t flags = 0, low = 0, high = 0;
    if (JB2_Read_Bit_Buffer_Get_Bits(reader, &flags, 8) != JB2_OK) {
        JB2_REPORT_ERROR(sink, "Failure decoding code flags for user defined huffman table!");
        return JB2_ERROR_INVALID_DATA;
    }
    if (JB2_Read_Bit_Buffer_Get_Bits(reader, &low, 32) != JB2_OK ||
        JB2_Read_Bit_Buffer_Get_Bits(reader, &high, 32) != JB2_OK) {
        JB2_REPORT_ERROR(
            sink, "Failure decoding lowest and highest values for user defined huffman table!");
        return JB2_ERROR_INVALID_DATA;
    }
    // Bits 1 to 3 and 4 to 6 of the flags hold the two field widths less one, so each is 1 to 8.
    // Flags 0x42 give 2-bit prefix lengths and 5-bit range lengths, and bit 0 being clear means no
    // OOB line.
    unsigned prefixBits = ((flags >> 1) & 7u) + 1;
    unsigned rangeBits = ((flags >> 4) & 7u) + 1;
    int64_t htLow = signed32(low), htHigh = signed32(high);
    int64_t current = htLow;
    do {
        uint32_t prefixLength = 0, rangeLength = 0;
        if (JB2_Read_Bit_Buffer_Get_Bits(reader, &prefixLength, prefixBits) != JB2_OK ||
            JB2_Read_Bit_Buffer_Get_Bits(reader, &rangeLength, rangeBits) != JB2_OK) {
            JB2_REPORT_ERROR(sink, "Failure decoding line for user defined huffman table!");
            return JB2_ERROR_INVALID_DATA;
        }
        long status =
            JB2_Huffman_Table_Add_Entry(t, memory, prefixLength, rangeLength, current, sink);
        if (status != JB2_OK) return status;
        // Add_Entry has refused range lengths over 32 by now, so the shift is in range. With low
        // 0, high 20 and range lengths 4 and 3, the lines cover 0 to 15 and 16 to 23; current is
        // then 24 and the loop ends past htHigh.
        current += int64_t{1} << rangeLength;
    } while (current < htHigh);
    uint32_t lowerLength = 0, upperLength = 0, oobLength = 0;
    // The reads must stay in this order, lower, upper, OOB; && also stops at the first failure.
    // Without flag bit 0 the OOB length stays 0, so the line is absent.
    bool ok = JB2_Read_Bit_Buffer_Get_Bits(reader, &lowerLength, prefixBits) == JB2_OK &&
              JB2_Read_Bit_Buffer_Get_Bits(reader, &upperLength, prefixBits) == JB2_OK &&
              ((flags & 1u) == 0 ||
               JB2_Read_Bit_Buffer_Get_Bits(reader, &oobLength, prefixBits) == JB2_OK);
    if (!ok) {
        JB2_REPORT_ERROR(sink, "Failure decoding line for user defined huffman table!");
        return JB2_ERROR_INVALID_DATA;
    }
    // The upper line starts at htHigh, not at current, and may overlap the last line; finalisation
    // allows that.
    return addSpecialLines(t, memory, lowerLength, htLow - 1, upperLength, htHigh, oobLength, sink);
}

// The 35 run-code lines with their 4-bit prefix lengths.
long readRunCodeTable(JB2_Huffman_Table_S** runCodes, JB2_Memory_S* memory,
                      JB2_Read_Bit_Buffer_S* reader, JB2_Message_S* sink) {
    // On failure *runCodes may still hold a table, which the caller must delete.
    long status = JB2_Huffman_Table_New(runCodes, memory, sink);
    for (unsigned long i = 0; i < kRunCodeLines && status == JB2_OK; ++i) {
        uint32_t length = 0;
        status = JB2_Read_Bit_Buffer_Get_Bits(reader, &length, 4);
        if (status != JB2_OK) {
            JB2_REPORT_ERROR(sink, "Failure decoding run code lengths of symbol id huffman table!");
            return JB2_ERROR_INVALID_DATA;
        }
        // Each line covers the single value i, so the rangeLow of a decoded line is the run code
        // itself.
        status = JB2_Huffman_Table_Add_Entry(*runCodes, memory, length, 0, static_cast<int64_t>(i),
                                             sink);
    }
    if (status == JB2_OK)
        status = addSpecialLines(*runCodes, memory, 0, -1, 0, kRunCodeLines, 0, sink);
    if (status == JB2_OK) status = JB2_Huffman_Table_Finalise(*runCodes, memory, sink);
    return status;
}

// Repeats a prefix length; the run may overshoot the number of symbols.
long addRepeated(JB2_Huffman_Table_S* t, JB2_Memory_S* memory, unsigned long length, uint32_t times,
                 JB2_Message_S* sink) {
    long status = JB2_OK;
    for (uint32_t k = 0; k < times && status == JB2_OK; ++k) {
        // The current count becomes rangeLow, so line n stands for symbol n and the ranges adjoin
        // without gaps.
        status =
            JB2_Huffman_Table_Add_Entry(t, memory, length, 0, static_cast<int64_t>(t->count), sink);
    }
    return status;
}

long readSymbolLengths(JB2_Huffman_Table_S* t, const JB2_Huffman_Table_S* runCodes,
                       JB2_Memory_S* memory, JB2_Read_Bit_Buffer_S* reader, uint64_t symbolCount,
                       JB2_Message_S* sink) {
    // A run can take count past symbolCount; the extra lines stay in the table and take part in
    // its codes.
    while (t->count < symbolCount) {
        const JB2_Huffman_Table_Entry_S* code = nullptr;
        uint32_t extra = 0;
        long status = JB2_Huffman_Table_Read_Prefix(runCodes, reader, &code);
        // -1 matches none of the branches, so a failed read goes straight to the status tests at
        // the end of the loop.
        int64_t run = status == JB2_OK ? code->rangeLow : -1;
        if (run == 32) {
            if (t->count == 0) {
                JB2_REPORT_ERROR(sink,
                                 "The symbol ID code lengths start with the code that repeats "
                                 "the previous length (32), and there is none!");
                return JB2_ERROR_INVALID_ARGUMENT;
            }
            // Two extra bits give 3 to 6 copies of the previous line's length.
            status = JB2_Read_Bit_Buffer_Get_Bits(reader, &extra, 2);
            if (status == JB2_OK)
                status =
                    addRepeated(t, memory, t->entries[t->count - 1].prefixLength, 3 + extra, sink);
        } else if (run == 33 || run == 34) {
            // Both add absent lines: code 33 gives 3 to 10 with 3 extra bits, code 34 gives 11 to
            // 138 with 7.
            status = JB2_Read_Bit_Buffer_Get_Bits(reader, &extra, run == 33 ? 3 : 7);
            if (status == JB2_OK)
                status = addRepeated(t, memory, 0, (run == 33 ? 3 : 11) + extra, sink);
        } else if (run >= 0) {
            status = addRepeated(t, memory, static_cast<unsigned long>(run), 1, sink);
        }
        // Placed after the branches to catch data that ends in a prefix or in its extra bits.
        if (status == JB2_ERROR_SHORT_READ) {
            JB2_REPORT_ERROR(sink, "Symbol id huffman table data ended early!");
            return JB2_ERROR_INVALID_DATA;
        }
        if (status != JB2_OK) return status;
    }
    return JB2_OK;
}

}  // namespace

long JB2_Huffman_Table_New_User_Defined(JB2_Huffman_Table_S** out, JB2_Memory_S* memory,
                                        const unsigned char* data, uint64_t length,
                                        JB2_Message_S* sink) {
    if (!out || !data) return JB2_ERROR_INVALID_ARGUMENT;
    *out = nullptr;
    JB2_Read_Bit_Buffer_S* reader = nullptr;
    if (JB2_Read_Bit_Buffer_New(&reader, memory, data, length, nullptr) != JB2_OK) {
        JB2_REPORT_ERROR(sink,
                         "Unable to allocate bit buffer for user defined huffman table decoder!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    JB2_Huffman_Table_S* t = nullptr;
    long status = JB2_Huffman_Table_New(&t, memory, sink);
    if (status == JB2_OK) status = readUserLines(t, memory, reader, sink);
    if (status == JB2_OK) status = JB2_Huffman_Table_Finalise(t, memory, sink);
    JB2_Read_Bit_Buffer_Delete(&reader, memory);
    if (status != JB2_OK) {
        if (t) JB2_Huffman_Table_Delete(&t, memory);
        return status;
    }
    *out = t;
    return JB2_OK;
}

long JB2_Huffman_Table_Symbol_Decode(JB2_Huffman_Table_S** out, JB2_Memory_S* memory,
                                     JB2_Read_Bit_Buffer_S* reader, uint64_t symbolCount,
                                     JB2_Message_S* sink) {
    if (!out || !reader) return JB2_ERROR_INVALID_ARGUMENT;
    *out = nullptr;
    JB2_Huffman_Table_S* runCodes = nullptr;
    JB2_Huffman_Table_S* t = nullptr;
    long status = readRunCodeTable(&runCodes, memory, reader, sink);
    if (status == JB2_OK) status = JB2_Huffman_Table_New(&t, memory, sink);
    if (status == JB2_OK)
        status = readSymbolLengths(t, runCodes, memory, reader, symbolCount, sink);
    if (status == JB2_OK) status = JB2_Read_Bit_Buffer_Go_To_Byte_Boundary(reader);
    if (status == JB2_OK) {
        // The upper line's start is the count before the special lines are added, which is where
        // the last symbol line ends, overshoot included. With no symbols the table has only absent
        // lines and the tree refuses it.
        status = addSpecialLines(t, memory, 0, -1, 0, static_cast<int64_t>(t->count), 0, sink);
    }
    if (status == JB2_OK) status = JB2_Huffman_Table_Finalise(t, memory, sink);
    if (runCodes) JB2_Huffman_Table_Delete(&runCodes, memory);
    if (status != JB2_OK) {
        if (t) JB2_Huffman_Table_Delete(&t, memory);
        return status;
    }
    *out = t;
    return JB2_OK;
}
