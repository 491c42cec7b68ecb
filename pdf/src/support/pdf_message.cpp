/*
 * Keeps a shared record that formats printf-style messages into its own text buffer and passes
 * them to a callback. A record starts with one reference, each added reference needs its own
 * delete, and the last delete frees the record through the allocator passed in, which must be the
 * one that created it. The callback and its parameter can be exchanged between messages.
 */
#include "support/pdf_message.h"

#include <cstdarg>
#include <cstdio>

#include "support/pdf_memory.h"

long PDF_Message_New(PDF_Message_S** out, PDF_Memory_S* memory, PDF_Callback_Message callback,
                     intptr_t parameter) {
    if (!out || !callback) return PDF_ERR_ARGUMENT;
    *out = PDF_Memory_New_Record<PDF_Message_S>(memory);
    if (!*out) {
        // No record exists to format into, so the callback gets a fixed text directly.
        callback("Unable to create message object", PDF_ERR_OUT_OF_MEMORY, PDF_SEVERITY_ERROR,
                 parameter);
        return PDF_ERR_OUT_OF_MEMORY;
    }
    (*out)->callback = callback;
    (*out)->parameter = parameter;
    (*out)->references = 1;
    return PDF_OK;
}

long PDF_Message_Add_Ref(PDF_Message_S* sink) {
    if (!sink) return PDF_ERR_ARGUMENT;
    ++sink->references;
    return PDF_OK;
}

long PDF_Message_Delete(PDF_Message_S** sink, PDF_Memory_S* memory) {
    if (!sink || !*sink) return PDF_ERR_ARGUMENT;
    PDF_Message_S* record = *sink;
    *sink = nullptr;
    // Other holders remain, so only the count drops.
    if (record->references > 1) {
        --record->references;
        return PDF_OK;
    }
    return PDF_Memory_Delete_Record(memory, &record);
}

void PDF_Message_Set(PDF_Message_S* sink, long code, long severity, const char* format, ...) {
    if (!sink || !sink->callback || !format) return;
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf cuts at sizeof - 1 = 1023 bytes and terminates.
    std::vsnprintf(sink->text, sizeof sink->text, format, arguments);
    va_end(arguments);
    // The callback receives the sink's own buffer, whose text lasts only until the next message.
    sink->callback(sink->text, code, severity, sink->parameter);
}

PDF_Callback_Message PDF_Message_Get_Function(const PDF_Message_S* sink) {
    return sink ? sink->callback : nullptr;
}

void PDF_Message_Set_Function(PDF_Message_S* sink, PDF_Callback_Message callback) {
    if (sink) sink->callback = callback;
}

intptr_t PDF_Message_Get_Parameter(const PDF_Message_S* sink) { return sink ? sink->parameter : 0; }

void PDF_Message_Set_Parameter(PDF_Message_S* sink, intptr_t parameter) {
    if (sink) sink->parameter = parameter;
}
