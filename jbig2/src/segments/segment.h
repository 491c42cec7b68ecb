// Segments: a header (number, type, page association, referred-to segments
// with retention flags, data length) and data reached through a block store.
// The file's segment list owns every segment; links between segments are
// borrowed pointers.
#pragma once

#include <cstdint>

#include "coders/huffman_table.h"
#include "support/cache.h"
#include "support/render_context.h"

struct JB2_File_S;

inline constexpr unsigned char kJB2SegmentTypeUnset = 255;
inline constexpr uint64_t kJB2UnknownDataLength = 0xFFFFFFFF;
inline constexpr uint64_t kJB2MaxReferredToCount = (uint64_t{1} << 29) - 1;

enum JB2_Segment_Type : unsigned char {
    JB2_SEGMENT_SYMBOL_DICTIONARY = 0,
    JB2_SEGMENT_INTERMEDIATE_TEXT_REGION = 4,
    JB2_SEGMENT_IMMEDIATE_TEXT_REGION = 6,
    JB2_SEGMENT_IMMEDIATE_LOSSLESS_TEXT_REGION = 7,
    JB2_SEGMENT_PATTERN_DICTIONARY = 16,
    JB2_SEGMENT_INTERMEDIATE_HALFTONE_REGION = 20,
    JB2_SEGMENT_IMMEDIATE_HALFTONE_REGION = 22,
    JB2_SEGMENT_IMMEDIATE_LOSSLESS_HALFTONE_REGION = 23,
    JB2_SEGMENT_INTERMEDIATE_GENERIC_REGION = 36,
    JB2_SEGMENT_IMMEDIATE_GENERIC_REGION = 38,
    JB2_SEGMENT_IMMEDIATE_LOSSLESS_GENERIC_REGION = 39,
    JB2_SEGMENT_INTERMEDIATE_REFINEMENT_REGION = 40,
    JB2_SEGMENT_IMMEDIATE_REFINEMENT_REGION = 42,
    JB2_SEGMENT_IMMEDIATE_LOSSLESS_REFINEMENT_REGION = 43,
    JB2_SEGMENT_PAGE_INFORMATION = 48,
    JB2_SEGMENT_END_OF_PAGE = 49,
    JB2_SEGMENT_END_OF_STRIPE = 50,
    JB2_SEGMENT_END_OF_FILE = 51,
    JB2_SEGMENT_PROFILES = 52,
    JB2_SEGMENT_TABLES = 53,
    JB2_SEGMENT_EXTENSION = 62,
};

struct JB2_Segment_S {
    uint64_t number;
    unsigned char type;
    uint64_t pageAssociation;
    unsigned char pageAssociationSize;  // 1: 4-byte field, 0: 1 byte
    JB2_Location_S* location;
    JB2_Cache_S* store;
    unsigned char deferredNonRetain;
    unsigned char retain;
    uint64_t referredCount;
    unsigned char* referredRetain;
    uint64_t* referredNumbers;
    JB2_Segment_S** referred;
    JB2_Memory_S* memory;  // counted reference
    void* privatePart;     // type 0: symbol dictionary; unknown-length generic region: row count
    uint64_t refCount;
    // Set when the source ends inside the data of this segment or of one it
    // refers to, directly or not: the number of that segment.
    unsigned char cutShort;
    uint64_t cutShortNumber;
};

// Object.
long JB2_Segment_New_Create(JB2_Segment_S** segment, JB2_Memory_S* memory, uint64_t number,
                            unsigned char type, JB2_Message_S* sink);
// Reads the header at the absolute offset; referred-to segments are looked
// up among the file's segments read so far.
long JB2_Segment_New_Read_and_Parse(JB2_Segment_S** segment, JB2_Memory_S* memory, JB2_File_S* file,
                                    JB2_Read_Data_S* source, uint64_t offset, JB2_Message_S* sink);
long JB2_Segment_Add_Ref(JB2_Segment_S* segment);
long JB2_Segment_Delete(JB2_Segment_S** segment);

// Header.
long JB2_Segment_Write_Header(JB2_Segment_S* segment, JB2_Write_Data_S* write, uint64_t offset,
                              uint64_t* headerLength, JB2_Message_S* sink);
uint64_t JB2_Segment_Get_Header_Length(JB2_Segment_S* segment);

// Data.
long JB2_Segment_Write_Data(JB2_Segment_S* segment, JB2_Write_Data_S* write, uint64_t offset,
                            JB2_Message_S* sink);
uint64_t JB2_Segment_Get_Data_Length(const JB2_Segment_S* segment);
uint64_t JB2_Segment_Get_Data_Read_Position(const JB2_Segment_S* segment);
uint64_t JB2_Segment_Get_Data_Read_Length(const JB2_Segment_S* segment);
long JB2_Segment_Set_Data_Read_Position(JB2_Segment_S* segment, uint64_t offset);
long JB2_Segment_Read_Data(JB2_Segment_S* segment, uint64_t offset, uint64_t count,
                           uint64_t* bytesRead, unsigned char* buffer);
long JB2_Segment_Read_ULong(JB2_Segment_S* segment, uint64_t offset, uint32_t* value);
long JB2_Segment_Read_UShort(JB2_Segment_S* segment, uint64_t offset, uint16_t* value);
long JB2_Segment_Read_UChar(JB2_Segment_S* segment, uint64_t offset, unsigned char* value);
long JB2_Segment_Store_Data(JB2_Segment_S* segment, uint64_t offset, uint64_t count,
                            uint64_t* bytesStored, const unsigned char* buffer);
long JB2_Segment_Store_UInt(JB2_Segment_S* segment, uint64_t offset, uint32_t value);
long JB2_Segment_Store_UShort(JB2_Segment_S* segment, uint64_t offset, uint16_t value);
long JB2_Segment_Store_UChar(JB2_Segment_S* segment, uint64_t offset, unsigned char value);

// Fields.
unsigned char JB2_Segment_Get_Type(const JB2_Segment_S* segment);
uint64_t JB2_Segment_Get_Number(const JB2_Segment_S* segment);
long JB2_Segment_Set_Number(JB2_Segment_S* segment, uint64_t number);
uint64_t JB2_Segment_Get_Page_Association(const JB2_Segment_S* segment);
long JB2_Segment_Set_Page_Association(JB2_Segment_S* segment, uint64_t page);
uint64_t JB2_Segment_Get_Number_Of_Referred_To_Segments(const JB2_Segment_S* segment);
long JB2_Segment_Set_Number_Of_Referred_To_Segments(JB2_Segment_S* segment, uint64_t count,
                                                    JB2_Message_S* sink);
JB2_Segment_S* JB2_Segment_Get_Referred_To_Segment(const JB2_Segment_S* segment, uint64_t index);
long JB2_Segment_Set_Referred_To_Segment(JB2_Segment_S* segment, uint64_t index,
                                         JB2_Segment_S* referred);
long JB2_Segment_Get_Private(const JB2_Segment_S* segment, void** privatePart);
long JB2_Segment_Set_Private(JB2_Segment_S* segment, void* privatePart);
long JB2_Segment_Parse_Private(JB2_Segment_S* segment, JB2_Memory_S* memory, JB2_Message_S* sink);
long JB2_Segment_Create_Cache_and_Parse_Private(JB2_Segment_S* segment, JB2_Read_Data_S* source,
                                                JB2_Message_S* sink);
// Marks the segment cut short when the source ends inside its data or the
// data of a segment it refers to. REQUIRES: its data position and length are
// settled, and so are those of the segments it refers to.
long JB2_Segment_Find_Cut_Short(JB2_Segment_S* segment, JB2_Read_Data_S* source);
// The location length, resolving an unknown length of an immediate generic region.
long JB2_Segment_Get_Unknown_Length(JB2_Segment_S* segment, JB2_Read_Data_S* source,
                                    JB2_Message_S* sink, uint64_t* length);

// Decodes every symbol dictionary the segment refers to (each only once);
// missing or failing ones are warnings under tolerance bit 0x04.
long JB2_Segment_Decode_Referred_To_Symbol_Dicts(JB2_Segment_S* segment,
                                                 const JB2_Render_Context_S* context,
                                                 uint64_t iaidBase);

// Types.
int JB2_Segment_Type_Is_Known(unsigned char type);
int JB2_Segment_Type_Is_Region(unsigned char type);
int JB2_Segment_Type_Is_Generic_Region(unsigned char type);
int JB2_Segment_Type_Is_Text_Region(unsigned char type);
int JB2_Segment_Type_Is_Halftone_Region(unsigned char type);
const char* JB2_Segment_Type_Description(unsigned char type);
long JB2_Segment_Type_Get_Description(unsigned char type, char* buffer);

// End of stripe and tables.
long JB2_Segment_End_Of_Stripe_Get_End_Row(JB2_Segment_S* segment, uint32_t* row);
long JB2_Segment_Table_Decode_Table(JB2_Segment_S* segment, JB2_Memory_S* memory,
                                    JB2_Huffman_Table_S** table, JB2_Message_S* sink);

// Segment list, in file order; holds one reference on each segment.
// REQUIRES: a segment is not renumbered while a list that is still searched holds it.
struct JB2_Segment_Array_S {
    JB2_Segment_S** items;
    uint64_t capacity;
    uint64_t count;
    JB2_Segment_S** byNumber;  // open-addressing table: the first segment of each number
    uint64_t tableCapacity;    // a power of two, at least twice the count
};

long JB2_Segment_Array_New(JB2_Segment_Array_S** list, JB2_Memory_S* memory, JB2_Message_S* sink);
long JB2_Segment_Array_Delete(JB2_Segment_Array_S** list, JB2_Memory_S* memory);
long JB2_Segment_Array_Add(JB2_Segment_Array_S* list, JB2_Memory_S* memory, JB2_Segment_S* segment,
                           JB2_Message_S* sink);
long JB2_Segment_Array_Remove_End_Of_File(JB2_Segment_Array_S* list);
long JB2_Segment_Array_Get(const JB2_Segment_Array_S* list, uint64_t index,
                           JB2_Segment_S** segment);
uint64_t JB2_Segment_Array_Get_Number(const JB2_Segment_Array_S* list);
long JB2_Segment_Array_Get_Using_Number(const JB2_Segment_Array_S* list, uint64_t number,
                                        JB2_Segment_S** segment, JB2_Message_S* sink);
long JB2_Segment_Array_Find(const JB2_Segment_Array_S* list, unsigned char type, uint64_t page,
                            JB2_Segment_S** segment, JB2_Message_S* sink);
int JB2_Segment_Array_Contains_Global_Segments(const JB2_Segment_Array_S* list);
uint64_t JB2_Segment_Array_Get_Maximum_Page_Association(const JB2_Segment_Array_S* list);
uint64_t JB2_Segment_Array_Get_Maximum_End_Of_Stripe_Row(const JB2_Segment_Array_S* list,
                                                         uint64_t page);
long JB2_Segment_Array_Check_All_Regions_Supported(const JB2_Segment_Array_S* list, int* supported,
                                                   JB2_Message_S* sink);
long JB2_Segment_Array_Create_Data_Caches(JB2_Segment_Array_S* list, JB2_Read_Data_S* source,
                                          JB2_Message_S* sink);
