// Message sink: formats a report and hands it to the caller's callback in
// pieces of at most 67 characters cut at blanks. A null sink drops everything.
#pragma once

#include <cstdint>

#include "support/memory.h"

inline constexpr unsigned long kJB2MessageBufferSize = 1024;
inline constexpr unsigned long kJB2MessagePieceLength = 67;

struct JB2_Message_S {
    JB2_Callback_Message callback;
    void* param;
    char text[kJB2MessageBufferSize];
    uint64_t refCount;
    uint64_t errors;  // error texts delivered, so that a refusal is never left without one
    char cause[kJB2MessageBufferSize];  // the first error text since JB2_Message_Mark_Cause
};

long JB2_Message_New(JB2_Message_S** sink, JB2_Memory_S* memory, JB2_Callback_Message callback,
                     void* param);
long JB2_Message_Add_Ref(JB2_Message_S* sink);
long JB2_Message_Delete(JB2_Message_S** sink, JB2_Memory_S* memory);

// Formats at most 1023 characters (longer texts are cut) and delivers them.
void JB2_Message_Set(JB2_Message_S* sink, long level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Forgets the cause kept so far: the next error text becomes it. A layer that
// knows where a failure happened but not why quotes the cause in its report.
void JB2_Message_Mark_Cause(JB2_Message_S* sink);
// The first error text since the mark; "" when none or without a sink.
const char* JB2_Message_Cause(const JB2_Message_S* sink);

// Delivers an already formatted text in pieces; used by the sink and by
// callers that must report before a sink exists.
void JB2_Message_Deliver(JB2_Callback_Message callback, void* param, const char* text, long level);

// One error text followed by the empty end-of-report text, both at level 91.
#define JB2_REPORT_ERROR(sink, ...)                              \
    do {                                                         \
        JB2_Message_Set((sink), JB2_MESSAGE_ERROR, __VA_ARGS__); \
        JB2_Message_Set((sink), JB2_MESSAGE_ERROR, "%s", "");    \
    } while (0)
