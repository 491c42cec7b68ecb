#include "transform/quantisation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "transform/quant_tables.h"

namespace {

constexpr double kWeightScale = 500000.0;

struct BandContext {
    JP2_Handle_Compress_S* h;
    const JP2_Tile_S* tile;
    const JP2_Tile_Component_S* tc;
    uint16_t component;
    unsigned resolution;
    unsigned band;  // 0 LL (resolution 0) or HL, 1 LH, 2 HH
    unsigned depth;
    unsigned gain_bits;
    unsigned level;  // the band's decomposition level d
};

unsigned orientationOf(unsigned resolution, unsigned band) {
    return resolution == 0 ? unsigned{JP2_BAND_LL} : band + 1;
}

// (o, h) of the quality multiplier by the component's colour role.
void qualityTerms(const BandContext& b, double* o, double* hTerm) {
    const JP2_Comp_Params_S& p = b.h->params;
    const uint16_t c = b.component;
    *o = 2;
    *hTerm = 1;
    if (c < 3 && (b.tile->mct || p.colourspace == JP2_COLOURSPACE_SYCC)) {
        *o = 3;
        *hTerm = 5;
    } else if (c < 4 && p.colourspace == JP2_COLOURSPACE_CMYK) {
        *o = 2.5;
        *hTerm = 2;
    } else if (c < 3 &&
               (p.colourspace == JP2_COLOURSPACE_ICC || p.colourspace == JP2_COLOURSPACE_CIELAB)) {
        *o = 2.5;
        *hTerm = 2;
    }
}

double qualityMultiplier(const BandContext& b) {
    double o = 2, hTerm = 1;
    qualityTerms(b, &o, &hTerm);
    const double q = static_cast<double>(b.h->params.quality);
    // The offset fades out over the top ten qualities: kept whole, it holds
    // every high band at five or more base steps, so that no quality reaches
    // past about 49 dB on 8-bit pictures. Quality 100 is the base step, as
    // the lowest band always has.
    const double fade = std::min(1.0, (100.0 - q) / 10.0);
    double g = std::max(1.0, o * (500.0 / (q + 5.0) - 4.5) + hTerm * fade);
    if (b.depth > 8) g *= static_cast<double>((b.depth - 8) * (b.depth - 8));
    return g;
}

bool byteTarget(const JP2_Handle_Compress_S* h) {
    return h->params.rate_mode == JP2_RATE_BYTES && h->params.target_bytes != 0;
}

// Halvings of the base step under a byte target. With every pass included,
// the base step gives about 1:20 to 1:3 of the raw size, depending on the
// picture; a larger target needs finer steps for the rate allocator to cut
// down to, each halving adding about a bit a sample. Targets up to 1:20 keep
// the base step, whose passes below the target's slope are never coded.
int targetHalvings(const JP2_Handle_Compress_S* h) {
    double raw = 0;
    unsigned deepest = 0;
    for (uint16_t c = 0; c < h->params.components; ++c) {
        const auto depth = static_cast<unsigned>(std::abs(int{h->image->bit_depth[c]}));
        deepest = std::max(deepest, depth);
        raw += static_cast<double>(h->params.width[c]) * static_cast<double>(h->params.height[c]) *
               depth / 8.0;
    }
    // Deeper samples leave no room in 32 bits for more bit-planes.
    if (raw <= 0 || deepest > 16) return 0;
    const double r = static_cast<double>(h->params.target_bytes) / raw;
    const int byRatio = r <= 0.05 ? 0 : (r <= 0.1 ? 1 : (r <= 0.3 ? 2 : 3));
    return std::min(byRatio + h->retry_halvings, JP2_QUANT_MAX_HALVINGS);
}

struct BandValues {
    int32_t exponent, mantissa;
    double weight;
};

BandValues reversibleValues(const BandContext& b, const JP2_Gain_Norms_S& n) {
    const double scale = n.second_norm / std::ldexp(1.0, static_cast<int>(b.depth));
    return {static_cast<int32_t>(b.depth + b.gain_bits), 0, scale * scale * kWeightScale};
}

BandValues derivedValues(const BandContext& b, const JP2_Gain_Norms_S& n, double base) {
    const double step0 = b.depth > 7 ? std::ldexp(1.0, -static_cast<int>(b.depth)) : base;
    int32_t e0 = 0, m0 = 0;
    _JP2_Quant_Comp_Step_To_EM(step0, &e0, &m0);
    const int32_t e = e0 + static_cast<int32_t>(b.level);
    const double relative = (1.0 + m0 / 2048.0) * std::ldexp(1.0, -e);
    const double s = relative * n.second_norm;
    return {e, m0, s * s * kWeightScale};
}

BandValues expoundedValues(const BandContext& b, const JP2_Gain_Norms_S& n) {
    const JP2_Handle_Compress_S* h = b.h;
    const double base = b.depth < 8 ? 1.0 / 256.0 : std::ldexp(1.0, -static_cast<int>(b.depth));
    // A byte target leaves the steps fine: the rate allocator cuts the passes
    // down to the target, and a multiplied step would only take precision
    // away from it (0.7 to 3 dB of PSNR at equal size on real pages).
    double g = 1.0;
    if (h->params.rate_mode == JP2_RATE_QUALITY && b.resolution != 0 && h->image->roi_count == 0)
        g = qualityMultiplier(b);
    double relative = g * base / (byteTarget(h) ? n.norm : n.second_norm);
    if (byteTarget(h)) relative = std::ldexp(relative, -targetHalvings(h));
    BandValues v{};
    _JP2_Quant_Comp_Step_To_EM(relative, &v.exponent, &v.mantissa);
    const double s = n.second_norm * relative;
    v.weight = s * s * kWeightScale;
    return v;
}

// Returns false when the table the band needs is not available.
bool visualWeight(const BandContext& b, double* weight) {
    const unsigned choice = b.h->image->visual_weighting;
    if (choice == 0 || b.resolution == 0) return true;
    const int levels = b.tc->levels;
    const int index =
        levels <= 5 ? static_cast<int>(b.resolution) : static_cast<int>(b.resolution) - levels + 5;
    if (index < 1) return true;
    const JP2_Visual_Set_S set = JP2_Quant_Visual_Set(choice);
    const float* table = set.grey;
    if (b.tile->mct && b.component < 3)
        table = b.component == 0 ? set.y : (b.component == 1 ? set.cb : set.cr);
    if (!table) return false;
    *weight *= table[b.band * 5 + static_cast<unsigned>(index - 1)];
    return true;
}

void storeInBands(JP2_Tile_Component_S* tc, unsigned resolution, unsigned band, int32_t mb,
                  float step, float weight) {
    if (!tc->resolutions) return;
    JP2_Resolution_S& res = tc->resolutions[resolution];
    const uint64_t count = res.precincts_across * res.precincts_down;
    for (uint64_t k = 0; k < count; ++k) {
        JP2_Band_S& target = res.precincts[k].bands[band];
        target.mb = mb;
        target.step = step;
        target.weight = weight;
    }
}

long quantiseBand(BandContext& b, double base) {
    JP2_Tile_Component_S* tc = &b.tile->components[b.component];
    const JP2_Gain_Norms_S n =
        _JP2_Quant_Comp_Get_Gain_and_Norms(b.tile, b.component, b.resolution, b.band);
    BandValues v{};
    if (tc->reversible && tc->quant_style == 0)
        v = reversibleValues(b, n);
    else if (tc->quant_style == 1)
        v = derivedValues(b, n, base);
    else
        v = expoundedValues(b, n);
    if (!visualWeight(b, &v.weight)) return JP2_ERR_INTERNAL;
    const unsigned index = b.resolution == 0 ? 0 : 3 * (b.resolution - 1) + 1 + b.band;
    tc->exponent[index] = v.exponent;
    tc->mantissa[index] = v.mantissa;
    const int32_t mb = v.exponent + static_cast<int32_t>(tc->guard_bits) - 1;
    double step = 1.0;
    if (!(tc->reversible && tc->quant_style == 0)) {
        const int shift = 32 - tc->guard_bits + static_cast<int>(b.gain_bits) - v.exponent;
        step = (1.0 + v.mantissa / 2048.0) * std::ldexp(1.0, shift);
    }
    storeInBands(tc, b.resolution, b.band, mb, static_cast<float>(step),
                 static_cast<float>(v.weight));
    return JP2_OK;
}

}  // namespace

void _JP2_Quant_Comp_Step_To_EM(double step, int32_t* exponent, int32_t* mantissa) {
    int32_t e = 0;
    // Bounded loops: a step outside the float range cannot occur, but must not hang.
    for (int i = 0; i < 2100 && step >= 2.0; ++i) {
        step /= 2.0;
        --e;
    }
    for (int i = 0; i < 2100 && step < 1.0 && step > 0.0; ++i) {
        step *= 2.0;
        ++e;
    }
    int32_t m = static_cast<int32_t>(std::floor((step - 1.0) * 2048.0 + 0.5));
    if (m >= 2048) {
        m = 0;
        --e;
    }
    *exponent = e;
    *mantissa = std::max(m, 0);
}

JP2_Gain_Norms_S _JP2_Quant_Comp_Get_Gain_and_Norms(const JP2_Tile_S* tile, uint16_t component,
                                                    unsigned resolution, unsigned band) {
    const JP2_Tile_Component_S& tc = tile->components[component];
    const unsigned orientation = orientationOf(resolution, band);
    const unsigned d = resolution == 0 ? tc.levels : tc.levels + 1 - resolution;
    const JP2_Norm_Tables_S& t = tc.reversible ? JP2_Quant_Norms_5_3() : JP2_Quant_Norms_9_7();
    JP2_Gain_Norms_S n{};
    if (orientation == JP2_BAND_LL)
        n.norm = t.ll[d];
    else if (orientation == JP2_BAND_HH)
        n.norm = t.hh[d - 1];
    else
        n.norm = t.hl[d - 1];
    n.gain = orientation == JP2_BAND_LL ? 1 : (orientation == JP2_BAND_HH ? 4 : 2);
    n.second_norm = n.norm;
    if (tile->mct && component < 3) {
        const float* gains = tc.reversible ? pfJP2_5_3_Relative_Gain : pfJP2_9_7_Relative_Gain;
        n.second_norm = n.norm * gains[component];
    }
    return n;
}

namespace {

// Calls fn(context) for every band of every component of the tile.
template <typename Fn>
long forEachBand(JP2_Handle_Compress_S* h, uint64_t tile, Fn fn) {
    if (!h->image->tiles || tile >= h->image->tiles->count) return JP2_ERR_INTERNAL;
    const JP2_Tile_S* t = &h->image->tiles->tiles[tile];
    if (!t->components) return JP2_ERR_INTERNAL;
    for (uint16_t c = 0; c < h->params.components; ++c) {
        const JP2_Tile_Component_S* tc = &t->components[c];
        const unsigned depth =
            static_cast<unsigned>(std::abs(static_cast<int>(h->image->bit_depth[c])));
        for (unsigned r = 0; r <= tc->levels; ++r) {
            const unsigned bands = r == 0 ? 1 : 3;
            for (unsigned band = 0; band < bands; ++band) {
                const unsigned orientation = orientationOf(r, band);
                const unsigned gainBits =
                    orientation == JP2_BAND_LL ? 0 : (orientation == JP2_BAND_HH ? 2 : 1);
                const unsigned level = r == 0 ? tc->levels : tc->levels + 1 - r;
                BandContext b{h, t, tc, c, r, band, depth, gainBits, level};
                if (const long status = fn(b); status != JP2_OK) return status;
            }
        }
    }
    return JP2_OK;
}

}  // namespace

long JP2_Quant_Comp_Init(JP2_Handle_Compress_S* h, uint64_t tile, double base) {
    return forEachBand(h, tile, [&](BandContext& b) { return quantiseBand(b, base); });
}
