// Run array: black runs of the page rows, linked into 8-connected components.
#include "symbols/connected_components.h"

namespace {

constexpr uint64_t kDefaultEntriesPerBlock = 1024;
constexpr uint64_t kSentinelRow = 0xFFFFFFFF;

JB2_Run_S* runAt(const JB2_Run_Array_S* a, uint64_t index) {
    return &a->blocks[index / a->entriesPerBlock][index % a->entriesPerBlock];
}

long addBlock(JB2_Run_Array_S* a, JB2_Memory_S* memory) {
    if (a->blockCount == a->blockCapacity) {
        uint64_t capacity = a->blockCapacity ? a->blockCapacity * 2 : 16;
        JB2_Run_S** grown = JB2_Memory_New_Array<JB2_Run_S*>(memory, capacity);
        if (!grown) return JB2_ERROR_OUT_OF_MEMORY;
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
    if (a->count == a->blockCount * a->entriesPerBlock) {
        long status = addBlock(a, memory);
        if (status != JB2_OK) {
            JB2_REPORT_ERROR(a->sink, "Unable to add runs to run array object!");
            return status;
        }
    }
    JB2_Run_S* run = runAt(a, a->count);
    *run = JB2_Run_S{left, right, row, run, nullptr, a->count, 0};
    if (a->last) a->last->next = run;
    a->last = run;
    ++a->count;
    if (row != kSentinelRow) ++a->components;
    return JB2_OK;
}

JB2_Run_S* findRoot(JB2_Run_S* run) {
    while (run->parent != run) {
        run->parent = run->parent->parent;  // path halving keeps chains short
        run = run->parent;
    }
    return run;
}

void join(JB2_Run_Array_S* a, JB2_Run_S* s, JB2_Run_S* q) {
    JB2_Run_S* rootS = findRoot(s);
    JB2_Run_S* rootQ = findRoot(q);
    if (rootS == rootQ) return;
    JB2_Run_S* root = rootS->ordinal < rootQ->ordinal ? rootS : rootQ;
    rootS->parent = rootQ->parent = s->parent = root;
    --a->components;
}

bool touch(const JB2_Run_S* s, const JB2_Run_S* q) {
    return s->right + 1 >= q->left && q->right + 1 >= s->left;
}

// Joins the runs of two neighbouring rows, walking both from their left ends.
void mergeRows(JB2_Run_Array_S* a, JB2_Run_S* upper, JB2_Run_S* lower) {
    const uint64_t upperRow = upper->row;
    const uint64_t lowerRow = lower->row;
    JB2_Run_S* q = upper;
    JB2_Run_S* s = lower;
    while (q && s && q->row == upperRow && s->row == lowerRow) {
        if (touch(s, q)) join(a, s, q);
        if (q->right < s->right)
            q = q->next;
        else
            s = s->next;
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
    (*array)->entriesPerBlock = entriesPerBlock ? entriesPerBlock : kDefaultEntriesPerBlock;
    (*array)->sink = sink;
    return JB2_OK;
}

long JB2_Run_Array_Delete(JB2_Run_Array_S** array, JB2_Memory_S* memory) {
    if (!array || !*array) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Run_Array_S* a = *array;
    for (uint64_t k = 0; k < a->blockCount; ++k) JB2_Memory_Release(memory, &a->blocks[k]);
    if (a->blocks) JB2_Memory_Release(memory, &a->blocks);
    return JB2_Memory_Release(memory, array);
}

long JB2_Run_Array_Add_Packed_Line(JB2_Run_Array_S* a, JB2_Memory_S* memory,
                                   const unsigned char* row, uint64_t width, uint64_t rowIndex) {
    if (!a || !row || rowIndex >= kSentinelRow) return JB2_ERROR_INVALID_ARGUMENT;
    uint64_t x = 0;
    while (x < width) {
        // Skip white bytes whole; most of a page is white.
        if ((x & 7) == 0 && row[x >> 3] == 0) {
            x += 8;
            continue;
        }
        if (!(row[x >> 3] & (0x80u >> (x & 7)))) {
            ++x;
            continue;
        }
        uint64_t left = x;
        while (x < width && (row[x >> 3] & (0x80u >> (x & 7)))) {
            if ((x & 7) == 0 && row[x >> 3] == 0xFF && x + 8 <= width)
                x += 8;
            else
                ++x;
        }
        long status = appendRun(a, memory, left, x - 1, rowIndex);
        if (status != JB2_OK) return status;
    }
    return JB2_OK;
}

long JB2_Run_Array_Connect_Runs(JB2_Run_Array_S* a, JB2_Memory_S*) {
    if (!a) return JB2_ERROR_INVALID_ARGUMENT;
    if (a->count == 0) return JB2_OK;
    // Walk row groups in raster order, merging each with the row above it.
    JB2_Run_S* previousRow = nullptr;
    JB2_Run_S* rowStart = runAt(a, 0);
    while (rowStart) {
        if (previousRow && previousRow->row + 1 == rowStart->row)
            mergeRows(a, previousRow, rowStart);
        JB2_Run_S* next = rowStart;
        while (next && next->row == rowStart->row) next = next->next;
        previousRow = rowStart;
        rowStart = next;
    }
    uint64_t label = 0;
    for (JB2_Run_S* run = runAt(a, 0); run; run = run->next) {
        run->parent = findRoot(run);
        if (run->parent == run)
            run->componentIndex = label++;
        else
            run->componentIndex = run->parent->componentIndex;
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

uint64_t JB2_Run_Array_Get_Number_Of_Components(const JB2_Run_Array_S* a) {
    return a ? a->components : 0;
}
uint64_t JB2_Run_Array_Get_Number_Of_Entries(const JB2_Run_Array_S* a) { return a ? a->count : 0; }

uint64_t JB2_Run_Get_Component_Index(const JB2_Run_S* r) { return r ? r->componentIndex : 0; }
uint64_t JB2_Run_Get_Row(const JB2_Run_S* r) { return r ? r->row : 0; }
uint64_t JB2_Run_Get_Left(const JB2_Run_S* r) { return r ? r->left : 0; }
uint64_t JB2_Run_Get_Right(const JB2_Run_S* r) { return r ? r->right : 0; }
JB2_Run_S* JB2_Run_Get_Next(const JB2_Run_S* r) { return r ? r->next : nullptr; }
