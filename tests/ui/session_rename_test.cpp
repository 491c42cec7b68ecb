// The pending name a session carries: none until set, replaced and cleared,
// one per session, and gone with its session.
#include <gtest/gtest.h>

#include "app/AppCore.h"
#include "app/Device.h"
#include "platform/MainQueue.h"
#include "queue_app_core.h"
#include "test_support.h"
#include "ui/KVDocumentSessionRename.h"

namespace {

using Kelvane::Mobile::App::KVDocumentSession;
using Kelvane::Mobile::UI::rename;
using Kelvane::Mobile::UI::setRename;

using QueueCore = paperon::test::QueueAppCore;

TEST(SessionRename, APendingNameIsPerSessionAndGoesWithIt) {
    paperon::test::ScopedPaperonHome home;
    paperon::platform::ManualClock clock;
    paperon::platform::MainQueue main(clock);
    QueueCore core(main);
    auto first = KVDocumentSession::createNewDocument(&core);
    auto second = KVDocumentSession::createSessionForEdit(&core);
    EXPECT_FALSE(rename(first).has_value());
    setRename(first, "Tax 2026");
    EXPECT_EQ("Tax 2026", rename(first).value_or(""));
    EXPECT_FALSE(rename(second).has_value());
    setRename(first, "Tax 2027");
    EXPECT_EQ("Tax 2027", rename(first).value_or(""));
    setRename(first, std::nullopt);
    EXPECT_FALSE(rename(first).has_value());
    setRename(second, "Letters");
    second.reset();
    // A new session (possibly at the old one's address) starts without a name.
    auto third = KVDocumentSession::createNewDocument(&core);
    EXPECT_FALSE(rename(third).has_value());
    EXPECT_FALSE(rename(nullptr).has_value());
}

}  // namespace
