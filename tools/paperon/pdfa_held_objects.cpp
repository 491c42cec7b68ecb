/*
 * Parses the classic cross-reference tables out of a file's raw bytes and uses them to tell why an
 * object at a given offset stands outside the document. The constructor finds the last startxref
 * and calls readSection for one section after another, newest first, following the Prev offset
 * each call returns and filling entries_. outsideReason then looks a number up there and asks
 * objectStartsAt what the listed offset leads to. One section that cannot be read discards all
 * entries and leaves known_ false, so each query answers "held".
 */
#include "pdfa_held_objects.h"

#include <cstring>
#include <limits>
#include <set>

namespace paperon::tools {
namespace {

bool IsWhite(unsigned char c) {
    return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}
// strchr also finds the terminating zero of its string, so a NUL byte has to be ruled out first.
bool IsDelimiter(unsigned char c) { return c != 0 && std::strchr("()<>[]{}/%", c) != nullptr; }

// Reads the tokens of one section from a position that always advances.
class Cursor {
  public:
    Cursor(const std::string& bytes, size_t at) : b_(bytes), at_(at) {}

    size_t at() const { return at_; }
    size_t left() const { return b_.size() - at_; }
    unsigned char peek(size_t ahead = 0) const {
        return at_ + ahead < b_.size() ? static_cast<unsigned char>(b_[at_ + ahead]) : 0;
    }
    void skipWhite() {
        while (at_ < b_.size() && IsWhite(peek())) ++at_;
    }
    // The keyword `word` at the cursor, not followed by a regular character.
    bool take(const char* word) {
        size_t length = std::strlen(word);
        if (b_.compare(at_, length, word) != 0) return false;
        unsigned char after = peek(length);
        if (after && !IsWhite(after) && !IsDelimiter(after)) return false;
        at_ += length;
        return true;
    }
    bool number(uint64_t* value) {
        skipWhite();
        size_t start = at_;
        uint64_t n = 0;
        for (; at_ < b_.size() && peek() >= '0' && peek() <= '9'; ++at_) {
            // Stops before n * 10 + 9 could wrap round; the caller's value is then left unset and
            // the cursor stays inside the digits.
            if (n > (std::numeric_limits<uint64_t>::max() - 9) / 10) return false;
            n = n * 10 + (peek() - '0');
        }
        *value = n;
        return at_ > start;
    }
    void skip(size_t count) { at_ = count < left() ? at_ + count : b_.size(); }

    // Steps over a literal string "( ... )", balanced parentheses and escapes.
    void skipLiteral() {
        // In "(a(b)c)" the depth runs 1, 2, 1, 0 and the cursor ends after the last parenthesis. A
        // backslash skips the byte after it, so "\)" closes nothing.
        int depth = 0;
        for (; at_ < b_.size(); ++at_) {
            unsigned char c = peek();
            if (c == '\\') {
                ++at_;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                ++at_;
                return;
            }
        }
    }

  private:
    const std::string& b_;
    size_t at_;
};

constexpr size_t kShortestEntry = 18;  // "nnnnnnnnnn ggggg n"

}  // namespace

// The bytes are kept by reference and read again by outsideReason, so the string must outlive this
// object.
PdfaHeldObjects::PdfaHeldObjects(const std::string& bytes) : b_(bytes) {
    size_t keyword = b_.rfind("startxref");
    if (keyword == std::string::npos) return;
    Cursor cursor(b_, keyword + 9);
    uint64_t offset = 0;
    if (!cursor.number(&offset)) return;
    // Offsets already visited: a Prev link that leads back to one of them ends the walk instead of
    // looping.
    std::set<uint64_t> read;
    while (offset > 0 && offset < b_.size() && read.insert(offset).second) {
        long long previous = readSection(static_cast<size_t>(offset));
        if (previous < 0) {
            entries_.clear();
            return;
        }
        offset = static_cast<uint64_t>(previous);
    }
    known_ = !read.empty();
}

long long PdfaHeldObjects::readSection(size_t offset) {
    Cursor cursor(b_, offset);
    cursor.skipWhite();
    if (!cursor.take("xref")) return -1;
    for (;;) {
        cursor.skipWhite();
        if (cursor.take("trailer")) break;
        uint64_t first = 0, count = 0;
        if (!cursor.number(&first) || !cursor.number(&count)) return -1;
        // An entry takes at least 18 bytes, so with 1800 bytes left a count above 100 is refused
        // before the loop runs. The second test keeps first + i from wrapping.
        if (count > cursor.left() / kShortestEntry ||
            first > std::numeric_limits<uint64_t>::max() - count)
            return -1;
        for (uint64_t i = 0; i < count; ++i) {
            Entry entry;
            if (!cursor.number(&entry.offset) || !cursor.number(&entry.generation)) return -1;
            cursor.skipWhite();
            unsigned char kind = cursor.peek();
            if (kind != 'n' && kind != 'f') return -1;
            cursor.skip(1);
            // Free entries are stored too: they keep an older section's in-use entry for the same
            // number from coming back.
            entry.inUse = kind == 'n';
            // The newest section is read first: an older entry never replaces it.
            entries_.emplace(first + i, entry);
        }
    }
    cursor.skipWhite();
    if (cursor.peek() != '<' || cursor.peek(1) != '<') return -1;
    long long previous = 0;
    int depth = 0;
    // Walks the trailer dictionary by nesting depth. Keys count at depth 1, so a Prev inside a
    // nested dictionary is passed over, and strings are skipped whole so that ">>" within one
    // closes nothing.
    do {
        unsigned char c = cursor.peek();
        if (c == '<' && cursor.peek(1) == '<') {
            ++depth, cursor.skip(2);
        } else if (c == '>' && cursor.peek(1) == '>') {
            --depth, cursor.skip(2);
        } else if (c == '(') {
            cursor.skipLiteral();
        } else if (depth == 1 && cursor.take("/XRefStm")) {
            return -1;
        } else if (depth == 1 && cursor.take("/Prev")) {
            uint64_t value = 0;
            if (!cursor.number(&value) || value > b_.size()) return -1;
            previous = static_cast<long long>(value);
        } else {
            cursor.skip(1);
        }
    } while (depth > 0 && cursor.left() > 0);
    return depth == 0 ? previous : -1;
}

bool PdfaHeldObjects::objectStartsAt(size_t offset, uint64_t number) const {
    Cursor cursor(b_, offset);
    uint64_t found = 0, generation = 0;
    if (!cursor.number(&found) || found != number || !cursor.number(&generation)) return false;
    cursor.skipWhite();
    return cursor.take("obj");
}

std::string PdfaHeldObjects::outsideReason(uint64_t number, size_t offset) const {
    if (!known_) return "";
    auto found = entries_.find(number);
    if (found == entries_.end()) return "not listed in the cross-reference table";
    const Entry& entry = found->second;
    if (!entry.inUse) return "marked free in the cross-reference table";
    Cursor listed(b_, entry.offset < b_.size() ? static_cast<size_t>(entry.offset) : b_.size());
    listed.skipWhite();
    // With object 5 at offset 100 and rewritten at 900, a table listing 900 gives "" for 900 and
    // "replaced by the object at offset 900" for 100.
    if (listed.at() == offset) return "";
    // A listed offset that leads to no such object is the table's fault: the
    // reader finds the object where it stands, so it is held.
    if (!objectStartsAt(listed.at(), number)) return "";
    return "replaced by the object at offset " + std::to_string(entry.offset);
}

}  // namespace paperon::tools
