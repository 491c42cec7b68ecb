// The public boundary: every JB2_* function checks its handle, calls the
// core and turns anything unexpected into a status. Nothing throws past here.
#include <exception>
#include <new>

#include "decode/document_props.h"
#include "decode/page_decoder.h"
#include "encode/compress_props.h"
#include "jbig2/jbig2.h"
#include "support/decode_limits.h"

namespace {

// Guards the C interface: the entry points check handles and pointers first, then run the core
// inside a wrapper that turns exceptions into status codes. A handle owns a memory object built on
// the caller's callbacks, an optional message sink, and the property objects that do the work.
// Start calls build these in order of dependence and hand out the handle once everything stands;
// End calls take them down again. Document calls that may run into the end of the source also note
// the sink's error count beforehand, so that a bare short read still gets a message.
template <typename F>
long guarded(F&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        // The PDF writer's texts come from the standard allocator, not the
        // caller's callbacks; running out there is still running out.
        return JB2_ERROR_OUT_OF_MEMORY;
    } catch (...) {
        return JB2_ERROR_INVALID_ARGUMENT;
    }
}

// Null is rejected before the tag is read. releaseCompress clears the tag, so the test depends on
// the tag being set for the whole life of a handle.
bool validCompress(const JB2_Handle_Compress_S* h) { return h && h->tag == kJB2CompressTag; }
bool validDocument(const JB2_Handle_Document_S* h) { return h && h->tag == kJB2DocumentTag; }

// Releases a compression handle in order, the memory object last.
long releaseCompress(JB2_Handle_Compress_S** handle) {
    JB2_Handle_Compress_S* h = *handle;
    // The handle itself lives in storage from this memory object, so the pointer has to be copied
    // out before the handle is released.
    JB2_Memory_S* memory = h->memory;
    long status = JB2_OK;
    // The properties go first, while the sink can still report a failure. A failure does not stop
    // the rest of the release.
    if (h->props && (status = JB2_Props_Compress_Delete(&h->props, memory)) != JB2_OK)
        JB2_REPORT_ERROR(h->sink, "Error deallocating compression properties object!");
    // No report may follow this; the steps below return a status only.
    if (h->sink) JB2_Message_Delete(&h->sink, memory);
    h->tag = 0;
    // Takes the caller's pointer by address, not the local copy `h`.
    long s = JB2_Memory_Release(memory, handle);
    if (status == JB2_OK) status = s;
    s = JB2_Memory_Delete(&memory);
    // The first failure wins: an error from the properties hides one from the handle, and either
    // hides one from the memory object.
    return status == JB2_OK ? s : status;
}

// Builds memory, sink, handle and properties in that order, as each needs the ones before it.
// Until the handle exists, a failure is undone by hand in reverse order; after that
// releaseCompress does it.
long startCompress(JB2_Handle_Compress* handle, JB2_Callback_Alloc alloc, void* allocParam,
                   JB2_Callback_Free free, void* freeParam, JB2_Callback_Message message,
                   void* messageParam) {
    *handle = nullptr;
    JB2_Memory_S* memory = nullptr;
    long status = JB2_Memory_New(&memory, alloc, allocParam, free, freeParam);
    if (status != JB2_OK) {
        // The sink needs the memory object that has just failed, so the text goes straight to the
        // caller's callback.
        if (message) {
            JB2_Message_Deliver(message, messageParam, "Unable to create compression handle",
                                JB2_MESSAGE_ERROR);
            JB2_Message_Deliver(message, messageParam, "", JB2_MESSAGE_ERROR);
        }
        return status;
    }
    JB2_Message_S* sink = nullptr;
    // Without a message callback the sink stays null, and that null is handed on to the reports
    // and the core.
    if (message && (status = JB2_Message_New(&sink, memory, message, messageParam)) != JB2_OK) {
        JB2_Memory_Delete(&memory);
        return status;
    }
    auto* h = static_cast<JB2_Handle_Compress_S*>(
        JB2_Memory_Alloc(memory, sizeof(JB2_Handle_Compress_S)));
    if (!h) {
        JB2_REPORT_ERROR(sink, "Unable to allocate compression handle!");
        if (sink) JB2_Message_Delete(&sink, memory);
        JB2_Memory_Delete(&memory);
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    *h = JB2_Handle_Compress_S{kJB2CompressTag, memory, nullptr, sink};
    // The handle is already filled in, with null properties, so that releaseCompress can take it
    // apart if this step fails.
    status = JB2_Props_Compress_New(&h->props, memory, sink);
    if (status != JB2_OK) {
        // The status of the release is dropped; the caller gets the reason why the start failed.
        releaseCompress(&h);
        return status;
    }
    *handle = h;
    // The caller's handle was cleared at the start and is set only now, so a failed start leaves
    // it null.
    return JB2_OK;
}

// A source that ends early is found deep down, where a short read is only a
// status; it gets its words here unless something already reported it.
long explainShortRead(JB2_Message_S* sink, uint64_t errorsBefore, long status) {
    // An unchanged error count means that nothing was reported during the call. With 3 errors
    // before and 3 after, the message is added; with 4 after, the reader already has a more exact
    // one. The status itself passes through unchanged.
    if (status == JB2_ERROR_SHORT_READ && sink && sink->errors == errorsBefore)
        JB2_REPORT_ERROR(sink, "The data ends before the segments it declares!");
    return status;
}

// Same order of construction as startCompress, followed by the read source, the file parsed from
// it and the properties based on that file. Segments are therefore already read here, and damaged
// data can make the start fail.
long startDocument(JB2_Handle_Document* handle, JB2_Callback_Alloc alloc, void* allocParam,
                   JB2_Callback_Free free, void* freeParam, JB2_Callback_Read read, void* readParam,
                   JB2_Callback_Message message, void* messageParam) {
    *handle = nullptr;
    JB2_Memory_S* memory = nullptr;
    long status = JB2_Memory_New(&memory, alloc, allocParam, free, freeParam);
    // Unlike startCompress, this returns without a message; the status alone tells the caller.
    if (status != JB2_OK) return status;
    JB2_Message_S* sink = nullptr;
    if (message && (status = JB2_Message_New(&sink, memory, message, messageParam)) != JB2_OK) {
        JB2_Memory_Delete(&memory);
        return status;
    }
    auto* d = static_cast<JB2_Handle_Document_S*>(
        JB2_Memory_Alloc(memory, sizeof(JB2_Handle_Document_S)));
    if (!d) {
        JB2_REPORT_ERROR(sink, "Unable to allocate document handle!");
        if (sink) JB2_Message_Delete(&sink, memory);
        JB2_Memory_Delete(&memory);
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    *d = JB2_Handle_Document_S{kJB2DocumentTag, memory, nullptr, nullptr, nullptr, sink};
    // Each step takes the result of the one before, so the chain stops at the first failure and
    // leaves the later members null.
    status = JB2_Read_Data_New(&d->read, memory, read, readParam, sink);
    if (status == JB2_OK) status = JB2_File_New_Read(&d->file, memory, d->read, sink);
    if (status == JB2_OK) status = JB2_Props_Decompress_New(&d->props, memory, d->file, sink);
    if (status != JB2_OK) {
        // The sink is new, so 0 is the count to compare with. The report has to come before the
        // release, because the sink belongs to the handle.
        explainShortRead(sink, 0, status);
        JB2_Document_Release(&d);
        return status;
    }
    *handle = d;
    return JB2_OK;
}

}  // namespace

extern "C" {

long JB2_Compress_Start(JB2_Handle_Compress* handle, JB2_Callback_Alloc alloc, void* allocParam,
                        JB2_Callback_Free free, void* freeParam, JB2_Callback_Message message,
                        void* messageParam) {
    // The order of the checks decides the status when several arguments are missing: handle, then
    // alloc, then free. On these early returns `*handle` is not touched; past them it is cleared
    // first.
    if (!handle) return JB2_ERROR_BAD_HANDLE;
    if (!alloc) return JB2_ERROR_NULL_ALLOC;
    if (!free) return JB2_ERROR_NULL_FREE;
    return guarded([&] {
        return startCompress(handle, alloc, allocParam, free, freeParam, message, messageParam);
    });
}

long JB2_Compress_Set_Property(JB2_Handle_Compress handle, unsigned long key, unsigned long value) {
    if (!validCompress(handle)) return JB2_ERROR_BAD_HANDLE;
    return guarded([&] { return JB2_Props_Compress_Set(handle->props, key, value, handle->sink); });
}

long JB2_Compress_Get_Property(JB2_Handle_Compress handle, unsigned long key,
                               unsigned long* value) {
    // The handle comes before the value pointer, because reporting a null value needs the handle's
    // sink.
    if (!validCompress(handle)) return JB2_ERROR_BAD_HANDLE;
    if (!value) {
        JB2_REPORT_ERROR(handle->sink, "Null pointer passed to JB2_Compress_Get_Property!");
        return JB2_ERROR_NULL_POINTER;
    }
    return guarded([&] { return JB2_Props_Compress_Get(handle->props, key, value, handle->sink); });
}

long JB2_Compress_Line(JB2_Handle_Compress handle, const unsigned char* row) {
    if (!validCompress(handle)) return JB2_ERROR_BAD_HANDLE;
    // Only a null row is caught here. The number of bytes read from it is up to the core, as no
    // length is passed.
    if (!row) {
        JB2_REPORT_ERROR(handle->sink, "Empty line buffer passed to JB2_Compress_Line!");
        return JB2_ERROR_NULL_POINTER;
    }
    return guarded([&] {
        return JB2_Props_Compress_Process_Line(handle->props, handle->memory, row, handle->sink);
    });
}

// Ends the compression and uses up the handle, also when making the document returns an error. The
// caller must not go on with the handle or try again with it.
long JB2_Compress_End(JB2_Handle_Compress* handle, JB2_Handle_Document* document) {
    if (!handle || !validCompress(*handle)) return JB2_ERROR_BAD_HANDLE;
    return guarded([&] {
        JB2_Handle_Compress_S* h = *handle;
        long created = JB2_OK;
        // A null `document` means that the result is not wanted: the compression is then dropped
        // without building anything.
        if (document)
            created = JB2_Props_Compress_Create_Document(h->props, h->memory, document, h->sink);
        // Has to follow the creation of the document, which still reads the properties and uses
        // the memory object and sink.
        long released = releaseCompress(handle);
        // An error from the creation is the more useful one, so it hides an error from the
        // release.
        return created != JB2_OK ? created : released;
    });
}

long JB2_Document_Start(JB2_Handle_Document* handle, JB2_Callback_Alloc alloc, void* allocParam,
                        JB2_Callback_Free free, void* freeParam, JB2_Callback_Read read,
                        void* readParam, JB2_Callback_Message message, void* messageParam) {
    if (!handle) return JB2_ERROR_BAD_HANDLE;
    if (!alloc) return JB2_ERROR_NULL_ALLOC;
    if (!free) return JB2_ERROR_NULL_FREE;
    // The read callback is required, whereas the message callback may be null.
    if (!read) return JB2_ERROR_NULL_READ;
    return guarded([&] {
        return startDocument(handle, alloc, allocParam, free, freeParam, read, readParam, message,
                             messageParam);
    });
}

long JB2_Document_End(JB2_Handle_Document* handle) {
    // A null pointer gives a different status from a handle with the wrong tag; JB2_Compress_End
    // answers both with the bad handle status.
    if (!handle) return JB2_ERROR_INVALID_ARGUMENT;
    if (!validDocument(*handle)) return JB2_ERROR_BAD_HANDLE;
    return guarded([&] { return JB2_Document_Release(handle); });
}

long JB2_Document_Set_Page(JB2_Handle_Document handle, unsigned long page) {
    if (!validDocument(handle)) return JB2_ERROR_BAD_HANDLE;
    // Taken before the work starts, so that explainShortRead compares against this call alone and
    // not against errors of earlier calls.
    const uint64_t errors = handle->sink ? handle->sink->errors : 0;
    return guarded([&] {
        return explainShortRead(
            handle->sink, errors,
            JB2_Props_Decompress_Set_Page_Index(handle->props, handle->memory, page, handle->sink));
    });
}

long JB2_Document_Get_Property(JB2_Handle_Document handle, unsigned long key,
                               unsigned long* value) {
    if (!validDocument(handle)) return JB2_ERROR_BAD_HANDLE;
    if (!value) {
        JB2_REPORT_ERROR(handle->sink, "Null pointer passed to JB2_Document_Get_Property!");
        return JB2_ERROR_NULL_POINTER;
    }
    const uint64_t errors = handle->sink ? handle->sink->errors : 0;
    return guarded([&] {
        // Reading a property can also end in a short read, so it gets the same explanation as
        // decoding a page.
        return explainShortRead(handle->sink, errors,
                                JB2_Props_Decompress_Get(handle->props, key, value, handle->sink));
    });
}

long JB2_Document_Set_Property(JB2_Handle_Document handle, unsigned long key, unsigned long value) {
    if (!validDocument(handle)) return JB2_ERROR_BAD_HANDLE;
    // Setting a property passes its status on as it is, without the short-read message of the
    // getter.
    return guarded(
        [&] { return JB2_Props_Decompress_Set(handle->props, key, value, handle->sink); });
}

// The region is given as both x bounds followed by both y bounds, not as two corner points. Bounds
// and scale factors go to the core unchecked by this function, which only insists on an output
// callback.
long JB2_Document_Decompress_Page(JB2_Handle_Document handle, unsigned long scaleUp,
                                  unsigned long scaleDown, JB2_Callback_Output output, void* param,
                                  unsigned long x0, unsigned long x1, unsigned long y0,
                                  unsigned long y1) {
    if (!validDocument(handle)) return JB2_ERROR_BAD_HANDLE;
    if (!output) {
        JB2_REPORT_ERROR(handle->sink,
                         "Invalid output callback passed to JB2_Document_Decompress_Page!");
        return JB2_ERROR_NULL_POINTER;
    }
    const uint64_t errors = handle->sink ? handle->sink->errors : 0;
    return guarded([&] {
        return explainShortRead(
            handle->sink, errors,
            JB2_Props_Decompress_Page(handle->props, handle->memory, scaleUp, scaleDown, output,
                                      param, x0, x1, y0, y1, handle->sink));
    });
}

// The format is not checked here; JB2_File_Export_Document refuses an unknown one with its own
// message and status.
long JB2_Document_Export_Document(JB2_Handle_Document handle, JB2_Callback_Write write, void* param,
                                  unsigned long format) {
    if (!validDocument(handle)) return JB2_ERROR_BAD_HANDLE;
    if (!write) {
        JB2_REPORT_ERROR(handle->sink,
                         "Invalid write callback passed to JB2_Document_Export_Document!");
        return JB2_ERROR_NULL_POINTER;
    }
    const uint64_t errors = handle->sink ? handle->sink->errors : 0;
    return guarded([&] {
        // Only a short read of the source gets extra words here. A short write has a status of its
        // own and passes through.
        return explainShortRead(handle->sink, errors,
                                JB2_File_Export_Document(handle->file, handle->memory, write, param,
                                                         format, handle->sink));
    });
}

long JB2_Document_Export_Page(JB2_Handle_Document handle, unsigned long page,
                              JB2_Callback_Write write, void* param, unsigned long format) {
    if (!validDocument(handle)) return JB2_ERROR_BAD_HANDLE;
    if (!write) {
        JB2_REPORT_ERROR(handle->sink,
                         "Invalid write callback passed to JB2_Document_Export_Page!");
        return JB2_ERROR_NULL_POINTER;
    }
    const uint64_t errors = handle->sink ? handle->sink->errors : 0;
    return guarded([&] {
        // The page number is handed on as the caller gave it, with no range check or shift at this
        // level.
        return explainShortRead(handle->sink, errors,
                                JB2_File_Export_Page(handle->file, handle->memory, page, write,
                                                     param, format, handle->sink));
    });
}

long JB2_Document_Insert_Page(JB2_Handle_Document handle, unsigned long destination,
                              JB2_Handle_Document source, unsigned long sourcePage) {
    // Both handles must be live. The target supplies the memory and the sink, so messages about a
    // bad source page also appear on the target's side.
    if (!validDocument(handle) || !validDocument(source)) return JB2_ERROR_BAD_HANDLE;
    return guarded([&] {
        long status = JB2_File_Insert_Page(handle->file, handle->memory, destination, source->file,
                                           sourcePage, handle->sink);
        // The properties remember a page index, and inserting a page can move the page it stands
        // for. It is adjusted only once the insertion has worked, otherwise it would shift without
        // cause.
        if (status == JB2_OK)
            status =
                JB2_Props_Decompress_Adjust_Page_Index_After_Insert(handle->props, destination);
        // Covers a failure of either step, the insertion or the adjustment of the index.
        if (status != JB2_OK)
            JB2_REPORT_ERROR(handle->sink, "Failure inserting page into document!");
        return status;
    });
}

// Needs no handle, so a caller can test dimensions before starting a compression. The limit itself
// is kept in one place, JB2_Bitmap_Size_Acceptable.
long JB2_Document_Check_Page_Size(unsigned long width, unsigned long height) {
    return JB2_Bitmap_Size_Acceptable(width, height) ? JB2_OK : JB2_ERROR_INVALID_DATA;
}

}  // extern "C"
