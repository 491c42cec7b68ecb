// The output stage of `paperon jp2 decode`: turns the channels a JPEG 2000
// decoder delivers into the picture an image viewer shows. The codec hands
// out components and their metadata as the file holds them; here palettes
// are looked up, sYCC becomes sRGB (subsampled chroma repeated over the full
// grid), ICC-based grey and RGB are converted to sRGB, and samples of any
// precision become 8- or 16-bit picture samples.
//
// Each step takes the planes in channel order and leaves them in channel
// order; a step that cannot apply leaves the planes as they were and says why
// in a warning. Planes hold at most 16-bit samples (wider ones are shifted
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

// Converts the first three planes from sYCC to sRGB at the luma plane's
// precision, repeating each chroma sample over the luma samples it covers.
// Any further plane (opacity) is repeated over the luma grid as well.
// Returns a warning, or "" when converted.
std::string syccToRgb(std::vector<Plane>* planes);

// Converts grey (one plane, which becomes three) or RGB (three planes)
// described by an ICC profile to sRGB with the profile's rendering intent;
// further planes (opacity) are kept. Samples come out at 8 bits when they
// had up to 8, else at 16. Returns a warning (a profile that cannot be read,
// or one of another colour space) and leaves the planes unchanged, or "".
std::string iccToSrgb(const unsigned char* profile, size_t length, std::vector<Plane>* planes);

// What the picture of 1 (grey), 2 (grey and opacity, written as RGBA), 3
// (RGB) or 4 (RGBA) planes of equal size is: 8-bit when every plane has at
// most 8 bits, else 16-bit.
struct PictureForm {
    uint64_t width = 0, height = 0;
    unsigned channels = 1;  // 1, 3 or 4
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
