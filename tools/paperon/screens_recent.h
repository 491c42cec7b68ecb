// paperon screens: the recent-documents screen's pictures.
#pragma once

#include <opencv2/core.hpp>
#include <string>

#include "platform/Clock.h"
#include "platform/ui/Application.h"
#include "screen_picture.h"

namespace paperon::tools {

// Writes recent-empty.png, recent-documents.png and recent-more-panel.png
// into folder (their paths on stdout): the screen over an empty documents
// folder, then over three PDFs saved from a page of photo (RGB), then with
// the newest row's more panel open. The documents live in a scratch folder
// that is removed afterwards. False with error when something failed.
bool writeRecentScreens(platform::ui::Application& app, platform::ManualClock& clock,
                        const cv::Mat& photo, ScreenSink& sink, std::string& error);

}  // namespace paperon::tools
