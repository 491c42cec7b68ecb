// The main-thread service driven from worker threads while a test thread runs
// the loop and plays the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/MainThread.h"

namespace {

using paperon::platform::MainThread;

// Runs the main loop on its own thread for the lifetime of the object.
class MainLoop {
  public:
    MainLoop() : thread_([] { MainThread::run(); }) {
        // Wait until the loop has claimed the main role.
        std::promise<std::thread::id> claimed;
        MainThread::runAsync([&] { claimed.set_value(std::this_thread::get_id()); });
        id_ = claimed.get_future().get();
    }
    ~MainLoop() {
        MainThread::quit();
        thread_.join();
    }
    std::thread::id id() const { return id_; }

  private:
    std::thread thread_;
    std::thread::id id_;
};

TEST(MainThread, WithoutALoopTheInitialThreadIsMain) {
    EXPECT_TRUE(MainThread::isMainThread());
    bool ran = false;
    MainThread::runSync([&] { ran = true; });  // direct: no loop needed
    EXPECT_TRUE(ran);
    bool workerIsMain = true;
    std::thread([&] { workerIsMain = MainThread::isMainThread(); }).join();
    EXPECT_FALSE(workerIsMain);
}

TEST(MainThread, SyncDispatchFromAWorkerRunsOnTheLoopThreadAndWaits) {
    MainLoop loop;
    EXPECT_FALSE(MainThread::isMainThread()) << "the test thread is no longer main";
    std::thread::id ranOn;
    bool sawMain = false;
    int result = 0;
    std::thread worker([&] {
        MainThread::runSync([&] {
            ranOn = std::this_thread::get_id();
            sawMain = MainThread::isMainThread();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            result = 42;
        });
        EXPECT_EQ(42, result);  // the caller waited for the work
    });
    worker.join();
    EXPECT_EQ(loop.id(), ranOn);
    EXPECT_TRUE(sawMain);
}

TEST(MainThread, SyncDispatchOnTheMainThreadRunsDirectly) {
    MainLoop loop;
    std::atomic<int> depth{0};
    MainThread::runSync([&] {
        // Nested: already on the main thread, so this must not wait for itself.
        MainThread::runSync([&] { depth = 2; });
        EXPECT_EQ(2, depth.load());
        depth = 1;
    });
    EXPECT_EQ(1, depth.load());
}

TEST(MainThread, SyncDispatchRethrowsTheWorksException) {
    MainLoop loop;
    EXPECT_THROW(MainThread::runSync([] { throw std::runtime_error("failed on main"); }),
                 std::runtime_error);
    bool ran = false;
    MainThread::runSync([&] { ran = true; });  // the loop survived
    EXPECT_TRUE(ran);
}

TEST(MainThread, AsyncDispatchRunsInOrderWithoutWaiting) {
    MainLoop loop;
    std::vector<int> order;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    MainThread::runAsync([gate] { gate.wait(); });  // holds the loop
    for (int i = 0; i < 5; ++i) MainThread::runAsync([&order, i] { order.push_back(i); });
    MainThread::runAsync([] { throw std::runtime_error("dropped"); });
    EXPECT_TRUE(order.empty()) << "async dispatch must not wait";
    release.set_value();
    MainThread::runSync([] {});  // everything queued before has run
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), order);
}

TEST(MainThread, ManyWorkersDispatchConcurrently) {
    MainLoop loop;
    int counter = 0;  // touched only on the main thread
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < 100; ++i) MainThread::runSync([&] { ++counter; });
        });
    for (auto& w : workers) w.join();
    EXPECT_EQ(400, counter);
}

}  // namespace
