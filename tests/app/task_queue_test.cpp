// The task queue's scheduling: strict priority, FIFO per priority, level and
// suspend gating, the drain barrier, stopping, and tasks that throw. Tests
// synchronise only through gates the tasks wait on and marker tasks whose
// completion they wait for: no sleeps.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/TaskQueue.h"
#include "app_test_support.h"
#include "common/Exception.h"

namespace {

using Kelvane::Mobile::App::TaskPriority;
using Kelvane::Mobile::App::TaskQueue;
using paperon::test::app::CapturedLog;

// The order in which tasks ran, written from the worker.
class Journal {
  public:
    // Called on the worker thread while the test thread may be reading, so both sides take the
    // mutex.
    void add(std::string entry) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    // Returns a copy made under the lock, so a test can compare it while the worker is still
    // appending.
    std::vector<std::string> entries() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

// A task that announces it has started, then blocks until opened.
class Gate {
  public:
    std::function<void()> task(Journal& journal, std::string name) {
        // The task holds references to the gate and the journal. Tests declare both after the
        // queue, so they are destroyed before it, and the task must have finished by then.
        return [this, &journal, name] {
            // A promise accepts one value, so each gate serves a single run of a single task; a
            // second run would throw std::future_error.
            started_.set_value();
            opened_.wait();
            journal.add(name);
        };
    }
    // get_future may be called once per promise, so wait for the start once per gate.
    void waitStarted() { started_.get_future().wait(); }
    void open() { open_.set_value(); }

  private:
    std::promise<void> started_;
    std::promise<void> open_;
    // Initialised from open_, so it must stay declared after it: members are initialised in
    // declaration order.
    std::shared_future<void> opened_ = open_.get_future().share();
};

// Queues a marker at the given priority and waits until it has run; every
// task the worker would take before it has run by then.
void runThrough(TaskQueue& queue, TaskPriority priority = TaskPriority::Priority2) {
    // The priority must be one the queue currently serves, and the queue must not be suspended;
    // otherwise the marker stays queued and this wait does not end.
    std::promise<void> done;
    queue.enqueue([&done] { done.set_value(); }, priority);
    done.get_future().wait();
}

std::function<void()> record(Journal& journal, std::string name) {
    return [&journal, name] { journal.add(name); };
}

using Entries = std::vector<std::string>;

TEST(TaskQueue, UrgentTaskQueuedDuringALowOneRunsNextThenEachPriorityInOrder) {
    TaskQueue queue;
    Journal journal;
    Gate gate;
    queue.enqueue(gate.task(journal, "A2"), TaskPriority::Priority2);
    // With the worker held inside A2, the next six tasks are all queued before it chooses again,
    // which makes the expected order deterministic.
    gate.waitStarted();
    queue.enqueue(record(journal, "B2"), TaskPriority::Priority2);
    queue.enqueue(record(journal, "C1"), TaskPriority::Priority1);
    queue.enqueue(record(journal, "D2"), TaskPriority::Priority2);
    queue.enqueue(record(journal, "E1"), TaskPriority::Priority1);
    queue.enqueue(record(journal, "F0"), TaskPriority::Priority0);
    queue.enqueue(record(journal, "G0"), TaskPriority::Priority0);
    gate.open();
    // The marker has the lowest priority and is queued last, so it runs after B2 and D2.
    runThrough(queue);
    EXPECT_EQ((Entries{"A2", "F0", "G0", "C1", "E1", "B2", "D2"}), journal.entries());
    EXPECT_TRUE(queue.empty());
}

TEST(TaskQueue, MinimumLevelHoldsBackLessUrgentTasksUntilRaised) {
    TaskQueue queue;
    Journal journal;
    queue.setMinimumLevel(TaskPriority::Priority0);
    EXPECT_EQ(TaskPriority::Priority0, queue.minimumLevel());
    queue.enqueue(record(journal, "2"), TaskPriority::Priority2);
    queue.enqueue(record(journal, "1"), TaskPriority::Priority1);
    queue.enqueue(record(journal, "0"), TaskPriority::Priority0);
    // The marker must be Priority0 here: at the default Priority2 it would be held back itself and
    // the wait would hang.
    runThrough(queue, TaskPriority::Priority0);
    EXPECT_EQ((Entries{"0"}), journal.entries());
    // workToDo counts only what the current level admits, while empty also sees the two tasks held
    // back.
    EXPECT_FALSE(queue.workToDo());
    EXPECT_FALSE(queue.empty());

    queue.setMinimumLevel(TaskPriority::Priority1);
    runThrough(queue, TaskPriority::Priority1);
    EXPECT_EQ((Entries{"0", "1"}), journal.entries());

    queue.setMinimumLevel(static_cast<TaskPriority>(-1));  // serves nothing
    queue.enqueue(record(journal, "0b"), TaskPriority::Priority0);
    EXPECT_FALSE(queue.workToDo());
    // The drain gives the worker its chance to take 0b wrongly; the count staying at 2 shows that
    // it did not.
    queue.drainQueue();
    EXPECT_EQ(2u, journal.entries().size());

    queue.setMinimumLevel(TaskPriority::Priority2);
    runThrough(queue);
    // 0b overtakes 2 although 2 was queued first, because held-back tasks still run by priority
    // once admitted.
    EXPECT_EQ((Entries{"0", "1", "0b", "2"}), journal.entries());
}

TEST(TaskQueue, SuspendedQueueKeepsTasksAndResumesInPriorityOrder) {
    TaskQueue queue;
    Journal journal;
    // Suspended before the first enqueue, so the worker cannot take a task before all three are
    // queued.
    queue.suspend(true);
    EXPECT_TRUE(queue.suspended());
    queue.enqueue(record(journal, "2"), TaskPriority::Priority2);
    queue.enqueue(record(journal, "1"), TaskPriority::Priority1);
    queue.enqueue(record(journal, "0"), TaskPriority::Priority0);
    EXPECT_FALSE(queue.workToDo());
    // Draining a suspended queue is a barrier like any other and must leave
    // the worker alive and the queue suspended.
    queue.drainQueue();
    EXPECT_TRUE(queue.suspended());
    EXPECT_TRUE(journal.entries().empty());
    queue.suspend(false);
    EXPECT_FALSE(queue.suspended());
    runThrough(queue);
    EXPECT_EQ((Entries{"0", "1", "2"}), journal.entries());
}

TEST(TaskQueue, DrainWaitsForTheRunningTaskAndLeavesQueuedTasksQueued) {
    TaskQueue queue;
    Journal journal;
    Gate gate;
    std::atomic<bool> drainReturned{false};
    // Starts as true so that the check below fails if the task never stores what it saw.
    std::atomic<bool> drainSeenByTask{true};
    queue.enqueue(
        [&] {
            // Runs the gate's task inline, so this task blocks until the gate opens and then reads
            // the flag as its last step.
            gate.task(journal, "running")();
            drainSeenByTask = drainReturned.load();
        },
        TaskPriority::Priority0);
    gate.waitStarted();
    // Keeps the Priority1 task below from running once the gate opens, so it must still be queued
    // after the drain.
    queue.setMinimumLevel(TaskPriority::Priority0);
    queue.enqueue(record(journal, "queued"), TaskPriority::Priority1);
    std::thread drainer([&] {
        queue.drainQueue();
        drainReturned = true;
    });
    // The gate may open before the drainer reaches drainQueue. The expectations hold either way,
    // since the flag is set after the drain returns.
    gate.open();
    drainer.join();
    EXPECT_FALSE(drainSeenByTask);  // drainQueue returned only after the task
    EXPECT_EQ((Entries{"running"}), journal.entries());
    EXPECT_FALSE(queue.empty());
    queue.setMinimumLevel(TaskPriority::Priority2);
    runThrough(queue);
    EXPECT_EQ((Entries{"running", "queued"}), journal.entries());
}

TEST(TaskQueue, DrainOnAnIdleQueueReturnsAndTheWorkerGoesOn) {
    TaskQueue queue;
    Journal journal;
    for (int i = 0; i < 3; ++i) queue.drainQueue();
    queue.stop();  // parks the worker until the next drain
    queue.enqueue(record(journal, "after stop"), TaskPriority::Priority0);
    queue.drainQueue();
    runThrough(queue);
    EXPECT_EQ((Entries{"after stop"}), journal.entries());
}

TEST(TaskQueue, ConcurrentDrainsAllReturn) {
    TaskQueue queue;
    Journal journal;
    std::vector<std::thread> drainers;
    for (int i = 0; i < 4; ++i) drainers.emplace_back([&] { queue.drainQueue(); });
    // Drains and enqueues may interleave in any order, so the test checks the number of entries
    // and that every drainer can be joined.
    for (int i = 0; i < 4; ++i) queue.enqueue(record(journal, "t"), TaskPriority::Priority1);
    for (auto& drainer : drainers) drainer.join();
    runThrough(queue);
    EXPECT_EQ(4u, journal.entries().size());
}

TEST(TaskQueue, DrainFromATaskReturnsAtOnce) {
    TaskQueue queue;
    Journal journal;
    queue.enqueue(
        [&] {
            // This runs on the worker itself, so waiting for the running task to finish would be
            // waiting for itself forever.
            queue.drainQueue();
            journal.add("drained inside");
        },
        TaskPriority::Priority0);
    runThrough(queue);
    EXPECT_EQ((Entries{"drained inside"}), journal.entries());
}

TEST(TaskQueue, TasksQueuedFromATaskRunInTheirTurn) {
    TaskQueue queue;
    Journal journal;
    queue.enqueue(
        [&] {
            queue.enqueue(record(journal, "child2"), TaskPriority::Priority2);
            queue.enqueue(record(journal, "child0"), TaskPriority::Priority0);
            // Logged before either child although child0 is more urgent: the single worker
            // finishes the parent before taking another task.
            journal.add("parent");
        },
        TaskPriority::Priority1);
    runThrough(queue);  // the parent has run, and queued its children
    runThrough(queue);  // behind a priority-2 child queued after the first marker
    EXPECT_EQ((Entries{"parent", "child0", "child2"}), journal.entries());
}

TEST(TaskQueue, ThrowingTasksAreDroppedLoggedAndTheWorkerLivesOn) {
    CapturedLog log;
    TaskQueue queue;
    Journal journal;
    queue.enqueue([] { throw std::runtime_error("disk full"); }, TaskPriority::Priority0);
    queue.enqueue([] { throw Kelvane::Mobile::IOException("cannot read page"); },
                  TaskPriority::Priority0);
    queue.enqueue([] { throw std::logic_error("bad state"); }, TaskPriority::Priority0);
    // Not derived from std::exception, so there is no message to log and the line says "unknown
    // exception".
    queue.enqueue([] { throw 42; }, TaskPriority::Priority0);
    // Same priority as the four throwing tasks and queued after them, so its entry proves the
    // worker outlived all four.
    queue.enqueue(record(journal, "next"), TaskPriority::Priority0);
    runThrough(queue);
    EXPECT_EQ((Entries{"next"}), journal.entries());
    auto lines = log.linesContaining("Failure in TaskQueue::processTask");
    ASSERT_EQ(4u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("std::runtime_error\ndisk full"));
    EXPECT_NE(std::string::npos, lines[1].find("cannot read page"));
    EXPECT_NE(std::string::npos, lines[2].find("std::logic_error\nbad state"));
    EXPECT_NE(std::string::npos, lines[3].find("unknown exception"));
}

TEST(TaskQueue, WaitUntilStoppedLetsTheRunningTaskFinish) {
    TaskQueue queue;
    Journal journal;
    Gate gate;
    std::atomic<bool> stopReturned{false};
    std::atomic<bool> stopSeenByTask{true};
    queue.enqueue(
        [&] {
            gate.task(journal, "running")();
            stopSeenByTask = stopReturned.load();
        },
        TaskPriority::Priority0);
    gate.waitStarted();
    // Needs its own thread: waitUntilStopped blocks until the task ends, and the task waits for
    // the gate this thread opens.
    std::thread stopper([&] {
        queue.waitUntilStopped();
        stopReturned = true;
    });
    gate.open();
    stopper.join();
    EXPECT_FALSE(stopSeenByTask);
    EXPECT_EQ((Entries{"running"}), journal.entries());
}

TEST(TaskQueue, StoppedQueueRunsNothingQueuedAndDrainsReturn) {
    TaskQueue queue;
    Journal journal;
    queue.setMinimumLevel(TaskPriority::Priority0);
    queue.enqueue(record(journal, "held back"), TaskPriority::Priority1);
    queue.waitUntilStopped();  // joins the worker
    // Now the level admits both tasks, so only the ended worker can keep them from running.
    queue.setMinimumLevel(TaskPriority::Priority2);
    queue.enqueue(record(journal, "after end"), TaskPriority::Priority0);
    queue.drainQueue();
    // Stopping again after the worker was joined must return too.
    queue.waitUntilStopped();
    EXPECT_TRUE(journal.entries().empty());
    EXPECT_FALSE(queue.empty());
}

TEST(TaskQueue, DestroyingAQueueDestroysQueuedTasksUnrun) {
    Journal journal;
    auto owned = std::make_shared<int>(7);
    std::weak_ptr<int> watch = owned;
    {
        TaskQueue queue;
        queue.suspend(true);
        queue.enqueue([&journal, owned] { journal.add("ran"); }, TaskPriority::Priority0);
        // Leaves the copy captured by the queued task as the sole owner, so watch expires exactly
        // when the queue destroys that task.
        owned.reset();
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(journal.entries().empty());
}

TEST(TaskQueue, RefusesAPriorityOutsideTheThree) {
    TaskQueue queue;
    EXPECT_THROW(queue.enqueue([] {}, static_cast<TaskPriority>(3)),
                 Kelvane::Mobile::InvalidArgumentException);
    // The value setMinimumLevel takes to mean "serve nothing" is refused as a task's priority.
    EXPECT_THROW(queue.enqueue([] {}, static_cast<TaskPriority>(-1)),
                 Kelvane::Mobile::InvalidArgumentException);
    // A refused task must not be left in the queue.
    EXPECT_TRUE(queue.empty());
}

}  // namespace
