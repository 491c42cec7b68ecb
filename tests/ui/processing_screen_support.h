// What the page processing screen's tests share: a core whose main calls go
// to the test's queue, a root to present on, a delegate that records, and
// pictures with a resolution record.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "app/AppCore.h"
#include "app/Device.h"
#include "platform/DeviceFacts.h"
#include "platform/MainThread.h"
#include "platform/ui/Window.h"
#include "platform/vp/HUD.h"
#include "platform/vp/Theme.h"
#include "queue_app_core.h"
#include "screens_test_support.h"
#include "ui/processing/KVImageProcessViewControllerNew.h"

namespace paperon::test {

using ProcessingQueueCore = paperon::test::QueueAppCore;

// The platform's own main loop, which the processing pipeline calls into.
class ProcessingMainLoop {
  public:
    ProcessingMainLoop() : thread_([] { platform::MainThread::run(); }) {
        std::promise<void> running;
        platform::MainThread::runAsync([&] { running.set_value(); });
        running.get_future().get();
    }
    ~ProcessingMainLoop() {
        platform::MainThread::quit();
        thread_.join();
    }

  private:
    std::thread thread_;
};

class ProcessingScreenTest : public KitTest {
  protected:
    using Screen = Kelvane::Mobile::UI::KVImageProcessViewControllerNew;

    ProcessingScreenTest() {
        platform::DeviceFacts facts;
        facts.physicalMemoryBytes = 8000000000ull;
        platform::DeviceFacts::setOverride(facts);
        core_ = std::make_unique<ProcessingQueueCore>(queue_);
        delegate_->processImageViewDidFinishWithResult = [this](Screen&,
                                                                const platform::ui::Image* r) {
            ++heard_.calls;
            heard_.hadResult = r != nullptr;
            if (r) heard_.result = *r;
        };
    }
    ~ProcessingScreenTest() override {
        // The screens hold processors whose runs finish on the core.
        if (root_) app_->keyWindow().setRootViewController(nullptr);
        root_.reset();
        queue_.drain();
        core_.reset();
        platform::DeviceFacts::setOverride(std::nullopt);
        platform::vp::Theme::reset();
    }

    // A page picture with a marked middle, at the given resolution.
    static platform::ui::Image pictureOf(int width, int height, int dpi = 150) {
        cv::Mat rgb(height, width, CV_8UC3, cv::Scalar(230, 225, 215));
        cv::rectangle(rgb, cv::Rect(width / 4, height / 4, width / 2, height / 2),
                      cv::Scalar(40, 60, 90), cv::FILLED);
        platform::PlatformImage image(rgb, platform::ColorModel::RGB);
        image.setDpi(dpi, dpi);
        return platform::ui::Image(image);
    }

    void present(const std::shared_ptr<Screen>& screen) {
        screen->setDelegate(delegate_);
        root_ = std::make_shared<platform::ui::ViewController>();
        app_->keyWindow().setRootViewController(root_);
        ASSERT_TRUE(root_->present(screen, false));
        queue_.drain();
    }

    std::shared_ptr<platform::ui::NavigationController> push(
        const std::shared_ptr<Screen>& screen) {
        screen->setDelegate(delegate_);
        root_ = std::make_shared<platform::ui::ViewController>();
        auto nav = std::make_shared<platform::ui::NavigationController>(root_);
        app_->keyWindow().setRootViewController(nav);
        nav->push(screen, false);
        queue_.drain();
        return nav;
    }

    // Runs the queue until the screen has taken a new preview.
    bool waitForPreview(Screen& screen) {
        const auto before = screen.contentView()->editImage();
        return queue_.runUntil(
            [&] {
                return !(screen.contentView()->editImage() == before) &&
                       !screen.imageProcessor()->isComputing();
            },
            20000);
    }

    // Runs the queue until the result has taken the HUD away, then lets the
    // screen's way out finish.
    bool waitForResult(Screen& screen) {
        const bool ok = queue_.runUntil(
            [&] { return platform::vp::HUD::current(screen.view()) == nullptr; }, 20000);
        advance(1000);
        return ok;
    }

    struct Heard {
        int calls = 0;
        bool hadResult = false;
        platform::ui::Image result;
    };
    Heard heard_;
    ProcessingMainLoop loop_;
    std::unique_ptr<ProcessingQueueCore> core_;
    std::shared_ptr<platform::ui::ViewController> root_;
    std::shared_ptr<Kelvane::Mobile::UI::KVImageProcessViewControllerDelegate> delegate_ =
        std::make_shared<Kelvane::Mobile::UI::KVImageProcessViewControllerDelegate>();
};

}  // namespace paperon::test
