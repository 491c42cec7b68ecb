// The output stage of `paperon jp2 decode`: turns the channels a JPEG 2000
// decoder delivers into the picture an image viewer shows. The codec hands
// out components and their metadata as the file holds them; here palettes
// are looked up, channels a viewer does not show are left out, sYCC, e-sYCC,
// CMYK, CIELab and ICC-based colour become sRGB (subsampled planes repeated
// over the full grid), and samples of any precision become 8- or 16-bit
// picture samples.
//
// Each step takes the planes in channel order and leaves them in channel
// order; a step that cannot apply leaves the planes as they were and says why
// in a warning or an error. Planes hold at most 16-bit samples (wider ones are shifted
// down when they are read).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace paperon::tools::jp2view {

// One channel: `width` x `height` samples starting at (`left`, `top`) of its
// own sampling grid, which steps `dx` x `dy` over the image's reference grid
// (after any reduction, so that luma and chroma grids still line up).
struct Plane {
    uint64_t width = 0, height = 0;
    uint64_t left = 0, top = 0;
    unsigned dx = 1, dy = 1;
    unsigned depth = 8;  // 1..16
    bool isSigned = false;
    std::vector<int32_t> samples;  // row by row

    int32_t at(uint64_t x, uint64_t y) const { return samples[y * width + x]; }
};

// A palette column as the file gives it, already in channel order.
struct PaletteColumn {
    unsigned depth = 8;  // 1..38
    bool isSigned = false;
    std::vector<int64_t> values;  // one per entry
};

// Replaces plane 0 (the palette indexes) by one plane per palette column;
// the planes behind it follow unchanged. Indexes beyond the palette take its
// last entry; columns deeper than 16 bits keep their top 16 bits.
// REQUIRES: a palette of at least one entry and one column.
void applyPalette(const std::vector<PaletteColumn>& palette, std::vector<Plane>* planes);

// What a plane is to a viewer.
enum class Role { kColour, kOpacity, kOther };

// Keeps the colour planes and the first opacity plane, in that order, and
// leaves out the rest; returns a warning naming those left out, or "".
std::string keepShown(const std::vector<Role>& roles, std::vector<Plane>* planes);

// Whether keepShown would keep every plane in its place.
bool allShown(const std::vector<Role>& roles);

// Puts every plane on the grid of the most finely sampled one, repeating
// each coarser sample over the samples it covers. Returns an error when no
// plane is the finest in both directions; else "".
std::string onFinestGrid(std::vector<Plane>* planes);

// Whether three planes are luma and two chroma planes sampled alike and more
// coarsely than the luma (4:2:0, 4:2:2, 4:4:0): what viewers show as YCbCr.
bool chromaSubsampled(const std::vector<Plane>& planes);

// Converts the first three planes from sYCC to sRGB at the luma plane's
// precision, repeating each chroma sample over the luma samples it covers.
// Any further plane (opacity) is repeated over the luma grid as well.
// Returns a warning, or "" when converted.
std::string syccToRgb(std::vector<Plane>* planes);

// The conversions below return an error and leave the planes as they were,
// or return "" with the first planes converted to 3 sRGB planes and any
// further ones (opacity) kept behind them, on the first plane's grid.

// e-sYCC (first three planes) at the luma plane's precision.
std::string esyccToRgb(std::vector<Plane>* planes);

// CMYK (first four planes) to 8-bit sRGB, each colour value times the white
// left by black: R = 255 (1 - C)(1 - K).
std::string cmykToRgb(std::vector<Plane>* planes);

// CIELab parameters: value v of a component of d bits stands for
// (v - offset) x range / (2^d - 1); the illuminant is the file's code.
struct LabParameters {
    double rl = 100, ol = 0, ra = 170, oa = 128, rb = 200, ob = 96;
    uint32_t illuminant = 0x00443530;  // D50
};

// The parameters a CIELab specification without its own ones stands for,
// for a and b components of `depthA` and `depthB` bits.
LabParameters defaultLab(unsigned depthA, unsigned depthB);

// CIELab (first three planes) to 16-bit sRGB, colours adapted from the
// illuminant's white to D50.
std::string cielabToRgb(const LabParameters& lab, std::vector<Plane>* planes);

// Converts the first planes, described by an ICC profile of any colour space
// the colour library reads, to sRGB with the profile's rendering intent
// (grey becomes three planes); further planes (opacity) are kept. Samples
// come out at 8 bits when they had up to 8, else at 16. When the profile
// cannot convert them, a grey or RGB profile gives a warning and leaves the
// planes unchanged if `unconvertedShown` (a restricted JP2 profile, whose
// samples viewers show as they stand); any other profile sets *error instead.
std::string iccToSrgb(const unsigned char* profile, size_t length, bool unconvertedShown,
                      std::vector<Plane>* planes, std::string* error);

// What the picture of 1 (grey), 2 (grey and opacity), 3 (RGB) or 4 (RGBA)
// planes of equal size is: 8-bit when every plane has at
// most 8 bits, else 16-bit.
struct PictureForm {
    uint64_t width = 0, height = 0;
    unsigned channels = 1;  // 1 to 4, one per plane
    unsigned depth = 8;     // 8 or 16
};

// Returns an error, or "" with *form set.
std::string pictureForm(const std::vector<Plane>& planes, PictureForm* form);

// Row `y` of the picture from column `left` on, as interleaved samples (16-bit
// ones big-endian, as image files hold them). Precisions other than 8 and 16
// are scaled to the full 8- or 16-bit range as a PNG of that precision reads
// back; signed samples are offset by half their range.
void pictureRow(const std::vector<Plane>& planes, const PictureForm& form, uint64_t y,
                uint64_t left, unsigned char* row);

// Scales one sample of `depth` bits (signed or not) to `to` bits the way a
// PNG writer that knows only 1, 2, 4, 8 and 16 bits does; 1..16 bits.
int64_t scaleSample(int64_t value, unsigned depth, unsigned to, bool isSigned);

}  // namespace paperon::tools::jp2view
