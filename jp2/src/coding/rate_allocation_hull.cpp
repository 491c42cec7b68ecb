// The convex hull of one code-block's rate-distortion curve. A distortion
// value of 0 marks a pass that is not a truncation point; such a pass is
// carried by the hull point before it, which takes over its bytes.
#include <cmath>

#include "coding/rate_allocation.h"

namespace {

// Slope from the previous hull point (r, d) to pass i, or a negative value
// flag through `ok` when the lengths do not rise (not a truncation point).
float slopeFrom(const JP2_Pass_Record_S& pass, uint64_t r, float d, bool* ok) {
    *ok = pass.length > r;
    if (!*ok) return 0.0f;
    return (pass.distortion - d) / static_cast<float>(pass.length - r);
}

// One hull scan from the first pass (index P - 1) to the last (index 0).
// Returns true when a hull point absorbed a later pass, so the scan must
// start again.
bool mergeOnce(JP2_Pass_Record_S* passes, uint64_t count) {
    uint64_t hull = count;  // index of the previous hull point; count: none yet
    uint64_t r = 0;
    float d = 0.0f, lastSlope = 0.0f;
    for (uint64_t i = count; i-- > 0;) {
        JP2_Pass_Record_S& pass = passes[i];
        if (pass.distortion == 0.0f) continue;
        bool ok = false;
        const float slope = slopeFrom(pass, r, d, &ok);
        if (!ok) {
            pass.distortion = 0.0f;
            continue;
        }
        if (hull != count && !(slope < lastSlope)) {
            passes[hull].length = pass.length;
            passes[hull].distortion = pass.distortion;
            pass.distortion = 0.0f;
            return true;
        }
        hull = i;
        r = pass.length;
        d = pass.distortion;
        lastSlope = slope;
    }
    return false;
}

}  // namespace

long JP2_Rate_Dist_Mark_Passes(JP2_Pass_Record_S* passes, uint64_t count) {
    if (!passes) return JP2_ERR_INTERNAL;
    for (uint64_t i = count; i-- > 0;)
        if (passes[i].length == passes[i + 1].length) passes[i].distortion = 0.0f;
    // Each merge unmarks one pass, so this runs at most count times.
    while (mergeOnce(passes, count)) {
    }
    uint64_t r = 0;
    float d = 0.0f;
    for (uint64_t i = count; i-- > 0;) {
        JP2_Pass_Record_S& pass = passes[i];
        if (pass.distortion == 0.0f) {
            pass.length = r;
            continue;
        }
        bool ok = false;
        const float slope = slopeFrom(pass, r, d, &ok);
        r = pass.length;
        d = pass.distortion;
        // A slope that does not compare (overflowed distortions) would break
        // the sorted list; such a pass goes last.
        pass.distortion = std::isnan(slope) ? -INFINITY : slope;
    }
    passes[count].distortion = 0.0f;
    return JP2_OK;
}
