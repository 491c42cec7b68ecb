/*
 * Presents a CompressionParameter through plain integers. Coders read as 0 or 1, and PDF/A
 * versions outside 1 to 8 become 0 both when read and when set, so callers see the same range
 * either way.
 */
#include "app/KVCompressionParameter.h"

namespace Kelvane::Mobile::App {

int KVCompressionParameter::bitonalCoder() const {
    // MMR reads as 0 and any other coder as 1; the two image coder getters do the same with JPEG.
    return parameter_.bitonalCoder() != BitonalCoder::MMR ? 1 : 0;
}

int KVCompressionParameter::foregroundCoder() const {
    return parameter_.foregroundCoder() != ImageCoder::JPEG ? 1 : 0;
}

int KVCompressionParameter::backgroundCoder() const {
    return parameter_.backgroundCoder() != ImageCoder::JPEG ? 1 : 0;
}

int KVCompressionParameter::segmentationForegroundQuality() const {
    return parameter_.segmentationForegroundQuality();
}

void KVCompressionParameter::setSegmentationForegroundQuality(int quality) {
    parameter_.setSegmentationForegroundQuality(quality);
}

int KVCompressionParameter::segmentationBackgroundQuality() const {
    return parameter_.segmentationBackgroundQuality();
}

void KVCompressionParameter::setSegmentationBackgroundQuality(int quality) {
    parameter_.setSegmentationBackgroundQuality(quality);
}

int KVCompressionParameter::version() const {
    int version = static_cast<int>(parameter_.version());
    return version >= 1 && version <= 8 ? version : 0;
}

void KVCompressionParameter::setPdfAConformance(int version) {
    // The range is checked before the cast, so 3 passes as 3 while 9 or -1 becomes 0.
    parameter_.setPdfAConformance(
        static_cast<PDFAVersion>(version >= 1 && version <= 8 ? version : 0));
}

void KVCompressionParameter::setExtraMaskPath(char const* path) {
    // A null path is taken as an empty one, since a std::string must not be built from null.
    parameter_.setExtraMaskPath(path ? path : "");
}

}  // namespace Kelvane::Mobile::App
