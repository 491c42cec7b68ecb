// The grammar of the toolkit's date reader, as a test that reads nothing out.
#include "metadata/pdf_xmp_date_text.h"

#include <cstdint>
#include <cstring>

namespace {

struct Cursor {
    const char* text;
    size_t at;
    char Next() const { return text[at]; }
    bool NextIsOneOf(const char* choices) const {
        return Next() != 0 && std::strchr(choices, Next()) != nullptr;
    }
};

// A run of at least one digit whose value fits 31 bits.
bool Number(Cursor* c, int32_t* value) {
    const size_t start = c->at;
    int64_t v = 0;
    for (; c->Next() >= '0' && c->Next() <= '9'; ++c->at) {
        v = v * 10 + (c->Next() - '0');
        if (v > INT32_MAX) return false;
    }
    *value = static_cast<int32_t>(v);
    return c->at > start;
}

bool Number(Cursor* c) {
    int32_t ignored = 0;
    return Number(c, &ignored);
}

// Year, month and day, each ended by the end of the text or the next part's
// separator. *done when the text ends after them.
bool DatePart(Cursor* c, bool* done) {
    if (c->Next() == '-') ++c->at;
    const char* const followers[] = {"-", "-", "T"};
    for (const char* follower : followers) {
        if (!Number(c)) return false;
        if (c->Next() == 0) return *done = true;
        if (c->Next() != *follower) return false;
        if (*follower == '-') ++c->at;
    }
    return true;
}

bool Zone(Cursor* c) {
    if (c->Next() == 'Z') {
        ++c->at;
        return true;
    }
    if (c->Next() == 0) return true;
    if (!c->NextIsOneOf("+-")) return false;
    ++c->at;
    int32_t hours = 0, minutes = 0;
    if (!Number(c, &hours) || c->Next() != ':' || hours > 23) return false;
    ++c->at;
    return Number(c, &minutes) && minutes <= 59;
}

bool TimePart(Cursor* c) {
    if (!Number(c) || c->Next() != ':') return false;
    ++c->at;
    if (!Number(c) || (c->Next() != ':' && c->Next() != 0 && !c->NextIsOneOf("Z+-"))) return false;
    if (c->Next() == ':') {
        ++c->at;
        if (!Number(c) || (c->Next() != '.' && c->Next() != 0 && !c->NextIsOneOf("Z+-")))
            return false;
        if (c->Next() == '.') {
            ++c->at;
            if (!Number(c) || (c->Next() != 0 && !c->NextIsOneOf("Z+-"))) return false;
        }
    }
    return Zone(c) && c->Next() == 0;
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
        if (!DatePart(&c, &done)) return false;
        if (done) return true;
    }
    if (c.Next() == 'T') ++c.at;
    return TimePart(&c);
}
