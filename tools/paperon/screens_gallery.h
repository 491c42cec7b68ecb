// paperon screens: every screen of the view kit drawn over a photograph and
// handed to a sink, at the phone's 375 x 667 points (the tablet's cover at
// 512 x 1024: a window of two thirds of the 768 x 1024 tablet), so people can
// look at them and tests can check them.
#pragma once

#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/ui/Application.h"
#include "screen_picture.h"
#include "screens_photo.h"

namespace paperon::tools {

// The names of the pictures drawAllScreens() hands over, in that order.
const std::vector<std::string>& screenPictureNames();

// Draws the screens over photo: the crop screen, the outline and the hints,
// the toolbars, the save-as, picker, page-format, slider, mode-list and grid
// screens, the start page, the processing, edit and camera screens and the
// road through a whole session. The photo picker shows the pictures of
// pictureFolder, or, when it is empty, copies of the photo made for it. The
// view kit's main thread is the caller's, on `clock`; settings and documents
// made on the way live in scratch homes removed afterwards. False with error
// when a screen could not be reached or the sink refused one.
bool drawAllScreens(platform::ui::Application& app, platform::ManualClock& clock,
                    const Photo& photo, const std::string& pictureFolder, ScreenSink& sink,
                    std::string& error);

}  // namespace paperon::tools
