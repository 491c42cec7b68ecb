/*
 * Reads string tables written as quoted key and value pairs, and answers lookups from them. load
 * reads a file and hands its bytes to parse, which runs a Parser over them and reports the first
 * fault with its line number. shared does this once for the program's own table and keeps the
 * result behind a mutex until resetShared drops it.
 */
#include "platform/Strings.h"

#include <mutex>
#include <vector>

#include "platform/AppFolders.h"
#include "platform/Files.h"
#include "platform/SystemLog.h"

namespace paperon::platform {
namespace {

// A shipped table is a few kilobytes; anything near this is not one.
constexpr size_t kMaxFileBytes = 4u << 20;

// A single-use cursor over the text. A step that fails records its fault and returns false, and
// run turns that into a message with the line reached. The text is viewed, not copied, so it must
// outlive the parser.
class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    // Entries gather in a local table that is moved out at the end, so a failed parse leaves the
    // caller's table as it was. The last entry needs its semicolon like the others.
    bool run(Strings::Table& table, std::string* error) {
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;  // a byte-order mark some editors add
        Strings::Table parsed;
        while (skipBlanksAndComments()) {
            if (atEnd()) break;
            std::string key, value;
            if (!quoted(key) || !expect('=') || !quoted(value) || !expect(';')) return fail(error);
            parsed.insert_or_assign(std::move(key), std::move(value));  // the last entry wins
        }
        // An unterminated block comment also ends the loop, and the recorded fault is what tells
        // that from a normal end of text.
        if (!fault_.empty()) return fail(error);
        table = std::move(parsed);
        return true;
    }

  private:
    bool atEnd() const { return pos_ >= text_.size(); }

    bool fail(std::string* error) {
        if (error) *error = "strings file, line " + std::to_string(line_) + ": " + fault_;
        return false;
    }
    bool fault(const char* what) {
        if (fault_.empty()) fault_ = what;
        return false;
    }

    // Counts newlines on the way so that error messages name the right line. The caller must have
    // checked atEnd() first.
    void advance() {
        if (text_[pos_] == '\n') ++line_;
        ++pos_;
    }

    // Skips blanks and comments; false on an unterminated block comment.
    bool skipBlanksAndComments() {
        while (!atEnd()) {
            char c = text_[pos_];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                advance();
            } else if (text_.substr(pos_, 2) == "//") {
                while (!atEnd() && text_[pos_] != '\n') advance();
            } else if (text_.substr(pos_, 2) == "/*") {
                size_t end = text_.find("*/", pos_ + 2);
                if (end == std::string_view::npos) return fault("unterminated comment");
                while (pos_ < end + 2) advance();
            } else {
                break;
            }
        }
        return true;
    }

    bool expect(char wanted) {
        if (!skipBlanksAndComments()) return false;
        if (atEnd() || text_[pos_] != wanted)
            return fault(wanted == '=' ? "expected '='" : "expected ';'");
        advance();
        return true;
    }

    // Appends to out, which run passes in empty. Bytes other than escapes are copied as they
    // stand, raw newlines included.
    bool quoted(std::string& out) {
        if (!skipBlanksAndComments()) return false;
        if (atEnd() || text_[pos_] != '"') return fault("expected a quoted string");
        advance();
        while (!atEnd() && text_[pos_] != '"') {
            char c = text_[pos_];
            advance();
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            // A backslash at the very end of the text leaves the string open, which the check
            // after the loop reports.
            if (atEnd()) break;
            char e = text_[pos_];
            advance();
            switch (e) {
                case 'n':
                    out.push_back('\n');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case '"':
                case '\\':
                case '\'':
                    out.push_back(e);
                    break;
                default:
                    return fault("unknown escape");
            }
        }
        if (atEnd()) return fault("unterminated string");
        advance();
        return true;
    }

    std::string_view text_;
    size_t pos_ = 0;
    int line_ = 1;
    std::string fault_;
};

std::mutex sharedMutex;
std::shared_ptr<const Strings> sharedTable;

}  // namespace

bool Strings::parse(std::string_view text, Table& table, std::string* error) {
    return Parser(text).run(table, error);
}

bool Strings::load(const std::string& path, Table& table, std::string* error) {
    std::vector<unsigned char> bytes;
    std::string reason;
    if (!readWholeFile(path, kMaxFileBytes, bytes, &reason)) {
        if (error) *error = path + ": " + reason;
        return false;
    }
    // Points into bytes, which stays alive until parse returns; the table holds copies.
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!parse(text, table, &reason)) {
        if (error) *error = path + ": " + reason;
        return false;
    }
    return true;
}

std::string Strings::localized(std::string_view key) const {
    auto found = table_.find(key);
    return found == table_.end() ? std::string(key) : found->second;
}

// The lock is held while the file is read, so callers arriving together wait and get the same
// table.
std::shared_ptr<const Strings> Strings::shared() {
    std::lock_guard<std::mutex> lock(sharedMutex);
    if (!sharedTable) {
        Table table;
        std::string error;
        std::string folder = bundleFolder();
        if (folder.empty() || !load(folder + "/Localizable.strings", table, &error))
            writeSystemLog("string table unavailable, keys shown as they are: " + error);
        // After a failure the table is still empty and is kept all the same, so the file is not
        // tried again until resetShared().
        sharedTable = std::make_shared<const Strings>(std::move(table));
    }
    return sharedTable;
}

// Callers that hold the old pointer keep a usable table; the next shared() reads the file again.
void Strings::resetShared() {
    std::lock_guard<std::mutex> lock(sharedMutex);
    sharedTable.reset();
}

}  // namespace paperon::platform
