// A serial dispatch queue: one thread of its own runs the work posted to it,
// one item at a time, in posting order. The capture path runs its per-frame
// detection on one ("cameraQueue"); still images complete on another.
//
// Work that throws is dropped (nobody waits for posted work). Any thread may
// post. The queue ends its thread when it is destroyed: from another thread
// it first runs what is queued; from work running on the queue itself (the
// last owner let go inside a task) it drops what is queued and the thread
// ends after that task.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace paperon::platform {

class SerialQueue {
  public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    std::string const& label() const { return label_; }

    // Queues work and returns at once.
    void async(std::function<void()> work);
    // Runs work on the queue after everything queued before it and returns
    // when it has finished; an exception it throws reaches the caller. Called
    // from work on this queue, it runs work directly (waiting would deadlock).
    void sync(std::function<void()> const& work);
    // True on the queue's own thread.
    bool isCurrent() const;
    // Returns once nothing is queued or running (work posted meanwhile by
    // other threads is waited for too).
    void waitIdle() const;

  private:
    struct State;
    std::string label_;
    std::shared_ptr<State> state_;
};

}  // namespace paperon::platform
