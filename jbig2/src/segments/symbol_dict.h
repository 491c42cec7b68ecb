// Symbol dictionary object: one per type-0 segment (its private part), with
// the data header fields, the new and exported symbols, and the symbols
// available through the dictionaries it refers to.
#pragma once

#include <cstdint>

#include "coders/huffman_table.h"
#include "segments/symbol.h"
#include "support/render_context.h"

struct JB2_Segment_S;

// Chains of dictionaries referring to dictionaries are followed this deep at most.
inline constexpr unsigned kJB2MaxDictionaryDepth = 64;

struct JB2_Symbol_Dict_S {
    JB2_Segment_S* segment;
    unsigned char refinementTemplate;  // SDRTEMPLATE
    unsigned char genericTemplate;     // SDTEMPLATE
    unsigned char contextUsed;
    unsigned char contextRetained;
    unsigned char huffAggInst;
    unsigned char huffBmSize;
    unsigned char huffDh;
    unsigned char huffDw;
    unsigned char huffman;  // SDHUFF
    unsigned char refAgg;   // SDREFAGG
    signed char atx[4], aty[4];
    signed char ratx[2], raty[2];
    uint64_t exportedCount;  // SDNUMEXSYMS
    uint64_t newCount;       // SDNUMNEWSYMS
    uint64_t* exportMap;     // allocated when the symbols are made, not at parsing
    unsigned char processed;
    JB2_Symbol_Array_S* newSymbols;
    uint64_t headerLength;
    uint64_t refCount;
    // A failed decoding under these settings is not tried again: dictionaries
    // referring to one another would otherwise repeat it exponentially often.
    long failedStatus;
    unsigned long failedTolerance;
    uint64_t failedIaidBase;
};

long JB2_Symbol_Dict_New(JB2_Symbol_Dict_S** dictionary, JB2_Memory_S* memory,
                         JB2_Segment_S* segment, JB2_Message_S* sink);
long JB2_Symbol_Dict_Add_Ref(JB2_Symbol_Dict_S* dictionary);
// The i-th referred-to segment's dictionary, or null when it is no symbol dictionary.
JB2_Symbol_Dict_S* JB2_Symbol_Dict_Get_Referred_Dictionary(const JB2_Symbol_Dict_S* dictionary,
                                                           uint64_t i);
long JB2_Symbol_Dict_Delete(JB2_Symbol_Dict_S** dictionary, JB2_Memory_S* memory);
long JB2_Symbol_Dict_Read_and_Parse(JB2_Symbol_Dict_S* dictionary, JB2_Memory_S* memory,
                                    JB2_Message_S* sink);

long JB2_Symbol_Dict_Set_Template(JB2_Symbol_Dict_S* d, unsigned long value);
long JB2_Symbol_Dict_Set_RTemplate(JB2_Symbol_Dict_S* d, unsigned long value);
long JB2_Symbol_Dict_Set_Huff_Flag(JB2_Symbol_Dict_S* d, unsigned long value);
long JB2_Symbol_Dict_Set_Ref_Agg_Flag(JB2_Symbol_Dict_S* d, unsigned long value);
long JB2_Symbol_Dict_Set_Coding_Context_Used(JB2_Symbol_Dict_S* d, unsigned long value);
long JB2_Symbol_Dict_Set_Coding_Context_Retained(JB2_Symbol_Dict_S* d, unsigned long value);
long JB2_Symbol_Dict_Set_Huff_Agg_Inst_Flag(JB2_Symbol_Dict_S* d, unsigned long value);
long JB2_Symbol_Dict_Set_Huff_Size_Flag(JB2_Symbol_Dict_S* d, unsigned long value);
long JB2_Symbol_Dict_Set_Huff_Height_Flag(JB2_Symbol_Dict_S* d, unsigned long value);
long JB2_Symbol_Dict_Set_Huff_Width_Flag(JB2_Symbol_Dict_S* d, unsigned long value);
long JB2_Symbol_Dict_Set_Decoded(JB2_Symbol_Dict_S* d);
unsigned long JB2_Symbol_Dict_Get_Decoded(const JB2_Symbol_Dict_S* d);
long JB2_Symbol_Dict_Set_Nominal_AT_Positions(JB2_Symbol_Dict_S* d, unsigned long tmpl);
long JB2_Symbol_Dict_Set_Nominal_Ref_AT_Positions(JB2_Symbol_Dict_S* d, unsigned long tmpl);
long JB2_Symbol_Dict_Check_Nominal_AT_Positions(const JB2_Symbol_Dict_S* d, int* nominal);
long JB2_Symbol_Dict_Get_AT_Positions(const JB2_Symbol_Dict_S* d, signed char x[4],
                                      signed char y[4]);
long JB2_Symbol_Dict_Check_Nominal_Ref_AT_Positions(const JB2_Symbol_Dict_S* d, int* nominal);
long JB2_Symbol_Dict_Get_Ref_AT_Positions(const JB2_Symbol_Dict_S* d, signed char x[2],
                                          signed char y[2]);

long JB2_Symbol_Dict_Set_Number_Of_Exported_Symbols(JB2_Symbol_Dict_S* d, JB2_Memory_S* memory,
                                                    uint64_t count, JB2_Message_S* sink);
uint64_t JB2_Symbol_Dict_Get_Number_Of_Exported_Symbols(const JB2_Symbol_Dict_S* d);
uint64_t* JB2_Symbol_Dict_Get_Exported_Map(JB2_Symbol_Dict_S* d);
long JB2_Symbol_Dict_Set_Number_Of_New_Symbols(JB2_Symbol_Dict_S* d, JB2_Memory_S* memory,
                                               uint64_t count, JB2_Message_S* sink);
// The decoder's form: `count` new symbols declared, their records made as
// they are decoded (JB2_Symbol_Dict_Make_New_Symbol), so a count the data
// cannot back costs a slot per symbol, not a record. Slots never made stay
// unavailable (-500).
long JB2_Symbol_Dict_Declare_New_Symbols(JB2_Symbol_Dict_S* d, JB2_Memory_S* memory, uint64_t count,
                                         JB2_Message_S* sink);
long JB2_Symbol_Dict_Make_New_Symbol(JB2_Symbol_Dict_S* d, JB2_Memory_S* memory, uint64_t index,
                                     JB2_Symbol_S** symbol, JB2_Message_S* sink);
uint64_t JB2_Symbol_Dict_Get_Number_Of_New_Symbols(const JB2_Symbol_Dict_S* d);
long JB2_Symbol_Dict_Get_New_Symbol(const JB2_Symbol_Dict_S* d, uint64_t index,
                                    JB2_Symbol_S** symbol);
uint64_t JB2_Symbol_Dict_Get_Number_Of_Available_Symbols(const JB2_Symbol_Dict_S* d);
long JB2_Symbol_Dict_Get_Available_Symbol(const JB2_Symbol_Dict_S* d, uint64_t index,
                                          JB2_Symbol_S** symbol);
long JB2_Symbol_Dict_Get_Exported_Symbol(const JB2_Symbol_Dict_S* d, uint64_t index,
                                         JB2_Symbol_S** symbol);
uint64_t JB2_Symbol_Dict_Get_Number_Of_Candidate_Symbols(const JB2_Symbol_Dict_S* d);
long JB2_Symbol_Dict_Get_Candidate_Symbol(const JB2_Symbol_Dict_S* d, uint64_t index,
                                          JB2_Symbol_S** symbol);
unsigned long JB2_Symbol_Dict_Get_Length_Symbol_Codes(const JB2_Symbol_Dict_S* d);
uint64_t JB2_Symbol_Dict_Get_Data_Length(const JB2_Symbol_Dict_S* d);
long JB2_Symbol_Dict_Get_Data(const JB2_Symbol_Dict_S* d, uint64_t offset, uint64_t length,
                              unsigned char* buffer);
long JB2_Symbol_Dict_Check_Supported(const JB2_Symbol_Dict_S* d, int* supported,
                                     JB2_Message_S* sink);

enum JB2_Symbol_Dict_Table_Kind : unsigned long {
    JB2_SD_TABLE_DW = 8,
    JB2_SD_TABLE_DH = 9,
    JB2_SD_TABLE_BMSIZE = 10,
    JB2_SD_TABLE_AGGINST = 11,
    JB2_SD_TABLE_REFINEMENT_OFFSETS = 12,
    JB2_SD_TABLE_REFINEMENT_SIZE = 13,
};
long JB2_Symbol_Dict_Create_Huffman_Table(const JB2_Symbol_Dict_S* d, JB2_Memory_S* memory,
                                          unsigned long kind, JB2_Huffman_Table_S** table,
                                          JB2_Message_S* sink);
// 0 at once when decoded; otherwise decodes the referred-to dictionaries,
// then this one (symbol_dict_decoder.cpp); -500 when it did not complete.
long JB2_Symbol_Dict_Decode(JB2_Symbol_Dict_S* d, const JB2_Render_Context_S* context,
                            uint64_t iaidBase);

// Encoder side.
long JB2_Symbol_Dict_Add_Aggregation(JB2_Symbol_Dict_S* d, JB2_Memory_S* memory,
                                     JB2_Symbol_S* first, JB2_Symbol_S* second, signed char dx,
                                     signed char dy, JB2_Symbol_S** symbol, JB2_Message_S* sink);
// -22 until the dictionary encoder exists.
long JB2_Symbol_Dict_Encode(JB2_Symbol_Dict_S* d, JB2_Memory_S* memory, JB2_Message_S* sink);
long JB2_Symbol_Dict_Remove_Unused_Symbols(JB2_Symbol_Dict_S* d, JB2_Memory_S* memory);
long JB2_Symbol_Dict_Export_Symbols_And_Assign_Indices(JB2_Symbol_Dict_S* d, JB2_Memory_S* memory,
                                                       JB2_Message_S* sink);
