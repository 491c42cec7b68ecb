/*
 * Manages the document handle and the decompression properties attached to it. The properties
 * record keeps the current page index together with the bitmap decoded for that page, and answers
 * property queries by asking the file or reading its own settings. Creating a document takes
 * references on the memory object, sink and file, then builds the properties; release undoes this
 * in an order where nothing is dropped while still needed. The properties only borrow the file, so
 * they must go before it.
 */
#include "decode/document_props.h"

namespace {

// Frees both buffers even if the first release fails, and reports the first failure. Clearing
// decoded marks the page as not decoded, so stale progress does not outlive the bitmap.
long releaseBitmap(JB2_Props_Decompress_S* p, JB2_Memory_S* memory) {
    long status = JB2_OK;
    if (p->pageBitmap) status = JB2_Memory_Release(memory, &p->pageBitmap);
    if (p->lineBuffer) {
        long s = JB2_Memory_Release(memory, &p->lineBuffer);
        if (status == JB2_OK) status = s;
    }
    p->decoded = 0;
    return status;
}

long pageValue(JB2_Props_Decompress_S* p, unsigned long key, uint64_t* value, JB2_Message_S* sink) {
    switch (key) {
        case JB2_PROP_DOCUMENT_PAGE_WIDTH:
            return JB2_File_Get_Page_Width(p->file, p->pageIndex, value, sink);
        case JB2_PROP_DOCUMENT_PAGE_HEIGHT:
            return JB2_File_Get_Page_Height(p->file, p->pageIndex, value, sink);
        case JB2_PROP_DOCUMENT_PAGE_X_RESOLUTION:
            return JB2_File_Get_Page_X_Resolution(p->file, p->pageIndex, value, sink);
        // Only the four page keys are routed here by JB2_Props_Decompress_Get, so what is left is
        // the Y resolution.
        default:
            return JB2_File_Get_Page_Y_Resolution(p->file, p->pageIndex, value, sink);
    }
}

}  // namespace

// Stores the file without taking a reference, so the file has to outlive the record. If allocation
// fails, *props is left null.
long JB2_Props_Decompress_New(JB2_Props_Decompress_S** props, JB2_Memory_S* memory,
                              JB2_File_S* file, JB2_Message_S* sink) {
    if (!props) return JB2_ERROR_INVALID_ARGUMENT;
    *props = static_cast<JB2_Props_Decompress_S*>(
        JB2_Memory_Alloc(memory, sizeof(JB2_Props_Decompress_S)));
    if (!*props) {
        JB2_REPORT_ERROR(sink, "Unable to allocate decompression properties object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    **props = JB2_Props_Decompress_S{};
    (*props)->file = file;
    (*props)->defaultOperator = 128;
    (*props)->tolerance = 1;
    return JB2_OK;
}

long JB2_Props_Decompress_Delete(JB2_Props_Decompress_S** props, JB2_Memory_S* memory) {
    if (!props || !*props) return JB2_ERROR_INVALID_ARGUMENT;
    long status = releaseBitmap(*props, memory);
    // The record is released even when a buffer release failed; the earlier error is the one
    // returned.
    long s = JB2_Memory_Release(memory, props);
    return status == JB2_OK ? s : status;
}

long JB2_Props_Decompress_Set_Page_Index(JB2_Props_Decompress_S* p, JB2_Memory_S* memory,
                                         unsigned long index, JB2_Message_S* sink) {
    if (!p) return JB2_ERROR_INVALID_ARGUMENT;
    // Page indices start at 0, so a file without pages refuses every index.
    if (index >= JB2_File_Get_Number_Of_Pages(p->file)) {
        JB2_REPORT_ERROR(sink, "There is no page of index %lu: the data holds %ld pages!", index,
                         static_cast<long>(JB2_File_Get_Number_Of_Pages(p->file)));
        return JB2_ERROR_INDEX_RANGE;
    }
    // Choosing the current page again keeps its bitmap and avoids a second decode.
    if (index == p->pageIndex) return JB2_OK;
    // The new index is set before the release, so it holds even if freeing the old bitmap fails.
    p->pageIndex = index;
    return releaseBitmap(p, memory);
}

// Call this once the file already counts the inserted page. A current page at or behind the
// insertion point moves up by one, so the index still names the same page and its bitmap stays
// valid. With current page 1 and an insertion at 1, the index becomes 2; an insertion at 2 leaves
// it at 1.
long JB2_Props_Decompress_Adjust_Page_Index_After_Insert(JB2_Props_Decompress_S* p,
                                                         unsigned long index) {
    if (!p) return JB2_ERROR_INVALID_ARGUMENT;
    uint64_t pages = JB2_File_Get_Number_Of_Pages(p->file);
    if (index >= pages) return JB2_ERROR_INDEX_RANGE;
    if (p->pageIndex < index) return JB2_OK;
    // Keeps the raised index below the page count; otherwise it is left unchanged.
    if (p->pageIndex + 1 >= pages) return JB2_ERROR_INVALID_ARGUMENT;
    ++p->pageIndex;
    return JB2_OK;
}

long JB2_Props_Decompress_Get(JB2_Props_Decompress_S* p, unsigned long key, unsigned long* value,
                              JB2_Message_S* sink) {
    if (!p || !value) return JB2_ERROR_INVALID_ARGUMENT;
    *value = 0;
    uint64_t pages = JB2_File_Get_Number_Of_Pages(p->file);
    // Checked before the key is looked at, so even the page count and the stored settings cannot
    // be read while the current page does not exist. The output stays 0 then.
    if (p->pageIndex >= pages) {
        if (pages == 0)
            JB2_REPORT_ERROR(sink, "The data holds no page: no segment is associated with one!");
        else
            JB2_REPORT_ERROR(sink, "Page index %lu is past the last of %ld pages!", p->pageIndex,
                             static_cast<long>(pages));
        return JB2_ERROR_INVALID_ARGUMENT;
    }
    switch (key) {
        case JB2_PROP_DOCUMENT_PAGE_COUNT:
            *value = static_cast<unsigned long>(pages);
            return JB2_OK;
        case JB2_PROP_DOCUMENT_PAGE_WIDTH:
        case JB2_PROP_DOCUMENT_PAGE_HEIGHT:
        case JB2_PROP_DOCUMENT_PAGE_X_RESOLUTION:
        case JB2_PROP_DOCUMENT_PAGE_Y_RESOLUTION: {
            // The file getters fill a 64-bit value, while the caller's type may be narrower on
            // some platforms; the local bridges the two. On failure the caller keeps the 0 set
            // above.
            uint64_t v = 0;
            long status = pageValue(p, key, &v, sink);
            if (status == JB2_OK) *value = static_cast<unsigned long>(v);
            return status;
        }
        case JB2_PROP_DOCUMENT_ALL_REGIONS_SUPPORTED: {
            int supported = 0;
            long status = JB2_File_Check_All_Regions_Supported(p->file, &supported, sink);
            if (status == JB2_OK) *value = supported ? 1 : 0;
            return status;
        }
        case JB2_PROP_DOCUMENT_TEXT_REGION_SETTING:
            *value = p->textRegionSetting;
            return JB2_OK;
        case JB2_PROP_DOCUMENT_TOLERANCE:
            *value = p->tolerance;
            return JB2_OK;
        default:
            return JB2_ERROR_UNKNOWN_PROPERTY;
    }
}

// Unlike the getter, this needs no valid current page. Only two keys can be written; the page
// properties come from the file and are refused as unknown.
long JB2_Props_Decompress_Set(JB2_Props_Decompress_S* p, unsigned long key, unsigned long value,
                              JB2_Message_S*) {
    if (!p) return JB2_ERROR_INVALID_ARGUMENT;
    if (key == JB2_PROP_DOCUMENT_TEXT_REGION_SETTING) {
        // Any nonzero value is stored as 1, whereas the tolerance below is kept unchanged.
        p->textRegionSetting = value ? 1 : 0;
        return JB2_OK;
    }
    if (key == JB2_PROP_DOCUMENT_TOLERANCE) {
        p->tolerance = value;
        return JB2_OK;
    }
    return JB2_ERROR_UNKNOWN_PROPERTY;
}

long JB2_Document_Create(JB2_Handle_Document_S** document, JB2_Memory_S* memory, JB2_File_S* file,
                         JB2_Message_S* sink) {
    if (!document || !file) return JB2_ERROR_NULL_POINTER;
    *document = nullptr;
    auto* d = static_cast<JB2_Handle_Document_S*>(
        JB2_Memory_Alloc(memory, sizeof(JB2_Handle_Document_S)));
    if (!d) {
        JB2_REPORT_ERROR(sink, "Unable to allocate document handle!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    *d = JB2_Handle_Document_S{kJB2DocumentTag, memory, nullptr, nullptr, file, sink};
    // All three references are taken before the next step that can fail, so JB2_Document_Release
    // can undo a half-built handle without dropping references that belong to the caller.
    JB2_Memory_Add_Ref(memory);
    if (sink) JB2_Message_Add_Ref(sink);
    JB2_File_Add_Ref(file);
    long status = JB2_Props_Decompress_New(&d->props, memory, file, sink);
    if (status != JB2_OK) {
        // The status of the failed step is returned, not that of the cleanup.
        JB2_Document_Release(&d);
        return status;
    }
    *document = d;
    return JB2_OK;
}

long JB2_Document_Release(JB2_Handle_Document_S** document) {
    if (!document) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Handle_Document_S* d = *document;
    if (!d || d->tag != kJB2DocumentTag) return JB2_ERROR_BAD_HANDLE;
    // Copied out because the handle is freed before the memory object is let go.
    JB2_Memory_S* memory = d->memory;
    if (!memory) return JB2_ERROR_RELEASE;
    JB2_Message_S* sink = d->sink;
    // Properties come first since they point at the file without a reference. A failure in this or
    // the next two steps returns at once, leaving the tag and the later members in place.
    long status = d->props ? JB2_Props_Decompress_Delete(&d->props, memory) : JB2_OK;
    if (status != JB2_OK) {
        JB2_REPORT_ERROR(sink, "Error deallocating decompression properties object!");
        return status;
    }
    status = d->read ? JB2_Read_Data_Delete(&d->read, memory) : JB2_OK;
    if (status != JB2_OK) {
        JB2_REPORT_ERROR(sink, "Error deallocating read data object!");
        return status;
    }
    status = d->file ? JB2_File_Delete(&d->file, memory) : JB2_OK;
    if (status != JB2_OK) {
        JB2_REPORT_ERROR(sink, "Error deallocating file object!");
        return status;
    }
    // The sink goes only after the last step that may report through it.
    if (sink) JB2_Message_Delete(&d->sink, memory);
    d->tag = 0;
    status = JB2_Memory_Release(memory, document);
    // Must be last: this object has just freed the handle itself.
    long s = JB2_Memory_Delete(&memory);
    return status == JB2_OK ? s : status;
}
