// Run array: black runs of the page rows, linked into 8-connected components.
#include <bit>

#include "support/row_ops.h"
#include "symbols/connected_components.h"

namespace {

// Black pixels of a packed row become runs with inclusive ends, stored in fixed-size blocks so
// that a run never moves once it is added. Rows go in through JB2_Run_Array_Add_Packed_Line in
// increasing order; JB2_Run_Array_Connect_Runs then joins touching runs of neighbouring rows and
// numbers the components. The joining is a union-find over run indices, where a root is its own
// parent and a parent never has a larger index than its child. Component indices are meaningful
// after the connecting step, and runs added later need it again.
constexpr uint64_t kDefaultEntriesPerBlock = 1024;
constexpr uint64_t kSentinelRow = 0xFFFFFFFF;
// Indices and columns are 32-bit.
constexpr uint64_t kMaxIndex = 0xFFFFFFFF;

// The high bits of the index pick the block and the low bits the entry, which works because
// entriesPerBlock is a power of two. With 1024 entries, index 2500 is block 2, entry 452. There is
// no range check, so callers must pass an index below count.
JB2_Run_S* runAt(const JB2_Run_Array_S* a, uint64_t index) {
    return &a->blocks[index >> a->blockShift][index & (a->entriesPerBlock - 1)];
}

long addBlock(JB2_Run_Array_S* a, JB2_Memory_S* memory) {
    if (a->blockCount == a->blockCapacity) {
        uint64_t capacity = a->blockCapacity ? a->blockCapacity * 2 : 16;
        JB2_Run_S** grown = JB2_Memory_New_Array<JB2_Run_S*>(memory, capacity);
        if (!grown) return JB2_ERROR_OUT_OF_MEMORY;
        // Just the table of block pointers is copied; the blocks stay where they are, so run
        // pointers already handed out survive growth.
        for (uint64_t k = 0; k < a->blockCount; ++k) grown[k] = a->blocks[k];
        if (a->blocks) JB2_Memory_Release(memory, &a->blocks);
        a->blocks = grown;
        a->blockCapacity = capacity;
    }
    JB2_Run_S* block = JB2_Memory_New_Array<JB2_Run_S>(memory, a->entriesPerBlock);
    if (!block) return JB2_ERROR_OUT_OF_MEMORY;
    a->blocks[a->blockCount++] = block;
    return JB2_OK;
}

long appendRun(JB2_Run_Array_S* a, JB2_Memory_S* memory, uint64_t left, uint64_t right,
               uint64_t row) {
    // The cap keeps each index within 32 bits, the width in which parents are stored.
    long status = a->count < kMaxIndex ? JB2_OK : JB2_ERROR_OUT_OF_MEMORY;
    // True when the blocks in use are full, and also for an empty array (0 == 0), so the first run
    // allocates the first block.
    if (status == JB2_OK && a->count == a->blockCount * a->entriesPerBlock)
        status = addBlock(a, memory);
    if (status != JB2_OK) {
        JB2_REPORT_ERROR(a->sink, "Unable to add runs to run array object!");
        return status;
    }
    // A new run is its own parent, thus a component of one; components counts it as such until
    // join merges it.
    const auto index = static_cast<uint32_t>(a->count);
    *runAt(a, a->count) = JB2_Run_S{static_cast<uint32_t>(left), static_cast<uint32_t>(right),
                                    static_cast<uint32_t>(row), index, 0};
    ++a->count;
    ++a->components;
    return JB2_OK;
}

// Follows parents up to the root and shortens the path on the way, so it writes to runs although
// the array is const. With parents 5 to 3 to 1, a call for 5 points 5 straight at 1 and returns 1.
uint32_t findRoot(const JB2_Run_Array_S* a, uint32_t run) {
    for (;;) {
        JB2_Run_S* r = runAt(a, run);
        if (r->parent == run) return run;
        r->parent = runAt(a, r->parent)->parent;  // path halving keeps chains short
        run = r->parent;
    }
}

// The root with the smaller index (the earlier run) becomes the root of both.
void join(JB2_Run_Array_S* a, uint32_t s, uint32_t q) {
    uint32_t rootS = findRoot(a, s);
    uint32_t rootQ = findRoot(a, q);
    // Runs already in one component must leave here, or components would be decremented twice for
    // one merge.
    if (rootS == rootQ) return;
    uint32_t root = rootS < rootQ ? rootS : rootQ;
    runAt(a, rootS)->parent = runAt(a, rootQ)->parent = runAt(a, s)->parent = root;
    --a->components;
}

bool touch(const JB2_Run_S* s, const JB2_Run_S* q) {
    // The extra 1 admits diagonal contact: [2,4] and [5,7] touch, [2,4] and [6,8] do not. The sums
    // are 64-bit so that a right end of 0xFFFFFFFF cannot wrap.
    return uint64_t{s->right} + 1 >= q->left && uint64_t{q->right} + 1 >= s->left;
}

// Joins the runs [upper, lower) of one row with the runs [lower, end) of the
// row below, walking both from their left ends.
void mergeRows(JB2_Run_Array_S* a, uint64_t upper, uint64_t lower, uint64_t end) {
    uint64_t q = upper, s = lower;
    while (q < lower && s < end) {
        const JB2_Run_S* qr = runAt(a, q);
        const JB2_Run_S* sr = runAt(a, s);
        if (touch(sr, qr)) join(a, static_cast<uint32_t>(s), static_cast<uint32_t>(q));
        // The run that ends first cannot reach the next run of the other row, so it is dropped.
        // Upper [0,2], [6,9] and lower [3,5] become one component: [0,2] joins, is passed, then
        // [6,9] joins. This needs each row sorted from left to right with gaps between runs.
        if (qr->right < sr->right)
            ++q;
        else
            ++s;
    }
}

}  // namespace

long JB2_Run_Array_New(JB2_Run_Array_S** array, JB2_Memory_S* memory, uint64_t entriesPerBlock,
                       JB2_Message_S* sink) {
    if (!array) return JB2_ERROR_INVALID_ARGUMENT;
    *array = static_cast<JB2_Run_Array_S*>(JB2_Memory_Alloc(memory, sizeof(JB2_Run_Array_S)));
    if (!*array) {
        JB2_REPORT_ERROR(sink, "Unable to allocate run array object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    **array = JB2_Run_Array_S{};
    // A power of two, so that an index splits into block and entry by bits.
    uint64_t entries = entriesPerBlock ? entriesPerBlock : kDefaultEntriesPerBlock;
    // 1000 becomes 1024 and 1500 becomes 2048. Capping at 2^20 before rounding keeps std::bit_ceil
    // within its representable range.
    entries = entries > (uint64_t{1} << 20) ? uint64_t{1} << 20 : std::bit_ceil(entries);
    (*array)->entriesPerBlock = entries;
    (*array)->blockShift = static_cast<unsigned>(std::countr_zero(entries));
    (*array)->sink = sink;
    return JB2_OK;
}

long JB2_Run_Array_Delete(JB2_Run_Array_S** array, JB2_Memory_S* memory) {
    if (!array || !*array) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Run_Array_S* a = *array;
    // The blocks are reached through the table, so they go first. Run pointers from
    // JB2_Run_Array_Get_Entry are dead afterwards.
    for (uint64_t k = 0; k < a->blockCount; ++k) JB2_Memory_Release(memory, &a->blocks[k]);
    if (a->blocks) JB2_Memory_Release(memory, &a->blocks);
    return JB2_Memory_Release(memory, array);
}

long JB2_Run_Array_Add_Packed_Line(JB2_Run_Array_S* a, JB2_Memory_S* memory,
                                   const unsigned char* row, uint64_t width, uint64_t rowIndex) {
    if (!a || !row || rowIndex >= kSentinelRow || width > kMaxIndex)
        return JB2_ERROR_INVALID_ARGUMENT;
    // Searches alternate between black and white, relying on width as the answer when nothing is
    // found. In a row of 10 with pixels 2 to 4 and 9 black, this adds [2,4] and [9,9].
    uint64_t x = JB2_Row_Find_Pixel(row, 0, width, true);
    while (x < width) {
        uint64_t end = JB2_Row_Find_Pixel(row, x, width, false);
        long status = appendRun(a, memory, x, end - 1, rowIndex);
        // Runs of this row added before the failure stay in the array.
        if (status != JB2_OK) return status;
        x = JB2_Row_Find_Pixel(row, end, width, true);
    }
    return JB2_OK;
}

long JB2_Run_Array_Connect_Runs(JB2_Run_Array_S* a, JB2_Memory_S*) {
    if (!a) return JB2_ERROR_INVALID_ARGUMENT;
    if (a->count == 0) return JB2_OK;
    // Walk row groups in raster order, merging each with the row above it.
    uint64_t previousRow = 0;
    bool havePrevious = false;
    for (uint64_t rowStart = 0; rowStart < a->count;) {
        const uint64_t row = runAt(a, rowStart)->row;
        uint64_t next = rowStart + 1;
        while (next < a->count && runAt(a, next)->row == row) ++next;
        // previousRow is the index of that row's first run, not a row number. An empty row between
        // two groups makes the rows differ by more than 1, and nothing is joined across it.
        if (havePrevious && runAt(a, previousRow)->row + 1 == row)
            mergeRows(a, previousRow, rowStart, next);
        previousRow = rowStart;
        havePrevious = true;
        rowStart = next;
    }
    uint32_t label = 0;
    for (uint64_t k = 0; k < a->count; ++k) {
        JB2_Run_S* run = runAt(a, k);
        // A root has the smallest index of its component, so it already has its label when later
        // members copy it. Roots 0, 1, 0, 1 give labels 0, 1, 0, 1.
        run->parent = findRoot(a, static_cast<uint32_t>(k));
        run->componentIndex = run->parent == k ? label++ : runAt(a, run->parent)->componentIndex;
    }
    a->components = label;
    return JB2_OK;
}

long JB2_Run_Array_Get_Entry(const JB2_Run_Array_S* a, uint64_t index, JB2_Run_S** run) {
    if (!a || !run) return JB2_ERROR_INVALID_ARGUMENT;
    if (index >= a->count) return JB2_ERROR_INDEX_RANGE;
    *run = runAt(a, index);
    return JB2_OK;
}

// Before the runs are connected this equals the number of runs, since each counts as its own
// component.
uint64_t JB2_Run_Array_Get_Number_Of_Components(const JB2_Run_Array_S* a) {
    return a ? a->components : 0;
}
uint64_t JB2_Run_Array_Get_Number_Of_Entries(const JB2_Run_Array_S* a) { return a ? a->count : 0; }

uint64_t JB2_Run_Get_Component_Index(const JB2_Run_S* r) { return r ? r->componentIndex : 0; }
uint64_t JB2_Run_Get_Row(const JB2_Run_S* r) { return r ? r->row : 0; }
uint64_t JB2_Run_Get_Left(const JB2_Run_S* r) { return r ? r->left : 0; }
uint64_t JB2_Run_Get_Right(const JB2_Run_S* r) { return r ? r->right : 0; }
