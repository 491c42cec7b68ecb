// The compression handle: its life cycle, setters, and the page routes that
// drive the page pipeline.
#include <cstring>

#include "handles/handles_internal.h"
#include "mrc/decoders.h"
#include "runtime/memory_helpers.h"

using mrc::handles::IsCompress;
using mrc::handles::NewHandleMemory;

namespace {

// Owns the compression handle and runs pages through the pipeline held in its properties. Start
// creates a memory object, the handle record and the properties; the setters validate their
// arguments and store into those properties, which the page routes later check and read. Each page
// route pulls rows from an input callback and delivers a PDF document, segmented rows or
// codestreams. Recoding joins both directions: a decoder fills a page buffer through one row
// callback, and the compressor drains it through another.
constexpr unsigned long kOutputJpmCheck = JPM_CODER_OUTPUT_JPM;  // segmentation only
constexpr unsigned long kOutputPdfCheck = JPM_CODER_OUTPUT_PDF;
// In this segmentation mode the page routes below drop the foreground and mask outputs and keep
// the background.
constexpr long kSegmentationNoMask = 4;
constexpr long kBitonal = 20;
constexpr long kGrey = 30;
// These two are also returned when the page size of a recode is zero or overflows, not just for a
// bad row.
constexpr long kRowOutsideWidth = -8;
constexpr long kRowOutsideHeight = -9;

// The decoded page of JPM_Recode_Image: `components` bytes a pixel.
struct RecodeBuffer {
    // Allocated and freed by JPM_Recode_Image; the row callbacks only borrow it.
    unsigned char* data;
    uint64_t width, height, row_size, components;
    // Describes the decoder's rows, not this buffer: the decoder delivers packed bits, but the
    // buffer still holds a byte a pixel.
    bool bitonal;
};

// Shared by both row callbacks, so that no copy leaves the buffer. A row must carry all components
// at once, but may cover just part of the width.
long CheckRow(const RecodeBuffer& buffer, uint64_t first_component, uint64_t last_component,
              uint64_t row, uint64_t first_pixel, uint64_t count) {
    if (first_component != 0 || last_component + 1 != buffer.components)
        return JPM_ERROR_ROW_COMPONENTS;
    if (row >= buffer.height) return kRowOutsideHeight;
    uint64_t end = 0;
    // The end is exclusive: at width 100, pixels 90 with count 10 end at 100 and pass, while count
    // 11 is refused. The checked addition keeps a huge count from wrapping to a small end.
    if (!mrc::CheckedAdd(first_pixel, count, &end) || end > buffer.width) return kRowOutsideWidth;
    return 0;
}

// Decoder side of a recode: stores one row, or a piece of one, at its place in the page buffer. A
// nonzero status is returned to the decoder.
long TakeDecodedRow(const unsigned char* line, uint64_t first_component, uint64_t last_component,
                    uint64_t row, uint64_t first_pixel, uint64_t count, void* param) {
    auto* buffer = static_cast<RecodeBuffer*>(param);
    if (long status = CheckRow(*buffer, first_component, last_component, row, first_pixel, count))
        return status;
    unsigned char* target =
        buffer->data + row * buffer->row_size + first_pixel * buffer->components;
    // Pixel x sits in byte x / 8 under mask 0x80 >> (x % 8): pixel 10 is in byte 1 under 0x20.
    // Bits count from the start of `line`, not from first_pixel.
    if (buffer->bitonal) {
        // Packed, most significant bit first, 1 = black; spread to a byte a pixel.
        for (uint64_t x = 0; x < count; ++x)
            target[x] = (line[x >> 3] & (0x80u >> (x & 7))) != 0 ? 0xFF : 0x00;
    } else {
        std::memcpy(target, line, count * buffer->components);
    }
    return 0;
}

// Compressor side of a recode: copies the requested span out of the page buffer. It leaves the
// buffer unchanged, so rows may be asked for in any order or more than once.
long GiveRow(unsigned char* line, uint64_t first_component, uint64_t last_component, uint64_t row,
             uint64_t first_pixel, uint64_t count, void* param) {
    auto* buffer = static_cast<RecodeBuffer*>(param);
    if (long status = CheckRow(*buffer, first_component, last_component, row, first_pixel, count))
        return status;
    // No unpacking here: one-bit pages were already spread to a byte a pixel when they were
    // stored.
    std::memcpy(line, buffer->data + row * buffer->row_size + first_pixel * buffer->components,
                count * buffer->components);
    return 0;
}

}  // namespace

extern "C" {

// Builds the memory object first, since the record and the properties are allocated from it.
// *handle is cleared early and set only at the end, so a failed start leaves it null.
long JPM_Compress_Start(JPM_Handle_Compress_S** handle, JPM_Callback_Alloc alloc, void* alloc_param,
                        JPM_Callback_Free free_callback, void* free_param, JPM_Callback_Read read,
                        void* read_param) {
    if (handle == nullptr) return JPM_ERROR_BAD_HANDLE;
    *handle = nullptr;
    JPM_Memory_S* memory = nullptr;
    if (long status = NewHandleMemory(&memory, alloc, alloc_param, free_callback, free_param))
        return status;
    auto* created = mrc::AllocRecord<JPM_Handle_Compress_S>(memory);
    if (created == nullptr) {
        JPM_Memory_Delete(&memory);
        return JPM_ERROR_OUT_OF_MEMORY;
    }
    // Zeroing leaves the cache and its two data objects null, which is how the JPM page route
    // recognises that no external cache is set.
    std::memset(created, 0, sizeof(*created));
    created->memory = memory;
    // Unwinds in reverse order: the record goes back to the memory object before that object is
    // itself deleted.
    if (long status = JPM_Props_Compress_New(&created->properties, memory)) {
        void* block = created;
        JPM_Memory_Free(memory, &block);
        JPM_Memory_Delete(&memory);
        return status;
    }
    created->read = read;
    created->read_param = read_param;
    // The tag is what marks the record as a compression handle, so it is written once everything
    // else is in place.
    created->tag = JPM_HANDLE_TAG_COMPRESS;
    *handle = created;
    return 0;
}

// Takes the handle apart and nulls the caller's pointer. The returned status covers just the last
// two steps, freeing the record and then the memory object; the results of the earlier deletions
// are not passed on.
long JPM_Compress_End(JPM_Handle_Compress_S** handle) {
    if (handle == nullptr || !IsCompress(*handle)) return JPM_ERROR_BAD_HANDLE;
    JPM_Handle_Compress_S* record = *handle;
    // Copied out because the memory object is still needed after the record that points to it has
    // been freed.
    JPM_Memory_S* memory = record->memory;
    // The cache reads and writes through the two data objects: it goes first.
    JPM_Props_Compress_Delete(&record->properties, memory);
    JPM_External_Cache_Delete(&record->cache, memory);
    JPM_Read_Data_Delete(&record->read_data, memory);
    JPM_Write_Data_Delete(&record->write_data, memory);
    // Cleared while the record is still allocated, so that it no longer carries the mark of a live
    // handle.
    record->tag = 0;
    void* block = record;
    const long freed = JPM_Memory_Free(memory, &block);
    *handle = nullptr;
    const long released = JPM_Memory_Delete(&memory);
    return freed != 0 ? freed : released;
}

long JPM_Compress_Set_Property(JPM_Handle_Compress_S* handle, long id, uint64_t value) {
    if (!IsCompress(handle)) return JPM_ERROR_BAD_HANDLE;
    // The id is checked here first, so ids that are not compression properties get
    // JPM_ERROR_PROPERTY_ID and never reach the property store.
    if (JPM_Props_Compress_Check_Compression_Property(id) != 0) return JPM_ERROR_PROPERTY_ID;
    return JPM_Props_Compress_Set(handle->properties, id, value);
}

long JPM_Compress_Get_Property(JPM_Handle_Compress_S* handle, long id, uint64_t* value) {
    if (!IsCompress(handle)) return JPM_ERROR_BAD_HANDLE;
    if (value == nullptr) return JPM_ERROR_NULL_ARGUMENT;
    if (JPM_Props_Compress_Check_Compression_Property(id) != 0) return JPM_ERROR_PROPERTY_ID;
    return JPM_Props_Compress_Get(handle->properties, id, value);
}

long JPM_Compress_Set_Resolution(JPM_Handle_Compress_S* handle,
                                 const JPM_DPM_Resolution* resolution, long kind) {
    if (!IsCompress(handle)) return JPM_ERROR_BAD_HANDLE;
    if (resolution == nullptr) return JPM_ERROR_NULL_ARGUMENT;
    // Just 0 and 1 are valid kinds; anything else is refused before the properties are touched.
    if (kind < 0 || kind > 1) return JPM_ERROR_RESOLUTION_KIND;
    return JPM_Props_Compress_Resolution_Set(handle->properties, resolution, kind);
}

long JPM_PDF_Compress_Set_PDF_A_Conform_Ex(JPM_Handle_Compress_S* handle, long conformance) {
    if (!IsCompress(handle)) return JPM_ERROR_BAD_HANDLE;
    // Accepts the levels 1 to 8; the variant without a level below passes 2.
    if (conformance < 1 || conformance > 8) return JPM_ERROR_PDFA_CHANGE;
    return JPM_Props_Compress_Set_PDF_A_Conform(handle->properties, conformance);
}

long JPM_PDF_Compress_Set_PDF_A_Conform(JPM_Handle_Compress_S* handle) {
    return JPM_PDF_Compress_Set_PDF_A_Conform_Ex(handle, 2);
}

long JPM_Compress_Set_ICC(JPM_Handle_Compress_S* handle, const unsigned char* profile,
                          uint64_t length) {
    if (!IsCompress(handle)) return JPM_ERROR_BAD_HANDLE;
    if (profile == nullptr) return JPM_ERROR_NULL_ARGUMENT;
    return JPM_Props_Compress_Set_ICC(handle->properties, handle->memory, profile, length);
}

long JPM_Compress_Set_Mask_Callback(JPM_Handle_Compress_S* handle, JPM_Callback_Line callback,
                                    void* param) {
    if (!IsCompress(handle)) return JPM_ERROR_BAD_HANDLE;
    return JPM_Props_Compress_Set_Mask_Callback(handle->properties, callback, param);
}

long JPM_Compress_Set_Bitonal_Fax_Callbacks(JPM_Handle_Compress_S* handle, JPM_Callback_Write write,
                                            void* param) {
    if (!IsCompress(handle)) return JPM_ERROR_BAD_HANDLE;
    if (write == nullptr) return JPM_ERROR_MISSING_WRITE;
    return JPM_Props_Compress_Set_Export_Fax(handle->properties, handle->memory, write, param);
}

// Installs or replaces the external cache. The new reader, writer and cache are completed before
// the old set is touched, so a failure while building leaves the handle with the cache it had.
long JPM_Compress_Use_External_Cache(JPM_Handle_Compress_S* handle, JPM_Callback_Write write,
                                     void* write_param, JPM_Callback_Read read, void* read_param) {
    if (!IsCompress(handle)) return JPM_ERROR_BAD_HANDLE;
    if (write == nullptr) return JPM_ERROR_MISSING_WRITE;
    if (read == nullptr) return JPM_ERROR_MISSING_READ;
    JPM_Memory_S* memory = handle->memory;
    JPM_Read_Data_S* read_data = nullptr;
    JPM_Write_Data_S* write_data = nullptr;
    JPM_External_Cache_S* cache = nullptr;
    long status = JPM_Read_Data_New(&read_data, memory, read, read_param);
    if (status == 0) status = JPM_Write_Data_New(&write_data, memory, write, write_param);
    if (status == 0) status = JPM_External_Cache_New(&cache, memory, read_data, write_data, 0);
    // A zero status is not taken as proof of an object: a null result counts as out of memory.
    if (status == 0 && (read_data == nullptr || write_data == nullptr || cache == nullptr))
        status = JPM_ERROR_OUT_OF_MEMORY;
    if (status != 0) {
        // The cache was made over the two data objects, so it is deleted before them, here and for
        // the old set below.
        JPM_External_Cache_Delete(&cache, memory);
        JPM_Write_Data_Delete(&write_data, memory);
        JPM_Read_Data_Delete(&read_data, memory);
        return status;
    }
    long first = JPM_External_Cache_Delete(&handle->cache, memory);
    const long read_freed = JPM_Read_Data_Delete(&handle->read_data, memory);
    const long write_freed = JPM_Write_Data_Delete(&handle->write_data, memory);
    if (first == 0) first = read_freed;
    if (first == 0) first = write_freed;
    handle->cache = cache;
    handle->read_data = read_data;
    handle->write_data = write_data;
    // The new set is installed by now in any case. A nonzero result here reports the first failure
    // in releasing the old set, not a refused cache.
    return first;
}

// Codes one page and wraps it in a single-page PDF document. Each step runs only if those before
// it succeeded, and the first error is the one returned.
long JPM_PDF_Compress_Page(JPM_Handle_Compress_S* handle, JPM_Callback_Line_Input input,
                           void* input_param, JPM_Callback_Line_Input flags, void* flag_param,
                           JPM_Handle_PDF_Document_S** document) {
    if (!IsCompress(handle)) return JPM_ERROR_BAD_HANDLE;
    if (input == nullptr) return JPM_ERROR_MISSING_INPUT;
    if (document == nullptr) return JPM_ERROR_NULL_ARGUMENT;
    *document = nullptr;
    JPM_Props_Compress_S* record = handle->properties;
    // Checks the settings for PDF output before page setup, which in turn must precede the
    // codestreams that the document is built from.
    long status = JPM_Props_Compress_Check(record, kOutputPdfCheck);
    if (status == 0) status = JPM_PDF_Props_Compress_Setup_Page(record, handle->memory);
    if (status == 0)
        status = JPM_Props_Compress_Add_Codestreams(record, handle->memory, input, input_param,
                                                    flags, flag_param);
    if (status == 0)
        status = JPM_PDF_Document_New_Single(document, handle->memory, record, nullptr, nullptr,
                                             nullptr, JPM_Props_Compress_Get_PDF_A_Conform(record));
    if (status == 0 && *document == nullptr) status = JPM_ERROR_OUT_OF_MEMORY;
    if (status != 0) {
        // Reached from any failed step, even the first check, so codestreams coded before a late
        // failure do not stay in the properties. After success they are left in place.
        JPM_PDF_Props_Compress_Free_Codestreams(record, handle->memory);
        *document = nullptr;
    }
    return status;
}

long JPM_Compress_Segment_Page(JPM_Handle_Compress_S* handle, JPM_Callback_Line_Input input,
                               void* input_param, JPM_Callback_Line_Input flags, void* flag_param,
                               JPM_Callback_Line background, void* background_param,
                               JPM_Callback_Line foreground, void* foreground_param,
                               JPM_Callback_Line mask, void* mask_param) {
    if (!IsCompress(handle)) return JPM_ERROR_BAD_HANDLE;
    if (input == nullptr) return JPM_ERROR_MISSING_INPUT;
    uint64_t mode = 0;
    if (long status =
            JPM_Props_Compress_Get(handle->properties, JPM_COMPRESS_PROP_SEGMENTATION_MODE, &mode))
        return status;
    // Dropping the two callbacks before the test below means that a caller who supplied just a
    // mask or foreground gets JPM_ERROR_NO_OUTPUT in this mode.
    if (mode == kSegmentationNoMask) {
        mask = nullptr;
        foreground = nullptr;
    }
    if (background == nullptr && foreground == nullptr && mask == nullptr)
        return JPM_ERROR_NO_OUTPUT;
    const long checked = JPM_Props_Compress_Check(handle->properties, kOutputJpmCheck);
    // Having no coded layer is acceptable, because the results go to line callbacks as rows; other
    // failed checks still stop the page.
    if (checked != 0 && checked != JPM_ERROR_NO_CODED_LAYER) return checked;
    return JPM_Props_Compress_Segment_Page(handle->properties, handle->memory, input, input_param,
                                           flags, flag_param, background, background_param,
                                           foreground, foreground_param, mask, mask_param);
}

// Codes the layers of a page straight to write callbacks, without building a document.
// Segmentation mode and colour space decide which of the three outputs survive, and at least one
// must.
long JPM_Compress_Image(JPM_Handle_Compress_S* handle, JPM_Callback_Line_Input input,
                        void* input_param, JPM_Callback_Line_Input flags, void* flag_param,
                        JPM_Callback_Write background, void* background_param,
                        JPM_Callback_Write foreground, void* foreground_param,
                        JPM_Callback_Write mask, void* mask_param) {
    if (!IsCompress(handle)) return JPM_ERROR_BAD_HANDLE;
    if (input == nullptr) return JPM_ERROR_MISSING_INPUT;
    uint64_t mode = 0, colourspace = 0;
    if (long status =
            JPM_Props_Compress_Get(handle->properties, JPM_COMPRESS_PROP_SEGMENTATION_MODE, &mode))
        return status;
    if (long status =
            JPM_Props_Compress_Get(handle->properties, JPM_COMPRESS_PROP_COLOURSPACE, &colourspace))
        return status;
    // The no-mask mode takes precedence: it keeps the background even for a bitonal page. In the
    // other modes a bitonal page yields just the mask, so supplying only a background writer ends
    // in JPM_ERROR_NO_OUTPUT.
    if (mode == kSegmentationNoMask) {
        foreground = nullptr;
        mask = nullptr;
    } else if (colourspace == kBitonal) {
        background = nullptr;
        foreground = nullptr;
    }
    if (background == nullptr && foreground == nullptr && mask == nullptr)
        return JPM_ERROR_NO_OUTPUT;
    const long checked = JPM_Props_Compress_Check(handle->properties, kOutputPdfCheck);
    if (checked != 0 && checked != JPM_ERROR_NO_CODED_LAYER) return checked;
    // The writers must be registered before the codestreams are added, as that call receives only
    // the input and flag callbacks.
    if (long status = JPM_Props_Compress_Set_Codestream_Callbacks(
            handle->properties, background, background_param, foreground, foreground_param, mask,
            mask_param))
        return status;
    return JPM_Props_Compress_Add_Codestreams(handle->properties, handle->memory, input,
                                              input_param, flags, flag_param);
}

// Decodes an image in memory and compresses it again with the handle's settings. Width, height,
// colour space and bit depth come from the properties, not from the image, so they must be set
// beforehand. The whole decoded page is held in memory between the two passes.
long JPM_Recode_Image(JPM_Handle_Compress_S* handle, long coder, const unsigned char* start,
                      const unsigned char* end, JPM_Callback_Write background,
                      void* background_param, JPM_Callback_Write foreground, void* foreground_param,
                      JPM_Callback_Write mask, void* mask_param) {
    if (!IsCompress(handle)) return JPM_ERROR_BAD_HANDLE;
    // `end` points one past the last byte; the data length is end - start.
    if (start == nullptr || end == nullptr || end < start) return JPM_ERROR_NULL_ARGUMENT;
    uint64_t width = 0, height = 0, colourspace = 0, bits = 0;
    JPM_Props_Compress_S* record = handle->properties;
    if (long status = JPM_Props_Compress_Get(record, JPM_COMPRESS_PROP_WIDTH, &width))
        return status;
    if (long status = JPM_Props_Compress_Get(record, JPM_COMPRESS_PROP_HEIGHT, &height))
        return status;
    if (long status =
            JPM_Props_Compress_Get(record, JPM_COMPRESS_PROP_EFFECTIVE_COLOURSPACE, &colourspace))
        return status;
    if (long status = JPM_Props_Compress_Get(record, JPM_COMPRESS_PROP_BITS, &bits)) return status;
    // Three components is the starting assumption; just grey narrows it to one.
    RecodeBuffer buffer{nullptr, width, height, 0, 3, false};
    long decode_space = static_cast<long>(colourspace);
    if (colourspace == kGrey) {
        buffer.components = 1;
        buffer.bitonal = bits == 1;
        // One-bit grey is requested from the decoder as bitonal, yet row_size stays a byte a
        // pixel: a width of 1000 takes 1000 bytes, not 125.
        if (buffer.bitonal) decode_space = kBitonal;
    }
    uint64_t size = 0;
    // An overflow in either product is reported with the width code, even when the height caused
    // it.
    if (!mrc::CheckedMul(buffer.components, width, &buffer.row_size) ||
        !mrc::CheckedMul(buffer.row_size, height, &size))
        return kRowOutsideWidth;
    // Components is 1 or 3, so a zero size means that the width or the height is zero; width is
    // reported first if both are.
    if (size == 0) return width == 0 ? kRowOutsideWidth : kRowOutsideHeight;
    buffer.data = mrc::AllocArray<unsigned char>(handle->memory, size);
    if (buffer.data == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    long status =
        JPM_Decode_Buffer(handle->memory, start, static_cast<uint64_t>(end - start), 0, width,
                          height, 0, 0, 0, coder, decode_space, TakeDecodedRow, &buffer);
    // Compression starts only after a successful decode, so it does not read a page left
    // incomplete by a decoder error.
    if (status == 0)
        status =
            JPM_Compress_Image(handle, GiveRow, &buffer, nullptr, nullptr, background,
                               background_param, foreground, foreground_param, mask, mask_param);
    // Freed on success and failure alike; a failure to free is returned only when decoding and
    // compression both succeeded.
    const long freed = mrc::FreeAndClear(handle->memory, &buffer.data);
    return status != 0 ? status : freed;
}

}  // extern "C"
