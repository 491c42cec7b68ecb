// A main-thread work queue with timers on a Clock. The thread that calls
// drain() or runUntil() is the main thread for that queue (until then, the
// thread that made it). Any thread may post; work runs only inside drain()
// and runUntil(), one item at a time, in order of due time and, for equal
// times, in posting order.
//
// Tests make one over a ManualClock: posted work runs when they drain, and
// delayed work only once they have advanced the clock past its due time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/Clock.h"

namespace paperon::platform {

class MainQueue {
  public:
    explicit MainQueue(Clock& clock = Clock::real());
    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;

    Clock& clock() const { return clock_; }

    // Queues work to run now; returns at once.
    void post(std::function<void()> work);
    // Queues work to run once the clock has reached now + delayMs (a negative
    // delay counts as 0).
    void postAfter(int64_t delayMs, std::function<void()> work);

    // Runs every item that is due, including items posted or coming due while
    // it runs, and returns how many ran. Work that throws is dropped.
    size_t drain();
    // Runs due work and waits for more until pred() holds; returns true then.
    // On a real clock it also sleeps until the next timer is due; on a manual
    // clock only work posted from other threads can arrive. Returns false when
    // pred() still fails after maxWaitMs of real time without any work, which
    // keeps a broken test from hanging (it is not a means of synchronisation).
    bool runUntil(const std::function<bool()>& pred, int64_t maxWaitMs = 60000);

    bool isMainThread() const;
    // Items queued, due or not.
    size_t pending() const;

  private:
    using Key = std::pair<int64_t, uint64_t>;  // (due time, posting sequence)

    void enqueue(int64_t due, std::function<void()> work);
    bool takeDue(std::function<void()>& work);
    void claimMainThread();

    Clock& clock_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::map<Key, std::function<void()>> items_;
    uint64_t sequence_ = 0;
    std::thread::id mainThread_;
};

}  // namespace paperon::platform
