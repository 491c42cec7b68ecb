// Recognition of restricted profiles from their tags.
#include "icc/icc_parse.h"

namespace mrc::icc {

namespace {

// Both tables run red, green, blue; ReadMatrixTags uses one index for the two, so their order must
// stay the same.
constexpr uint32_t kMatrixCurveTags[3] = {kdwRedTRCTag, kdwGreenTRCTag, kdwBlueTRCTag};
constexpr uint32_t kColorantTags[3] = {kdwRedColorantTag, kdwGreenColorantTag, kdwBlueColorantTag};

bool FindCurve(const TagTable& table, uint32_t signature, CurveView* curve) {
    TagView tag;
    return FindTag(table, signature, &tag) && ReadCurve(tag, curve);
}

bool FindColorant(const TagTable& table, uint32_t signature, int32_t xyz[3]) {
    TagView tag;
    return FindTag(table, signature, &tag) && ReadXYZ(tag, xyz);
}

// Fills `parsed` as it goes, so a failure at green leaves red's values behind.
// ParseRestrictedICCProfile therefore resets the record, while HasRestrictedTags discards its own.
bool ReadMatrixTags(const TagTable& table, ICC_Restricted_Profile_S* parsed) {
    for (int c = 0; c < 3; ++c) {
        if (!FindCurve(table, kMatrixCurveTags[c], &parsed->curves[c])) return false;
        if (!FindColorant(table, kColorantTags[c], parsed->colorants[c])) return false;
    }
    return true;
}

}  // namespace

// The channel count picks the tags to look for here, whereas ParseRestrictedICCProfile goes by the
// presence of a grey curve.
bool HasRestrictedTags(const TagTable& table, int channels) {
    ICC_Restricted_Profile_S parsed;
    if (channels == 1) return FindCurve(table, kdwGrayTRCTag, &parsed.curves[0]);
    return channels == 3 && ReadMatrixTags(table, &parsed);
}

// The header fields at bytes 12 and 20 are read ahead of any size check, so the caller must pass
// at least 24 readable bytes.
long ParseRestrictedICCProfile(const unsigned char* profile, uint64_t profileSize,
                               ICC_Restricted_Profile_S* parsed) {
    *parsed = ICC_Restricted_Profile_S();
    const uint32_t deviceClass = ReadBE32(profile + 12);
    if (deviceClass != kdwInputProfile && deviceClass != kdwDisplayProfile) return -1;
    if (ReadBE32(profile + 20) != kdwXYZData) return -1;
    TagTable table;
    if (!ReadTagTable(profile, profileSize, &table)) return -1;
    TagView grey;
    // A grey tag settles the kind: if its curve cannot be read, the matrix tags are not tried.
    if (FindTag(table, kdwGrayTRCTag, &grey)) {
        if (!ReadCurve(grey, &parsed->curves[0])) return -1;
        parsed->kind = kMonochrome;
        return 0;
    }
    if (!ReadMatrixTags(table, parsed)) {
        *parsed = ICC_Restricted_Profile_S();
        return -1;
    }
    parsed->kind = kMatrix;
    return 0;
}

}  // namespace mrc::icc
