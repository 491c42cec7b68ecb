/*
 * Lays a dimmed overlay, with an optional line of text, over a view and takes it off again. Every
 * way of showing goes through install, which first clears the overlays already in the view, so a
 * new one replaces the old. An overlay leaves through hideLoading, through a timer, or when a
 * worker thread has finished its process. The timer and the worker hold it weakly and remove only
 * their own.
 */
#include "platform/vp/HUD.h"

#include <thread>

#include "platform/ui/Application.h"
#include "platform/vp/Theme.h"

namespace paperon::platform::vp {

HUD::HUD(ui::Rect frame) : View(frame) {
    setAccessibilityIdentifier(kIdentifier);
    setBackgroundColor(ui::Color::white(0, 0.6));
}

// Searches direct subviews only; the returned pointer is borrowed from the view that owns it.
HUD* HUD::current(ui::View& on) {
    for (auto const& sub : on.subviews())
        if (auto* hud = dynamic_cast<HUD*>(sub.get())) return hud;
    return nullptr;
}

std::shared_ptr<HUD> HUD::install(ui::View& on, std::optional<std::string> text, bool loading) {
    hideLoading(on);
    auto hud = std::make_shared<HUD>(on.bounds());
    hud->text_ = std::move(text);
    hud->loading_ = loading;
    if (hud->text_) {
        hud->label_ = std::make_shared<ui::Label>(
            ui::Rect(0, on.bounds().height() / 2 + 20, on.bounds().width(), 24));
        hud->label_->setText(hud->text_);
        hud->label_->setTextColor(ui::Color::white(1));
        hud->label_->setFont(Theme::standardGeneralFont_GF2());
        hud->label_->setTextAlignment(ui::TextAlignment::Center);
        hud->addSubview(hud->label_);
    }
    on.addSubview(hud);
    return hud;
}

void HUD::showLoading(ui::View& on, std::optional<std::string> text) {
    install(on, std::move(text), true);
}

void HUD::hideLoading(ui::View& on) {
    ui::requireMainThread("HUD::hideLoading");
    while (HUD* hud = current(on)) hud->removeFromSuperview();
}

void HUD::showMessage(ui::View& on, const std::string& text, double seconds) {
    std::weak_ptr<HUD> shown = install(on, text, false);
    // Adding 0.5 before the cast rounds to the nearest millisecond: 0.0126 s gives 13.1, so 13.
    auto delayMs = static_cast<int64_t>(seconds * 1000.0 + 0.5);
    ui::Application::shared().mainQueue().postAfter(delayMs, [shown] {
        // Only the message itself goes: a newer indicator stays.
        if (auto hud = shown.lock()) hud->removeFromSuperview();
    });
}

void HUD::showLoading(ui::View& on, std::optional<std::string> text,
                      std::function<void()> process) {
    std::weak_ptr<HUD> shown = install(on, std::move(text), true);
    MainQueue& queue = ui::Application::shared().mainQueue();
    std::thread([shown, &queue, process = std::move(process)] {
        try {
            if (process) process();
        } catch (...) {
            // Nobody could receive it on a worker; the indicator must still go.
        }
        // Reached after a normal return and after an exception alike. The removal is posted
        // because the worker must not touch views itself.
        queue.post([shown] {
            if (auto hud = shown.lock()) hud->removeFromSuperview();
        });
    }).detach();
}

}  // namespace paperon::platform::vp
