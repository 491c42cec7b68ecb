// Null, boolean, number, string and name values: read, written back, compared.
#include <cstring>
#include <string>

#include "pdf_test_support.h"
#include "test_support.h"

using pdftest::PdfTest;

namespace {

// One row drives both directions: Read must take exactly consumed bytes of text, and Write must
// turn the value into written. consumed counts leading blanks and comments but not the byte that
// ends the value, so "  null]" gives 6 (two blanks and four letters) and "% comment\n/F1 " gives
// 13 (10 and 3). In a refused row kind and written are only fillers.
struct RoundTrip {
    std::string text;  // bytes in the file
    long consumed;     // what the reader takes (0: not a value)
    int32_t kind;
    std::string written;  // what the writer gives back
};

}  // namespace

// Numbers are normalised on writing ("2.50" to "2.5", "-.5" to "-0.5"), while strings and names
// come back byte for byte, including odd hex digits, blanks and line breaks inside them. The
// refused rows show that a keyword must end where its letters end ("null]" is read, "nullx" is
// not) and that an unclosed string gives no partial value.
TEST_F(PdfTest, ScalarsReadThenWriteInTheirExactForms) {
    const RoundTrip rows[] = {
        {"null", 4, PDF_DATA_NULL, "null"},
        {"  null]", 6, PDF_DATA_NULL, "null"},
        {"true", 4, PDF_DATA_BOOLEAN, "true"},
        {"false ", 5, PDF_DATA_BOOLEAN, "false"},
        {"17", 2, PDF_DATA_NUMBER, "17"},
        {"-3 ", 2, PDF_DATA_NUMBER, "-3"},
        {"2.50 ", 4, PDF_DATA_NUMBER, "2.5"},
        {"-.5/", 3, PDF_DATA_NUMBER, "-0.5"},
        // A real stays a real when its fraction is zero.
        {"3.", 2, PDF_DATA_NUMBER, "3.0"},
        {"0.000000", 8, PDF_DATA_NUMBER, "0.0"},
        {"2.000000 ", 8, PDF_DATA_NUMBER, "2.0"},
        {"1000.0]", 6, PDF_DATA_NUMBER, "1000.0"},
        {"-340282346600000016151267322115014000640.000000", 47, PDF_DATA_NUMBER,
         "-340282346600000016151267322115014000640.0"},
        // Integers beyond 32 bits stay as read.
        {"1000000000000", 13, PDF_DATA_NUMBER, "1000000000000"},
        {"-5000000000 ", 11, PDF_DATA_NUMBER, "-5000000000"},
        {"9007199254740992", 16, PDF_DATA_NUMBER, "9007199254740992"},
        {"612.0000", 8, PDF_DATA_NUMBER, "612.0"},
        {"(a(b)c)", 7, PDF_DATA_STRING, "(a(b)c)"},
        {"(a\\)b)", 6, PDF_DATA_STRING, "(a\\)b)"},
        {"(line\r\nnext\\\n)", 14, PDF_DATA_STRING, "(line\r\nnext\\\n)"},
        {"()", 2, PDF_DATA_STRING, "()"},
        {"< 41 4 >", 8, PDF_DATA_STRING, "< 41 4 >"},
        {"<>", 2, PDF_DATA_STRING, "<>"},
        {"<010 203 0004056>", 17, PDF_DATA_STRING, "<010 203 0004056>"},  // issue-335a.pdf
        {"(\\0004\\000,\\000 \\000f)", 22, PDF_DATA_STRING, "(\\0004\\000,\\000 \\000f)"},
        {"($\\242)", 7, PDF_DATA_STRING, "($\\242)"},
        {"/Type", 5, PDF_DATA_NAME, "/Type"},
        {"/Acrobat#20Sign#20CDS#20Signer", 30, PDF_DATA_NAME, "/Acrobat#20Sign#20CDS#20Signer"},
        {"/", 1, PDF_DATA_NAME, "/"},
        {"% comment\n/F1 ", 13, PDF_DATA_NAME, "/F1"},
        {"/A/B", 2, PDF_DATA_NAME, "/A"},
        // Not values.
        {"nullx", 0, 0, ""},
        {"truex", 0, 0, ""},
        {"(abc", 0, 0, ""},
        {"<<", 0, 0, ""},
        {"<41", 0, 0, ""},
        {"<4G>", 0, 0, ""},
        {"1.5e3", 0, 0, ""},
        {"", 0, 0, ""},
    };
    for (const auto& row : rows) {
        // Starts as null so that the check after a refusal can tell that Read stored nothing.
        PDF_Data_Object_S* value = nullptr;
        EXPECT_EQ(row.consumed, Read(row.text, &value)) << row.text;
        // A refused row has no value to inspect or delete, so the loop goes on to the next one.
        if (!row.consumed) {
            EXPECT_EQ(nullptr, value) << row.text;
            continue;
        }
        // An ASSERT leaves the whole test, not just this row, because the calls below would
        // otherwise work on a null value.
        ASSERT_NE(nullptr, value) << row.text;
        EXPECT_EQ(row.kind, PDF_Data_Object__Type(value)) << row.text;
        EXPECT_EQ(row.written, Write(value)) << row.text;
        Delete(&value);
    }
}

// Compare gives 0 for equal and 1 for different. It looks at the count of fraction digits as well
// as the value: "2.5" and "2.50" are the same double but have one and two digits, so they differ.
// The blank after the third text ends the number without being part of it.
TEST_F(PdfTest, NumbersCompareByValueAndFractionDigits) {
    PDF_Data_Object_S *a = nullptr, *b = nullptr, *c = nullptr;
    Read("2.5", &a);
    Read("2.50", &b);
    Read("2.5 ", &c);
    EXPECT_EQ(1, PDF_Data_Object__Compare(a, b));
    EXPECT_EQ(0, PDF_Data_Object__Compare(a, c));
    Delete(&a);
    Delete(&b);
    Delete(&c);
    PDF_Number_S *one = nullptr, *oneReal = nullptr;
    // The third argument is the count of fraction digits and the fourth is the value, so these are
    // 1 with no digits and 1 with one digit.
    ASSERT_STATUS_OK(PDF_Number__New(&one, file, 0, 1));
    ASSERT_STATUS_OK(PDF_Number__New(&oneReal, file, 1, 1));
    EXPECT_EQ(1, PDF_Number__Compare(one, oneReal));
    PDF_Number__Delete(&one, file);
    PDF_Number__Delete(&oneReal, file);
}

// A real read from a file keeps its point through a copy and a change of its
// value, and becomes an integer only when set to one; the digits of a number
// the library composes are a precision, so a whole value is written bare.
TEST_F(PdfTest, ReadRealsKeepTheirPointComposedNumbersNeedNone) {
    PDF_Data_Object_S *read = nullptr, *copy = nullptr;
    ASSERT_GT(Read("2.0", &read), 0);
    ASSERT_STATUS_OK(PDF_Data_Object__New_Copy(&copy, file, read, true, PDF_COPY_PLAIN));
    EXPECT_EQ("2.0", Write(copy));
    // number points into copy, so each change made through it shows in the next Write(copy), and
    // it must not be used once copy is deleted.
    auto* number = static_cast<PDF_Number_S*>(copy->data);
    PDF_Number__Inc(number);
    EXPECT_EQ("3.0", Write(copy));
    // The value is 3 already; only the form changes, from "3.0" to "3".
    PDF_Number__Set_Integer(number, 3);
    EXPECT_EQ("3", Write(copy));
    PDF_Number_S* composed = nullptr;
    ASSERT_STATUS_OK(PDF_Number__New(&composed, file, 1, 2.0));
    // Both stand for two, yet they count as different, in line with their written forms "2.0" and
    // "2". read still holds 2.0 here, as the increment touched only the copy.
    EXPECT_EQ(1, PDF_Number__Compare(composed, static_cast<PDF_Number_S*>(read->data)));
    uint64_t length = 0;
    EXPECT_STATUS_OK(PDF_Number__Write(composed, output, 0, &length, false));
    EXPECT_EQ("2", written.text());
    PDF_Number__Delete(&composed, file);
    Delete(&read);
    Delete(&copy);
}

TEST_F(PdfTest, RealsHonourTheVersionRangeIntegersDoNot) {
    PDF_Number_S* number = nullptr;
    ASSERT_STATUS_OK(PDF_Number__New(&number, file, 1, 40000.5));
    uint64_t length = 0;
    // The last argument switches the range check on. With true 40000.5 is refused, with false the
    // same number is written.
    EXPECT_STATUS(PDF_ERR_NUMBER_RANGE, PDF_Number__Write(number, output, 0, &length, true));
    EXPECT_STATUS_OK(PDF_Number__Write(number, output, 0, &length, false));
    // The sink holds this one text and nothing before it, so the refused attempt left no bytes
    // behind.
    EXPECT_EQ("40000.5", written.text());
    // As an integer nearly the same magnitude passes with the check on, since the limit concerns
    // reals only.
    PDF_Number__Set_Integer(number, 40000);
    EXPECT_STATUS_OK(PDF_Number__Write(number, output, 0, &length, true));
    PDF_Number__Delete(&number, file);
}

// A file of version 1.4 may hold 620745.5 (a TeX paper's shading Coords): the
// value is written as held, planned and written at the same length, whatever
// the version limit.
TEST_F(PdfTest, HeldRealsAreWrittenWhateverTheVersionLimit) {
    for (uint8_t limit : {4, 5}) {
        PDF_File__Set_VersionLimit(file, limit);
        for (const char* text : {"620745.5", "40000.5", "-1234567.25", "3000000000.5"}) {
            PDF_Data_Object_S* value = nullptr;
            Read(text, &value);
            // limit is a uint8_t, which a stream prints as a character, so the message converts it
            // to int.
            EXPECT_EQ(text, Write(value)) << text << " at limit " << int(limit);
            Delete(&value);
        }
    }
}

// The text of a number read back from what was written is the text read, for
// every count of digits before and after the point a double keeps exactly (15
// significant digits), and reading what was written gives the same double.
TEST_F(PdfTest, RealsOfEveryLengthAndPrecisionSurviveTheRoundTrip) {
    // A fixed seed makes each run produce the same texts, so a failure can be repeated.
    uint32_t seed = 12345;
    // seed is captured by reference, so each call moves the sequence on; its unsigned overflow is
    // well defined and simply wraps. The digit comes from the upper bits, because the low bits of
    // such a generator repeat quickly. With nonZero the remainder 0 to 8 is shifted to 1 to 9.
    auto digit = [&seed](bool nonZero) {
        seed = seed * 1103515245u + 12345u;
        int d = static_cast<int>((seed >> 16) % (nonZero ? 9 : 10));
        return static_cast<char>('0' + d + (nonZero ? 1 : 0));
    };
    // Before and after never exceed 15 digits together, which gives 120 pairs and, with four
    // samples each, 480 texts.
    for (int before = 1; before <= 15; ++before)
        for (int after = 0; before + after <= 15; ++after)
            for (int sample = 0; sample < 4; ++sample) {
                std::string text = sample % 2 ? "-" : "";
                // A leading zero would not survive the round trip, so the first digit is nonzero
                // when more follow before the point. A single digit may be 0, as in "0.5".
                for (int i = 0; i < before; ++i) text += digit(i == 0 && before > 1);
                if (after) {
                    text += '.';
                    // The last fraction digit is nonzero because the writer drops trailing zeros:
                    // "2.50" would come back as "2.5" and fail the text comparison.
                    for (int i = 0; i < after; ++i) text += digit(i == after - 1);
                }
                PDF_Data_Object_S* value = nullptr;
                ASSERT_EQ(static_cast<long>(text.size()), Read(text, &value)) << text;
                double read = PDF_Number__Get_Floating(static_cast<PDF_Number_S*>(value->data));
                // std::stod serves as an independent reference; the reader must arrive at exactly
                // the same double, not merely a close one.
                EXPECT_EQ(std::stod(text), read) << text;
                std::string out = Write(value);
                // "-0" can arise from a negative sample with one digit and no fraction. It is an
                // integer zero and loses its sign; all other texts must return unchanged.
                EXPECT_EQ(text == "-0" ? "0" : text, out);
                Delete(&value);
                ASSERT_GT(Read(out, &value), 0) << out;
                EXPECT_EQ(read, PDF_Number__Get_Floating(static_cast<PDF_Number_S*>(value->data)))
                    << out;
                Delete(&value);
            }
}

// Texts no double holds exactly come back as the shortest text of the double
// read, never with noise digits after the point; magnitudes beyond 32 bits
// and tiny fractions are kept.
TEST_F(PdfTest, RealsBeyondADoublesDigitsComeBackAsTheirShortestText) {
    // Doubles near 12345678901234567.5 lie 2 apart, so that text becomes ...568.0. The long
    // 0.1000... text falls on the same double as 0.1 and shrinks to it, while 0.30000000000000004
    // is a neighbour of 0.3 and needs all its digits. "-0.0" loses its sign but keeps its point.
    const struct {
        const char* read;
        const char* written;
    } rows[] = {
        {"0.123456789012", "0.123456789012"},
        {"0.00000000001234", "0.00000000001234"},
        {"1234567.1", "1234567.1"},
        {"0.1000000000000000055511", "0.1"},
        {"12345678901234567.5", "12345678901234568.0"},
        {"0.30000000000000004", "0.30000000000000004"},
        {"123456789012345678", "123456789012345678"},  // an integer keeps its digits
        {"-0.0", "0.0"},
    };
    for (const auto& row : rows) {
        PDF_Data_Object_S* value = nullptr;
        ASSERT_GT(Read(row.read, &value), 0) << row.read;
        EXPECT_EQ(row.written, Write(value)) << row.read;
        Delete(&value);
    }
}

TEST_F(PdfTest, NumberGettersTruncateAndSaturate) {
    PDF_Number_S* number = nullptr;
    // The integer getter cuts towards zero: -2.75 gives -2, where rounding down would give -3.
    ASSERT_STATUS_OK(PDF_Number__New(&number, file, 2, -2.75));
    EXPECT_EQ(-2, PDF_Number__Get_Integer(number));
    // A digit count of -1 means that the present count, 2, stays. 1e30 fits neither 64-bit type,
    // so each getter returns the maximum of its own type.
    PDF_Number__Set_Floating(number, -1, 1e30);  // digits kept
    EXPECT_EQ(2, PDF_Number__Get_Decimal(number));
    EXPECT_EQ(INT64_MAX, PDF_Number__Get_Integer(number));
    EXPECT_EQ(UINT64_MAX, PDF_Number__Get_UInteger(number));
    PDF_Number__Set_Floating(number, 1, -1e30);
    EXPECT_EQ(INT64_MIN, PDF_Number__Get_Integer(number));
    // Setting an unsigned integer also resets the digit count, which was 1 after the call above.
    // Inc_Inverted then turns 7 into -6, which is -7 + 1 and not -(7 + 1).
    PDF_Number__Set_UInteger(number, 7);
    PDF_Number__Inc_Inverted(number);
    EXPECT_EQ(-6, PDF_Number__Get_Integer(number));
    EXPECT_EQ(0, PDF_Number__Get_Decimal(number));
    PDF_Number__Delete(&number, file);
}

TEST_F(PdfTest, BooleansWriteOnlyZeroOrOne) {
    PDF_Boolean_S* boolean = nullptr;
    ASSERT_STATUS_OK(PDF_Boolean__New(&boolean, file, 7));  // stored unchanged
    uint64_t length = 0;
    // The writer refuses a stored 7 rather than taking it as true. Set, unlike New, reduces any
    // such value to 1, after which the length is the 4 bytes of "true".
    EXPECT_STATUS(PDF_ERR_BOOLEAN, PDF_Boolean__Write(boolean, output, 0, &length));
    PDF_Boolean__Set(boolean, 7);
    EXPECT_EQ(1, PDF_Boolean__Get(boolean));
    EXPECT_EQ(4u, PDF_Boolean__Length(boolean));
    PDF_Boolean__Delete(&boolean, file);
}

TEST_F(PdfTest, NamesRefuseWhitespaceAndDelimiters) {
    for (const char* bad : {"a b", "a/b", "a(b", "a]b", "a%b"}) {
        PDF_Name_S* name = nullptr;
        EXPECT_STATUS(PDF_ERR_INVALID_NAME, PDF_Name__New(&name, file, bad)) << bad;
        // A refused name leaves the pointer null, so there is nothing to delete in this loop.
        EXPECT_EQ(nullptr, name);
    }
    PDF_Name_S* name = nullptr;
    ASSERT_STATUS_OK(PDF_Name__New(&name, file, "FontFile2"));
    // Both comparisons return 0 for a match. "FontFile2" begins with "FontFile", but the whole
    // name differs from it.
    EXPECT_EQ(0, PDF_Name__Compare_Prefix(name, "FontFile"));
    EXPECT_EQ(1, PDF_Name__Compare(name, "FontFile"));
    // To_Buffer is given no size, so the caller must provide room for the slash, the name and the
    // terminator: 11 bytes here. The returned 10 leaves the terminator out.
    char buffer[16];
    EXPECT_EQ(10u, PDF_Name__To_Buffer(name, buffer));
    EXPECT_STREQ("/FontFile2", buffer);
    PDF_Name__Delete(&name, file);
}

TEST_F(PdfTest, NamesWriteAStrayHashAsItsEscape) {
    // Escapes are kept as read; a '#' that starts none is written "#23", so
    // readers do not take the bytes after it for hex digits.
    const struct {
        // "/A#4" has only one hex digit after its '#', so the '#' becomes "#23" and the 4 follows:
        // "/A#234". In "/##41" only the second '#' starts an escape. The control byte's literal is
        // split in two because C++ would otherwise take the B as a further hex digit of \x01.
        const char* read;
        const char* written;
    } rows[] = {
        {"/A#20B", "/A#20B"},
        {"/A#2fb", "/A#2fb"},
        {"/Plain", "/Plain"},
        {"/A#B", "/A#23B"},
        {"/A#", "/A#23"},
        {"/#", "/#23"},
        {"/A#4", "/A#234"},
        {"/##41", "/#23#41"},
        {"/A#xyz", "/A#23xyz"},
        // Bytes beyond ASCII and controls are written escaped too.
        {"/caf\xC3\xA9", "/caf#C3#A9"},
        {"/A\x01"
         "B",
         "/A#01B"},
    };
    for (const auto& row : rows) {
        PDF_Data_Object_S* value = nullptr;
        ASSERT_EQ(static_cast<long>(std::strlen(row.read)), Read(row.read, &value)) << row.read;
        EXPECT_EQ(row.written, Write(value)) << row.read;
        // Length must match the written form, not the read one: "/A#B" is 4 bytes when read and 6
        // when written as "/A#23B".
        EXPECT_EQ(std::strlen(row.written), PDF_Data_Object__Length(value, file, nullptr))
            << row.read;
        Delete(&value);
    }
}

TEST_F(PdfTest, NamesCompareByWhatTheyMean) {
    // Escapes on both sides are decoded first, so "#49m3" equals "Im3". An incomplete escape stays
    // as its plain characters: "Im#33" means "Im3" and does not even begin with "Im#3". The prefix
    // is the text argument, hence "Im" does not match the longer "Im3".
    const struct {
        const char* name;
        const char* text;
        int equal;   // PDF_Name__Compare == 0
        int prefix;  // PDF_Name__Compare_Prefix == 0
    } rows[] = {
        {"#49m3", "Im3", 1, 1}, {"Im3", "I#6d3", 1, 1}, {"I#6D3", "#49#6d3", 1, 1},
        {"Im3", "Im4", 0, 0},   {"Im#33", "Im", 0, 1},  {"Im#33", "Im#3", 0, 0},
        {"A#2", "A#2", 1, 1},   {"A#23", "A#", 1, 1},   {"A#20B", "A B", 1, 1},
        {"Im", "Im3", 0, 0},    {"#2F", "/", 1, 1},     {"Type", "T#79pe", 1, 1},
    };
    for (const auto& row : rows) {
        PDF_Name_S* name = nullptr;
        ASSERT_STATUS_OK(PDF_Name__New(&name, file, row.name));
        EXPECT_EQ(row.equal, PDF_Name__Compare(name, row.text) == 0) << row.name << " " << row.text;
        EXPECT_EQ(row.prefix, PDF_Name__Compare_Prefix(name, row.text) == 0)
            << row.name << " " << row.text;
        PDF_Name__Delete(&name, file);
    }
}

TEST_F(PdfTest, StringsKeepTheirWrittenFormAndEscapeOnRequest) {
    PDF_String_S* string = nullptr;
    // The array also holds a terminator, which the length 5 leaves out. Escaping puts a backslash
    // before each parenthesis and the backslash, making 8 bytes; the three added next bring the
    // plain length to 11.
    const unsigned char raw[] = "a(b)\\";
    ASSERT_STATUS_OK(PDF_String__New(&string, file, raw, PDF_STRING_LITERAL, 5, true));
    EXPECT_EQ("a\\(b\\)\\\\", std::string(reinterpret_cast<const char*>(PDF_String__Get(string))));
    EXPECT_STATUS_OK(
        PDF_String__Add(string, file, reinterpret_cast<const unsigned char*>("xyz"), 3));
    // Null bytes with a nonzero length are refused and the string stays as it was, as the length
    // of 11 shows.
    EXPECT_STATUS(PDF_ERR_MISSING_BYTES, PDF_String__Add(string, file, nullptr, 2));
    EXPECT_EQ(11u, PDF_String__Length_Plain(string));
    uint64_t length = 0;
    EXPECT_STATUS_OK(PDF_String__Write(string, file, nullptr, output, 3, &length));
    // Writing at offset 3 leaves three zero bytes in front, then 11 bytes and two parentheses: 16.
    // The size is given explicitly because the text begins with zero bytes and would otherwise be
    // taken as empty.
    EXPECT_EQ(std::string("\0\0\0(a\\(b\\)\\\\xyz)", 16), written.text());
    PDF_String__Delete(&string, file);
}

TEST_F(PdfTest, LiteralStringsOrderByTheirDecodedBytes) {
    PDF_String_S* string = nullptr;
    // Deletes the string of the previous call before making the next, so only the last one needs
    // deleting at the end.
    auto make = [&](const char* content, int32_t kind) {
        if (string) PDF_String__Delete(&string, file);
        PDF_String__New(&string, file, reinterpret_cast<const unsigned char*>(content), kind,
                        std::strlen(content), false);
    };
    auto bytes = [](const char* text) { return reinterpret_cast<const unsigned char*>(text); };
    // "\101" is octal for 'A', so the content decodes to "Ab". A text that is a prefix of the
    // other sorts first, and differing kinds give 2, which is not an order.
    make("\\101b", PDF_STRING_LITERAL);
    EXPECT_EQ(0, PDF_String__Compare_Lexically(string, bytes("Ab"), PDF_STRING_LITERAL, 2));
    EXPECT_EQ(-1, PDF_String__Compare_Lexically(string, bytes("Ac"), PDF_STRING_LITERAL, 2));
    EXPECT_EQ(1, PDF_String__Compare_Lexically(string, bytes("A"), PDF_STRING_LITERAL, 1));
    EXPECT_EQ(-1, PDF_String__Compare_Lexically(string, bytes("Abc"), PDF_STRING_LITERAL, 3));
    EXPECT_EQ(2, PDF_String__Compare_Lexically(string, bytes("Ab"), PDF_STRING_HEX, 2));
    make("Ab\\", PDF_STRING_LITERAL);
    EXPECT_EQ(-1, PDF_String__Compare_Lexically(string, bytes("Ab"), PDF_STRING_LITERAL, 2));
    // Bytes compare as unsigned: 0xFF sorts after 0x01, where a signed char would make it -1 and
    // sort it first.
    make("\xff", PDF_STRING_HEX);
    EXPECT_EQ(1, PDF_String__Compare_Lexically(string, bytes("\x01"), PDF_STRING_HEX, 1));
    PDF_String__Delete(&string, file);
}

TEST_F(PdfTest, LongStringsAndNamesReadCompletely) {
    // The inner parentheses balance, so the string runs to the last one, and the count is the
    // content plus its two outer parentheses.
    std::string content(5000, 'x');
    content[2500] = '(';
    content[4000] = ')';
    PDF_Data_Object_S* value = nullptr;
    EXPECT_EQ(5002, Read("(" + content + ")", &value));
    EXPECT_EQ("(" + content + ")", Write(value));
    Delete(&value);
    std::string hex(3000, 'a');
    EXPECT_EQ(3002, Read("<" + hex + ">", &value));
    Delete(&value);
    EXPECT_EQ(0, Read("<" + hex, &value));  // the data ends inside it
    std::string name = "/" + std::string(700, 'N');
    EXPECT_EQ(701, Read(name, &value));
    EXPECT_EQ(name, Write(value));
    Delete(&value);
}

TEST_F(PdfTest, ScalarWritersReportShortWrites) {
    for (const char* text : {"null", "true", "12.5", "(abc)", "<41>", "/Name"}) {
        PDF_Data_Object_S* value = nullptr;
        ASSERT_GT(Read(text, &value), 0) << text;
        // A fresh sink drops the bytes of the previous round. The limit of 2 is below the shortest
        // text, 4 bytes, so each writer runs into it.
        written = pdftest::ByteSink{};
        written.limit = 2;
        uint64_t length = 0;
        EXPECT_STATUS(PDF_ERR_SHORT_WRITE,
                      PDF_Data_Object__Write(value, file, nullptr, output, 0, &length))
            << text;
        Delete(&value);
    }
}

TEST_F(PdfTest, EncryptedOutputIsRefusedUntilACipherStateExists) {
    PDF_Data_Object_S* value = nullptr;
    ASSERT_GT(Read("(secret)", &value), 0);
    PDF_Object_S* owner = nullptr;
    ASSERT_STATUS_OK(PDF_Object__New(&owner, file, nullptr, 4, 0, PDF_DATA_STRING));
    // Encryption is now declared for the file but no cipher state has been set up, so the string
    // cannot be encrypted and the write is refused.
    PDF_File__Set_Encryption_Type(file, 2);
    uint64_t length = 0;
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Data_Object__Write(value, file, owner, output, 0, &length));
    EXPECT_EQ("", written.text());  // never written in clear
    PDF_Object__Set_Type(owner,
                         PDF_OBJECT_ENCRYPT);  // the Encrypt dictionary's own strings stay plain
    EXPECT_STATUS_OK(PDF_Data_Object__Write(value, file, owner, output, 0, &length));
    PDF_Object__Delete(&owner, file, PDF_DELETE_COLLECT);
    Delete(&value);
}
