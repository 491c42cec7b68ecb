// paperon screens: the document edit screen's pictures.
#pragma once

#include <opencv2/core.hpp>
#include <string>

#include "platform/Clock.h"
#include "platform/ui/Application.h"
#include "screen_picture.h"

namespace paperon::tools {

// Writes edit-screen.png (four pages cut from photo, an RGB picture, in two
// rows under the document's name) and edit-selecting.png (selection
// mode with the first and third pages chosen and the delete bar up) into
// folder, their paths on stdout. False with error when something failed.
bool writeEditScreens(platform::ui::Application& app, platform::ManualClock& clock,
                      const cv::Mat& photo, ScreenSink& sink, std::string& error);

}  // namespace paperon::tools
