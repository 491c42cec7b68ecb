/*
 * Keeps closures ordered by due time and runs them on whichever thread calls drain or runUntil.
 * Posting is possible from other threads: mutex_ guards the items and the recorded main thread,
 * and wake_ rouses a waiting runUntil. Due times come from the injected clock, so a test clock
 * decides when delayed work is ready.
 */
#include "platform/MainQueue.h"

#include <chrono>

namespace paperon::platform {

MainQueue::MainQueue(Clock& clock) : clock_(clock), mainThread_(std::this_thread::get_id()) {}

void MainQueue::post(std::function<void()> work) { enqueue(clock_.nowMs(), std::move(work)); }

void MainQueue::postAfter(int64_t delayMs, std::function<void()> work) {
    enqueue(clock_.nowMs() + (delayMs > 0 ? delayMs : 0), std::move(work));
}

void MainQueue::enqueue(int64_t due, std::function<void()> work) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The sequence number is taken under the lock; it keeps keys unique and runs items with
        // equal due times in the order they were queued.
        items_.emplace(Key{due, sequence_++}, std::move(work));
    }
    wake_.notify_all();
}

bool MainQueue::takeDue(std::function<void()>& work) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (items_.empty() || items_.begin()->first.first > clock_.nowMs()) return false;
    // The work is moved out and run after the lock is released, so it can post further work
    // without deadlock.
    work = std::move(items_.begin()->second);
    items_.erase(items_.begin());
    return true;
}

void MainQueue::claimMainThread() {
    std::lock_guard<std::mutex> lock(mutex_);
    mainThread_ = std::this_thread::get_id();
}

size_t MainQueue::drain() {
    // The thread that drained last counts as the main thread for isMainThread.
    claimMainThread();
    size_t ran = 0;
    std::function<void()> work;
    while (takeDue(work)) {
        try {
            work();
        } catch (...) {
            // nobody waits for the result of posted work
        }
        // Releases the captures here, outside the mutex. Otherwise the next takeDue would destroy
        // them while holding it, and a destructor that posts would deadlock.
        work = nullptr;
        ++ran;
    }
    return ran;
}

bool MainQueue::runUntil(const std::function<bool()>& pred, int64_t maxWaitMs) {
    const auto limit = std::chrono::milliseconds(maxWaitMs > 0 ? maxWaitMs : 0);
    for (;;) {
        drain();
        if (pred()) return true;
        std::unique_lock<std::mutex> lock(mutex_);
        auto dueNow = [this] {
            return !items_.empty() && items_.begin()->first.first <= clock_.nowMs();
        };
        // An item posted between drain and the lock has already sent its notification, so it must
        // be found here rather than waited for.
        if (dueNow()) continue;
        auto wait = limit;
        // Only a SteadyClock is taken to advance while this thread sleeps; with another clock,
        // sleeping until the due time would not make the item due.
        bool timerPending = !items_.empty() && dynamic_cast<SteadyClock*>(&clock_) != nullptr;
        if (timerPending) {
            auto untilDue = std::chrono::milliseconds(items_.begin()->first.first - clock_.nowMs());
            if (untilDue < wait) wait = untilDue;
        }
        size_t before = items_.size();
        // Comparing the count filters out spurious wakeups. The lock is held from taking the count
        // until the wait starts, so no arrival is missed.
        bool arrived = wake_.wait_for(lock, wait, [&] { return items_.size() != before; });
        if (!arrived && !timerPending) return pred();
    }
}

bool MainQueue::isMainThread() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mainThread_ == std::this_thread::get_id();
}

size_t MainQueue::pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_.size();
}

}  // namespace paperon::platform
