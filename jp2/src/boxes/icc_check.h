// Validation of ICC profile headers and detection of restricted profiles
// (monochrome or three-component matrix-based input profiles).
#pragma once

#include <cstddef>
#include <cstdint>

struct JP2_ICC_Header_S {
    uint64_t size, cmm, version, device_class, colour_space, connection_space;
    uint64_t date_time[6];
    uint64_t signature, platform, flags, manufacturer, model;
    uint64_t attributes[2];  // the words at 60-63 and 56-59, in that order
    uint64_t rendering_intent;
    uint64_t illuminant[3];
    uint64_t creator;
    unsigned char reserved[16];  // bytes 84-99
};

// 0 with restricted (0/1) and channels set; -56 for an unusable profile (both
// out-values then 0). Never reads outside [profile, profile + length).
long JP2_ICC_Check(JP2_ICC_Header_S* header, const unsigned char* profile, uint64_t length,
                   long* restricted, long* channels);

constexpr uint32_t JP2_ICC_Signature(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}
