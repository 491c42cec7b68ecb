// The public grey and RGB transforms of restricted profiles. Their tables
// come from the process heap; the caller's profile bytes are only read.
#include <initializer_list>
#include <new>

#include "icc/icc_transform.h"
#include "mrc/mrc.h"

namespace {

using namespace mrc::icc;

// Converts rows of 8-bit samples to sRGB-encoded grey or RGB by a caller's profile. Init parses
// the profile and builds the tables, a row call points the descriptors at the caller's buffers and
// runs the transform, and Finish frees it. The state's `transform` pointer carries this record
// between the calls, and `isMatrix` tells which Init made it, so a row call of the other kind
// returns -1. Init overwrites that pointer without looking at it, so a state in use needs its
// Finish before another Init.
struct RestrictedState {
    ICC_Mono_Transform_S mono;
    ICC_Matrix_Transform_S matrix;
    ICC_Channel_Desc_S in[3];
    ICC_Channel_Desc_S out[3];
    bool isMatrix = false;
};

RestrictedState* StateOf(JPM_ICC_Restricted_S* state) {
    return state == nullptr ? nullptr : static_cast<RestrictedState*>(state->transform);
}

// Descriptors of 8-bit unsigned samples in rows of `width` samples.
void SetDescriptors(RestrictedState* internal, uint64_t width, uint64_t sampleStep) {
    for (int c = 0; c < 3; ++c) {
        for (ICC_Channel_Desc_S* d : {&internal->in[c], &internal->out[c]}) {
            *d = ICC_Channel_Desc_S();
            // Step 3 lets three pointers walk one interleaved row: red reads bytes 0, 3, 6 and
            // green, starting one byte on, reads 1, 4, 7.
            d->sampleStep = sampleStep;
            d->rowStep = width;
        }
    }
}

long Parse(const unsigned char* profile, ICC_Restricted_Profile_S* parsed) {
    if (profile == nullptr) return -1;
    // The size field bounds every tag; the caller vouches for that many bytes.
    return ParseRestrictedICCProfile(profile, ReadBE32(profile), parsed);
}

// A null or already finished state returns 0. Both kinds end here, because a grey record's work
// rows are null and deleting null does nothing.
long Finish(JPM_ICC_Restricted_S* state) {
    RestrictedState* internal = StateOf(state);
    if (internal == nullptr) return 0;
    ReleaseMatrixTransform(&internal->matrix);
    delete internal;
    state->transform = nullptr;
    state->width = 0;
    return 0;
}

}  // namespace

long JPM_ICC_Restricted_Init_Grey(JPM_ICC_Restricted_S* state, const unsigned char* profile,
                                  uint64_t width) {
    if (state == nullptr) return -1;
    state->transform = nullptr;
    ICC_Restricted_Profile_S parsed;
    if (Parse(profile, &parsed) != 0) return -1;
    auto* internal = new (std::nothrow) RestrictedState();
    if (internal == nullptr) return -1;
    PrepareMonochromeTosRGB(parsed, &internal->mono);
    SetDescriptors(internal, width, 1);
    // Stored only when the record is complete; after a failed Init the pointer is null and row
    // calls return -1.
    state->transform = internal;
    state->width = width;
    return 0;
}

long JPM_ICC_Restricted_to_Grey(JPM_ICC_Restricted_S* state, const unsigned char* input,
                                unsigned char* output, uint64_t count) {
    RestrictedState* internal = StateOf(state);
    if (internal == nullptr || internal->isMatrix) return -1;
    internal->in[0].in = input;
    internal->out[0].out = output;
    return ProcessMonochromeTosRGB(internal->mono, internal->in[0], &internal->out[0], count);
}

long JPM_ICC_Restricted_Finish_Grey(JPM_ICC_Restricted_S* state) { return Finish(state); }

long JPM_ICC_Restricted_Init_RGB(JPM_ICC_Restricted_S* state, const unsigned char* profile,
                                 uint64_t width) {
    if (state == nullptr) return -1;
    state->transform = nullptr;
    ICC_Restricted_Profile_S parsed;
    // A grey profile is refused for want of colorants, whereas the grey Init takes either kind and
    // uses curve 0.
    if (Parse(profile, &parsed) != 0 || parsed.kind != kMatrix) return -1;
    auto* internal = new (std::nothrow) RestrictedState();
    if (internal == nullptr) return -1;
    if (PrepareMatrixTosRGB(parsed, width, &internal->matrix) != 0) {
        // A failed prepare leaves no work rows behind, so deleting the record is enough.
        delete internal;
        return -1;
    }
    internal->isMatrix = true;
    SetDescriptors(internal, width, 3);
    state->transform = internal;
    state->width = width;
    return 0;
}

long JPM_ICC_Restricted_to_RGB(JPM_ICC_Restricted_S* state, const unsigned char* red_in,
                               const unsigned char* green_in, const unsigned char* blue_in,
                               unsigned char* red_out, unsigned char* green_out,
                               unsigned char* blue_out, uint64_t count) {
    RestrictedState* internal = StateOf(state);
    if (internal == nullptr || !internal->isMatrix) return -1;
    const unsigned char* inputs[3] = {red_in, green_in, blue_in};
    unsigned char* outputs[3] = {red_out, green_out, blue_out};
    for (int c = 0; c < 3; ++c) {
        // Only the buffer pointers change from row to row; steps and sample sizes stay as Init set
        // them.
        internal->in[c].in = inputs[c];
        internal->out[c].out = outputs[c];
    }
    return ProcessMatrixTosRGB(&internal->matrix, internal->in, internal->out, count);
}

long JPM_ICC_Restricted_Finish_RGB(JPM_ICC_Restricted_S* state) { return Finish(state); }
