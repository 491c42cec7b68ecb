// paperon screens: where each drawn screen goes. The command writes PNG
// files; a test looks at the views themselves.
#pragma once

#include <filesystem>
#include <iostream>
#include <string>

#include "platform/ui/Application.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/View.h"

namespace paperon::tools {

class ScreenSink {
  public:
    virtual ~ScreenSink() = default;
    // Takes a screen drawn as `picture` under `name` ("crop-untouched.png");
    // `shown` is the screen the user works on, `picture` itself or a screen
    // presented inside it. Both are laid out first. False with error stops
    // the drawing. REQUIRES: main thread.
    virtual bool take(platform::ui::View& picture, platform::ui::View& shown,
                      const std::string& name, std::string& error) = 0;
    bool take(platform::ui::View& view, const std::string& name, std::string& error) {
        return take(view, view, name, error);
    }
};

// Writes each screen as folder/name at the screen's scale, its path on stdout.
class PngFolderSink : public ScreenSink {
  public:
    explicit PngFolderSink(std::string folder) : folder_(std::move(folder)) {}
    using ScreenSink::take;
    bool take(platform::ui::View& picture, platform::ui::View& shown, const std::string& name,
              std::string& error) override {
        const std::string path = (std::filesystem::path(folder_) / name).string();
        shown.layoutIfNeeded();
        picture.layoutIfNeeded();
        const platform::ui::Renderer renderer(platform::ui::Application::shared().screen().scale);
        if (!renderer.writePng(picture, path, &error)) return false;
        std::cout << path << '\n';
        return true;
    }

  private:
    std::string folder_;
};

}  // namespace paperon::tools
