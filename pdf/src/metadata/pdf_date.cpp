// PDF dates: parsing with presence flags, the shift to UTC, and the exchange
// record of the XMP packets.
#include "metadata/pdf_date.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "file/pdf_file.h"
#include "support/pdf_memory.h"

namespace {

// Turns PDF date text or an XMP exchange record into a date record, and that record back into PDF
// text, XMP text, an exchange record or UNIX seconds. Parsing moves one cursor over the caller's
// bytes, first through the year, then the two-digit fields, then the zone, and stops at the first
// part it cannot read while keeping what came before. The presence flags set on the way in decide
// how much the getters and formatters give out. A record lives in the memory of the file it was
// made with, so it has to be deleted with that same file.
struct Cursor {
    const char* text;
    size_t remaining;
};

// Reads exactly `digits` decimal digits; a failed read moves nothing.
bool PdfDateReadNumber(Cursor* cursor, size_t digits, int64_t* value) {
    // The length is checked before any byte is read, because the text need not end in NUL. Signs
    // and blanks are refused like any other non-digit.
    if (!cursor->text || cursor->remaining < digits) return false;
    int64_t result = 0;
    for (size_t i = 0; i < digits; ++i) {
        char c = cursor->text[i];
        if (c < '0' || c > '9') return false;
        // "2024" builds up as 2, 20, 202, 2024. The sum stays local, so *value is untouched when a
        // later character is no digit.
        result = result * 10 + (c - '0');
    }
    *value = result;
    cursor->text += digits;
    cursor->remaining -= digits;
    return true;
}

// 2024 and 2000 are leap years, 1900 is not; year 0 counts as one too.
bool IsLeap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int64_t DaysInMonth(int64_t year, int64_t month) {
    switch (month) {
        case 4:
        case 6:
        case 9:
        case 11:
            return 30;
        case 2:
            return IsLeap(year) ? 29 : 28;
        default:
            return 31;
    }
}

// One two-digit field: read, range-checked, marked. False stops the fields.
bool ReadField(Cursor* cursor, int64_t* value, uint8_t* present, int64_t low, int64_t high) {
    if (!PdfDateReadNumber(cursor, 2, value)) return false;
    // An out-of-range number stays in the field with its flag still 0, so a caller must look at
    // the flag before the value. Month "13" leaves month = 13 and monthPresent = 0.
    if (*value < low || *value > high) return false;  // digits consumed, not present
    *present = 1;
    return true;
}

// Each return keeps the flags nested: a field read here is present only when all larger ones are.
// ReadZone relies on this when it tests the minute alone.
void ReadFields(Cursor* cursor, PDF_Date_S* date) {
    if (!ReadField(cursor, &date->month, &date->monthPresent, 1, 12)) return;
    // The day's upper limit needs the year and month read before it. "20230229" fails here with 29
    // > 28 and keeps only year and month.
    if (!ReadField(cursor, &date->day, &date->dayPresent, 1, DaysInMonth(date->year, date->month)))
        return;
    if (!ReadField(cursor, &date->hour, &date->hourPresent, 0, 23)) return;
    if (!ReadField(cursor, &date->minute, &date->minutePresent, 0, 59)) return;
    // The result is not needed, since the zone may follow with or without seconds. In
    // "D:202401021530+01'00'" the read fails on "+" and moves nothing, so ReadZone starts exactly
    // at the sign.
    ReadField(cursor, &date->second, &date->secondPresent, 0, 59);
}

// Returns true when a signed offset (not "Z") was read.
bool ReadZone(Cursor* cursor, PDF_Date_S* date) {
    // An offset counts only after a complete hour and minute. The length test must come before the
    // sign is read.
    if (!date->minutePresent || cursor->remaining < 1) return false;
    char sign = *cursor->text;
    if (sign == 'Z') {
        date->offsetPresent = 1;
        // "Z" needs no shift, hence false; the offset is marked present and its hours and minutes
        // stay as they were.
        return false;
    }
    if (sign != '+' && sign != '-') return false;
    date->offsetSign = sign == '+' ? 1 : 0;
    ++cursor->text;
    --cursor->remaining;
    // Leaving here keeps offsetPresent at 0, although the sign and perhaps the hours are already
    // stored. Those values mean nothing without the flag.
    if (!PdfDateReadNumber(cursor, 2, &date->offsetHours) || date->offsetHours > 23) return false;
    if (cursor->remaining > 0) {  // the apostrophe, whatever it is
        ++cursor->text;
        --cursor->remaining;
    }
    // Missing minutes count as 0, so "+02" is a complete offset. In "+05'30'" the closing
    // apostrophe is simply left unread.
    if (!PdfDateReadNumber(cursor, 2, &date->offsetMinutes)) date->offsetMinutes = 0;
    if (date->offsetMinutes > 59) return false;
    // Set only after both parts passed their checks, so ShiftToUtc gets hours of 0 to 23 and
    // minutes of 0 to 59.
    date->offsetPresent = 1;
    return true;
}

// Moves one calendar day back, borrowing from month and year: 1 March 2024 becomes 29 February
// 2024, 1 January 2024 becomes 31 December 2023. It fails only on 1 January of year 0.
bool DayBack(PDF_Date_S* date) {
    if (date->day > 1) {
        --date->day;
        return true;
    }
    if (date->month > 1) {
        --date->month;
    } else {
        if (date->year == 0) return false;
        --date->year;
        date->month = 12;
    }
    // Must follow the month and year changes, because the length is that of the month just
    // entered.
    date->day = DaysInMonth(date->year, date->month);
    return true;
}

// The counterpart of DayBack: 28 February 2023 becomes 1 March 2023. On failure at 31 December
// 9999 the day is already 1, so the caller has to discard the record, as PDF_Date_New does.
bool DayForward(PDF_Date_S* date) {
    if (date->day < DaysInMonth(date->year, date->month)) {
        ++date->day;
        return true;
    }
    date->day = 1;
    if (date->month < 12) {
        ++date->month;
        return true;
    }
    // The text forms have four digits for the year.
    if (date->year >= 9999) return false;
    ++date->year;
    date->month = 1;
    return true;
}

bool ShiftToUtc(PDF_Date_S* date) {
    // East of UTC the local clock is ahead, so the offset is subtracted. 00:15 at +05:30 gives
    // minute -15, so 45 with hour -1, then hour -6, so 18 on the day before: 18:45.
    if (date->offsetSign == 1) {
        date->minute -= date->offsetMinutes;
        if (date->minute < 0) {
            date->minute += 60;
            --date->hour;
        }
        date->hour -= date->offsetHours;
        if (date->hour >= 0) return true;
        // One day is enough to borrow: the lowest possible hour is 0 - 1 - 23 = -24, which becomes
        // 0.
        date->hour += 24;
        return DayBack(date);
    }
    // West of UTC the offset is added. 23:50 at -08:15 gives minute 65, so 5 with hour 24, then
    // hour 32, so 08:05 on the next day. The highest possible hour, 47, still needs only one day.
    date->minute += date->offsetMinutes;
    if (date->minute >= 60) {
        date->minute -= 60;
        ++date->hour;
    }
    date->hour += date->offsetHours;
    if (date->hour <= 23) return true;
    date->hour -= 24;
    return DayForward(date);
}

enum class Zone { None, Utc, Offset };

Zone ZoneOf(const PDF_Date_S* date) {
    // Tested first because a shifted record still holds the offset it was read with; printing that
    // offset would shift the time twice for a reader.
    if (date->toUtc) return Zone::Utc;
    if (!date->offsetPresent) return Zone::None;
    // A zero offset of either sign is written as "Z", so "+00'00'" does not come back in its own
    // spelling.
    return date->offsetHours == 0 && date->offsetMinutes == 0 ? Zone::Utc : Zone::Offset;
}

long GetField(const PDF_Date_S* date, int64_t* value, int64_t field, uint8_t present) {
    if (!date || !value || !present) return PDF_ERR_ARGUMENT;
    *value = field;
    return PDF_OK;
}

}  // namespace

long PDF_Date_New(PDF_Date_S** out, PDF_File_S* file, const char* text, size_t length, bool toUtc) {
    if (!out || !text || !file) return PDF_ERR_ARGUMENT;
    *out = nullptr;
    PDF_Date_S* date = PDF_Memory_New_Record<PDF_Date_S>(file->memory);
    if (!date) return PDF_ERR_OUT_OF_MEMORY;
    date->offsetSign = 1;
    // Recorded whether or not an offset follows, so with toUtc a text without one is treated as
    // UTC by ZoneOf.
    date->toUtc = toUtc ? 1 : 0;
    Cursor cursor{text, length};
    // The prefix is optional; the length test keeps a text of one byte or none from being read
    // past its end.
    if (length >= 2 && text[0] == 'D' && text[1] == ':') {
        cursor.text += 2;
        cursor.remaining -= 2;
    }
    // Only the year is mandatory. Whatever cannot be read after it is ignored without an error.
    if (!PdfDateReadNumber(&cursor, 4, &date->year)) {
        PDF_Memory_Delete_Record(file->memory, &date);
        return PDF_ERR_DATE_YEAR;
    }
    date->yearPresent = 1;
    ReadFields(&cursor, date);
    // The order matters: ReadZone has to run in every case to fill the offset, and the shift
    // applies only to a signed offset when UTC was asked for.
    if (ReadZone(&cursor, date) && toUtc && !ShiftToUtc(date)) {
        PDF_Memory_Delete_Record(file->memory, &date);
        return PDF_ERR_ARGUMENT;
    }
    *out = date;
    return PDF_OK;
}

long PDF_Date_Delete(PDF_Date_S** date, PDF_File_S* file) {
    if (!date || !*date || !file) return PDF_ERR_ARGUMENT;
    return PDF_Memory_Delete_Record(file->memory, date);
}

long PDF_Date_New_From_XMP_Date_Time(PDF_Date_S** out, PDF_File_S* file,
                                     const PDF_XMP_Date_Time* exchange) {
    if (!out || !file || !exchange) return PDF_ERR_ARGUMENT;
    *out = nullptr;
    const PDF_XMP_Date_Time& x = *exchange;
    // Only upper bounds are tested, so the -1 of an absent month, day or time field passes and is
    // skipped by the tests for > 0 below.
    if ((x.month > 12) || (x.day > 31) || (x.hour > 23) || (x.minute > 59) || (x.second > 59))
        return PDF_ERR_DATE_RANGE;
    PDF_Date_S* date = PDF_Memory_New_Record<PDF_Date_S>(file->memory);
    if (!date) return PDF_ERR_OUT_OF_MEMORY;
    date->offsetSign = 1;
    date->year = x.year;
    date->yearPresent = 1;
    if (x.month > 0) date->month = x.month, date->monthPresent = 1;
    if (x.day > 0) date->day = x.day, date->dayPresent = 1;
    if (x.hour > 0) date->hour = x.hour, date->hourPresent = 1;
    // A smaller unit brings the larger ones with it: hour 0 with minute 30 is kept as 00:30,
    // although hour 0 alone counts as absent.
    if (x.minute > 0) date->minute = x.minute, date->minutePresent = date->hourPresent = 1;
    if (x.second > 0)
        date->second = x.second, date->secondPresent = date->minutePresent = date->hourPresent = 1;
    if (x.zone != PDF_XMP_ZONE_NONE) {
        // A zone implies a time, so midnight with a zone keeps its 00:00 and the formatters do not
        // cut it down to a bare date.
        date->offsetPresent = date->hourPresent = date->minutePresent = 1;
        // For the UTC kind the offset stays zero, which ZoneOf reads as UTC.
        if (x.zone == PDF_XMP_ZONE_PLUS || x.zone == PDF_XMP_ZONE_MINUS) {
            date->offsetSign = x.zone == PDF_XMP_ZONE_PLUS ? 1 : 0;
            date->offsetHours = x.offsetHours;
            date->offsetMinutes = x.offsetMinutes;
        }
    }
    *out = date;
    return PDF_OK;
}

long PDF_Date_Get_Year(const PDF_Date_S* date, int64_t* value) {
    // The null test has to stand here, because the arguments already read through date before
    // GetField could check it.
    return date ? GetField(date, value, date->year, date->yearPresent) : PDF_ERR_ARGUMENT;
}
long PDF_Date_Get_Month(const PDF_Date_S* date, int64_t* value) {
    return date ? GetField(date, value, date->month, date->monthPresent) : PDF_ERR_ARGUMENT;
}
long PDF_Date_Get_Day(const PDF_Date_S* date, int64_t* value) {
    return date ? GetField(date, value, date->day, date->dayPresent) : PDF_ERR_ARGUMENT;
}
long PDF_Date_Get_Hour(const PDF_Date_S* date, int64_t* value) {
    return date ? GetField(date, value, date->hour, date->hourPresent) : PDF_ERR_ARGUMENT;
}
long PDF_Date_Get_Minute(const PDF_Date_S* date, int64_t* value) {
    return date ? GetField(date, value, date->minute, date->minutePresent) : PDF_ERR_ARGUMENT;
}
long PDF_Date_Get_Second(const PDF_Date_S* date, int64_t* value) {
    return date ? GetField(date, value, date->second, date->secondPresent) : PDF_ERR_ARGUMENT;
}

long PDF_Date_Get_PDF_Time(const PDF_Date_S* date, char* buffer) {
    if (!date || !buffer || !date->yearPresent) return PDF_ERR_ARGUMENT;
    // The longest form, D:YYYYMMDDHHmmSS+OH'mm', has 16 + 7 = 23 characters, plus the NUL.
    constexpr size_t kSize = 24;
    long y = date->year, mo = date->month, d = date->day, h = date->hour, mi = date->minute,
         s = date->second, oh = date->offsetHours, om = date->offsetMinutes;
    char sign = date->offsetSign ? '+' : '-';
    // The branches below go from coarse to fine and stop at the first absent field. An hour
    // without a minute is not written; the output then ends at the day.
    Zone zone = ZoneOf(date);
    if (!date->monthPresent)
        std::snprintf(buffer, kSize, "D:%04ld", y);
    else if (!date->dayPresent)
        std::snprintf(buffer, kSize, "D:%04ld%02ld", y, mo);
    else if (!date->minutePresent)
        std::snprintf(buffer, kSize, "D:%04ld%02ld%02ld", y, mo, d);
    else if (!date->secondPresent) {
        if (zone == Zone::Utc)
            std::snprintf(buffer, kSize, "D:%04ld%02ld%02ld%02ld%02ldZ", y, mo, d, h, mi);
        else if (zone == Zone::Offset)
            std::snprintf(buffer, kSize, "D:%04ld%02ld%02ld%02ld%02ld%c%02ld'%02ld'", y, mo, d, h,
                          mi, sign, oh, om);
        else
            std::snprintf(buffer, kSize, "D:%04ld%02ld%02ld%02ld%02ld", y, mo, d, h, mi);
    } else if (zone == Zone::Utc) {
        std::snprintf(buffer, kSize, "D:%04ld%02ld%02ld%02ld%02ld%02ldZ", y, mo, d, h, mi, s);
    } else if (zone == Zone::Offset) {
        std::snprintf(buffer, kSize, "D:%04ld%02ld%02ld%02ld%02ld%02ld%c%02ld'%02ld'", y, mo, d, h,
                      mi, s, sign, oh, om);
    } else {
        std::snprintf(buffer, kSize, "D:%04ld%02ld%02ld%02ld%02ld%02ld", y, mo, d, h, mi, s);
    }
    return PDF_OK;
}

long PDF_Date_Get_XMP_Time(const PDF_Date_S* date, char* buffer) {
    if (!date || !buffer || !date->yearPresent) return PDF_ERR_ARGUMENT;
    // The longest form is 10 characters of date, "T", 8 of time and 6 of offset: 25, plus the NUL.
    constexpr size_t kSize = 26;
    long y = date->year, mo = date->month, d = date->day, h = date->hour, mi = date->minute,
         s = date->second, oh = date->offsetHours, om = date->offsetMinutes;
    const char* sign = date->offsetSign ? "+" : "-";
    Zone zone = ZoneOf(date);
    if (!date->monthPresent)
        std::snprintf(buffer, kSize, "%04ld", y);
    else if (!date->dayPresent)
        std::snprintf(buffer, kSize, "%04ld-%02ld", y, mo);
    else if (!date->minutePresent)
        std::snprintf(buffer, kSize, "%04ld-%02ld-%02ld", y, mo, d);
    else if (!date->secondPresent) {
        if (zone == Zone::Utc)
            std::snprintf(buffer, kSize, "%04ld-%02ld-%02ldT%02ld:%02ldZ", y, mo, d, h, mi);
        else if (zone == Zone::Offset)
            std::snprintf(buffer, kSize, "%04ld-%02ld-%02ldT%02ld:%02ld%s%02ld:%02ld", y, mo, d, h,
                          mi, sign, oh, om);
        else
            std::snprintf(buffer, kSize, "%04ld-%02ld-%02ldT%02ld:%02ld", y, mo, d, h, mi);
    } else if (zone == Zone::Utc) {
        std::snprintf(buffer, kSize, "%04ld-%02ld-%02ldT%02ld:%02ld:%02ldZ", y, mo, d, h, mi, s);
    } else if (zone == Zone::Offset) {
        std::snprintf(buffer, kSize, "%04ld-%02ld-%02ldT%02ld:%02ld:%02ld%s%02ld:%02ld", y, mo, d,
                      h, mi, s, sign, oh, om);
    } else {
        std::snprintf(buffer, kSize, "%04ld-%02ld-%02ldT%02ld:%02ld:%02ld", y, mo, d, h, mi, s);
    }
    return PDF_OK;
}

long PDF_Date_Fill_XMP_Date_Time(PDF_Date_S* date, PDF_XMP_Date_Time* exchange) {
    if (!date || !exchange) return PDF_ERR_ARGUMENT;
    *exchange = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    // Absent fields keep the -1 set above, so an out-of-range value left by the parser does not
    // reach the packet.
    auto copy = [](int32_t* to, int64_t value, uint8_t present) {
        if (present) *to = static_cast<int32_t>(value);
    };
    copy(&exchange->year, date->year, date->yearPresent);
    copy(&exchange->month, date->month, date->monthPresent);
    copy(&exchange->day, date->day, date->dayPresent);
    copy(&exchange->hour, date->hour, date->hourPresent);
    copy(&exchange->minute, date->minute, date->minutePresent);
    copy(&exchange->second, date->second, date->secondPresent);
    // The local offset is stored in the date itself, so later formatting of the same record shows
    // it too.
    if (!date->offsetPresent) {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        long east = local.tm_gmtoff;
        date->offsetSign = east >= 0 ? 1 : 0;
        // The sign is taken off before dividing, so both parts are non-negative: -12600 seconds
        // gives minus, 3 hours and 30 minutes.
        east = std::labs(east);
        date->offsetHours = east / 3600;
        date->offsetMinutes = east % 3600 / 60;
        date->offsetPresent = 1;
    }
    // A time shifted to UTC at parsing no longer belongs to the offset it was read with.
    bool utc = date->toUtc || (date->offsetHours == 0 && date->offsetMinutes == 0);
    exchange->zone = utc                ? PDF_XMP_ZONE_UTC
                     : date->offsetSign ? PDF_XMP_ZONE_PLUS
                                        : PDF_XMP_ZONE_MINUS;
    // A shifted record still has its old offset, which must not go out beside the UTC kind.
    exchange->offsetHours = utc ? 0 : static_cast<int32_t>(date->offsetHours);
    exchange->offsetMinutes = utc ? 0 : static_cast<int32_t>(date->offsetMinutes);
    return PDF_OK;
}

long PDF_Date_Get_UNIX_Time(const PDF_Date_S* date, int64_t* seconds) {
    if (!date || !seconds) return PDF_ERR_ARGUMENT;
    std::tm fields{};
    // struct tm counts years from 1900 and months from 0, so January 2024 becomes 124 and 0.
    fields.tm_year = static_cast<int>(date->year - 1900);
    fields.tm_mon = static_cast<int>(date->month - 1);
    fields.tm_mday = static_cast<int>(date->day);
    fields.tm_hour = static_cast<int>(date->hour);
    fields.tm_min = static_cast<int>(date->minute);
    fields.tm_sec = static_cast<int>(date->second);
    *seconds = static_cast<int64_t>(timegm(&fields));
    return PDF_OK;
}
