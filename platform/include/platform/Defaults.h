// User defaults: typed values (text, integer, boolean) by key, kept across
// launches in an XML property list that is rewritten whole, atomically, after
// every change (a crash never leaves half a file, and a new process sees every
// value set before it started).
//
// The application's own defaults live in Library/Preferences/paperon.plist
// (standard()); tests point PAPERON_HOME at a fresh folder and call
// resetStandard() so that the next standard() reads that folder's file, as a
// new process would.
//
// Reading follows the platform's conventions: an absent key gives no text, 0
// and false; an integer read as text is its decimal form, text read as an
// integer is its leading decimal number, and text read as a boolean is true
// for "YES"/"true"/"y"/"t" (any case) or a non-zero number. All members are
// thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "platform/Plist.h"

namespace paperon::platform {

class Defaults {
  public:
    using Value = std::variant<bool, int64_t, std::string>;

    // Reads the file at path when it exists. A file that cannot be read or
    // parsed is left in place, logged, and replaced by the first change.
    explicit Defaults(std::string path);
    Defaults(const Defaults&) = delete;
    Defaults& operator=(const Defaults&) = delete;

    const std::string& path() const { return path_; }

    std::optional<Value> object(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;
    int64_t integer(const std::string& key) const;
    bool boolean(const std::string& key) const;

    // Each change is written through at once; false (with the reason in
    // *error and the system log) when the file could not be written, and the
    // change is then undone in memory too.
    bool setString(const std::string& key, std::string value, std::string* error = nullptr);
    bool setInteger(const std::string& key, int64_t value, std::string* error = nullptr);
    bool setBoolean(const std::string& key, bool value, std::string* error = nullptr);
    bool remove(const std::string& key, std::string* error = nullptr);

    // The application's defaults, made on first use from libraryFolder().
    static std::shared_ptr<Defaults> standard();
    // Forgets the standard object; the next standard() reads the file again.
    static void resetStandard();

  private:
    bool store(const std::string& key, std::optional<Value> value, std::string* error);
    bool writeLocked(std::string* error) const;

    std::string path_;
    mutable std::mutex mutex_;
    std::map<std::string, Value> values_;
    // Values of other kinds (reals, dates, arrays...) another writer put in
    // the file: not readable here, but written back unchanged.
    std::map<std::string, PlistValue> foreign_;
};

}  // namespace paperon::platform
