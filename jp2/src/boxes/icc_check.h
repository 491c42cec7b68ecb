// Validation of ICC profile headers and detection of restricted profiles
// (monochrome or three-component matrix-based input profiles).
#pragma once

#include <cstddef>
#include <cstdint>

#include "jp2/jp2.h"

// The header check of JP2_General_ReadICCHeader: 0 with channels set, -56
// for an unusable header (channels then 0). The header is filled whenever
// the profile holds 128 bytes. Never reads outside [profile, profile + length).
// With `why`, a refusal sets it to the rule the profile broke.
long JP2_ICC_Read_Header(JP2_ICC_Header_S* header, const unsigned char* profile, uint64_t length,
                         long* channels, const char** why = nullptr);

// 0 with restricted (0/1) and channels set; -56 for an unusable profile (both
// out-values then 0). Never reads outside [profile, profile + length).
long JP2_ICC_Check(JP2_ICC_Header_S* header, const unsigned char* profile, uint64_t length,
                   long* restricted, long* channels, const char** why = nullptr);

constexpr uint32_t JP2_ICC_Signature(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}
