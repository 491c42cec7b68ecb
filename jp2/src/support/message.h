// The handle's message channel. The first reason a failing call finds in the
// data is kept in the handle's memory object, which every layer holds, and is
// handed to the caller's message callback once, as the public call returns its
// failure. Sites that give up on a failure and go on forget the reason.
#pragma once

#include <cstddef>
#include <cstdint>

#include "jp2/jp2.h"

constexpr size_t JP2_MESSAGE_CAPACITY = 256;
// Warnings met while no warning callback is set (a start reads the boxes and
// the main header before its caller can set one), kept for when it is set.
constexpr size_t JP2_HELD_WARNINGS = 4;

struct JP2_Held_Warning_S {
    long status;
    char text[JP2_MESSAGE_CAPACITY];
};

struct JP2_Message_S {
    JP2_Callback_Message callback;
    void* param;
    uint8_t held;
    char text[JP2_MESSAGE_CAPACITY];
    // Damage a call passes over and goes on: told at once (with `param`),
    // the call's own failure channel untouched.
    JP2_Callback_Message warning;
    JP2_Held_Warning_S held_warnings[JP2_HELD_WARNINGS];
    uint8_t held_warning_count;
};

struct JP2_Memory_S;

namespace jp2 {

// Keeps the reason (printf words, cut to the capacity) unless one is kept
// already, and returns `status`: `return jp2::fail(m, JP2_ERR_MALFORMED, ...)`.
// A null memory object keeps nothing.
long fail(JP2_Memory_S* memory, long status, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Puts "CONTEXT: " in front of a kept reason (nothing without one), so that
// a caller can say where a lower layer's failure lies.
void addContext(JP2_Memory_S* memory, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Whether a reason is kept.
bool hasReason(const JP2_Memory_S* memory);
// The kept reason, or "".
const char* keptReason(const JP2_Memory_S* memory);

// Drops the kept reason: the failure that gave it was recovered from.
void forgetReason(JP2_Memory_S* memory);

// The public boundary's end of a call: a failure with a kept reason goes to
// the callback; the reason is dropped either way. Returns `status`.
long deliverReason(JP2_Memory_S* memory, long status);

// The codec's words for a status met at a site that has none of its own:
// "the data ends inside it", "it is malformed", ...
const char* statusWords(long status);

// Tells the warning callback of damage passed over (printf words, cut to the
// capacity) with the status it would have given; without a callback the first
// JP2_HELD_WARNINGS are kept and told when one is set.
void warn(JP2_Memory_S* memory, long status, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Sets the callback (its param is left) or the param; setting the warning
// callback tells it the warnings kept so far, with the param then set.
void setMessageCallback(JP2_Memory_S* memory, JP2_Callback_Message callback);
void setMessageParam(JP2_Memory_S* memory, void* param);
void setWarningCallback(JP2_Memory_S* memory, JP2_Callback_Message callback);

}  // namespace jp2
