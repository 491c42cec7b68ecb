#include "ui/KVDocumentSessionRename.h"

#include <map>
#include <mutex>

namespace Kelvane::Mobile::UI {
namespace {

using Kelvane::Mobile::App::KVDocumentSession;

// Keyed by the session's ownership, so a later session at the same address
// never finds an earlier one's name; names of gone sessions are dropped.
using Names = std::map<std::weak_ptr<KVDocumentSession>, std::string,
                       std::owner_less<std::weak_ptr<KVDocumentSession>>>;

std::mutex namesMutex;
Names& names() {
    static Names table;
    return table;
}

void dropGone(Names& table) {
    for (auto it = table.begin(); it != table.end();)
        it = it->first.expired() ? table.erase(it) : std::next(it);
}

}  // namespace

std::optional<std::string> rename(std::shared_ptr<KVDocumentSession> const& session) {
    if (!session) return std::nullopt;
    std::lock_guard<std::mutex> lock(namesMutex);
    auto found = names().find(session);
    if (found == names().end()) return std::nullopt;
    return found->second;
}

void setRename(std::shared_ptr<KVDocumentSession> const& session, std::optional<std::string> name) {
    if (!session) return;
    std::lock_guard<std::mutex> lock(namesMutex);
    dropGone(names());
    if (name)
        names()[session] = std::move(*name);
    else
        names().erase(session);
}

}  // namespace Kelvane::Mobile::UI
