/*
 * Keeps typed settings in memory and in a property list file. The constructor loads the file, the
 * getters convert between text, integer and boolean as they read, and each change goes through
 * store(), which rewrites the whole file and restores memory if that fails. Entries of other kinds
 * are held apart in foreign_ so that a rewrite does not lose them. standard() shares one instance
 * across the process.
 */
#include "platform/Defaults.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/AppFolders.h"
#include "platform/Plist.h"
#include "platform/SystemLog.h"

namespace paperon::platform {
namespace {

// Guards only the shared pointer; the settings themselves are protected by each instance's own
// mutex.
std::mutex standardMutex;
std::shared_ptr<Defaults> standardDefaults;

// The leading decimal number of a text, as the platform reads text as a number.
int64_t leadingInteger(const std::string& text) {
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would be
    // mistaken for a new one. "12abc" gives 12, "abc" gives 0, and a number out of range is held
    // at the nearest limit.
    errno = 0;
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    return errno == ERANGE ? (value < 0 ? INT64_MIN : INT64_MAX) : static_cast<int64_t>(value);
}

// Only the first character after blanks or the leading number decides: " Yes", "t" and "-1" are
// true, while "no", "0" and blank text are false.
bool textIsTrue(const std::string& text) {
    size_t start = text.find_first_not_of(" \t\n");
    if (start == std::string::npos) return false;
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[start])));
    return c == 'y' || c == 't' || leadingInteger(text.substr(start)) != 0;
}

std::optional<Defaults::Value> fromPlist(const PlistValue& value) {
    switch (value.kind()) {
        case PlistValue::Kind::String:
            return value.asString();
        case PlistValue::Kind::Integer:
            return value.asInteger();
        case PlistValue::Kind::Boolean:
            return value.asBoolean();
        default:
            return std::nullopt;  // kept as they are, not read
    }
}

PlistValue toPlist(const Defaults::Value& value) {
    if (auto* b = std::get_if<bool>(&value)) return PlistValue::boolean(*b);
    if (auto* i = std::get_if<int64_t>(&value)) return PlistValue::integer(*i);
    return PlistValue::string(std::get<std::string>(value));
}

}  // namespace

Defaults::Defaults(std::string path) : path_(std::move(path)) {
    std::error_code missing;
    // A missing file is an ordinary empty start and is not logged. The two failures below also
    // start empty but leave a log line, and the next successful store() then writes the file anew.
    if (!std::filesystem::exists(path_, missing)) return;
    PlistValue root;
    std::string error;
    if (!readPlistFile(path_, root, &error)) {
        writeSystemLog("user defaults unreadable, starting empty: " + error);
        return;
    }
    if (!root.isDictionary()) {
        writeSystemLog("user defaults are not a dictionary, starting empty: " + path_);
        return;
    }
    for (auto const& [key, value] : root.asDictionary()) {
        // Each key read goes into just one of the two maps, which writeLocked() depends on when it
        // joins them.
        if (auto read = fromPlist(value))
            values_.emplace(key, std::move(*read));
        else
            foreign_.emplace(key, value);
    }
}

// Returns a copy, so the typed getters convert it after the lock is released.
std::optional<Defaults::Value> Defaults::object(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> Defaults::string(const std::string& key) const {
    auto value = object(key);
    if (!value) return std::nullopt;
    if (auto* s = std::get_if<std::string>(&*value)) return *s;
    if (auto* i = std::get_if<int64_t>(&*value)) return std::to_string(*i);
    // A boolean reads as "1" or "0", not as a word, which integer() and boolean() would understand
    // equally if it were stored back as text.
    return std::get<bool>(*value) ? "1" : "0";
}

// An absent key, a foreign entry and text without a leading number all read as 0; object() tells
// an absent or foreign key from a stored 0.
int64_t Defaults::integer(const std::string& key) const {
    auto value = object(key);
    if (!value) return 0;
    if (auto* i = std::get_if<int64_t>(&*value)) return *i;
    if (auto* b = std::get_if<bool>(&*value)) return *b ? 1 : 0;
    return leadingInteger(std::get<std::string>(*value));
}

bool Defaults::boolean(const std::string& key) const {
    auto value = object(key);
    if (!value) return false;
    if (auto* b = std::get_if<bool>(&*value)) return *b;
    if (auto* i = std::get_if<int64_t>(&*value)) return *i != 0;
    return textIsTrue(std::get<std::string>(*value));
}

bool Defaults::setString(const std::string& key, std::string value, std::string* error) {
    return store(key, Value(std::move(value)), error);
}

bool Defaults::setInteger(const std::string& key, int64_t value, std::string* error) {
    return store(key, Value(value), error);
}

bool Defaults::setBoolean(const std::string& key, bool value, std::string* error) {
    return store(key, Value(value), error);
}

bool Defaults::remove(const std::string& key, std::string* error) {
    // No value means removal. Removing an unknown key still rewrites the file and succeeds if the
    // write does.
    return store(key, std::nullopt, error);
}

bool Defaults::store(const std::string& key, std::optional<Value> value, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Memory keeps matching the file: a change the file did not take is
    // undone, so a value it cannot carry (a key that is not UTF-8) never
    // blocks later writes.
    auto savedValues = values_;
    auto savedForeign = foreign_;
    // A new value replaces a foreign entry of the same key, and a removal drops it. Left in place,
    // it would win in writeLocked(), whose emplace() does not overwrite.
    foreign_.erase(key);
    if (value)
        values_.insert_or_assign(key, std::move(*value));
    else
        values_.erase(key);
    // Collected locally so that the log gets the reason even when the caller passes no error
    // pointer.
    std::string reason;
    if (writeLocked(&reason)) return true;
    values_ = std::move(savedValues);
    foreign_ = std::move(savedForeign);
    writeSystemLog("user defaults not written: " + reason);
    if (error) *error = reason;
    return false;
}

// REQUIRES: mutex_ held, so that two writers never interleave their files.
bool Defaults::writeLocked(std::string* error) const {
    PlistValue::Dictionary items = foreign_;
    for (auto const& [key, value] : values_) items.emplace(key, toPlist(value));
    std::error_code made;
    std::filesystem::path folder = std::filesystem::path(path_).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, made);
    // The error code decides, not the return value: create_directories() also returns false when
    // the folder already exists. With no parent folder the code stays clear.
    if (made) {
        if (error) *error = "cannot create " + folder.string() + ": " + made.message();
        return false;
    }
    return writePlistFile(path_, PlistValue::dictionary(std::move(items)), error);
}

std::shared_ptr<Defaults> Defaults::standard() {
    // Held through creation, so two first callers cannot end up with separate instances writing
    // over each other's file.
    std::lock_guard<std::mutex> lock(standardMutex);
    if (!standardDefaults)
        standardDefaults =
            std::make_shared<Defaults>(libraryFolder() + "/Preferences/paperon.plist");
    return standardDefaults;
}

// Holders of the old instance keep it alive and usable; the next standard() call builds a new one
// from the file.
void Defaults::resetStandard() {
    std::lock_guard<std::mutex> lock(standardMutex);
    standardDefaults.reset();
}

}  // namespace paperon::platform
