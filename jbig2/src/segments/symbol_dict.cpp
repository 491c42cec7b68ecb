/*
 * Holds the header fields of a symbol dictionary segment, whether parsed from the segment or set
 * one by one. The header length is derived from the flags and kept up to date, because the data
 * accessors use it to find where the coded data begins. Parsing stores only the symbol counts and
 * corrects contradictory flags with warnings. The Huffman selectors are later turned into tables,
 * either standard ones or ones decoded from the table segments this segment refers to. The segment
 * holds the dictionary as its private part: create it first, then parse, and free it at the end.
 * Dictionaries are reference counted, so one can outlive its segment's hold on it.
 */
#include "segments/symbol_dict.h"

#include <cstring>

#include "segments/region_fields.h"
#include "segments/segment.h"

namespace {

// Nominal adaptive template positions, one row per generic template, with x here and y in the
// table below. Template 0 uses all four pairs: (3,-1), (-3,-1), (2,-2) and (-2,-2). The others use
// only the first, and the rest is zero padding.
const signed char kNominalAtx[4][4] = {{3, -3, 2, -2}, {3, 0, 0, 0}, {2, 0, 0, 0}, {2, 0, 0, 0}};
const signed char kNominalAty[4][4] = {
    {-1, -1, -2, -2}, {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0}};

// Number of adaptive pixel pairs stored in the header. With Huffman coding there are none,
// whatever the template.
unsigned atPairs(const JB2_Symbol_Dict_S* d) {
    return d->huffman ? 0 : d->genericTemplate == 0 ? 4 : 1;
}

void recomputeHeaderLength(JB2_Symbol_Dict_S* d) {
    // Two flag bytes, two bytes per adaptive pair, four for refinement pairs if present, and two
    // 4-byte counts. An arithmetic dictionary with template 0 has 2 + 8 + 0 + 8 = 18 bytes, or 22
    // with refinement template 0; a Huffman one without refinement has 10.
    d->headerLength = 2 + 2 * atPairs(d) + (d->refAgg && d->refinementTemplate == 0 ? 4 : 0) + 8;
}

// Shared by the setters. The field must lie within d, and the length is recomputed because several
// flags decide which header fields are present. Only the range is checked, not whether the flags
// agree with each other.
long setFlag(JB2_Symbol_Dict_S* d, unsigned char* field, unsigned long value,
             unsigned long maximum) {
    if (!d || value > maximum) return JB2_ERROR_INVALID_ARGUMENT;
    *field = static_cast<unsigned char>(value);
    recomputeHeaderLength(d);
    return JB2_OK;
}

// Warns and clears a field that must be 0 in this combination.
void clearField(unsigned char* field, JB2_Message_S* sink, const char* text) {
    if (*field == 0) return;
    JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "%s", text);
    JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "%s", "");
    *field = 0;
}

// Clears fields that have no meaning under the other flags, with a warning instead of a failure.
// The layout already read stays right: the generic template is cleared only with Huffman coding,
// which stores no adaptive pairs, and the refinement template only without refinement, where its
// pairs are absent as well.
void checkConsistency(JB2_Symbol_Dict_S* d, JB2_Message_S* sink) {
    if (d->huffman) {
        clearField(&d->genericTemplate, sink, "Symbol dictionary header - SDTEMPLATE must be 0!");
        if (!d->refAgg) {
            clearField(&d->contextUsed, sink,
                       "Symbol dictionary header - Coding context used must be 0!");
            clearField(&d->contextRetained, sink,
                       "Symbol dictionary header - Coding context retained must be 0!");
        }
    } else {
        clearField(&d->huffDw, sink, "Symbol dictionary header - SDHUFFDW must be 0!");
        clearField(&d->huffDh, sink, "Symbol dictionary header - SDHUFFDH must be 0!");
        clearField(&d->huffBmSize, sink, "Symbol dictionary header - SDHUFFBMSIZE must be 0!");
    }
    if (!d->refAgg)
        clearField(&d->refinementTemplate, sink,
                   "Symbol dictionary header - SDRTEMPLATE must be 0!");
    if (!d->refAgg || !d->huffman)
        clearField(&d->huffAggInst, sink, "Symbol dictionary header - SDRHUFFAGGINST must be 0!");
}

// Reports the text and hands the status back, so a caller can do both in one return statement.
long fail(JB2_Message_S* sink, const char* text, long status) {
    JB2_REPORT_ERROR(sink, "%s", text);
    return status;
}

// Reads pairs stored as x, y, x, y, so pair k starts at `at` + 2k. If a read fails, the pairs
// before it have already been stored.
long readPairs(JB2_Segment_S* s, uint64_t at, unsigned pairs, signed char* xs, signed char* ys,
               JB2_Message_S* sink, const char* xText, const char* yText) {
    for (unsigned k = 0; k < pairs; ++k) {
        unsigned char x = 0, y = 0;
        if (JB2_Segment_Read_UChar(s, at + 2 * k, &x) != JB2_OK)
            return fail(sink, xText, JB2_ERROR_SHORT_READ);
        if (JB2_Segment_Read_UChar(s, at + 2 * k + 1, &y) != JB2_OK)
            return fail(sink, yText, JB2_ERROR_SHORT_READ);
        // The bytes are signed offsets: 0xFD becomes -3.
        xs[k] = static_cast<signed char>(x);
        ys[k] = static_cast<signed char>(y);
    }
    return JB2_OK;
}

}  // namespace

// Makes a dictionary with default fields and reads nothing from the segment. The segment is
// borrowed and must outlive any reading through the dictionary. On failure *dictionary is not
// touched.
long JB2_Symbol_Dict_New(JB2_Symbol_Dict_S** dictionary, JB2_Memory_S* memory,
                         JB2_Segment_S* segment, JB2_Message_S* sink) {
    if (!dictionary || !segment || segment->type != JB2_SEGMENT_SYMBOL_DICTIONARY)
        return JB2_ERROR_INVALID_ARGUMENT;
    auto* d = static_cast<JB2_Symbol_Dict_S*>(JB2_Memory_Alloc(memory, sizeof(JB2_Symbol_Dict_S)));
    if (!d) {
        JB2_REPORT_ERROR(sink, "Unable to allocate symbol dictionary object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    *d = JB2_Symbol_Dict_S{};
    d->segment = segment;
    // The zeroed flags mean arithmetic coding with template 0, so the nominal positions of row 0
    // match them.
    std::memcpy(d->atx, kNominalAtx[0], 4);
    std::memcpy(d->aty, kNominalAty[0], 4);
    d->ratx[0] = d->ratx[1] = d->raty[0] = d->raty[1] = -1;
    // The caller holds the first reference; each further one from Add_Ref needs its own Delete.
    d->refCount = 1;
    recomputeHeaderLength(d);
    *dictionary = d;
    return JB2_OK;
}

long JB2_Symbol_Dict_Add_Ref(JB2_Symbol_Dict_S* d) {
    if (!d) return JB2_ERROR_INVALID_ARGUMENT;
    ++d->refCount;
    return JB2_OK;
}

// Gives up one reference and clears the caller's pointer even if others remain. The new symbols
// and the export map are freed with the last reference; the segment never is.
long JB2_Symbol_Dict_Delete(JB2_Symbol_Dict_S** dictionary, JB2_Memory_S* memory) {
    if (!dictionary || !*dictionary) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Symbol_Dict_S* d = *dictionary;
    *dictionary = nullptr;
    if (--d->refCount > 0) return JB2_OK;
    if (d->newSymbols) JB2_Symbol_Array_Delete(&d->newSymbols, memory);
    if (d->exportMap) JB2_Memory_Release(memory, &d->exportMap);
    return JB2_Memory_Release(memory, &d);
}

// Reads flags, adaptive pairs, refinement pairs and counts in that order, each position depending
// on the flags before it. Fields are stored as they are read, so after an error the dictionary may
// be partly changed.
long JB2_Symbol_Dict_Read_and_Parse(JB2_Symbol_Dict_S* d, JB2_Memory_S*, JB2_Message_S* sink) {
    if (!d) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Segment_S* s = d->segment;
    uint16_t flags = 0;
    if (JB2_Segment_Read_UShort(s, 0, &flags) != JB2_OK) {
        return fail(sink, "Symbol dictionary header - unable to read flags!", JB2_ERROR_SHORT_READ);
    }
    // Flags of 0x1802, for example, give arithmetic coding with refinement, generic template 2 and
    // refinement template 1. That header has one adaptive pair and no refinement pairs, 12 bytes
    // in all.
    d->huffman = flags & 1;
    d->refAgg = (flags >> 1) & 1;
    d->huffDh = (flags >> 2) & 3;
    d->huffDw = (flags >> 4) & 3;
    d->huffBmSize = (flags >> 6) & 1;
    d->huffAggInst = (flags >> 7) & 1;
    d->contextUsed = (flags >> 8) & 1;
    d->contextRetained = (flags >> 9) & 1;
    d->genericTemplate = (flags >> 10) & 3;
    d->refinementTemplate = (flags >> 12) & 1;
    // Set bits in the unused top part only cause a warning; parsing goes on.
    if (flags & 0xE000) {
        JB2_Message_Set(sink, JB2_MESSAGE_WARNING,
                        "Bits 15-13 in symbol dictionary flags field are not 0!");
        JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "%s", "");
    }
    // Selectors 0 and 1 name standard tables and 3 a user table, so 2 has no table to stand for.
    // Without Huffman coding the selectors are not used, and checkConsistency clears them instead.
    if (d->huffman && d->huffDh == 2)
        return fail(sink, "Symbol dictionary header - invalid SDHUFFDH value of 2!",
                    JB2_ERROR_INVALID_HEADER);
    if (d->huffman && d->huffDw == 2)
        return fail(sink, "Symbol dictionary header - invalid SDHUFFWH value of 2!",
                    JB2_ERROR_INVALID_HEADER);
    uint64_t at = 2;
    // Must follow the same rule as atPairs, or the position here and the computed header length
    // would differ.
    unsigned pairs = d->huffman ? 0 : d->genericTemplate == 0 ? 4 : 1;
    long status = readPairs(s, at, pairs, d->atx, d->aty, sink,
                            "Symbol dictionary header - unable to read SDATX field!",
                            "Symbol dictionary header - unable to read SDATY field!");
    if (status != JB2_OK) return status;
    at += 2 * pairs;
    // Refinement template 1 has no adaptive pixels, so its header goes straight on to the counts.
    if (d->refAgg && d->refinementTemplate == 0) {
        status = readPairs(s, at, 2, d->ratx, d->raty, sink,
                           "Symbol dictionary header - unable to read SDRATX field!",
                           "Symbol dictionary header - unable to read SDRATY field!");
        if (status != JB2_OK) return status;
        at += 4;
    }
    // Both counts are read into locals first, so the stored ones change only if both reads
    // succeed.
    uint32_t exported = 0, added = 0;
    if (JB2_Segment_Read_ULong(s, at, &exported) != JB2_OK) {
        return fail(sink, "Symbol dictionary header - unable to read number of exported symbols!",
                    JB2_ERROR_SHORT_READ);
    }
    if (JB2_Segment_Read_ULong(s, at + 4, &added) != JB2_OK) {
        return fail(sink, "Symbol dictionary header - unable to read number of new symbols!",
                    JB2_ERROR_SHORT_READ);
    }
    // Only the counts are kept here: symbols and the export map are made when
    // the dictionary is decoded, so a header cannot make the reader allocate.
    d->exportedCount = exported;
    d->newCount = added;
    checkConsistency(d, sink);
    // Until now the length was that of the flags before parsing, 18 bytes for a new dictionary.
    // Without this step the data accessors would start at the wrong byte.
    recomputeHeaderLength(d);
    return JB2_OK;
}

// Changes the template and the header length but not the adaptive positions, which keep the values
// of the previous template until JB2_Symbol_Dict_Set_Nominal_AT_Positions is called. As in the
// other setters, d is tested before the address of its field is formed.
long JB2_Symbol_Dict_Set_Template(JB2_Symbol_Dict_S* d, unsigned long v) {
    return d ? setFlag(d, &d->genericTemplate, v, 3) : JB2_ERROR_INVALID_ARGUMENT;
}
long JB2_Symbol_Dict_Set_RTemplate(JB2_Symbol_Dict_S* d, unsigned long v) {
    return d ? setFlag(d, &d->refinementTemplate, v, 1) : JB2_ERROR_INVALID_ARGUMENT;
}
long JB2_Symbol_Dict_Set_Huff_Flag(JB2_Symbol_Dict_S* d, unsigned long v) {
    return d ? setFlag(d, &d->huffman, v, 1) : JB2_ERROR_INVALID_ARGUMENT;
}
long JB2_Symbol_Dict_Set_Ref_Agg_Flag(JB2_Symbol_Dict_S* d, unsigned long v) {
    return d ? setFlag(d, &d->refAgg, v, 1) : JB2_ERROR_INVALID_ARGUMENT;
}
long JB2_Symbol_Dict_Set_Coding_Context_Used(JB2_Symbol_Dict_S* d, unsigned long v) {
    return d ? setFlag(d, &d->contextUsed, v, 1) : JB2_ERROR_INVALID_ARGUMENT;
}
long JB2_Symbol_Dict_Set_Coding_Context_Retained(JB2_Symbol_Dict_S* d, unsigned long v) {
    return d ? setFlag(d, &d->contextRetained, v, 1) : JB2_ERROR_INVALID_ARGUMENT;
}
long JB2_Symbol_Dict_Set_Huff_Agg_Inst_Flag(JB2_Symbol_Dict_S* d, unsigned long v) {
    return d ? setFlag(d, &d->huffAggInst, v, 1) : JB2_ERROR_INVALID_ARGUMENT;
}
long JB2_Symbol_Dict_Set_Huff_Size_Flag(JB2_Symbol_Dict_S* d, unsigned long v) {
    return d ? setFlag(d, &d->huffBmSize, v, 1) : JB2_ERROR_INVALID_ARGUMENT;
}
// Refuses the undefined selector 2 even when Huffman coding is off, which parsing would accept and
// clear.
long JB2_Symbol_Dict_Set_Huff_Height_Flag(JB2_Symbol_Dict_S* d, unsigned long v) {
    return d && v != 2 ? setFlag(d, &d->huffDh, v, 3) : JB2_ERROR_INVALID_ARGUMENT;
}
long JB2_Symbol_Dict_Set_Huff_Width_Flag(JB2_Symbol_Dict_S* d, unsigned long v) {
    return d && v != 2 ? setFlag(d, &d->huffDw, v, 3) : JB2_ERROR_INVALID_ARGUMENT;
}

// Works once per dictionary. A second call fails, so a caller can notice that it was already
// decoded.
long JB2_Symbol_Dict_Set_Decoded(JB2_Symbol_Dict_S* d) {
    if (!d || d->processed) return JB2_ERROR_INVALID_ARGUMENT;
    d->processed = 1;
    return JB2_OK;
}

unsigned long JB2_Symbol_Dict_Get_Decoded(const JB2_Symbol_Dict_S* d) {
    return d ? d->processed : 0;
}

// The template is given by the caller and not stored, so it should match the one set by
// JB2_Symbol_Dict_Set_Template.
long JB2_Symbol_Dict_Set_Nominal_AT_Positions(JB2_Symbol_Dict_S* d, unsigned long tmpl) {
    if (!d || tmpl > 3) return JB2_ERROR_INVALID_ARGUMENT;
    std::memcpy(d->atx, kNominalAtx[tmpl], 4);
    std::memcpy(d->aty, kNominalAty[tmpl], 4);
    return JB2_OK;
}

long JB2_Symbol_Dict_Set_Nominal_Ref_AT_Positions(JB2_Symbol_Dict_S* d, unsigned long tmpl) {
    if (!d || tmpl > 1) return JB2_ERROR_INVALID_ARGUMENT;
    // Template 1 is accepted but changes nothing, since it has no adaptive pixels.
    if (tmpl == 0) d->ratx[0] = d->ratx[1] = d->raty[0] = d->raty[1] = -1;
    return JB2_OK;
}

long JB2_Symbol_Dict_Check_Nominal_AT_Positions(const JB2_Symbol_Dict_S* d, int* nominal) {
    if (!d || !nominal) return JB2_ERROR_INVALID_ARGUMENT;
    *nominal = 1;
    // Compares only the pairs in use, so stale values in the others don't matter. With Huffman
    // coding there is nothing to compare and the answer is 1.
    for (unsigned k = 0; k < atPairs(d); ++k) {
        if (d->atx[k] != kNominalAtx[d->genericTemplate][k] ||
            d->aty[k] != kNominalAty[d->genericTemplate][k])
            *nominal = 0;
    }
    return JB2_OK;
}

// Fills all four entries, with 0 for pairs the current flags don't use, even if the dictionary
// still holds old values there.
long JB2_Symbol_Dict_Get_AT_Positions(const JB2_Symbol_Dict_S* d, signed char x[4],
                                      signed char y[4]) {
    if (!d || !x || !y) return JB2_ERROR_INVALID_ARGUMENT;
    for (unsigned k = 0; k < 4; ++k) {
        bool used = k < atPairs(d);
        x[k] = used ? d->atx[k] : 0;
        y[k] = used ? d->aty[k] : 0;
    }
    return JB2_OK;
}

// Also answers 1 when refinement is off or uses template 1, as no positions apply then.
long JB2_Symbol_Dict_Check_Nominal_Ref_AT_Positions(const JB2_Symbol_Dict_S* d, int* nominal) {
    if (!d || !nominal) return JB2_ERROR_INVALID_ARGUMENT;
    *nominal = !d->refAgg || d->refinementTemplate == 1 ||
               (d->ratx[0] == -1 && d->raty[0] == -1 && d->ratx[1] == -1 && d->raty[1] == -1);
    return JB2_OK;
}

// Unlike the generic getter, this fails when the positions are not in use, and x and y are left
// untouched.
long JB2_Symbol_Dict_Get_Ref_AT_Positions(const JB2_Symbol_Dict_S* d, signed char x[2],
                                          signed char y[2]) {
    if (!d || !x || !y || !d->refAgg || d->refinementTemplate != 0)
        return JB2_ERROR_INVALID_ARGUMENT;
    x[0] = d->ratx[0], x[1] = d->ratx[1], y[0] = d->raty[0], y[1] = d->raty[1];
    return JB2_OK;
}

// Length of the coded data after the header: a segment of 50 bytes with an 18-byte header gives
// 32. A segment no longer than its header gives 0, as the subtraction would otherwise wrap.
uint64_t JB2_Symbol_Dict_Get_Data_Length(const JB2_Symbol_Dict_S* d) {
    if (!d) return 0;
    uint64_t length = JB2_Segment_Get_Data_Length(d->segment);
    return length > d->headerLength ? length - d->headerLength : 0;
}

// The offset counts from the first byte after the header. The number of bytes read is not passed
// on, so only the returned status tells the caller how the read went.
long JB2_Symbol_Dict_Get_Data(const JB2_Symbol_Dict_S* d, uint64_t offset, uint64_t length,
                              unsigned char* buffer) {
    if (!d) return JB2_ERROR_INVALID_ARGUMENT;
    uint64_t got = 0;
    return JB2_Segment_Read_Data(d->segment, d->headerLength + offset, length, &got, buffer);
}

// An unsupported dictionary still returns JB2_OK; the answer is in *supported. If contexts are
// both used and retained, only the first is reported.
long JB2_Symbol_Dict_Check_Supported(const JB2_Symbol_Dict_S* d, int* supported,
                                     JB2_Message_S* sink) {
    if (!d || !supported) return JB2_ERROR_INVALID_ARGUMENT;
    *supported = 1;
    if (d->contextUsed) {
        *supported = 0;
        JB2_Message_Set(sink, JB2_MESSAGE_WARNING,
                        "Context reuse in symbol dictionary not yet supported!");
    } else if (d->contextRetained) {
        *supported = 0;
        JB2_Message_Set(sink, JB2_MESSAGE_WARNING,
                        "Context retention in symbol dictionary not yet supported!");
    }
    return JB2_OK;
}

// Picks the table for one kind of coded value. The flags select either a standard table or a user
// table, and user tables are found by counting the table segments among the referred-to segments.
// *table is null if the kind doesn't apply or no matching segment exists.
long JB2_Symbol_Dict_Create_Huffman_Table(const JB2_Symbol_Dict_S* d, JB2_Memory_S* memory,
                                          unsigned long kind, JB2_Huffman_Table_S** table,
                                          JB2_Message_S* sink) {
    if (!d || !table) return JB2_ERROR_INVALID_ARGUMENT;
    *table = nullptr;
    int standard = 0;  // table number 1..15, or 0 for a user table
    // How many user tables come before the wanted one among the referred-to table segments.
    unsigned user = 0;
    bool valid = d->huffman;
    switch (kind) {
        // User tables are referred to in the order height, width, bitmap
        // size, aggregate instances.
        case JB2_SD_TABLE_DH:
            // Selector 3 leaves `standard` at 0, which means a user table. Height comes first in
            // the order, so `user` stays 0.
            standard = d->huffDh == 0 ? 4 : d->huffDh == 1 ? 5 : 0;
            valid = valid && d->huffDh != 2;
            break;
        case JB2_SD_TABLE_DW:
            standard = d->huffDw == 0 ? 2 : d->huffDw == 1 ? 3 : 0;
            valid = valid && d->huffDw != 2;
            user = d->huffDh == 3;
            break;
        case JB2_SD_TABLE_BMSIZE:
            standard = d->huffBmSize ? 0 : 1;
            // With a user table for height, a standard one for width and the size flag set, this
            // is 1: the second table segment is used.
            user = (d->huffDh == 3 ? 1u : 0u) + (d->huffDw == 3 ? 1u : 0u);
            break;
        case JB2_SD_TABLE_AGGINST:
            standard = d->huffAggInst ? 0 : 1;
            user = d->huffBmSize + (d->huffDh == 3 ? 1u : 0u) + (d->huffDw == 3 ? 1u : 0u);
            valid = valid && d->refAgg;
            break;
        case JB2_SD_TABLE_REFINEMENT_OFFSETS:
            // No flag selects the tables for refinement offsets and size, so these two kinds never
            // use a user table, but they do need refinement to be on.
            standard = 15;
            valid = valid && d->refAgg;
            break;
        case JB2_SD_TABLE_REFINEMENT_SIZE:
            standard = 1;
            valid = valid && d->refAgg;
            break;
        default:
            valid = false;
    }
    if (!valid) {
        JB2_Message_Set(sink, JB2_MESSAGE_WARNING,
                        "Invalid huffman table type used in symbol dictionary!");
        JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "%s", "");
        return JB2_ERROR_HUFFMAN_TABLE;
    }
    // Tables are numbered from 1 here but from 0 in the call, so table 15 is asked for as 14.
    if (standard > 0)
        return JB2_Huffman_Table_New_Standard(table, memory,
                                              static_cast<unsigned long>(standard - 1), sink);
    uint64_t references = JB2_Segment_Get_Number_Of_Referred_To_Segments(d->segment);
    for (uint64_t i = 0; i < references; ++i) {
        JB2_Segment_S* r = JB2_Segment_Get_Referred_To_Segment(d->segment, i);
        // The count goes down only at table segments, because the type is tested first;
        // referred-to symbol dictionaries and others are passed over. With `user` at 1 the first
        // table segment is skipped and the second decoded.
        if (r && r->type == JB2_SEGMENT_TABLES && user-- == 0)
            return JB2_Segment_Table_Decode_Table(r, memory, table, sink);
    }
    JB2_REPORT_ERROR(sink, "Failure getting user defined huffman table used by symbol dictionary!");
    return JB2_ERROR_HUFFMAN_TABLE;
}

// Segment-side access to the private dictionary.
long JB2_Segment_Symbol_Dict_Get_Dictionary(JB2_Segment_S* s, JB2_Symbol_Dict_S** dictionary) {
    if (!s || !dictionary || s->type != JB2_SEGMENT_SYMBOL_DICTIONARY)
        return JB2_ERROR_INVALID_ARGUMENT;
    *dictionary = static_cast<JB2_Symbol_Dict_S*>(s->privatePart);
    // No dictionary yet, meaning Create_Private has not succeeded or Free_Private has run, is an
    // error and not an empty result.
    return *dictionary ? JB2_OK : JB2_ERROR_INVALID_ARGUMENT;
}

// Only attaches a dictionary with default fields; the header is read by
// JB2_Segment_Symbol_Dict_Parse_Private. On failure the private part stays as it was.
long JB2_Segment_Symbol_Dict_Create_Private(JB2_Segment_S* s, JB2_Memory_S* memory,
                                            JB2_Message_S* sink) {
    if (!s || s->type != JB2_SEGMENT_SYMBOL_DICTIONARY) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Symbol_Dict_S* d = nullptr;
    long status = JB2_Symbol_Dict_New(&d, memory, s, sink);
    if (status == JB2_OK) s->privatePart = d;
    return status;
}

long JB2_Segment_Symbol_Dict_Parse_Private(JB2_Segment_S* s, JB2_Memory_S* memory,
                                           JB2_Message_S* sink) {
    JB2_Symbol_Dict_S* d = nullptr;
    // This also checks the segment and its type, so none of that is repeated here.
    long status = JB2_Segment_Symbol_Dict_Get_Dictionary(s, &d);
    return status == JB2_OK ? JB2_Symbol_Dict_Read_and_Parse(d, memory, sink) : status;
}

// Gives up the segment's own reference; the dictionary lives on if another holder has added one. A
// segment without a dictionary gives JB2_OK, so calling this twice does no harm.
long JB2_Segment_Symbol_Dict_Free_Private(JB2_Segment_S* s, JB2_Memory_S* memory) {
    if (!s || s->type != JB2_SEGMENT_SYMBOL_DICTIONARY) return JB2_ERROR_INVALID_ARGUMENT;
    auto* d = static_cast<JB2_Symbol_Dict_S*>(s->privatePart);
    s->privatePart = nullptr;
    return d ? JB2_Symbol_Dict_Delete(&d, memory) : JB2_OK;
}
