// XML property lists: a value tree (dictionary, array, string, integer, real, boolean, data,
// date), a writer and a reader.
//
// The reader takes untrusted files. It refuses, with a message naming the cause: input over the
// size cap, malformed XML, any entity declaration or reference to an undeclared entity (so
// nothing is expanded or fetched; parameter entities are never parsed), nesting deeper than
// kPlistMaxDepth, unknown elements, text where none belongs, a dictionary key without a value or
// a key given twice, integers outside the signed 64-bit range, bad reals, bad base64 and dates
// that are not "YYYY-MM-DDTHH:MM:SSZ". A DOCTYPE line naming an external DTD is accepted and
// not loaded, as every property-list writer puts one there.
//
// The writer refuses strings that XML 1.0 cannot carry (invalid UTF-8, control characters other
// than tab, LF and CR) instead of writing a file no reader accepts.
//
// Files are written atomically: a temporary file in the target's folder is written, flushed to
// disk, and renamed over the target; the folder is then synced. A failure leaves the old file.
//
// Threading: values are plain data; the functions keep no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace paperon::platform {

// Largest file readPlistFile and parsePlist accept by default.
inline constexpr size_t kPlistMaxBytes = 16u << 20;
// Deepest nesting of arrays and dictionaries accepted (the plist element counts as one).
inline constexpr int kPlistMaxDepth = 256;

class PlistValue {
  public:
    enum class Kind { String, Integer, Real, Boolean, Data, Date, Array, Dictionary };
    using Array = std::vector<PlistValue>;
    // Keys in byte order; a file's key order carries no meaning.
    using Dictionary = std::map<std::string, PlistValue>;
    using Data = std::vector<unsigned char>;

    // An empty string.
    PlistValue() = default;

    static PlistValue string(std::string s);
    static PlistValue integer(int64_t v);
    static PlistValue real(double v);
    static PlistValue boolean(bool v);
    static PlistValue data(Data bytes);
    // Seconds since 1970-01-01T00:00:00Z; written and read to the second, years 1 to 9999.
    static PlistValue date(int64_t unixSeconds);
    static PlistValue array(Array items = {});
    static PlistValue dictionary(Dictionary items = {});

    Kind kind() const { return kind_; }
    bool isString() const { return kind_ == Kind::String; }
    bool isInteger() const { return kind_ == Kind::Integer; }
    bool isReal() const { return kind_ == Kind::Real; }
    bool isBoolean() const { return kind_ == Kind::Boolean; }
    bool isData() const { return kind_ == Kind::Data; }
    bool isDate() const { return kind_ == Kind::Date; }
    bool isArray() const { return kind_ == Kind::Array; }
    bool isDictionary() const { return kind_ == Kind::Dictionary; }

    // REQUIRES: the value is of the accessor's kind (checked by assertion only).
    const std::string& asString() const;
    int64_t asInteger() const;
    double asReal() const;
    bool asBoolean() const;
    const Data& asData() const;
    int64_t asDate() const;
    const Array& asArray() const;
    Array& asArray();
    const Dictionary& asDictionary() const;
    Dictionary& asDictionary();

    // For dictionaries: the value under key, or null when missing or not a dictionary.
    const PlistValue* find(const std::string& key) const;

    friend bool operator==(const PlistValue& a, const PlistValue& b);

  private:
    Kind kind_ = Kind::String;
    bool boolean_ = false;
    int64_t integer_ = 0;  // also the date's seconds
    double real_ = 0.0;
    std::string string_;
    Data data_;
    Array array_;
    Dictionary dictionary_;
};

// Parses an XML property list. On failure returns false with the reason in *error; out is then
// unchanged.
bool parsePlist(const void* bytes, size_t size, PlistValue& out, std::string* error,
                size_t maxBytes = kPlistMaxBytes);

// Reads and parses the file; a missing or unreadable file, one over maxBytes, or bad content
// gives false and the reason.
bool readPlistFile(const std::string& path, PlistValue& out, std::string* error,
                   size_t maxBytes = kPlistMaxBytes);

// The XML text of the value (UTF-8, tab-indented). False with the reason when a string or key
// cannot be carried by XML. Special reals are written "nan", "+infinity" and "-infinity".
bool formatPlist(const PlistValue& value, std::string& xml, std::string* error);

// formatPlist, then an atomic replacement of path (mode 0600: these files hold a user's data).
bool writePlistFile(const std::string& path, const PlistValue& value, std::string* error);

}  // namespace paperon::platform
