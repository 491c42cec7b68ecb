// Named notifications delivered synchronously, in registration order, on
// the thread that posts (as the platform's default centre does). An observer
// added while a post runs is called from the next post; one removed while a
// post runs is not called again.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace paperon::platform::ui {

struct Notification {
    std::string name;
    std::any object;                           // the sender, if any
    std::map<std::string, std::any> userInfo;  // extra values, if any
};

// Names the screens observe.
inline constexpr const char* kDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kDidBecomeActiveNotification =
    "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kWillResignActiveNotification =
    "UIApplicationWillResignActiveNotification";
inline constexpr const char* kOrientationDidChangeNotification =
    "UIDeviceOrientationDidChangeNotification";

class NotificationCenter {
  public:
    using Token = uint64_t;
    using Block = std::function<void(const Notification&)>;

    // An empty name observes every notification. Returns the token to remove it with.
    Token addObserver(const std::string& name, Block block);
    void removeObserver(Token token);
    void post(const Notification& notification);
    void post(const std::string& name) { post(Notification{name, {}, {}}); }
    size_t observerCount(const std::string& name) const;

  private:
    struct Entry {
        Token token;
        std::string name;
        Block block;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    Token next_ = 1;
};

}  // namespace paperon::platform::ui
