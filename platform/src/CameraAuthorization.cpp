/*
 * Simulates the camera permission prompt with a settable status and a preset answer. Requests are
 * queued to a single worker thread, which settles the status and calls the handlers one at a time
 * in request order, while the other calls read or change the same state directly under the
 * broker's mutex. Handlers therefore run on the worker, not on the caller's thread.
 */
#include "platform/CameraAuthorization.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace paperon::platform {
namespace {

// The access state and the thread that hands out answers. Made on first use
// and kept until the process ends; its destructor answers what is queued.
class Broker {
  public:
    Broker() : worker_([this] { run(); }) {}
    ~Broker() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        worker_.join();
    }

    std::mutex mutex_;
    CameraAuthorizationStatus status_ = CameraAuthorizationStatus::Authorized;
    bool answer_ = true;
    int prompts_ = 0;

    void enqueue(std::function<void()> job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_all();
    }

    void waitUntilIdle() {
        std::unique_lock<std::mutex> lock(mutex_);
        // An empty queue is not enough, since a running job has already left it; busy_ covers that
        // gap. Calling this from a handler would block forever, because busy_ stays true until the
        // handler returns.
        idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
    }

  private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;  // stopping with nothing left
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            busy_ = true;
            // The job locks mutex_ itself, and the mutex is not recursive, so it must be released
            // here. This also lets a handler make further requests.
            lock.unlock();
            job();
            lock.lock();
            busy_ = false;
            if (jobs_.empty()) idle_.notify_all();
        }
    }

    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    // Declared last so that the thread starts only after the mutex, queue and flags it uses are
    // initialised.
    std::thread worker_;
};

Broker& broker() {
    static Broker instance;
    return instance;
}

}  // namespace

CameraAuthorizationStatus CameraAuthorization::statusForVideo() {
    std::lock_guard<std::mutex> lock(broker().mutex_);
    return broker().status_;
}

void CameraAuthorization::setStatusForVideo(CameraAuthorizationStatus status) {
    std::lock_guard<std::mutex> lock(broker().mutex_);
    broker().status_ = status;
}

void CameraAuthorization::setRequestAnswer(bool grant) {
    std::lock_guard<std::mutex> lock(broker().mutex_);
    broker().answer_ = grant;
}

void CameraAuthorization::requestAccessForVideo(AccessHandler handler) {
    Broker& b = broker();
    b.enqueue([&b, handler = std::move(handler)] {
        bool granted;
        {
            std::lock_guard<std::mutex> lock(b.mutex_);
            // Decided when the job runs, not when it is queued: of two requests made while
            // NotDetermined, the first counts a prompt and settles the status, and the second just
            // reports it.
            if (b.status_ == CameraAuthorizationStatus::NotDetermined) {
                ++b.prompts_;
                b.status_ = b.answer_ ? CameraAuthorizationStatus::Authorized
                                      : CameraAuthorizationStatus::Denied;
            }
            granted = b.status_ == CameraAuthorizationStatus::Authorized;
        }
        // A request without a handler still settles the status and counts its prompt.
        if (!handler) return;
        try {
            handler(granted);
        } catch (...) {
            // An answer thread that threw would end the process.
        }
    });
}

int CameraAuthorization::promptsShown() {
    std::lock_guard<std::mutex> lock(broker().mutex_);
    return broker().prompts_;
}

void CameraAuthorization::waitUntilIdle() { broker().waitUntilIdle(); }

// Leaves queued requests in place; they will be answered from the restored state.
void CameraAuthorization::reset() {
    std::lock_guard<std::mutex> lock(broker().mutex_);
    broker().status_ = CameraAuthorizationStatus::Authorized;
    broker().answer_ = true;
    broker().prompts_ = 0;
}

}  // namespace paperon::platform
