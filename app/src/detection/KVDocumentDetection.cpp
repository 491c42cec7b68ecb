/*
 * Detects a document in a single picture by calling performDetection directly, so the frame rate
 * is not counted and the corners keep their margin.
 */
#include "app/KVDocumentDetection.h"

#include "app/AppCore.h"
#include "common/NativeImage.h"

namespace Kelvane::Mobile::App {

KVDocumentDetection::KVDocumentDetection()
    : service_(std::make_unique<DetectionService>(iOSAppCore::Instance())) {}

std::shared_ptr<KVDetectionResult> KVDocumentDetection::detect(
    paperon::platform::PlatformImage const& picture) {
    std::shared_ptr<Image const> image = iOSImage(picture).image();
    std::vector<Imaging::DetectionResult> results = service_->performDetection(image, 1);
    // When nothing was found the caller gets a wrapped default result, not a null pointer.
    Imaging::DetectionResult first = results.empty() ? Imaging::DetectionResult() : results.front();
    return std::make_shared<KVDetectionResult>(&first);
}

}  // namespace Kelvane::Mobile::App
