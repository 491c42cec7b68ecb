// Message sink: formats a text of at most 1023 bytes and hands it, with a code
// and a severity, to the caller's message callback. Reference counted.
#pragma once

#include "support/pdf_types.h"

struct PDF_Message_S {
    PDF_Callback_Message callback;  // may be null: messages are then dropped
    intptr_t parameter;
    char text[1024];  // reused by every message of the sink
    uint64_t references;
};

long PDF_Message_New(PDF_Message_S** out, PDF_Memory_S* memory, PDF_Callback_Message callback,
                     intptr_t parameter);
long PDF_Message_Add_Ref(PDF_Message_S* sink);
// Drops one reference; the record is released with the last. Clears *sink always.
long PDF_Message_Delete(PDF_Message_S** sink, PDF_Memory_S* memory);
// Texts taken from a file are only ever passed as "%s" arguments, never as the format.
void PDF_Message_Set(PDF_Message_S* sink, long code, long severity, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
PDF_Callback_Message PDF_Message_Get_Function(const PDF_Message_S* sink);
void PDF_Message_Set_Function(PDF_Message_S* sink, PDF_Callback_Message callback);
intptr_t PDF_Message_Get_Parameter(const PDF_Message_S* sink);
void PDF_Message_Set_Parameter(PDF_Message_S* sink, intptr_t parameter);
