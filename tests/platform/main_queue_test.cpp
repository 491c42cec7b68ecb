// The main queue over a manual clock: order of posted and delayed work, what
// drain() and runUntil() run, and work arriving from other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/DeviceFacts.h"
#include "platform/MainQueue.h"

namespace {

using paperon::platform::DeviceFacts;
using paperon::platform::MainQueue;
using paperon::platform::ManualClock;

TEST(MainQueue, RunsPostedWorkInOrderOnlyWhenDrained) {
    ManualClock clock;
    MainQueue queue(clock);
    std::vector<int> ran;
    // The closures run later, in drain(), so i is copied into each one. A reference would point at
    // a loop variable that is gone by then.
    for (int i = 0; i < 3; ++i) queue.post([&ran, i] { ran.push_back(i); });
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(3u, queue.drain());
    EXPECT_EQ((std::vector<int>{0, 1, 2}), ran);
    // drain() reports how many items it ran. A second count of 0 shows that finished work has left
    // the queue.
    EXPECT_EQ(0u, queue.drain());
}

TEST(MainQueue, DelayedWorkWaitsForTheClockAndRunsByDueTime) {
    // With the clock at 1000 ms the due times are 3000, 1300 and 2000, posted out of order on
    // purpose. The negative delay must count as already due.
    ManualClock clock(1000);
    MainQueue queue(clock);
    std::vector<std::string> ran;
    queue.postAfter(2000, [&] { ran.push_back("2.0s"); });
    queue.postAfter(300, [&] { ran.push_back("0.3s"); });
    queue.postAfter(1000, [&] { ran.push_back("1.0s"); });
    queue.postAfter(-5, [&] { ran.push_back("now"); });
    queue.drain();
    EXPECT_EQ((std::vector<std::string>{"now"}), ran);
    // 1000 + 299 = 1299, one millisecond short of 1300. The next advance lands exactly on 1300, so
    // work is due when the clock equals its due time, not just after it.
    clock.advance(299);
    queue.drain();
    EXPECT_EQ(1u, ran.size());
    clock.advance(1);
    queue.drain();
    EXPECT_EQ("0.3s", ran.back());
    clock.advance(5000);  // both remaining come due: earlier due time first
    queue.drain();
    EXPECT_EQ((std::vector<std::string>{"now", "0.3s", "1.0s", "2.0s"}), ran);
    EXPECT_EQ(0u, queue.pending());
}

TEST(MainQueue, WorkPostedWhileDrainingRunsInTheSameDrainAfterEarlierWork) {
    ManualClock clock;
    MainQueue queue(clock);
    std::vector<int> ran;
    // When this item posts 3, item 2 is already waiting, so the new item goes behind it. The same
    // drain() still picks it up and counts it, which gives 3.
    queue.post([&] {
        ran.push_back(1);
        queue.post([&] { ran.push_back(3); });
    });
    queue.post([&] { ran.push_back(2); });
    EXPECT_EQ(3u, queue.drain());
    EXPECT_EQ((std::vector<int>{1, 2, 3}), ran);
}

TEST(MainQueue, ThrowingWorkIsDroppedAndTheRestRuns) {
    ManualClock clock;
    MainQueue queue(clock);
    int after = 0;
    queue.post([] { throw std::runtime_error("boom"); });
    // An int is not a std::exception, so the queue has to catch by more than that base class.
    // Dropped items still count towards the 3 that drain() returns.
    queue.post([] { throw 7; });
    queue.post([&] { ++after; });
    EXPECT_EQ(3u, queue.drain());
    EXPECT_EQ(1, after);
}

TEST(MainQueue, RunUntilRunsWorkPostedFromAnotherThread) {
    ManualClock clock;
    MainQueue queue(clock);
    std::vector<int> ran;
    std::atomic<bool> onMain{false};
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i)
            queue.post([&, i] {
                ran.push_back(i);
                onMain = queue.isMainThread();
            });
    });
    // The predicate and the posted closures both run on this thread, so ran needs no lock. The
    // worker only posts.
    EXPECT_TRUE(queue.runUntil([&] { return ran.size() == 5; }));
    // The failed case must get here too, hence EXPECT above: destroying a joinable std::thread
    // ends the process.
    worker.join();
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), ran);
    EXPECT_TRUE(onMain);
}

TEST(MainQueue, RunUntilStopsAsSoonAsThePredicateHolds) {
    ManualClock clock;
    MainQueue queue(clock);
    int count = 0;
    for (int i = 0; i < 4; ++i) queue.post([&] { ++count; });
    // The predicate is false at count 0, one drain takes count to 4, and the predicate is asked
    // again only after that.
    EXPECT_TRUE(queue.runUntil([&] { return count >= 1; }));
    EXPECT_EQ(4, count);  // a drain runs everything due, then the predicate is asked
    // Nothing is queued now, so this returns on the predicate alone.
    EXPECT_TRUE(queue.runUntil([] { return true; }));
}

TEST(MainQueue, OnlyTheDrainingThreadIsMain) {
    ManualClock clock;
    MainQueue queue(clock);
    EXPECT_TRUE(queue.isMainThread());  // the creator until someone drains
    // Starts as true so that the false checked below must come from the worker's own assignment.
    bool workerIsMain = true;
    std::thread([&] { workerIsMain = queue.isMainThread(); }).join();
    EXPECT_FALSE(workerIsMain);
}

TEST(ManualClock, NeverGoesBack) {
    ManualClock clock(10);
    clock.advance(5);
    EXPECT_EQ(15, clock.nowMs());
    EXPECT_THROW(clock.advance(-1), std::invalid_argument);
    // The clock stands at 15, so 14 would turn it back. Moving forward to 20 is accepted.
    EXPECT_THROW(clock.set(14), std::invalid_argument);
    clock.set(20);
    EXPECT_EQ(20, clock.nowMs());
}

TEST(DeviceFacts, DefaultsToAPhoneScreenAndTheMachinesOwnFacts) {
    DeviceFacts facts = DeviceFacts::current();
    EXPECT_FALSE(facts.machine.empty());
    // The screen is a fixed default, so exact numbers hold on whatever machine runs the test. The
    // machine name and memory vary, so they are checked only for being present.
    EXPECT_EQ(375, facts.screenWidthPoints);
    EXPECT_EQ(667, facts.screenHeightPoints);
    EXPECT_EQ(2, facts.screenScale);
    EXPECT_GT(facts.physicalMemoryBytes, 0u);
}

TEST(DeviceFacts, AnOverrideIsAnsweredUntilCleared) {
    DeviceFacts fake;
    fake.machine = "iPad7,3";
    fake.screenWidthPoints = 768;
    fake.physicalMemoryBytes = 2147483648u;
    DeviceFacts::setOverride(fake);
    EXPECT_EQ("iPad7,3", DeviceFacts::current().machine);
    EXPECT_EQ(768, DeviceFacts::current().screenWidthPoints);
    // The override is static state shared by the whole process. Without this reset, later tests
    // would still be given the fake device.
    DeviceFacts::setOverride(std::nullopt);
    EXPECT_EQ(DeviceFacts::machineFacts().machine, DeviceFacts::current().machine);
}

}  // namespace
