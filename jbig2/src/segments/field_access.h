// Helpers of the field accessors: a getter clears its result first, answers
// -500 for a segment of another kind and -13 when the bytes are missing.
#pragma once

#include "segments/segment.h"

// Reads and writes integer fields of a segment at a byte offset, with the width picked at compile
// time from the size of the value type. The caller passes the outcome of a kind test, such as the
// two predicates at the end, so that an accessor used on the wrong segment fails before any byte
// is touched.
template <typename T>
long JB2_Field_Get(JB2_Segment_S* s, bool rightKind, uint64_t offset, T* value) {
    if (!value) return JB2_ERROR_INVALID_ARGUMENT;
    *value = 0;
    if (!s || !rightKind) return JB2_ERROR_INVALID_ARGUMENT;
    uint32_t raw = 0;
    long status = JB2_ERROR_INVALID_ARGUMENT;
    if constexpr (sizeof(T) == 1) {
        unsigned char byte = 0;
        status = JB2_Segment_Read_UChar(s, offset, &byte);
        raw = byte;
    } else if constexpr (sizeof(T) == 2) {
        uint16_t half = 0;
        status = JB2_Segment_Read_UShort(s, offset, &half);
        raw = half;
    } else {
        status = JB2_Segment_Read_ULong(s, offset, &raw);
    }
    // On a failed read the value stays 0, never a partial result.
    if (status == JB2_OK) *value = static_cast<T>(raw);
    return status;
}

template <typename T>
long JB2_Field_Set(JB2_Segment_S* s, bool rightKind, uint64_t offset, T value) {
    if (!s || !rightKind) return JB2_ERROR_INVALID_ARGUMENT;
    // Types wider than two bytes are stored as 32 bits, so a larger value would lose its upper
    // half.
    if constexpr (sizeof(T) == 1)
        return JB2_Segment_Store_UChar(s, offset, static_cast<unsigned char>(value));
    else if constexpr (sizeof(T) == 2)
        return JB2_Segment_Store_UShort(s, offset, static_cast<uint16_t>(value));
    else
        return JB2_Segment_Store_UInt(s, offset, static_cast<uint32_t>(value));
}

// Null counts as no match, so the result can be passed on without a separate test.
inline bool JB2_Is_Page_Info(const JB2_Segment_S* s) {
    return s && s->type == JB2_SEGMENT_PAGE_INFORMATION;
}
inline bool JB2_Is_Region(const JB2_Segment_S* s) {
    return s && JB2_Segment_Type_Is_Region(s->type);
}
