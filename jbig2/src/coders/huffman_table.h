// Huffman tables: entries in a fixed order (ordinary lines in increasing
// range, then the lower range line, the upper range line and the OOB line),
// prefix codes assigned at finalisation, and a prefix tree for decoding.
// Shared by the Huffman decoder and encoder.
#pragma once

#include <cstdint>

#include "support/bit_io.h"

enum JB2_Huffman_Entry_Kind : unsigned char {
    JB2_HUFFMAN_ABSENT = 1,
    JB2_HUFFMAN_OOB = 2,
    JB2_HUFFMAN_LOWER = 3,
    JB2_HUFFMAN_UPPER = 4,
    JB2_HUFFMAN_ORDINARY = 5,
};

struct JB2_Huffman_Table_Entry_S {
    unsigned char prefixLength;  // 0: the line is absent
    unsigned char rangeLength;   // 32 for the range lines
    int64_t rangeLow;
    uint32_t prefixCode;
    unsigned char kind;
};

struct JB2_Huffman_Tree_Node_S {
    int64_t entry;   // index of the line at a leaf, -1 elsewhere
    uint64_t child;  // index of the first of two children, 0 for none
};

struct JB2_Huffman_Tree_S {
    JB2_Huffman_Tree_Node_S* nodes;  // node 0 is the root
    uint64_t count;
    uint64_t capacity;
};

struct JB2_Huffman_Table_S {
    JB2_Huffman_Table_Entry_S* entries;
    uint64_t count;
    uint64_t capacity;
    unsigned long finalised;
    JB2_Huffman_Tree_S* tree;
};

long JB2_Huffman_Table_New(JB2_Huffman_Table_S** table, JB2_Memory_S* memory, JB2_Message_S* sink);
long JB2_Huffman_Table_Delete(JB2_Huffman_Table_S** table, JB2_Memory_S* memory);
// -22 for prefixes over 32 bits and for ranges over 32 bits.
long JB2_Huffman_Table_Add_Entry(JB2_Huffman_Table_S* table, JB2_Memory_S* memory,
                                 unsigned long prefixLength, unsigned long rangeLength,
                                 int64_t rangeLow, JB2_Message_S* sink);
// Checks the ranges, assigns the prefix codes and builds the tree; -24 with a
// text for an invalid table.
long JB2_Huffman_Table_Finalise(JB2_Huffman_Table_S* table, JB2_Memory_S* memory,
                                JB2_Message_S* sink);
uint64_t JB2_Huffman_Table_Get_Number_Of_Entries(const JB2_Huffman_Table_S* table);
long JB2_Huffman_Table_Get_Entry(const JB2_Huffman_Table_S* table, uint64_t index,
                                 const JB2_Huffman_Table_Entry_S** entry);
unsigned long JB2_Huffman_Table_Get_Finalised_Flag(const JB2_Huffman_Table_S* table);

uint32_t JB2_Huffman_Table_Entry_Get_Prefix_Code(const JB2_Huffman_Table_Entry_S* entry);
unsigned long JB2_Huffman_Table_Entry_Get_Prefix_Length(const JB2_Huffman_Table_Entry_S* entry);
int64_t JB2_Huffman_Table_Entry_Get_Range_Low(const JB2_Huffman_Table_Entry_S* entry);
unsigned long JB2_Huffman_Table_Entry_Get_Type(const JB2_Huffman_Table_Entry_S* entry);
long JB2_Huffman_Table_Entry_Read_Offset(const JB2_Huffman_Table_Entry_S* entry,
                                         JB2_Read_Bit_Buffer_S* reader, uint32_t* offset);
// Walks the prefix tree one bit at a time; -13 when the data ends first.
long JB2_Huffman_Table_Read_Prefix(const JB2_Huffman_Table_S* table, JB2_Read_Bit_Buffer_S* reader,
                                   const JB2_Huffman_Table_Entry_S** entry);

// Encoder side.
long JB2_Huffman_Table_Find_Entry(const JB2_Huffman_Table_S* table, int64_t value, int oob,
                                  const JB2_Huffman_Table_Entry_S** entry);
long JB2_Huffman_Table_Entry_Write_Prefix(const JB2_Huffman_Table_Entry_S* entry,
                                          JB2_Write_Bits_S* bits);
long JB2_Huffman_Table_Entry_Write_Offset(const JB2_Huffman_Table_Entry_S* entry, int64_t value,
                                          JB2_Write_Bits_S* bits);

// Tables B.1 to B.15 for numbers 0 to 14; -24 for other numbers.
long JB2_Huffman_Table_New_Standard(JB2_Huffman_Table_S** table, JB2_Memory_S* memory,
                                    unsigned long number, JB2_Message_S* sink);
// A table segment's data.
long JB2_Huffman_Table_New_User_Defined(JB2_Huffman_Table_S** table, JB2_Memory_S* memory,
                                        const unsigned char* data, uint64_t length,
                                        JB2_Message_S* sink);
// The symbol-ID table of a Huffman-coded text region; the reader ends on a
// byte boundary behind it.
long JB2_Huffman_Table_Symbol_Decode(JB2_Huffman_Table_S** table, JB2_Memory_S* memory,
                                     JB2_Read_Bit_Buffer_S* reader, uint64_t symbolCount,
                                     JB2_Message_S* sink);

// Prefix tree over a finalised table.
long JB2_Huffman_Tree_New(JB2_Huffman_Tree_S** tree, JB2_Memory_S* memory,
                          const JB2_Huffman_Table_S* table, JB2_Message_S* sink);
long JB2_Huffman_Tree_Read_Prefix(const JB2_Huffman_Tree_S* tree, JB2_Read_Bit_Buffer_S* reader,
                                  int64_t* entryIndex);
long JB2_Huffman_Tree_Delete(JB2_Huffman_Tree_S** tree, JB2_Memory_S* memory);
