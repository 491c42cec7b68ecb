// Generic region data header: flags, adaptive-template pixels, and the end of
// an immediate generic region of unknown length.
#include "segments/field_access.h"
#include "segments/region_fields.h"

namespace {

// Number of adaptive pixels for templates 0 to 3. The loops below stop at this count because the
// remaining columns of the two position tables are filler zeros, not positions.
const unsigned long pulAtNum[4] = {4, 1, 1, 1};
// Nominal x offsets by template, then by pixel; ppcAty holds the matching y. For template 0 the
// pairs are (3,-1), (-3,-1), (2,-2) and (-2,-2).
const signed char ppcAtx[4][4] = {{3, -3, 2, -2}, {3, 0, 0, 0}, {2, 0, 0, 0}, {2, 0, 0, 0}};
const signed char ppcAty[4][4] = {{-1, -1, -2, -2}, {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0}};

// Accepts a null segment, so callers can use it before any other check on s.
bool isGeneric(const JB2_Segment_S* s) { return s && JB2_Segment_Type_Is_Generic_Region(s->type); }

long fail(JB2_Message_S* sink, const char* text, long status) {
    JB2_REPORT_ERROR(sink, "%s", text);
    return status;
}

}  // namespace

// Offset 17 is the first byte after the header that region segments share: four 4-byte fields and
// one flag byte.
long JB2_Segment_Generic_Region_Get_Flags(JB2_Segment_S* s, unsigned char* v) {
    return JB2_Field_Get(s, isGeneric(s), 17, v);
}
long JB2_Segment_Generic_Region_Set_Flags(JB2_Segment_S* s, unsigned char v) {
    return JB2_Field_Set(s, isGeneric(s), 17, v);
}

// Stores x,y byte pairs from offset 18 on; template 0 puts 03 FF FD FF 02 FE FE FE in bytes 18 to
// 25. The template bits in the flag byte are left alone, so the caller has to set them to the same
// tmpl, or the readers below use another pair count. A failed store returns at once and leaves the
// earlier pairs written.
long JB2_Segment_Generic_Region_Set_Nominal_AT_Positions(JB2_Segment_S* s, unsigned tmpl) {
    if (!isGeneric(s) || tmpl > 3) return JB2_ERROR_INVALID_ARGUMENT;
    for (unsigned long k = 0; k < pulAtNum[tmpl]; ++k) {
        long status =
            JB2_Segment_Store_UChar(s, 18 + 2 * k, static_cast<unsigned char>(ppcAtx[tmpl][k]));
        if (status == JB2_OK)
            status =
                JB2_Segment_Store_UChar(s, 19 + 2 * k, static_cast<unsigned char>(ppcAty[tmpl][k]));
        if (status != JB2_OK) return status;
    }
    return JB2_OK;
}

long JB2_Segment_Generic_Region_Get_AT_Positions(JB2_Segment_S* s, signed char x[4],
                                                 signed char y[4]) {
    if (!x || !y) return JB2_ERROR_INVALID_ARGUMENT;
    // Clears all four slots first, so that templates 1 to 3, which fill only slot 0, leave defined
    // zeros in the others.
    for (int k = 0; k < 4; ++k) x[k] = y[k] = 0;
    unsigned char flags = 0;
    long status = JB2_Segment_Generic_Region_Get_Flags(s, &flags);
    if (status != JB2_OK) return status;
    if (flags & 1) return JB2_ERROR_INVALID_ARGUMENT;  // MMR regions have no adaptive pixels
    // Bits 1 and 2 hold the template: flags 0x06 give template 3.
    unsigned tmpl = (flags >> 1) & 3u;
    for (unsigned long k = 0; k < pulAtNum[tmpl]; ++k) {
        unsigned char ax = 0, ay = 0;
        status = JB2_Segment_Read_UChar(s, 18 + 2 * k, &ax);
        if (status == JB2_OK) status = JB2_Segment_Read_UChar(s, 19 + 2 * k, &ay);
        if (status != JB2_OK) return status;
        // The stored bytes are two's complement, so 0xFD becomes -3.
        x[k] = static_cast<signed char>(ax);
        y[k] = static_cast<signed char>(ay);
    }
    return JB2_OK;
}

// An MMR region gives an error here rather than a plain 0, because Get_AT_Positions refuses it.
// After an error nominal is not a verdict.
long JB2_Segment_Generic_Region_Check_Nominal_AT_Positions(JB2_Segment_S* s, int* nominal) {
    if (!nominal) return JB2_ERROR_INVALID_ARGUMENT;
    *nominal = 0;
    signed char x[4], y[4];
    long status = JB2_Segment_Generic_Region_Get_AT_Positions(s, x, y);
    if (status != JB2_OK) return status;
    unsigned char flags = 0;
    // Get_AT_Positions has just read this same byte with success, so the status is not tested
    // again.
    JB2_Segment_Generic_Region_Get_Flags(s, &flags);
    unsigned tmpl = (flags >> 1) & 3u;
    *nominal = 1;
    for (unsigned long k = 0; k < pulAtNum[tmpl]; ++k) {
        if (x[k] != ppcAtx[tmpl][k] || y[k] != ppcAty[tmpl][k]) *nominal = 0;
    }
    return JB2_OK;
}

// Distance from the start of the segment data to the coded bitmap: 18 bytes for MMR, 26 for
// template 0 and 20 for templates 1 to 3.
long JB2_Segment_Generic_Region_Get_Data_Header_Length(JB2_Segment_S* s, uint64_t* length) {
    if (!length) return JB2_ERROR_INVALID_ARGUMENT;
    *length = 0;
    unsigned char flags = 0;
    long status = JB2_Segment_Generic_Region_Get_Flags(s, &flags);
    if (status != JB2_OK) return status;
    *length = (flags & 1) ? 18 : 18 + 2 * pulAtNum[(flags >> 1) & 3u];
    return JB2_OK;
}

// An intermediate generic region is not an error: the call returns JB2_OK with supported at 0 and
// a warning, so callers must look at both results.
long JB2_Segment_Generic_Region_Check_Supported(JB2_Segment_S* s, int* supported,
                                                JB2_Message_S* sink) {
    if (!isGeneric(s) || !supported) return JB2_ERROR_INVALID_ARGUMENT;
    *supported = s->type == JB2_SEGMENT_IMMEDIATE_GENERIC_REGION ||
                 s->type == JB2_SEGMENT_IMMEDIATE_LOSSLESS_GENERIC_REGION;
    if (!*supported) {
        JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "Unsupported generic region segment!");
        JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "%s", "");
    }
    return JB2_OK;
}

// Finds the real data length of a segment whose header gives none, by searching for the end marker
// and reading the row count behind it. It reads from source, not from the segment's stored data.
long JB2_Segment_Generic_Region_Get_Unknown_Length(JB2_Segment_S* s, JB2_Read_Data_S* source,
                                                   JB2_Message_S* sink, uint64_t* length) {
    if (!s || !length || !source || s->location->length != kJB2UnknownDataLength ||
        (s->type != JB2_SEGMENT_IMMEDIATE_GENERIC_REGION &&
         s->type != JB2_SEGMENT_IMMEDIATE_LOSSLESS_GENERIC_REGION)) {
        return JB2_ERROR_INVALID_ARGUMENT;
    }
    uint64_t d = s->location->offset;
    uint32_t height = 0;
    unsigned char flags = 0;
    if (JB2_Read_Data_ULong(source, &height, d + 4) != 4 ||
        JB2_Read_Data_Array(source, &flags, d + 17, 1) != 1) {
        return fail(sink, " Invalid generic region - can't read height", JB2_ERROR_SHORT_READ);
    }
    bool mmr = flags & 1;
    static const unsigned char kMarkers[2][2] = {{0xFF, 0xAC}, {0x00, 0x00}};
    // The search starts behind the header, since header bytes could match too: an MMR region's
    // small height already contains 00 00.
    uint64_t start = d + 18 + (mmr ? 0 : 2 * pulAtNum[(flags >> 1) & 3u]);
    uint64_t found = 0;
    long status = JB2_Read_Data_Find_Marker(source, kMarkers[mmr ? 1 : 0], start, &found);
    if (status != JB2_OK) return fail(sink, " Can't find segment end marker", status);
    // found counts from start to just past the marker, where the 4-byte row count sits. With
    // template 0 and found = 100, markerEnd is d + 126 and the length becomes 130.
    uint64_t markerEnd = start + found;
    uint32_t rows = 0;
    if (JB2_Read_Data_ULong(source, &rows, markerEnd) != 4) {
        return fail(sink, " Invalid generic region segment - can't read row count",
                    JB2_ERROR_SHORT_READ);
    }
    // Fewer rows than declared is reported twice, first in general and then with the segment
    // number and counts; the status returned by fail is not needed.
    if (rows < height) {
        fail(sink, " Decoding of incomplete generic regions is currently not supported",
             JB2_ERROR_NOT_SUPPORTED);
        const auto number = static_cast<long>(s->number);
        const auto done = static_cast<unsigned long>(rows);
        // A height of 0xFFFFFFFF declares none: the row count gives it.
        if (height == 0xFFFFFFFF)
            JB2_REPORT_ERROR(sink,
                             "Segment %ld is a generic region of initially unknown height (it "
                             "ends after %lu rows), which this decoder does not support!",
                             number, done);
        else
            JB2_REPORT_ERROR(sink,
                             "Segment %ld is a generic region of initially unknown height (it "
                             "ends after %lu of the %lu rows it declares), which this decoder "
                             "does not support!",
                             number, done, static_cast<unsigned long>(height));
        return JB2_ERROR_NOT_SUPPORTED;
    }
    if (rows > height)
        return fail(sink, " Invalid row count for generic region segment", JB2_ERROR_INVALID_DATA);
    *length = markerEnd + 4 - d;
    // The pointer field carries the row count itself, not an address, so it must never be
    // dereferenced or released.
    s->privatePart = reinterpret_cast<void*>(static_cast<uintptr_t>(rows));
    return JB2_OK;
}

// Reports all or nothing: a failed store returns 0 even if some bytes were stored. The segment
// argument must point to a JB2_Segment_S.
unsigned long JB2_Segment_Generic_Region_Write_Callback(const unsigned char* buffer,
                                                        unsigned long offset, unsigned long count,
                                                        void* segment) {
    uint64_t stored = 0;
    return JB2_Segment_Store_Data(static_cast<JB2_Segment_S*>(segment), offset, count, &stored,
                                  buffer) == JB2_OK
               ? count
               : 0;
}
