// A view kit on a manual clock: the test thread is the main thread.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/Clock.h"
#include "platform/MainQueue.h"
#include "platform/ui/Application.h"

namespace paperon::platform::ui::testing {

class UiTest : public ::testing::Test {
  protected:
    ManualClock clock{0};
    MainQueue queue{clock};
    std::unique_ptr<Application> app = std::make_unique<Application>(queue);

    // Moves the clock on by ms and runs what came due.
    void advance(int64_t ms) {
        clock.advance(ms);
        queue.drain();
    }
};

}  // namespace paperon::platform::ui::testing
