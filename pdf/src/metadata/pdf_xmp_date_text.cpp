// The grammar of the toolkit's date reader, as a test that reads nothing out.
#include "metadata/pdf_xmp_date_text.h"

#include <cstdint>
#include <cstring>

namespace {

struct Cursor {
    const char* text;
    size_t at;
    char next() const { return text[at]; }
    bool nextIsOneOf(const char* choices) const {
        return next() != 0 && std::strchr(choices, next()) != nullptr;
    }
};

// A run of at least one digit whose value fits 31 bits.
bool number(Cursor* c, int32_t* value) {
    const size_t start = c->at;
    int64_t v = 0;
    for (; c->next() >= '0' && c->next() <= '9'; ++c->at) {
        v = v * 10 + (c->next() - '0');
        if (v > INT32_MAX) return false;
    }
    *value = static_cast<int32_t>(v);
    return c->at > start;
}

bool number(Cursor* c) {
    int32_t ignored = 0;
    return number(c, &ignored);
}

// Year, month and day, each ended by the end of the text or the next part's
// separator. *done when the text ends after them.
bool datePart(Cursor* c, bool* done) {
    if (c->next() == '-') ++c->at;
    const char* const followers[] = {"-", "-", "T"};
    for (const char* follower : followers) {
        if (!number(c)) return false;
        if (c->next() == 0) return *done = true;
        if (c->next() != *follower) return false;
        if (*follower == '-') ++c->at;
    }
    return true;
}

bool zone(Cursor* c) {
    if (c->next() == 'Z') {
        ++c->at;
        return true;
    }
    if (c->next() == 0) return true;
    if (!c->nextIsOneOf("+-")) return false;
    ++c->at;
    int32_t hours = 0, minutes = 0;
    if (!number(c, &hours) || c->next() != ':' || hours > 23) return false;
    ++c->at;
    return number(c, &minutes) && minutes <= 59;
}

bool timePart(Cursor* c) {
    if (!number(c) || c->next() != ':') return false;
    ++c->at;
    if (!number(c) || (c->next() != ':' && c->next() != 0 && !c->nextIsOneOf("Z+-"))) return false;
    if (c->next() == ':') {
        ++c->at;
        if (!number(c) || (c->next() != '.' && c->next() != 0 && !c->nextIsOneOf("Z+-")))
            return false;
        if (c->next() == '.') {
            ++c->at;
            if (!number(c) || (c->next() != 0 && !c->nextIsOneOf("Z+-"))) return false;
        }
    }
    return zone(c) && c->next() == 0;
}

}  // namespace

bool PdfXmpDateTextReadable(const char* text) {
    if (!text || !*text) return false;
    const size_t length = std::strlen(text);
    const bool timeOnly =
        text[0] == 'T' || (length >= 2 && text[1] == ':') || (length >= 3 && text[2] == ':');
    Cursor c{text, 0};
    if (!timeOnly) {
        bool done = false;
        if (!datePart(&c, &done)) return false;
        if (done) return true;
    }
    if (c.next() == 'T') ++c.at;
    return timePart(&c);
}
