/*
 * Runs queued functions one after another on a single worker thread, lower priority numbers first
 * and in order of arrival within a number. Callers change the shared state under mutex_ and then
 * wake the worker, which looks at all of it again before it sleeps. A pause comes from suspend, or
 * from stop followed by drainQueue; waitUntilStopped ends the worker for good, and tasks still
 * queued then are not run.
 */
#include "app/TaskQueue.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "common/Exception.h"
#include "common/LogService.h"

namespace Kelvane::Mobile::App {
namespace {

constexpr int kLowestPriority = 2;

std::string typeName(std::type_info const& type) {
    int status = 0;
    // The demangled name is allocated with malloc, so it has to be released with free.
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

void logFailure(std::string const& type, std::string const& message) {
    LogService::Error("Failure in TaskQueue::processTask - " + type + "\n" + message);
}

}  // namespace

TaskQueue::TaskQueue() {
    worker_ = std::thread([this] { mainLoop(); });
    workerId_ = worker_.get_id();
}

TaskQueue::~TaskQueue() { waitUntilStopped(); }

void TaskQueue::enqueue(std::function<void()> task, TaskPriority priority) {
    int index = static_cast<int>(priority);
    if (index < 0 || index > kLowestPriority)
        throw InvalidArgumentException("task priority must be 0, 1 or 2");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queues_[static_cast<size_t>(index)].push_back(std::move(task));
    }
    condition_.notify_one();
}

// Waits for the running task to end, not for the queues to empty. After stop no further task
// starts before this returns; the tasks left in the queues then go on.
void TaskQueue::drainQueue() {
    // On the worker the running task is the caller itself: nothing to wait for.
    if (onWorker()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    if (ended_) return;
    // Each caller waits for its own number. If requests 4 and 5 are open, the worker acknowledges
    // 5 and releases both.
    uint64_t request = ++drainRequests_;
    condition_.notify_one();
    acknowledged_.wait(lock, [&] { return drainsAcknowledged_ >= request || ended_; });
    stopRequested_ = false;
    // The worker may have gone to sleep because of the stop, with tasks still queued.
    condition_.notify_one();
}

void TaskQueue::waitUntilStopped() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    condition_.notify_one();
    if (onWorker()) return;  // the worker leaves its loop after this task
    // Two threads must not join the same worker at once; the second one finds it no longer
    // joinable.
    std::lock_guard<std::mutex> join(joinMutex_);
    if (worker_.joinable()) worker_.join();
}

void TaskQueue::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Holds back queued tasks until drainQueue clears it; the running task is not interrupted.
        stopRequested_ = true;
    }
    condition_.notify_one();
}

void TaskQueue::suspend(bool suspended) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (suspended_ == suspended) return;
        suspended_ = suspended;
    }
    condition_.notify_one();
}

void TaskQueue::setMinimumLevel(TaskPriority level) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The highest priority number that may still run: at 1, tasks of priority 2 wait in their
        // queue, and below 0 all tasks wait.
        minimumLevel_ = static_cast<int>(level);
    }
    condition_.notify_one();
}

bool TaskQueue::empty() const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto const& queue : queues_)
        if (!queue.empty()) return false;
    return true;
}

bool TaskQueue::workToDo() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return workToDoLocked();
}

bool TaskQueue::workToDoLocked() const {
    if (suspended_) return false;
    int level = minimumLevel_;
    if (level > kLowestPriority) level = kLowestPriority;
    for (int p = 0; p <= level; ++p)
        if (!queues_[static_cast<size_t>(p)].empty()) return true;
    return false;
}

bool TaskQueue::nextTaskLocked(std::function<void()>& task) {
    if (stopRequested_ || !workToDoLocked()) return false;
    // Taking the first queue with a task respects the level, as workToDoLocked has just found one
    // at or below it.
    for (auto& queue : queues_) {
        if (queue.empty()) continue;
        task = std::move(queue.front());
        queue.pop_front();
        return true;
    }
    return false;
}

// The worker sits at the top of this loop only between tasks, which is where
// it acknowledges drains and notices the end.
void TaskQueue::mainLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (drainsAcknowledged_ != drainRequests_) {
            drainsAcknowledged_ = drainRequests_;
            acknowledged_.notify_all();
        }
        if (ending_) break;
        std::function<void()> task;
        if (nextTaskLocked(task)) {
            // Tasks run unlocked, so that they can enqueue further tasks themselves.
            lock.unlock();
            runTask(task);
            task = nullptr;  // destroyed outside the lock: it may hold anything
            lock.lock();
            continue;
        }
        // No wake-up is lost between the checks above and this wait, since the lock is held
        // throughout. A spurious one only repeats the checks.
        condition_.wait(lock);
    }
    // Releases drains that are still waiting and lets later ones return at once.
    ended_ = true;
    acknowledged_.notify_all();
}

// An exception leaving the thread's function would terminate the program, so each failure is
// logged and the worker goes on.
void TaskQueue::runTask(std::function<void()>& task) {
    try {
        task();
    } catch (Exception const& e) {
        LogService::Log(e, "TaskQueue", "processTask");
    } catch (std::exception const& e) {
        logFailure(typeName(typeid(e)), e.what());
    } catch (...) {
        logFailure("unknown exception", "");
    }
}

}  // namespace Kelvane::Mobile::App
