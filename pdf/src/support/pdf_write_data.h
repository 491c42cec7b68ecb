// Output sink over the caller's positional write callback.
#pragma once

#include "support/pdf_types.h"

struct PDF_Write_Data_S {
    PDF_Callback_Write callback;
    void* user;
    uint64_t references;
};

long PDF_Write_Data_New(PDF_Write_Data_S** out, PDF_Memory_S* memory, PDF_Callback_Write callback,
                        void* user, PDF_Message_S* message);
long PDF_Write_Data_Add_Ref(PDF_Write_Data_S* sink);
long PDF_Write_Data_Delete(PDF_Write_Data_S** sink, PDF_Memory_S* memory);
// The callback's byte count; 0 when the sink or callback is missing.
size_t PDF_Write_Data_Array(PDF_Write_Data_S* sink, const void* buffer, uint64_t offset,
                            size_t count);
// 0 when exactly one byte was written, else -9.
long PDF_Write_Data_Char(PDF_Write_Data_S* sink, unsigned char byte, uint64_t offset);
// Writes all `count` bytes or answers -9; adds what was written to *written.
long PDF_Write_Data_All(PDF_Write_Data_S* sink, const void* buffer, uint64_t offset, size_t count,
                        uint64_t* written);
