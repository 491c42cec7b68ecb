// The engine PDF document handle: creation, end, current page, properties,
// and the checks in front of the pdfdoc operations.
#include <cstring>

#include "handles/handles_internal.h"
#include "runtime/memory_helpers.h"

using mrc::handles::IsDocument;
using mrc::handles::NewHandleMemory;

namespace {

constexpr long kFreeFailed = JPM_ERROR_FREE_NULL;  // -73

// Turns a status of the PDF library into the engine's own. It wraps the direct PDF_Document calls
// whose status is passed on; results of the JPM_PDF_Handle functions are returned as they come.
long Pdf(long status) { return JPM_PDF_Handle_Translate_Error(status); }

long PageProperties(JPM_Handle_PDF_Document_S* handle, PDF_Page_Properties_S* properties) {
    // Zeroed first, so a field the library does not fill reads as 0 and not as stack contents.
    std::memset(properties, 0, sizeof(*properties));
    return Pdf(
        PDF_Document_Get_Page_Properties(handle->document, handle->page, properties, nullptr));
}

// Thousandths of an inch, rounded; the library's widths are positive and far
// below the 64-bit range, but a hostile file is not trusted to keep that.
uint64_t Thousandths(double inches) {
    // Adding 0.5 before the cast cuts to the nearest whole: 8.2677 inches give 8267.7, then
    // 8268.2, then 8268.
    const double value = inches * 1000.0 + 0.5;
    // Written as a negated comparison so that NaN, which fails every comparison, gives 0 as well.
    if (!(value >= 0.0)) return 0;
    // 1.8e19 lies just below 2 to the 64th, about 1.845e19. Casting a double beyond the target's
    // range is undefined in C++, so large values are cut off before the cast.
    if (value >= 1.8e19) return UINT64_MAX;
    return static_cast<uint64_t>(value);
}

// Builds a page from the compression record, adds it to the document and deletes the page object
// again on success and failure alike. An error from the building steps takes precedence over one
// from the deletion.
long BuildSinglePage(JPM_Handle_PDF_Document_S* handle, JPM_Props_Compress_S* record) {
    JPM_PDF_Page_S* page = nullptr;
    long status = JPM_PDF_Page_New(&page, handle->memory);
    if (status == 0) status = JPM_PDF_Page_Add_Sizes(page, record);
    if (status == 0) status = JPM_PDF_Page_Add_Codestreams(page, record, handle->memory);
    if (status == 0)
        status = JPM_PDF_Handle_Add_Page(handle->document, handle->memory, page, 0, nullptr,
                                         static_cast<long>(handle->conformance));
    // The output intent goes in only for a document with a conformance level, and only once its
    // page was added.
    if (status == 0 && handle->conformance != 0)
        status = JPM_PDF_Handle_Add_Output_Intent(handle->document, 1);
    const long freed = JPM_PDF_Page_Delete(&page, handle->memory);
    return status != 0 ? status : freed;
}

// Fills a new handle in order: properties, source, document, conformance, tagging, page. A failing
// step simply returns and leaves the earlier parts in the handle, because Create ends the handle
// and so releases them.
long CreateSteps(JPM_Handle_PDF_Document_S* handle, JPM_Props_Compress_S* record,
                 JPM_Callback_Read read, void* read_param, long conformance, long open_type) {
    handle->conformance = static_cast<uint64_t>(conformance);
    if (long status = JPM_Props_Compress_New(&handle->properties, handle->memory)) return status;
    // Without a read callback the source stays null from the clearing in Create, and the document
    // is created from no input.
    if (read != nullptr) {
        if (long status = JPM_Read_Data_New(&handle->source, handle->memory, read, read_param))
            return status;
    }
    if (long status = JPM_PDF_Handle_Create_Heard(&handle->document, handle->memory, handle->source,
                                                  open_type, handle->messages))
        return status;
    // A zero status alone is not enough: the steps below all work on the document, so a missing
    // one stops the creation here.
    if (handle->document == nullptr) return JPM_ERROR_INVALID_ARGUMENT;
    // Only a caller who asked for no level gets the document's own claim: asked 0 and claim 5 make
    // the handle's conformance 5, while asked 2 stays 2 without the claim being looked up.
    if (conformance == 0) {
        long claim = 0;
        const long status =
            JPM_PDF_Handle_Document_Check_PDFA_Notification(handle->document, &claim);
        // Tested before the status, so that a claim of -1 has its own error whatever the status
        // was.
        if (claim == -1) return JPM_ERROR_PDFA_CHANGE;
        if (status != 0) return status;
        if (claim >= 1 && claim <= 8) handle->conformance = static_cast<uint64_t>(claim);
    }
    // Reads the handle's field and not the parameter, since the level may just have come from the
    // document's claim.
    if (handle->conformance != 0) {
        if (long status = JPM_Props_Compress_Set_PDF_A_Conform(
                handle->properties, static_cast<long>(handle->conformance)))
            return status;
        if (handle->conformance == 1 || handle->conformance == 3 || handle->conformance == 6) {
            // This goes through the public entry, so the handle must already pass IsDocument and
            // hold its document. Create fills in memory and tag before these steps run.
            if (long status =
                    JPM_PDF_Document_Set_Property(handle, JPM_PDF_DOCUMENT_PROP_TAGGING, 1))
                return status;
        }
    }
    // The page comes last because adding it uses the conformance, which is final only now.
    if (record != nullptr) return BuildSinglePage(handle, record);
    return 0;
}

long Create(JPM_Handle_PDF_Document_S** handle, JPM_Memory_S* memory, JPM_Props_Compress_S* record,
            JPM_Callback_Read read, void* read_param, long conformance, long open_type,
            const JPM_PDF_Message_Data_S* messages) {
    if (handle == nullptr || memory == nullptr) return 0;
    *handle = nullptr;
    auto* created = mrc::AllocRecord<JPM_Handle_PDF_Document_S>(memory);
    if (created == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    // The zeros matter to JPM_PDF_Document_End: after a creation that broke off early, the parts
    // never made are null there.
    std::memset(created, 0, sizeof(*created));
    if (long status = JPM_Memory_Add_Ref(memory)) {
        void* block = created;
        // The record is freed directly here. JPM_PDF_Document_End would also give back a memory
        // reference that was never obtained.
        JPM_Memory_Free(memory, &block);
        return status;
    }
    created->memory = memory;
    created->tag = JPM_HANDLE_TAG_PDF_DOCUMENT;
    created->page = 0;
    // Only the pointer is stored, and ending the handle does not release it, so the messages
    // remain the caller's.
    created->messages = messages;
    // The status of the failed step is returned, not that of the clean-up, and the caller's handle
    // is still null.
    if (long status = CreateSteps(created, record, read, read_param, conformance, open_type)) {
        JPM_PDF_Document_End(&created);
        return status;
    }
    *handle = created;
    return 0;
}

// Makes the memory object and then the handle on it. References run from 1 to 2 in a successful
// Create and back to 1 at the release below; after a failed creation the release takes the last
// one. Callers must have checked and cleared the handle pointer, since it is read here without a
// test.
long Open(JPM_Handle_PDF_Document_S** handle, JPM_Callback_Alloc alloc, void* alloc_param,
          JPM_Callback_Free free_callback, void* free_param, JPM_Callback_Read read,
          void* read_param, long conformance, long open_type,
          const JPM_PDF_Message_Data_S* messages = nullptr) {
    JPM_Memory_S* memory = nullptr;
    if (long status = NewHandleMemory(&memory, alloc, alloc_param, free_callback, free_param))
        return status;
    const long status =
        Create(handle, memory, nullptr, read, read_param, conformance, open_type, messages);
    // The handle keeps its own reference; a failed creation leaves ours the last.
    const long released = JPM_Memory_Delete(&memory);
    if (status != 0) return status;
    if (*handle == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    (void)released;
    return 0;
}

// The properties read and written as the library's own, both ways; 0 for others.
unsigned long SharedLibraryProperty(long id) {
    switch (id) {
        case JPM_PDF_DOCUMENT_PROP_ENCRYPTION:
            return 100;
        case JPM_PDF_DOCUMENT_PROP_PERMISSIONS:
            return 101;
        case JPM_PDF_DOCUMENT_PROP_DOCUMENT_LAYOUT:
            return 103;
        case JPM_PDF_DOCUMENT_PROP_PAGE_LAYOUT:
            return 104;
        case JPM_PDF_DOCUMENT_PROP_VIEWER_PREFERENCES:
            return 105;
        // No mapped id is 0, so 0 can stand for an unknown property; both callers turn it into
        // JPM_ERROR_PROPERTY_ID.
        default:
            return 0;
    }
}

}  // namespace

extern "C" {

// The three unnamed pointers are accepted and ignored.
long JPM_PDF_Document_Create(JPM_Handle_PDF_Document_S** handle, JPM_Memory_S* memory,
                             JPM_Props_Compress_S* record, void*, void*, void*,
                             JPM_Callback_Read read, void* read_param, long conformance,
                             long open_type) {
    return Create(handle, memory, record, read, read_param, conformance, open_type, nullptr);
}

long JPM_PDF_Document_New_Empty(JPM_Handle_PDF_Document_S** handle, JPM_Memory_S* memory,
                                long conformance) {
    return JPM_PDF_Document_Create(handle, memory, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, conformance, JPM_PDF_OPEN_TYPE_STANDARD);
}

long JPM_PDF_Document_New_Empty_Heard(JPM_Handle_PDF_Document_S** handle, JPM_Memory_S* memory,
                                      long conformance, const JPM_PDF_Message_Data_S* messages) {
    return Create(handle, memory, nullptr, nullptr, nullptr, conformance,
                  JPM_PDF_OPEN_TYPE_STANDARD, messages);
}

// The document starts without a source and receives one page built from the record.
long JPM_PDF_Document_New_Single(JPM_Handle_PDF_Document_S** handle, JPM_Memory_S* memory,
                                 JPM_Props_Compress_S* record, void*, void*, void*,
                                 long conformance) {
    return JPM_PDF_Document_Create(handle, memory, record, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, conformance, JPM_PDF_OPEN_TYPE_TOLERANT);
}

long JPM_PDF_Document_Start(JPM_Handle_PDF_Document_S** handle, JPM_Callback_Alloc alloc,
                            void* alloc_param, JPM_Callback_Free free_callback, void* free_param,
                            JPM_Callback_Read read, void* read_param) {
    return JPM_PDF_Document_Start_Ext(handle, alloc, alloc_param, free_callback, free_param, read,
                                      read_param, JPM_PDF_OPEN_TYPE_STANDARD);
}

// The caller's handle is cleared before anything else can fail, so it is null after each later
// error. Conformance 0 is passed on, which lets the document's own claim set the level.
long JPM_PDF_Document_Start_Ext(JPM_Handle_PDF_Document_S** handle, JPM_Callback_Alloc alloc,
                                void* alloc_param, JPM_Callback_Free free_callback,
                                void* free_param, JPM_Callback_Read read, void* read_param,
                                long open_type) {
    if (handle == nullptr) return JPM_ERROR_BAD_HANDLE;
    *handle = nullptr;
    if (read == nullptr) return JPM_ERROR_MISSING_READ;
    return Open(handle, alloc, alloc_param, free_callback, free_param, read, read_param, 0,
                open_type);
}

long JPM_PDF_Document_Start_Heard(JPM_Handle_PDF_Document_S** handle, JPM_Callback_Alloc alloc,
                                  void* alloc_param, JPM_Callback_Free free_callback,
                                  void* free_param, JPM_Callback_Read read, void* read_param,
                                  long conformance, long open_type,
                                  const JPM_PDF_Message_Data_S* messages) {
    if (handle == nullptr) return JPM_ERROR_BAD_HANDLE;
    *handle = nullptr;
    if (read == nullptr) return JPM_ERROR_MISSING_READ;
    return Open(handle, alloc, alloc_param, free_callback, free_param, read, read_param,
                conformance, open_type, messages);
}

// Unlike the other starts, this one accepts a null read callback and then creates a document
// without a source.
long JPM_PDF_Document_Start_Ex(JPM_Handle_PDF_Document_S** handle, JPM_Callback_Alloc alloc,
                               void* alloc_param, JPM_Callback_Free free_callback, void* free_param,
                               JPM_Callback_Read read, void* read_param, long conformance) {
    if (handle == nullptr) return JPM_ERROR_BAD_HANDLE;
    *handle = nullptr;
    return Open(handle, alloc, alloc_param, free_callback, free_param, read, read_param,
                conformance, JPM_PDF_OPEN_TYPE_TOLERANT);
}

long JPM_PDF_Document_End(JPM_Handle_PDF_Document_S** handle) {
    if (handle == nullptr || !IsDocument(*handle)) return JPM_ERROR_BAD_HANDLE;
    JPM_Handle_PDF_Document_S* record = *handle;
    // Kept in a local because the record that holds it is freed before the reference is given
    // back.
    JPM_Memory_S* memory = record->memory;
    // Every part is released even after a failure; the first failure is told.
    long first = JPM_Read_Data_Delete(&record->source, memory);
    if (JPM_Props_Compress_Delete(&record->properties, memory) != 0 && first == 0)
        first = kFreeFailed;
    if (mrc::handles::DropDecompressor(record) != 0 && first == 0) first = kFreeFailed;
    void* attachments = record->attachments;
    if (attachments != nullptr && JPM_Memory_Free(memory, &attachments) != 0 && first == 0)
        first = kFreeFailed;
    record->attachments = nullptr;
    if (record->document != nullptr && PDF_Document_End(&record->document) != 0 && first == 0)
        first = kFreeFailed;
    record->tag = 0;
    void* block = record;
    const long freed = JPM_Memory_Free(memory, &block);
    *handle = nullptr;
    // The memory reference goes last, since the parts and the record itself are freed through it.
    const long released = JPM_Memory_Delete(&memory);
    if (first != 0) return first;
    return freed != 0 ? freed : released;
}

// The number is not compared with the page count here, so a page that does not exist shows up only
// in later calls. If the drop fails the old number stays, but the decompressor is gone and a
// repeated call succeeds.
long JPM_PDF_Document_Set_Page(JPM_Handle_PDF_Document_S* handle, uint64_t page) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    if (long status = mrc::handles::DropDecompressor(handle)) return status;
    handle->page = page;
    return 0;
}

// Page size and rotation come from the current page's properties, the rest from the library under
// its own numbers. The value is written only on success.
long JPM_PDF_Document_Get_Property(JPM_Handle_PDF_Document_S* handle, long id, uint64_t* value) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    if (value == nullptr) return JPM_ERROR_NULL_ARGUMENT;
    unsigned long library_id = 0;
    switch (id) {
        case JPM_PDF_DOCUMENT_PROP_TAGGING:
            return JPM_ERROR_ROTATION_OUTPUT;  // -99: tagging cannot be read back
        case JPM_PDF_DOCUMENT_PROP_PAGE_COUNT:
            library_id = 50;
            break;
        case JPM_PDF_DOCUMENT_PROP_PAGE_WIDTH:
        case JPM_PDF_DOCUMENT_PROP_PAGE_HEIGHT:
        case JPM_PDF_DOCUMENT_PROP_PAGE_ROTATION: {
            PDF_Page_Properties_S properties;
            if (long status = PageProperties(handle, &properties)) return status;
            if (id == JPM_PDF_DOCUMENT_PROP_PAGE_WIDTH)
                *value = Thousandths(properties.width);
            else if (id == JPM_PDF_DOCUMENT_PROP_PAGE_HEIGHT)
                *value = Thousandths(properties.height);
            else
                *value = properties.rotation;
            return 0;
        }
        default:
            library_id = SharedLibraryProperty(id);
            if (library_id == 0) return JPM_ERROR_PROPERTY_ID;
    }
    // The library writes an unsigned long, which has 32 bits on some platforms, so it cannot be
    // given the caller's 64-bit value directly.
    unsigned long read = 0;
    if (long status = Pdf(PDF_Document_Get_Property(handle->document, library_id, &read)))
        return status;
    *value = read;
    return 0;
}

// The writable set differs from the readable one: page count, size and rotation are refused here,
// while linearisation, private data and the version limit can be set but not read.
long JPM_PDF_Document_Set_Property(JPM_Handle_PDF_Document_S* handle, long id, uint64_t value) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    unsigned long library_id = 0;
    switch (id) {
        case JPM_PDF_DOCUMENT_PROP_LINEARISE:
            library_id = 202;
            break;
        case JPM_PDF_DOCUMENT_PROP_TAGGING:
            return Pdf(value != 0 ? PDF_Document_Add_Tagging(handle->document)
                                  : PDF_Document_Ignore_Tagging(handle->document));
        case JPM_PDF_DOCUMENT_PROP_PRIVATE_DATA:
            library_id = 110;
            break;
        case JPM_PDF_DOCUMENT_PROP_VERSION_LIMIT:
            // Whatever is asked, the limit is PDF 1.4.
            return Pdf(PDF_Document_Set_Property(handle->document, 111, 4));
        default:
            library_id = SharedLibraryProperty(id);
            if (library_id == 0) return JPM_ERROR_PROPERTY_ID;
    }
    return Pdf(
        PDF_Document_Set_Property(handle->document, library_id, static_cast<unsigned long>(value)));
}

// 0 means no level. Otherwise it is the level asked for at creation, the one the document claimed,
// or the one of a later conversion.
long JPM_PDF_Document_Get_PDF_A_Conform(const JPM_Handle_PDF_Document_S* handle) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    return static_cast<long>(handle->conformance);
}

// The document is lent, not given: the handle still owns it, and JPM_PDF_Document_End ends it.
long JPM_PDF_Document_Get_Handle(JPM_Handle_PDF_Document_S* handle, PDF_Document_S** document) {
    if (!IsDocument(handle) || handle->document == nullptr) return JPM_ERROR_BAD_HANDLE;
    if (document == nullptr) return JPM_ERROR_NULL_ARGUMENT;
    *document = handle->document;
    return 0;
}

}  // extern "C"
