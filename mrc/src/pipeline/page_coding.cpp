// Coding one page: the segmentation set up from the record, one layer coder
// per active layer registered as its output, the row loop, the coders
// finished, and the second mask's T.6 copy sent to the export sink.
#include <algorithm>
#include <cmath>

#include "mrc/boxes.h"
#include "pipeline/page_rows.h"
#include "runtime/memory_helpers.h"

namespace mrc::pipeline {
namespace {

using Record = JPM_Props_Compress_S;

// The larger of the capture resolution's two directions, whole dots per inch.
uint64_t SegmentationDpi(const Record& r) {
    double vertical = 0, horizontal = 0;
    JPM_Misc_Resolution_To_DPI(&r.capture_resolution, &vertical, &horizontal);
    const double dpi = std::max(vertical, horizontal);
    // A resolution record can say anything up to 65535 x 10^127; the
    // segmentation clamps what it uses, so only the conversion needs a bound.
    if (!(dpi >= 0)) return 0;
    return dpi >= 4294967295.0 ? 4294967295u : static_cast<uint64_t>(dpi);
}

// The settings every run shares, in the segmentation's order.
long ConfigureSegmentation(PageRun& run) {
    const Record& r = *run.record;
    const struct {
        long id;
        uint64_t value;
    } settings[] = {
        {JPM_SEGMENTATION_BIG_ENDIAN, r.big_endian},
        {JPM_SEGMENTATION_WIDTH, r.width},
        {JPM_SEGMENTATION_HEIGHT, r.height},
        {JPM_SEGMENTATION_BITS, r.bits},
        {JPM_SEGMENTATION_SIGNED, r.is_signed},
        {JPM_SEGMENTATION_THRESHOLD, r.threshold},
        {JPM_SEGMENTATION_MODE, r.segmentation_mode},
        {JPM_SEGMENTATION_SENSITIVITY, r.inverted_sensitivity},
        {JPM_SEGMENTATION_COLOURSPACE, static_cast<uint64_t>(SegmentationColourspace(r))},
        {JPM_SEGMENTATION_RESOLUTION, SegmentationDpi(r)},
    };
    if (long status = JPM_Segmentation_New(&run.segmentation, run.memory)) return status;
    for (const auto& setting : settings)
        if (long status =
                JPM_Segmentation_Set_Property(run.segmentation, setting.id, setting.value))
            return status;
    return 0;
}

bool Codes(const JPM_Layer_Props_S& layer) {
    return layer.coder != 0 && (layer.box != nullptr || layer.write != nullptr);
}

// Registers the layer's coder as its segmentation output, with its factor.
long AddCoder(PageRun& run, JPM_Layer_Props_S& layer, long factorProperty, int slot) {
    if (!Codes(layer)) return 0;
    Record& r = *run.record;
    if (factorProperty != 0)
        if (long status =
                JPM_Segmentation_Set_Property(run.segmentation, factorProperty, layer.reduction))
            return status;
    layer.memory = run.memory;
    long status = JPM_Coder_Segmentation_New(&r.coders[slot], run.segmentation, &layer,
                                             r.output_mode, run.memory);
    if (status == 0 && slot == JPM_PROPS_CODER_MASK) run.mask_registered = true;
    return status;
}

// The second mask's coder is registered by hand: the bitonal shortcut
// bypasses the segmentation's mask outputs and feeds it directly.
long AddSecondMaskCoder(PageRun& run) {
    Record& r = *run.record;
    JPM_Layer_Props_S& layer = r.second_mask;
    if (!Codes(layer)) return 0;
    layer.memory = run.memory;
    long status = JPM_Coder_New(&r.coders[JPM_PROPS_CODER_SECOND_MASK], r.width, r.height,
                                JPM_COLOURSPACE_GREY, &run.second_mask_line, &run.second_mask_param,
                                &layer, r.output_mode, run.memory);
    if (status == 0 && run.second_mask_line == nullptr) status = JPM_ERROR_NULL_CALLBACK;
    if (status != 0) return status;
    return JPM_Segmentation_Set_Output_Callback(run.segmentation, layer.segmentation_output,
                                                run.second_mask_line, run.second_mask_param);
}

long AddCoders(PageRun& run, bool withSecondMask) {
    Record& r = *run.record;
    if (long s = AddCoder(run, r.preview, JPM_SEGMENTATION_PREVIEW_FACTOR, JPM_PROPS_CODER_PREVIEW))
        return s;
    if (long s = AddCoder(run, r.thumbnail, JPM_SEGMENTATION_THUMBNAIL_FACTOR,
                          JPM_PROPS_CODER_THUMBNAIL))
        return s;
    if (long s = AddCoder(run, r.mask, JPM_SEGMENTATION_MASK_FACTOR, JPM_PROPS_CODER_MASK))
        return s;
    if (r.mask_callback != nullptr)
        if (long s = JPM_Segmentation_Set_Output_Callback(run.segmentation,
                                                          JPM_SEGMENTATION_OUTPUT_MASK_COPY,
                                                          r.mask_callback, r.mask_callback_param))
            return s;
    if (withSecondMask)
        if (long s = AddSecondMaskCoder(run)) return s;
    if (long s = AddCoder(run, r.background, JPM_SEGMENTATION_BACKGROUND_FACTOR,
                          JPM_PROPS_CODER_BACKGROUND))
        return s;
    return AddCoder(run, r.foreground, JPM_SEGMENTATION_FOREGROUND_FACTOR,
                    JPM_PROPS_CODER_FOREGROUND);
}

// Finishes every coder (each writes the rest of its codestream); the first failure.
long FinishCoders(Record& r, JPM_Memory_S* memory) {
    long first = 0;
    for (JPM_Coder_S*& coder : r.coders) {
        long status = JPM_Coder_Delete(&coder, memory);
        if (first == 0) first = status;
    }
    return first;
}

// After a failure everything of the run goes; its own statuses are not news.
long Abandon(PageRun& run, long failure) {
    ReleaseRun(run);
    FinishCoders(*run.record, run.memory);
    return failure;
}

// Ends a run that went through: segmentation first, so that no coder is fed
// after it is finished.
long Finish(PageRun& run) {
    long status = JPM_Segmentation_Delete(&run.segmentation, run.memory);
    long coders = FinishCoders(*run.record, run.memory);
    long buffers = ReleaseRun(run);
    return status != 0 ? status : coders != 0 ? coders : buffers;
}

// The export sink serves one page: it goes with the box after the copy.
long ExportSecondMask(Record& r, JPM_Memory_S* memory) {
    if (r.second_mask.box == nullptr) return 0;
    // The box's data goes in 1024-byte pieces from offset 0; a short write fails.
    long status = r.export_sink != nullptr
                      ? JPM_Box_Output_Write_Data(r.second_mask.box, memory, nullptr, r.export_sink)
                      : 0;
    long sinkStatus = JPM_Write_Data_Delete(&r.export_sink, memory);
    long boxStatus = JPM_Box_Delete(&r.second_mask.box, memory);
    return status != 0 ? status : sinkStatus != 0 ? sinkStatus : boxStatus;
}

long StartRun(PageRun& run) {
    if (long status = AllocateLines(run)) return status;
    return ConfigureSegmentation(run);
}

}  // namespace
}  // namespace mrc::pipeline

using mrc::pipeline::PageRun;

long JPM_Props_Compress_Add_Codestreams(JPM_Props_Compress_S* record, JPM_Memory_S* memory,
                                        JPM_Callback_Line_Input input, void* input_param,
                                        JPM_Callback_Line_Input flags, void* flag_param) {
    if (record == nullptr || input == nullptr) return 0;
    PageRun run{record, memory, input, input_param, flags, flag_param};
    // Flags can only be honoured by the full segmentation.
    if (flags != nullptr) record->bitonal_shortcut = 0;
    long status = mrc::pipeline::StartRun(run);
    if (status == 0) status = mrc::pipeline::AddCoders(run, true);
    if (status == 0)
        status = record->bitonal_shortcut != 0 ? mrc::pipeline::RunBitonalShortcut(run)
                                               : mrc::pipeline::RunSegmentedRows(run);
    if (status != 0) return mrc::pipeline::Abandon(run, status);
    if (long finished = mrc::pipeline::Finish(run)) return finished;
    return mrc::pipeline::ExportSecondMask(*record, memory);
}

long JPM_Props_Compress_Add_Bitonal_Codestream(JPM_Props_Compress_S* record, JPM_Memory_S* memory,
                                               JPM_Callback_Line_Input input, void* input_param) {
    if (record == nullptr || input == nullptr) return 0;
    PageRun run{record, memory, input, input_param};
    long status = mrc::pipeline::StartRun(run);
    // No export here: a second mask would wait for rows that never come.
    if (status == 0) status = mrc::pipeline::AddCoders(run, false);
    if (status == 0) status = mrc::pipeline::RunMaskRows(run);
    if (status != 0) return mrc::pipeline::Abandon(run, status);
    return mrc::pipeline::Finish(run);
}

long JPM_Props_Compress_Segment_Page(JPM_Props_Compress_S* record, JPM_Memory_S* memory,
                                     JPM_Callback_Line_Input input, void* input_param,
                                     JPM_Callback_Line_Input flags, void* flag_param,
                                     JPM_Callback_Line background, void* background_param,
                                     JPM_Callback_Line foreground, void* foreground_param,
                                     JPM_Callback_Line mask, void* mask_param) {
    if (record == nullptr || input == nullptr) return 0;
    PageRun run{record, memory, input, input_param, flags, flag_param};
    const struct {
        JPM_Callback_Line callback;
        void* param;
        long factorProperty;
        uint64_t factor;
        long output;
    } outputs[] = {
        {mask, mask_param, JPM_SEGMENTATION_MASK_FACTOR, record->mask.reduction,
         JPM_SEGMENTATION_OUTPUT_MASK},
        {background, background_param, JPM_SEGMENTATION_BACKGROUND_FACTOR,
         record->background.reduction, JPM_SEGMENTATION_OUTPUT_BACKGROUND},
        {foreground, foreground_param, JPM_SEGMENTATION_FOREGROUND_FACTOR,
         record->foreground.reduction, JPM_SEGMENTATION_OUTPUT_FOREGROUND},
    };
    long status = mrc::pipeline::StartRun(run);
    for (const auto& output : outputs) {
        if (status != 0 || output.callback == nullptr) continue;
        status =
            JPM_Segmentation_Set_Property(run.segmentation, output.factorProperty, output.factor);
        if (status == 0)
            status = JPM_Segmentation_Set_Output_Callback(run.segmentation, output.output,
                                                          output.callback, output.param);
        if (status == 0 && output.output == JPM_SEGMENTATION_OUTPUT_MASK)
            run.mask_registered = true;
    }
    // Here flags do not stop the shortcut: a bitonal page in mode 3 never asks for them.
    if (status == 0)
        status = record->bitonal_shortcut != 0 ? mrc::pipeline::RunBitonalShortcut(run)
                                               : mrc::pipeline::RunSegmentedRows(run);
    long released = mrc::pipeline::ReleaseRun(run);
    return status != 0 ? status : released;
}
