// The fifteen standard Huffman tables B.1 to B.15, each in entry order:
// ordinary lines, then the lower range line, the upper range line and the OOB
// line. Absent special lines have prefix length 0 (an absent lower line starts
// one below the first line, an absent upper line where the last line ends).
#include <cstddef>

#include "coders/huffman_table.h"

namespace {

// One table row in compact form, widened by JB2_Huffman_Table_Add_Entry. The last three rows of a
// table get their meaning from position alone, so a special line that a table lacks still needs
// its placeholder row.
struct Line {
    unsigned char prefixLength;
    unsigned char rangeLength;
    // Lowest value of an ordinary or upper line, but the highest value of a lower line, whose
    // range runs downwards. It needs a signed type wider than 16 bits, since B.1 reaches 65808.
    int32_t rangeLow;
};

// Each ordinary line starts where the one before ends: 0 to 15 (4 bits), 16 to 271 (8 bits), 272
// to 65807 (16 bits), then the upper line from 65808. Changing a range length without moving the
// next ordinary line makes finalisation refuse the table.
constexpr Line kB1[] = {{1, 4, 0},   {2, 8, 16},     {3, 16, 272},
                        {0, 32, -1}, {3, 32, 65808}, {0, 0, 0}};
constexpr Line kB2[] = {{1, 0, 0},  {2, 0, 1},   {3, 0, 2},   {4, 3, 3},
                        {5, 6, 11}, {0, 32, -1}, {6, 32, 75}, {6, 0, 0}};
constexpr Line kB3[] = {{8, 8, -256}, {1, 0, 0},     {2, 0, 1},   {3, 0, 2}, {4, 3, 3},
                        {5, 6, 11},   {8, 32, -257}, {7, 32, 75}, {6, 0, 0}};
constexpr Line kB4[] = {{1, 0, 1},  {2, 0, 2},  {3, 0, 3},   {4, 3, 4},
                        {5, 6, 12}, {0, 32, 0}, {5, 32, 76}, {0, 0, 0}};
constexpr Line kB5[] = {{7, 8, -255}, {1, 0, 1},     {2, 0, 2},   {3, 0, 3}, {4, 3, 4},
                        {5, 6, 12},   {7, 32, -256}, {6, 32, 76}, {0, 0, 0}};
constexpr Line kB6[] = {{5, 10, -2048}, {4, 9, -1024}, {4, 8, -512},   {4, 7, -256},  {5, 6, -128},
                        {5, 5, -64},    {4, 5, -32},   {2, 7, 0},      {3, 7, 128},   {3, 8, 256},
                        {4, 9, 512},    {4, 10, 1024}, {6, 32, -2049}, {6, 32, 2048}, {0, 0, 0}};
constexpr Line kB7[] = {{4, 9, -1024}, {3, 8, -512},   {4, 7, -256},  {5, 6, -128},
                        {5, 5, -64},   {4, 5, -32},    {4, 5, 0},     {5, 5, 32},
                        {5, 6, 64},    {4, 7, 128},    {3, 8, 256},   {3, 9, 512},
                        {3, 10, 1024}, {5, 32, -1025}, {5, 32, 2048}, {0, 0, 0}};
// Only the line for 0 to 1 and the OOB line have 2-bit prefixes here, and no prefix is shorter, so
// entry order gives them codes 00 and 01. Changing one prefix length can shift the codes of other
// lines too.
constexpr Line kB8[] = {
    {8, 3, -15}, {9, 1, -7},  {8, 1, -5},  {9, 0, -3},   {7, 0, -2},   {4, 0, -1},    {2, 1, 0},
    {5, 0, 2},   {6, 0, 3},   {3, 4, 4},   {6, 1, 20},   {4, 4, 22},   {4, 5, 38},    {5, 6, 70},
    {5, 7, 134}, {6, 7, 262}, {7, 8, 390}, {6, 10, 646}, {9, 32, -16}, {9, 32, 1670}, {2, 0, 0}};
constexpr Line kB9[] = {{8, 4, -31},   {9, 2, -15}, {8, 2, -11}, {9, 1, -7},    {7, 1, -5},
                        {4, 1, -3},    {3, 1, -1},  {3, 1, 1},   {5, 1, 3},     {6, 1, 5},
                        {3, 5, 7},     {6, 2, 39},  {4, 5, 43},  {4, 6, 75},    {5, 7, 139},
                        {5, 8, 267},   {6, 8, 523}, {7, 9, 779}, {6, 11, 1291}, {9, 32, -32},
                        {9, 32, 3339}, {2, 0, 0}};
constexpr Line kB10[] = {{7, 4, -21}, {8, 0, -5},    {7, 0, -4},    {5, 0, -3},   {2, 2, -2},
                         {5, 0, 2},   {6, 0, 3},     {7, 0, 4},     {8, 0, 5},    {2, 6, 6},
                         {5, 5, 70},  {6, 5, 102},   {6, 6, 134},   {6, 7, 198},  {6, 8, 326},
                         {6, 9, 582}, {6, 10, 1094}, {7, 11, 2118}, {8, 32, -22}, {8, 32, 4166},
                         {2, 0, 0}};
constexpr Line kB11[] = {{1, 0, 1},  {2, 1, 2},  {4, 0, 4},  {4, 1, 5},    {5, 1, 7},
                         {5, 2, 9},  {6, 2, 13}, {7, 2, 17}, {7, 3, 21},   {7, 4, 29},
                         {7, 5, 45}, {7, 6, 77}, {0, 32, 0}, {7, 32, 141}, {0, 0, 0}};
constexpr Line kB12[] = {{1, 0, 1},  {2, 0, 2},  {3, 1, 3},  {5, 0, 5},   {5, 1, 6},
                         {6, 1, 8},  {7, 0, 10}, {7, 1, 11}, {7, 2, 13},  {7, 3, 17},
                         {7, 4, 25}, {8, 5, 41}, {0, 32, 0}, {8, 32, 73}, {0, 0, 0}};
constexpr Line kB13[] = {{1, 0, 1},  {3, 0, 2},  {4, 0, 3},  {5, 0, 4},    {4, 1, 5},
                         {3, 3, 7},  {6, 1, 15}, {6, 2, 17}, {6, 3, 21},   {6, 4, 29},
                         {6, 5, 45}, {7, 6, 77}, {0, 32, 0}, {7, 32, 141}, {0, 0, 0}};
// Five single-value lines for -2 to 2: range length 0 means the prefix alone gives the value and
// no offset bits follow. All three special lines are absent.
constexpr Line kB14[] = {{3, 0, -2}, {3, 0, -1},  {1, 0, 0},  {3, 0, 1},
                         {3, 0, 2},  {0, 32, -3}, {0, 32, 3}, {0, 0, 0}};
constexpr Line kB15[] = {{7, 4, -24}, {6, 2, -8},   {5, 1, -4},  {4, 0, -2}, {3, 0, -1},
                         {1, 0, 0},   {3, 0, 1},    {4, 0, 2},   {5, 1, 3},  {6, 2, 5},
                         {7, 4, 9},   {7, 32, -25}, {7, 32, 25}, {0, 0, 0}};

struct Table {
    const Line* lines;
    unsigned long count;
};

// Deduces N from the array reference, so count follows the rows and cannot get out of step when
// one is added.
template <std::size_t N>
constexpr Table table(const Line (&lines)[N]) {
    return Table{lines, N};
}

// Indexed by the number passed to JB2_Huffman_Table_New_Standard, which is one less than the
// table's name: 0 is B.1, 14 is B.15.
constexpr Table kTables[15] = {table(kB1),  table(kB2),  table(kB3),  table(kB4),  table(kB5),
                               table(kB6),  table(kB7),  table(kB8),  table(kB9),  table(kB10),
                               table(kB11), table(kB12), table(kB13), table(kB14), table(kB15)};

}  // namespace

// Builds a fresh table through the same add and finalise calls as tables read from data, so the
// constants pass the same checks. On success the caller owns the result and releases it with
// JB2_Huffman_Table_Delete.
long JB2_Huffman_Table_New_Standard(JB2_Huffman_Table_S** out, JB2_Memory_S* memory,
                                    unsigned long number, JB2_Message_S* sink) {
    if (!out) return JB2_ERROR_INVALID_ARGUMENT;
    *out = nullptr;
    if (number > 14) {
        JB2_REPORT_ERROR(sink, "Invalid standard huffman table data!");
        return JB2_ERROR_HUFFMAN_TABLE;
    }
    JB2_Huffman_Table_S* t = nullptr;
    long status = JB2_Huffman_Table_New(&t, memory, sink);
    const Table& source = kTables[number];
    // A failed status, from creation or an earlier line, ends the loop, so t is not used when it
    // could not be created.
    for (unsigned long i = 0; i < source.count && status == JB2_OK; ++i) {
        const Line& l = source.lines[i];
        status =
            JB2_Huffman_Table_Add_Entry(t, memory, l.prefixLength, l.rangeLength, l.rangeLow, sink);
    }
    if (status == JB2_OK) status = JB2_Huffman_Table_Finalise(t, memory, sink);
    if (status != JB2_OK) {
        if (t) JB2_Huffman_Table_Delete(&t, memory);
        return status;
    }
    *out = t;
    return JB2_OK;
}
