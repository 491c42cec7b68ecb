/*
 * Delivers named notifications to registered blocks in the order they were added. A mutex guards
 * the entry list, but post calls the blocks with the mutex released, so a block may add or remove
 * observers or post again without deadlock.
 */
#include "platform/ui/NotificationCenter.h"

#include <algorithm>

namespace paperon::platform::ui {

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, Block block) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Token token = next_++;
    entries_.push_back({token, name, std::move(block)});
    return token;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(entries_, [token](Entry const& e) { return e.token == token; });
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<Entry> targets;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto const& e : entries_) {
            // An entry with an empty name receives every notification.
            if (e.name.empty() || e.name == notification.name) targets.push_back(e);
        }
    }
    for (auto const& e : targets) {
        bool stillThere;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Looked up again before each call, so an observer removed by an earlier block is
            // skipped. One added meanwhile isn't in targets and waits for the next post.
            stillThere = std::any_of(entries_.begin(), entries_.end(),
                                     [&](Entry const& x) { return x.token == e.token; });
        }
        if (stillThere && e.block) e.block(notification);
    }
}

size_t NotificationCenter::observerCount(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(),
                                             [&](Entry const& e) { return e.name == name; }));
}

}  // namespace paperon::platform::ui
