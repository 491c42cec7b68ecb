/*
 * Carries the words for failures and warnings from deep in the codec to the caller's callbacks,
 * through state in the shared memory object. A failure's text waits there: fail stores it,
 * addContext prefixes it on the way up, and deliverReason hands it over and drops it. Warnings go
 * to their callback at once, or into a small queue that setWarningCallback empties. With a null
 * memory object nothing is kept or told.
 */
#include "support/message.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "support/memory.h"

namespace jp2 {

long fail(JP2_Memory_S* memory, long status, const char* format, ...) {
    // The first reason stays until it is dropped, so a higher layer that also calls fail does not
    // replace the lower layer's words.
    if (!memory || memory->message.held) return status;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(memory->message.text, JP2_MESSAGE_CAPACITY, format, args);
    va_end(args);
    memory->message.held = n > 0 ? 1 : 0;
    return status;
}

void addContext(JP2_Memory_S* memory, const char* format, ...) {
    if (!memory || !memory->message.held) return;
    char joined[JP2_MESSAGE_CAPACITY];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(joined, sizeof joined, format, args);
    va_end(args);
    // Room is needed for ": " and the terminator: a context of 253 characters still fits, one of
    // 254 leaves the reason as it was. A joined text that is too long loses the reason's end, not
    // the context.
    if (n < 0 || static_cast<size_t>(n) + 2 >= sizeof joined) return;
    std::snprintf(joined + n, sizeof joined - static_cast<size_t>(n), ": %s", memory->message.text);
    std::memcpy(memory->message.text, joined, sizeof joined);
}

bool hasReason(const JP2_Memory_S* memory) { return memory && memory->message.held; }

const char* keptReason(const JP2_Memory_S* memory) {
    return hasReason(memory) ? memory->message.text : "";
}

void forgetReason(JP2_Memory_S* memory) {
    if (memory) memory->message.held = 0;
}

long deliverReason(JP2_Memory_S* memory, long status) {
    if (!memory) return status;
    JP2_Message_S& m = memory->message;
    if (status != JP2_OK && m.held && m.callback) m.callback(m.text, status, m.param);
    // Dropped after a success too, so that an old reason cannot be told with a later call's
    // failure.
    m.held = 0;
    return status;
}

const char* statusWords(long status) {
    switch (status) {
        case JP2_ERR_SHORT_READ:
        case JP2_ERR_DATA_ENDED:
            return "the data ends inside it";
        case JP2_ERR_MEMORY:
            return "memory ran out while reading it";
        case JP2_ERR_MALFORMED:
            return "it is malformed";
        case JP2_ERR_LIMIT:
            return "it goes beyond what this codec reads";
        case JP2_ERR_DECODE_LIMIT:
            return "it asks for more than the decoder's limits allow";
        case JP2_ERR_SIZE_OVERFLOW:
            return "the sizes it gives overflow";
        default:
            return "it is refused";
    }
}

void warn(JP2_Memory_S* memory, long status, const char* format, ...) {
    if (!memory) return;
    JP2_Message_S& m = memory->message;
    if (!m.warning && m.held_warning_count >= JP2_HELD_WARNINGS) return;
    char text[JP2_MESSAGE_CAPACITY];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n <= 0) return;
    if (m.warning) {
        m.warning(text, status, m.param);
        return;
    }
    JP2_Held_Warning_S& held = m.held_warnings[m.held_warning_count++];
    held.status = status;
    std::memcpy(held.text, text, sizeof text);
}

void setWarningCallback(JP2_Memory_S* memory, JP2_Callback_Message callback) {
    if (!memory) return;
    JP2_Message_S& m = memory->message;
    m.warning = callback;
    if (!callback) return;
    // Kept warnings go out in the order they came, with the param in force now, so setMessageParam
    // has to come first. A null callback leaves them queued.
    for (uint8_t i = 0; i < m.held_warning_count; ++i)
        callback(m.held_warnings[i].text, m.held_warnings[i].status, m.param);
    m.held_warning_count = 0;
}

void setMessageCallback(JP2_Memory_S* memory, JP2_Callback_Message callback) {
    if (memory) memory->message.callback = callback;
}

void setMessageParam(JP2_Memory_S* memory, void* param) {
    if (memory) memory->message.param = param;
}

}  // namespace jp2
