/*
 * Converts a normalised point on the sensor to layer coordinates, using the whole frame while no
 * picture is shown.
 */
#include "platform/CapturePreviewPoints.h"

namespace paperon::platform {

CGPoint pointForCaptureDevicePointOfInterest(const CaptureVideoPreviewLayer& layer,
                                             CGPoint devicePoint) {
    LayerRect frame = layer.frame();
    LayerRect picture = layer.contentsRect();
    if (picture.width <= 0 || picture.height <= 0) picture = frame;
    // The sensor lies a quarter turn from the picture: device (0, 0) is the picture's top right
    // corner, and (0.25, 0.5) lies a quarter of the way down its middle.
    double x = picture.x - frame.x + (1.0 - devicePoint.y) * picture.width;
    double y = picture.y - frame.y + devicePoint.x * picture.height;
    return {x, y};
}

}  // namespace paperon::platform
