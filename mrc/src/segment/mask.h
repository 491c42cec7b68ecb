// Mask generator: turns the quantiser's classes into the final class line of
// each row (128 text, 32 background, 0x40 marking edge pixels), through
// region analysis in modes 1 and 2, directly in mode 3, not at all in mode 4.
#pragma once

#include <cstdint>

#include "mrc/mrc.h"
#include "segment/region_forward.h"
#include "segment/region_info.h"

struct JPM_Segmentation_S;

struct JPM_Segmentation_Mask_S {
    JPM_Memory_S* memory;
    const unsigned char* class_input;  // the quantiser's class ring
    uint64_t class_input_lines;
    const unsigned char* contrast;  // the quantiser's contrast ring
    uint64_t contrast_lines;
    uint64_t width;
    uint64_t height;
    uint64_t samples;
    uint64_t mode;
    uint64_t image_ring_lines;
    uint64_t tiny;                // L: regions of at most this many pixels are never analysed
    uint64_t huge_area;           // H
    uint64_t region_delay;        // m
    uint64_t sparse_area;         // S
    uint64_t gradient_threshold;  // T
    uint64_t delay;
    unsigned char* work;
    unsigned char* classes;  // own ring of class lines
    uint64_t class_lines;
    unsigned char* codes[7];  // per-column window codes: pass 1, then text/background of passes 2-4
    JPM_Region_Info** previous_runs;  // width + 1 entries, null-terminated
    JPM_Region_Info** current_runs;
    uint16_t* previous_starts;  // run starts, parallel to the run lists
    uint16_t* current_starts;
    uint64_t previous_count;
    uint64_t current_count;
    uint32_t* current_stamps;  // the forwarding time each current entry was stored at
    uint32_t* occurrences;     // at the last row: next entry of the same region
    JPM_Forward_Event* events;
    uint64_t event_capacity;
    uint64_t event_first;       // first event of the row being scanned
    uint64_t event_last;        // events of the page so far (fits 32 bits: fewer than its pixels)
    JPM_Spare_Storage* spares;  // kSpareStorage entries: first-size arrays of freed regions
    uint64_t spare_count;
    JPM_Enclosing_Note* notes;
    uint64_t note_capacity;
    uint64_t note_count;
    JPM_Region_Info** pools;
    uint64_t pool_capacity;
    uint64_t pool_count;
    uint64_t pool_size;     // records per pool
    uint64_t cursor;        // search starts after the record handed out last
    uint64_t live_regions;  // records in use, for the allocation of explicit stacks
};

long JPM_Segmentation_Mask_New(JPM_Segmentation_Mask_S** mask, JPM_Memory_S* memory,
                               const JPM_Segmentation_S* segmentation,
                               const unsigned char* class_ring, uint64_t class_lines,
                               const unsigned char* contrast_ring, uint64_t contrast_lines);
long JPM_Segmentation_Mask_Delete(JPM_Segmentation_Mask_S** mask, JPM_Memory_S* memory);
uint64_t JPM_Segmentation_Mask_Get_Delay(const JPM_Segmentation_Mask_S* mask);

// Row b = segmentation line - quantiser delay. When b >= delay, `output`
// receives the finished class line of row b - delay. -72 when the regions
// cannot grow.
long JPM_Segmentation_Mask_Generate(JPM_Segmentation_Mask_S* mask, uint64_t b,
                                    const unsigned char* image_ring, uint64_t image_ring_lines,
                                    unsigned char* output);

namespace mrc::segment {

inline unsigned char* MaskClassRow(const JPM_Segmentation_Mask_S* mask, uint64_t row) {
    return mask->classes + (row % mask->class_lines) * mask->width;
}

// The live region a reference to `region` made at time `stamp` names now
// (null stays null). Inline so that a row scan pays a load and a compare for
// a reference no merge has touched.
inline JPM_Region_Info* RegionForwardResolve(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* region,
                                             uint64_t stamp) {
    if (region == nullptr) return nullptr;
    const uint64_t e = region->merge_event;
    if (e < mask->event_first || e <= stamp) return region;
    return RegionForwardFollow(mask, region, stamp);
}

// Sets inner->enclosing = region and remembers when; -72 when the notes cannot grow.
inline long RegionForwardSetEnclosing(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* inner,
                                      JPM_Region_Info* region) {
    inner->enclosing = region;
    if (mask->note_count == mask->note_capacity && RegionForwardGrowNotes(mask) != 0)
        return JPM_ERROR_OUT_OF_MEMORY;
    mask->notes[mask->note_count++] = {inner, region, mask->event_last};
    return 0;
}

}  // namespace mrc::segment
