// The PDF/A check of a font's ToUnicode stream: the decoded bytes must read,
// token by token, as the CMap the library writes (any number of bfrange and
// bfchar blocks). The bytes come from a file: every read is bounded by the
// data's length, numbers are capped before they are converted, and every loop
// consumes input, so hostile counts cannot make it run longer than the data.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "file/pdf_file.h"
#include "metadata/pdf_pdfa_message.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "support/pdf_message.h"
#include "text/pdf_to_unicode.h"

namespace {

// The six white-space bytes of PDF syntax. NUL counts as one, so padding zeros between tokens are
// skipped like spaces.
bool IsWhite(unsigned char c) {
    return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// strchr also finds the terminating zero of its search string, so without the second test a NUL
// byte would count as a delimiter.
bool IsDelimiter(unsigned char c) { return std::strchr("()<>[]{}/%", c) != nullptr && c != 0; }

int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads tokens from the decoded bytes. Every reader skips leading white space
// and, when the expected token is not there, leaves the position where the
// token began so the caller can try another.
class Reader {
  public:
    // Borrows the bytes without copying them, so they must stay in place while the reader is used.
    // A null pointer is fine with length 0, since each read is preceded by a length test.
    Reader(const unsigned char* data, uint64_t length) : data_(data), length_(length) {}

    uint64_t position() const { return pos_; }

    // A keyword, name or delimiter token exactly as given.
    bool Token(const char* text) {
        // White space stays skipped even when the token then fails to match, which is harmless
        // because every reader would skip it again.
        SkipWhite();
        size_t n = std::strlen(text);
        // pos_ never exceeds length_, so the subtraction cannot wrap, and the length test must
        // come before memcmp to keep the comparison inside the data.
        if (n > length_ - pos_ || std::memcmp(data_ + pos_, text, n) != 0) return false;
        // Brackets end by themselves, so "[" matches in "[<0041>". Keywords and names need a
        // boundary after them: "begin" must not match the start of "begincmap", nor "/CMap" that
        // of "/CMapName".
        bool delimiterToken = IsDelimiter(static_cast<unsigned char>(text[0])) && text[0] != '/';
        if (!delimiterToken && !BoundaryAt(pos_ + n)) return false;
        pos_ += n;
        return true;
    }

    // An integer: an optional sign and at most 18 digits.
    bool Integer(int64_t* value) {
        SkipWhite();
        uint64_t p = pos_;
        bool negative = false;
        if (p < length_ && (data_[p] == '-' || data_[p] == '+')) negative = data_[p++] == '-';
        uint64_t start = p;
        int64_t v = 0;
        // Eighteen digits stay below 10^18, which fits int64_t, so v cannot overflow. A 19th digit
        // stops the loop and then fails the boundary test, so a longer number is refused, not cut
        // short.
        while (p < length_ && data_[p] >= '0' && data_[p] <= '9' && p - start < 18)
            v = v * 10 + (data_[p++] - '0');
        // Refuses a lone sign, and also "8.5", because the point is no boundary.
        if (p == start || !BoundaryAt(p)) return false;
        *value = negative ? -v : v;
        pos_ = p;
        return true;
    }

    // An integer or a real (digits with one point).
    bool Number() {
        SkipWhite();
        uint64_t p = pos_;
        if (p < length_ && (data_[p] == '-' || data_[p] == '+')) ++p;
        uint64_t digits = 0, points = 0;
        for (; p < length_ && !BoundaryAt(p); ++p) {
            if (data_[p] == '.')
                ++points;
            else if (data_[p] >= '0' && data_[p] <= '9')
                ++digits;
            else
                return false;
        }
        // Takes "1", "1.000" and ".5"; refuses "." for want of a digit and "1.2.3" for its two
        // points.
        if (digits == 0 || points > 1) return false;
        pos_ = p;
        return true;
    }

    // A name token: "/" and any regular characters.
    bool name() {
        SkipWhite();
        if (pos_ >= length_ || data_[pos_] != '/') return false;
        // A lone "/" passes as an empty name. The end of the data counts as a boundary, which also
        // ends the loop below.
        uint64_t p = pos_ + 1;
        while (!BoundaryAt(p)) ++p;
        pos_ = p;
        return true;
    }

    // A literal string with balanced parentheses and backslash escapes.
    bool LiteralString() {
        SkipWhite();
        if (pos_ >= length_ || data_[pos_] != '(') return false;
        uint64_t depth = 0;
        // Starts on the opening parenthesis itself, so depth is 1 before any ")" is met and cannot
        // fall below zero. "(a(b)c)" takes depth through 1, 2, 1, 0.
        for (uint64_t p = pos_; p < length_; ++p) {
            if (data_[p] == '\\') {
                // Skips the escaped byte, so "\)" does not close the string. A backslash as the
                // last byte moves p past the end, and the string counts as unclosed.
                ++p;
            } else if (data_[p] == '(') {
                ++depth;
            } else if (data_[p] == ')' && --depth == 0) {
                pos_ = p + 1;
                return true;
            }
        }
        return false;
    }

    // "<", exactly `digits` hexadecimal digits, ">".
    bool Hex(int digits, uint32_t* value) {
        SkipWhite();
        // The digits plus both angle brackets: 6 bytes for a four-digit code. Testing this against
        // the remaining length first keeps the reads after it in bounds. White space between the
        // digits is refused.
        uint64_t need = static_cast<uint64_t>(digits) + 2;
        if (need > length_ - pos_ || data_[pos_] != '<' || data_[pos_ + need - 1] != '>')
            return false;
        uint32_t v = 0;
        for (int i = 0; i < digits; ++i) {
            int d = HexValue(data_[pos_ + 1 + static_cast<uint64_t>(i)]);
            if (d < 0) return false;
            v = v * 16 + static_cast<uint32_t>(d);
        }
        *value = v;
        pos_ += need;
        return true;
    }

    // These two look at the next byte without moving. At the end of the data both answer false, so
    // a code that ends the data does not pass where white space must follow.
    bool WhiteFollows() const { return pos_ < length_ && IsWhite(data_[pos_]); }
    bool CloseFollows() const { return pos_ < length_ && data_[pos_] == ']'; }

  private:
    void SkipWhite() {
        while (pos_ < length_ && IsWhite(data_[pos_])) ++pos_;
    }
    // The end of the data is a boundary too, so the last keyword needs nothing after it.
    bool BoundaryAt(uint64_t p) const {
        return p >= length_ || IsWhite(data_[p]) || IsDelimiter(data_[p]);
    }

    const unsigned char* data_;
    uint64_t length_;
    uint64_t pos_ = 0;
};

// Walks the CMap from start to end as a recursive descent over one shared Reader. Each method
// consumes its own part and returns PDF_OK, or sends one message through Deviation and returns its
// status, which callers pass up unchanged. The reader must outlive the check.
class Check {
  public:
    Check(Reader* reader, PDF_File_S* file, bool oneByte)
        : r_(*reader), file_(file), digits_(oneByte ? 2 : 4), end_(oneByte ? 0xFF : 0xFFFF) {}

    // The parts must run in this order, since each starts where the one before stopped. Bytes
    // after the trailer's last "end" are not looked at.
    long Run() {
        long status = Header();
        if (status == PDF_OK) status = Entries();
        if (status == PDF_OK) status = CodeSpace();
        if (status == PDF_OK) status = Mappings();
        if (status == PDF_OK) status = Trailer();
        return status;
    }

  private:
    // The position named is where the reader stands. For a missing token that is the token's first
    // byte; for a value that was read but refused, such as a dictionary size of 5, it is the byte
    // after the value.
    long Deviation(const char* expected) {
        PDF_Message_Set(file_ ? file_->message : nullptr, PDF_ERR_TOUNICODE_CORRUPTED,
                        PDF_SEVERITY_ERROR, "ToUnicode CMap corrupted: %s expected at byte %llu.",
                        expected, static_cast<unsigned long long>(r_.position()));
        return PDF_ERR_TOUNICODE_CORRUPTED;
    }
    long Expect(const char* text) {
        if (r_.Token(text)) return PDF_OK;
        // The longest token passed here, "begincodespacerange", needs 22 bytes with its quotes and
        // terminator. snprintf would cut a longer one rather than overrun.
        char what[48];
        std::snprintf(what, sizeof what, "\"%s\"", text);
        return Deviation(what);
    }
    long ExpectAll(std::initializer_list<const char*> texts) {
        for (const char* text : texts)
            if (long status = Expect(text); status != PDF_OK) return status;
        return PDF_OK;
    }

    // Opens two dictionaries with its two "begin" tokens; the two "end" tokens of the trailer
    // close them.
    long Header() {
        long status = ExpectAll({"/CIDInit", "/ProcSet", "findresource", "begin"});
        if (status != PDF_OK) return status;
        int64_t size = 0;
        // The size must be 9 or more: "12 dict" passes, "8 dict" does not.
        if (!r_.Integer(&size) || size <= 8) return Deviation("a dictionary size above 8");
        return ExpectAll({"dict", "begin", "begincmap"});
    }

    // The map's dictionary entries, in any order, each ended by "def": peers
    // write CMapName first, leave CIDSystemInfo out or name the writing mode
    // 0, and readers take all of these.
    long Entries() {
        // Each round consumes a key or leaves the loop, so it ends with the data. Repeated keys
        // pass, and so does having none.
        for (;;) {
            long status = PDF_OK;
            if (r_.Token("/CIDSystemInfo")) {
                status = SystemInfo();
            } else if (r_.Token("/CMapName")) {
                if (!r_.name()) return Deviation("a CMap name");
            } else if (r_.Token("/CMapVersion")) {
                if (!r_.Number()) return Deviation("a CMapVersion number");
            } else if (r_.Token("/CMapType")) {
                int64_t type = 0;
                if (!r_.Integer(&type) || type != 2) return Deviation("CMapType 2");
            } else if (r_.Token("/WMode")) {
                // A ToUnicode map has no vertical writing mode.
                int64_t mode = 0;
                if (!r_.Integer(&mode) || mode != 0) return Deviation("WMode 0");
            } else {
                // Another token ends the entries without an error and stays unread. An unknown key
                // is therefore reported by CodeSpace, as a missing "1".
                return PDF_OK;
            }
            if (status == PDF_OK) status = Expect("def");
            if (status != PDF_OK) return status;
        }
    }

    // The value after /CIDSystemInfo: a dictionary, null, either in brackets,
    // or the dictionary built by "3 dict dup begin ... end".
    long SystemInfo() {
        int64_t size = 0;
        // A leading integer is what tells the built form from the others. Its value is not
        // checked.
        if (r_.Integer(&size)) return BuiltSystemInfo();
        long status = PDF_OK;
        bool bracket = r_.Token("[");
        if (r_.Token("<<")) {
            status = Expect("/Registry");
            if (status == PDF_OK && !r_.LiteralString()) status = Deviation("a Registry string");
            if (status == PDF_OK) status = Expect("/Ordering");
            if (status == PDF_OK && !r_.LiteralString()) status = Deviation("an Ordering string");
            if (status == PDF_OK) status = Expect("/Supplement");
            int64_t supplement = 0;
            if (status == PDF_OK && !r_.Integer(&supplement))
                status = Deviation("a Supplement integer");
            if (status == PDF_OK) status = Expect(">>");
        } else if (!r_.Token("null") && !bracket) {
            status = Deviation("a CIDSystemInfo dictionary or null");
        }
        if (status == PDF_OK && bracket) status = Expect("]");
        return status;
    }

    // Takes over after the size. The closing "end" belongs to this inner dictionary; the "def"
    // that follows it is left for Entries, as with the other forms.
    long BuiltSystemInfo() {
        long status = ExpectAll({"dict", "dup", "begin", "/Registry"});
        if (status == PDF_OK && !r_.LiteralString()) status = Deviation("a Registry string");
        if (status == PDF_OK) status = ExpectAll({"def", "/Ordering"});
        if (status == PDF_OK && !r_.LiteralString()) status = Deviation("an Ordering string");
        if (status == PDF_OK) status = ExpectAll({"def", "/Supplement"});
        int64_t supplement = 0;
        if (status == PDF_OK && !r_.Integer(&supplement))
            status = Deviation("a Supplement integer");
        return status == PDF_OK ? ExpectAll({"def", "end"}) : status;
    }

    // Exactly one range is accepted, and it must span the whole code space: <00> <FF> for one-byte
    // codes, <0000> <FFFF> for two-byte ones.
    long CodeSpace() {
        long status = ExpectAll({"1", "begincodespacerange"});
        // Both start at values that would be refused, so a failed read cannot pass for the
        // expected code.
        uint32_t low = 1, high = 0;
        if (status == PDF_OK && (!r_.Hex(digits_, &low) || low != 0 || !r_.WhiteFollows()))
            status = Deviation("the code space's low code 0");
        if (status == PDF_OK && (!r_.Hex(digits_, &high) || high != end_ || !r_.WhiteFollows()))
            status = Deviation("the code space's high code");
        return status == PDF_OK ? Expect("endcodespacerange") : status;
    }

    // A code of the code space followed by white space.
    bool Code(uint32_t* value) { return r_.Hex(digits_, value) && r_.WhiteFollows(); }
    // The value must have exactly four digits and is not judged further. Inside an array the
    // closing bracket may follow directly, as in "<0041>]".
    bool Unicode(bool inArray) {
        uint32_t value = 0;
        return r_.Hex(4, &value) && (r_.WhiteFollows() || (inArray && r_.CloseFollows()));
    }

    // Takes both forms of a bfrange line: one starting value for the whole range, or an array with
    // one value per code.
    long Range() {
        uint32_t low = 0, high = 0;
        if (!Code(&low) || !Code(&high) || low > high || high > end_)
            return Deviation("a bfrange of codes within the code space");
        if (!r_.Token("[")) return Unicode(false) ? PDF_OK : Deviation("a Unicode value");
        // The array needs high - low + 1 values: <20> <22> takes three. Only the last may touch
        // the "]". high is at most 0xFFFF, so i cannot wrap around.
        for (uint32_t i = low; i <= high; ++i)
            if (!Unicode(i == high)) return Deviation("a Unicode value in the array");
        if (!r_.Token("]") || !r_.WhiteFollows()) return Deviation("\"]\" and white space");
        return PDF_OK;
    }

    // One bfchar line: a single code and its single value, with no array form.
    long character() {
        uint32_t value = 0;
        if (!Code(&value)) return Deviation("a bfchar code within the code space");
        return Unicode(false) ? PDF_OK : Deviation("a Unicode value");
    }

    // The count read by Mappings must equal the number of lines. With fewer lines, the end keyword
    // stands where a code is expected; with more, a code stands where the end keyword is expected.
    // No upper limit is set on the count.
    long block(int64_t count) {
        if (count < 1) return Deviation("a block size of at least 1");
        bool ranges = r_.Token("beginbfrange");
        if (!ranges && !r_.Token("beginbfchar"))
            return Deviation("\"beginbfrange\" or \"beginbfchar\"");
        // Each entry consumes input, so a hostile count ends with the data.
        for (int64_t i = 0; i < count; ++i)
            if (long status = ranges ? Range() : character(); status != PDF_OK) return status;
        return Expect(ranges ? "endbfrange" : "endbfchar");
    }

    // At least one block is required. The failed Integer that ends the loop leaves the position at
    // the next token, where Trailer goes on.
    long Mappings() {
        int64_t count = 0;
        if (!r_.Integer(&count)) return Deviation("a mapping block");
        do {
            if (long status = block(count); status != PDF_OK) return status;
        } while (r_.Integer(&count));
        return PDF_OK;
    }

    // "CMapName" stands here without a slash: it is the operand that looks the name up, unlike the
    // key /CMapName read in Entries.
    long Trailer() {
        return ExpectAll(
            {"endcmap", "CMapName", "currentdict", "/CMap", "defineresource", "pop", "end", "end"});
    }

    Reader& r_;
    PDF_File_S* file_;
    int digits_;
    // The highest code of the code space; it matches digits_, so the two must change together.
    uint32_t end_;
};

}  // namespace

long PDF_ToUnicode_Map__PdfA_Validate(PDF_Object_S* toUnicode, PDF_File_S* file,
                                      const PDF_PdfA_Context_S*, bool oneByte) {
    if (!toUnicode || !file) return PDF_ERR_ARGUMENT;
    auto* stream = static_cast<PDF_Stream_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(PDF_Object__Get_Data(toUnicode), PDF_DATA_STREAM));
    if (!stream) {
        PDF_Misc_Validation__Set_Error(file->message, PDF_ERR_TOUNICODE_NO_STREAM, false,
                                       "ToUnicode is no stream");
        return PDF_ERR_TOUNICODE_NO_STREAM;
    }
    // The bytes are loaded and decoded before the reader takes their address and length. A failure
    // of either step is returned as it is, without a CMap message from here.
    long status = PdfStreamLoad(stream);
    if (status == PDF_OK) status = PDF_Stream__Decompress(stream, true);
    if (status != PDF_OK) return status;
    // With no data the length is forced to 0, so an empty stream fails at the first token,
    // "/CIDInit", with -135 at byte 0.
    Reader reader(stream->data, stream->data ? stream->dataLength : 0);
    return Check(&reader, file, oneByte).Run();
}
