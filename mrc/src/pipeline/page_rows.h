// One page's run through the segmentation: its line buffers and the row
// loops that feed the segmentation from the caller's input callback.
#pragma once

#include "pipeline/props_record.h"

namespace mrc::pipeline {

struct PageRun {
    JPM_Props_Compress_S* record = nullptr;
    JPM_Memory_S* memory = nullptr;
    JPM_Callback_Line_Input input = nullptr;
    void* input_param = nullptr;
    JPM_Callback_Line_Input flags = nullptr;  // null: no force-background rows
    void* flag_param = nullptr;
    unsigned char* line = nullptr;       // one input row
    unsigned char* flag_line = nullptr;  // one flag row, with `flags` only
    JPM_Segmentation_S* segmentation = nullptr;
    bool mask_registered = false;  // output 50 has a callback
    // The second mask's coder input, fed directly by the bitonal shortcut.
    JPM_Callback_Line second_mask_line = nullptr;
    void* second_mask_param = nullptr;
};

// The input row (components x width x sample bytes) and, with `flags`, the
// flag row (width bytes), both cleared. -72 when a size does not fit or the
// memory runs out.
long AllocateLines(PageRun& run);

// Releases the segmentation and both rows; the first failure.
long ReleaseRun(PageRun& run);

// The full row loop: every input row into the segmentation, then the rounds
// that drain its delay. Flag rows 0 to height - 1 are asked for once each,
// in order, for whatever delay the segmentation has.
long RunSegmentedRows(PageRun& run);

// The bitonal shortcut: input rows, inverted, straight to the mask outputs
// (the second mask's coder included) and to the thumbnail and preview
// reducers; flags are never asked for.
long RunBitonalShortcut(PageRun& run);

// Rows that are already mask rows, unchanged to the mask outputs.
long RunMaskRows(PageRun& run);

}  // namespace mrc::pipeline
