// The records behind the engine's public handles.
#pragma once

#include <cstdint>

#include "mrc/cache.h"
#include "mrc/handles.h"
#include "mrc/pdf_render.h"

struct JPM_Handle_PDF_Document_S {
    uint64_t tag;  // 'pdfh' while alive
    uint64_t conformance;
    uint8_t converted;
    JPM_Memory_S* memory;
    JPM_Read_Data_S* source;  // null for a document made in memory
    PDF_Document_S* document;
    uint64_t page;
    JPM_Props_Compress_S* properties;
    JPM_PDF_Decompress_S* decompressor;  // between Decompress_Page_Init and a page change
    // Attachment count and the last entry looked up; made on first use.
    struct JPM_PDF_Attachment_Cache_S* attachments;
    // Image recoding: the progress and report callbacks with their user words.
    JPM_PDF_Callback_Recode_Progress recode_progress;
    void* recode_progress_param;
    JPM_PDF_Callback_Recode_Report recode_report;
    void* recode_report_param;
    // The caller's listener for the library's messages, or null.
    const JPM_PDF_Message_Data_S* messages;
};

struct JPM_Handle_Compress_S {
    uint64_t tag;  // 'comp' while alive
    JPM_Memory_S* memory;
    JPM_Callback_Read read;
    void* read_param;
    JPM_Write_Data_S* write_data;
    JPM_Read_Data_S* read_data;
    JPM_External_Cache_S* cache;
    JPM_Props_Compress_S* properties;
};

namespace mrc::handles {

inline bool IsDocument(const JPM_Handle_PDF_Document_S* handle) {
    return handle != nullptr && handle->tag == JPM_HANDLE_TAG_PDF_DOCUMENT;
}

inline bool IsCompress(const JPM_Handle_Compress_S* handle) {
    return handle != nullptr && handle->tag == JPM_HANDLE_TAG_COMPRESS;
}

// A handle's memory context; without both callbacks the standard allocator
// serves.
inline long NewHandleMemory(JPM_Memory_S** memory, JPM_Callback_Alloc alloc, void* alloc_param,
                            JPM_Callback_Free free_callback, void* free_param) {
    if (alloc == nullptr || free_callback == nullptr) {
        alloc = JPM_Memory_Standard_Callback_Alloc;
        free_callback = JPM_Memory_Standard_Callback_Free;
        alloc_param = nullptr;
        free_param = nullptr;
    }
    return JPM_Memory_New(memory, alloc, alloc_param, free_callback, free_param);
}

// Deletes the page decompressor when there is one (-73 when that fails).
long DropDecompressor(JPM_Handle_PDF_Document_S* handle);

}  // namespace mrc::handles
