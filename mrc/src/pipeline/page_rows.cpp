// Row loops of a page: the caller's rows go through the segmentation (or,
// for a bitonal page that needs no segmentation, straight to the mask).
#include "pipeline/page_rows.h"

#include <cstring>

#include "runtime/memory_helpers.h"

namespace mrc::pipeline {

namespace {

bool IsBitonal(const PageRun& run) { return run.record->colourspace == JPM_COLOURSPACE_BITONAL; }

long FillInput(PageRun& run, uint64_t row) {
    const JPM_Props_Compress_S& r = *run.record;
    const uint64_t last = r.components > 0 ? r.components - 1u : 0u;
    return run.input(run.line, 0, last, row, 0, r.width, run.input_param);
}

// Bitonal input says 0 white; the segmentation reads 1 as white.
void InvertBitonal(unsigned char* line, uint64_t width) {
    for (uint64_t x = 0; x < width; ++x) line[x] = line[x] == 0 ? 1 : 0;
}

long FillFlags(PageRun& run, uint64_t row) {
    return run.flags(run.flag_line, 0, 0, row, 0, run.record->width, run.flag_param);
}

}  // namespace

long AllocateLines(PageRun& run) {
    const JPM_Props_Compress_S& r = *run.record;
    const uint64_t sampleBytes = (r.bits == 0 ? 8 : r.bits + 7) / 8;
    uint64_t bytes = 0;
    if (!CheckedMul(r.components, r.width, &bytes) || !CheckedMul(bytes, sampleBytes, &bytes))
        return JPM_ERROR_OUT_OF_MEMORY;
    if (bytes == 0) return JPM_ERROR_INVALID_ARGUMENT;
    run.line = AllocZeroedArray<unsigned char>(run.memory, bytes);
    if (run.line == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    if (run.flags == nullptr) return 0;
    run.flag_line = AllocZeroedArray<unsigned char>(run.memory, r.width);
    return run.flag_line == nullptr ? JPM_ERROR_OUT_OF_MEMORY : 0;
}

long ReleaseRun(PageRun& run) {
    long status = JPM_Segmentation_Delete(&run.segmentation, run.memory);
    long lineStatus = FreeAndClear(run.memory, &run.line);
    long flagStatus = FreeAndClear(run.memory, &run.flag_line);
    return status != 0 ? status : lineStatus != 0 ? lineStatus : flagStatus;
}

long RunSegmentedRows(PageRun& run) {
    const uint64_t height = run.record->height, width = run.record->width;
    // The delay D is known only after the first round. Round r emits mask row
    // r - D, and its flags must come with that round: round 0 therefore asks
    // for flag row 0 at once (emitted there when D is 0), and the flag row
    // keeps it until round D emits the row when D is larger.
    uint64_t delay = 0, nextFlagRow = 0;
    for (uint64_t round = 0; round == 0 || round < height || round - height < delay; ++round) {
        const unsigned char* line = nullptr;
        if (round < height) {
            if (long status = FillInput(run, round)) return status;
            if (IsBitonal(run)) InvertBitonal(run.line, width);
            line = run.line;
        }
        const unsigned char* flags = nullptr;
        if (run.flag_line != nullptr && round >= delay) {
            if (round - delay == nextFlagRow) {
                if (long status = FillFlags(run, nextFlagRow)) return status;
                ++nextFlagRow;
            }
            flags = run.flag_line;
        }
        if (long status = JPM_Segmentation_Image(run.segmentation, run.memory, line, flags))
            return status;
        if (round == 0) delay = JPM_Segmentation_Get_Delay(run.segmentation);
    }
    return 0;
}

long RunBitonalShortcut(PageRun& run) {
    const uint64_t width = run.record->width;
    const bool thumbnail = JPM_Segmentation_Has_Thumbnail(run.segmentation) != 0;
    const bool preview = JPM_Segmentation_Has_Preview(run.segmentation) != 0;
    for (uint64_t row = 0; row < run.record->height; ++row) {
        if (long status = FillInput(run, row)) return status;
        InvertBitonal(run.line, width);
        long status = 0;
        if (run.mask_registered)
            status = JPM_Segmentation_Bitonal_Callback(run.segmentation, run.line, row);
        if (status == 0 && run.second_mask_line != nullptr)
            status = run.second_mask_line(run.line, 0, 0, row, 0, width, run.second_mask_param);
        if (status == 0 && (thumbnail || preview))
            for (uint64_t x = 0; x < width; ++x) run.line[x] = run.line[x] != 0 ? 0xFF : 0x00;
        if (status == 0 && thumbnail)
            status = JPM_Segmentation_Thumbnail(run.segmentation, run.memory, row, run.line);
        if (status == 0 && preview)
            status = JPM_Segmentation_Preview(run.segmentation, run.memory, row, run.line);
        if (status != 0) return status;
    }
    return 0;
}

long RunMaskRows(PageRun& run) {
    for (uint64_t row = 0; row < run.record->height; ++row) {
        if (long status = FillInput(run, row)) return status;
        if (long status = JPM_Segmentation_Bitonal_Callback(run.segmentation, run.line, row))
            return status;
    }
    return 0;
}

}  // namespace mrc::pipeline
