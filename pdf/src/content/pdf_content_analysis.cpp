// Analyses of content by a scan of its decoded bytes: resource name uses, the
// next free marked-content identifier, and where images lie.
#include <algorithm>
#include <cstring>
#include <limits>

#include "content/pdf_content_editing.h"
#include "content/pdf_content_stream.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_name_text.h"
#include "objects/pdf_values.h"
#include "pdf/pdf.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "support/pdf_limits.h"
#include "support/pdf_misc.h"
#include "support/pdf_read_data.h"

namespace {

PDF_Array_S* ArrayOf(PDF_Data_Object_S* value) {
    return static_cast<PDF_Array_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_ARRAY));
}

// The stream's decoded bytes (its Flate stages removed in place); -107 when
// another filter stays.
long DecodedBytes(PDF_Stream_S* stream, const unsigned char** bytes, uint64_t* length) {
    // The order matters: the stream is loaded, then decompressed, and only then are the filters
    // counted, so the count shows what could not be removed.
    long status = PdfStreamLoad(stream);
    if (status == PDF_OK)
        status = PdfStreamDecompressWithin(stream, true, kPdfLimits.contentStreamBytes);
    if (status != PDF_OK) return status;
    uint64_t filters = 0;
    status = PDF_Stream__Number_Of_Filters(stream, &filters);
    if (status != PDF_OK) return status;
    // A filter still listed means the bytes are encoded, and a scan for names or operators in them
    // would match noise.
    if (filters != 0) return PDF_ERR_FILTER_UNSUPPORTED;
    *length = stream->dataLength;
    *bytes = nullptr;
    // An empty stream is a success with null bytes, so callers must test the length or pass the
    // pair to code that accepts null.
    if (*length == 0) return PDF_OK;
    *bytes = PDF_Stream__Get_Buffer(stream);
    return *bytes ? PDF_OK : PDF_ERR_NO_DATA;
}

// Each stream of a stream or array value (one level, as content arrays are).
template <typename Visit>
long ForEachStream(PDF_Data_Object_S* contents, Visit visit) {
    // A lone stream is visited directly and its status returned. Otherwise the value is tried as
    // an array, whose elements that are not streams are skipped; a value that is neither gives
    // PDF_OK without a visit.
    if (PDF_Stream_S* stream = PdfStreamOf(contents)) return visit(stream);
    PDF_Array_S* array = ArrayOf(contents);
    for (uint64_t i = 0; array && i < PDF_Array__Number_Of_Elements(array); ++i)
        if (PDF_Stream_S* stream = PdfStreamOf(PDF_Array__Get_Data(array, i))) {
            long status = visit(stream);
            // The first failure ends the walk, so later streams are not visited.
            if (status != PDF_OK) return status;
        }
    return PDF_OK;
}

// Returns one more than the largest identifier in the bytes, or 0 when there is none: identifiers
// 0, 5 and 2 give 6.
int64_t NextMcidOf(const unsigned char* bytes, uint64_t length) {
    int64_t next = 0;
    for (uint64_t at = 0; (at = PDF_Content_Stream__Find_Name(bytes, length, "MCID", 4, at));) {
        at += 4;
        int64_t value = 0;
        size_t used = PDF_Misc__Read_Integer(bytes + at, length - at, &value);
        // No integer follows this name, so the search goes on from just behind it.
        if (used == 0) continue;
        at += used;
        // The largest + 1: identifiers listed out of order must not repeat.
        if (value >= 0 && value < std::numeric_limits<int64_t>::max())
            next = std::max(next, value + 1);
    }
    return next;
}

// Offset of the token after the next stand-alone q in [from, to), or `from`.
uint64_t AfterLastQ(const unsigned char* bytes, uint64_t from, uint64_t to) {
    // The scan does not stop at a match, so the last q in the range wins. With no match the caller
    // gets `from` back and keeps the segment it had.
    uint64_t start = from;
    for (uint64_t p = from; p + 1 < to; ++p)
        if (bytes[p] == 'q' && PDF_Is_Whitespace(bytes[p + 1]) &&
            (p == 0 || PDF_Is_Whitespace(bytes[p - 1])))
            start = p + 1;
    return start;
}

// Steps over whitespace and one token (one byte for a delimiter).
uint64_t StepOver(const unsigned char* bytes, uint64_t p, uint64_t end) {
    while (p < end && PDF_Is_Whitespace(bytes[p])) ++p;
    if (p < end && PDF_Is_Delimiter(bytes[p])) return p + 1;
    while (p < end && !PDF_Is_Whitespace(bytes[p]) && !PDF_Is_Delimiter(bytes[p])) ++p;
    return p;
}

// The product of the "a b c d e f cm" runs in bytes[from, to), later ones
// applied first (CTM' = N x CTM). `length` is the whole buffer, so that a cm
// right before the name still sees what ends it.
void SegmentMatrix(const unsigned char* bytes, uint64_t length, uint64_t from, uint64_t to,
                   double m[6]) {
    // Starting from the identity means a segment without any cm leaves coordinates unchanged.
    const double identity[6] = {1, 0, 0, 1, 0, 0};
    std::memcpy(m, identity, sizeof identity);
    for (uint64_t p = from; p < to;) {
        double n[6];
        uint64_t q = p;
        int read = 0;
        for (; read < 6; ++read) {
            // Numbers are read only up to `to`; the cm test below may look as far as `length`. In
            // "cm/Im0" the slash that ends the operator lies at `to` itself.
            size_t used = PDF_Misc__Read_Number(bytes + q, to - q, &n[read]);
            if (used == 0) break;
            q += used;
        }
        if (read == 6) {
            size_t used = PDF_Misc__Compare_Next(bytes + q, length - q, "cm", 2, 2);
            if (used != 0) {
                // `m` is both input and output, which the multiplication allows. For "2 0 0 2 0 0
                // cm 1 0 0 1 10 0 cm" the second step gives 2 0 0 2 20 0: the shift of 10 is
                // doubled by the earlier scaling.
                PdfContentMultiplyMatrix(n, m, m);
                p = q + used;
                continue;
            }
        }
        // Without a match the scan moves on by one token from `p`, not from `q`. In "9 2 0 0 2 0 0
        // cm" the first try takes 9 as an operand and fails; the next starts at 2 and succeeds.
        // The fallback to p + 1 guarantees progress.
        uint64_t next = StepOver(bytes, p, to);
        p = next > p ? next : p + 1;
    }
}

// Maps all four corners and takes their extremes, because a rotation moves the minimum to another
// corner. Under 0 1 -1 0 0 0 the unit square becomes x from -1 to 0 and y from 0 to 1. The scale
// is applied last.
PDF_Image_Box_S BoxUnder(const double m[6], const PDF_Image_Box_S& in, double scale) {
    double corners[4][2] = {{in.x1, in.y1}, {in.x2, in.y1}, {in.x1, in.y2}, {in.x2, in.y2}};
    PDF_Image_Box_S out{};
    for (int i = 0; i < 4; ++i) {
        PDF_Content_Stream__Apply_Transfer_Matrix(m, corners[i]);
        if (i == 0 || corners[i][0] < out.x1) out.x1 = corners[i][0];
        if (i == 0 || corners[i][0] > out.x2) out.x2 = corners[i][0];
        if (i == 0 || corners[i][1] < out.y1) out.y1 = corners[i][1];
        if (i == 0 || corners[i][1] > out.y2) out.y2 = corners[i][1];
    }
    out.x1 *= scale;
    out.y1 *= scale;
    out.x2 *= scale;
    out.y2 *= scale;
    return out;
}

// Calls use(matrix) for each use of the name in the stream, in order.
template <typename Use>
long ForEachUse(PDF_Stream_S* stream, const char* name, Use use) {
    const unsigned char* bytes = nullptr;
    uint64_t length = 0;
    long status = DecodedBytes(stream, &bytes, &length);
    if (status != PDF_OK || length == 0) return status;
    uint64_t nameLength = std::strlen(name), segment = 0;
    for (uint64_t at = 0; (at = PDF_Content_Stream__Find_Name(bytes, length, name, nameLength, at));
         ++at) {
        // `at` is the first byte of the name, so at - 1 is its slash and bounds the scan.
        // `segment` carries over between uses: without a newer q, the next use is measured from
        // the same start.
        segment = AfterLastQ(bytes, segment, at - 1);
        double m[6];
        SegmentMatrix(bytes, length, segment, at - 1, m);
        status = use(m);
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}

}  // namespace

void PdfContentMultiplyMatrix(const double n[6], const double m[6], double out[6]) {
    // The product is built in a separate array so that `out` may be the same array as `n` or `m`.
    double r[6] = {n[0] * m[0] + n[1] * m[2],        n[0] * m[1] + n[1] * m[3],
                   n[2] * m[0] + n[3] * m[2],        n[2] * m[1] + n[3] * m[3],
                   n[4] * m[0] + n[5] * m[2] + m[4], n[4] * m[1] + n[5] * m[3] + m[5]};
    std::memcpy(out, r, sizeof r);
}

void PDF_Content_Stream__Apply_Transfer_Matrix(const double matrix[6], double point[2]) {
    // Both coordinates are copied first, since point[0] is overwritten before point[1] is
    // computed.
    double x = point[0], y = point[1];
    point[0] = matrix[0] * x + matrix[2] * y + matrix[4];
    point[1] = matrix[1] * x + matrix[3] * y + matrix[5];
}

// Returns the offset of the name's first byte, behind the slash. That is at least 1, which leaves
// 0 free to mean not found. Passing the result back as `start` finds the next use without
// repeating this one.
uint64_t PDF_Content_Stream__Find_Name(const unsigned char* bytes, uint64_t length,
                                       const char* name, uint64_t nameLength, uint64_t start) {
    if (!bytes || !name || nameLength == 0) return 0;
    for (uint64_t p = start; p < length; ++p) {
        if (bytes[p] != '/') continue;
        uint64_t end = p + 1;
        // The name runs to whitespace or a delimiter and is compared whole, so a search for Im1
        // does not stop at /Im10.
        while (end < length && !PDF_Is_Whitespace(bytes[end]) && !PDF_Is_Delimiter(bytes[end]))
            ++end;
        if (PdfNameTextsEqual(reinterpret_cast<const char*>(bytes + p + 1), end - p - 1, name,
                              nameLength))
            return p + 1;
    }
    return 0;
}

long PDF_Content_Stream__Get_Resource_Usage(PDF_Data_Object_S* contents, const PDF_Name_S* name) {
    const char* text = PDF_Name__Get(name);
    // Missing contents or an empty name count as no uses; -1 is kept for a stream that cannot be
    // decoded.
    if (!contents || !text || !*text) return 0;
    long total = 0;
    uint64_t textLength = std::strlen(text);
    long status = ForEachStream(contents, [&](PDF_Stream_S* stream) {
        const unsigned char* bytes = nullptr;
        uint64_t length = 0;
        if (DecodedBytes(stream, &bytes, &length) != PDF_OK) return -1L;
        for (uint64_t at = 0;
             (at = PDF_Content_Stream__Find_Name(bytes, length, text, textLength, at)) != 0;)
            ++total;
        return PDF_OK;
    });
    return status != PDF_OK ? -1 : total;
}

long PdfContentForEachName(PDF_Data_Object_S* contents,
                           void (*each)(const char* text, size_t length, void* user), void* user) {
    if (!contents || !each) return 0;
    long status = ForEachStream(contents, [&](PDF_Stream_S* stream) {
        const unsigned char* bytes = nullptr;
        uint64_t length = 0;
        if (DecodedBytes(stream, &bytes, &length) != PDF_OK) return -1L;
        for (uint64_t p = 0; p < length; ++p) {
            if (bytes[p] != '/') continue;
            uint64_t end = p + 1;
            while (end < length && !PDF_Is_Whitespace(bytes[end]) && !PDF_Is_Delimiter(bytes[end]))
                ++end;
            // The text points into the stream's buffer and is not terminated, so the callback must
            // use the length. Names may already have been reported when a later stream fails and
            // the result is -1.
            each(reinterpret_cast<const char*>(bytes + p + 1), static_cast<size_t>(end - p - 1),
                 user);
            // The loop's ++p then lands on `end`, so in "/A/B" the second slash is still seen.
            p = end - 1;
        }
        return PDF_OK;
    });
    return status != PDF_OK ? -1 : 0;
}

long PDF_Content_Stream__Get_Next_MCID(PDF_Data_Object_S* contents, int64_t* next) {
    if (!next) return PDF_ERR_ARGUMENT;
    *next = 0;
    if (!contents) return PDF_OK;
    return ForEachStream(contents, [&](PDF_Stream_S* stream) {
        const unsigned char* bytes = nullptr;
        uint64_t length = 0;
        long status = DecodedBytes(stream, &bytes, &length);
        // The maximum is taken over all streams, so the result is free in the whole content and
        // not just in the last stream.
        if (status == PDF_OK && length) *next = std::max(*next, NextMcidOf(bytes, length));
        return status;
    });
}

long PDF_Content_Stream__Get_Image_Boxes(PDF_Data_Object_S* contents, const PDF_Name_S* name,
                                         PDF_Image_Box_S* boxes, uint64_t capacity, uint64_t* count,
                                         double userUnit) {
    if (!contents || !name || !PDF_Name__Get(name) || !count || (capacity && !boxes))
        return PDF_ERR_ARGUMENT;
    *count = 0;
    // An image is painted into the unit square, so its box is that square under the matrix in
    // force.
    const PDF_Image_Box_S unit{0, 0, 1, 1};
    // A default unit is 1/72 inch, so the boxes come out in inches: with a userUnit of 1, a width
    // of 144 becomes 2.
    double scale = userUnit / 72.0;
    long status = ForEachStream(contents, [&](PDF_Stream_S* stream) {
        return ForEachUse(stream, PDF_Name__Get(name), [&](const double m[6]) {
            // Counting continues past the capacity, so on PDF_ERR_RESULTS_NO_ROOM `count` holds
            // the number needed. A capacity of 0 with null boxes can thus ask for the size.
            if (*count < capacity) boxes[*count] = BoxUnder(m, unit, scale);
            ++*count;
            return PDF_OK;
        });
    });
    if (status == PDF_OK && *count > capacity) return PDF_ERR_RESULTS_NO_ROOM;
    return status;
}

long PDF_Content_Stream__Update_BoundingBoxes(PDF_Data_Object_S* contents,
                                              const PDF_Name_S* formName, PDF_Image_Box_S* boxes,
                                              uint64_t capacity, uint64_t* count, double userUnit) {
    if (!contents || !formName || !PDF_Name__Get(formName) || !count || *count > capacity ||
        (*count && !boxes))
        return PDF_ERR_ARGUMENT;
    // On entry `count` is the number of the form's own boxes, at the front of `boxes`; on return
    // it is that number times the uses. With 2 boxes and 3 uses, the second use fills 2 and 3, the
    // third 4 and 5, and the first 0 and 1.
    uint64_t n = *count, uses = 0;
    double scale = userUnit / 72.0, first[6] = {1, 0, 0, 1, 0, 0};
    // The boxes of the first use overwrite the form's own, so they come last.
    long status = ForEachStream(contents, [&](PDF_Stream_S* stream) {
        return ForEachUse(stream, PDF_Name__Get(formName), [&](const double m[6]) {
            if (uses == 0) {
                // Only the matrix of the first use is kept, because the form's own boxes are still
                // the input for every later use.
                std::memcpy(first, m, sizeof first);
            } else if (n && uses < capacity / n) {
                for (uint64_t i = 0; i < n; ++i) boxes[uses * n + i] = BoxUnder(m, boxes[i], scale);
            }
            ++uses;
            return PDF_OK;
        });
    });
    if (status != PDF_OK) return status;
    // Without a use the boxes stay as they were and the count becomes 0.
    if (uses > 0)
        for (uint64_t i = 0; i < n; ++i) boxes[i] = BoxUnder(first, boxes[i], scale);
    *count = n * uses;
    // Dividing the capacity avoids an overflow in n * uses: with 2 boxes and room for 5, two uses
    // fit and a third reports no room.
    return n && uses > capacity / n ? PDF_ERR_RESULTS_NO_ROOM : PDF_OK;
}
