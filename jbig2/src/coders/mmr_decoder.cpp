#include "coders/mmr_decoder.h"

#include <algorithm>
#include <cstring>

#include "coders/mmr_tables.h"
#include "support/row_ops.h"

namespace {

constexpr uint64_t kPadding = 4;  // zero bytes after the data, so peeks never read past it

// The next k (at most 16) bits, the first highest; zeros past the data.
unsigned peek(const JB2_MMR_Decoder_S* d, unsigned k) {
    uint64_t byte = d->bitPosition >> 3;
    if (byte >= d->length) return 0;
    const unsigned char* p = d->data + byte;
    unsigned long bits =
        (static_cast<unsigned long>(p[0]) << 16) | (static_cast<unsigned long>(p[1]) << 8) | p[2];
    return static_cast<unsigned>((bits >> (24 - (d->bitPosition & 7) - k)) & ((1ul << k) - 1));
}

// False when the code runs past the end of the data.
bool consume(JB2_MMR_Decoder_S* d, unsigned bits) {
    if (bits > d->length * 8 - std::min(d->bitPosition, d->length * 8)) return false;
    d->bitPosition += bits;
    return true;
}

// One run: make-up codes of its colour (or the shared extended ones) ended by
// a terminating code of its colour. -1 on an invalid code or a run past width.
int64_t readRun(JB2_MMR_Decoder_S* d, int color, uint64_t limit) {
    uint64_t total = 0;
    for (;;) {
        const JB2_MMR_Entry& e = color == 0 ? JB2_MMR_White_Table[peek(d, kJB2MMRWhiteBits)]
                                            : JB2_MMR_Black_Table[peek(d, kJB2MMRBlackBits)];
        unsigned char makeUp = color == 0 ? JB2_MMR_WHITE_MAKEUP : JB2_MMR_BLACK_MAKEUP;
        unsigned char terminating =
            color == 0 ? JB2_MMR_WHITE_TERMINATING : JB2_MMR_BLACK_TERMINATING;
        if (e.kind != makeUp && e.kind != JB2_MMR_EXTENDED_MAKEUP && e.kind != terminating)
            return -1;
        if (!consume(d, e.length)) return -1;
        total += e.value;
        if (total > limit) return -1;
        if (e.kind == terminating) return static_cast<int64_t>(total);
    }
}

// Appends a changing element; two at the same place cancel each other.
void addChange(JB2_MMR_Decoder_S* d, uint64_t position) {
    if (position >= d->width) return;
    if (d->codingCount > 0 && d->coding[d->codingCount - 1] == position) {
        --d->codingCount;
        return;
    }
    d->coding[d->codingCount++] = static_cast<uint32_t>(position);
}

// b1: the first changing element of the reference line right of a0 whose
// colour is the opposite of a0's; b2: the next one. The width when none.
void findB1B2(const JB2_MMR_Decoder_S* d, int64_t a0, int color, uint64_t* hint, int64_t* b1,
              int64_t* b2) {
    uint64_t i = *hint;
    const uint32_t* r = d->reference;
    uint64_t m = d->referenceCount;
    while (i > 0 && static_cast<int64_t>(r[i - 1]) > a0) --i;
    while (i < m && static_cast<int64_t>(r[i]) <= a0) ++i;
    if ((i & 1) != static_cast<uint64_t>(color)) ++i;  // even entries turn black, odd turn white
    *hint = std::min(i, m);
    int64_t w = static_cast<int64_t>(d->width);
    *b1 = i < m ? r[i] : w;
    *b2 = i + 1 < m ? r[i + 1] : w;
}

void paintRow(const JB2_MMR_Decoder_S* d, unsigned char* row) {
    std::memset(row, 0, d->width / 8 + (d->width % 8 != 0));
    for (uint64_t i = 0; i < d->codingCount; i += 2) {
        uint64_t start = d->coding[i];
        uint64_t end = i + 1 < d->codingCount ? d->coding[i + 1] : d->width;
        JB2_Render_Common_Single_Black_Run(row, start, end - start);
    }
}

// Decodes one line's changing elements. Every code must move a0 to the right
// and keep it within the line.
long decodeChanges(JB2_MMR_Decoder_S* d) {
    const int64_t width = static_cast<int64_t>(d->width);
    int64_t a0 = -1;
    int color = 0;
    bool pendingPass = false;
    uint64_t hint = 0;
    d->codingCount = 0;
    while (a0 < width) {
        const JB2_MMR_Entry& mode = JB2_MMR_Main_Table[peek(d, kJB2MMRModeBits)];
        if (mode.kind == JB2_MMR_INVALID || !consume(d, mode.length))
            return JB2_ERROR_INVALID_ARGUMENT;
        int64_t b1 = 0, b2 = 0;
        findB1B2(d, a0, color, &hint, &b1, &b2);
        switch (mode.kind) {
            case JB2_MMR_PASS:
                a0 = b2;
                pendingPass = true;
                break;
            case JB2_MMR_HORIZONTAL: {
                int64_t start = std::max<int64_t>(a0, 0);
                uint64_t room = static_cast<uint64_t>(width - start);
                int64_t first = readRun(d, color, room);
                int64_t second =
                    first < 0 ? -1 : readRun(d, 1 - color, room - static_cast<uint64_t>(first));
                if (second < 0) return JB2_ERROR_INVALID_ARGUMENT;
                int64_t a2 = start + first + second;
                if (a2 <= a0) return JB2_ERROR_INVALID_ARGUMENT;  // no progress
                addChange(d, static_cast<uint64_t>(start + first));
                addChange(d, static_cast<uint64_t>(a2));
                a0 = a2;
                pendingPass = false;
                break;
            }
            case JB2_MMR_V0:
            case JB2_MMR_VR:
            case JB2_MMR_VL: {
                int64_t a1 = mode.kind == JB2_MMR_VL ? b1 - mode.value : b1 + mode.value;
                if (a1 <= a0 || a1 > width) return JB2_ERROR_INVALID_ARGUMENT;
                addChange(d, static_cast<uint64_t>(a1));
                color = 1 - color;
                a0 = a1;
                pendingPass = false;
                break;
            }
            default:  // extension: the rest of the line keeps the current colour
                if (d->counts) ++d->counts->mmrExtensions;
                a0 = width;
                pendingPass = false;
                break;
        }
    }
    if (pendingPass) {
        // A pass that reached the right edge must be followed by a V0 code.
        // No encoder writes it: a pass is coded only for b2 left of a1, and a1
        // is at most the width.
        if (d->counts) ++d->counts->mmrEdgePasses;
        if (peek(d, 1) != 1 || !consume(d, 1)) return JB2_ERROR_INVALID_ARGUMENT;
    }
    return JB2_OK;
}

}  // namespace

long JB2_MMR_Decoder_New(JB2_MMR_Decoder_S** decoder, JB2_Memory_S* memory, uint64_t width,
                         uint64_t height, const unsigned char* data, uint64_t length,
                         uint64_t capacity, JB2_Message_S* sink, JB2_Decode_Counts_S* counts) {
    if (!decoder || width == 0 || height == 0 || !data || length == 0)
        return JB2_ERROR_INVALID_ARGUMENT;
    if (length > UINT64_MAX / 16 || capacity < ((length + 7) & ~uint64_t{3}))
        return JB2_ERROR_INVALID_ARGUMENT;
    if (width > 0xFFFFFFFEull) return JB2_ERROR_INVALID_ARGUMENT;
    *decoder = nullptr;
    auto* d = static_cast<JB2_MMR_Decoder_S*>(JB2_Memory_Alloc(memory, sizeof(JB2_MMR_Decoder_S)));
    if (!d) {
        JB2_REPORT_ERROR(sink, "Unable to allocate MMR decoder object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    *d = JB2_MMR_Decoder_S{};
    d->sink = sink;
    d->counts = counts;
    d->width = width;
    d->height = height;
    d->length = length;
    d->capacity = 2 * width + 4;  // each code adds at most two elements and advances a0
    d->data = JB2_Memory_New_Array<unsigned char>(memory, length + kPadding);
    d->reference = JB2_Memory_New_Array<uint32_t>(memory, d->capacity);
    d->coding = JB2_Memory_New_Array<uint32_t>(memory, d->capacity);
    if (!d->data || !d->reference || !d->coding) {
        JB2_MMR_Decoder_Delete(&d, memory);
        JB2_REPORT_ERROR(sink, "Unable to initialise MMR decoder object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    std::memcpy(d->data, data, length);
    std::memset(d->data + length, 0, kPadding);
    *decoder = d;
    return JB2_OK;
}

long JB2_MMR_Decode_Get_Line(JB2_MMR_Decoder_S* d, unsigned char* row) {
    if (!d || !row || d->lineCount >= d->height) return JB2_ERROR_INVALID_ARGUMENT;
    long status = decodeChanges(d);
    if (status != JB2_OK) {
        JB2_REPORT_ERROR(d->sink, "Invalid MMR code in line %lu of %lu (%lu pixels wide)!",
                         static_cast<unsigned long>(d->lineCount + 1),
                         static_cast<unsigned long>(d->height),
                         static_cast<unsigned long>(d->width));
        return status;
    }
    paintRow(d, row);
    std::swap(d->reference, d->coding);
    d->referenceCount = d->codingCount;
    ++d->lineCount;
    return JB2_OK;
}

long JB2_MMR_Decoder_Reset_Image(JB2_MMR_Decoder_S* d) {
    if (!d) return JB2_ERROR_INVALID_ARGUMENT;
    d->referenceCount = 0;
    d->lineCount = 0;
    d->bitPosition = std::min(d->bitPosition + 24, d->length * 8);
    d->bitPosition = std::min((d->bitPosition + 7) & ~uint64_t{7}, d->length * 8);
    return JB2_OK;
}

uint64_t JB2_MMR_Decoder_Bytes_Used(const JB2_MMR_Decoder_S* d) {
    return d ? (d->bitPosition + 7) / 8 : 0;
}

long JB2_MMR_Decoder_Delete(JB2_MMR_Decoder_S** decoder, JB2_Memory_S* memory) {
    if (!decoder || !*decoder) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_MMR_Decoder_S* d = *decoder;
    long status = JB2_OK;
    auto keep = [&status](long result) {
        if (status == JB2_OK) status = result;
    };
    if (d->data) keep(JB2_Memory_Release(memory, &d->data));
    if (d->reference) keep(JB2_Memory_Release(memory, &d->reference));
    if (d->coding) keep(JB2_Memory_Release(memory, &d->coding));
    keep(JB2_Memory_Release(memory, decoder));
    return status;
}
