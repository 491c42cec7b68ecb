// Recognises a restricted profile: a grey tone curve, or three colorants and
// three tone curves, over the XYZ connection space. Reads the caller's bytes
// only; the views point into them and live as long as they do.
#pragma once

#include <cstdint>

#include "icc/icc_format.h"

namespace mrc::icc {

enum ProfileKind { kMonochrome = 0, kMatrix = 1, kUnusable = 2 };

struct ICC_Restricted_Profile_S {
    int kind = kUnusable;
    CurveView curves[3];           // grey or red, green, blue
    int32_t colorants[3][3] = {};  // red, green, blue columns of X, Y, Z in s15.16
};

// Class 'scnr' or 'mntr', connection space 'XYZ ', then 'kTRC' (kind 0) or
// the six matrix tags (kind 1), each well formed and inside the profile's
// `profileSize` bytes. Returns 0, or -1 with kind 2.
// REQUIRES: `profile` holds at least 128 bytes and `profileSize` bytes.
long ParseRestrictedICCProfile(const unsigned char* profile, uint64_t profileSize,
                               ICC_Restricted_Profile_S* parsed);

// True when the table holds the tags of a restricted profile of `channels`
// channels (1 or 3), each well formed.
bool HasRestrictedTags(const TagTable& table, int channels);

}  // namespace mrc::icc
