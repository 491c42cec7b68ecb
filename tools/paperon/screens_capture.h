// paperon screens: the camera screen's capture flow.
#pragma once

#include <opencv2/core.hpp>
#include <string>

#include "platform/Clock.h"
#include "platform/ui/Application.h"
#include "screen_picture.h"

namespace paperon::tools {

// Writes camera-thumbnail-flight.png: the camera screen filming photo (an
// RGB picture) 0.4 s into the flight of its first shot's thumbnail towards
// the strip's handle. Drawn in a scratch app home removed afterwards, so it
// changes no user settings. The path goes to stdout; false with error when
// something failed.
bool writeCaptureScreens(platform::ui::Application& app, platform::ManualClock& clock,
                         const cv::Mat& photo, ScreenSink& sink, std::string& error);

}  // namespace paperon::tools
