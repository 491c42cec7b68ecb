// Where a point of the camera sensor shows on a preview layer. The sensor
// films landscape (the portrait scene turned counter-clockwise), so its top
// left is the portrait picture's top right: a device point of interest (x, y),
// both 0..1 of the sensor frame, shows at (1 - y, x) of the picture, which the
// preview fits into its bounds keeping the aspect, centred.
#pragma once

#include "platform/CameraPreviewLayer.h"
#include "platform/Geometry.h"

namespace paperon::platform {

// The point in the layer's own coordinates (its bounds start at 0, 0). Before
// the session has filmed anything the picture is taken to fill the bounds.
CGPoint pointForCaptureDevicePointOfInterest(const CaptureVideoPreviewLayer& layer,
                                             CGPoint devicePoint);

}  // namespace paperon::platform
