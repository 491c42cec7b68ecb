// The graphics-state stack of content analyses: q pushes, Q pops.
#include <cstring>

#include "content/pdf_content_stream.h"
#include "file/pdf_file.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"

// Keeps the states as a linked list whose head is the caller's *top. A push copies the matrix of
// the state below, or the identity on an empty stack, and links the new record in front; a failed
// push leaves the stack as it was. A pop unlinks the head and frees it.
long PDF_Content_Stream_Graphics_State_Push(PDF_Content_Stream_Graphics_State_S** top,
                                            PDF_File_S* file) {
    if (!top || !file) return PDF_ERR_ARGUMENT;
    auto* state = PDF_Memory_New_Record<PDF_Content_Stream_Graphics_State_S>(file->memory);
    if (!state) {
        PDF_Message_Set(file->message, PDF_ERR_OUT_OF_MEMORY, PDF_SEVERITY_ERROR,
                        "Unable to allocate memory for graphics state!");
        return PDF_ERR_OUT_OF_MEMORY;
    }
    static constexpr double kIdentity[6] = {1, 0, 0, 1, 0, 0};
    std::memcpy(state->matrix, *top ? (*top)->matrix : kIdentity, sizeof state->matrix);
    state->previous = *top;
    *top = state;
    return PDF_OK;
}

long PDF_Content_Stream_Graphics_State_Reset(PDF_Content_Stream_Graphics_State_S** top,
                                             PDF_File_S* file) {
    if (!top || !*top || !file) return PDF_ERR_ARGUMENT;
    // The link to the state below must be read before the record holding it is freed.
    PDF_Content_Stream_Graphics_State_S* popped = *top;
    *top = popped->previous;
    return PDF_Memory_Delete_Record(file->memory, &popped);
}
