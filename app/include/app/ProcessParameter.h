// The user's choices for cleaning one page picture, as a plain value: the
// quadrilateral to straighten, the aspect ratio to snap it to, and the colour,
// brightness, contrast and rotation of the result.
#pragma once

#include "common/Image.h"
#include "imaging/DetectionResult.h"
#include "imaging/Rotation.h"

namespace Kelvane::Mobile::App {

struct ProcessParameter {
    // The page quadrilateral; an invalid result (fewer than four points)
    // means no straightening.
    Imaging::DetectionResult detection;
    // Quarter turns counter-clockwise, applied last.
    Imaging::RotationAngle rotation = Imaging::RotationNone;
    // Width over height the straightened page is snapped to; 0 keeps the
    // measured ratio.
    float targetAspectRatio = 0.0f;
    // How close the measured ratio (or its inverse) must be to snap.
    float matchThreshold = 0.1f;
    // User steps, no range test (the screens use -5..5).
    int brightnessLevel = 0;
    int contrastLevel = 0;
    // Of the output: Bitonal, Gray or RGB.
    Colorspace colorspace = Colorspace::RGB;
    // Gray-world balance before everything but the straightening.
    bool whiteBalance = true;

    // rotation = (rotation + angle) modulo 4.
    void updateRotation(Imaging::RotationAngle angle);
};

}  // namespace Kelvane::Mobile::App
