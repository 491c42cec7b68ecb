// A base colour value turned into 8-bit samples of a target colour space.
#include "jpm/jpm_image_desc.h"
#include "mrc/jpm.h"
#include "runtime/memory_helpers.h"

namespace {

// Size of the scratch buffer for one colour, and the most channels Samples may be asked to fill.
constexpr long kMaxChannels = 3;

// One value of `depth` bits (negative: signed) brought to a byte. Values are
// 16 bits wide, so beyond 32 bits only the sign offset is left.
unsigned char ToByte(uint64_t value, long depth) {
    if (depth > 32 || depth < -32) return static_cast<unsigned char>(depth < 0 ? 0x80 : 0x00);
    if (depth < 0) {
        // Adding half the range moves signed values to unsigned ones, with the lowest at 0. At
        // depth -8, -1 is stored as 255; 255 + 128 = 383, whose low byte is 127, just below the
        // middle.
        depth = -depth;
        value += uint64_t{1} << (depth - 1);
    }
    if (depth == 8) return static_cast<unsigned char>(value);
    // Widening shifts the value up and fills the low bits with ones: at depth 4, 15 gives (16 <<
    // 4) - 1 = 255 and 0 gives 15.
    if (depth < 8) return static_cast<unsigned char>(((value + 1) << (8 - depth)) - 1);
    // Narrowing keeps the top eight bits: 0xABC at depth 12 becomes 0xAB.
    return static_cast<unsigned char>(value >> (depth - 8));
}

// Fills one byte per channel from the box's values, each scaled by the depth of its own component.
// Bytes past the channel count are not touched.
long Samples(JPM_Box_S* box, JPM_Box_S* bcvl, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
             long channels, long space, unsigned char* bytes) {
    if (space == JPM_COLOURSPACE_BITONAL) {
        uint16_t value = 0;
        if (long status = JPM_Box_bcvl_Get_Value(bcvl, memory, readData, 0, &value)) return status;
        // A bitonal value is a choice of two and is not scaled: 0 becomes 0xFF, anything else
        // 0x00. From here on it can be treated as a grey sample.
        bytes[0] = value == 0 ? 0xFF : 0x00;
        return 0;
    }
    for (long i = 0; i < channels; ++i) {
        uint16_t value = 0;
        long depth = 0;
        const auto component = static_cast<uint64_t>(i);
        if (long status = JPM_Box_bcvl_Get_Value(bcvl, memory, readData, component, &value))
            return status;
        if (long status =
                JPM_Box_bclr_Get_Component_Depth(box, memory, readData, component, &depth))
            return status;
        bytes[i] = ToByte(value, depth);
    }
    return 0;
}

// Runs the samples through a restricted profile; anything else leaves them.
long ThroughProfile(JPM_Box_S* colr, JPM_Memory_S* memory, JPM_Read_Data_S* readData, long channels,
                    unsigned char* bytes) {
    unsigned char* profile = nullptr;
    uint64_t length = 0;
    if (long status = mrc::jpm::ReadColrProfile(colr, memory, readData, &profile, &length))
        return status;
    // Stays 0 unless the profile is found to be restricted, in which case the samples are
    // converted in place as a single pixel.
    int restricted = 0;
    long status = JPM_ICC_Check(nullptr, profile, length, 0, &restricted, nullptr);
    if (status == 0 && restricted == 1) {
        JPM_ICC_Restricted_S transform = {};
        if (channels == 1) {
            status = JPM_ICC_Restricted_Init_Grey(&transform, profile, 1);
            if (status == 0) status = JPM_Misc_ICC_1_to_sGrey(bytes, bytes, &transform, 1);
            JPM_ICC_Restricted_Finish_Grey(&transform);
        } else {
            status = JPM_ICC_Restricted_Init_RGB(&transform, profile, 1);
            if (status == 0) status = JPM_Misc_ICC_3_to_sRGB(bytes, bytes, &transform, 1);
            JPM_ICC_Restricted_Finish_RGB(&transform);
        }
    }
    // The transform was set up from these profile bytes, so they are released only after it is
    // finished. Every path after a successful read comes through here.
    mrc::FreeAndClear(memory, &profile);
    return status;
}

// Spreads the grey in bytes[0] over three bytes, so the buffer needs room for three. A grey target
// needs no step.
void FromGrey(long target, unsigned char* bytes) {
    if (target == JPM_COLOURSPACE_SRGB) JPM_Misc_sGrey_to_sRGB(bytes, bytes, 1);
    if (target == JPM_COLOURSPACE_CIELAB) JPM_Misc_sGrey_to_LAB(bytes, bytes, 1);
}

// The targets a grey sample can be turned into.
bool IsGreyTarget(long target) {
    return target == JPM_COLOURSPACE_GREY || target == JPM_COLOURSPACE_SRGB ||
           target == JPM_COLOURSPACE_CIELAB;
}

}  // namespace

// base is both input and output and must have three bytes, even for a grey target. Status 0 does
// not prove a conversion: an unsupported pairing of source and target also returns 0 and leaves
// base as it was, so the caller should put a usable fallback there first.
long JPM_Box_bclr_Get_Converted_Value(JPM_Box_S* box, JPM_Memory_S* memory,
                                      JPM_Read_Data_S* read_data, long target,
                                      unsigned char* base) {
    if (box == nullptr || base == nullptr) return 0;
    JPM_Box_S* colr = nullptr;
    JPM_Box_S* bcvl = nullptr;
    if (long status = JPM_Box_bclr_Get_colr(box, memory, read_data, &colr)) return status;
    if (colr == nullptr) return JPM_ERROR_BOX_BCLR_NO_COLR;
    if (long status = JPM_Box_bclr_Get_bcvl(box, memory, read_data, &bcvl)) return status;
    if (bcvl == nullptr) return JPM_ERROR_BOX_BCLR_NO_BCVL;
    long channels = 0;
    long space = 0;
    if (long status = JPM_Box_colr_Get_Number_Colour_Channels(colr, memory, read_data, &channels))
        return status;
    if (long status = JPM_Box_colr_Get_Colourspace(colr, memory, read_data, &space)) return status;
    if (channels > kMaxChannels) return 0;
    // Work happens on a copy, so no failure or early return leaves base half changed. Starting
    // from the caller's bytes also means that grey to grey changes base[0] alone.
    unsigned char bytes[kMaxChannels] = {base[0], base[1], base[2]};
    if (long status = Samples(box, bcvl, memory, read_data, channels, space, bytes)) return status;
    switch (space) {
        case JPM_COLOURSPACE_BITONAL:
        case JPM_COLOURSPACE_GREY:
            if (!IsGreyTarget(target)) return 0;
            // Bitonal samples are already 0xFF or 0x00 and so take the same way as grey.
            FromGrey(target, bytes);
            break;
        case JPM_COLOURSPACE_SRGB:
            if (target != JPM_COLOURSPACE_SRGB) return 0;
            break;
        case JPM_COLOURSPACE_SYCC:
            if (target != JPM_COLOURSPACE_SRGB) return 0;
            JPM_Misc_sRGB_YCC_to_sRGB(bytes, bytes, 1);
            break;
        case JPM_COLOURSPACE_ICC:
            // The conversions take one or three samples; a two-channel profile has none and leaves
            // base alone.
            if (channels != 1 && channels != 3) return 0;
            if (long status = ThroughProfile(colr, memory, read_data, channels, bytes))
                return status;
            // A one-channel profile yields grey, which still has to be spread for a three-channel
            // target.
            if (channels == 1 && IsGreyTarget(target)) FromGrey(target, bytes);
            break;
        case JPM_COLOURSPACE_CIELAB:
            if (target != JPM_COLOURSPACE_CIELAB) return 0;
            break;
        default:
            break;
    }
    base[0] = bytes[0];
    base[1] = bytes[1];
    base[2] = bytes[2];
    return 0;
}
