/*
 * Supplies milliseconds from the system's steady clock, whose starting point is arbitrary so that
 * only differences count, or from a counter moved by hand that throws when asked to go back.
 */
#include "platform/Clock.h"

#include <chrono>
#include <stdexcept>

namespace paperon::platform {

int64_t SteadyClock::nowMs() const {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

Clock& Clock::real() {
    static SteadyClock clock;
    return clock;
}

void ManualClock::advance(int64_t ms) {
    if (ms < 0) throw std::invalid_argument("a manual clock cannot go back");
    now_.fetch_add(ms);
}

// Setting the present time again is allowed; only an earlier one throws.
void ManualClock::set(int64_t ms) {
    if (ms < now_.load()) throw std::invalid_argument("a manual clock cannot go back");
    now_.store(ms);
}

}  // namespace paperon::platform
