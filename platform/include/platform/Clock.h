// Time as the framework sees it: a monotonic clock in milliseconds. Code that
// measures intervals or delays work takes a Clock so that tests can replace
// real time with a ManualClock they advance by hand.
#pragma once

#include <atomic>
#include <cstdint>

namespace paperon::platform {

class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary fixed origin; never decreases.
    virtual int64_t nowMs() const = 0;

    // The process's steady clock.
    static Clock& real();
};

class SteadyClock : public Clock {
  public:
    int64_t nowMs() const override;
};

// Stands still until advance() is called; any thread may read it.
class ManualClock : public Clock {
  public:
    explicit ManualClock(int64_t startMs = 0) : now_(startMs) {}
    int64_t nowMs() const override { return now_.load(); }
    // REQUIRES: ms >= 0 (time never runs backwards).
    void advance(int64_t ms);
    void set(int64_t ms);

  private:
    std::atomic<int64_t> now_;
};

}  // namespace paperon::platform
