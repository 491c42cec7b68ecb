// paperon screens: the page processing screen's pictures.
#pragma once

#include <opencv2/core.hpp>
#include <string>

#include "platform/Clock.h"
#include "platform/ui/Application.h"
#include "screen_picture.h"

namespace paperon::tools {

// Writes processing.png (the screen as it opens on page, the straightened
// RGB page a shot gives, as the camera and the edit screen open it),
// processing-colors.png (the adjust mode with its colour bar
// open) and processing-bright.png (the brightness slider dragged to 2.7,
// its bubble reading 0.54, with the preview the processor computed) into
// folder, their paths on stdout. False with error when something failed.
bool writeProcessingScreens(platform::ui::Application& app, platform::ManualClock& clock,
                            const cv::Mat& page, ScreenSink& sink, std::string& error);

}  // namespace paperon::tools
