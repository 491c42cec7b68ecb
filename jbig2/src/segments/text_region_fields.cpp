// Text region data header, its Huffman table choices and the symbols it can
// reach through the symbol dictionaries it refers to.
#include "segments/field_access.h"
#include "segments/region_fields.h"
#include "segments/symbol_dict.h"

namespace {

// Reads and writes the header fields of a text region directly in the segment's data, picks its
// Huffman tables and maps its symbol numbers onto the referred symbol dictionaries. The flags word
// decides which optional fields exist, so nearly all field access first derives a layout from it;
// the flags must therefore be stored before the fields that follow them. Symbol numbers run
// through the exports of the referred dictionaries in reference order, and the symbol count, the
// code length and the symbol lookup all rely on that order. User-defined tables are matched to the
// referred table segments by counting the earlier choices that need one.
bool isText(const JB2_Segment_S* s) { return s && JB2_Segment_Type_Is_Text_Region(s->type); }

// Which optional header fields are present, and the header size that results.
struct Layout {
    bool huffman;
    bool refinementPixels;
    uint64_t headerLength;
};

// Fails for segments that are no text region, because the flags getter does; callers that got a
// layout can then pass `true` as their type check.
long layoutOf(JB2_Segment_S* s, Layout* layout) {
    uint16_t flags = 0;
    long status = JB2_Segment_Text_Region_Get_Flags(s, &flags);
    if (status != JB2_OK) return status;
    layout->huffman = flags & 1;
    // The refinement template pixels are stored when refinement is on (bit 1) and template 0 is
    // chosen (bit 15 clear).
    layout->refinementPixels = (flags & 2) && !(flags & 0x8000);
    // The fixed 23 bytes are 17 of region information, 2 of flags and 4 of instance count. Huffman
    // flags add 2 and the pixels 4, so a header with both takes 29 bytes.
    layout->headerLength = 23u + (layout->huffman ? 2u : 0u) + (layout->refinementPixels ? 4u : 0u);
    return JB2_OK;
}

// Table choice per index: 0 delta-T, 1 first-S, 2 delta-S, 3..6 refinement
// deltas, 7 refinement size. Standard tables as numbers 1..15, 0 none, -1 user.
long tableChoice(JB2_Segment_S* s, unsigned index, int* choice) {
    *choice = 0;
    uint16_t flags = 0, huffman = 0;
    long status = JB2_Segment_Text_Region_Get_Flags(s, &flags);
    if (status == JB2_OK && (flags & 1))
        status = JB2_Segment_Text_Region_Get_Huffman_Flags(s, &huffman);
    // A region without Huffman coding has no tables: the choice stays 0 and the status is still
    // OK.
    if (status != JB2_OK || !(flags & 1)) return status;
    bool refine = flags & 2;
    // Indexed by the two-bit field from the Huffman flags. Value 3 selects a user table; a 0 entry
    // is a reserved value.
    static const int kFirstS[4] = {6, 7, 0, -1}, kDeltaS[4] = {8, 9, 10, -1},
                     kDeltaT[4] = {11, 12, 13, -1};
    static const int kRefinement[4] = {14, 15, 0, -1};
    switch (index) {
        case 0:
            *choice = kDeltaT[(huffman >> 4) & 3];
            break;
        case 1:
            *choice = kFirstS[huffman & 3];
            break;
        case 2:
            *choice = kDeltaS[(huffman >> 2) & 3];
            break;
        // The four refinement fields follow one another from bit 6, two bits apiece: index 3
        // shifts by 6, index 5 by 10 and index 6 by 12. Without refinement there is no table to
        // choose.
        case 3:
        case 4:
        case 5:
        case 6:
            *choice = refine ? kRefinement[(huffman >> (6 + 2 * (index - 3))) & 3] : 0;
            break;
        // The size field has a single bit, bit 14: clear means standard table 1, set means a user
        // table.
        case 7:
            *choice = refine ? ((huffman >> 14) & 1 ? -1 : 1) : 0;
            break;
        default:
            return JB2_ERROR_INVALID_ARGUMENT;
    }
    return JB2_OK;
}

// The (m+1)-th table segment among the referred-to segments.
JB2_Segment_S* userTableSegment(JB2_Segment_S* s, unsigned m) {
    for (uint64_t i = 0; i < s->referredCount; ++i) {
        JB2_Segment_S* r = s->referred[i];
        // The order of the tests matters: m is counted down just for table segments, so missing
        // references and dictionaries in between do not shift the result.
        if (r && r->type == JB2_SEGMENT_TABLES && m-- == 0) return r;
    }
    return nullptr;
}

}  // namespace

long JB2_Segment_Text_Region_Get_Flags(JB2_Segment_S* s, uint16_t* v) {
    // The flags come right after the 17 bytes of region information.
    return JB2_Field_Get(s, isText(s), 17, v);
}
long JB2_Segment_Text_Region_Set_Flags(JB2_Segment_S* s, uint16_t v) {
    return JB2_Field_Set(s, isText(s), 17, v);
}

long JB2_Segment_Text_Region_Get_Huffman_Flags(JB2_Segment_S* s, uint16_t* v) {
    Layout layout{};
    if (!v) return JB2_ERROR_INVALID_ARGUMENT;
    *v = 0;
    long status = layoutOf(s, &layout);
    if (status != JB2_OK) return status;
    // The Huffman flags exist just when the region is Huffman coded; otherwise offset 19 already
    // belongs to the next field, so the read is refused.
    return layout.huffman ? JB2_Field_Get(s, true, 19, v) : JB2_ERROR_INVALID_ARGUMENT;
}

// The region flags must already have the Huffman bit set, or this fails without writing.
long JB2_Segment_Text_Region_Set_Huffman_Flags(JB2_Segment_S* s, uint16_t v) {
    Layout layout{};
    long status = layoutOf(s, &layout);
    if (status != JB2_OK) return status;
    return layout.huffman ? JB2_Field_Set(s, true, 19, v) : JB2_ERROR_INVALID_ARGUMENT;
}

// Depends on the stored flags alone, giving 23, 25, 27 or 29 bytes; length is 0 on failure.
long JB2_Segment_Text_Region_Get_Header_Length(JB2_Segment_S* s, uint64_t* length) {
    Layout layout{};
    if (!length) return JB2_ERROR_INVALID_ARGUMENT;
    *length = 0;
    long status = layoutOf(s, &layout);
    if (status == JB2_OK) *length = layout.headerLength;
    return status;
}

long JB2_Segment_Text_Region_Set_Nominal_AT_Positions(JB2_Segment_S* s) {
    Layout layout{};
    long status = layoutOf(s, &layout);
    if (status != JB2_OK) return status;
    if (!layout.refinementPixels) return JB2_ERROR_INVALID_ARGUMENT;
    // The pixels follow the Huffman flags when these are present, else the region flags.
    uint64_t at = layout.huffman ? 21 : 19;
    // 0xFF is -1 as a signed byte, so both pixels get the nominal position (-1, -1). The loop ends
    // at the first store that fails.
    for (uint64_t k = 0; k < 4 && status == JB2_OK; ++k)
        status = JB2_Segment_Store_UChar(s, at + k, 0xFF);
    return status;
}

long JB2_Segment_Text_Region_Get_AT_Positions(JB2_Segment_S* s, signed char x[2],
                                              signed char y[2]) {
    Layout layout{};
    if (!x || !y) return JB2_ERROR_INVALID_ARGUMENT;
    long status = layoutOf(s, &layout);
    if (status != JB2_OK) return status;
    if (!layout.refinementPixels) return JB2_ERROR_INVALID_ARGUMENT;
    uint64_t at = layout.huffman ? 21 : 19;
    unsigned char bytes[4] = {};
    uint64_t got = 0;
    status = JB2_Segment_Read_Data(s, at, 4, &got, bytes);
    if (status != JB2_OK) return status;
    // The bytes are stored as x, y pairs; the cast to signed char turns 0xFF back into -1.
    x[0] = static_cast<signed char>(bytes[0]), y[0] = static_cast<signed char>(bytes[1]);
    x[1] = static_cast<signed char>(bytes[2]), y[1] = static_cast<signed char>(bytes[3]);
    return JB2_OK;
}

long JB2_Segment_Text_Region_Check_Nominal_AT_Positions(JB2_Segment_S* s, int* nominal) {
    Layout layout{};
    if (!nominal) return JB2_ERROR_INVALID_ARGUMENT;
    *nominal = 0;
    long status = layoutOf(s, &layout);
    if (status != JB2_OK) return status;
    // With no pixels stored there is nothing that could differ from the nominal positions, so the
    // answer is yes and not an error.
    if (!layout.refinementPixels) {
        *nominal = 1;
        return JB2_OK;
    }
    signed char x[2], y[2];
    status = JB2_Segment_Text_Region_Get_AT_Positions(s, x, y);
    if (status == JB2_OK) *nominal = x[0] == -1 && y[0] == -1 && x[1] == -1 && y[1] == -1;
    return status;
}

long JB2_Segment_Text_Region_Get_Number_Of_Instances(JB2_Segment_S* s, uint32_t* count) {
    Layout layout{};
    if (!count) return JB2_ERROR_INVALID_ARGUMENT;
    *count = 0;
    long status = layoutOf(s, &layout);
    // The instance count is the last header field, so it is found from the end: at offset 19 in
    // the shortest header and 25 in the longest.
    return status == JB2_OK ? JB2_Field_Get(s, true, layout.headerLength - 4, count) : status;
}

// Optional fields move this one, so the flags must be final before the count is written.
long JB2_Segment_Text_Region_Set_Number_Of_Instances(JB2_Segment_S* s, uint32_t count) {
    Layout layout{};
    long status = layoutOf(s, &layout);
    return status == JB2_OK ? JB2_Field_Set(s, true, layout.headerLength - 4, count) : status;
}

long JB2_Segment_Text_Region_Get_Offset_S(JB2_Segment_S* s, long* offset) {
    uint16_t flags = 0;
    if (!offset) return JB2_ERROR_INVALID_ARGUMENT;
    *offset = 0;
    long status = JB2_Segment_Text_Region_Get_Flags(s, &flags);
    // flags is still 0 if the getter failed, so this is harmless before the status test below.
    long bits = (flags >> 10) & 0x1F;
    // The offset is a signed five-bit number: 15 stays 15, 16 becomes -16 and 31 becomes -1.
    if (status == JB2_OK) *offset = bits >= 16 ? bits - 32 : bits;
    return status;
}

long JB2_Segment_Text_Region_Get_Strip_Size(JB2_Segment_S* s, unsigned long* size) {
    uint16_t flags = 0;
    if (!size) return JB2_ERROR_INVALID_ARGUMENT;
    *size = 0;
    long status = JB2_Segment_Text_Region_Get_Flags(s, &flags);
    // The flags hold the base-2 logarithm of the strip size in bits 2 and 3, so the result is 1,
    // 2, 4 or 8.
    if (status == JB2_OK) *size = 1ul << ((flags >> 2) & 3);
    return status;
}

long JB2_Segment_Text_Region_Set_Strip_Size(JB2_Segment_S* s, unsigned long size) {
    // 4 stands for a size that cannot be stored and is rejected on the next line.
    unsigned log = size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : size == 8 ? 3 : 4;
    if (log > 3) return JB2_ERROR_INVALID_ARGUMENT;
    uint16_t flags = 0;
    long status = JB2_Segment_Text_Region_Get_Flags(s, &flags);
    if (status != JB2_OK) return status;
    // Only bits 2 and 3 are replaced; size 8 gives log 3 and sets both of them.
    return JB2_Segment_Text_Region_Set_Flags(
        s, static_cast<uint16_t>((flags & ~0x000Cu) | (log << 2)));
}

// Sums the export counts of the referred dictionaries. It reads the counts alone, so the
// dictionaries need not have been decoded.
long JB2_Segment_Text_Region_Get_Number_Of_Dictionary_Symbols(JB2_Segment_S* s, uint64_t* count,
                                                              unsigned long tolerance,
                                                              JB2_Message_S* sink) {
    if (!isText(s) || !count) return JB2_ERROR_INVALID_ARGUMENT;
    *count = 0;
    for (uint64_t i = 0; i < s->referredCount; ++i) {
        JB2_Segment_S* r = s->referred[i];
        if (!r) {
            // The tolerance bit turns a missing reference into a warning. Counting then goes on
            // without that dictionary's symbols, which also affects the code length derived from
            // the total.
            long level = (tolerance & JB2_TOLERATE_MISSING_REFERENCES) ? JB2_MESSAGE_WARNING
                                                                       : JB2_MESSAGE_ERROR;
            JB2_Message_Set(sink, level,
                            "Text region segment %ld refers to segment %ld, which the data does "
                            "not hold before it!",
                            static_cast<long>(s->number), static_cast<long>(s->referredNumbers[i]));
            JB2_Message_Set(sink, level, "Segment Missing!");
            JB2_Message_Set(sink, level,
                            "Unable to get number of dictionary symbols for text region!");
            JB2_Message_Set(sink, level, "%s", "");
            if (level == JB2_MESSAGE_ERROR) return JB2_ERROR_INVALID_DATA;
            continue;
        }
        // Other referred segments, such as tables, hold no symbols.
        if (r->type != JB2_SEGMENT_SYMBOL_DICTIONARY) continue;
        *count += JB2_Symbol_Dict_Get_Number_Of_Exported_Symbols(
            static_cast<JB2_Symbol_Dict_S*>(r->privatePart));
    }
    return JB2_OK;
}

// Rounds the base-2 logarithm of the symbol count up: 100 symbols need 7 bits, since 64 is too few
// and 128 is enough. With 0 or 1 symbols the length stays 0.
long JB2_Segment_Text_Region_Get_Length_Symbol_Codes(JB2_Segment_S* s, unsigned long* length,
                                                     unsigned long tolerance, JB2_Message_S* sink) {
    if (!length) return JB2_ERROR_INVALID_ARGUMENT;
    *length = 0;
    uint64_t symbols = 0;
    long status =
        JB2_Segment_Text_Region_Get_Number_Of_Dictionary_Symbols(s, &symbols, tolerance, sink);
    if (status != JB2_OK) return status;
    while (symbols > 1 && (uint64_t{1} << *length) < symbols) ++*length;
    return JB2_OK;
}

uint64_t JB2_Segment_Text_Region_Get_Data_Length(JB2_Segment_S* s) {
    uint64_t header = 0;
    if (JB2_Segment_Text_Region_Get_Header_Length(s, &header) != JB2_OK) return 0;
    uint64_t length = JB2_Segment_Get_Data_Length(s);
    // Guards the unsigned subtraction: data no longer than its header yields 0 instead of wrapping
    // round.
    return length > header ? length - header : 0;
}

// Offset 0 is the first byte after the header, whose size is added here.
long JB2_Segment_Text_Region_Get_Data(JB2_Segment_S* s, uint64_t offset, uint64_t count,
                                      unsigned char* buffer) {
    uint64_t header = 0;
    long status = JB2_Segment_Text_Region_Get_Header_Length(s, &header);
    uint64_t got = 0;
    return status == JB2_OK ? JB2_Segment_Read_Data(s, header + offset, count, &got, buffer)
                            : status;
}

long JB2_Segment_Text_Region_Create_Huffman_Table(JB2_Segment_S* s, JB2_Memory_S* memory,
                                                  unsigned index, JB2_Huffman_Table_S** table,
                                                  JB2_Message_S* sink) {
    if (!isText(s) || !table || index > 7) return JB2_ERROR_INVALID_ARGUMENT;
    *table = nullptr;
    int choice = 0;
    long status = tableChoice(s, index, &choice);
    if (status != JB2_OK) {
        JB2_Message_Set(sink, JB2_MESSAGE_WARNING,
                        "Failure getting huffman table type used in text region segment!");
        JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "%s", "");
        return status;
    }
    // Choices count the standard tables from 1, while the constructor is given a number counted
    // from 0.
    if (choice > 0)
        return JB2_Huffman_Table_New_Standard(table, memory, static_cast<unsigned long>(choice - 1),
                                              sink);
    // Choice 0 covers a reserved field value as well as a table the region does not use, such as a
    // refinement table without refinement.
    if (choice == 0) {
        JB2_Message_Set(sink, JB2_MESSAGE_WARNING,
                        "Invalid huffman table type used in text region segment!");
        JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "%s", "");
        // In the index order of tableChoice, not in the order of kOrder below.
        static const char* const kValues[8] = {"delta T",
                                               "first S",
                                               "delta S",
                                               "refinement delta width",
                                               "refinement delta height",
                                               "refinement delta x",
                                               "refinement delta y",
                                               "refinement size"};
        JB2_REPORT_ERROR(sink,
                         "Text region segment %ld selects a reserved Huffman table for its %s!",
                         static_cast<long>(s->number), kValues[index]);
        return JB2_ERROR_HUFFMAN_TABLE;
    }
    // Tables before this one in the order first-S, delta-S, delta-T, refinement ones.
    static const unsigned kOrder[8] = {1, 2, 0, 3, 4, 5, 6, 7};
    // Counts the user tables chosen before this one. If first S and delta T are both user tables,
    // asking for delta T (index 0) counts first S, passes delta S and stops with m = 1, so the
    // second table segment is used.
    unsigned m = 0;
    for (unsigned k = 0; k < 8 && kOrder[k] != index; ++k) {
        int earlier = 0;
        if (tableChoice(s, kOrder[k], &earlier) == JB2_OK && earlier < 0) ++m;
    }
    JB2_Segment_S* tableSegment = userTableSegment(s, m);
    // The flags ask for more user tables than there are table segments among the references.
    if (!tableSegment) {
        JB2_REPORT_ERROR(sink, "Failure getting user defined huffman table used by text region!");
        return JB2_ERROR_HUFFMAN_TABLE;
    }
    return JB2_Segment_Table_Decode_Table(tableSegment, memory, table, sink);
}

// An unsupported region is reported through `supported` staying 0 with status OK; an error status
// means that the check itself could not be done.
long JB2_Segment_Text_Region_Check_Supported(JB2_Segment_S* s, int* supported,
                                             JB2_Message_S* sink) {
    if (!isText(s) || !supported) return JB2_ERROR_INVALID_ARGUMENT;
    *supported = 0;
    if (s->type == JB2_SEGMENT_INTERMEDIATE_TEXT_REGION) {
        JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "Unsupported text region segment!");
        JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "%s", "");
        return JB2_OK;
    }
    uint16_t flags = 0;
    long status = JB2_Segment_Text_Region_Get_Flags(s, &flags);
    if (status != JB2_OK) {
        JB2_REPORT_ERROR(sink, "Unable to get text region segment flags!");
        return status;
    }
    for (uint64_t i = 0; i < s->referredCount; ++i) {
        JB2_Segment_S* r = s->referred[i];
        // Missing references do not count as unsupported here; they are reported when the
        // dictionary symbols are counted.
        if (!r || r->type != JB2_SEGMENT_SYMBOL_DICTIONARY) continue;
        // Starts at 0, so a check that fails without setting it also counts as unsupported.
        int dictionaryOk = 0;
        JB2_Symbol_Dict_Check_Supported(static_cast<JB2_Symbol_Dict_S*>(r->privatePart),
                                        &dictionaryOk, sink);
        if (!dictionaryOk) {
            JB2_REPORT_ERROR(sink, "Symbol dictionary used by text regions not yet supported!");
            return JB2_OK;
        }
    }
    *supported = 1;
    return JB2_OK;
}

// Walks the dictionaries in the order used for counting, lowering the index by the exports of
// those passed. With 10 and 5 exports, index 12 is export 2 of the second dictionary.
long JB2_Segment_Text_Region_Get_Symbol(JB2_Segment_S* s, uint64_t index, JB2_Symbol_S** symbol,
                                        JB2_Message_S* sink) {
    if (!isText(s) || !symbol) return JB2_ERROR_INVALID_ARGUMENT;
    *symbol = nullptr;
    for (uint64_t i = 0; i < s->referredCount; ++i) {
        JB2_Segment_S* r = s->referred[i];
        if (!r || r->type != JB2_SEGMENT_SYMBOL_DICTIONARY) continue;
        JB2_Symbol_Dict_S* dictionary = nullptr;
        long status = JB2_Segment_Symbol_Dict_Get_Dictionary(r, &dictionary);
        if (status != JB2_OK) {
            JB2_REPORT_ERROR(sink,
                             "Error getting symbol dictionary referred to by region segment!");
            return status;
        }
        uint64_t exported = JB2_Symbol_Dict_Get_Number_Of_Exported_Symbols(dictionary);
        // Comes before the decoded test, so an undecoded dictionary keeps its share of the index
        // range and the symbols of later ones can still be reached.
        if (index >= exported) {
            index -= exported;
            continue;
        }
        if (!JB2_Symbol_Dict_Get_Decoded(dictionary)) {
            // Reached when a failed dictionary was tolerated as missing.
            JB2_REPORT_ERROR(sink,
                             "Text region segment %ld uses a symbol of symbol dictionary segment "
                             "%ld, which could not be decoded!",
                             static_cast<long>(s->number), static_cast<long>(r->number));
            return JB2_ERROR_INVALID_ARGUMENT;
        }
        status = JB2_Symbol_Dict_Get_Exported_Symbol(dictionary, index, symbol);
        if (status != JB2_OK)
            JB2_REPORT_ERROR(sink, "Error getting requested symbol from symbol dictionary!");
        return status;
    }
    // The index lies beyond the exports of all dictionaries found.
    JB2_REPORT_ERROR(sink, "Unable to find requested dictionary symbol!");
    return JB2_ERROR_INVALID_DATA;
}

// Data sink for an encoder: `segment` must point to a JB2_Segment_S, and offsets count from the
// end of the header. The flags must be final before the first call, because they fix where the
// data begins. Returns count on success and 0 on failure.
unsigned long JB2_Segment_Text_Region_Store_Data_Callback(const unsigned char* buffer,
                                                          unsigned long offset, unsigned long count,
                                                          void* segment) {
    auto* s = static_cast<JB2_Segment_S*>(segment);
    uint64_t header = 0, stored = 0;
    if (JB2_Segment_Text_Region_Get_Header_Length(s, &header) != JB2_OK) return 0;
    return JB2_Segment_Store_Data(s, header + offset, count, &stored, buffer) == JB2_OK ? count : 0;
}
