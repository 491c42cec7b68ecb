// The compression handle's JPM routes: a page coded into a new JPM document,
// or into further layout objects of a document's current page.
#include <initializer_list>

#include "handles/handles_internal.h"
#include "jpm/jpm_document_record.h"
#include "pipeline/props_record.h"

using mrc::handles::IsCompress;

namespace {

// Once the page is coded the file holds every codestream box; the layers
// let go of the references they kept for coding.
long DropLayerBoxes(JPM_Props_Compress_S* record, JPM_Memory_S* memory) {
    long status = 0;
    // All six layers are visited even after a failure, so one bad deletion does not leave the
    // others holding references.
    for (JPM_Layer_Props_S* layer : {&record->thumbnail, &record->preview, &record->background,
                                     &record->foreground, &record->mask, &record->second_mask}) {
        if (layer->box == nullptr) continue;
        // A layer with its own memory object releases its box through that one; the caller's is
        // the fallback.
        JPM_Memory_S* owner = layer->memory != nullptr ? layer->memory : memory;
        const long dropped = JPM_Box_Delete(&layer->box, owner);
        if (status == 0) status = dropped;
        // Cleared whatever the deletion returned, so a later page does not find a stale box here.
        layer->box = nullptr;
    }
    return status;
}

}  // namespace

extern "C" {

// Codes a page into a newly made file and wraps that file in a document. The steps form a chain in
// which the first error skips the rest, but the cleanup still runs.
long JPM_Compress_Page(JPM_Handle_Compress_S* handle, JPM_Callback_Line_Input input,
                       void* input_param, JPM_Callback_Line_Input flags, void* flag_param,
                       JPM_Handle_Document_S** document) {
    if (!IsCompress(handle)) return JPM_ERROR_BAD_HANDLE;
    if (input == nullptr) return JPM_ERROR_MISSING_INPUT;
    if (document == nullptr) return JPM_ERROR_NULL_ARGUMENT;
    *document = nullptr;
    JPM_Memory_S* memory = handle->memory;
    JPM_Props_Compress_S* record = handle->properties;
    JPM_File_S* file = nullptr;
    JPM_Box_S* root = nullptr;
    JPM_Box_S* page = nullptr;
    long status = JPM_Props_Compress_Check(record, JPM_CODER_OUTPUT_JPM);
    if (status == 0) status = JPM_File_New(&file, memory);
    if (status == 0 && file == nullptr) status = JPM_ERROR_OUT_OF_MEMORY;
    // A file made here: nothing to read, every top-level box added below.
    if (status == 0) status = JPM_File_Read(file, memory, nullptr, &root);
    if (status == 0) status = JPM_Box_Set_Added_All_Sub_Boxes(JPM_File_Get_Dummy_Box(file));
    // Set before headers and page are added, so that the file already has its cache when those
    // boxes arrive.
    if (status == 0 && handle->cache != nullptr)
        status = JPM_File_Set_Cache_Style(file, nullptr, memory, 2, handle->cache);
    if (status == 0)
        status =
            JPM_Props_Compress_Add_Headers(record, file, memory, nullptr, handle->cache, &page);
    if (status == 0)
        status = JPM_Props_Compress_Add_Page(record, file, memory, nullptr, handle->cache, page);
    if (status == 0)
        status = JPM_Props_Compress_Add_Codestreams(record, memory, input, input_param, flags,
                                                    flag_param);
    // Runs after failed steps too, and before the file can be deleted below, so the layers do not
    // keep references beyond it.
    const long dropped = DropLayerBoxes(record, memory);
    if (status == 0) status = dropped;
    if (status == 0)
        status = JPM_Document_New(document, memory, file, handle->cache, handle->read_data,
                                  handle->write_data, handle->read, handle->read_param);
    if (status == 0 && *document == nullptr) status = JPM_ERROR_OUT_OF_MEMORY;
    if (status != 0) {
        // Until a document exists the file belongs to this function, so every failure ends here;
        // after success it is left to the document.
        JPM_File_Delete(&file, memory);
        *document = nullptr;
    }
    return status;
}

// Adds the coded image as further content of the document's current page, at the given offsets.
// Argument, settings and cache checks all come before the first box is added, so a refusal there
// leaves the document unchanged.
long JPM_Compress_Add_To_Page(JPM_Handle_Compress_S* handle, JPM_Handle_Document_S* document,
                              JPM_Callback_Line_Input input, void* input_param,
                              JPM_Callback_Line_Input flags, void* flag_param,
                              uint64_t horizontal_offset, uint64_t vertical_offset) {
    if (!IsCompress(handle)) return JPM_ERROR_BAD_HANDLE;
    if (input == nullptr) return JPM_ERROR_MISSING_INPUT;
    if (!mrc::jpm::IsDocument(document)) return JPM_ERROR_BAD_HANDLE;
    JPM_Props_Compress_S* record = handle->properties;
    if (long status = JPM_Props_Compress_Check(record, JPM_CODER_OUTPUT_JPM)) return status;
    JPM_Page_S* page = JPM_Document_Get_Page(document);
    JPM_Box_S* pageBox = JPM_Page_Get_Box(page);
    if (pageBox == nullptr) return JPM_ERROR_NO_PAGE_BOX;
    JPM_Box_S* root = JPM_File_Get_Dummy_Box(JPM_Document_Get_File(document));
    JPM_External_Cache_S* cache = JPM_Document_Get_External_Cache(document);
    // Only one direction is refused: a handle with a cache and a document without one. A
    // document's own cache is used even if the handle has none.
    if (cache == nullptr && handle->cache != nullptr) return JPM_ERROR_CACHE_MISMATCH;
    // The boxes become part of the document, so they are allocated from its memory object and not
    // from the handle's.
    JPM_Memory_S* memory = JPM_Document_Get_Memory(document);
    long status = JPM_Props_Compress_Add_Boxes(record, memory, document->read_data, cache, pageBox,
                                               root, horizontal_offset, vertical_offset);
    if (status == 0)
        status = JPM_Props_Compress_Add_Codestreams(record, memory, input, input_param, flags,
                                                    flag_param);
    const long dropped = DropLayerBoxes(record, memory);
    if (status == 0) status = dropped;
    // Done after failed steps as well, since boxes may already have been added to the page by
    // then.
    document->file_read = 0;
    // The page's decoders are made again over its new layout objects.
    const long current = JPM_Document_Set_Page(document, JPM_Page_Get_Current(page));
    // A coding error takes precedence; the result of setting the page again shows only if
    // everything before it succeeded.
    return status != 0 ? status : current;
}

}  // extern "C"
