// Connected components of a bitonal page: the run array records every
// horizontal black run and joins touching runs of neighbouring rows into
// 8-connected components; the component array turns them into bounding
// boxes, pixel counts and bitmaps. Components also carry the matching result
// (symbol and shifts) of the text stage.
#pragma once

#include <cstdint>

#include "segments/symbol.h"
#include "support/message.h"
#include "symbols/pixel_stack.h"

// One black run, 20 bytes: a page of print holds millions. Runs link by
// their index in the array.
struct JB2_Run_S {
    uint32_t left;
    uint32_t right;  // inclusive
    uint32_t row;
    uint32_t parent;          // index; its own at the root of its component
    uint32_t componentIndex;  // valid after Connect_Runs
};

struct JB2_Run_Array_S {
    uint64_t count;
    uint64_t components;
    uint64_t blockCount;
    uint64_t blockCapacity;
    uint64_t entriesPerBlock;  // a power of two
    unsigned blockShift;       // its logarithm
    JB2_Run_S** blocks;        // entries never move, so run pointers stay valid
    JB2_Message_S* sink;
};

long JB2_Run_Array_New(JB2_Run_Array_S** array, JB2_Memory_S* memory, uint64_t entriesPerBlock,
                       JB2_Message_S* sink);
long JB2_Run_Array_Delete(JB2_Run_Array_S** array, JB2_Memory_S* memory);
// Appends the black runs of one packed row (most significant bit first, 1 = black).
// REQUIRES: rows are added top to bottom, each at most once. Rows wider
// than 2^32 - 1 pixels are refused (-500), and runs past 2^32 - 1 are -5.
long JB2_Run_Array_Add_Packed_Line(JB2_Run_Array_S* array, JB2_Memory_S* memory,
                                   const unsigned char* row, uint64_t width, uint64_t rowIndex);
// Links touching runs and labels the components in raster order of their first run.
long JB2_Run_Array_Connect_Runs(JB2_Run_Array_S* array, JB2_Memory_S* memory);
long JB2_Run_Array_Get_Entry(const JB2_Run_Array_S* array, uint64_t index, JB2_Run_S** run);
uint64_t JB2_Run_Array_Get_Number_Of_Components(const JB2_Run_Array_S* array);
uint64_t JB2_Run_Array_Get_Number_Of_Entries(const JB2_Run_Array_S* array);

uint64_t JB2_Run_Get_Component_Index(const JB2_Run_S* run);
uint64_t JB2_Run_Get_Row(const JB2_Run_S* run);
uint64_t JB2_Run_Get_Left(const JB2_Run_S* run);
uint64_t JB2_Run_Get_Right(const JB2_Run_S* run);

// 72 bytes: a big page holds tens of thousands. Boxes are 32-bit since
// both constructors refuse rows and columns past 2^32 - 1.
struct JB2_Component_S {
    uint32_t left, right, top, bottom;  // inclusive box on the page
    uint64_t pixels;
    uint64_t holes;  // white regions with a white frame, 0 until counted
    uint64_t height, width;
    unsigned char* bitmap;  // null when kept out of the array
    JB2_Symbol_S* symbol;   // set by matching, owned by a dictionary
    uint32_t byteWidth;     // (width + 7) / 8 + 1
    signed char yShift;
    signed char xShift;
};

struct JB2_Component_Array_S {
    uint64_t size;
    JB2_Component_S* components;
    uint64_t dropped;  // left out when made (JB2_Component_Array_New_Kept_From_Rows)
};

// With `lossless` set, components taller or wider than 500 or with a pixel
// count outside 4..1000 get no bitmap (and are dropped by sorting).
long JB2_Component_Array_New(JB2_Component_Array_S** array, JB2_Memory_S* memory,
                             const JB2_Run_Array_S* runs, unsigned long lossless,
                             JB2_Message_S* sink);
// The same array straight from the page rows (rowAt(param, y), packed, most
// significant bit first), in two passes that keep no record per black run:
// memory follows the number of components, not the black area. Rows and
// widths past 2^32 - 1 are refused.
long JB2_Component_Array_New_From_Rows(JB2_Component_Array_S** array, JB2_Memory_S* memory,
                                       const unsigned char* (*rowAt)(void*, uint64_t), void* param,
                                       uint64_t width, uint64_t height, unsigned long lossless,
                                       JB2_Message_S* sink);
// The same, but with `lossless` set the components that would get no bitmap
// get no record either, only a count (sorting adds it to its dropped ones):
// a noisy page's specks cost no memory beyond their labels.
long JB2_Component_Array_New_Kept_From_Rows(JB2_Component_Array_S** array, JB2_Memory_S* memory,
                                            const unsigned char* (*rowAt)(void*, uint64_t),
                                            void* param, uint64_t width, uint64_t height,
                                            unsigned long lossless, JB2_Message_S* sink);
long JB2_Component_Array_Delete(JB2_Component_Array_S** array, JB2_Memory_S* memory);
uint64_t JB2_Component_Array_Get_Size(const JB2_Component_Array_S* array);
long JB2_Component_Array_Get_Component(JB2_Component_Array_S* array, uint64_t index,
                                       JB2_Component_S** component);
// Internal steps the two constructors share: an array of `count` blank
// components (no box yet), and their bitmaps once the boxes are known.
long _JB2_Component_Array_Make(JB2_Component_Array_S** array, JB2_Memory_S* memory, uint64_t count,
                               JB2_Message_S* sink);
long _JB2_Component_Array_Allocate_Bitmaps(JB2_Component_Array_S* a, JB2_Memory_S* memory,
                                           unsigned long lossless);
// Lossless coding gives no bitmap to a component of this box and pixel count.
bool _JB2_Component_Kept_Out(uint64_t width, uint64_t height, uint64_t pixels);
// Drops the components without a bitmap and sorts the rest by height, then width.
long JB2_Component_Array_Sort_Components(JB2_Component_Array_S* array, uint64_t* dropped);

uint64_t JB2_Component_Get_Width(const JB2_Component_S* c);
uint64_t JB2_Component_Get_Height(const JB2_Component_S* c);
uint64_t JB2_Component_Get_Left(const JB2_Component_S* c);
uint64_t JB2_Component_Get_Top(const JB2_Component_S* c);
uint64_t JB2_Component_Get_Byte_Width(const JB2_Component_S* c);
uint64_t JB2_Component_Get_Number_Pixels(const JB2_Component_S* c);
unsigned char* JB2_Component_Get_Line(const JB2_Component_S* c, uint64_t row);
JB2_Symbol_S* JB2_Component_Get_Symbol(const JB2_Component_S* c);
long JB2_Component_Set_Symbol(JB2_Component_S* c, JB2_Symbol_S* symbol);
signed char JB2_Component_Get_Y_Shift(const JB2_Component_S* c);
long JB2_Component_Set_Y_Shift(JB2_Component_S* c, signed char shift);
signed char JB2_Component_Get_X_Shift(const JB2_Component_S* c);
long JB2_Component_Set_X_Shift(JB2_Component_S* c, signed char shift);
bool JB2_Component_Is_Tiny(const JB2_Component_S* c);

// Region counts; 0 when the count cannot be made (no bitmap, out of memory).
// Holes: white regions with a white frame, so 1 + the number of holes; cached.
uint64_t JB2_Component_Get_Number_Holes(JB2_Component_S* c, JB2_Memory_S* memory);
uint64_t JB2_Component_Recount_Number_Holes(JB2_Component_S* c, JB2_Memory_S* memory);
long JB2_Component_Set_Number_Holes(JB2_Component_S* c, uint64_t holes);
// White regions with a black frame: every white area touching the box's edge counts by itself.
uint64_t JB2_Component_Recount_Number_Cells(JB2_Component_S* c, JB2_Memory_S* memory);
// Black 4-connected regions.
uint64_t JB2_Component_Recount_Number_Connected(JB2_Component_S* c, JB2_Memory_S* memory);

// same = 1 when the union of A and B (B laid over A's box at the same origin)
// has as many holes as A and as B.
long _JB2_Component_Check_Topology(JB2_Component_S* a, JB2_Memory_S* memory, JB2_Component_S* b,
                                   int* same);
