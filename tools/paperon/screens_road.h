// paperon screens: the road through the screens in one scripted session.
#pragma once

#include <opencv2/core.hpp>
#include <string>

#include "platform/Clock.h"
#include "platform/ui/Application.h"
#include "screen_picture.h"

namespace paperon::tools {

// Drives one session the way a user goes, in a scratch home with a camera
// filming photo (RGB) and a photo library holding it: the start page, its
// scan button, the camera, two shots, the photo imported, Done, the edit
// screen, rename, the save-as screen, the save into a chosen folder, the list
// and the document opened again. Writes road-recent.png ... road-reopened.png into
// folder (their paths on stdout), one per screen as the road reaches it.
// False with error naming the step that did not come.
bool writeRoadScreens(platform::ui::Application& app, platform::ManualClock& clock,
                      const cv::Mat& photo, ScreenSink& sink, std::string& error);

}  // namespace paperon::tools
