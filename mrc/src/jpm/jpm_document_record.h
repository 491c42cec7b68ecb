// The record behind the JPM document handle.
#pragma once

#include <cstdint>

#include "mrc/cache.h"
#include "mrc/jpm_document.h"

struct JPM_Handle_Document_S {
    uint64_t tag;  // 'deco' while alive
    JPM_Memory_S* memory;
    JPM_Read_Data_S* read_data;  // the document's input, or null
    JPM_Write_Data_S* cache_write;
    JPM_Read_Data_S* cache_read;
    JPM_External_Cache_S* cache;
    JPM_File_S* file;
    JPM_Page_S* page;
    // 1 while the file was read by a query and nothing changed it since.
    int file_read;
    // The caller's listener (JPM_Document_Start_Heard), or null; the PDF
    // documents exported hear it too.
    const JPM_PDF_Message_Data_S* messages;
};

namespace mrc::jpm {

inline bool IsDocument(const JPM_Handle_Document_S* document) {
    return document != nullptr && document->tag == JPM_HANDLE_TAG_DOCUMENT;
}

// The root, read again unless a query read it and nothing changed the file
// since; `remember` marks it read for the next query.
long DocumentRoot(JPM_Handle_Document_S* document, bool remember, JPM_Box_S** root);

}  // namespace mrc::jpm
