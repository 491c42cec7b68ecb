/*
 * Walks the raw bytes of a PDF from front to back and turns broken file-structure rules into
 * findings with their verdicts. PdfaCheckSyntax builds the map of held objects, then a Scanner
 * checks the header, steps token by token to the end and judges the trailer last. The steps share
 * one position, the last three tokens, the names of the current dictionary and the object now
 * open. Stream data is jumped over, not tokenised, so the walk depends on finding where each
 * stream ends. A broken rule inside an object that the held-object map places outside the document
 * becomes a note instead of a violation.
 */
#include "pdfa_syntax.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

#include "pdfa_held_objects.h"

namespace paperon::tools {
namespace {

using Judged = std::pair<PdfaFinding, PdfaVerdict>;

// NUL counts as white space, and at() returns 0 past the end, so a loop that skips white space
// must also test the file size or it would not stop.
bool IsWhite(unsigned char c) {
    return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}
// strchr also finds the terminating zero of its list, so the test for 0 keeps NUL from passing as
// a delimiter.
bool IsDelimiter(unsigned char c) { return std::strchr("()<>[]{}/%", c) != nullptr && c != 0; }
bool IsRegular(unsigned char c) { return !IsWhite(c) && !IsDelimiter(c); }
bool IsHex(unsigned char c) { return std::isxdigit(c) != 0; }

// The limits of the level: PDF/A-1 inherits PDF 1.4's.
struct Limits {
    // Greatest magnitude of a real number; the integer range is the same at each level and stands
    // in number().
    double real;
    size_t string;
};

// A token of the file, as the object-syntax rules need it.
struct Token {
    // Integer is the kind objectStart() asks for before it accepts an object header; reals,
    // strings, names and brackets are all Other.
    enum Kind { Integer, Other, Keyword } kind = Other;
    // Byte offsets into the file, end being one past the last byte: "12" at offset 100 has start
    // 100 and end 102.
    size_t start = 0, end = 0;
};

// Holds references to the bytes and the held-object map, so both must outlive it. It serves for
// one run, as run() moves the findings out.
class Scanner {
  public:
    // Members are initialised in the order of their declaration, not of this list, so levelOne_
    // must stay declared before limits_, which reads it.
    Scanner(const std::string& bytes, long level, const PdfaHeldObjects& held)
        : b_(bytes),
          held_(held),
          level_(level),
          levelOne_(level == 1 || level == 2),
          limits_(levelOne_ ? Limits{32767.0, 65535} : Limits{3.403e38, 32767}) {}

    // Each step moves pos_ on by at least one byte, which is what ends the loop. A new kind of
    // token has to keep to that.
    std::vector<Judged> run() {
        header();
        while (pos_ < b_.size()) step();
        // Has to come after the walk: the last %%EOF, the trailer keys and the unread JPEG 2000
        // flag are collected on the way.
        trailer();
        return std::move(found_);
    }

  private:
    // Reading past the end gives 0, so look-ahead such as at(pos_ + 2) needs no bounds check of
    // its own. The cast keeps bytes above 127 from turning negative.
    unsigned char at(size_t i) const {
        return i < b_.size() ? static_cast<unsigned char>(b_[i]) : 0;
    }
    bool eolAt(size_t i) const { return at(i) == '\n' || at(i) == '\r'; }
    // The end of the EOL marker starting at `i`, or `i` when there is none.
    size_t afterEol(size_t i) const {
        // CR LF is one marker, so it is tested before the single bytes: at offset 10 it gives 12,
        // while LF CR gives 11 and leaves the CR.
        if (at(i) == '\r' && at(i + 1) == '\n') return i + 2;
        return eolAt(i) ? i + 1 : i;
    }
    bool eolBefore(size_t i) const { return i > 0 && eolAt(i - 1); }

    // Why the object being scanned stands outside the document; empty when
    // the document holds it or no object is open.
    std::string outside() const {
        // Before the first object and after an endobj nothing is open, and what breaks a rule
        // there is a violation.
        if (!object_.open) return "";
        std::string reason = held_.outsideReason(object_.number, object_.start);
        if (reason.empty()) return "";
        return "object " + std::to_string(object_.number) + " " +
               std::to_string(object_.generation) + " at offset " + std::to_string(object_.start) +
               ", " + reason + ", stands outside the document";
    }

    // The object's standing is asked before the text is marked as reported. A break in a replaced
    // object therefore does not swallow the same break in a held one, which still becomes a
    // violation.
    void report(const char* area, const std::string& text) {
        if (std::string where = outside(); !where.empty()) return note(area, text, where);
        // One finding per rule and text is enough to decide; repeats are noise.
        if (!reported_.insert(text).second) return;
        add(area, text, PdfaJudgement::Violation, "");
    }

    // Keeps its own set of texts, so a rule can appear once as a note and once as a violation. The
    // note names the first outside object that broke it.
    void note(const char* area, const std::string& text, const std::string& where) {
        if (!noted_.insert(text).second) return;
        add(area, text, PdfaJudgement::Outside, where);
    }

    // Bypasses both sets of texts, so a caller must make sure it reports a thing once.
    void notJudged(const char* area, const std::string& text) {
        add(area, text, PdfaJudgement::NotJudged, text);
    }

    // The area is the key from which PdfaClauseAt takes the clause for this level, so its spelling
    // matters beyond the message.
    void add(const char* area, const std::string& text, PdfaJudgement judgement,
             const std::string& what) {
        PdfaFinding finding;
        finding.text = text;
        PdfaVerdict verdict;
        verdict.judgement = judgement;
        verdict.clause = PdfaClauseAt(area, level_);
        verdict.what = what;
        verdict.visible = false;
        found_.emplace_back(finding, verdict);
    }

    void header() {
        // PDF/A-1 asks for a header of the form %PDF-n.m and leaves the version
        // open; PDF/A-2 and 3 ask for 1.0 to 1.7.
        bool ok = b_.compare(0, 5, "%PDF-") == 0 && at(6) == '.' && at(7) >= '0' &&
                  (levelOne_ ? at(5) >= '1' && at(5) <= '9' && at(7) <= '9'
                             : at(5) == '1' && at(7) <= '7');
        // "%PDF-1.7" fills offsets 0 to 7, so the EOL must stand at 8. "%PDF-1.10" fails here,
        // since offset 8 holds a digit.
        size_t line = 8;
        ok = ok && eolAt(line);
        // Without a well-formed first line there is no known place for the binary comment, so the
        // second rule is not tried.
        if (!ok)
            return report("6.1.2 File header",
                          "The file does not start with a valid %PDF-1.n header.");
        line = afterEol(line);
        // Counts bytes above 127 among the four right after the '%'. With the comment at offset 9
        // these are offsets 10 to 13, and all four must qualify.
        int high = 0;
        if (at(line) == '%')
            for (size_t i = line + 1; i < b_.size() && !eolAt(i) && i < line + 5; ++i)
                high += at(i) > 127;
        if (at(line) != '%' || high < 4)
            report("6.1.2 File header",
                   "The header is not followed by a comment of at least four bytes above 127.");
    }

    // The two-byte brackets are tested before their one-byte forms: "<<" read as '<' would start a
    // hexadecimal string and swallow the dictionary. A lone '>' or ')' and the array brackets
    // become one-byte tokens.
    void step() {
        unsigned char c = at(pos_);
        if (IsWhite(c)) return void(++pos_);
        if (c == '%') return comment();
        if (c == '(') return literal();
        if (c == '<' && at(pos_ + 1) == '<') return open();
        if (c == '<') return hex();
        if (c == '>' && at(pos_ + 1) == '>') return close();
        if (c == '/') return name();
        if (IsDelimiter(c)) return other(pos_ + 1);
        word();
    }

    void comment() {
        size_t start = pos_;
        while (pos_ < b_.size() && !eolAt(pos_)) ++pos_;
        // Each later marker overwrites the earlier one, so after the walk this is the end of the
        // last %%EOF line, in front of its EOL.
        if (b_.compare(start, 5, "%%EOF") == 0) lastEof_ = pos_;
    }

    // Keeps the last three tokens, oldest first. When the keyword of "12 0 obj" is met it is not
    // pushed yet, so 12 is in tokens_[1] and 0 in tokens_[2].
    void push(Token token) {
        tokens_[0] = tokens_[1];
        tokens_[1] = tokens_[2];
        tokens_[2] = token;
    }
    void other(size_t end) {
        push({Token::Other, pos_, end});
        pos_ = end;
    }

    // Parentheses nest, so the string ends where the depth returns to 0. In "(a\)b(c))" the
    // escaped one changes no depth, the inner pair goes to 2 and back to 1, and the length comes
    // to 6.
    void literal() {
        size_t start = pos_++, length = 0;
        int depth = 1;
        while (pos_ < b_.size() && depth > 0) {
            unsigned char c = at(pos_++);
            if (c == '\\') {
                // Steps over the escaped byte unseen, so an escaped parenthesis neither opens nor
                // closes a level.
                ++pos_;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                // Leaves before the count below, as the closing parenthesis is no part of the
                // string.
                break;
            }
            ++length;
        }
        if (length > limits_.string)
            report(levelOne_ ? "6.1.13 Implementation limits" : "6.1.13 Implementation limits",
                   "A string is longer than " + std::to_string(limits_.string) + " bytes.");
        push({Token::Other, start, pos_});
    }

    void hex() {
        size_t start = pos_++, digits = 0;
        bool bad = false;
        for (; pos_ < b_.size() && at(pos_) != '>'; ++pos_) {
            if (IsHex(at(pos_)))
                ++digits;
            else if (!IsWhite(at(pos_)))
                bad = true;
        }
        // Steps over the '>'. In a string that is never closed this puts pos_ one past the end,
        // which ends the walk.
        ++pos_;
        // With a foreign character in the string the digit count means little, so the odd count is
        // reported only when every character was fit.
        if (bad)
            report("6.1.6 String objects",
                   "A hexadecimal string holds a character that is no hexadecimal digit.");
        else if (digits % 2)
            report("6.1.6 String objects", "A hexadecimal string holds an odd number of digits.");
        // Two digits make one byte: 65536 digits are 32768 bytes, one more than the 32767 allowed
        // above PDF/A-1.
        if (digits / 2 > limits_.string)
            report("6.1.13 Implementation limits",
                   "A string is longer than " + std::to_string(limits_.string) + " bytes.");
        push({Token::Other, start, pos_});
    }

    void open() {
        ++depth_;
        other(pos_ + 2);
    }
    // A stray ">>" must not take the depth below 0, or the next dictionary's names would no longer
    // be at depth 1. Reaching 0 also ends the trailer dictionary.
    void close() {
        if (depth_ > 0) --depth_;
        if (depth_ == 0) inTrailer_ = false;
        other(pos_ + 2);
    }

    // The high bits of the lead byte tell how many bytes follow: 0x41 has none, 0xc3 one, 0xe2
    // two, 0xf0 three. The 9 stands for a byte that can start no sequence.
    static bool ValidUtf8(const std::string& s) {
        for (size_t i = 0; i < s.size();) {
            auto c = static_cast<unsigned char>(s[i]);
            size_t extra = c < 0x80         ? 0
                           : (c >> 5) == 6  ? 1
                           : (c >> 4) == 14 ? 2
                           : (c >> 3) == 30 ? 3
                                            : 9;
            // The last byte of a sequence must lie inside the string. For 0xc3 alone, i + extra is
            // 1 and the size is 1, so it is refused; with 0xa9 after it the size is 2 and it goes
            // on.
            if (extra == 9 || i + extra >= s.size() + (extra ? 0 : 1)) return false;
            // A continuation byte has the bits 10 on top, which leaves 2 after the shift.
            for (size_t k = 1; k <= extra; ++k)
                if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
            i += extra + 1;
        }
        return true;
    }

    // The rules apply to the decoded name, so "/A#42" is "AB" and counts two bytes. A '#' without
    // two hexadecimal digits after it is kept as it stands.
    void name() {
        size_t start = pos_++;
        std::string decoded;
        while (pos_ < b_.size() && IsRegular(at(pos_))) {
            if (at(pos_) == '#' && IsHex(at(pos_ + 1)) && IsHex(at(pos_ + 2))) {
                decoded.push_back(
                    static_cast<char>(std::strtol(b_.substr(pos_ + 1, 2).c_str(), nullptr, 16)));
                pos_ += 3;
            } else {
                decoded.push_back(b_[pos_++]);
            }
        }
        if (decoded.size() > 127)
            report("6.1.13 Implementation limits", "A name is longer than 127 bytes.");
        if (!levelOne_ && !ValidUtf8(decoded))
            report("6.1.8 Name objects", "A name is not valid UTF-8.");
        // Takes values as well as keys: "/Type /XRef" adds both names, and stream() relies on that
        // to see XRef and JPXDecode. Arrays do not raise the depth, so the names in a filter array
        // are here too, but those of a nested dictionary are not.
        if (depth_ == 1) keys_.insert(decoded);
        if (decoded == "Linearized") linearized_ = true;
        if (decoded == "JPXDecode") jpx_ = true;
        if (inTrailer_ && depth_ == 1) trailerKeys_.insert(decoded);
        push({Token::Other, start, pos_});
    }

    // A period makes the number a real. A double holds every 32-bit integer exactly, so 2147483647
    // passes and 2147483648 is reported.
    void number(size_t start, size_t end) {
        std::string text = b_.substr(start, end - start);
        bool real = text.find('.') != std::string::npos;
        double value = std::strtod(text.c_str(), nullptr);
        if (real ? std::fabs(value) > limits_.real
                 : (value > 2147483647.0 || value < -2147483648.0))
            report("6.1.13 Implementation limits",
                   std::string(real ? "A real" : "An integer") + " is out of the allowed range.");
        push({real ? Token::Other : Token::Integer, start, end});
    }

    // Needs at least one digit and takes a sign only in front: "+.5" is a number, while "-", "."
    // and "1e5" are words.
    bool isNumber(size_t start, size_t end) const {
        bool digit = false;
        for (size_t i = start; i < end; ++i) {
            unsigned char c = at(i);
            if (c >= '0' && c <= '9')
                digit = true;
            else if (!((c == '+' || c == '-') && i == start) && c != '.')
                return false;
        }
        return digit;
    }

    void word() {
        size_t start = pos_;
        while (pos_ < b_.size() && IsRegular(at(pos_))) ++pos_;
        if (isNumber(start, pos_)) return number(start, pos_);
        std::string keyword = b_.substr(start, pos_ - start);
        // The object keywords go on to be pushed below, whereas stream and xref return, because
        // their handlers set pos_ themselves.
        if (keyword == "obj") objectStart(start);
        if (keyword == "endobj") objectEnd(start);
        if (keyword == "stream") return stream(start);
        if (keyword == "xref") return table(start);
        if (keyword == "trailer") {
            inTrailer_ = true;
            // At this point trailerKeys_ still holds the previous trailer, so the first one is
            // saved when a second begins. With a single trailer the saved set stays empty.
            if (sawTrailer_ && firstTrailerKeys_.empty()) firstTrailerKeys_ = trailerKeys_;
            sawTrailer_ = true;
            // Emptied for each trailer, so that at the end the set describes the last one alone.
            trailerKeys_.clear();
        }
        push({Token::Keyword, start, pos_});
    }

    // "N G obj": single spaces, the number after an EOL, the keyword before one.
    void objectStart(size_t keyword) {
        const Token& number = tokens_[1];
        const Token& generation = tokens_[2];
        // Names of the object before must not reach this one's stream check.
        keys_.clear();
        // Closed before the early return, so an "obj" without two integers in front does not leave
        // the previous object open.
        object_.open = false;
        if (number.kind != Token::Integer || generation.kind != Token::Integer) return;
        // Set before the report below, which asks through outside() where this very object stands.
        object_ = {true, std::strtoull(b_.c_str() + number.start, nullptr, 10),
                   std::strtoull(b_.c_str() + generation.start, nullptr, 10), number.start};
        // With "12 0 obj" at offset 100, the number ends at 102, the generation runs from 103 to
        // 104 and the keyword starts at 105, so both gaps are one byte.
        bool spaced = generation.start == number.end + 1 && at(number.end) == ' ' &&
                      keyword == generation.end + 1 && at(generation.end) == ' ';
        if (!spaced || (number.start > 0 && !eolBefore(number.start)) || !eolAt(keyword + 3))
            report(levelOne_ ? "6.1.9 Indirect objects" : "6.1.9 Indirect objects",
                   "An object's number, generation and obj keyword are not delimited as "
                   "required.");
    }

    // The object is closed after the report, since outside() needs it open to name it. An endobj
    // that ends the file needs no EOL after it.
    void objectEnd(size_t keyword) {
        bool ok = eolBefore(keyword) && (keyword + 6 >= b_.size() || eolAt(keyword + 6));
        if (!ok)
            report("6.1.9 Indirect objects", "An endobj keyword is not delimited by EOL markers.");
        object_.open = false;
    }

    // The Length of the dictionary just closed, when it is a direct integer.
    long directLength(size_t keyword) const {
        // The nearest "obj" before the keyword bounds the search, so a Length that belongs to an
        // earlier object is not taken.
        size_t open = b_.rfind("obj", keyword);
        size_t at = keyword;
        // Searches backwards and passes over longer names: in "/Length1" the byte after the seven
        // is regular, so the search goes on. Position 0 ends it, as at - 1 would wrap around.
        do {
            at = at == 0 ? std::string::npos : b_.rfind("/Length", at - 1);
        } while (at != std::string::npos && IsRegular(this->at(at + 7)));
        if (at == std::string::npos || (open != std::string::npos && at < open)) return -1;
        const char* p = b_.c_str() + at + 7;
        char* end = nullptr;
        long value = std::strtol(p, &end, 10);
        if (end == p || value < 0) return -1;
        // "N G R": an indirect length, whatever white space parts its numbers.
        size_t next = static_cast<size_t>(end - b_.c_str());
        while (next < b_.size() && IsWhite(this->at(next))) ++next;
        // For "/Length 12 0 R" strtol reads 12 and the next byte is a digit, so the length is
        // indirect and -1 is returned. For "/Length 12 /Filter" it is a slash, and 12 stands.
        if (this->at(next) >= '0' && this->at(next) <= '9') return -1;
        return value;
    }

    void stream(size_t keyword) {
        size_t data = keyword + 6;
        if (at(data) == '\r' && at(data + 1) == '\n')
            data += 2;
        else if (at(data) == '\n')
            data += 1;
        else
            report("6.1.7 Stream objects", "A stream keyword is not followed by CRLF or LF.");
        if (keys_.count("F") || keys_.count("FFilter") || keys_.count("FDecodeParms"))
            report("6.1.7 Stream objects",
                   "A stream dictionary has an F, FFilter or FDecodeParms key.");
        // A cross-reference stream's dictionary does the work of a trailer. The last one is kept
        // for trailer().
        if (keys_.count("XRef")) {
            sawXrefStream_ = true;
            xrefStreamKeys_ = keys_;
        }
        // The data is JPEG 2000 as stored only when no Flate filter wraps it, otherwise the boxes
        // could not be read from the bytes.
        bool jpx =
            keys_.count("JPXDecode") && !keys_.count("FlateDecode") && !keys_.count("DecodeParms");
        // Has to be set before the keys are cleared and before jpxData() reads it.
        jpxOwnColour_ = !keys_.count("ColorSpace");
        keys_.clear();
        long length = directLength(keyword);
        // The length must fit into the bytes after the keyword. The min keeps the subtraction from
        // wrapping, and the bound keeps compare() below within the string.
        if (length >= 0 && static_cast<size_t>(length) <= b_.size() - std::min(b_.size(), data)) {
            size_t end = data + static_cast<size_t>(length);
            // An EOL may stand between data and keyword: with data at 100 and a Length of 50, CR
            // LF at 150 puts endstream at 152.
            size_t keywordAt = afterEol(end);
            if (b_.compare(keywordAt, 9, "endstream") == 0) {
                if (jpx) jpxData(b_.substr(data, end - data));
                if (keywordAt == end)
                    report("6.1.7 Stream objects",
                           "An endstream keyword is not preceded by an EOL marker.");
                return endStream(keywordAt);
            }
        }
        // Reached when the length is indirect, missing or does not lead to endstream; the first
        // endstream after the data is taken instead. Without one the rest of the file is skipped.
        size_t end = b_.find("endstream", data);
        if (end == std::string::npos) {
            pos_ = b_.size();
            return;
        }
        if (length >= 0)
            report("6.1.7 Stream objects", "A stream's Length does not count its data.");
        if (!eolBefore(end))
            report("6.1.7 Stream objects",
                   "An endstream keyword is not preceded by an EOL marker.");
        if (jpx) jpxData(b_.substr(data, end - data));
        endStream(end);
    }

    // Jumps past the nine letters of endstream, so the binary data before it is never read as
    // tokens.
    void endStream(size_t keyword) {
        pos_ = keyword + 9;
        push({Token::Keyword, keyword, pos_});
    }

    // JPEG 2000 data in the JP2 file format: its channels, bit depths and
    // colour specifications. A bare codestream or a damaged box is not judged.
    void jpxData(const std::string& d) {
        if (!outside().empty()) return;
        // A JP2 file opens with a 12-byte signature box whose type, at offset 4, is these four
        // bytes.
        if (d.size() < 12 || BigEndian(d, 4) != 0x6a502020) return void(jpxUnread_ = true);
        size_t header = 0, headerEnd = 0;
        for (size_t at = 0; at + 8 <= d.size();) {
            uint64_t size = BigEndian(d, at);
            // A box begins with a four-byte size that counts its own eight header bytes, then a
            // four-byte type. A size below 8 would not carry the loop past the header.
            if (size < 8 || size > d.size() - at) break;
            if (BigEndian(d, at + 4) == 0x6a703268) header = at + 8, headerEnd = at + size;  // jp2h
            at += size;
        }
        // A header found starts at offset 8 or later, so 0 can mean that there is none.
        if (!header) return void(jpxUnread_ = true);
        int colourSpecs = 0, approximate = 0;
        std::vector<int> depths;
        for (size_t at = header; at + 8 <= headerEnd;) {
            uint64_t size = BigEndian(d, at);
            if (size < 8 || size > headerEnd - at) return void(jpxUnread_ = true);
            uint32_t type = BigEndian(d, at + 4);
            if (type == 0x69686472 && size >= 22) {  // ihdr
                size_t channels = (static_cast<unsigned char>(d[at + 16]) << 8) |
                                  static_cast<unsigned char>(d[at + 17]);
                if (channels != 1 && channels != 3 && channels != 4)
                    report("6.2.8 Images",
                           "JPEG 2000 data has a number of colour channels other "
                           "than 1, 3 or 4.");
                // The low seven bits hold the depth less one, so 7 means 8 bits. 0xff says that
                // the channels differ and that the bpcc box lists them.
                int bpc = static_cast<unsigned char>(d[at + 18]);
                if (bpc != 0xff) depths.push_back((bpc & 0x7f) + 1);
            } else if (type == 0x62706363) {  // bpcc
                for (size_t i = at + 8; i < at + size; ++i)
                    depths.push_back((static_cast<unsigned char>(d[i]) & 0x7f) + 1);
            } else if (type == 0x636f6c72 && size >= 11) {  // colr
                ++colourSpecs;
                int method = static_cast<unsigned char>(d[at + 8]);
                if (jpxOwnColour_ && (method < 1 || method > 3))
                    report("6.2.8 Images",
                           "JPEG 2000 data without a ColorSpace entry specifies "
                           "its colour by a method other than 1, 2 or 3.");
                approximate += static_cast<unsigned char>(d[at + 10]) == 1;
                if (static_cast<unsigned char>(d[at + 8]) == 1 && size >= 15 &&
                    BigEndian(d, at + 11) == 19)
                    report("6.2.8 Images", "JPEG 2000 data uses the CIEJab colour space.");
            }
            at += size;
        }
        // One colour specification passes whatever its mark says; from two on, exactly one must be
        // the approximation.
        if (colourSpecs > 1 && approximate != 1)
            report("6.2.8 Images",
                   "JPEG 2000 data has several colour specifications, not "
                   "exactly one of them marked as the approximation.");
        // Each depth is held against the first: 8, 8, 16 is reported at the third. An empty list
        // reports nothing.
        for (int depth : depths)
            if (depth != depths.front() || depth > 38)
                return report("6.2.8 Images",
                              "JPEG 2000 data has channels of unequal or too large bit depth.");
    }

    static uint32_t BigEndian(const std::string& d, size_t at) {
        uint32_t value = 0;
        for (size_t i = at; i < at + 4 && i < d.size(); ++i)
            value = (value << 8) | static_cast<unsigned char>(d[i]);
        return value;
    }

    // "xref" EOL, then subsections "first count" EOL and 20-byte entries.
    void table(size_t keyword) {
        pos_ = keyword + 4;
        size_t line = afterEol(pos_);
        if (line == pos_ || eolAt(line))
            report("6.1.4 Cross reference table",
                   "The xref keyword is not followed by a single EOL marker.");
        line = afterEol(pos_);
        while (line < b_.size() && at(line) >= '0' && at(line) <= '9') {
            size_t space = line;
            while (at(space) >= '0' && at(space) <= '9') ++space;
            size_t second = space + 1;
            size_t stop = second;
            while (at(stop) >= '0' && at(stop) <= '9') ++stop;
            // In "0 6" the first run of digits ends at the space and the second must hold at least
            // one digit.
            if (at(space) != ' ' || stop == second) {
                report(
                    "6.1.4 Cross reference table",
                    "A cross-reference subsection header is not two numbers apart by one space.");
                break;
            }
            size_t count = std::strtoul(b_.c_str() + second, nullptr, 10);
            size_t entries = afterEol(stop);
            while (at(entries) == ' ') entries = afterEol(entries + 1);
            // Each entry takes 20 bytes, so with 1000 bytes left a count of 51 is refused. This
            // also keeps the multiplication below from overflowing.
            if (count > (b_.size() - std::min(b_.size(), entries)) / 20) break;
            line = entries + 20 * count;
        }
        // Never goes back behind the keyword nor past the end of the file.
        pos_ = std::max(pos_, std::min(line, b_.size()));
    }

    void trailer() {
        if (lastEof_ == std::string::npos) {
            report("6.1.3 File trailer", "The file has no %%EOF marker.");
        } else {
            // One EOL after the last marker is allowed; a further byte counts as data.
            size_t after = afterEol(lastEof_);
            if (after < b_.size())
                report("6.1.3 File trailer", "Data follows the last %%EOF marker.");
        }
        if (jpxUnread_) notJudged("6.2.8 Images", "JPEG 2000 image data the check cannot read.");
        // A classic trailer goes before a cross-reference stream. With neither, there is no
        // dictionary to ask for ID and Encrypt.
        const std::set<std::string>* keys = sawTrailer_      ? &trailerKeys_
                                            : sawXrefStream_ ? &xrefStreamKeys_
                                                             : nullptr;
        if (!keys) return;
        // A linearised file keeps its ID in the first page's trailer.
        bool firstHasId = linearized_ && firstTrailerKeys_.count("ID");
        if (!keys->count("ID") && !firstHasId)
            report("6.1.3 File trailer", "The last trailer has no ID.");
        if (keys->count("Encrypt"))
            report("6.1.3 File trailer", "The trailer has an Encrypt entry.");
    }

    // The object whose "N G obj" was read last, until its endobj.
    struct Object {
        bool open = false;
        uint64_t number = 0, generation = 0;
        size_t start = 0;
    };

    const std::string& b_;
    const PdfaHeldObjects& held_;
    Object object_;
    long level_;
    bool levelOne_;
    Limits limits_;
    size_t pos_ = 0;
    int depth_ = 0;
    Token tokens_[3];
    size_t lastEof_ = std::string::npos;
    bool inTrailer_ = false, sawTrailer_ = false, sawXrefStream_ = false;
    bool linearized_ = false, jpx_ = false, jpxUnread_ = false, jpxOwnColour_ = false;
    std::set<std::string> keys_, trailerKeys_, firstTrailerKeys_, xrefStreamKeys_, reported_,
        noted_;
    std::vector<Judged> found_;
};

}  // namespace

std::vector<Judged> PdfaCheckSyntax(const std::string& bytes, long level, bool tablesHold) {
    PdfaHeldObjects held(bytes);
    // Must happen before the scan, which consults the map at each report.
    if (!tablesHold) held.trustNothing();
    return Scanner(bytes, level, held).run();
}

}  // namespace paperon::tools
