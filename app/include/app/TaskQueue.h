// The framework's one worker thread for long work, with three FIFO queues by
// priority: 0 saving, loading and page processing; 1 background page
// compression; 2 document thumbnails.
//
// The worker always takes the front task of the most urgent non-empty queue
// at or above the minimum level, so a priority-0 task queued while a
// priority-2 task runs goes next. Tasks never run concurrently. While
// suspended, or for queues below the minimum level, tasks stay queued.
//
// A task that throws (anything) is dropped with one Error log line starting
// "Failure in TaskQueue::processTask"; the worker carries on with the next.
//
// Threads: every operation may be called from any thread. drainQueue() and
// waitUntilStopped() wait for the worker; called from a task on the worker
// itself they cannot, so drainQueue() returns at once there and
// waitUntilStopped() only ends the worker after the running task.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace Kelvane::Mobile::App {

enum TaskPriority : int { Priority0 = 0, Priority1 = 1, Priority2 = 2 };

class TaskQueue {
  public:
    // Starts the worker; not suspended, minimum level 2.
    TaskQueue();
    // Ends the worker if it still runs (the running task finishes first),
    // then destroys the queued tasks unrun.
    virtual ~TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    // Appends the task to its priority's queue; returns at once. A priority
    // outside 0..2 throws InvalidArgumentException with the queue unchanged.
    void enqueue(std::function<void()> task, TaskPriority priority);

    // A barrier: returns once the task running at the call (if any) has
    // finished. Queued tasks stay queued and the worker goes on with them,
    // also when the queue is suspended (it stays suspended, the worker alive).
    void drainQueue();
    // Ends the worker for good once the running task (if any) has finished,
    // and joins it. No queued task runs; later ones are only stored.
    void waitUntilStopped();
    // Parks the worker after its running task until the next drainQueue().
    void stop();

    void suspend(bool suspended);
    bool suspended() const { return suspended_.load(); }
    // The least urgent priority served; a negative level serves none.
    void setMinimumLevel(TaskPriority level);
    TaskPriority minimumLevel() const { return static_cast<TaskPriority>(minimumLevel_.load()); }

    bool empty() const;
    // A task is queued at or above the minimum level and the queue is not
    // suspended.
    bool workToDo() const;

  private:
    void mainLoop();
    bool workToDoLocked() const;
    bool nextTaskLocked(std::function<void()>& task);
    static void runTask(std::function<void()>& task);
    bool onWorker() const { return std::this_thread::get_id() == workerId_; }

    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> suspended_{false};
    std::atomic<bool> ending_{false};
    std::atomic<int> minimumLevel_{2};
    mutable std::mutex mutex_;
    std::condition_variable condition_;     // wakes the worker
    std::condition_variable acknowledged_;  // wakes drainQueue() callers
    // drainQueue() waits until the worker has acknowledged its request,
    // counted so that concurrent drains each get their own barrier.
    uint64_t drainRequests_ = 0;
    uint64_t drainsAcknowledged_ = 0;
    bool ended_ = false;  // the worker has left its loop
    std::mutex joinMutex_;
    std::array<std::deque<std::function<void()>>, 3> queues_;
    std::thread worker_;
    std::thread::id workerId_;
};

}  // namespace Kelvane::Mobile::App
