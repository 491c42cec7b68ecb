// What the screen tests share: a fresh app home with the standard user
// defaults read from it, and the string table from a bundle folder of the
// test's choice.
#pragma once

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/MainQueue.h"
#include "platform/Strings.h"
#include "platform/ui/Application.h"
#include "test_support.h"

namespace paperon::test {

// Sets an environment variable for one scope.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (saved_)
            setenv(name_, saved_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const char* name_;
    std::optional<std::string> saved_;
};

// A fresh home (so the standard defaults start empty) and a bundle holding
// the given strings file; both singletons are read again inside and after.
class ScreenEnvironment {
  public:
    explicit ScreenEnvironment(const std::string& strings)
        : bundle_("PAPERON_BUNDLE_DIR", bundleDir_.path().string()) {
        std::ofstream(bundleDir_.file("Localizable.strings")) << strings;
        reset();
    }
    // The string table the program ships.
    static std::string shippedStrings() {
        auto bytes = readFile(sourceDir() / "ui" / "resources" / "Localizable.strings");
        return {bytes.begin(), bytes.end()};
    }
    ~ScreenEnvironment() { reset(); }

    const std::filesystem::path& home() const { return home_.path(); }
    std::string defaultsPath() const {
        return (home_.path() / "Library/Preferences/paperon.plist").string();
    }

  private:
    static void reset() {
        platform::Defaults::resetStandard();
        platform::Strings::resetShared();
    }

    ScopedPaperonHome home_;
    ScopedTempDir bundleDir_;
    ScopedVariable bundle_;
};

// The view kit on a manual clock (the test thread is the main thread), in a
// fresh home with the shipped string table.
class KitTest : public ::testing::Test {
  protected:
    platform::ManualClock clock_{0};
    platform::MainQueue queue_{clock_};
    std::unique_ptr<platform::ui::Application> app_ =
        std::make_unique<platform::ui::Application>(queue_);
    ScreenEnvironment environment_{ScreenEnvironment::shippedStrings()};

    // Moves the clock on by ms and runs what came due.
    void advance(int64_t ms) {
        clock_.advance(ms);
        queue_.drain();
    }
};

}  // namespace paperon::test
