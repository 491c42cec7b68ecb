// File header: version scan when reading, the fixed 23-byte line when writing.
#include "file/pdf_file_header.h"

#include <cmath>
#include <cstring>

#include "file/pdf_file.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"
#include "support/pdf_read_data.h"
#include "support/pdf_write_data.h"

namespace {

constexpr size_t kScanPositions = 1025;
constexpr size_t kLongestNumber = 64;  // room for the number that starts last

bool IsDigit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

// A number at `start`: optional sign, digits with an optional point, ended by
// whitespace, a delimiter or the end of the bytes. Returns its length, 0 if none.
size_t NumberAt(const unsigned char* bytes, size_t length, size_t start, double* value) {
    // Reads "1.4" as 1, then adds 4 * 0.1. In "%PDF-1.4" the match starts at the hyphen, which is
    // taken as a sign, so the length is 4 and the value 1.4.
    size_t at = start;
    if (at < length && (bytes[at] == '+' || bytes[at] == '-')) ++at;
    double magnitude = 0;
    size_t digits = 0;
    while (at < length && IsDigit(bytes[at])) {
        magnitude = magnitude * 10 + (bytes[at++] - '0');
        ++digits;
    }
    if (at < length && bytes[at] == '.') {
        ++at;
        for (double scale = 0.1; at < length && IsDigit(bytes[at]); scale *= 0.1) {
            magnitude += (bytes[at++] - '0') * scale;
            ++digits;
        }
    }
    // A lone sign or point is no number.
    if (digits == 0) return 0;
    // Digits that run into other text, as in "1x", do not count, so the scan goes on.
    if (at < length && !PDF_Is_Whitespace(bytes[at]) && !PDF_Is_Delimiter(bytes[at])) return 0;
    *value = magnitude;  // the sign is dropped
    return at - start;
}

// Turns a header number into a version code; 0 means unknown and leaves the decision to
// PDF_Header__New.
uint8_t VersionCode(double value) {
    // Written as a negation so that NaN is refused as well; it also keeps the cast to long in
    // range.
    if (!(value < 1e6)) return 0;
    // Rounds to whole tenths, since 1.7 has no exact binary form: 1.7 gives 17. Everything up to
    // 14 becomes code 4, and 1.8 gives 18, which has no code.
    long tenths = static_cast<long>(std::floor(value * 10 + 0.5));
    if (tenths <= 14) return 4;
    switch (tenths) {
        case 15:
            return 5;
        case 16:
            return 6;
        case 17:
            return 7;
        case 20:
            return 8;
        default:
            return 0;
    }
}

}  // namespace

long PDF_Header__New(PDF_Header_S** out, PDF_File_S* file, long version) {
    if (!out || !file) return PDF_ERR_ARGUMENT;
    *out = nullptr;
    if (version <= 0 || version > 8) {
        // Strict reading refuses an unknown version; every other repair level goes on as 1.7.
        if (file->repairLevel == PDF_REPAIR_STRICT) return PDF_ERR_VERSION_LIMIT;
        version = PDF_VERSION_1_7;
    }
    *out = PDF_Memory_New_Record<PDF_Header_S>(file->memory);
    if (!*out) {
        PDF_Message_Set(file->message, PDF_ERR_OUT_OF_MEMORY, PDF_SEVERITY_ERROR,
                        "Unable to allocate memory for Header!");
        return PDF_ERR_OUT_OF_MEMORY;
    }
    (*out)->version = static_cast<uint8_t>(version);
    (*out)->length = PDF_HEADER_LENGTH;
    return PDF_OK;
}

// Returns the number of bytes from `offset` to the end of the version number, or 0 for any
// failure. With offset 0 and "%PDF-1.4" the number starts at position 4 and is 4 long, so the
// result is 8.
long PDF_Header__New_Read(PDF_Header_S** out, PDF_File_S* file, PDF_Read_Data_S* source,
                          uint64_t offset) {
    if (!out || !file || !source) return 0;
    *out = nullptr;
    unsigned char first = 0;
    long skipped = PDF_Read_Skip_Whitespace(source, offset, &first);
    if (skipped <= 0) return 0;
    // The count includes the first byte that is not whitespace, so one is taken off to land on
    // that byte.
    uint64_t start = offset + static_cast<uint64_t>(skipped - 1);
    unsigned char bytes[kScanPositions + kLongestNumber];
    size_t length = PDF_Read_Data_Array(source, bytes, start, sizeof bytes);
    double value = 0;
    // The text "%PDF-" is not required: the first number in the window decides, and nothing after
    // it is tried even if its version is refused.
    for (size_t position = 0; position < kScanPositions && position < length; ++position) {
        size_t numberLength = NumberAt(bytes, length, position, &value);
        if (numberLength == 0) continue;
        if (PDF_Header__New(out, file, VersionCode(value)) != PDF_OK) return 0;
        file->version = (*out)->version;
        // Keeps the number as read, so 1.2 gives 12 although the version code is 4. The bound 25.5
        // keeps the rounded tenths within 255, the most a uint8_t holds.
        file->headerTenths = value < 25.5 ? static_cast<uint8_t>(std::floor(value * 10 + 0.5)) : 0;
        return static_cast<long>(start - offset + position + numberLength);
    }
    return 0;
}

uint64_t PDF_Header__Length(const PDF_Header_S* header) { return header ? header->length : 0; }

long PDF_Header__Set_Version(PDF_Header_S* header, long version, bool raiseOnly) {
    if (!header) return PDF_ERR_ARGUMENT;
    if (version < 0 || version > 8) return PDF_ERR_VERSION_LIMIT;
    // With raiseOnly a header at code 7 asked for 5 stays at 7 and still reports PDF_OK.
    if (raiseOnly && header->version > version) return PDF_OK;
    header->version = static_cast<uint8_t>(version);
    return PDF_OK;
}

uint8_t PDF_Header__Get_Version(const PDF_Header_S* header) { return header ? header->version : 0; }

long PDF_Header__Write(const PDF_Header_S* header, PDF_Write_Data_S* sink, uint64_t offset,
                       uint64_t* written) {
    if (!header || !written) return PDF_ERR_ARGUMENT;
    *written = 0;
    // The second line marks the file as holding 8-bit data.
    unsigned char line[PDF_HEADER_LENGTH] = {'%',  'P',  'D',  'F',  '-',  '1',  '.',  '4',
                                             '\n', '%',  0xE2, 0xE3, 0xCF, 0xD3, 0xE2, 0xE3,
                                             0xCF, 0xD3, 0xE2, 0xE3, 0xCF, 0xD3, '\n'};
    if (header->version >= 1 && header->version <= 6)
        line[7] = static_cast<unsigned char>('0' + header->version);
    // Every failure of the sink is reported as a short write, with *written passed to the sink for
    // its count.
    if (PDF_Write_Data_All(sink, line, offset, sizeof line, written) != PDF_OK)
        return PDF_ERR_SHORT_WRITE;
    return *written == header->length ? PDF_OK : PDF_ERR_ARGUMENT;
}

long PDF_Header__Delete(PDF_Header_S** header, PDF_File_S* file) {
    if (!header || !*header || !file) return PDF_ERR_ARGUMENT;
    // The record came from this file's allocator, so the same file must be passed as at creation.
    return PDF_Memory_Delete_Record(file->memory, header);
}
