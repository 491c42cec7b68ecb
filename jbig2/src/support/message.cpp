/*
 * Formats reports into a buffer inside the sink, records error texts and passes the result to the
 * caller's callback in short pieces. Formatting, recording and delivery happen in that order, so
 * the count and the cause are already up to date when the callback runs.
 */
#include "support/message.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

long JB2_Message_New(JB2_Message_S** sink, JB2_Memory_S* memory, JB2_Callback_Message callback,
                     void* param) {
    if (!sink || !callback) return JB2_ERROR_INVALID_ARGUMENT;
    *sink = nullptr;
    auto* object = static_cast<JB2_Message_S*>(JB2_Memory_Alloc(memory, sizeof(JB2_Message_S)));
    if (!object) {
        // No sink exists yet, so the failure goes straight to the callback, followed by the empty
        // text that ends a report.
        callback("Unable to create message object", JB2_MESSAGE_ERROR, param);
        callback("", JB2_MESSAGE_ERROR, param);
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    object->callback = callback;
    object->param = param;
    object->text[0] = '\0';
    object->refCount = 1;
    object->errors = 0;
    object->cause[0] = '\0';
    *sink = object;
    return JB2_OK;
}

long JB2_Message_Add_Ref(JB2_Message_S* sink) {
    if (!sink) return JB2_ERROR_INVALID_ARGUMENT;
    ++sink->refCount;
    return JB2_OK;
}

long JB2_Message_Delete(JB2_Message_S** sink, JB2_Memory_S* memory) {
    if (!sink || !*sink) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Message_S* object = *sink;
    *sink = nullptr;
    if (--object->refCount > 0) return JB2_OK;
    return JB2_Memory_Release(memory, &object);
}

void JB2_Message_Deliver(JB2_Callback_Message callback, void* param, const char* text, long level) {
    if (!callback) return;
    size_t length = std::strlen(text);
    if (length <= kJB2MessagePieceLength) {
        callback(text, level, param);
        return;
    }
    char piece[kJB2MessagePieceLength + 1];
    size_t offset = 0;
    // With 100 characters and the last blank of the first 67 at index 60, the first piece has 60
    // characters and the rest starts at 61. Without a blank the cut falls after 67 characters, so
    // the loop always advances.
    while (length - offset > kJB2MessagePieceLength) {
        size_t take = kJB2MessagePieceLength;
        size_t next = offset + take;
        // Cut just before the last blank of the piece; that blank is dropped.
        for (size_t i = kJB2MessagePieceLength; i-- > 0;) {
            if (text[offset + i] == ' ') {
                take = i;
                next = offset + i + 1;
                break;
            }
        }
        std::memcpy(piece, text + offset, take);
        piece[take] = '\0';
        callback(piece, level, param);
        offset = next;
    }
    callback(text + offset, level, param);
}

void JB2_Message_Set(JB2_Message_S* sink, long level, const char* format, ...) {
    if (!sink || !format) return;
    va_list args;
    va_start(args, format);
    int written = std::vsnprintf(sink->text, sizeof(sink->text), format, args);
    va_end(args);
    // After a formatting failure the buffer content is unreliable, so an empty text is delivered
    // instead.
    if (written < 0) sink->text[0] = '\0';
    // The empty end-of-report text neither counts as an error nor becomes the cause.
    if (level == JB2_MESSAGE_ERROR && sink->text[0] != '\0') {
        ++sink->errors;
        // Both buffers have the same size, so the copy includes the terminating zero. Later errors
        // leave the first cause in place until it is marked again.
        if (sink->cause[0] == '\0') std::memcpy(sink->cause, sink->text, sizeof(sink->cause));
    }
    JB2_Message_Deliver(sink->callback, sink->param, sink->text, level);
}

void JB2_Message_Mark_Cause(JB2_Message_S* sink) {
    if (sink) sink->cause[0] = '\0';
}

const char* JB2_Message_Cause(const JB2_Message_S* sink) { return sink ? sink->cause : ""; }
