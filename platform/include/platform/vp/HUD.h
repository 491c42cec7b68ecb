// The loading indicator and short messages over a view: an inspectable view
// (accessibility identifier "vp.hud") covering the view it is shown on. One
// indicator per view: showing another replaces it. Main thread only, except
// the process block, which runs on a worker thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace paperon::platform::vp {

class HUD : public ui::View {
  public:
    static constexpr const char* kIdentifier = "vp.hud";
    explicit HUD(ui::Rect frame);
    std::string kind() const override { return "HUD"; }

    const std::optional<std::string>& text() const { return text_; }
    bool isLoading() const { return loading_; }

    // A spinning indicator with an optional text (callers pass it localised).
    static void showLoading(ui::View& on, std::optional<std::string> text);
    static void hideLoading(ui::View& on);
    // A text without indicator, gone after `seconds` of the application's
    // clock (unless replaced before).
    static void showMessage(ui::View& on, const std::string& text, double seconds);
    // Shows the indicator, runs process on a worker thread and removes the
    // indicator on the main queue once process has returned (or thrown; the
    // exception is dropped). REQUIRES: the application's main queue outlives
    // the process.
    static void showLoading(ui::View& on, std::optional<std::string> text,
                            std::function<void()> process);
    // The indicator shown on the view, or null.
    static HUD* current(ui::View& on);

  private:
    static std::shared_ptr<HUD> install(ui::View& on, std::optional<std::string> text,
                                        bool loading);
    std::optional<std::string> text_;
    bool loading_ = false;
    std::shared_ptr<ui::Label> label_;
};

}  // namespace paperon::platform::vp
