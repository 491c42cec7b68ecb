// Escaping, hex strings, text encodings, canonical numbers and memory tokenizers.
#include <clocale>
#include <string>

#include "pdf_test_support.h"
#include "support/pdf_misc.h"
#include "test_support.h"

using pdftest::PdfTest;

namespace {

// Runs the in-place unescaper on a private copy and returns the part it reports as the result. The
// argument is taken by value because the conversion overwrites its input. A failed status is
// recorded without ending the test, and the zero starting length then gives an empty string unless
// the callee has set it.
std::string Unescape(std::string text) {
    size_t length = 0;
    // The zero byte sits behind the text and is kept out of the input by passing size() - 1, so it
    // can't show up in the result as data.
    text.push_back('\0');
    EXPECT_STATUS_OK(PDF_Misc__Unescape_String(reinterpret_cast<unsigned char*>(text.data()),
                                               text.size() - 1, &length, false));
    return text.substr(0, length);
}

// Takes an explicit length because many results here hold zero bytes, as UTF-16 does, and a plain
// C string conversion would stop at the first one.
std::string Bytes(const unsigned char* data, size_t length) {
    return std::string(reinterpret_cast<const char*>(data), length);
}

}  // namespace

// Each row is source text between the parentheses of a PDF literal string and the bytes it stands
// for. In "\0053" the octal escape ends after 005, so the 3 stays an ordinary character. "\777" is
// 511, which leaves 0xFF in one byte. An unknown escape such as "\q" loses its backslash, and a
// bare CR or CR LF reads as one LF.
TEST(PdfText, UnescapeFollowsTheLiteralStringRules) {
    const struct {
        std::string in, out;
    } rows[] = {
        {"a\\\nb", "ab"},  // line continuation
        {"a\\\r\nb", "ab"},
        {"\\101", "A"},
        {"\\0053", std::string("\x05") + "3"},  // at most three octal digits
        {"\\q", "q"},
        {"x\r\ny", "x\ny"},
        {"x\ry", "x\ny"},
        {"\\n\\r\\t\\b\\f", "\n\r\t\b\f"},
        {"\\(\\)\\\\", "()\\"},
        {"\\777", "\xff"},  // modulo 256
        {"end\\", "end"},   // a lone final backslash ends the text
        {"KHTML, like Gecko\\) Chrome", "KHTML, like Gecko) Chrome"},  // attachment-fields.pdf
        {"A\\000B", std::string("A\0B", 3)},                           // from the corpus
    };
    for (const auto& row : rows) EXPECT_EQ(row.out, Unescape(row.in)) << row.in;
}

// Nine raw bytes become fourteen: both parentheses, the backslash, CR and tab each gain a byte,
// while 0x01 and 0xE9 pass through unchanged. Escaping the CR matters for the round trip, since a
// bare one would come back as LF.
TEST_F(PdfTest, EscapeMarksParenthesesBackslashAndControlBytes) {
    const std::string raw = std::string("(a\rb)\\\t\x01\xe9", 9);
    unsigned char* text = nullptr;
    size_t length = 0;
    ASSERT_STATUS_OK(PDF_Misc__Escape_String(
        memory, reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), &text, &length));
    EXPECT_EQ(std::string("\\(a\\rb\\)\\\\\\t\x01\xe9", 14), Bytes(text, length));
    // Bytes makes a fresh string for Unescape to overwrite, so the allocated text is still intact
    // when it is freed.
    EXPECT_EQ(raw, Unescape(Bytes(text, length)));  // round trip
    PDF_Memory_Free(memory, &text);
}

// Blanks between digits don't count, so "4 1 4" reads as 41 and 4, and the digit left over at the
// end is the high half of its byte, 0x40. The corpus row has thirteen digits and so gives seven
// bytes, the last 0x60. A digit followed by a character that is no hex digit gives 0x04 instead.
TEST(PdfText, HexDecodingSkipsBlanksAndPadsAnOddDigit) {
    const struct {
        std::string in, out;
    } rows[] = {
        {"4 1 4", "A@"},
        {"48656c6C6f", "Hello"},
        {"010 203 0004056", std::string("\x01\x02\x03\x00\x04\x05\x60", 7)},  // from the corpus
        {"4x", "\x04"},
        {"", ""},
    };
    for (auto row : rows) {
        size_t count = 0;
        std::string buffer = row.in + '\0';
        // Decoding overwrites the digits in place. The result is read from the front of the same
        // buffer, and row.in keeps the source for the failure message.
        ASSERT_STATUS_OK(PDF_Misc__Hex_String_To_Literal_String(
            reinterpret_cast<unsigned char*>(buffer.data()), row.in.size(), &count, false));
        EXPECT_EQ(row.out, buffer.substr(0, count)) << row.in;
    }
}

TEST_F(PdfTest, HexEncodingIsUpperCaseAndRoundTrips) {
    const std::string raw("\x00\x7f\xab", 3);
    unsigned char* text = nullptr;
    size_t length = 0;
    ASSERT_STATUS_OK(PDF_Misc__Literal_String_To_Hex_String(
        memory, reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), &text, &length,
        false));
    EXPECT_EQ("007FAB", Bytes(text, length));
    size_t count = 0;
    // The encoder's own output is decoded where it lies, so six digits shrink to three bytes and
    // count, not length, now tells how much of text is valid.
    ASSERT_STATUS_OK(PDF_Misc__Hex_String_To_Literal_String(text, length, &count, false));
    EXPECT_EQ(raw, Bytes(text, count));
    PDF_Memory_Free(memory, &text);
}

// The clean-up works in place and can only shorten the text: CR LF and a lone CR both become one
// LF, so seven bytes turn into six.
TEST(PdfText, LineSeparatorsBecomeLineFeeds) {
    std::string text = "a\r\nb\rc\n";
    size_t length = 0;
    PDF_Misc__Cleanup_Line_Separators(reinterpret_cast<unsigned char*>(text.data()), false,
                                      text.size(), &length);
    EXPECT_EQ("a\nb\nc\n", text.substr(0, length));
    // With the flag set, the text is handled in two-byte units after the mark. 000D 000A collapses
    // to 000A and the last 000D becomes 000A, which takes ten bytes to eight. Removing a single
    // byte instead would put every later unit out of step.
    std::string wide("\xfe\xff\x00\x0d\x00\x0a\x00\x41\x00\x0d", 10);
    PDF_Misc__Cleanup_Line_Separators(reinterpret_cast<unsigned char*>(wide.data()), true,
                                      wide.size(), &length);
    EXPECT_EQ(std::string("\xfe\xff\x00\x0a\x00\x41\x00\x0a", 8), wide.substr(0, length));
}

// One conversion from UTF-8: the input, the exact output bytes with any byte order mark, and
// whether the output should be flagged as UTF-16.
struct Utf8Case {
    std::string utf8;
    std::string out;
    bool utf16;
};

// Text stays at one byte per character where it can, as é does with 0xE9. A no-break space or a
// line feed forces UTF-16 although its code is below 256. U+1F600 needs a surrogate pair: less
// 0x10000 it is 0xF600, whose upper ten bits give D83D and lower ten DE00.
TEST_F(PdfTest, FromUtf8ChoosesSingleBytesOrUtf16WithMark) {
    const Utf8Case rows[] = {
        {"Ab", "Ab", false},
        {"A\xc2\xa0", std::string("\xfe\xff\x00\x41\x00\xa0", 6), true},
        {"\xf0\x9f\x98\x80", std::string("\xfe\xff\xd8\x3d\xde\x00", 6), true},
        {"caf\xc3\xa9", "caf\xe9", false},
        {"a\nb", std::string("\xfe\xff\x00\x61\x00\x0a\x00\x62", 8), true},
        {"\xc1\x81", "A", false},  // overlong forms are accepted
    };
    for (const auto& row : rows) {
        unsigned char* out = nullptr;
        size_t length = 0, measured = 0;
        bool utf16 = false, measuredFlag = false;
        // The first call measures, with a null output and the last argument true. The second
        // allocates and writes, and both must report the same length.
        ASSERT_STATUS_OK(PDF_Misc__Convert_From_UTF8(
            memory, reinterpret_cast<const unsigned char*>(row.utf8.data()), row.utf8.size(),
            nullptr, &measured, &measuredFlag, true));
        ASSERT_STATUS_OK(PDF_Misc__Convert_From_UTF8(
            memory, reinterpret_cast<const unsigned char*>(row.utf8.data()), row.utf8.size(), &out,
            &length, &utf16, false));
        EXPECT_EQ(row.out, Bytes(out, length)) << row.utf8;
        EXPECT_EQ(row.utf16, utf16) << row.utf8;
        EXPECT_EQ(length, measured);
        // Back to UTF-8 through the matching decoder.
        unsigned char* back = nullptr;
        size_t backLength = 0;
        // The overlong form C1 81 decodes to 0x41, which goes back to UTF-8 as the single byte
        // "A", so this row can't round trip.
        if (row.utf8 != "\xc1\x81") {
            int32_t encoding = utf16 ? PDF_TEXT_UTF16 : PDF_TEXT_LATIN1;
            ASSERT_STATUS_OK(PDF_Misc__Convert_To_UTF8(memory, out, length, encoding, &back,
                                                       &backLength, false));
            EXPECT_EQ(row.utf8, Bytes(back, backLength));
            PDF_Memory_Free(memory, &back);
        }
        PDF_Memory_Free(memory, &out);
    }
}

// The rows are a stray continuation byte, a two-byte and a three-byte sequence cut short, a
// five-byte form, and a lead byte followed by a plain letter. On refusal the output pointer must
// stay null, so there is nothing to free.
TEST_F(PdfTest, FromUtf8RefusesMalformedText) {
    const std::string bad[] = {"\x80", "\xc3", "\xe2\x82", "\xf8\x88\x80\x80\x80", "\xc3\x41"};
    for (const auto& text : bad) {
        unsigned char* out = nullptr;
        size_t length = 0;
        bool utf16 = false;
        EXPECT_STATUS(PDF_ERR_UTF8, PDF_Misc__Convert_From_UTF8(
                                        memory, reinterpret_cast<const unsigned char*>(text.data()),
                                        text.size(), &out, &length, &utf16, false));
        EXPECT_EQ(nullptr, out);
    }
}

// The same byte means different characters by encoding: 0x80 is the euro sign in WinAnsi but a
// bullet in PDFDoc, where the euro sign is 0xA0. For UTF-16 a mark sets the byte order, so FF FE
// 41 00 is read low byte first. A surrogate without its partner ends the text and still counts as
// success.
TEST_F(PdfTest, ToUtf8MapsEachEncodingWithItsQuirks) {
    const struct {
        std::string in;
        int32_t encoding;
        std::string utf8;
    } rows[] = {
        {std::string("\xff\xfe\x41\x00", 4), PDF_TEXT_UTF16, "A"},
        {std::string("\xfe\xff\x00\xe9", 4), PDF_TEXT_UTF16, "\xc3\xa9"},
        {std::string("\x00\x41", 2), PDF_TEXT_UTF16, "A"},         // no mark: big-endian
        {std::string("\xfe\xff\xd8\x3d", 4), PDF_TEXT_UTF16, ""},  // a lone high surrogate ends it
        {"\x80", PDF_TEXT_WINANSI, "\xe2\x82\xac"},                // euro sign
        {"\x81", PDF_TEXT_WINANSI, "\xc2\x81"},                    // undefined: itself
        {"\x80", PDF_TEXT_PDFDOC, "\xe2\x80\xa2"},                 // bullet
        {"\x8a", PDF_TEXT_PDFDOC, "-"},                            // hyphen-minus here
        {"\x9f", PDF_TEXT_PDFDOC, "\xc5\xb8"},                     // from code page 1252
        {"\x18", PDF_TEXT_PDFDOC, "\xcb\x98"},                     // breve
        {"\xa0", PDF_TEXT_PDFDOC, "\xe2\x82\xac"},
        {"\xe9", PDF_TEXT_LATIN1, "\xc3\xa9"},
    };
    for (const auto& row : rows) {
        unsigned char* out = nullptr;
        size_t length = 0;
        ASSERT_STATUS_OK(
            PDF_Misc__Convert_To_UTF8(memory, reinterpret_cast<const unsigned char*>(row.in.data()),
                                      row.in.size(), row.encoding, &out, &length, false));
        EXPECT_EQ(row.utf8, Bytes(out, length)) << row.encoding;
        PDF_Memory_Free(memory, &out);
    }
    size_t length = 0;
    // An unsupported encoding is an argument error even when the call just measures.
    EXPECT_STATUS(PDF_ERR_ARGUMENT,
                  PDF_Misc__Convert_To_UTF8(memory, reinterpret_cast<const unsigned char*>("a"), 1,
                                            PDF_TEXT_UNSUPPORTED, nullptr, &length, true));
}

// The result is the two-byte mark plus two bytes for each input byte, six in all. The 0x80 goes
// through the WinAnsi table and comes out as 20AC, not 0080.
TEST_F(PdfTest, ToUtf16PutsTheMarkAndOneUnitPerByte) {
    unsigned char* out = nullptr;
    size_t length = 0;
    ASSERT_STATUS_OK(PDF_Misc__Convert_To_UTF16(memory,
                                                reinterpret_cast<const unsigned char*>("A\x80"), 2,
                                                PDF_TEXT_WINANSI, &out, &length, false));
    EXPECT_EQ(std::string("\xfe\xff\x00\x41\x20\xac", 6), Bytes(out, length));
    PDF_Memory_Free(memory, &out);
    EXPECT_STATUS(PDF_ERR_ARGUMENT,
                  PDF_Misc__Convert_To_UTF16(memory, out, 0, PDF_TEXT_UTF16, &out, &length, false));
}

// The converter yields raw bytes and, for UTF-16 results, the same bytes as upper-case hex digits.
// UTF-8 input that fits single bytes stays that way; an omega does not fit and switches to UTF-16.
// UTF-16 input comes out big-endian with a mark whatever its own order, and its CR LF is folded to
// one LF, so eight bytes become six.
TEST_F(PdfTest, InformationTextsArePreparedPerEncoding) {
    const struct {
        std::string in;
        int32_t encoding;
        std::string bytes, hex;
        bool utf16;
    } rows[] = {
        {"Title", PDF_INFO_TEXT_BYTES, "Title", "", false},
        {"Title", PDF_INFO_TEXT_UTF8, "Title", "", false},
        {"\xce\xa9", PDF_INFO_TEXT_UTF8, std::string("\xfe\xff\x03\xa9", 4), "FEFF03A9", true},
        {std::string("\xff\xfe\x41\x00\x0d\x00\x0a\x00", 8), PDF_INFO_TEXT_UTF16,
         std::string("\xfe\xff\x00\x41\x00\x0a", 6), "FEFF0041000A", true},
        {std::string("\x00\x42", 2), PDF_INFO_TEXT_UTF16, std::string("\xfe\xff\x00\x42", 4),
         "FEFF0042", true},
    };
    for (const auto& row : rows) {
        unsigned char *bytes = nullptr, *hex = nullptr;
        size_t bytesLength = 0, hexLength = 0;
        bool utf16 = false;
        ASSERT_STATUS_OK(PDF_Misc__Convert_String_Encoding(
            file, reinterpret_cast<const unsigned char*>(row.in.data()), row.in.size(),
            row.encoding, &bytes, &hex, &bytesLength, &hexLength, &utf16));
        EXPECT_EQ(row.bytes, Bytes(bytes, bytesLength));
        // The hex pointer may stay null for single-byte text, which counts as an empty string
        // here.
        EXPECT_EQ(row.hex, hex ? Bytes(hex, hexLength) : "");
        EXPECT_EQ(row.utf16, utf16);
        if (bytes) PDF_Memory_Free(memory, &bytes);
        if (hex) PDF_Memory_Free(memory, &hex);
    }
    unsigned char *bytes = nullptr, *hex = nullptr;
    size_t a = 0, b = 0;
    bool flag = false;
    // The value 3 is not an accepted encoding and must be refused with the encoding error.
    EXPECT_STATUS(PDF_ERR_ENCODING, PDF_Misc__Convert_String_Encoding(
                                        file, reinterpret_cast<const unsigned char*>("x"), 1, 3,
                                        &bytes, &hex, &a, &b, &flag));
}

// The UTF-8 bytes are packed into one integer with the last byte lowest, so U+20AC gives 0xE282AC
// and a count of 3.
TEST(PdfText, UnicodeToUtf8PacksTheBytesFirstMostSignificant) {
    uint32_t count = 0;
    EXPECT_EQ(0x41u, UnicodeToUtf8(0x41, &count));
    EXPECT_EQ(1u, count);
    EXPECT_EQ(0xE282ACu, UnicodeToUtf8(0x20AC, &count));
    EXPECT_EQ(3u, count);
    EXPECT_EQ(0xF09F9880u, UnicodeToUtf8(0x1F600, &count));
    // 0x110000 is one past the last Unicode code point. The zero count signals the refusal.
    UnicodeToUtf8(0x110000, &count);
    EXPECT_EQ(0u, count);
}

// One number to format: digits caps the decimal places, limit turns on a tighter range check, and
// text is compared only when the expected status is 0.
struct NumberTextCase {
    double value;
    int digits;
    bool limit;
    long status;
    const char* text;
};

TEST(PdfText, CanonicalNumbersAreRoundedTrimmedAndBounded) {
    const NumberTextCase rows[] = {
        {2.5, 2, false, 0, "2.5"},
        {3.0, 1, false, 0, "3"},
        {2.5, 0, false, 0, "2"},
        {-0.0001, 2, false, 0, "0"},
        {1234567.891, 2, false, 0, "1234567.89"},
        {0.123456789012, 12, false, 0, "0.123456789"},  // at most 10 digits, zeros trimmed
        {-17, 0, false, 0, "-17"},
        {40000.5, 1, true, PDF_ERR_NUMBER_RANGE, ""},
        {40000.5, 1, false, 0, "40000.5"},
        {2147483648.0, 0, false, PDF_ERR_NUMBER_RANGE, ""},
        {-2147483648.0, 0, false, 0, "-2147483648"},
    };
    for (const auto& row : rows) {
        char buffer[64];
        size_t length = 0;
        EXPECT_STATUS(row.status, PDF_Number_To_Buffer(row.digits, buffer, sizeof buffer, &length,
                                                       row.limit, row.value))
            << row.value;
        // The buffer is not initialised, so it is read only after a success.
        if (row.status == 0) {
            EXPECT_EQ(row.text, std::string(buffer, length)) << row.value;
        }
    }
}

// A real's text always has a point, so readers take it back as a real;
// one beyond 64 bits is written in full, as PDF has no exponent.
TEST(PdfText, RealTextsKeepAPoint) {
    const struct {
        double value;
        int digits;
        const char* text;
    } rows[] = {
        {2.0, 6, "2.0"},
        {1000.0, 1, "1000.0"},
        {0.5, 1, "0.5"},
        {2.5, 2, "2.5"},
        {-0.0, 1, "0.0"},
        {0.0001, 2, "0.0"},
        {-340282346600000016151267322115014000640.0, 6,
         "-340282346600000016151267322115014000640.0"},
    };
    for (const auto& row : rows) {
        char buffer[64];
        size_t length = 0;
        ASSERT_STATUS_OK(PdfRealText(row.digits, row.value, buffer, sizeof buffer, &length))
            << row.text;
        EXPECT_EQ(row.text, std::string(buffer, length));
        // The returned length leaves out the terminator, which must still be written.
        EXPECT_EQ('\0', buffer[length]) << row.text;
    }
    // Four bytes hold "1.0" and its terminator exactly, while "12.0" needs five and must be
    // refused.
    char small[4];
    size_t length = 0;
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PdfRealText(1, 12.0, small, sizeof small, &length));
    EXPECT_STATUS_OK(PdfRealText(1, 1.0, small, sizeof small, &length));
    EXPECT_STREQ("1.0", small);
}

TEST(PdfText, CanonicalNumbersIgnoreTheProcessLocale) {
    // Any locale with a decimal comma will do; the C.UTF-8 fallback still runs the check.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because later setlocale calls may overwrite the string returned by the
    // query.
    std::string saved = previous ? previous : "C";
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"}) {
        // A locale that is not installed is skipped; setlocale returns null and changes nothing.
        if (!std::setlocale(LC_NUMERIC, name)) continue;
        char buffer[32];
        size_t length = 0;
        ASSERT_STATUS_OK(PDF_Number_To_Buffer(2, buffer, sizeof buffer, &length, false, 1.25));
        EXPECT_EQ("1.25", std::string(buffer, length)) << name;
    }
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// The 23 characters are "D:", fourteen digits of date and time, a sign at index 16, and two-digit
// offset hours and minutes, each followed by an apostrophe at 19 and 22. The terminator fills the
// 24-byte buffer. The length is asserted first because the fixed indexes rely on it.
TEST(PdfText, TimeStringIsAPdfDate) {
    char buffer[24];
    ASSERT_EQ(23, PDF_Build_Time_String(buffer));
    std::string text(buffer);
    EXPECT_EQ("D:", text.substr(0, 2));
    EXPECT_NE(std::string::npos, std::string("Z+-").find(text[16]));
    EXPECT_EQ('\'', text[19]);
    EXPECT_EQ('\'', text[22]);
}

// Each reader returns the offset just past what it consumed, or 0 when the token isn't there, and
// leading blanks are skipped. In "  BT/F1" the keyword starts at 2, has length 2 and ends at 4.
// Blanks alone are consumed, giving 3 with a zero length.
TEST(PdfText, MemoryTokenizersFindKeywordsNamesStringsAndNumbers) {
    auto u = [](const char* text) { return reinterpret_cast<const unsigned char*>(text); };
    size_t start = 0, length = 0;
    EXPECT_EQ(4u, PDF_Misc__Read_Keyword(u("  BT/F1"), 7, &start, &length));
    EXPECT_EQ(2u, start);
    EXPECT_EQ(2u, length);
    EXPECT_EQ(3u, PDF_Misc__Read_Keyword(u("   "), 3, &start, &length));
    EXPECT_EQ(0u, length);
    // The reported length leaves out the slash, so blank, slash and two letters end at 4. Without
    // a slash there is no name.
    EXPECT_EQ(4u, PDF_Misc__Read_Name(u(" /F1 12"), 7, &start, &length));
    EXPECT_EQ(2u, length);
    EXPECT_EQ(0u, PDF_Misc__Read_Name(u("F1"), 2, &start, &length));
    // The string runs from index 1 to 9, with its outer parentheses counted in the length. The
    // nested pair is balanced and the escaped parenthesis is ignored, so the last one closes it.
    EXPECT_EQ(10u, PDF_Misc__Read_Literal_String(u(" (a(b)\\)c)x"), 11, &start, &length));
    EXPECT_EQ(1u, start);
    EXPECT_EQ(9u, length);
    EXPECT_EQ(0u, PDF_Misc__Read_Literal_String(u("(abc"), 4, &start, &length));
    // The last argument sets what may follow the word. With 2 the slash is accepted and consumed,
    // giving 6; with 1 the slash is refused but the end of the data is fine; with 0 the next
    // character is not checked, so "objx" matches up to 5.
    EXPECT_EQ(6u, PDF_Misc__Compare_Next(u("  obj/"), 6, "obj", 3, 2));
    EXPECT_EQ(0u, PDF_Misc__Compare_Next(u("  obj/"), 6, "obj", 3, 1));
    EXPECT_EQ(5u, PDF_Misc__Compare_Next(u("  obj"), 5, "obj", 3, 1));
    EXPECT_EQ(5u, PDF_Misc__Compare_Next(u("  objx"), 6, "obj", 3, 0));
    int64_t integer = 0;
    EXPECT_EQ(4u, PDF_Misc__Read_Integer(u(" -42 "), 5, &integer));
    EXPECT_EQ(-42, integer);
    EXPECT_EQ(0u,
              PDF_Misc__Read_Integer(u("99999999999999999999"), 20, &integer));  // beyond 64 bits
    double number = 0;
    EXPECT_EQ(3u, PDF_Misc__Read_Number(u(".25"), 3, &number));
    EXPECT_DOUBLE_EQ(0.25, number);
    EXPECT_EQ(2u, PDF_Misc__Read_Number(u("5."), 2, &number));
    EXPECT_EQ(0u, PDF_Misc__Read_Number(u("x"), 1, &number));
}

// The whole name has to match: "DeviceRGBX" merely begins with a known name and falls to the
// catch-all value. An Indexed space is answered with an error instead of a count.
TEST_F(PdfTest, ColourSpaceNamesAndComponentCounts) {
    PDF_Name_S* name = nullptr;
    ASSERT_STATUS_OK(PDF_Name__New(&name, file, "ICCBased"));
    EXPECT_EQ(PDF_CS_ICC_BASED, PDF_Misc__Name_To_Colorspace(name));
    PDF_Name__Set(name, file, "DeviceRGBX");
    EXPECT_EQ(PDF_CS_OTHER, PDF_Misc__Name_To_Colorspace(name));
    PDF_Name__Delete(&name, file);
    uint32_t count = 0;
    EXPECT_STATUS_OK(PDF_Misc__Number_of_Components(PDF_CS_LAB, &count));
    EXPECT_EQ(3u, count);
    EXPECT_STATUS(PDF_ERR_NO_COMPONENTS, PDF_Misc__Number_of_Components(PDF_CS_INDEXED, &count));
}

TEST_F(PdfTest, NameListGrowsAndRefusesOverlongNames) {
    PDF_Names_S* list = PDF_Misc__Names_New(memory);
    ASSERT_NE(nullptr, list);
    for (int i = 0; i < 5; ++i)
        ASSERT_STATUS_OK(PDF_Misc__Names_Add(list, ("Im" + std::to_string(i)).c_str()));
    // Names sit in slots of 128 bytes, and five of them leave the list with room for eight.
    EXPECT_EQ(8u * 128u, list->capacity);
    // A slot must also hold the terminator, so 127 characters are the most that fit. A refused
    // name leaves the count as it was.
    EXPECT_STATUS(PDF_ERR_NAME_TOO_LONG, PDF_Misc__Names_Add(list, std::string(128, 'n').c_str()));
    EXPECT_EQ(5u, list->count);
    EXPECT_STATUS_OK(PDF_Misc__Names_Add(list, std::string(127, 'n').c_str()));
    EXPECT_EQ(1, PDF_Misc__Names_Search(list, "Im3"));
    // A search needs the full name, so the shared beginning "Im" finds nothing.
    EXPECT_EQ(0, PDF_Misc__Names_Search(list, "Im"));
    EXPECT_STATUS_OK(PDF_Misc__Names_Delete(&list));
    EXPECT_EQ(nullptr, list);
}
