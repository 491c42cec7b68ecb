/*
 * Builds the new rotation from the one held and the added angle.
 */
#include "app/ProcessParameter.h"

namespace Kelvane::Mobile::App {

void ProcessParameter::updateRotation(Imaging::RotationAngle angle) {
    rotation = Imaging::applyRotation(rotation, angle);
}

}  // namespace Kelvane::Mobile::App
