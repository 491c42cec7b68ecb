// One-off page detection in a platform picture for hosts: its own detection
// service on the application core, at the detector's default scaling and
// without glare checks.
#pragma once

#include <memory>

#include "app/DetectionService.h"
#include "app/KVDetectionResult.h"
#include "platform/PlatformImage.h"

namespace Kelvane::Mobile::App {

class KVDocumentDetection {
  public:
    // Makes the application core when it does not exist yet.
    KVDocumentDetection();

    // The first quadrilateral found (no margin reduction), or an invalid
    // result when there is none.
    std::shared_ptr<KVDetectionResult> detect(paperon::platform::PlatformImage const& picture);

  private:
    std::unique_ptr<DetectionService> service_;
};

}  // namespace Kelvane::Mobile::App
