/*
 * Runs closures in posting order on the one thread that calls MainThread::run. Other threads hand
 * work over with runSync, which blocks for the result, or runAsync, which does not wait and drops
 * exceptions. A single process-wide queue holds the work, the loop's thread and the quit request,
 * all under its mutex.
 */
#include "platform/MainThread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace paperon::platform {
namespace {

struct MainQueue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> work;
    // Set only while run is active; without it the process's first thread counts as the main
    // thread.
    std::optional<std::thread::id> loopThread;
    bool quitRequested = false;
};

MainQueue& queue() {
    static MainQueue* q = new MainQueue;  // never destroyed: workers may post during exit
    return *q;
}

// On Linux the first thread's id equals the process id.
bool isInitialThread() { return ::syscall(SYS_gettid) == ::getpid(); }

void post(std::function<void()> work) {
    MainQueue& q = queue();
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.work.push_back(std::move(work));
    }
    q.wake.notify_one();
}

}  // namespace

bool MainThread::isMainThread() {
    MainQueue& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.loopThread) return *q.loopThread == std::this_thread::get_id();
    return isInitialThread();
}

void MainThread::runSync(const std::function<void()>& work) {
    // Queueing from the main thread and then waiting would block the very thread that has to serve
    // the queue.
    if (isMainThread()) {
        work();
        return;
    }
    std::packaged_task<void()> task(work);
    std::future<void> done = task.get_future();
    // The task can be captured by reference because done.get() holds this frame until the work has
    // run. An exception goes into the future and does not reach the loop.
    post([&task] { task(); });
    done.get();  // rethrows what the work threw
}

void MainThread::runAsync(std::function<void()> work) {
    post([work = std::move(work)] {
        try {
            work();
        } catch (...) {
        }
    });
}

void MainThread::run() {
    MainQueue& q = queue();
    std::unique_lock<std::mutex> lock(q.mutex);
    if (q.loopThread) throw std::logic_error("main loop is already running");
    q.loopThread = std::this_thread::get_id();
    for (;;) {
        q.wake.wait(lock, [&q] { return !q.work.empty() || q.quitRequested; });
        // With three items queued before quit, all three run, and so does anything they post,
        // before the loop ends.
        if (q.work.empty()) break;  // quit requested and nothing left before it
        std::function<void()> next = std::move(q.work.front());
        q.work.pop_front();
        // The work runs unlocked, so it may post, quit or ask isMainThread.
        lock.unlock();
        next();
        lock.lock();
    }
    // Clearing the request lets run be called again. A quit made before run is kept, so that run
    // empties the queue and returns.
    q.quitRequested = false;
    q.loopThread.reset();
}

void MainThread::quit() {
    MainQueue& q = queue();
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.quitRequested = true;
    }
    q.wake.notify_one();
}

}  // namespace paperon::platform
