// The property-list reader over Expat. Elements are read into a stack of frames; a finished
// frame's value is handed to the container below it.
#include <expat.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "PlistText.h"
#include "platform/Files.h"
#include "platform/Plist.h"

namespace paperon::platform {
namespace {

enum class Element { Plist, Dict, Array, Key, String, Integer, Real, True, False, Data, Date };

// The comparison is exact and case-sensitive, so <Dict> is unknown. The table must list every
// Element that can occur in a document.
std::optional<Element> elementNamed(const char* name) {
    static const struct {
        const char* name;
        Element element;
    } kElements[] = {
        {"plist", Element::Plist}, {"dict", Element::Dict},     {"array", Element::Array},
        {"key", Element::Key},     {"string", Element::String}, {"integer", Element::Integer},
        {"real", Element::Real},   {"true", Element::True},     {"false", Element::False},
        {"data", Element::Data},   {"date", Element::Date},
    };
    for (const auto& e : kElements)
        if (std::strcmp(e.name, name) == 0) return e.element;
    return std::nullopt;
}

// Elements whose characters are collected. True and False are left out, so like the containers
// they may hold nothing but white space.
bool holdsText(Element e) {
    return e == Element::Key || e == Element::String || e == Element::Integer ||
           e == Element::Real || e == Element::Data || e == Element::Date;
}

// Used for numbers and dates, where surrounding white space carries no meaning. String values and
// keys are kept exactly as read.
std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Takes an optional sign, then decimal digits or 0x and hexadecimal digits, so "-0x10" gives -16.
// The sign is handled apart from the digits because from_chars reads no prefix and no plus sign.
// The value is set only on success.
bool parseInteger(const std::string& text, int64_t& value) {
    std::string t = trimmed(text);
    const char* b = t.data();
    const char* e = b + t.size();
    bool negative = false;
    if (b != e && (*b == '-' || *b == '+')) negative = *b++ == '-';
    int base = 10;
    // More than two characters are required so that a digit follows the prefix. A bare "0x" stays
    // decimal, from_chars stops at the x, and the end check refuses it.
    if (e - b > 2 && b[0] == '0' && (b[1] == 'x' || b[1] == 'X')) base = 16, b += 2;
    if (b == e || *b == '-' || *b == '+') return false;
    uint64_t magnitude = 0;
    auto res = std::from_chars(b, e, magnitude, base);
    if (res.ec != std::errc() || res.ptr != e) return false;
    // The negative range reaches one further than the positive: 9223372036854775808 is accepted
    // only with a minus sign. Negating in unsigned arithmetic avoids the signed overflow that this
    // lowest value would cause.
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (!negative && magnitude > limit) return false;
    if (negative && magnitude > limit + 1) return false;
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

// Folds ASCII letters only, independent of the locale. The second argument must already be in
// lower case.
bool equalsLower(const std::string& s, const char* lower) {
    if (s.size() != std::strlen(lower)) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
        if (c != lower[i]) return false;
    }
    return true;
}

// The special names are matched by hand and without regard to case, so the forms Writer::real
// produces come back as the same values.
bool parseReal(const std::string& text, double& value) {
    std::string t = trimmed(text);
    if (equalsLower(t, "nan") || equalsLower(t, "-nan") || equalsLower(t, "+nan")) {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    for (const char* inf : {"inf", "infinity", "+inf", "+infinity"})
        if (equalsLower(t, inf)) return value = std::numeric_limits<double>::infinity(), true;
    for (const char* inf : {"-inf", "-infinity"})
        if (equalsLower(t, inf)) return value = -std::numeric_limits<double>::infinity(), true;
    const char* b = t.data();
    const char* e = b + t.size();
    // from_chars does not accept a leading plus, so it is skipped here.
    if (b != e && *b == '+') ++b;
    if (b == e) return false;
    // from_chars ignores the locale, unlike strtod.
    auto res = std::from_chars(b, e, value, std::chars_format::general);
    // Both conditions matter: ec catches a number out of range, such as 1e999, and the pointer
    // catches trailing characters, as in "1.5abc".
    return res.ec == std::errc() && res.ptr == e;
}

// One open element. Containers build up value, elements that hold text gather it in text, and
// nothing is converted until the element closes.
struct Frame {
    Element element;
    PlistValue value;
    std::string text;
    // Being optional, it keeps an empty key apart from no key at all.
    std::optional<std::string> pendingKey;  // dictionaries: a key waiting for its value
};

// Receives the Expat callbacks and builds the value tree. The bottom frame is the plist element,
// and its finished child goes to root_ instead of into a frame. Once error_ is set, start, end and
// characters do nothing.
class Reader {
  public:
    explicit Reader(XML_Parser parser) : parser_(parser) {}

    void start(const char* name);
    void end();
    void characters(const char* s, int len);
    void fail(const std::string& why);

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    bool done() const { return root_.has_value() && frames_.empty(); }
    // Dereferences the optional, so call it only when done() is true.
    PlistValue& root() { return *root_; }

  private:
    bool finishLeaf(Frame& f, PlistValue& out);
    void attach(Frame& f);

    XML_Parser parser_;
    std::vector<Frame> frames_;
    std::optional<PlistValue> root_;
    bool sawPlist_ = false;
    std::string error_;
};

// Keeps the first reason, since later ones may only be consequences of it. XML_FALSE makes the
// stop final, but Expat may still deliver a few callbacks afterwards, which is why the handlers
// test failed() first.
void Reader::fail(const std::string& why) {
    if (!failed()) error_ = why;
    XML_StopParser(parser_, XML_FALSE);
}

// Checks all nesting rules before a frame is pushed, so end and attach can rely on them: a plist
// element is at the bottom, only containers have children, and a dictionary value has a pending
// key.
void Reader::start(const char* name) {
    if (failed()) return;
    auto element = elementNamed(name);
    if (!element) return fail(std::string("unknown element <") + name + ">");
    if (frames_.empty()) {
        if (*element != Element::Plist) return fail("the root element is not <plist>");
        if (sawPlist_) return fail("more than one <plist> element");
        sawPlist_ = true;
    } else {
        Element parent = frames_.back().element;
        if (*element == Element::Plist) return fail("<plist> inside another element");
        if (parent != Element::Plist && parent != Element::Dict && parent != Element::Array)
            return fail(std::string("element <") + name + "> inside a value that holds text");
        if (*element == Element::Key && parent != Element::Dict)
            return fail("<key> outside a dictionary");
        // Keys and values must alternate. A pending key means the next child has to be a value;
        // without one it has to be a key.
        if (parent == Element::Dict && *element != Element::Key && !frames_.back().pendingKey)
            return fail("dictionary value without a key");
        if (parent == Element::Dict && *element == Element::Key && frames_.back().pendingKey)
            return fail("dictionary key without a value");
        if (parent == Element::Plist && root_) return fail("<plist> holds more than one value");
    }
    // Counts the element about to open, including plist and key elements. The limit also bounds
    // the recursion of later code that walks the tree, such as Writer::value.
    if (frames_.size() + 1 > static_cast<size_t>(kPlistMaxDepth))
        return fail("elements nested deeper than " + std::to_string(kPlistMaxDepth));
    Frame f{*element, {}, {}, {}};
    // The container kind is set now because attach calls asArray or asDictionary on this frame as
    // soon as the first child ends.
    if (*element == Element::Dict) f.value = PlistValue::dictionary();
    if (*element == Element::Array) f.value = PlistValue::array();
    frames_.push_back(std::move(f));
}

// Expat may deliver one run of text in several calls, for instance around line ends or character
// references, so the pieces are appended and read only in end.
void Reader::characters(const char* s, int len) {
    if (failed() || len <= 0) return;
    if (frames_.empty()) return;  // Expat itself refuses text outside the root
    Frame& f = frames_.back();
    if (holdsText(f.element)) {
        f.text.append(s, static_cast<size_t>(len));
        return;
    }
    for (int i = 0; i < len; ++i)
        if (s[i] != ' ' && s[i] != '\t' && s[i] != '\n' && s[i] != '\r')
            return fail("text outside a value element");
}

// Turns a closed frame into its value. A false return means fail has already been called, so the
// caller only has to leave.
bool Reader::finishLeaf(Frame& f, PlistValue& out) {
    switch (f.element) {
        case Element::String:
            out = PlistValue::string(std::move(f.text));
            return true;
        case Element::Integer: {
            int64_t v;
            if (!parseInteger(f.text, v))
                return fail("bad or out-of-range integer \"" + trimmed(f.text) + "\""), false;
            out = PlistValue::integer(v);
            return true;
        }
        case Element::Real: {
            double v;
            if (!parseReal(f.text, v)) return fail("bad real \"" + trimmed(f.text) + "\""), false;
            out = PlistValue::real(v);
            return true;
        }
        case Element::True:
        case Element::False:
            out = PlistValue::boolean(f.element == Element::True);
            return true;
        case Element::Data: {
            PlistValue::Data bytes;
            if (!plist_text::decodeBase64(f.text, bytes))
                return fail("bad base64 in <data>"), false;
            out = PlistValue::data(std::move(bytes));
            return true;
        }
        case Element::Date: {
            int64_t seconds;
            if (!plist_text::parseDate(trimmed(f.text), seconds))
                return fail("bad date \"" + trimmed(f.text) + "\""), false;
            out = PlistValue::date(seconds);
            return true;
        }
        // Dictionaries and arrays come here with their value already complete. Key and Plist
        // frames are dealt with by attach and end before this point.
        default:
            out = std::move(f.value);
            return true;
    }
}

// The parent is the top frame, because end has already popped f. There always is one, as the plist
// frame at the bottom never gets here.
void Reader::attach(Frame& f) {
    Frame& parent = frames_.back();
    if (f.element == Element::Key) {
        // A key yields no value yet; its text waits in the parent until the next sibling closes.
        parent.pendingKey = std::move(f.text);
        return;
    }
    PlistValue value;
    if (!finishLeaf(f, value)) return;
    if (parent.element == Element::Plist) {
        root_ = std::move(value);
    } else if (parent.element == Element::Array) {
        parent.value.asArray().push_back(std::move(value));
    } else {
        auto& dict = parent.value.asDictionary();
        // emplace leaves an existing entry alone and reports false, so a repeated key is an error
        // and neither value silently wins. The key is copied, which keeps it available for the
        // message.
        if (!dict.emplace(*parent.pendingKey, std::move(value)).second)
            return fail("key \"" + *parent.pendingKey + "\" given twice");
        parent.pendingKey.reset();
    }
}

void Reader::end() {
    if (failed()) return;
    // The frame is moved out before the pop, so that attach sees the parent on top and f does not
    // refer to a removed element.
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    // Catches a key that comes last in its dictionary, which start cannot notice because no
    // further child follows.
    if (f.element == Element::Dict && f.pendingKey)
        return fail("dictionary key \"" + *f.pendingKey + "\" without a value");
    if (f.element == Element::Plist) {
        if (!root_) return fail("<plist> holds no value");
        return;
    }
    attach(f);
}

// These free functions adapt Expat's C callbacks to the Reader that parsePlist registers as user
// data.
void XMLCALL onStart(void* user, const XML_Char* name, const XML_Char**) {
    static_cast<Reader*>(user)->start(name);
}
void XMLCALL onEnd(void* user, const XML_Char*) { static_cast<Reader*>(user)->end(); }
void XMLCALL onText(void* user, const XML_Char* s, int len) {
    static_cast<Reader*>(user)->characters(s, len);
}
// Stops at the first declaration, so no entity defined by the document is ever expanded. The
// predefined ones such as &amp; need no declaration and still work.
void XMLCALL onEntityDecl(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                          const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<Reader*>(user)->fail("entity declarations are not accepted");
}
// In some documents with a DTD, Expat reports an undeclared entity here instead of failing.
// Without this handler the reference would vanish from the text unnoticed.
void XMLCALL onSkippedEntity(void* user, const XML_Char* name, int) {
    static_cast<Reader*>(user)->fail(std::string("reference to undeclared entity \"") + name +
                                     "\"");
}

struct ParserFree {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

}  // namespace

// Checks the size, runs Expat over the whole buffer in one call and moves the finished tree out.
// On any failure out keeps its former value.
bool parsePlist(const void* bytes, size_t size, PlistValue& out, std::string* error,
                size_t maxBytes) {
    auto setError = [error](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    if (size > maxBytes) return setError("property list larger than " + std::to_string(maxBytes));
    // XML_Parse takes its length as an int, so a larger size would be cut by the cast below,
    // whatever maxBytes permits.
    if (size > static_cast<size_t>(std::numeric_limits<int>::max()))
        return setError("property list too large for the parser");
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
    if (!parser) return setError("out of memory for the XML parser");
    Reader reader(parser.get());
    XML_SetUserData(parser.get(), &reader);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onText);
    XML_SetEntityDeclHandler(parser.get(), onEntityDecl);
    XML_SetSkippedEntityHandler(parser.get(), onSkippedEntity);
    // External DTDs and parameter entities are never read.
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    XML_Status status =
        XML_Parse(parser.get(), static_cast<const char*>(bytes), static_cast<int>(size), XML_TRUE);
    // The reader's error comes first: fail aborts the parse, so the status is bad as well, and
    // Expat's own message would say only that parsing was aborted.
    if (reader.failed()) return setError("property list refused: " + reader.error());
    if (status != XML_STATUS_OK) {
        return setError("property list is not well-formed XML: " +
                        std::string(XML_ErrorString(XML_GetErrorCode(parser.get()))) + " at line " +
                        std::to_string(XML_GetCurrentLineNumber(parser.get())));
    }
    // Guards the dereference in root(); end has already refused an empty plist element.
    if (!reader.done()) return setError("property list refused: <plist> holds no value");
    out = std::move(reader.root());
    return true;
}

// The same limit applies to reading the file and to parsing it. Errors from either step get the
// path in front.
bool readPlistFile(const std::string& path, PlistValue& out, std::string* error, size_t maxBytes) {
    std::vector<unsigned char> bytes;
    std::string why;
    if (!readWholeFile(path, maxBytes, bytes, &why)) {
        if (error) *error = path + ": " + why;
        return false;
    }
    if (!parsePlist(bytes.data(), bytes.size(), out, &why, maxBytes)) {
        if (error) *error = path + ": " + why;
        return false;
    }
    return true;
}

}  // namespace paperon::platform
