// Numbers as a file writes them: integers beyond the 2^53 a double holds, and
// beyond 64 bits, come back with their own digits and stay apart in
// comparisons; tokens that start as numbers but are none cost themselves at
// most from repair level 2 (the rest of their array or dictionary stays) and
// are told as repairs.
#include <cstdint>
#include <string>

#include "pdf_test_support.h"
#include "support/pdf_misc.h"
#include "test_support.h"

using pdftest::PdfTest;

namespace {

class PdfNumberExactTest : public PdfTest {
  protected:
    // The value read from `text` written back; "" when none is read.
    std::string RoundTrip(const std::string& text, long* consumed = nullptr) {
        PDF_Data_Object_S* value = nullptr;
        long count = Read(text, &value);
        if (consumed) *consumed = count;
        if (count <= 0 || !value) return "";
        std::string written = Write(value);
        Delete(&value);
        return written;
    }

    PDF_Number_S* NumberOf(PDF_Data_Object_S* value) {
        return static_cast<PDF_Number_S*>(
            PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_NUMBER));
    }

    std::string Text(const PDF_Number_S* number) {
        char text[kPdfNumberTextSize] = {};
        EXPECT_EQ(0L, PDF_Number__Write_To_Buffer(number, text, sizeof text, false));
        return text;
    }
};

TEST_F(PdfNumberExactTest, IntegersAreWrittenWithTheDigitsTheyWereReadWith) {
    const struct {
        const char* read;
        const char* written;
    } rows[] = {
        {"9007199254740993", "9007199254740993"},         // 2^53 + 1
        {"1234567890123456789 ", "1234567890123456789"},  // was ...768
        {"9223372036854775807]", "9223372036854775807"},  // was ...808: beyond 64 bits
        {"-9223372036854775808", "-9223372036854775808"},
        // Beyond 64 bits: the digits as read, the sign kept, leading zeros and + dropped.
        {"9223372036854775808", "9223372036854775808"},
        {"-9223372036854775809", "-9223372036854775809"},
        {"99999999999999999999", "99999999999999999999"},  // was 100000000000000000000
        {"+000123456789012345678901", "123456789012345678901"},
        {"0000000000000000000000009007199254740993", "9007199254740993"},
        {"-0", "0"},
        {"612", "612"},
        // Reals keep their text as before.
        {"9007199254740993.0", "9007199254740992.0"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.written, RoundTrip(row.read)) << row.read;
    }
    const std::string longest = "-1" + std::string(307, '7');  // 308 digits, within a double
    EXPECT_EQ(longest, RoundTrip(longest));
}

TEST_F(PdfNumberExactTest, ExactIntegersGetCompareAndCopyAsTheirDigits) {
    PDF_Data_Object_S* a = nullptr;
    PDF_Data_Object_S* b = nullptr;
    ASSERT_GT(Read("9007199254740993", &a), 0);
    ASSERT_GT(Read("9007199254740992", &b), 0);
    EXPECT_EQ(9007199254740993, PDF_Number__Get_Integer(NumberOf(a)));
    EXPECT_EQ(9007199254740993u, PDF_Number__Get_UInteger(NumberOf(a)));
    // One double, two numbers: equal objects would be merged into one.
    EXPECT_EQ(1, PDF_Number__Compare(NumberOf(a), NumberOf(b)));
    EXPECT_EQ(1, PDF_Data_Object__Compare(a, b));
    PDF_Data_Object_S* copy = nullptr;
    ASSERT_EQ(0L, PDF_Data_Object__New_Copy(&copy, file, a, false, 0));
    EXPECT_EQ("9007199254740993", Write(copy));
    EXPECT_EQ(0, PDF_Data_Object__Compare(a, copy));
    Delete(&copy);
    Delete(&a);
    Delete(&b);

    ASSERT_GT(Read("99999999999999999999", &a), 0);
    ASSERT_GT(Read("100000000000000000000", &b), 0);
    EXPECT_EQ(1, PDF_Number__Compare(NumberOf(a), NumberOf(b)));
    EXPECT_EQ(INT64_MAX, PDF_Number__Get_Integer(NumberOf(a)));  // saturated, as before
    ASSERT_EQ(0L, PDF_Data_Object__New_Copy(&copy, file, a, false, 0));
    EXPECT_EQ("99999999999999999999", Write(copy));
    EXPECT_EQ(0, PDF_Data_Object__Compare(a, copy));
    Delete(&copy);
    Delete(&a);
    Delete(&b);

    // An integer the library composes equals the same integer read.
    ASSERT_GT(Read("42", &a), 0);
    PDF_Number_S* composed = nullptr;
    ASSERT_EQ(0L, PDF_Number__New(&composed, file, 0, 42));
    EXPECT_EQ(0, PDF_Number__Compare(NumberOf(a), composed));
    PDF_Number__Delete(&composed, file);
    Delete(&a);
}

TEST_F(PdfNumberExactTest, ArithmeticStaysExactWithin64BitsAndNeverOverflows) {
    PDF_Number_S* number = nullptr;
    ASSERT_EQ(0L, PDF_Number__New(&number, file, 0, 0));
    ASSERT_EQ(0L, PDF_Number__Set_Integer(number, 9007199254740993));
    EXPECT_EQ("9007199254740993", Text(number));
    PDF_Number__Inc(number);
    EXPECT_EQ("9007199254740994", Text(number));
    PDF_Number__Dec(number);
    PDF_Number__Dec(number);
    EXPECT_EQ("9007199254740992", Text(number));
    PDF_Number__Inc_Inverted(number);
    EXPECT_EQ("-9007199254740991", Text(number));
    EXPECT_EQ(-9007199254740991, PDF_Number__Get_Integer(number));

    // At the ends of 64 bits the double takes over: no signed overflow.
    PDF_Number__Set_Integer(number, INT64_MAX);
    EXPECT_EQ("9223372036854775807", Text(number));
    PDF_Number__Inc(number);
    EXPECT_EQ(INT64_MAX, PDF_Number__Get_Integer(number));
    PDF_Number__Set_Integer(number, INT64_MIN);
    PDF_Number__Dec(number);
    EXPECT_EQ(INT64_MIN, PDF_Number__Get_Integer(number));
    PDF_Number__Set_Integer(number, INT64_MIN);
    PDF_Number__Inc_Inverted(number);
    EXPECT_EQ(INT64_MAX, PDF_Number__Get_Integer(number));
    PDF_Number__Set_UInteger(number, 18446744073709551615u);
    EXPECT_EQ(UINT64_MAX, PDF_Number__Get_UInteger(number));

    // A setter replaces the exact value.
    PDF_Number__Set_Integer(number, 9007199254740993);
    PDF_Number__Set_Floating(number, -1, 7);
    EXPECT_EQ("7", Text(number));
    PDF_Number__Delete(&number, file);
}

// A refused allocation fails the read, at a repair level too: it is no
// damage to read as null and tell as a repair.
TEST_F(PdfNumberExactTest, AFailedAllocationFailsTheReadAndIsNoRepair) {
    for (int level : {0, 4}) {
        file->repairLevel = static_cast<int8_t>(level);
        for (const std::string text : {"123456789012345678901234567890", "42", "--7"}) {
            for (size_t fail = 1; fail <= 6; ++fail) {
                SCOPED_TRACE(text + " level " + std::to_string(level) + " failing allocation " +
                             std::to_string(fail));
                log.messages.clear();
                const size_t live = allocator.live.size();
                allocator.failAt = allocator.calls + fail;
                PDF_Data_Object_S* value = nullptr;
                long count = Read(text, &value);
                const bool refused = allocator.calls >= allocator.failAt;
                allocator.failAt = 0;
                if (count > 0) {
                    ASSERT_NE(nullptr, value);
                    EXPECT_EQ(PDF_DATA_NUMBER, PDF_Data_Object__Type(value));
                    Delete(&value);
                } else {
                    EXPECT_EQ(nullptr, value);
                }
                // Sound numbers are never told as repaired (a malformed one is
                // told before what follows it may be refused).
                for (const auto& message : log.messages)
                    if (refused && text != "--7")
                        EXPECT_NE(PDF_REPAIRED, message.code) << message.text;
                EXPECT_EQ(live, allocator.live.size());
            }
        }
    }
}

struct MalformedCase {
    std::string text;
    long consumed;
    std::string written;  // "" for no value
    std::string told;     // the repair message, "" for none
};

TEST_F(PdfNumberExactTest, MalformedNumbersCostThemselvesAtMostFromRepairLevel2) {
    file->repairLevel = PDF_REPAIR_SKIP_DAMAGE;
    const MalformedCase rows[] = {
        {"--200", 5, "-200", "The number '--200' at offset 0 is malformed; it is read as -200."},
        {"  ---7 ", 6, "-7", "The number '---7' at offset 2 is malformed; it is read as -7."},
        {"4.-2", 4, "4.2", "The number '4.-2' at offset 0 is malformed; it is read as 4.2."},
        {"-.-5]", 4, "-0.5", "The number '-.-5' at offset 0 is malformed; it is read as -0.5."},
        // What is no number costs itself alone in an array or a dictionary,
        // its place in an array kept by a null.
        {"[1.2.3]", 7, "[null]",
         "The token '1.2.3' at offset 1 starts as a number but is none; it is read as null."},
        {"[12abc/x]", 9, "[null /x]",
         "The token '12abc' at offset 1 starts as a number but is none; it is read as null."},
        {"[- 5]", 5, "[null 5]",
         "The token '-' at offset 1 starts as a number but is none; it is read as null."},
        {"[1" + std::string(400, '0') + "]", 403, "[null]",
         "The number '1" + std::string(39, '0') +
             "...' at offset 1 is beyond the range of a double; it is read as null."},
        {"[1-50]", 6, "[null]",
         "The token '1-50' at offset 1 starts as a number but is none; it is read as null."},
        // Alone it is no value, so that a content stream's reader still takes
        // it for an operator.
        {"1.2.3", 0, "", ""},
        {"+.", 0, "", ""},
        // The rest of the container stays.
        {"[0 0 --200 200]", 15, "[0 0 -200 200]",
         "The number '--200' at offset 5 is malformed; it is read as -200."},
        {"[1 2 4.-2 5]", 12, "[1 2 4.2 5]",
         "The number '4.-2' at offset 5 is malformed; it is read as 4.2."},
        {"[1 2.3.4 5]", 11, "[1 null 5]",
         "The token '2.3.4' at offset 3 starts as a number but is none; it is read as null."},
        {"<</A 1/B 2..5/C 3>>", 19, "<</A 1/C 3>>",
         "The token '2..5' at offset 9 starts as a number but is none; it is read as null."},
        {"<</Rotate --90>>", 16, "<</Rotate -90>>",
         "The number '--90' at offset 10 is malformed; it is read as -90."},
        // Sound numbers say nothing.
        {"[-200 4.2 .5 -.5 +3]", 20, "[-200 4.2 0.5 -0.5 3]", ""},
    };
    for (const auto& row : rows) {
        log.messages.clear();
        long consumed = 0;
        EXPECT_EQ(row.written, RoundTrip(row.text, &consumed)) << row.text;
        EXPECT_EQ(row.consumed, consumed) << row.text;
        if (row.told.empty()) {
            EXPECT_TRUE(log.messages.empty()) << row.text;
            continue;
        }
        ASSERT_EQ(1u, log.messages.size()) << row.text;
        EXPECT_EQ(row.told, log.messages[0].text) << row.text;
        EXPECT_EQ(PDF_REPAIRED, log.messages[0].code) << row.text;
        EXPECT_EQ(PDF_SEVERITY_WARNING, log.messages[0].severity) << row.text;
    }
    // Strict levels still refuse them, and their containers with them.
    for (int level : {0, 1}) {
        file->repairLevel = static_cast<int8_t>(level);
        for (const char* text :
             {"--200", "4.-2", "[0 0 --200 200]", "[1.2.3]", "<</A 1/B 2..5>>"}) {
            log.messages.clear();
            long consumed = 0;
            EXPECT_EQ("", RoundTrip(text, &consumed)) << text;
            EXPECT_EQ(0, consumed) << text;
            EXPECT_TRUE(log.messages.empty()) << text;
        }
    }
}

}  // namespace
