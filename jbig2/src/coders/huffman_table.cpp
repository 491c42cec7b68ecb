/*
 * Builds Huffman tables line by line and uses them to decode and encode values. A table is created
 * empty, filled with ordinary lines and then the three special lines, and finalised once, which
 * checks the ranges, derives the prefix codes, marks each line's kind and builds the prefix tree.
 * Decoding reads a prefix through the tree to get a line and then that line's offset bits;
 * encoding finds the line for a value and writes its prefix and offset. The table owns its line
 * array and tree, and the entry pointers it hands out point into that array.
 */
#include "coders/huffman_table.h"

namespace {

constexpr uint64_t kMaxPrefixLength = 32;

// One past the last value of a line. The sum is unsigned, so a negative low wraps and comes out
// right modulo 2^64: -256 with 8 range bits gives 0, the start of the next line in B.3.
uint64_t rangeEnd(const JB2_Huffman_Table_Entry_S& e) {
    return static_cast<uint64_t>(e.rangeLow) + (uint64_t{1} << e.rangeLength);
}

long refuse(JB2_Message_S* sink, const char* text) {
    JB2_REPORT_ERROR(sink, "%s", text);
    return JB2_ERROR_HUFFMAN_TABLE;
}

bool present(const JB2_Huffman_Table_Entry_S& e) { return e.prefixLength != 0; }

// Needs at least three entries, which Finalise checks first, or n - 3 would wrap.
long checkRanges(const JB2_Huffman_Table_S* t, JB2_Message_S* sink) {
    uint64_t n = t->count;
    const JB2_Huffman_Table_Entry_S* e = t->entries;
    uint64_t ordinary = n - 3;
    const JB2_Huffman_Table_Entry_S& lower = e[n - 3];
    const JB2_Huffman_Table_Entry_S& upper = e[n - 2];
    // Tested for absent lines too, so placeholders also carry range length 32.
    if (lower.rangeLength != 32)
        return refuse(sink, "Invalid huffman table -- lower range entry must have 32 bit range!");
    if (present(lower)) {
        if (ordinary > 0 && lower.rangeLow + 1 != e[0].rangeLow) {
            return refuse(
                sink,
                "Invalid huffman table -- lower range entry must cover range before first entry!");
        }
        if (ordinary == 0 && present(upper) && lower.rangeLow + 1 != upper.rangeLow) {
            return refuse(
                sink,
                "Invalid huffman table -- lower range entry must cover range before higher range!");
        }
    }
    if (upper.rangeLength != 32)
        return refuse(sink, "Invalid huffman table -- upper range entry must have 32 bit range!");
    // Only a gap before the upper line is refused. An overlap is accepted because the last line of
    // a user-defined table may run past the upper line's start. The cast turns a wrapped end back
    // into a signed value.
    if (present(upper) && ordinary > 0 &&
        static_cast<int64_t>(rangeEnd(e[ordinary - 1])) < upper.rangeLow) {
        return refuse(
            sink, "Invalid huffman table -- upper range entry must cover range after last entry!");
    }
    for (uint64_t i = 1; i < ordinary; ++i) {
        if (static_cast<uint64_t>(e[i].rangeLow) != rangeEnd(e[i - 1])) {
            return refuse(sink, "Invalid huffman table -- incorrect range for entry!");
        }
    }
    return JB2_OK;
}

// Canonical codes: lines of one length get consecutive codes in entry order.
long assignCodes(JB2_Huffman_Table_S* t, JB2_Message_S* sink) {
    uint64_t count[kMaxPrefixLength + 1] = {};
    for (uint64_t i = 0; i < t->count; ++i) ++count[t->entries[i].prefixLength];
    uint64_t next[kMaxPrefixLength + 1] = {};
    uint64_t first = 0;
    for (uint64_t l = 1; l <= kMaxPrefixLength; ++l) {
        // First code of length l: step past the codes one bit shorter, then append a 0 bit. For
        // B.1, with one code each of 1 and 2 bits and two of 3 bits, this gives 0, 10 and 110, and
        // the last line gets 111. count[0] holds absent lines and is left out.
        first = 2 * (first + (l == 1 ? 0 : count[l - 1]));
        // More codes than l bits can hold. Too few codes pass here and are refused later by the
        // tree's completeness check.
        if (first + count[l] > (uint64_t{1} << l))
            return refuse(sink, "Unable to build huffman tree!");
        next[l] = first;
    }
    for (uint64_t i = 0; i < t->count; ++i) {
        JB2_Huffman_Table_Entry_S& e = t->entries[i];
        e.prefixCode = e.prefixLength ? static_cast<uint32_t>(next[e.prefixLength]++) : 0;
    }
    return JB2_OK;
}

// Position from the end gives the kind, and a prefix length of 0 overrides it with absent.
void assignKinds(JB2_Huffman_Table_S* t) {
    uint64_t n = t->count;
    for (uint64_t i = 0; i < n; ++i) {
        JB2_Huffman_Table_Entry_S& e = t->entries[i];
        unsigned char kind = i == n - 1   ? JB2_HUFFMAN_OOB
                             : i == n - 2 ? JB2_HUFFMAN_UPPER
                             : i == n - 3 ? JB2_HUFFMAN_LOWER
                                          : JB2_HUFFMAN_ORDINARY;
        e.kind = present(e) ? kind : static_cast<unsigned char>(JB2_HUFFMAN_ABSENT);
    }
}

}  // namespace

long JB2_Huffman_Table_New(JB2_Huffman_Table_S** table, JB2_Memory_S* memory, JB2_Message_S* sink) {
    if (!table) return JB2_ERROR_INVALID_ARGUMENT;
    *table = nullptr;
    auto* t =
        static_cast<JB2_Huffman_Table_S*>(JB2_Memory_Alloc(memory, sizeof(JB2_Huffman_Table_S)));
    if (!t) {
        JB2_REPORT_ERROR(sink, "Unable to allocate huffman table object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    *t = JB2_Huffman_Table_S{};
    *table = t;
    return JB2_OK;
}

// Releases the tree, the entries and the table even if one release fails, and returns the first
// failure.
long JB2_Huffman_Table_Delete(JB2_Huffman_Table_S** table, JB2_Memory_S* memory) {
    if (!table || !*table) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Huffman_Table_S* t = *table;
    long status = JB2_OK;
    if (t->tree) status = JB2_Huffman_Tree_Delete(&t->tree, memory);
    if (t->entries) {
        long released = JB2_Memory_Release(memory, &t->entries);
        if (status == JB2_OK) status = released;
    }
    long released = JB2_Memory_Release(memory, table);
    return status == JB2_OK ? released : status;
}

long JB2_Huffman_Table_Add_Entry(JB2_Huffman_Table_S* t, JB2_Memory_S* memory,
                                 unsigned long prefixLength, unsigned long rangeLength,
                                 int64_t rangeLow, JB2_Message_S* sink) {
    // Adding after finalisation would leave the codes and the tree out of step with the entries.
    if (!t || t->finalised) return JB2_ERROR_INVALID_ARGUMENT;
    if (prefixLength > kMaxPrefixLength) {
        JB2_REPORT_ERROR(
            sink, "Unable to create huffman table entries with prefixes longer than 32 bits!");
        return JB2_ERROR_NOT_SUPPORTED;
    }
    if (rangeLength > 32) {
        JB2_REPORT_ERROR(sink,
                         "Unable to create huffman table entries with ranges longer than 32 bits!");
        return JB2_ERROR_NOT_SUPPORTED;
    }
    if (t->count == t->capacity) {
        // Doubling keeps long user tables linear to build.
        uint64_t grown = t->capacity < 32 ? 32 : 2 * t->capacity;
        // Growing may move the array, so entry pointers taken earlier must not be used after an
        // add.
        void* entries =
            JB2_Memory_Realloc(memory, t->entries, t->capacity * sizeof(JB2_Huffman_Table_Entry_S),
                               grown * sizeof(JB2_Huffman_Table_Entry_S));
        if (!entries) {
            // Leaves an empty table, so Delete does not touch the entries and count agrees with
            // the null array.
            t->entries = nullptr;
            t->count = t->capacity = 0;
            JB2_REPORT_ERROR(sink, "Unable to allocate huffman table entries!");
            return JB2_ERROR_OUT_OF_MEMORY;
        }
        t->entries = static_cast<JB2_Huffman_Table_Entry_S*>(entries);
        t->capacity = grown;
    }
    t->entries[t->count++] = JB2_Huffman_Table_Entry_S{static_cast<unsigned char>(prefixLength),
                                                       static_cast<unsigned char>(rangeLength),
                                                       rangeLow, 0, JB2_HUFFMAN_ABSENT};
    return JB2_OK;
}

long JB2_Huffman_Table_Finalise(JB2_Huffman_Table_S* t, JB2_Memory_S* memory, JB2_Message_S* sink) {
    if (!t || t->finalised) return JB2_ERROR_INVALID_ARGUMENT;
    if (t->count <= 2) return refuse(sink, "Invalid huffman table -- not enough entries!");
    long status = checkRanges(t, sink);
    if (status == JB2_OK) status = assignCodes(t, sink);
    if (status != JB2_OK) return status;
    assignKinds(t);
    // Set before the tree is built because JB2_Huffman_Tree_New refuses a table that is not
    // finalised; taken back below if building fails.
    t->finalised = 1;
    status = JB2_Huffman_Tree_New(&t->tree, memory, t, sink);
    if (status != JB2_OK) t->finalised = 0;
    return status;
}

uint64_t JB2_Huffman_Table_Get_Number_Of_Entries(const JB2_Huffman_Table_S* t) {
    return t ? t->count : 0;
}

long JB2_Huffman_Table_Get_Entry(const JB2_Huffman_Table_S* t, uint64_t index,
                                 const JB2_Huffman_Table_Entry_S** entry) {
    if (!t || !entry || index >= t->count) return JB2_ERROR_INVALID_ARGUMENT;
    *entry = &t->entries[index];
    return JB2_OK;
}

unsigned long JB2_Huffman_Table_Get_Finalised_Flag(const JB2_Huffman_Table_S* t) {
    return t ? t->finalised : 0;
}

uint32_t JB2_Huffman_Table_Entry_Get_Prefix_Code(const JB2_Huffman_Table_Entry_S* e) {
    return e->prefixCode;
}
unsigned long JB2_Huffman_Table_Entry_Get_Prefix_Length(const JB2_Huffman_Table_Entry_S* e) {
    return e->prefixLength;
}
int64_t JB2_Huffman_Table_Entry_Get_Range_Low(const JB2_Huffman_Table_Entry_S* e) {
    return e->rangeLow;
}
unsigned long JB2_Huffman_Table_Entry_Get_Type(const JB2_Huffman_Table_Entry_S* e) {
    return e->kind;
}

// Returns the offset bits as stored, without adding rangeLow. For a lower line they count
// downwards from rangeLow, as Write_Offset stores them. Lines without offset bits give 0 and leave
// the reader where it is.
long JB2_Huffman_Table_Entry_Read_Offset(const JB2_Huffman_Table_Entry_S* e,
                                         JB2_Read_Bit_Buffer_S* reader, uint32_t* offset) {
    if (!e || !offset) return JB2_ERROR_INVALID_ARGUMENT;
    *offset = 0;
    if (e->kind == JB2_HUFFMAN_ABSENT || e->rangeLength == 0) return JB2_OK;
    return JB2_Read_Bit_Buffer_Get_Bits(reader, offset, e->rangeLength);
}

long JB2_Huffman_Table_Read_Prefix(const JB2_Huffman_Table_S* t, JB2_Read_Bit_Buffer_S* reader,
                                   const JB2_Huffman_Table_Entry_S** entry) {
    if (!t || !t->finalised || !t->tree || !entry) return JB2_ERROR_INVALID_ARGUMENT;
    int64_t index = -1;
    long status = JB2_Huffman_Tree_Read_Prefix(t->tree, reader, &index);
    if (status != JB2_OK) return status;
    *entry = &t->entries[index];
    return JB2_OK;
}

long JB2_Huffman_Table_Find_Entry(const JB2_Huffman_Table_S* t, int64_t value, int oob,
                                  const JB2_Huffman_Table_Entry_S** entry) {
    if (!t || !entry || t->count < 3) return JB2_ERROR_INVALID_ARGUMENT;
    if (!oob) {
        // The test decrements first, so the walk starts at the upper line and skips OOB. Next come
        // the lower line and the ordinary lines from high to low, so the first line starting at or
        // below the value is taken: 300 in B.1 fails 65808 and matches 272.
        for (uint64_t i = t->count - 1; i-- > 0;) {
            const JB2_Huffman_Table_Entry_S& e = t->entries[i];
            if (!present(e)) continue;
            bool match = e.kind == JB2_HUFFMAN_LOWER ? value <= e.rangeLow : value >= e.rangeLow;
            if (match) {
                *entry = &e;
                return JB2_OK;
            }
        }
        // A value no line covers must not fall through to the OOB line: it
        // would be written as OOB and end the run it belongs to.
        return JB2_ERROR_HUFFMAN_TABLE;
    }
    const JB2_Huffman_Table_Entry_S& last = t->entries[t->count - 1];
    if (!present(last)) return JB2_ERROR_HUFFMAN_TABLE;
    *entry = &last;
    return JB2_OK;
}

long JB2_Huffman_Table_Entry_Write_Prefix(const JB2_Huffman_Table_Entry_S* e,
                                          JB2_Write_Bits_S* bits) {
    if (!e || !bits) return JB2_ERROR_INVALID_ARGUMENT;
    if (e->prefixLength == 0) return JB2_OK;
    return JB2_Write_Bits_Store_Bits(bits, e->prefixCode, e->prefixLength);
}

long JB2_Huffman_Table_Entry_Write_Offset(const JB2_Huffman_Table_Entry_S* e, int64_t value,
                                          JB2_Write_Bits_S* bits) {
    if (!e || !bits) return JB2_ERROR_INVALID_ARGUMENT;
    if (e->rangeLength == 0 || e->kind == JB2_HUFFMAN_OOB) return JB2_OK;
    // The stored distance is positive on both sides: 300 in B.1 is 28 above 272, and -300 in B.3
    // is 43 below the lower line's -257.
    uint64_t difference = value >= e->rangeLow ? static_cast<uint64_t>(value - e->rangeLow)
                                               : static_cast<uint64_t>(e->rangeLow - value);
    return JB2_Write_Bits_Store_Bits(bits, static_cast<uint32_t>(difference), e->rangeLength);
}
