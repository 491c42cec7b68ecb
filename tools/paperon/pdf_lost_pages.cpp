/*
 * Finds the document catalog by printing objects as text, then walks its page tree, numbers the
 * pages from 1 and collects those that are lost or reach a lost object. The parser reduces a
 * printed object to its type and its keyed references, and the walk follows those. One walker
 * serves a whole search: its cache of printed objects, its set of visited tree nodes and its page
 * counter carry over from call to call, so the nodes must be visited in tree order for the numbers
 * to come out right.
 */
#include "pdf_lost_pages.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

namespace paperon::tools {

namespace {

// A dictionary's text is what matters; stream data after it is not read.
constexpr size_t kMaxPrinted = size_t{1} << 16;
constexpr int kMaxTreeDepth = 64;
// Objects printed at most: the walk of a large damaged file stays bounded.
constexpr size_t kMaxObjects = 200000;

// For "/Type /Page /Contents 7 0 R" this holds type "Page" and the reference ("Contents", 7).
struct Printed {
    std::string type;  // the value of /Type, without the slash
    // References in the order written, each with the name written nearest before it.
    std::vector<std::pair<std::string, uint64_t>> references;
};

size_t appendPrinted(const void* bytes, uint64_t, size_t count, void* user) {
    auto* text = static_cast<std::string*>(user);
    // Returning less than was offered makes the library stop with an error, which
    // PageWalk::object() tells from a real failure by the length of the text.
    if (text->size() >= kMaxPrinted) return 0;  // enough: ends the print
    text->append(static_cast<const char*>(bytes), count);
    return count;
}

bool delimiter(char c) {
    return std::isspace(static_cast<unsigned char>(c)) || std::strchr("()<>[]{}/%", c);
}

// The names and "N G R" references of a printed object, strings skipped.
Printed parse(const std::string& text) {
    Printed out;
    std::string lastName;
    std::vector<uint64_t> numbers;  // the integers just before
    size_t end = text.find("stream");
    if (end == std::string::npos) end = text.size();
    // Starts behind the "N G obj" header, so the object's own number is not taken for part of a
    // reference.
    for (size_t i = text.find("obj") == std::string::npos ? 0 : text.find("obj") + 3; i < end;) {
        char c = text[i];
        if (c == '(') {
            int depth = 0;
            for (; i < end; ++i) {
                if (text[i] == '\\')
                    ++i;
                else if (text[i] == '(')
                    ++depth;
                else if (text[i] == ')' && --depth == 0)
                    break;
            }
            ++i, numbers.clear();
        } else if (c == '/') {
            size_t start = ++i;
            while (i < end && !delimiter(text[i])) ++i;
            std::string name = text.substr(start, i - start);
            // The first /Type wins, so one in a dictionary nested further on does not replace it.
            if (lastName == "Type" && out.type.empty()) out.type = name;
            lastName = name;
            numbers.clear();
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            size_t start = i;
            while (i < end && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
            // At most 18 digits are converted: such a number fits 64 bits, so stoull cannot throw
            // on a longer run of digits.
            numbers.push_back(std::stoull(text.substr(start, std::min<size_t>(i - start, 18))));
        } else if (c == 'R' && numbers.size() >= 2 && (i + 1 >= end || delimiter(text[i + 1]))) {
            // In "/Kids [4 0 R 5 0 R]" the name stays "Kids" for both, giving (Kids, 4) and (Kids,
            // 5); the last number is the generation, the one before it the object.
            out.references.emplace_back(lastName, numbers[numbers.size() - 2]);
            numbers.clear(), ++i;
        } else {
            if (!std::isspace(static_cast<unsigned char>(c))) numbers.clear();
            ++i;
        }
    }
    return out;
}

// Keys that lead from what a page uses back up to its tree or across the document.
bool leadsAway(const std::string& key) {
    return key == "Parent" || key == "P" || key == "Prev" || key == "Next" || key == "First" ||
           key == "Last" || key == "Dest" || key == "D" || key == "A" || key == "Kids";
}

class PageWalk {
  public:
    PageWalk(PDF_Document_S* document, const std::set<uint64_t>& lost)
        : document_(document), lost_(lost) {}

    // Object `number` as printed; null when it cannot be printed.
    const Printed* object(uint64_t number) {
        auto found = printed_.find(number);
        if (found != printed_.end()) return found->second ? &*found->second : nullptr;
        // The empty slot is made before printing, so an object that fails is remembered and not
        // tried again. Map entries do not move, so pointers handed out earlier stay valid.
        std::optional<Printed>& slot = printed_[number];
        if (printed_.size() > kMaxObjects) return nullptr;
        std::string text;
        long status = PDF_Document_Print_Object(document_, number, 0, appendPrinted, &text);
        // An error after kMaxPrinted characters is the stop appendPrinted asked for; the text
        // gathered so far is still parsed.
        if (status < 0 && text.size() < kMaxPrinted) return nullptr;
        slot = parse(text);
        return &*slot;
    }

    // Whether the page reaches a lost object through what it uses.
    bool reachesLost(uint64_t page) {
        std::set<uint64_t> seen{page};
        std::vector<uint64_t> next{page};
        while (!next.empty()) {
            uint64_t number = next.back();
            next.pop_back();
            const Printed* printed = object(number);
            if (!printed) continue;
            for (const auto& [key, target] : printed->references) {
                // The key is tested before the target is marked as seen, so an object skipped
                // under /Parent can still be reached through another key.
                if (leadsAway(key) || !seen.insert(target).second) continue;
                if (lost_.count(target)) return true;
                const Printed* used = object(target);
                // Other pages and tree nodes are not entered, or a link between two pages would
                // charge one with the other's losses.
                if (used && used->type != "Page" && used->type != "Pages") next.push_back(target);
            }
        }
        return false;
    }

    void node(uint64_t number, int depth, std::vector<uint64_t>* pages) {
        // The visited set ends cycles in a damaged tree, and a node listed twice is counted once.
        if (depth > kMaxTreeDepth || !visited_.insert(number).second) return;
        if (lost_.count(number)) {
            pages->push_back(++index_);  // a lost kid counts as one page
            return;
        }
        const Printed* printed = object(number);
        if (!printed) return;
        if (printed->type == "Pages") {
            const std::vector<std::pair<std::string, uint64_t>> kids = printed->references;
            for (const auto& [key, kid] : kids)
                if (key == "Kids") node(kid, depth + 1, pages);
            return;
        }
        ++index_;
        if (reachesLost(number)) pages->push_back(index_);
    }

  private:
    PDF_Document_S* document_;
    const std::set<uint64_t>& lost_;
    std::map<uint64_t, std::optional<Printed>> printed_;
    std::set<uint64_t> visited_;
    uint64_t index_ = 0;
};

}  // namespace

std::vector<uint64_t> PdfPagesLosing(PDF_Document_S* document, uint64_t size,
                                     const std::set<uint64_t>& lost) {
    std::vector<uint64_t> pages;
    if (lost.empty()) return pages;
    PageWalk walk(document, lost);
    // With a size of 10 this tries objects 1 to 9; the first catalog found ends the search.
    for (uint64_t number = 1; number < size && number <= kMaxObjects; ++number) {
        const Printed* catalog = lost.count(number) ? nullptr : walk.object(number);
        if (!catalog || catalog->type != "Catalog") continue;
        for (const auto& [key, root] : catalog->references)
            if (key == "Pages") walk.node(root, 0, &pages);
        break;
    }
    return pages;
}

std::string PdfNumberList(const std::vector<uint64_t>& numbers) {
    constexpr size_t kShown = 12;
    std::string out;
    const size_t shown = numbers.size() > kShown ? kShown : numbers.size();
    for (size_t i = 0; i < shown; ++i) {
        // Up to twelve numbers end in " and "; with 14, twelve are joined by commas and " and 2
        // more" follows.
        if (i > 0) out += i + 1 == shown && numbers.size() <= kShown ? " and " : ", ";
        out += std::to_string(numbers[i]);
    }
    if (numbers.size() > kShown) out += " and " + std::to_string(numbers.size() - kShown) + " more";
    return out;
}

}  // namespace paperon::tools
