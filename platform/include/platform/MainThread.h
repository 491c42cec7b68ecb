// The main-thread service: work that must run on the main thread is posted to
// a queue that the main thread's loop drains.
//
// The main thread is the thread running run(); while no loop runs, it is the
// process's initial thread. A synchronous dispatch from the main thread runs
// the work directly; from another thread it posts the work and waits, so the
// main thread must never be waiting for that caller (deadlock). While no loop
// runs, such a caller waits until one does: a program whose workers dispatch
// to the main thread runs run() on its initial thread.
#pragma once

#include <functional>

namespace paperon::platform {

class MainThread {
  public:
    static bool isMainThread();
    // Runs work on the main thread and returns when it has finished. An
    // exception thrown by the work is rethrown to the caller.
    static void runSync(const std::function<void()>& work);
    // Queues work for the main thread and returns at once; work that throws is
    // dropped (there is no one to receive the exception).
    static void runAsync(std::function<void()> work);

    // Makes the calling thread the main thread and runs queued work until
    // quit(). Only one thread may run the loop at a time.
    static void run();
    // Asks the running loop to return once its queue is empty.
    static void quit();
};

}  // namespace paperon::platform
