// Opening a library document over the engine's memory and input, and the
// callbacks that carry the engine's data into the library.
#include <cstring>

#include "mrc/pdf_document.h"
#include "pdfdoc/engine_message.h"

namespace {

// Library allocation callback; the context is the JPM_Memory_S given to
// JPM_PDF_Handle_Create_Heard.
void* Alloc(size_t size, void* memory) {
    return JPM_Memory_Alloc(static_cast<JPM_Memory_S*>(memory), size);
}

// JPM_Memory_Free takes the address of a pointer. Here that is the local parameter, so the
// library's own pointer is not changed.
long Free(void* block, void* memory) {
    JPM_Memory_Free(static_cast<JPM_Memory_S*>(memory), &block);
    return 0;
}

// Input callback over the engine's reader. It serves only byte-sized elements without flags; other
// requests get 0 bytes.
size_t Read(void* buffer, size_t element_size, uint64_t offset, size_t count, unsigned long flags,
            void* read_data) {
    if (element_size != 1 || flags != 0) return 0;
    return static_cast<size_t>(JPM_Read_Data_Array(static_cast<JPM_Read_Data_S*>(read_data),
                                                   static_cast<unsigned char*>(buffer), offset,
                                                   count, nullptr));
}

}  // namespace

namespace mrc::pdfdoc {

// Finds the listener by reading two properties back from the document at each call, so no listener
// is stored here.
long TellError(PDF_Document_S* pdf, long status, const char* text) {
    unsigned long callback = 0;
    unsigned long user = 0;
    // Failing to find the listener must not hide the original failure, so status is returned
    // unchanged.
    if (pdf == nullptr ||
        PDF_Document_Get_Property(pdf, PDF_PROPERTY_MESSAGE_CALLBACK, &callback) != 0 ||
        PDF_Document_Get_Property(pdf, PDF_PROPERTY_MESSAGE_USER, &user) != 0)
        return status;
    // Only the engine installs a library document's listener, always through
    // this translator; its user word is then the caller's listener record.
    if (callback != reinterpret_cast<unsigned long>(&JPM_PDF_Document_Callback_Message))
        return status;
    const auto* data = reinterpret_cast<const JPM_PDF_Message_Data_S*>(user);
    if (data != nullptr && data->message != nullptr) data->message(2, status, text, data->param);
    return status;
}

}  // namespace mrc::pdfdoc

extern "C" {

// Lets a caller's read function act as a library input callback; context must point to a
// JPM_PDF_Callback_Data_S that lives as long as the library may read.
size_t JPM_PDF_Callback_Data_Read(void* buffer, size_t element_size, uint64_t offset, size_t count,
                                  unsigned long flags, void* context) {
    const auto* data = static_cast<const JPM_PDF_Callback_Data_S*>(context);
    if (element_size != 1 || flags != 0 || data == nullptr || data->read == nullptr) return 0;
    const uint64_t got =
        data->read(static_cast<unsigned char*>(buffer), offset, count, nullptr, data->param);
    // A callback claiming more than was asked must not make the library read
    // past its buffer.
    return got > count ? count : static_cast<size_t>(got);
}

// Library listener that passes messages on to the caller's record, with the code translated to an
// engine status.
void JPM_PDF_Document_Callback_Message(const char* text, long code, long severity,
                                       intptr_t context) {
    const auto* data = reinterpret_cast<const JPM_PDF_Message_Data_S*>(context);
    if (data == nullptr || data->message == nullptr) return;
    // Severity 1 becomes level 0, a warning level 1, and all else level 2, the level TellError
    // uses too.
    const long level = severity == 1 ? 0 : severity == PDF_SEVERITY_WARNING ? 1 : 2;
    data->message(level, JPM_PDF_Handle_Translate_Error(code), text, data->param);
}

long JPM_PDF_Handle_Create(PDF_Document_S** pdf, JPM_Memory_S* memory, JPM_Read_Data_S* source,
                           long open_type) {
    return JPM_PDF_Handle_Create_Heard(pdf, memory, source, open_type, nullptr);
}

// The document keeps the address of messages, not a copy: TellError and the message callback
// follow it later. The record must outlive the document, and memory, which serves as the
// allocator's context, must do so as well.
long JPM_PDF_Handle_Create_Heard(PDF_Document_S** pdf, JPM_Memory_S* memory,
                                 JPM_Read_Data_S* source, long open_type,
                                 const JPM_PDF_Message_Data_S* messages) {
    if (pdf == nullptr) return 0;
    *pdf = nullptr;
    // *pdf is already null here, so this return of 0 without a document can be told from success
    // by the pointer.
    if (memory == nullptr) return 0;
    // The open type is mapped explicitly, so a value outside the three cases is refused before the
    // library is started.
    int8_t repair = 0;
    switch (open_type) {
        case JPM_PDF_OPEN_TYPE_STANDARD:
            repair = 2;
            break;
        case JPM_PDF_OPEN_TYPE_TOLERANT:
            repair = 3;
            break;
        case JPM_PDF_OPEN_TYPE_REPAIR:
            repair = 4;
            break;
        default:
            return JPM_ERROR_PDF_OPEN_TYPE;
    }
    // With no source the library gets no read callback at all, and without messages no listener.
    return JPM_PDF_Handle_Translate_Error(PDF_Document_Start(
        pdf, Alloc, memory, Free, memory, source != nullptr ? Read : nullptr, source,
        messages != nullptr ? JPM_PDF_Document_Callback_Message : nullptr,
        reinterpret_cast<intptr_t>(messages), repair));
}

}  // extern "C"
