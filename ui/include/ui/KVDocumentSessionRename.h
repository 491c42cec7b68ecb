// A name the user typed for a session's document, carried with the session
// until it is saved: empty on every session until set, gone with the session.
// Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/KVDocumentSession.h"

namespace Kelvane::Mobile::UI {

// The session's pending name; none when never set or cleared.
std::optional<std::string> rename(
    std::shared_ptr<Kelvane::Mobile::App::KVDocumentSession> const& session);
// Replaces the pending name; nullopt clears it. A null session does nothing.
void setRename(std::shared_ptr<Kelvane::Mobile::App::KVDocumentSession> const& session,
               std::optional<std::string> name);

}  // namespace Kelvane::Mobile::UI
