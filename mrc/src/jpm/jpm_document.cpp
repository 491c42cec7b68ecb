// The JPM document handle: creation and end, the external cache,
// properties, pages, rendering and export.
#include <cstring>
#include <utility>

#include "jpm/jpm_document_record.h"
#include "runtime/data_message.h"
#include "runtime/memory_helpers.h"

using mrc::jpm::DocumentRoot;
using mrc::jpm::IsDocument;

namespace {

// Runs the document handle, a record that holds a memory object, a file, a reader, a page object
// and an optional cache. Start, New and Clone make it through NewRecord, add the parts one at a
// time and finish in HandOut, which delivers the record or releases what it holds. Calls that need
// the file's boxes read it through DocumentRoot and pass the work to the file, page or box
// functions. `file_read` spares a repeated read, so calls that add, remove or rotate a page clear
// it.
constexpr long kPropertyId = -3;
constexpr long kOutOfRange = -4;
constexpr long kNoPreview = -61;
constexpr long kDataReferenceMissing = -3000;
constexpr long kDataReferenceUnreadable = -3001;

// Takes the caller's callbacks only as a pair. If either is missing, both are replaced and both
// parameters dropped, because a block from one allocator must not go to another's free function.
long NewMemory(JPM_Memory_S** memory, JPM_Callback_Alloc alloc, void* alloc_param,
               JPM_Callback_Free free_callback, void* free_param) {
    if (alloc == nullptr || free_callback == nullptr) {
        alloc = JPM_Memory_Standard_Callback_Alloc;
        free_callback = JPM_Memory_Standard_Callback_Free;
        alloc_param = nullptr;
        free_param = nullptr;
    }
    return JPM_Memory_New(memory, alloc, alloc_param, free_callback, free_param);
}

// Releases every part of a handle, made completely or not, and the handle;
// the first failure is returned.
long Release(JPM_Handle_Document_S* document) {
    // Copied out because the record that holds the pointer is freed before the memory object is
    // let go.
    JPM_Memory_S* memory = document->memory;
    long status = 0;
    // The argument is evaluated before the test inside, so every delete runs even after one has
    // failed.
    auto keep = [&status](long s) {
        if (status == 0) status = s;
    };
    // The page object's decoders read boxes of the file: it goes first, the
    // cache before the two data objects it works through.
    keep(JPM_Page_Delete(&document->page, memory));
    keep(JPM_File_Delete(&document->file, memory));
    keep(JPM_Read_Data_Delete(&document->read_data, memory));
    keep(JPM_External_Cache_Delete(&document->cache, memory));
    keep(JPM_Read_Data_Delete(&document->cache_read, memory));
    keep(JPM_Write_Data_Delete(&document->cache_write, memory));
    document->tag = 0;
    void* block = document;
    // Freeing the record needs the memory object, so the reference taken in NewRecord is dropped
    // last.
    keep(JPM_Memory_Free(memory, &block));
    keep(JPM_Memory_Delete(&memory));
    return status;
}

// Gives the record a reference of its own on `memory`, which Release drops. The caller's reference
// is untouched, and if the new one cannot be taken the block is freed and null returned.
JPM_Handle_Document_S* NewRecord(JPM_Memory_S* memory) {
    auto* made = mrc::AllocRecord<JPM_Handle_Document_S>(memory);
    if (made == nullptr) return nullptr;
    if (JPM_Memory_Add_Ref(memory) != 0) {
        void* block = made;
        JPM_Memory_Free(memory, &block);
        return nullptr;
    }
    made->memory = memory;
    return made;
}

// Takes a reference on each of the external cache and its two data objects
// that is given. Each is recorded only once it is taken, so Release drops
// exactly those.
long ShareCache(JPM_Handle_Document_S* made, JPM_External_Cache_S* cache,
                JPM_Read_Data_S* cacheRead, JPM_Write_Data_S* cacheWrite) {
    long status = 0;
    // The status is assigned inside the test: a null object is skipped with the status still 0,
    // and the first failure keeps the later objects from being taken.
    if (cache != nullptr && (status = JPM_External_Cache_Add_Ref(cache)) == 0) made->cache = cache;
    if (status == 0 && cacheRead != nullptr && (status = JPM_Read_Data_Add_Ref(cacheRead)) == 0)
        made->cache_read = cacheRead;
    if (status == 0 && cacheWrite != nullptr && (status = JPM_Write_Data_Add_Ref(cacheWrite)) == 0)
        made->cache_write = cacheWrite;
    return status;
}

// The record's page object over `file`; one not made is out of memory.
long NewPage(JPM_Handle_Document_S* made, JPM_Read_Data_S* readData, JPM_File_S* file) {
    long status = JPM_Page_New(&made->page, made->memory, readData, file);
    if (status == 0 && made->page == nullptr) status = JPM_ERROR_OUT_OF_MEMORY;
    return status;
}

// Hands out a record made with `status`, or releases it on a failure.
long HandOut(JPM_Handle_Document_S* made, long status, JPM_Handle_Document_S** document) {
    if (status != 0) {
        // The status of the release is dropped, so that the caller learns why the making failed.
        Release(made);
        return status;
    }
    // Written once the record is complete, so a half-made one does not carry the document tag.
    made->tag = JPM_HANDLE_TAG_DOCUMENT;
    *document = made;
    return 0;
}

// Reads the file first, then asks the page object for its box; the root itself is not used.
// `remember` goes on to DocumentRoot, and is false for the rotation and for the PDF export's walk
// through the pages.
long PageBox(JPM_Handle_Document_S* document, bool remember, JPM_Box_S** box) {
    JPM_Box_S* root = nullptr;
    if (long status = DocumentRoot(document, remember, &root)) return status;
    *box = JPM_Page_Get_Box(document->page);
    if (*box != nullptr) return 0;
    return mrc::TellData(document->read_data, JPM_ERROR_NO_PAGE_BOX,
                         "there is no current page (none was chosen, or the file has none)");
}

// A page without a header box is an error here, not a null result, so callers use `phdr` without
// testing it.
long PageHeader(JPM_Handle_Document_S* document, JPM_Box_S* page, JPM_Box_S** phdr) {
    *phdr = nullptr;
    if (long status = JPM_Box_page_Get_phdr(page, document->memory, document->read_data, phdr))
        return status;
    if (*phdr != nullptr) return 0;
    // Pages count from 0 in the code and from 1 in this message: current page 0 is reported as
    // page 1.
    return mrc::TellData(document->read_data, JPM_ERROR_INVALID_ARGUMENT,
                         "page %llu has no page header box",
                         static_cast<unsigned long long>(JPM_Page_Get_Current(document->page)) + 1);
}

// The first layout object of the page, or null.
long FirstLayout(JPM_Handle_Document_S* document, JPM_Box_S* page, JPM_Box_S** lobj) {
    *lobj = nullptr;
    uint64_t count = 0;
    if (long status =
            JPM_Box_page_Get_lobj_Num(page, document->memory, document->read_data, &count))
        return status;
    if (count == 0) return 0;
    return JPM_Box_page_Get_lobj(page, document->memory, document->read_data, 0, lobj);
}

// Treats a first layout object with id 0 as the page's thumbnail. A page with no layout objects
// gives 0 for all three properties.
long ThumbnailProperty(JPM_Handle_Document_S* document, JPM_Box_S* page, long id, uint64_t* value) {
    JPM_Memory_S* memory = document->memory;
    JPM_Read_Data_S* readData = document->read_data;
    *value = 0;
    JPM_Box_S* lobj = nullptr;
    if (long status = FirstLayout(document, page, &lobj)) return status;
    if (lobj == nullptr) return 0;
    if (id == JPM_DOCUMENT_PAGE_PROP_HAS_THUMBNAIL) {
        JPM_Box_S* lhdr = nullptr;
        if (long status = JPM_Box_lobj_Get_lhdr(lobj, memory, readData, &lhdr)) return status;
        // Only an id read as 0 marks a thumbnail, so the starting value must be something else.
        uint16_t layoutId = 1;
        if (lhdr != nullptr)
            if (long status = JPM_Box_lhdr_Get_LObjID(lhdr, memory, readData, &layoutId))
                return status;
        *value = lhdr != nullptr && layoutId == 0 ? 1 : 0;
        return 0;
    }
    // The size is that of the first layout object whatever its id, so a caller has to ask for
    // HAS_THUMBNAIL to know that it is a thumbnail's.
    uint64_t width = 0, height = 0;
    if (long status =
            JPM_Box_lobj_Get_Unscaled_Width_Height(lobj, memory, readData, &width, &height))
        return status;
    JPM_Box_S* phdr = nullptr;
    if (long status = PageHeader(document, page, &phdr)) return status;
    uint16_t orientation = 1;
    if (long status = JPM_Box_phdr_Get_OR(phdr, memory, readData, &orientation)) return status;
    // Orientations 2 and 4 exchange the sides: an object 200 wide and 100 high is reported as 100
    // wide and 200 high.
    if (orientation == 2 || orientation == 4) std::swap(width, height);
    *value = id == JPM_DOCUMENT_PAGE_PROP_THUMBNAIL_WIDTH ? width : height;
    return 0;
}

}  // namespace

namespace mrc::jpm {

// With `file_read` set, the root comes from the file object with no reading. Otherwise
// JPM_File_Read runs, on each call until one passes `remember`. Passing false leaves the flag as
// it is, and a failed read leaves it clear, so the next call tries again.
long DocumentRoot(JPM_Handle_Document_S* document, bool remember, JPM_Box_S** root) {
    if (document->file_read != 0) {
        *root = JPM_File_Get_Dummy_Box(document->file);
        return 0;
    }
    if (long status = JPM_File_Read(document->file, document->memory, document->read_data, root))
        return status;
    if (remember) document->file_read = 1;
    return 0;
}

}  // namespace mrc::jpm

extern "C" {

long JPM_Document_Start(JPM_Handle_Document_S** document, JPM_Callback_Alloc alloc,
                        void* alloc_param, JPM_Callback_Free free_callback, void* free_param,
                        JPM_Callback_Read read, void* read_param) {
    return JPM_Document_Start_Heard(document, alloc, alloc_param, free_callback, free_param, read,
                                    read_param, nullptr);
}

// Makes the parts in the order they depend on each other: memory, record, reader, file, then the
// page object, which takes both reader and file. After the record, each part is made only while
// the status is 0, and HandOut then delivers or releases the lot.
long JPM_Document_Start_Heard(JPM_Handle_Document_S** document, JPM_Callback_Alloc alloc,
                              void* alloc_param, JPM_Callback_Free free_callback, void* free_param,
                              JPM_Callback_Read read, void* read_param,
                              const JPM_PDF_Message_Data_S* messages) {
    if (document == nullptr) return JPM_ERROR_BAD_HANDLE;
    *document = nullptr;
    if (read == nullptr) return JPM_ERROR_MISSING_READ;
    JPM_Memory_S* memory = nullptr;
    if (long status = NewMemory(&memory, alloc, alloc_param, free_callback, free_param))
        return status;
    JPM_Handle_Document_S* made = NewRecord(memory);
    // The record holds its own reference; this one was the creator's.
    JPM_Memory_Delete(&memory);
    if (made == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    // The pointer is kept, not the structure. Clone and the PDF export use it again, so it must
    // stay valid as long as the handle and its clones.
    made->messages = messages;
    long status = JPM_Read_Data_New(&made->read_data, made->memory, read, read_param);
    if (status == 0 && messages != nullptr)
        JPM_Read_Data_Set_Listener(made->read_data, messages->message, messages->param);
    if (status == 0) status = JPM_File_New(&made->file, made->memory);
    if (status == 0) status = NewPage(made, made->read_data, made->file);
    return HandOut(made, status, document);
}

// Makes a handle over a file the caller already has. A null document, memory or file returns 0
// with nothing made and `*document` untouched, so status 0 alone does not prove there is a handle.
// On success the caller's file reference passes to the handle, with no new one taken, and End
// drops it.
long JPM_Document_New(JPM_Handle_Document_S** document, JPM_Memory_S* memory, JPM_File_S* file,
                      JPM_External_Cache_S* cache, JPM_Read_Data_S* cache_read,
                      JPM_Write_Data_S* cache_write, JPM_Callback_Read read, void* read_param) {
    if (document == nullptr || memory == nullptr || file == nullptr) return 0;
    *document = nullptr;
    JPM_Handle_Document_S* made = NewRecord(memory);
    if (made == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    long status = ShareCache(made, cache, cache_read, cache_write);
    // Without a read callback the handle has no reader; the page object is given none in either
    // case.
    if (status == 0 && read != nullptr)
        status = JPM_Read_Data_New(&made->read_data, memory, read, read_param);
    if (status == 0) status = NewPage(made, nullptr, file);
    // A failed handle leaves the file the caller's.
    if (status == 0) made->file = file;
    return HandOut(made, status, document);
}

// The clone shares memory, cache, reader and file by reference but gets a page object of its own,
// so choosing a page in one handle does not move the other. A page added or removed through one
// changes the file of both.
long JPM_Document_Clone(JPM_Handle_Document_S* document, JPM_Handle_Document_S** clone) {
    if (!IsDocument(document)) return JPM_ERROR_BAD_HANDLE;
    if (clone == nullptr) return JPM_ERROR_NULL_ARGUMENT;
    *clone = nullptr;
    JPM_Handle_Document_S* made = NewRecord(document->memory);
    if (made == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    made->messages = document->messages;  // it reads through the same, heard input
    // Like the cache, each reference is recorded only once it is taken.
    long status = ShareCache(made, document->cache, document->cache_read, document->cache_write);
    if (status == 0 && document->read_data != nullptr &&
        (status = JPM_Read_Data_Add_Ref(document->read_data)) == 0)
        made->read_data = document->read_data;
    if (status == 0 && (status = JPM_File_Add_Ref(document->file)) == 0)
        made->file = document->file;
    // The clone reads lazily loaded data through the shared input.
    if (status == 0) status = NewPage(made, made->read_data, made->file);
    return HandOut(made, status, clone);
}

long JPM_Document_End(JPM_Handle_Document_S** document) {
    if (document == nullptr || !IsDocument(*document)) return JPM_ERROR_BAD_HANDLE;
    // The record is gone even when a part reported a failure, so the caller's pointer is nulled
    // whatever the status.
    const long status = Release(*document);
    *document = nullptr;
    return status;
}

long JPM_Document_Use_External_Cache(JPM_Handle_Document_S* document, JPM_Callback_Write write,
                                     void* write_param, JPM_Callback_Read read, void* read_param) {
    if (!IsDocument(document)) return JPM_ERROR_BAD_HANDLE;
    if (write == nullptr) return JPM_ERROR_MISSING_WRITE;
    if (read == nullptr) return JPM_ERROR_MISSING_READ;
    // A handle takes one cache for its life, and a clone inherits it; a second call fails before
    // anything is made.
    if (document->cache != nullptr) return JPM_ERROR_CACHE_ALREADY_SET;
    JPM_Memory_S* memory = document->memory;
    JPM_Read_Data_S* readData = nullptr;
    JPM_Write_Data_S* writeData = nullptr;
    JPM_External_Cache_S* cache = nullptr;
    // The new objects stay in locals until the file accepts the cache, so a failure deletes them
    // and the handle's fields remain as they were.
    long status = JPM_Read_Data_New(&readData, memory, read, read_param);
    if (status == 0) status = JPM_Write_Data_New(&writeData, memory, write, write_param);
    if (status == 0) status = JPM_External_Cache_New(&cache, memory, readData, writeData, 0);
    if (status == 0 && cache == nullptr) status = JPM_ERROR_OUT_OF_MEMORY;
    if (status == 0)
        status = JPM_File_Set_Cache_Style(document->file, document->read_data, memory, 2, cache);
    if (status != 0) {
        // The cache goes before the reader and writer it was made over, as in Release. Those not
        // made are still null.
        JPM_External_Cache_Delete(&cache, memory);
        JPM_Write_Data_Delete(&writeData, memory);
        JPM_Read_Data_Delete(&readData, memory);
        return status;
    }
    document->cache = cache;
    document->cache_read = readData;
    document->cache_write = writeData;
    return 0;
}

long JPM_Document_Set_Property(JPM_Handle_Document_S* document, long id, uint64_t value) {
    if (!IsDocument(document)) return JPM_ERROR_BAD_HANDLE;
    // The output form is the one property that can be set here; it takes 0, 1 or 2 and is read
    // back when a page is decompressed.
    if (id != JPM_DOCUMENT_PROP_OUTPUT_FORM) return kPropertyId;
    if (value > 2) return kOutOfRange;
    return JPM_File_Set_Property(document->file, id, value);
}

// Sorts the ids by where their answer lives: the page object, a sub-box of the file, the root box
// or the file object. All but the output form need the file read first.
long JPM_Document_Get_Property(JPM_Handle_Document_S* document, long id, uint64_t* value) {
    if (!IsDocument(document)) return JPM_ERROR_BAD_HANDLE;
    if (value == nullptr) return JPM_ERROR_NULL_ARGUMENT;
    JPM_Memory_S* memory = document->memory;
    JPM_Read_Data_S* readData = document->read_data;
    JPM_Box_S* root = nullptr;
    switch (id) {
        case JPM_DOCUMENT_PROP_PAGES: {
            if (long status = DocumentRoot(document, true, &root)) return status;
            uint64_t count = 0;
            // The two accepted failures return 0 like a full count, so the number given can be
            // lower than the number of pages the document lists.
            const long status =
                JPM_Page_Get_Count(document->page, memory, readData, document->file, &count);
            // Pages in another file that cannot be had: those counted so far.
            if (status != 0 && status != kDataReferenceMissing &&
                status != kDataReferenceUnreadable)
                return status;
            *value = count;
            return 0;
        }
        case JPM_DOCUMENT_PROP_SC:
        case JPM_DOCUMENT_PROP_MASK_CODERS:
        case JPM_DOCUMENT_PROP_IMAGE_CODERS:
        case JPM_DOCUMENT_PROP_P:
        case JPM_DOCUMENT_PROP_IPR:
        case JPM_DOCUMENT_PROP_BRANDS: {
            if (long status = DocumentRoot(document, true, &root)) return status;
            JPM_Box_S* box = nullptr;
            // Brands come from the ftyp box and the other five properties from mhdr; a file
            // without the box needed fails with that box's own error.
            const bool brands = id == JPM_DOCUMENT_PROP_BRANDS;
            if (long status = brands ? JPM_Box_file_Get_ftyp(root, memory, readData, &box)
                                     : JPM_Box_file_Get_mhdr(root, memory, readData, &box))
                return status;
            if (box == nullptr) return brands ? JPM_ERROR_NO_FTYP : JPM_ERROR_NO_MHDR;
            *value = 0;
            return brands ? JPM_Box_ftyp_Get_Property(box, memory, readData, id, value)
                          : JPM_Box_mhdr_Get_Property(box, memory, readData, id, value);
        }
        case JPM_DOCUMENT_PROP_HAS_PREVIEW:
        case JPM_ROOT_PROPERTY_LBL_COUNT:
        case JPM_ROOT_PROPERTY_XML_COUNT:
        case JPM_ROOT_PROPERTY_UUID_COUNT:
        case JPM_ROOT_PROPERTY_JP2I_COUNT:
        case JPM_ROOT_PROPERTY_IPTC_COUNT:
            if (long status = DocumentRoot(document, true, &root)) return status;
            *value = 0;
            return JPM_Box_file_Get_Property(root, memory, readData, id, value);
        case JPM_DOCUMENT_PROP_OUTPUT_FORM:
            return JPM_File_Get_Property(document->file, id, value);
        default:
            return kPropertyId;
    }
}

long JPM_Document_Get_Preview_Property(JPM_Handle_Document_S* document, long id, uint64_t* value) {
    if (!IsDocument(document)) return JPM_ERROR_BAD_HANDLE;
    if (value == nullptr) return JPM_ERROR_NULL_ARGUMENT;
    // A range test, so the preview ids have to stay consecutive, with COLOURSPACE the lowest and
    // BITS the highest.
    if (id < JPM_ROOT_PROPERTY_PREVIEW_COLOURSPACE || id > JPM_ROOT_PROPERTY_PREVIEW_BITS)
        return kPropertyId;
    JPM_Box_S* root = nullptr;
    if (long status = DocumentRoot(document, true, &root)) return status;
    return JPM_Box_file_Get_Property(root, document->memory, document->read_data, id, value);
}

long JPM_Document_Set_Page_Property(JPM_Handle_Document_S* document, long id, uint64_t value) {
    if (!IsDocument(document)) return JPM_ERROR_BAD_HANDLE;
    return JPM_Page_Set_PDF_Property(document->page, id, value);
}

long JPM_Document_Get_Page_Property(JPM_Handle_Document_S* document, long id, uint64_t* value) {
    if (!IsDocument(document)) return JPM_ERROR_BAD_HANDLE;
    if (value == nullptr) return JPM_ERROR_NULL_ARGUMENT;
    JPM_Box_S* page = nullptr;
    // Comes before the switch, so every property, the constant zero and unknown ids included,
    // needs a current page.
    if (long status = PageBox(document, true, &page)) return status;
    JPM_Memory_S* memory = document->memory;
    JPM_Read_Data_S* readData = document->read_data;
    switch (id) {
        case JPM_PAGE_PROPERTY_WIDTH:
        case JPM_PAGE_PROPERTY_HEIGHT:
        case JPM_PAGE_PROPERTY_QUARTER_TURNS:
        case JPM_PAGE_PROPERTY_LAYOUT_OBJECTS: {
            JPM_Box_S* phdr = nullptr;
            if (long status = PageHeader(document, page, &phdr)) return status;
            *value = 0;
            if (long status = JPM_Box_phdr_Get_Property(phdr, memory, readData, id, value))
                return status;
            // The header's number includes the thumbnail, which is taken off: 5 objects of which
            // the first has id 0 give 4. A number of 0 returns early, so the unsigned subtraction
            // cannot wrap.
            if (id != JPM_PAGE_PROPERTY_LAYOUT_OBJECTS || *value == 0) return 0;
            uint64_t thumbnail = 0;
            if (long status = ThumbnailProperty(document, page,
                                                JPM_DOCUMENT_PAGE_PROP_HAS_THUMBNAIL, &thumbnail))
                return status;
            *value -= thumbnail;
            return 0;
        }
        case JPM_PAGE_PROPERTY_COLOURSPACE:
        case JPM_PAGE_PROPERTY_BITS_PER_SAMPLE:
        case JPM_PAGE_PROPERTY_SIZE:
        case JPM_PAGE_PROPERTY_LABELS:
        case JPM_PAGE_PROPERTY_XML:
        case JPM_PAGE_PROPERTY_UUID:
        case JPM_PAGE_PROPERTY_IPR:
        case JPM_PAGE_PROPERTY_IPTC:
            *value = 0;
            return JPM_Box_page_Get_Property(page, memory, readData, id, value);
        case JPM_DOCUMENT_PAGE_PROP_ZERO:
            *value = 0;
            return 0;
        case JPM_DOCUMENT_PAGE_PROP_HAS_THUMBNAIL:
        case JPM_DOCUMENT_PAGE_PROP_THUMBNAIL_WIDTH:
        case JPM_DOCUMENT_PAGE_PROP_THUMBNAIL_HEIGHT:
            return ThumbnailProperty(document, page, id, value);
        // The PDF export walks the same ids, 8003 to 8005, for each page, so a change to this
        // range has to be made in both places.
        case 8003:
        case 8004:
        case 8005:
            return JPM_Page_Get_PDF_Property(document->page, id, value);
        default:
            return kPropertyId;
    }
}

long JPM_Document_Get_Page_Resolution(JPM_Handle_Document_S* document,
                                      JPM_DPM_Resolution* resolution, long kind) {
    if (!IsDocument(document)) return JPM_ERROR_BAD_HANDLE;
    if (resolution == nullptr) return JPM_ERROR_NULL_ARGUMENT;
    // Tested before the page is looked up, so a bad kind is reported even with no current page.
    if (kind != 0 && kind != 1) return JPM_ERROR_RESOLUTION_KIND;
    JPM_Box_S* page = nullptr;
    if (long status = PageBox(document, true, &page)) return status;
    return JPM_Box_page_Get_Resolution(page, document->memory, document->read_data, resolution,
                                       kind);
}

long JPM_Document_Get_Preview_Resolution(JPM_Handle_Document_S* document,
                                         JPM_DPM_Resolution* resolution, long kind) {
    if (!IsDocument(document)) return JPM_ERROR_BAD_HANDLE;
    if (resolution == nullptr) return JPM_ERROR_NULL_ARGUMENT;
    if (kind != 0 && kind != 1) return JPM_ERROR_RESOLUTION_KIND;
    JPM_Box_S* root = nullptr;
    if (long status = DocumentRoot(document, true, &root)) return status;
    JPM_Box_S* jp2h = nullptr;
    if (long status = JPM_Box_file_Get_jp2h(root, document->memory, document->read_data, &jp2h))
        return status;
    if (jp2h == nullptr) return kNoPreview;
    return JPM_Box_jp2h_Get_Resolution(jp2h, document->memory, document->read_data, resolution,
                                       kind);
}

long JPM_Document_Get_Layout_Property(JPM_Handle_Document_S* document, uint64_t index, long id,
                                      uint64_t* value) {
    if (!IsDocument(document)) return JPM_ERROR_BAD_HANDLE;
    if (value == nullptr) return JPM_ERROR_NULL_ARGUMENT;
    // The page object answers this, and takes the render mode below, without a read through
    // DocumentRoot first.
    return JPM_Page_Get_Layout_Property(document->page, index, id, value);
}

long JPM_Document_Set_Layout_Render_Mode(JPM_Handle_Document_S* document, uint64_t index,
                                         long mode) {
    if (!IsDocument(document)) return JPM_ERROR_BAD_HANDLE;
    return JPM_Page_Set_Layout_Render_Mode(document->page, index, mode);
}

// `n` counts from 0. Unlike the property getters this makes no DocumentRoot call; the page object
// is handed the file and the reader instead.
long JPM_Document_Set_Page(JPM_Handle_Document_S* document, uint64_t n) {
    if (!IsDocument(document)) return JPM_ERROR_BAD_HANDLE;
    return JPM_Page_Set_To_Num(document->page, document->memory, document->read_data,
                               document->file, n);
}

// After the last page this gives JPM_ERROR_NO_NEXT_PAGE, which the PDF export relies on to end its
// loop.
long JPM_Document_Set_Page_To_Next(JPM_Handle_Document_S* document) {
    if (!IsDocument(document)) return JPM_ERROR_BAD_HANDLE;
    return JPM_Page_Set_To_Next(document->page, document->memory, document->read_data,
                                document->file);
}

long JPM_Document_Set_Page_To_Previous(JPM_Handle_Document_S* document) {
    if (!IsDocument(document)) return JPM_ERROR_BAD_HANDLE;
    return JPM_Page_Set_To_Previous(document->page, document->memory, document->read_data,
                                    document->file);
}

long JPM_Document_Delete_Page(JPM_Handle_Document_S* document, uint64_t n) {
    if (!IsDocument(document)) return JPM_ERROR_BAD_HANDLE;
    // Cleared before the removal, so the next call that needs the root reads the file again
    // whether or not the removal succeeds.
    document->file_read = 0;
    return JPM_Page_Remove(document->page, document->memory, document->read_data, document->file,
                           n);
}

long JPM_Document_Rotate_Page(JPM_Handle_Document_S* document, uint64_t quarter_turns) {
    if (!IsDocument(document)) return JPM_ERROR_BAD_HANDLE;
    // Zero turns succeed even with no current page. Four or more are refused rather than reduced
    // to a remainder, so 5 is not taken as 1.
    if (quarter_turns == 0) return 0;
    if (quarter_turns > 3) return kOutOfRange;
    JPM_Box_S* page = nullptr;
    // Not remembered, as the flag is cleared below. That happens only once the page and its header
    // are known to exist, and before the header changes.
    if (long status = PageBox(document, false, &page)) return status;
    JPM_Box_S* phdr = nullptr;
    if (long status = PageHeader(document, page, &phdr)) return status;
    document->file_read = 0;
    return JPM_Box_phdr_Rotate_Page(phdr, document->memory, document->read_data,
                                    static_cast<long>(quarter_turns));
}

// The null passed before the target's page object is the location: it makes this a copy, where the
// next function passes one to add a reference. The source is read but its `file_read` is left as
// found; the target's is cleared because its pages are about to change.
long JPM_Document_Add_External_Page_As_Copy(JPM_Handle_Document_S* target,
                                            JPM_Handle_Document_S* source, uint64_t source_page,
                                            uint64_t position) {
    if (!IsDocument(target) || !IsDocument(source)) return JPM_ERROR_BAD_HANDLE;
    JPM_Box_S* root = nullptr;
    if (long status = DocumentRoot(source, false, &root)) return status;
    target->file_read = 0;
    return JPM_Page_Copy(source->page, source->memory, source->read_data, source->file, source,
                         source_page, nullptr, target->page, target->memory, target->read_data,
                         target->file, target->cache, position);
}

long JPM_Document_Add_External_Page_As_Reference(JPM_Handle_Document_S* target,
                                                 JPM_Handle_Document_S* source,
                                                 const char* location, uint64_t source_page,
                                                 uint64_t position) {
    if (!IsDocument(target) || !IsDocument(source)) return JPM_ERROR_BAD_HANDLE;
    // Refused here because JPM_Page_Copy would take a null location as a request for a copy.
    if (location == nullptr) return JPM_ERROR_NULL_ARGUMENT;
    JPM_Box_S* root = nullptr;
    if (long status = DocumentRoot(source, false, &root)) return status;
    target->file_read = 0;
    return JPM_Page_Copy(source->page, source->memory, source->read_data, source->file, source,
                         source_page, location, target->page, target->memory, target->read_data,
                         target->file, target->cache, position);
}

long JPM_Document_Decompress_Page(JPM_Handle_Document_S* document, uint64_t numerator,
                                  uint64_t denominator, JPM_Callback_Line line, void* param,
                                  uint64_t x0, uint64_t x1, uint64_t y0, uint64_t y1) {
    if (!IsDocument(document)) return JPM_ERROR_BAD_HANDLE;
    if (line == nullptr) return JPM_ERROR_NO_OUTPUT;
    // The scale is the fraction of these two, so neither may be 0; this is settled before any
    // reading.
    if (numerator == 0 || denominator == 0) return JPM_ERROR_ZERO_SCALE;
    JPM_Box_S* root = nullptr;
    if (long status = DocumentRoot(document, true, &root)) return status;
    // The output form is kept on the file object, so clones, which share the file, share the form
    // too.
    uint64_t form = 0;
    if (long status = JPM_File_Get_Property(document->file, JPM_FILE_PROPERTY_OUTPUT_FORM, &form))
        return status;
    // The order is both x bounds, then both y bounds, not corner by corner.
    uint64_t region[4] = {x0, x1, y0, y1};
    return JPM_Page_Merge(document->page, document->memory, document->read_data, numerator,
                          denominator, region, line, param, static_cast<long>(form));
}

// The thumbnail offers no scale, region or output form; otherwise the path is that of a page.
long JPM_Document_Decompress_Page_Thumbnail(JPM_Handle_Document_S* document, JPM_Callback_Line line,
                                            void* param) {
    if (!IsDocument(document)) return JPM_ERROR_BAD_HANDLE;
    if (line == nullptr) return JPM_ERROR_NO_OUTPUT;
    JPM_Box_S* root = nullptr;
    if (long status = DocumentRoot(document, true, &root)) return status;
    return JPM_Page_Merge_Thumbnail(document->page, document->memory, document->read_data, line,
                                    param);
}

long JPM_Document_Decompress_Preview(JPM_Handle_Document_S* document, uint64_t numerator,
                                     uint64_t denominator, JPM_Callback_Line line, void* param) {
    if (!IsDocument(document)) return JPM_ERROR_BAD_HANDLE;
    if (line == nullptr) return JPM_ERROR_NO_OUTPUT;
    if (numerator == 0 || denominator == 0) return JPM_ERROR_ZERO_SCALE;
    JPM_Memory_S* memory = document->memory;
    JPM_Read_Data_S* readData = document->read_data;
    JPM_Box_S* root = nullptr;
    if (long status = DocumentRoot(document, true, &root)) return status;
    JPM_Box_S* jp2h = nullptr;
    if (long status = JPM_Box_file_Get_jp2h(root, memory, readData, &jp2h)) return status;
    if (jp2h == nullptr) return kNoPreview;
    JPM_Box_S* codestream = nullptr;
    // Whatever the reason, a first codestream that cannot be had is reported as no preview, and
    // the status of the lookup is dropped.
    if (JPM_Box_file_Get_jp2c(root, memory, readData, 0, &codestream) != 0 || codestream == nullptr)
        return kNoPreview;
    JPM_Object_Image_S* image = nullptr;
    JPM_Scale_S* scaler = nullptr;
    // Decodes, makes the scaler, then scales to the caller's lines, each step waiting for the one
    // before. Both objects are deleted on every path from here, and are null when not made.
    long status = JPM_Preview_Decode(&image, memory, readData, jp2h, codestream);
    if (status == 0) status = JPM_Scale_New(&scaler, memory);
    if (status == 0)
        status = JPM_Preview_Scale(image, scaler, numerator, denominator, memory, line, param);
    const long scaled = JPM_Scale_Delete(&scaler, memory);
    const long freed = JPM_Object_Image_Delete(&image, memory);
    // The first failure wins: decoding or scaling, then deleting the scaler, then deleting the
    // image.
    if (status == 0) status = scaled;
    return status != 0 ? status : freed;
}

long JPM_Document_Export_Document(JPM_Handle_Document_S* document, JPM_Callback_Write write,
                                  void* param) {
    if (!IsDocument(document)) return JPM_ERROR_BAD_HANDLE;
    if (write == nullptr) return JPM_ERROR_MISSING_WRITE;
    JPM_Write_Data_S* writeData = nullptr;
    long status = JPM_Write_Data_New(&writeData, document->memory, write, param);
    if (status == 0)
        status = JPM_File_Write(document->file, document->memory, document->read_data, writeData);
    // Runs after a failed write too, but its own status is returned only when the write succeeded.
    const long freed = JPM_Write_Data_Delete(&writeData, document->memory);
    return status != 0 ? status : freed;
}

// Makes a temporary file from the document's own, without pages, gives it page `n` as its first
// and writes it out. The temporary file and the writer are deleted on success and failure alike,
// and the document keeps its pages.
long JPM_Document_Export_Page(JPM_Handle_Document_S* document, uint64_t n, JPM_Callback_Write write,
                              void* param) {
    if (!IsDocument(document)) return JPM_ERROR_BAD_HANDLE;
    if (write == nullptr) return JPM_ERROR_MISSING_WRITE;
    JPM_Memory_S* memory = document->memory;
    JPM_File_S* single = nullptr;
    JPM_Write_Data_S* writeData = nullptr;
    long status = JPM_File_Create_With_No_Pages(document->file, memory, &single);
    if (status == 0 && single == nullptr) status = JPM_ERROR_OUT_OF_MEMORY;
    if (status == 0)
        status = JPM_Page_Add_First_Page(document->page, memory, document->read_data,
                                         document->file, document, n, single);
    if (status == 0) status = JPM_Write_Data_New(&writeData, memory, write, param);
    // The new file holds no data of its own input: every box was made here.
    if (status == 0) status = JPM_File_Write(single, memory, nullptr, writeData);
    const long released = JPM_Write_Data_Delete(&writeData, memory);
    const long deleted = JPM_File_Delete(&single, memory);
    if (status == 0) status = released;
    return status != 0 ? status : deleted;
}

// Walks the pages by making each one current in turn, so the page current on entry is noted and
// set again at the end. `*pdf` is given only when both the walk and that last step succeed, while
// `flags` gathers the bits of each page tried, even if the export then fails.
long JPM_Document_Export_PDF_Document_Ex(JPM_Handle_Document_S* document,
                                         JPM_Handle_PDF_Document_S** pdf, unsigned long* flags,
                                         long level) {
    if (!IsDocument(document)) return JPM_ERROR_BAD_HANDLE;
    if (pdf == nullptr || flags == nullptr) return JPM_ERROR_NULL_ARGUMENT;
    *pdf = nullptr;
    *flags = 0;
    JPM_Memory_S* memory = document->memory;
    const uint64_t remembered = JPM_Page_Get_Current(document->page);
    JPM_Handle_PDF_Document_S* made = nullptr;
    long status = JPM_PDF_Document_New_Empty_Heard(&made, memory, level, document->messages);
    if (status == 0 && made == nullptr) status = JPM_ERROR_OUT_OF_MEMORY;
    if (status == 0) status = JPM_Document_Set_Page(document, 0);
    // PDF/A-1 has no optional content and no user unit.
    const bool pdfa1 = level == 1 || level == 2;
    // Ends on a failure or on the break after the last page; `i` is the page's place in the PDF. A
    // document with no page fails in PageBox at the latest, rather than giving an empty PDF.
    for (uint64_t i = 0; status == 0; ++i) {
        JPM_Box_S* page = nullptr;
        status = PageBox(document, false, &page);
        // Fresh zeros for each page. Id 8003 fills options[0] and 8005 fills options[2]; at level
        // 1 or 2 the loop is skipped and all three stay 0.
        uint64_t options[3] = {0, 0, 0};
        for (long id = 8003; status == 0 && !pdfa1 && id <= 8005; ++id)
            status = JPM_Page_Get_PDF_Property(document->page, id, &options[id - 8003]);
        unsigned long pageFlags = 0;
        if (status == 0)
            status = JPM_PDF_Document_Add_JPM_Page(
                made, i, page, memory, document->read_data, static_cast<unsigned char>(options[0]),
                static_cast<unsigned char>(options[1]), static_cast<unsigned char>(options[2]),
                &pageFlags);
        *flags |= pageFlags;
        if (status == 0) {
            status = JPM_Document_Set_Page_To_Next(document);
            if (status == JPM_ERROR_NO_NEXT_PAGE) break;
        }
    }
    // Running out of pages is the normal end, not a failure.
    if (status == JPM_ERROR_NO_NEXT_PAGE) status = 0;
    // The caller's page is current again, after a failure too.
    const long restored = JPM_Document_Set_Page(document, remembered);
    // If the old page cannot be set again, an otherwise good export fails as well, and the PDF is
    // ended, not handed out.
    if (status == 0) status = restored;
    if (status != 0) {
        if (made != nullptr) JPM_PDF_Document_End(&made);
        return status;
    }
    *pdf = made;
    return 0;
}

long JPM_Document_Export_PDF_Document(JPM_Handle_Document_S* document,
                                      JPM_Handle_PDF_Document_S** pdf, unsigned long* flags) {
    // Level 0 is neither of the PDF/A-1 levels, so the page options are carried over.
    return JPM_Document_Export_PDF_Document_Ex(document, pdf, flags, 0);
}

// This and the three getters below lend their pointers: no reference is added, so the caller must
// not delete what it gets or count on it after the handle ends. A null handle gives null, and no
// other check is made.
JPM_Page_S* JPM_Document_Get_Page(JPM_Handle_Document_S* document) {
    return document != nullptr ? document->page : nullptr;
}

JPM_File_S* JPM_Document_Get_File(JPM_Handle_Document_S* document) {
    return document != nullptr ? document->file : nullptr;
}

JPM_External_Cache_S* JPM_Document_Get_External_Cache(JPM_Handle_Document_S* document) {
    return document != nullptr ? document->cache : nullptr;
}

JPM_Memory_S* JPM_Document_Get_Memory(JPM_Handle_Document_S* document) {
    return document != nullptr ? document->memory : nullptr;
}

}  // extern "C"
