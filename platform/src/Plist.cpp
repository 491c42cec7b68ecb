// Property-list values and the writer; the reader is in PlistReader.cpp.
#include "platform/Plist.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>

#include "PlistText.h"
#include "platform/Files.h"

namespace paperon::platform {

// The factories share one pattern: start from a default value, set kind_, then fill the single
// member that belongs to that kind. The other members keep their defaults, so kind_ alone decides
// which one means something. Arguments that own memory are taken by value and moved in, so a
// caller can hand over a large buffer without a copy.
PlistValue PlistValue::string(std::string s) {
    PlistValue v;
    v.kind_ = Kind::String;
    v.string_ = std::move(s);
    return v;
}

PlistValue PlistValue::integer(int64_t i) {
    PlistValue v;
    v.kind_ = Kind::Integer;
    v.integer_ = i;
    return v;
}

PlistValue PlistValue::real(double r) {
    PlistValue v;
    v.kind_ = Kind::Real;
    v.real_ = r;
    return v;
}

PlistValue PlistValue::boolean(bool b) {
    PlistValue v;
    v.kind_ = Kind::Boolean;
    v.boolean_ = b;
    return v;
}

PlistValue PlistValue::data(Data bytes) {
    PlistValue v;
    v.kind_ = Kind::Data;
    v.data_ = std::move(bytes);
    return v;
}

// A date has no member of its own. It shares integer_ with Kind::Integer, and only kind_ tells the
// two apart.
PlistValue PlistValue::date(int64_t unixSeconds) {
    PlistValue v;
    v.kind_ = Kind::Date;
    v.integer_ = unixSeconds;
    return v;
}

PlistValue PlistValue::array(Array items) {
    PlistValue v;
    v.kind_ = Kind::Array;
    v.array_ = std::move(items);
    return v;
}

PlistValue PlistValue::dictionary(Dictionary items) {
    PlistValue v;
    v.kind_ = Kind::Dictionary;
    v.dictionary_ = std::move(items);
    return v;
}

// The accessors check the kind with assert alone, so in a build with NDEBUG a mismatched call
// returns the member that was not filled instead of stopping. Test kind() first, as Writer::value
// does, unless the kind is already certain.
const std::string& PlistValue::asString() const {
    assert(kind_ == Kind::String);
    return string_;
}
int64_t PlistValue::asInteger() const {
    assert(kind_ == Kind::Integer);
    return integer_;
}
double PlistValue::asReal() const {
    assert(kind_ == Kind::Real);
    return real_;
}
bool PlistValue::asBoolean() const {
    assert(kind_ == Kind::Boolean);
    return boolean_;
}
const PlistValue::Data& PlistValue::asData() const {
    assert(kind_ == Kind::Data);
    return data_;
}
int64_t PlistValue::asDate() const {
    assert(kind_ == Kind::Date);
    return integer_;
}
const PlistValue::Array& PlistValue::asArray() const {
    assert(kind_ == Kind::Array);
    return array_;
}
// The mutable overload lets Reader::attach append to an array in place while its element is still
// open.
PlistValue::Array& PlistValue::asArray() {
    assert(kind_ == Kind::Array);
    return array_;
}
const PlistValue::Dictionary& PlistValue::asDictionary() const {
    assert(kind_ == Kind::Dictionary);
    return dictionary_;
}
PlistValue::Dictionary& PlistValue::asDictionary() {
    assert(kind_ == Kind::Dictionary);
    return dictionary_;
}

// Null means either a missing key or a value that is not a dictionary; check kind() where the
// difference matters. The pointer refers into this value's own dictionary, so it must not outlive
// it.
const PlistValue* PlistValue::find(const std::string& key) const {
    if (kind_ != Kind::Dictionary) return nullptr;
    auto it = dictionary_.find(key);
    return it == dictionary_.end() ? nullptr : &it->second;
}

// Kinds are compared first, so integer 1 differs from real 1.0, and a date differs from an integer
// with the same number of seconds. Arrays and dictionaries come back to this operator for their
// items.
bool operator==(const PlistValue& a, const PlistValue& b) {
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
        case PlistValue::Kind::String:
            return a.string_ == b.string_;
        case PlistValue::Kind::Integer:
        case PlistValue::Kind::Date:
            return a.integer_ == b.integer_;
        case PlistValue::Kind::Real:
            // NaN equals NaN here: a round trip must compare equal.
            return a.real_ == b.real_ || (std::isnan(a.real_) && std::isnan(b.real_));
        case PlistValue::Kind::Boolean:
            return a.boolean_ == b.boolean_;
        case PlistValue::Kind::Data:
            return a.data_ == b.data_;
        case PlistValue::Kind::Array:
            return a.array_ == b.array_;
        case PlistValue::Kind::Dictionary:
            return a.dictionary_ == b.dictionary_;
    }
    return false;
}

namespace {

// Appends XML to a string owned by the caller, which must outlive the writer. A failed call leaves
// partial text behind, which is why formatPlist gives it a local string.
class Writer {
  public:
    explicit Writer(std::string& out) : out_(out) {}

    bool value(const PlistValue& v, int depth, std::string* error);

  private:
    void indent(int depth) { out_.append(static_cast<size_t>(depth), '\t'); }
    bool text(const std::string& s, std::string* error);
    void real(double r);

    std::string& out_;
};

// Used for both string values and dictionary keys. The whole string is checked before the first
// character is appended, because escapes cannot express the characters that isXmlText refuses.
bool Writer::text(const std::string& s, std::string* error) {
    std::string why;
    if (!plist_text::isXmlText(s, &why)) {
        if (error) *error = "string cannot be written to XML: " + why;
        return false;
    }
    // Going byte by byte does not break multi-byte characters: every byte of a UTF-8 sequence
    // longer than one is 0x80 or above, so none can match the ASCII cases here.
    for (char c : s) {
        switch (c) {
            case '&':
                out_ += "&amp;";
                break;
            case '<':
                out_ += "&lt;";
                break;
            case '>':
                out_ += "&gt;";
                break;
            case '\r':
                // A literal CR would come back as LF after XML line-end handling.
                out_ += "&#13;";
                break;
            default:
                out_ += c;
        }
    }
    return true;
}

// The three special spellings are among those parseReal accepts. The sign and payload of a NaN are
// lost, which operator== tolerates.
void Writer::real(double r) {
    if (std::isnan(r)) {
        out_ += "nan";
    } else if (std::isinf(r)) {
        out_ += r > 0 ? "+infinity" : "-infinity";
    } else {
        // The longest shortest-form double takes 24 characters, as in -1.7976931348623157e+308, so
        // the buffer cannot run out and res.ec needs no check.
        char buf[64];
        // Shortest text that reads back to the same double, independent of the locale.
        auto res = std::to_chars(buf, buf + sizeof buf, r);
        out_.append(buf, res.ptr);
    }
}

// Writes one value and, through recursion, everything inside it. The depth is the indentation
// level, 0 for the value directly inside the plist element. On false the error is set if the
// caller asked for one, and each outer call returns at once.
bool Writer::value(const PlistValue& v, int depth, std::string* error) {
    // At depth 0 two elements are open, so the count is depth + 2. Reader::start counts its frames
    // in the same way, which keeps the writer from producing nesting that the reader would refuse.
    // Keep the two checks in step.
    if (depth + 2 > kPlistMaxDepth) {  // the plist element and this one
        if (error) *error = "value nested too deeply";
        return false;
    }
    indent(depth);
    switch (v.kind()) {
        case PlistValue::Kind::String:
            out_ += "<string>";
            if (!text(v.asString(), error)) return false;
            out_ += "</string>\n";
            return true;
        case PlistValue::Kind::Integer:
            out_ += "<integer>" + std::to_string(v.asInteger()) + "</integer>\n";
            return true;
        case PlistValue::Kind::Real:
            out_ += "<real>";
            real(v.asReal());
            out_ += "</real>\n";
            return true;
        case PlistValue::Kind::Boolean:
            out_ += v.asBoolean() ? "<true/>\n" : "<false/>\n";
            return true;
        case PlistValue::Kind::Data:
            out_ += "<data>" + plist_text::encodeBase64(v.asData()) + "</data>\n";
            return true;
        case PlistValue::Kind::Date: {
            std::string d;
            if (!plist_text::formatDate(v.asDate(), d)) {
                if (error) *error = "date outside the years 1 to 9999";
                return false;
            }
            out_ += "<date>" + d + "</date>\n";
            return true;
        }
        case PlistValue::Kind::Array:
            if (v.asArray().empty()) {
                out_ += "<array/>\n";
                return true;
            }
            out_ += "<array>\n";
            for (const PlistValue& item : v.asArray())
                if (!value(item, depth + 1, error)) return false;
            indent(depth);
            out_ += "</array>\n";
            return true;
        case PlistValue::Kind::Dictionary:
            if (v.asDictionary().empty()) {
                out_ += "<dict/>\n";
                return true;
            }
            out_ += "<dict>\n";
            // Each key goes directly before its value, since the reader pairs a value with the key
            // it has just seen. Both sit one level deeper than the dictionary.
            for (const auto& [key, item] : v.asDictionary()) {
                indent(depth + 1);
                out_ += "<key>";
                if (!text(key, error)) return false;
                out_ += "</key>\n";
                if (!value(item, depth + 1, error)) return false;
            }
            indent(depth);
            out_ += "</dict>\n";
            return true;
    }
    return false;
}

}  // namespace

// The text is built in a local string and moved out at the end, so xml is untouched on failure.
bool formatPlist(const PlistValue& value, std::string& xml, std::string* error) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    Writer writer(out);
    if (!writer.value(value, 0, error)) return false;
    out += "</plist>\n";
    xml = std::move(out);
    return true;
}

bool writePlistFile(const std::string& path, const PlistValue& value, std::string* error) {
    std::string xml;
    if (!formatPlist(value, xml, error)) return false;
    // Mode 0600 gives read and write access to the owner only. Formatting has already succeeded
    // here, so a value that cannot be written never reaches the file.
    return writeFileAtomically(path, xml.data(), xml.size(), error, 0600);
}

}  // namespace paperon::platform
