/*
 * Keeps the quality settings within 0 to 10 by clamping instead of rejecting, so 15 is stored as
 * 10 and -3 as 0, which keeps them usable as indexes into the 11-entry quality tables.
 */
#include "sdk/CompressionParameter.h"

#include <algorithm>

#include "common/LogService.h"

namespace Kelvane::Mobile {

namespace {

constexpr int kLowestQuality = 0;
constexpr int kHighestQuality = 10;

int clampQuality(int quality) { return std::clamp(quality, kLowestQuality, kHighestQuality); }

}  // namespace

PDFAVersion CompressionParameter::version() const {
    // The log line is the only side effect; the stored version is returned unchanged.
    if (version_ == PDFAVersion::PDFA_2U) LogService::Debug("version = PDFA_2U");
    return version_;
}

void CompressionParameter::setForegroundQuality(int quality) {
    foregroundQuality_ = clampQuality(quality);
}

void CompressionParameter::setBackgroundQuality(int quality) {
    backgroundQuality_ = clampQuality(quality);
}

void CompressionParameter::setSegmentationForegroundQuality(int quality) {
    segmentationForegroundQuality_ = clampQuality(quality);
}

void CompressionParameter::setSegmentationBackgroundQuality(int quality) {
    segmentationBackgroundQuality_ = clampQuality(quality);
}

}  // namespace Kelvane::Mobile
