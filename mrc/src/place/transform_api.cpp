// Inputs, mask, sampling choices and the row entry of the placement.
#include "place/transform_record.h"

namespace {

using namespace mrc::place;

// Configures what a placement samples and how it blends, then delivers destination rows strictly
// in order. Setters may come in varying order: those that change the blending or sampling call
// ChooseLineRoutine once an input exists, and JPM_Transform_Set_Input calls it for settings made
// earlier. JPM_Transform_Get_Line first pulls the needed source rows into the rings, then runs the
// chosen routine and advances `produced`, the counter that also locks the mask, alpha and
// interpolation.
bool Started(const JPM_Transform_S* t) { return t->produced > 0; }

// Sets up `source` for `width` x `height`; the source is cleared on failure.
long SetSource(JPM_Transform_S* t, JPM_Memory_S* memory, Source* source, uint64_t width,
               uint64_t height, int components, JPM_Transform_Line_Callback callback, void* param,
               bool bilinear) {
    // Releasing first frees the buffers of an earlier source before its fields are overwritten.
    if (long status = ReleaseSource(memory, source)) return status;
    if (width > kMaxSourceSide || height > kMaxSourceSide) return JPM_ERROR_PLACEMENT_RANGE;
    source->width = static_cast<int64_t>(width);
    source->height = static_cast<int64_t>(height);
    source->components = components;
    source->callback = callback;
    source->param = param;
    // This already reads source row 0, so the callback and its parameter must be usable while the
    // setter runs.
    long status = PrepareSource(t, memory, source, bilinear);
    if (status != 0) ReleaseSource(memory, source);
    return status;
}

long ReadForRow(JPM_Transform_S* t, Source* s, int64_t i, int64_t first, int64_t end) {
    // Position is linear in the column, so the two end columns bound the row. With startY 1, rowY
    // 0.5, colY 0.25, rowFirst[0] 10, i 4 and columns 8 to 12, y runs from 2.5 to 3.5; without
    // area averaging, source row 4 is the last one read.
    int64_t shift0 = first - t->rowFirst[0], shift1 = end - 1 - t->rowFirst[0];
    int64_t y0 = s->startY + i * s->rowY + shift0 * s->colY;
    int64_t y1 = s->startY + i * s->rowY + shift1 * s->colY;
    return EnsureRows(s, LastRowNeeded(s, y0, y1));
}

}  // namespace

extern "C" {

long JPM_Transform_Set_Input(JPM_Transform_S* t, JPM_Memory_S* memory, uint64_t width,
                             uint64_t height, long components, JPM_Transform_Line_Callback callback,
                             void* param) {
    if (t == nullptr || memory == nullptr || callback == nullptr) return 0;
    if (width == 0) return JPM_ERROR_INPUT_WIDTH;
    if (height == 0) return JPM_ERROR_INPUT_HEIGHT;
    if (components != 1 && components != 3) return JPM_ERROR_INPUT_COMPONENTS;
    // Cleared before any work, so a failed call leaves no input and JPM_Transform_Get_Line does
    // nothing.
    t->hasInput = false;
    t->line = nullptr;
    long status = SetSource(t, memory, &t->input, width, height, static_cast<int>(components),
                            callback, param, t->interpolation == 1);
    if (status == 0) status = ChooseLineRoutine(t);
    if (status != 0) {
        ReleaseSource(memory, &t->input);
        return status;
    }
    t->hasInput = true;
    return 0;
}

long JPM_Transform_Set_Mask(JPM_Transform_S* t, JPM_Memory_S* memory, uint64_t width,
                            uint64_t height, JPM_Transform_Line_Callback callback, void* param) {
    if (t == nullptr || memory == nullptr || callback == nullptr || Started(t)) return 0;
    if (width == 0) return JPM_ERROR_INPUT_WIDTH;
    if (height == 0) return JPM_ERROR_INPUT_HEIGHT;
    t->mode = 2;
    t->hasMask = false;
    long status = SetSource(t, memory, &t->mask, width, height, 1, callback, param, true);
    if (status != 0) {
        // Mode stays 2 after a failure, so the routine is chosen again for a masked placement that
        // has no mask.
        if (t->hasInput) ChooseLineRoutine(t);
        return status;
    }
    t->hasMask = true;
    return t->hasInput ? ChooseLineRoutine(t) : 0;
}

long JPM_Transform_Set_Interpolation(JPM_Transform_S* t, long mode) {
    if (t == nullptr || Started(t)) return 0;
    if (mode != 0 && mode != 1) return JPM_ERROR_SAMPLING_MODE;
    t->interpolation = mode;
    if (!t->hasInput) return 0;
    // The ring can stay: the mode shifts the start by at most 1/512 pixel, which the two spare
    // lines of RingDepth absorb.
    if (long status = MapSource(t, &t->input, mode == 1)) return status;
    return ChooseLineRoutine(t);
}

long JPM_Transform_Set_Alpha(JPM_Transform_S* t, long alpha) {
    if (t == nullptr || Started(t)) return 0;
    t->mode = 1;
    t->alpha = alpha;
    return t->hasInput ? ChooseLineRoutine(t) : 0;
}

long JPM_Transform_Get_Line(JPM_Transform_S* t, unsigned char* buffer, int64_t row) {
    if (t == nullptr || buffer == nullptr || !t->hasInput) return 0;
    if (row != t->produced || row >= t->regionRows) return JPM_ERROR_ROW_ORDER;
    // Converts a region row to a placement row: with region.y0 = 0 and top = 5, row 7 is placement
    // row 2. Rows outside the placement leave the buffer untouched but still count.
    int64_t i = t->region.y0 + row - t->top;
    if (t->line != nullptr && i >= 0 && i < t->rows) {
        int64_t first = t->rowFirst[i] > t->region.x0 ? t->rowFirst[i] : t->region.x0;
        int64_t end = t->rowEnd[i] < t->region.x1 ? t->rowEnd[i] : t->region.x1;
        if (first < end) {
            if (long status = ReadForRow(t, &t->input, i, first, end)) return status;
            if (t->mode == 2)
                if (long status = ReadForRow(t, &t->mask, i, first, end)) return status;
            if (long status = t->line(t, buffer, i, first, end)) return status;
        }
    }
    // Reached only on success, so a row whose callback or routine failed can be requested again.
    ++t->produced;
    return 0;
}

}  // extern "C"
