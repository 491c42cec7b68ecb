// Our stand-in for the platform's camera access right for video: a status the
// host or a test configures, and a request that "asks the user" (answers with
// a configured choice) while the status is not yet determined.
//
// As on the platform, the request's answer arrives on a thread of its own,
// never the main thread: callers move it to their main queue before touching
// views. The status becomes the answer, so a second request asks no more.
//
// Threads: every operation may be called from any thread. REQUIRES: what an
// answer handler touches outlives the answer (tests call waitUntilIdle()
// before tearing their queue down).
#pragma once

#include <functional>

namespace paperon::platform {

// The platform's numbers.
enum class CameraAuthorizationStatus : int {
    NotDetermined = 0,
    Restricted = 1,
    Denied = 2,
    Authorized = 3,
};

class CameraAuthorization {
  public:
    using AccessHandler = std::function<void(bool granted)>;

    // Authorised unless configured otherwise.
    static CameraAuthorizationStatus statusForVideo();
    static void setStatusForVideo(CameraAuthorizationStatus status);
    // The user's choice at the prompt (granted unless configured otherwise).
    static void setRequestAnswer(bool grant);
    // Calls handler on the answer thread with whether access is granted. Only
    // while not determined is the user asked (promptsShown counts it) and the
    // status set to Authorized or Denied by the answer.
    static void requestAccessForVideo(AccessHandler handler);
    static int promptsShown();
    // Blocks until every answer requested so far has been handed over.
    static void waitUntilIdle();
    // Back to authorised, a granting answer and no prompts (tests).
    static void reset();
};

}  // namespace paperon::platform
