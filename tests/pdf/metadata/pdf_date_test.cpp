// Dates: parsing with presence flags and zone quirks, the shift to UTC, both
// text forms, the XMP exchange record and seconds since 1970.
#include "metadata/pdf_date.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include "pdf_test_support.h"
#include "test_support.h"

using pdftest::PdfTest;

// Turns date texts and XMP exchange records into date objects and compares what the formatters,
// field getters and conversions give back. Parse is the shared round trip: it creates a date,
// formats it in both forms and deletes it, and the large table test runs through it. The other
// tests work on a date directly, to look at presence flags, the length limit, a failing
// allocation, the local time zone and seconds since 1970. Most are tables in which a row holds the
// input and the expected result.
class PdfDateTest : public PdfTest {
  protected:
    // Parses and formats in both forms; empty texts when parsing fails.
    long Parse(const std::string& text, bool toUtc, std::string* pdf, std::string* xmp) {
        PDF_Date_S* date = nullptr;
        long status = PDF_Date_New(&date, file, text.data(), text.size(), toUtc);
        // Cleared first, so that a row expected to fail can compare both texts with an empty
        // string.
        pdf->clear();
        xmp->clear();
        if (status != PDF_OK) {
            // A failed creation leaves no object, so returning without a delete leaks nothing.
            EXPECT_EQ(nullptr, date);
            return status;
        }
        // Sized for the longest forms with their closing zero: D:20230101120000-08'30' has 23
        // characters and 2023-01-01T12:00:00-08:30 has 25.
        char pdfText[24], xmpText[26];
        EXPECT_STATUS_OK(PDF_Date_Get_PDF_Time(date, pdfText));
        EXPECT_STATUS_OK(PDF_Date_Get_XMP_Time(date, xmpText));
        *pdf = pdfText;
        *xmp = xmpText;
        EXPECT_STATUS_OK(PDF_Date_Delete(&date, file));
        EXPECT_EQ(nullptr, date);
        return status;
    }
};

// A field out of range ends the date at the field before it, even when later digits are valid:
// 20230229120000 keeps only year and month. A second of 60 leaves hour and minute. The D: prefix
// may be missing, but a text without a four-digit year fails with -61.
TEST_F(PdfDateTest, ParseAndFormatTable) {
    // A malformed zone is dropped while the time stays, as with +24'00' or +5. Offset minutes
    // count only after an apostrophe, so +0530 reads as +05'00'. A zero offset is written as Z.
    const struct {
        const char* text;
        // Shifts the time by the offset and carries into day, month and year: 23:30 on 31 December
        // 1999 at -05'00' becomes 04:30 on 1 January 2000. A shift that would leave the years 0 to
        // 9999 is refused.
        bool toUtc;
        long status;
        const char* pdf;
        const char* xmp;
    } rows[] = {
        {"D:2023", false, 0, "D:2023", "2023"},
        {"D:202305", false, 0, "D:202305", "2023-05"},
        {"D:20230517", false, 0, "D:20230517", "2023-05-17"},
        {"D:2023051712", false, 0, "D:20230517", "2023-05-17"},  // an hour alone is not written
        {"D:202305171230", false, 0, "D:202305171230", "2023-05-17T12:30"},
        {"20230229120000", false, 0, "D:202302", "2023-02"},  // 29 February 2023 does not exist
        {"D:20240229", false, 0, "D:20240229", "2024-02-29"},
        {"D:20230431", false, 0, "D:202304", "2023-04"},
        {"D:20001231", false, 0, "D:20001231", "2000-12-31"},
        {"D:19000229", false, 0, "D:190002", "1900-02"},  // not a leap year
        {"D:20231231235960", false, 0, "D:202312312359", "2023-12-31T23:59"},
        {"D:20230101120000Z", false, 0, "D:20230101120000Z", "2023-01-01T12:00:00Z"},
        {"D:20230101120000+00'00'", false, 0, "D:20230101120000Z", "2023-01-01T12:00:00Z"},
        {"D:20230101120000+05'", false, 0, "D:20230101120000+05'00'", "2023-01-01T12:00:00+05:00"},
        {"D:20230101120000+0530", false, 0, "D:20230101120000+05'00'", "2023-01-01T12:00:00+05:00"},
        {"D:20230101120000-08'30'", false, 0, "D:20230101120000-08'30'",
         "2023-01-01T12:00:00-08:30"},
        {"D:20230101120000+24'00'", false, 0, "D:20230101120000", "2023-01-01T12:00:00"},
        {"D:20230101120000+05'60'", false, 0, "D:20230101120000", "2023-01-01T12:00:00"},
        {"D:20230101120000+5", false, 0, "D:20230101120000", "2023-01-01T12:00:00"},
        {"D:20230101120000X", false, 0, "D:20230101120000", "2023-01-01T12:00:00"},
        {"D:202301011200Z", false, 0, "D:202301011200Z", "2023-01-01T12:00Z"},
        {"D:19991231233000-05'00'", true, 0, "D:20000101043000Z", "2000-01-01T04:30:00Z"},
        {"D:20000101003000+01'00'", true, 0, "D:19991231233000Z", "1999-12-31T23:30:00Z"},
        {"D:20240301001500+00'30'", true, 0, "D:20240229234500Z", "2024-02-29T23:45:00Z"},
        {"D:20230131230000-02'00'", true, 0, "D:20230201010000Z", "2023-02-01T01:00:00Z"},
        {"D:00000101000000+01'00'", true, PDF_ERR_ARGUMENT, "", ""},
        {"D:99991231230000-01'00'", true, PDF_ERR_ARGUMENT, "", ""},
        {"D:", false, -61, "", ""},
        {"D:202", false, -61, "", ""},
        {"D:20x3", false, -61, "", ""},
        {"", false, -61, "", ""},
    };
    for (const auto& row : rows) {
        std::string pdf, xmp;
        EXPECT_EQ(row.status, Parse(row.text, row.toUtc, &pdf, &xmp)) << row.text;
        EXPECT_EQ(row.pdf, pdf) << row.text;
        EXPECT_EQ(row.xmp, xmp) << row.text;
    }
}

TEST_F(PdfDateTest, FieldReadsFollowPresence) {
    const std::string text = "D:20230229";  // day read but out of range
    PDF_Date_S* date = nullptr;
    ASSERT_STATUS_OK(PDF_Date_New(&date, file, text.data(), text.size(), false));
    int64_t value = 0;
    EXPECT_STATUS_OK(PDF_Date_Get_Year(date, &value));
    EXPECT_EQ(2023, value);
    EXPECT_STATUS_OK(PDF_Date_Get_Month(date, &value));
    EXPECT_EQ(2, value);
    // The getter goes by presence, not by the stored number: 29 was read, but February 2023 has 28
    // days.
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Date_Get_Day(date, &value));
    EXPECT_EQ(29, date->day);  // kept as read, not present
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Date_Get_Hour(date, &value));
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Date_Get_Minute(date, &value));
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Date_Get_Second(date, &value));
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Date_Get_Year(date, nullptr));
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Date_Get_Year(nullptr, &value));
    PDF_Date_Delete(&date, file);
    // The first delete set the pointer to null, so this call passes a null date and is refused.
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Date_Delete(&date, file));
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Date_New(&date, file, nullptr, 0, false));
}

TEST_F(PdfDateTest, ParsingNeverReadsPastTheGivenLength) {
    // The bytes after the length would complete the offset; they must not be seen.
    const std::string text = "D:20230101120000+05'30'";
    PDF_Date_S* date = nullptr;
    // 19 characters end right after +05, so the minutes come out as 00 although 30 follows in
    // memory.
    ASSERT_STATUS_OK(PDF_Date_New(&date, file, text.data(), 19, false));
    char pdf[24];
    PDF_Date_Get_PDF_Time(date, pdf);
    EXPECT_STREQ("D:20230101120000+05'00'", pdf);
    PDF_Date_Delete(&date, file);
}

TEST_F(PdfDateTest, AllocationFailureGivesMinus7) {
    // Makes the very next allocation fail, whatever number the fixture has already used.
    allocator.failAt = allocator.calls + 1;
    PDF_Date_S* date = nullptr;
    EXPECT_EQ(PDF_ERR_OUT_OF_MEMORY, PDF_Date_New(&date, file, "D:2023", 6, false));
    EXPECT_EQ(nullptr, date);
}

// A month or day of 0 means absent, so a record with only a year gives 2023. A time of all zeros
// without a zone is left out, but a single non-zero second brings the whole time back. Values
// above their range are refused with -281, where the text parser would drop a second of 60 and
// keep the rest.
TEST_F(PdfDateTest, ExchangeRecordToDate) {
    const struct {
        PDF_XMP_Date_Time x;
        long status;
        const char* xmp;
    } rows[] = {
        {{2023, 5, 17, 12, 30, 15, PDF_XMP_ZONE_PLUS, 2, 0}, 0, "2023-05-17T12:30:15+02:00"},
        {{2023, 5, 17, 12, 30, 15, PDF_XMP_ZONE_MINUS, 8, 30}, 0, "2023-05-17T12:30:15-08:30"},
        {{2023, 5, 17, 12, 30, 15, PDF_XMP_ZONE_UTC, 0, 0}, 0, "2023-05-17T12:30:15Z"},
        {{2023, 5, 17, 0, 0, 0, PDF_XMP_ZONE_NONE, 0, 0},
         0,
         "2023-05-17"},  // midnight reads as no time
        {{2023, 5, 17, 0, 0, 5, PDF_XMP_ZONE_NONE, 0, 0}, 0, "2023-05-17T00:00:05"},
        {{2023, 0, 0, 0, 0, 0, PDF_XMP_ZONE_NONE, 0, 0}, 0, "2023"},
        {{2023, 13, 1, 0, 0, 0, PDF_XMP_ZONE_NONE, 0, 0}, -281, ""},
        {{2023, 1, 32, 0, 0, 0, PDF_XMP_ZONE_NONE, 0, 0}, -281, ""},
        {{2023, 1, 1, 24, 0, 0, PDF_XMP_ZONE_NONE, 0, 0}, -281, ""},
        {{2023, 1, 1, 0, 60, 0, PDF_XMP_ZONE_NONE, 0, 0}, -281, ""},
        {{2023, 1, 1, 0, 0, 60, PDF_XMP_ZONE_NONE, 0, 0}, -281, ""},
    };
    for (const auto& row : rows) {
        PDF_Date_S* date = nullptr;
        EXPECT_EQ(row.status, PDF_Date_New_From_XMP_Date_Time(&date, file, &row.x)) << row.xmp;
        // Rows that are refused produce no date, so there is nothing to format or delete.
        if (!date) continue;
        char xmp[26];
        EXPECT_STATUS_OK(PDF_Date_Get_XMP_Time(date, xmp));
        EXPECT_STREQ(row.xmp, xmp);
        PDF_Date_Delete(&date, file);
    }
}

TEST_F(PdfDateTest, FillingTheExchangeRecord) {
    const char* savedZone = std::getenv("TZ");
    // Copied because setenv may invalidate the text getenv returned. After that, savedZone only
    // tells whether TZ was set at all.
    std::string saved = savedZone ? savedZone : "";
    // In a TZ value a positive number means west of UTC, so EST5 shows up in the record as a minus
    // zone with 5 hours.
    setenv("TZ", "EST5", 1);  // five hours west of UTC, no daylight time
    // Makes the C library take over the changed variable before local time is used.
    tzset();
    const struct {
        const char* text;
        bool toUtc;
        // A time missing from the text is expected as -1 in hour, minute and second, which keeps
        // it apart from midnight. A text without a zone gets the local one set above.
        PDF_XMP_Date_Time expected;
    } rows[] = {
        {"D:20230517123015+02'00'", false, {2023, 5, 17, 12, 30, 15, PDF_XMP_ZONE_PLUS, 2, 0}},
        {"D:20230517123015-08'30'", false, {2023, 5, 17, 12, 30, 15, PDF_XMP_ZONE_MINUS, 8, 30}},
        {"D:20230517123015Z", false, {2023, 5, 17, 12, 30, 15, PDF_XMP_ZONE_UTC, 0, 0}},
        {"D:20230517", false, {2023, 5, 17, -1, -1, -1, PDF_XMP_ZONE_MINUS, 5, 0}},  // local zone
        // Shifted to UTC: the offset it was read with no longer applies.
        {"D:20230517123015+02'00'", true, {2023, 5, 17, 10, 30, 15, PDF_XMP_ZONE_UTC, 0, 0}},
    };
    for (const auto& row : rows) {
        PDF_Date_S* date = nullptr;
        ASSERT_STATUS_OK(PDF_Date_New(&date, file, row.text, std::strlen(row.text), row.toUtc));
        // Starts as all zeros, so an expected -1 can only come from the fill.
        PDF_XMP_Date_Time x{};
        EXPECT_STATUS_OK(PDF_Date_Fill_XMP_Date_Time(date, &x));
        const auto& e = row.expected;
        EXPECT_EQ(e.year, x.year) << row.text;
        EXPECT_EQ(e.month, x.month) << row.text;
        EXPECT_EQ(e.day, x.day) << row.text;
        EXPECT_EQ(e.hour, x.hour) << row.text;
        EXPECT_EQ(e.minute, x.minute) << row.text;
        EXPECT_EQ(e.second, x.second) << row.text;
        EXPECT_EQ(e.zone, x.zone) << row.text;
        EXPECT_EQ(e.offsetHours, x.offsetHours) << row.text;
        EXPECT_EQ(e.offsetMinutes, x.offsetMinutes) << row.text;
        // Holds after the fill even for the text that names no zone.
        EXPECT_EQ(1, date->offsetPresent);
        PDF_Date_Delete(&date, file);
    }
    // An unset TZ differs from an empty one, so it is removed again instead of being set to an
    // empty text.
    if (savedZone)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // Needed again so that later tests in this process see the restored zone.
    tzset();
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Date_Fill_XMP_Date_Time(nullptr, nullptr));
}

// The +01'00' row gives 0 because 01:00 there is midnight UTC. The 2038 value is one more than a
// signed 32-bit integer holds, and a moment before 1970 counts as negative.
TEST_F(PdfDateTest, SecondsSince1970) {
    const struct {
        const char* text;
        int64_t seconds;
    } rows[] = {
        {"D:19700101000000Z", 0},         {"D:19700101010000+01'00'", 0},
        {"D:20000101000000Z", 946684800}, {"D:20380119031408Z", 2147483648LL},  // beyond 32 bits
        {"D:19691231235959Z", -1},
    };
    for (const auto& row : rows) {
        PDF_Date_S* date = nullptr;
        // Read with the shift to UTC, so the seconds are taken from a time whose offset has
        // already been applied.
        ASSERT_STATUS_OK(PDF_Date_New(&date, file, row.text, std::strlen(row.text), true));
        int64_t seconds = 0;
        EXPECT_STATUS_OK(PDF_Date_Get_UNIX_Time(date, &seconds));
        EXPECT_EQ(row.seconds, seconds) << row.text;
        PDF_Date_Delete(&date, file);
    }
    int64_t seconds = 0;
    EXPECT_EQ(PDF_ERR_ARGUMENT, PDF_Date_Get_UNIX_Time(nullptr, &seconds));
}
