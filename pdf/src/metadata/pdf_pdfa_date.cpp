// Date strings under PDF/A: the strict validity test and the repair that
// rewrites a damaged date in the PDF date form.
#include <cstring>

#include "file/pdf_file.h"
#include "metadata/pdf_date.h"
#include "metadata/pdf_pdfa_message.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_values.h"
#include "support/pdf_memory.h"
#include "support/pdf_misc.h"

namespace {

// The shortest date accepted is a bare four-digit year.
constexpr size_t kMinDate = 4;
// The length of the full form D:YYYYMMDDHHmmSS+HH'mm'.
constexpr size_t kMaxDate = 23;

struct Scan {
    const unsigned char* bytes;
    size_t length;
    // Never exceeds length, because each advance is preceded by a bounds check. TwoDigits depends
    // on this, as its unsigned subtraction would otherwise wrap.
    size_t at;
    bool Done() const { return at == length; }
};

// Two digits from low to high; false (nothing consumed) otherwise.
bool TwoDigits(Scan* scan, int low, int high) {
    if (scan->length - scan->at < 2) return false;
    unsigned char a = scan->bytes[scan->at], b = scan->bytes[scan->at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return false;
    int value = (a - '0') * 10 + (b - '0');
    if (value < low || value > high) return false;
    scan->at += 2;
    return true;
}

// Consumes the byte only on a match, so a caller can try one alternative after another.
bool Byte(Scan* scan, unsigned char expected) {
    if (scan->Done() || scan->bytes[scan->at] != expected) return false;
    ++scan->at;
    return true;
}

// Z, or +/- HH ' with optional mm '. Must end the text.
bool OffsetEnds(Scan* scan) {
    if (Byte(scan, 'Z')) return scan->Done();
    if (!Byte(scan, '+') && !Byte(scan, '-')) return false;
    if (!TwoDigits(scan, 0, 23) || !Byte(scan, '\'')) return false;
    // The minutes may be left out, but once present they need their closing apostrophe: +01' and
    // +01'30' pass, +01'30 does not.
    if (scan->Done()) return true;
    return TwoDigits(scan, 0, 59) && Byte(scan, '\'') && scan->Done();
}

// Reads fields from left to right and may stop after any complete one, so 2024 and 202401 are both
// valid. An offset is possible only once the hour has been read.
bool IsValidDateText(const unsigned char* bytes, size_t length) {
    Scan scan{bytes, length, 0};
    if (length >= 2 && bytes[0] == 'D' && bytes[1] == ':') scan.at = 2;
    for (size_t i = 0; i < 4; ++i)
        if (scan.at + i >= length || bytes[scan.at + i] < '0' || bytes[scan.at + i] > '9')
            return false;
    scan.at += 4;
    if (scan.Done()) return true;
    if (!TwoDigits(&scan, 1, 12)) return false;
    if (scan.Done()) return true;
    if (!TwoDigits(&scan, 1, 31)) return false;
    if (scan.Done()) return true;
    if (!TwoDigits(&scan, 0, 23)) return false;
    if (scan.Done()) return true;
    // TwoDigits consumes nothing when it fails, so the same position can be tried as an offset. In
    // D:2024013110+01' the minutes fail at the plus sign and OffsetEnds accepts the rest; with
    // minutes of 75 both attempts fail.
    if (!TwoDigits(&scan, 0, 59)) return OffsetEnds(&scan);
    if (scan.Done()) return true;
    if (!TwoDigits(&scan, 0, 59)) return OffsetEnds(&scan);
    return scan.Done() || OffsetEnds(&scan);
}

}  // namespace

bool PdfMiscValidationIsValidDate(PDF_Data_Object_S* value) {
    auto* string = static_cast<PDF_String_S*>(PDF_Data_Object__Get_Data_Of_Type(
        PDF_Data_Object__Follow_References(value), PDF_DATA_STRING));
    if (!string || !string->buffer) return false;
    // Text that is not hex is measured and tested as stored, without unescaping, so a date
    // containing a backslash escape is refused.
    if (string->kind != PDF_STRING_HEX) {
        return string->length >= kMinDate && string->length <= kMaxDate &&
               IsValidDateText(string->buffer, string->length);
    }
    // Hex digits of a date of at most 23 bytes fit in 46 digits plus blanks; a
    // longer text is refused before it is copied.
    if (string->length > 4 * kMaxDate) return false;
    unsigned char decoded[4 * kMaxDate + 1];
    std::memcpy(decoded, string->buffer, string->length);
    // Starts at 0, which is below kMinDate, so a conversion that yields no bytes ends in false.
    size_t count = 0;
    PDF_Misc__Hex_String_To_Literal_String(decoded, string->length, &count, false);
    return count >= kMinDate && count <= kMaxDate && IsValidDateText(decoded, count);
}

// Decodes a copy, parses it, formats the date anew and stores it. The string object is not written
// before that last step, so a date that cannot be parsed leaves it as it was.
int PDF_Misc_Validation__Fix_Date_String(PDF_Data_Object_S* value, PDF_File_S* file, bool warning) {
    auto* string = static_cast<PDF_String_S*>(PDF_Data_Object__Get_Data_Of_Type(
        PDF_Data_Object__Follow_References(value), PDF_DATA_STRING));
    if (!string || !file) return 0;
    // Preset for a failed allocation, so that every later step is skipped and the failure is
    // reported at the end.
    long status = PDF_ERR_OUT_OF_MEMORY;
    size_t length = static_cast<size_t>(string->length);
    auto* copy = static_cast<unsigned char*>(PDF_Memory_Alloc(file->memory, length + 1));
    if (copy) {
        if (length) std::memcpy(copy, string->buffer, length);
        copy[length] = 0;
        status = string->kind == PDF_STRING_HEX
                     ? PDF_Misc__Hex_String_To_Literal_String(copy, length, &length, false)
                     : PDF_Misc__Unescape_String(copy, length, &length, false);
    }
    PDF_Date_S* date = nullptr;
    if (status == PDF_OK)
        status = PDF_Date_New(&date, file, reinterpret_cast<const char*>(copy), length, false);
    char text[24];
    if (status == PDF_OK) status = PDF_Date_Get_PDF_Time(date, text);
    // The result is stored as a literal string, even if the damaged date was written in hex.
    if (status == PDF_OK)
        status = PDF_String__Set(string, file, reinterpret_cast<const unsigned char*>(text),
                                 PDF_STRING_LITERAL, std::strlen(text), false);
    // Both releases run on success and on failure, each guarded because its object may never have
    // been created.
    if (date) PDF_Date_Delete(&date, file);
    if (copy) PDF_Memory_Free(file->memory, &copy);
    if (status == PDF_OK) return 1;
    // Any failed step ends in this one finding. A value that is not a string, or a null file,
    // returned 0 earlier without a finding.
    PDF_Misc_Validation__Set_Error(file->message, PDF_ERR_PDFA_DATE, warning,
                                   "Could not fix corrupted date string.");
    return 0;
}
