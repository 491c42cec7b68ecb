// What every region decoder receives: the handle's memory object and message
// sink and the caller's tolerance bits.
#pragma once

#include "support/message.h"

struct JB2_Render_Context_S {
    JB2_Memory_S* memory;
    JB2_Message_S* sink;
    unsigned long tolerance;  // JB2_TOLERATE_* bits
};

// A fault JB2_TOLERATE_END_OF_FILE lets pass: with that bit a warning, and
// decoding goes on (0); without it an error, -19.
inline long JB2_Render_Context_Warn_Or_Fail(const JB2_Render_Context_S* context, const char* text) {
    if (!(context->tolerance & JB2_TOLERATE_END_OF_FILE)) {
        JB2_REPORT_ERROR(context->sink, "%s", text);
        return JB2_ERROR_INVALID_DATA;
    }
    JB2_Message_Set(context->sink, JB2_MESSAGE_WARNING, "%s", text);
    JB2_Message_Set(context->sink, JB2_MESSAGE_WARNING, "Attempting to continue decoding!");
    JB2_Message_Set(context->sink, JB2_MESSAGE_WARNING, "%s", "");
    return JB2_OK;
}
