// Mask generator: classes by mode, then four thinning passes that mark edge
// pixels with 0x40. The passes run two rows apart behind the region stage,
// each on the state the previous pass left.
#include "segment/mask.h"

#include <cstring>
#include <utility>

#include "runtime/memory_helpers.h"
#include "segment/segmentation_object.h"

using mrc::segment::kSpareStorage;
using mrc::segment::MaskClassRow;
using mrc::segment::SegmentationRegionDelay;

namespace {

// The class values use separate bits, so the edge mark can be added without losing the class: text
// 0x80 becomes 0xC0 and background 0x20 becomes 0x60.
constexpr uint8_t kText = 128;
constexpr uint8_t kBackground = 32;
constexpr uint8_t kEdge = 0x40;
// Mode 3 needs nine rows alive at once, from row b being written back to row b - 8 being copied
// out, so the ring must not shrink below that.
constexpr uint64_t kModeThreeLines = 20;

// Each entry is a 3x3 window read as nine bits: 256, 128, 64 for the top row from left to right,
// 32, 16, 8 for the middle row and 4, 2, 1 for the bottom row. All entries contain 16, the centre
// pixel, so a clear centre is never killed by a direct lookup.
constexpr uint16_t kKillEntries[] = {
    19,  22,  23,  25,  26,  27,  30,  31,  50,  51,  52,  54,  55,  58,  59,  62,  63,  88,
    89,  90,  91,  94,  95,  122, 123, 126, 127, 152, 153, 154, 155, 158, 159, 176, 178, 179,
    180, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191, 208, 216, 217, 218, 219, 222, 223,
    240, 242, 243, 244, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255, 304, 306, 307, 308,
    310, 311, 314, 315, 318, 319, 378, 379, 382, 383, 400, 408, 409, 410, 411, 414, 415, 432,
    434, 435, 436, 438, 439, 440, 441, 442, 443, 444, 445, 446, 447, 464, 472, 473, 474, 475,
    478, 479, 496, 498, 499, 500, 502, 503, 504, 505, 506, 507, 508, 509, 510, 511};

struct KillTable {
    uint8_t entry[512] = {};
    constexpr KillTable() {
        for (uint16_t i : kKillEntries) entry[i] = 1;
    }
};
constexpr KillTable pucThinKill;

// A column's 3-bit code (top, middle, bottom) spread to its bits of a 3x3 window code.
constexpr uint16_t kSpread[8] = {0, 1, 8, 9, 64, 65, 72, 73};

// The passes look a window up by its three column codes, (left << 6 | centre
// << 3 | right), in a table that folds in the window layout and each pass's
// rule: pass 1 kills by the window or, when its top centre is set, by the
// window inverted; passes 2 to 4 kill only when their guard bit is clear.
struct PassTable {
    uint8_t kill[512] = {};
    constexpr explicit PassTable(uint16_t guard) {
        for (uint16_t i = 0; i < 512; ++i) {
            // Turns three column codes into the row-wise window code. Columns 3, 3, 3 (top clear,
            // middle and bottom set) have index 219 and give 36 + 18 + 9 = 63, which is a kill
            // entry.
            const uint16_t w = static_cast<uint16_t>(kSpread[i >> 6] << 2 |
                                                     kSpread[(i >> 3) & 7] << 1 | kSpread[i & 7]);
            // Guard 0 selects the two-sided rule of pass 1. Columns 4, 4, 4 give window 448, whose
            // top centre is set; inverted it is 63, so a clear pixel directly under a set one is
            // marked too.
            if (guard == 0)
                kill[i] = (w & 0x80) == 0 ? pucThinKill.entry[w] : pucThinKill.entry[w ^ 511];
            else
                kill[i] = (w & guard) == 0 ? pucThinKill.entry[w] : 0;
        }
    }
};
// The guards are neighbours of the centre: 0x002 is the pixel below, 0x020 the one to the left,
// 0x008 the one to the right. A pass therefore marks only pixels whose neighbour on that side is
// clear.
constexpr PassTable kPassOne(0), kPassTwo(0x002), kPassThree(0x020), kPassFour(0x008);

// A window of equal columns (all 0 or all 7) is never killed, so blocks of
// eight such windows are skipped whole.
static_assert(kPassOne.kill[0] == 0 && kPassOne.kill[511] == 0);
static_assert(kPassTwo.kill[0] == 0 && kPassTwo.kill[511] == 0);
static_assert(kPassThree.kill[0] == 0 && kPassThree.kill[511] == 0);
static_assert(kPassFour.kill[0] == 0 && kPassFour.kill[511] == 0);

// Copying through memcpy permits a load from any address. Byte order does not matter, because the
// loaded words are only compared with patterns of eight equal bytes.
inline uint64_t Load8(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// True when the windows of columns x .. x + 7 are all uniform.
inline bool Uniform8(const uint8_t* codes, uint64_t x) {
    // The two overlapping loads cover columns x - 1 to x + 8, which is what eight windows need.
    // The caller must keep x at 1 or more and x + 9 within the width.
    const uint64_t left = Load8(codes + x - 1), right = Load8(codes + x + 1);
    return (left | right) == 0 || (left & right) == 0x0707070707070707ull;
}

inline uint16_t Index(const uint8_t* codes, uint64_t x) {
    return static_cast<uint16_t>(codes[x - 1] << 6 | codes[x] << 3 | codes[x + 1]);
}

// A marked pixel counts as neither text nor background here, so the marks of earlier passes act as
// clear pixels in later windows.
inline uint8_t TextBit(uint8_t c) { return (c & 0xC0) == 0x80 ? 1 : 0; }
inline uint8_t BackgroundBit(uint8_t c) { return (c & 0x60) == 0x20 ? 1 : 0; }

// Brings the column codes of a pass to the window of row y (rows y-1, y, y+1);
// true when they are then all 0 or all 7.
template <typename Bit>
bool ShiftIn(uint8_t* codes, const unsigned char* below, uint64_t width, Bit bit) {
    uint8_t any = 0, all = 7;
    for (uint64_t x = 0; x < width; ++x) {
        // The shift moves middle to top and bottom to middle, the mask drops the old top row, and
        // the new row enters as the lowest bit. Each row must therefore be shifted in exactly once
        // and in order.
        const auto code = static_cast<uint8_t>(((codes[x] << 1) | bit(below[x])) & 7);
        codes[x] = code;
        any |= code;
        all &= code;
    }
    return any == 0 || all == 7;
}

// Marks the killed pixels of columns 1 .. width - 2 of a row: column 0 never
// contributes to the window of column 1, and the last column has none.
// `uniform`: all codes are 0 or all 7, so only column 1 (whose left column
// counts as 0) can be marked.
void MarkPassOne(unsigned char* row, const uint8_t* codes, uint64_t width, bool uniform) {
    if (width < 3) return;
    const uint8_t* kill = kPassOne.kill;
    // With no left column in the index, the left code is 0. It is tested before the uniform exit
    // because a row of equal codes can still differ from that assumed zero column.
    if (kill[codes[1] << 3 | codes[2]]) row[1] |= kEdge;
    if (uniform) return;
    uint64_t x = 2;
    for (; x + 9 <= width; x += 8) {
        if (Uniform8(codes, x)) continue;
        uint32_t index = codes[x - 1] << 3 | codes[x];  // rolled one column on per pixel
        for (uint64_t i = x; i < x + 8; ++i) {
            // The mask drops the column that has left the window, so this equals Index(codes, i)
            // with one new code read per pixel. Marks go to the row and not to the codes, so they
            // cannot affect the next pixel.
            index = (index << 3 | codes[i + 1]) & 511;
            if (kill[index]) row[i] |= kEdge;
        }
    }
    for (; x + 1 < width; ++x)
        if (kill[Index(codes, x)]) row[x] |= kEdge;
}

void MarkPass(unsigned char* row, const uint8_t* text, const uint8_t* back, uint64_t width,
              const PassTable& table, bool uniform) {
    if (width < 3) return;
    const uint8_t* kill = table.kill;
    // A pixel is marked when either its text window or its background window is killed. In a solid
    // row all codes are 7, so the index is 63 and the window 219; pass 3 finds its left guard bit
    // clear and marks column 1.
    if (kill[text[1] << 3 | text[2]] | kill[back[1] << 3 | back[2]]) row[1] |= kEdge;
    if (uniform) return;
    uint64_t x = 2;
    for (; x + 9 <= width; x += 8) {
        if (Uniform8(text, x) && Uniform8(back, x)) continue;
        uint32_t t = text[x - 1] << 3 | text[x], b = back[x - 1] << 3 | back[x];
        for (uint64_t i = x; i < x + 8; ++i) {
            t = (t << 3 | text[i + 1]) & 511;
            b = (b << 3 | back[i + 1]) & 511;
            if (kill[t] | kill[b]) row[i] |= kEdge;
        }
    }
    for (; x + 1 < width; ++x)
        if (kill[Index(text, x)] | kill[Index(back, x)]) row[x] |= kEdge;
}

void ThinPassOne(JPM_Segmentation_Mask_S* mask, int64_t y) {
    // Rows before the page are skipped while the pipeline fills. The last row is skipped as well,
    // having no row below to complete its window, so it leaves the passes unmarked.
    if (y < 0 || static_cast<uint64_t>(y) + 1 >= mask->height) return;
    const uint64_t width = mask->width;
    uint8_t* codes = mask->codes[0];
    // Only the text bit is read, so edge marks do not change what pass 1 sees and every non-text
    // pixel counts as clear.
    auto bit = [](uint8_t c) { return static_cast<uint8_t>(c >> 7); };
    const unsigned char* below = MaskClassRow(mask, static_cast<uint64_t>(y) + 1);
    if (y == 0) {
        const unsigned char* row = MaskClassRow(mask, 0);
        // The assignment replaces the whole code, so after ShiftIn row 0 is the middle row and the
        // absent row above it reads as clear.
        for (uint64_t x = 0; x < width; ++x) codes[x] = bit(row[x]);
    }
    const bool uniform = ShiftIn(codes, below, width, bit);
    MarkPassOne(MaskClassRow(mask, static_cast<uint64_t>(y)), codes, width, uniform);
}

// Passes 2 to 4, each with its guard: the window bit that must be 0 for a mark.
void ThinPass(JPM_Segmentation_Mask_S* mask, int64_t y, int pass, const PassTable& table) {
    if (y < 0 || static_cast<uint64_t>(y) + 1 >= mask->height) return;
    const uint64_t width = mask->width;
    // Pass 2 owns codes 1 and 2, pass 3 codes 3 and 4, pass 4 codes 5 and 6. A row is taken into
    // them before the pass marks it, so from row 1 on a pass does not see its own marks in the row
    // above.
    uint8_t* text = mask->codes[1 + 2 * (pass - 2)];
    uint8_t* back = mask->codes[2 + 2 * (pass - 2)];
    const unsigned char* below = MaskClassRow(mask, static_cast<uint64_t>(y) + 1);
    if (y == 0) {
        // The first row is seeded with the marks of the earlier passes counted in.
        const unsigned char* row = MaskClassRow(mask, 0);
        // Bits 7 and 5 are read without testing the edge bit, unlike TextBit and BackgroundBit, so
        // pixels of row 0 that are already marked still count as set.
        for (uint64_t x = 0; x < width; ++x) {
            text[x] = row[x] >> 7;
            back[x] = (row[x] >> 5) & 1;
        }
        if (width > 1) back[1] = (row[1] & 0x80) == 0 ? 1 : 0;
    }
    const bool text_uniform = ShiftIn(text, below, width, TextBit);
    // ShiftIn must stay on the left of the &&. With text_uniform first, a non-uniform text row
    // would skip the call and leave the background codes one row behind.
    const bool uniform = ShiftIn(back, below, width, BackgroundBit) && text_uniform;
    MarkPass(MaskClassRow(mask, static_cast<uint64_t>(y)), text, back, width, table, uniform);
}

// Must be called for each t in turn, since the passes keep rolling codes. In one call the passes
// work on separate rows: pass 1 marks t - 2 and reads t - 1, pass 2 marks t - 4 and reads t - 3,
// which pass 1 marked one call earlier. Row t - 8 is copied only after pass 4 has marked it.
void Thin(JPM_Segmentation_Mask_S* mask, int64_t t, unsigned char* output) {
    ThinPassOne(mask, t - 2);
    ThinPass(mask, t - 4, 2, kPassTwo);
    ThinPass(mask, t - 6, 3, kPassThree);
    ThinPass(mask, t - 8, 4, kPassFour);
    if (t - 8 >= 0 && static_cast<uint64_t>(t - 8) < mask->height)
        std::memcpy(output, MaskClassRow(mask, static_cast<uint64_t>(t - 8)), mask->width);
}

// The finished row becomes the previous one by exchanging buffers, and the old previous buffer is
// reused for the new row. The null in entry 0 makes the new list empty and terminated before
// anything is added.
void SwapRunLists(JPM_Segmentation_Mask_S* mask) {
    std::swap(mask->previous_runs, mask->current_runs);
    std::swap(mask->previous_starts, mask->current_starts);
    mask->previous_count = mask->current_count;
    mask->current_count = 0;
    mask->current_runs[0] = nullptr;
}

long SetUpRegions(JPM_Segmentation_Mask_S* mask, const JPM_Segmentation_S* seg,
                  uint64_t class_lines) {
    const uint64_t dpi = seg->resolution;
    const uint64_t side = dpi < seg->height ? dpi : seg->height;
    // At 300 dpi on a page of at least 300 rows, tiny is 3, huge_area is 90000 / 3 = 30000 and
    // sparse_area is 1000. On shorter pages the height replaces the resolution as the side of the
    // square.
    mask->tiny = dpi / 75 - 1;
    mask->huge_area = side * side / 3;
    mask->region_delay = SegmentationRegionDelay(dpi, seg->height);
    mask->sparse_area = mask->huge_area / 30;
    const uint64_t k = mask->mode == 3 ? 130 : 80;
    // The integer divisions truncate before the factor is applied. With k = 80, sensitivity 50
    // gives 4000 / 2 / 25 = 80 and then 32, while sensitivity 3 gives 240 / 2 / 25 = 4 and then 1.
    mask->gradient_threshold =
        static_cast<uint64_t>(static_cast<double>(((k * seg->sensitivity) / 2) / 25) * 0.4);
    // The 8 is the lag of pass 4 behind the newest row given to Thin, so it must change together
    // with the offsets there.
    mask->delay = mask->mode == 3 ? 8 : mask->region_delay + 8;
    mask->class_lines = mask->mode == 3 ? kModeThreeLines : class_lines;
    const uint64_t width = mask->width;
    // One block holds all the row arrays. The sum has to cover everything taken below, where each
    // piece is rounded up, so a new array needs its own term here.
    const uint64_t bytes = JPM_Memory_Align(mask->class_lines * width) +
                           7 * JPM_Memory_Align(width) + 4 * (width + 1) * sizeof(void*) +
                           4 * JPM_Memory_Align((width + 1) * sizeof(uint16_t)) +
                           2 * (width + 1) * sizeof(uint32_t);
    mask->work = mrc::AllocZeroedArray<unsigned char>(mask->memory, bytes);
    if (mask->work == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    unsigned char* at = mask->work;
    auto take = [&at](uint64_t size) {
        unsigned char* block = at;
        at += JPM_Memory_Align(size);
        return block;
    };
    mask->previous_runs = reinterpret_cast<JPM_Region_Info**>(take((width + 1) * sizeof(void*)));
    mask->current_runs = reinterpret_cast<JPM_Region_Info**>(take((width + 1) * sizeof(void*)));
    mask->previous_starts = reinterpret_cast<uint16_t*>(take((width + 1) * sizeof(uint16_t)));
    mask->current_starts = reinterpret_cast<uint16_t*>(take((width + 1) * sizeof(uint16_t)));
    mask->current_stamps = reinterpret_cast<uint32_t*>(take((width + 1) * sizeof(uint32_t)));
    mask->occurrences = reinterpret_cast<uint32_t*>(take((width + 1) * sizeof(uint32_t)));
    mask->classes = take(mask->class_lines * width);
    for (auto& codes : mask->codes) codes = take(width);
    // The block starts zeroed, and zero is neither text nor background, so the class ring gets a
    // real class before any row is read from it.
    std::memset(mask->classes, kBackground, mask->class_lines * width);
    if (mask->mode == 3) return 0;
    // Only the pointer table is sized for the whole page; the records come in pools of two per
    // column. A page 800 wide and 1000 high has 251 pool slots of 1600 records, and just the first
    // pool is allocated here.
    mask->pool_capacity = seg->height / 4 + 1;
    mask->pool_size = width * 2;
    mask->pools = mrc::AllocZeroedArray<JPM_Region_Info*>(mask->memory, mask->pool_capacity);
    if (mask->pools == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    mask->spares = mrc::AllocArray<JPM_Spare_Storage>(mask->memory, kSpareStorage);
    if (mask->spares == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    mask->pools[0] = mrc::AllocZeroedArray<JPM_Region_Info>(mask->memory, mask->pool_size);
    if (mask->pools[0] == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    // Raised only once the pool exists, so that Delete, which walks pool_count pools, does not
    // touch a null pool after a failed allocation.
    mask->pool_count = 1;
    return 0;
}

}  // namespace

long JPM_Segmentation_Mask_New(JPM_Segmentation_Mask_S** mask_out, JPM_Memory_S* memory,
                               const JPM_Segmentation_S* seg, const unsigned char* class_ring,
                               uint64_t class_lines, const unsigned char* contrast_ring,
                               uint64_t contrast_lines) {
    if (mask_out == nullptr) return 0;
    auto* mask = mrc::AllocRecord<JPM_Segmentation_Mask_S>(memory);
    *mask_out = mask;
    if (mask == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    mask->memory = memory;
    // Both rings are borrowed: just the pointers are stored and Delete does not free them, so they
    // must outlive the mask.
    mask->class_input = class_ring;
    mask->class_input_lines = class_lines;
    mask->contrast = contrast_ring;
    mask->contrast_lines = contrast_lines;
    mask->width = seg->width;
    mask->height = seg->height;
    mask->samples = seg->samples;
    mask->mode = seg->mode;
    mask->image_ring_lines = seg->image_ring_lines;
    if (mask->mode == 4) return 0;
    long status = SetUpRegions(mask, seg, class_lines);
    // Whatever SetUpRegions had allocated before failing is still attached to the mask, so the
    // ordinary delete path releases it.
    if (status != 0) JPM_Segmentation_Mask_Delete(mask_out, memory);
    return status;
}

long JPM_Segmentation_Mask_Delete(JPM_Segmentation_Mask_S** mask_in, JPM_Memory_S* memory) {
    if (mask_in == nullptr || *mask_in == nullptr) return 0;
    JPM_Segmentation_Mask_S* mask = *mask_in;
    long status = 0;
    // Regions go first, because disposing of them needs the mask and its spare list, and the mask
    // record goes last. After a failed free the later frees are skipped and that first status is
    // returned.
    for (uint64_t p = 0; p < mask->pool_count; ++p) {
        for (uint64_t i = 0; i < mask->pool_size; ++i) {
            JPM_Region_Info* r = mask->pools[p] + i;
            // A record owns storage if any of these three pointers is set; the others need no
            // disposal.
            if (r->segments != nullptr || r->row_index != nullptr || r->pending != nullptr)
                JPM_Segmentation_Region_Info_Dispose(mask, r);
        }
        if (status == 0) status = mrc::FreeAndClear(memory, &mask->pools[p]);
    }
    if (status == 0) status = mrc::FreeAndClear(memory, &mask->pools);
    while (status == 0 && mask->spare_count > 0) {
        JPM_Spare_Storage& spare = mask->spares[--mask->spare_count];
        status = mrc::FreeAndClear(memory, &spare.segments);
        if (status == 0) status = mrc::FreeAndClear(memory, &spare.row_index);
    }
    if (status == 0) status = mrc::FreeAndClear(memory, &mask->spares);
    if (status == 0) status = mrc::FreeAndClear(memory, &mask->events);
    if (status == 0) status = mrc::FreeAndClear(memory, &mask->notes);
    if (status == 0) status = mrc::FreeAndClear(memory, &mask->work);
    if (status == 0) status = mrc::FreeAndClear(memory, mask_in);
    return status;
}

uint64_t JPM_Segmentation_Mask_Get_Delay(const JPM_Segmentation_Mask_S* mask) {
    return mask == nullptr ? 0 : mask->delay;
}

long JPM_Segmentation_Mask_Generate(JPM_Segmentation_Mask_S* mask, uint64_t b,
                                    const unsigned char* image_ring, uint64_t /*image_ring_lines*/,
                                    unsigned char* output) {
    // Calls go on for delay rows after the last page row, to push the remaining lines out. Beyond
    // that the call does nothing and leaves output untouched.
    if (mask == nullptr || b >= mask->delay + mask->height) return 0;
    const uint64_t width = mask->width;
    if (mask->mode == 4) {
        std::memset(output, kBackground, width);
        return 0;
    }
    if (mask->mode == 3) {
        if (b < mask->height) {
            unsigned char* row = MaskClassRow(mask, b);
            const unsigned char* input = mask->class_input + (b % mask->class_input_lines) * width;
            // The quantiser's dark class 0 becomes text and its light class 252 becomes
            // background, with no region analysis between.
            for (uint64_t x = 0; x < width; ++x) row[x] = input[x] == 0 ? kText : kBackground;
        }
        Thin(mask, static_cast<int64_t>(b), output);
        return 0;
    }
    if (b < mask->height) {
        // Rows are cleared just before their first paint; the last row is painted
        // in the same call that scans it.
        if (b >= 1) std::memset(MaskClassRow(mask, b - 1), kBackground, width);
        if (b + 1 == mask->height) std::memset(MaskClassRow(mask, b), kBackground, width);
        // Has to come before the scan, which fills the current list while the row before it is
        // available as the previous one.
        SwapRunLists(mask);
        const unsigned char* input = mask->class_input + (b % mask->class_input_lines) * width;
        long status = JPM_Segmentation_Scan_Line_Regions(mask, input, b);
        if (status == 0) status = JPM_Segmentation_Process_Closed_Regions(mask, image_ring, b);
        if (status != 0) return status;
    }
    // The value is negative until b reaches region_delay, and the passes then skip their rows.
    // With a region delay of 20, b = 28 gives t = 8 and delivers row 0, which matches the delay of
    // 28.
    Thin(mask, static_cast<int64_t>(b) - static_cast<int64_t>(mask->region_delay), output);
    return 0;
}
