// The framework's string table: texts by key from a shipped
// "Localizable.strings" file, read once. A key the table lacks is its own
// text, so a missing translation shows the key instead of nothing.
//
// File format (UTF-8): entries `"key" = "value";`, blanks and line breaks
// anywhere between tokens, /* block */ and // line comments, and the escapes
// \" \\ \n \t \r inside quotes. A file that breaks the format is refused as a
// whole with the line of the fault, never half read.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace paperon::platform {

class Strings {
  public:
    using Table = std::map<std::string, std::string, std::less<>>;

    Strings() = default;
    explicit Strings(Table table) : table_(std::move(table)) {}

    // Parses the text of a strings file into *table (replaced only on
    // success). False, with the reason and line in *error, on a fault.
    static bool parse(std::string_view text, Table& table, std::string* error);
    // Reads and parses a file of at most 4 MiB.
    static bool load(const std::string& path, Table& table, std::string* error);

    // The text of key, or key itself when the table has none.
    std::string localized(std::string_view key) const;
    const Table& table() const { return table_; }

    // The table of bundleFolder()/Localizable.strings, read on first use; a
    // missing or broken file gives an empty table (every key is its own
    // text) and a line in the system log. Thread-safe.
    static std::shared_ptr<const Strings> shared();
    // Drops the shared table so the next shared() reads the file again (tests
    // that point the bundle elsewhere).
    static void resetShared();

  private:
    Table table_;
};

}  // namespace paperon::platform
