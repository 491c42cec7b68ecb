#include "platform/CameraQueue.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace paperon::platform {

// Shared by the owner and the thread, so that a thread left running after
// its owner was destroyed on it still has its state.
struct SerialQueue::State {
    std::mutex mutex;
    std::condition_variable wake;  // new work or the end
    std::condition_variable idle;  // nothing queued or running
    std::deque<std::function<void()>> items;
    bool running = false;
    bool ending = false;
    std::thread thread;
    std::thread::id id;

    void loop() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return ending || !items.empty(); });
            if (items.empty()) break;  // ending with nothing left
            std::function<void()> work = std::move(items.front());
            items.pop_front();
            running = true;
            lock.unlock();
            try {
                work();
            } catch (...) {
                // nobody waits for posted work
            }
            work = nullptr;  // captured owners are released outside the lock
            lock.lock();
            running = false;
            if (items.empty()) idle.notify_all();
        }
        running = false;
        idle.notify_all();
    }
};

SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label)), state_(std::make_shared<State>()) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->thread = std::thread([state = state_] { state->loop(); });
    state_->id = state_->thread.get_id();
}

SerialQueue::~SerialQueue() {
    if (isCurrent()) {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->items.clear();
            state_->ending = true;
        }
        state_->thread.detach();  // ends after the running task; the state lives on with it
        return;
    }
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->ending = true;
    }
    state_->wake.notify_all();
    state_->thread.join();
}

void SerialQueue::async(std::function<void()> work) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->items.push_back(std::move(work));
    }
    state_->wake.notify_all();
}

void SerialQueue::sync(std::function<void()> const& work) {
    if (isCurrent()) return work();
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    std::exception_ptr failure;
    async([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(doneMutex);
        done = true;
        doneSignal.notify_all();
    });
    std::unique_lock<std::mutex> lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
    if (failure) std::rethrow_exception(failure);
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == state_->id; }

void SerialQueue::waitIdle() const {
    if (isCurrent()) return;
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->idle.wait(lock, [&] { return state_->items.empty() && !state_->running; });
}

}  // namespace paperon::platform
