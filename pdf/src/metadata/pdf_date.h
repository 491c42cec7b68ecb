// Dates: the PDF text form D:YYYYMMDDHHmmSSOHH'mm', the XMP form
// YYYY-MM-DDThh:mm:ss+hh:mm, and the exchange record between the library and
// the XMP packets. Each field of a parsed date carries a presence byte.
#pragma once

#include "support/pdf_types.h"

#define PDF_ERR_DATE_YEAR (-61L)   /* no year could be read */
#define PDF_ERR_DATE_RANGE (-281L) /* a field of an exchange record out of range */

struct PDF_Date_S {
    int64_t year;
    uint8_t yearPresent;
    int64_t month;
    uint8_t monthPresent;
    int64_t day;
    uint8_t dayPresent;
    int64_t hour;
    uint8_t hourPresent;
    int64_t minute;
    uint8_t minutePresent;
    int64_t second;
    uint8_t secondPresent;
    int64_t offsetSign;  // 1 plus (east of UTC), 0 minus
    int64_t offsetHours;
    int64_t offsetMinutes;
    uint8_t offsetPresent;  // "Z" or a complete signed offset
    uint8_t toUtc;          // the stored time is UTC
};

// Zone kinds of the exchange record.
enum : int64_t {
    PDF_XMP_ZONE_ABSENT = -1,
    PDF_XMP_ZONE_NONE = 0,
    PDF_XMP_ZONE_UTC = 1,
    PDF_XMP_ZONE_PLUS = 2,
    PDF_XMP_ZONE_MINUS = 3,
};

// -1 marks an absent field.
struct PDF_XMP_Date_Time {
    int32_t year, month, day, hour, minute, second;
    int64_t zone;
    int32_t offsetHours;
    int32_t offsetMinutes;
};

// Parses `length` bytes (an optional "D:" first). With `toUtc` a signed offset
// shifts the time to UTC. -61 without a year; -500 when the shift leaves the
// years 0..9999. A failed call leaves *out null.
long PDF_Date_New(PDF_Date_S** out, PDF_File_S* file, const char* text, size_t length, bool toUtc);
long PDF_Date_Delete(PDF_Date_S** date, PDF_File_S* file);
// Fields of value 0 count as absent; -281 for a field out of range.
long PDF_Date_New_From_XMP_Date_Time(PDF_Date_S** out, PDF_File_S* file,
                                     const PDF_XMP_Date_Time* exchange);

// -500 when the date or the out pointer is missing or the field is absent.
long PDF_Date_Get_Year(const PDF_Date_S* date, int64_t* value);
long PDF_Date_Get_Month(const PDF_Date_S* date, int64_t* value);
long PDF_Date_Get_Day(const PDF_Date_S* date, int64_t* value);
long PDF_Date_Get_Hour(const PDF_Date_S* date, int64_t* value);
long PDF_Date_Get_Minute(const PDF_Date_S* date, int64_t* value);
long PDF_Date_Get_Second(const PDF_Date_S* date, int64_t* value);

// REQUIRES: 26 bytes. NUL-terminated; -500 without a year.
long PDF_Date_Get_XMP_Time(const PDF_Date_S* date, char* buffer);
// REQUIRES: 24 bytes. NUL-terminated; -500 without a year.
long PDF_Date_Get_PDF_Time(const PDF_Date_S* date, char* buffer);
// A date without offset first receives the local zone's present offset.
long PDF_Date_Fill_XMP_Date_Time(PDF_Date_S* date, PDF_XMP_Date_Time* exchange);
// The stored fields read as UTC; the offset is ignored.
long PDF_Date_Get_UNIX_Time(const PDF_Date_S* date, int64_t* seconds);
