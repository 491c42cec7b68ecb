// The PDF image handle: what the decision callback learns of one image.
#include <cmath>
#include <cstring>

#include "mrc/recode.h"
#include "runtime/memory_helpers.h"

// Holds the properties of one image together with four parallel arrays that describe its
// placements. Public calls check the tag through Valid before using a record, and the setters
// check most values before storing them. Reference values go in by index:
// JPM_Handle_PDF_Image_Set_Reference_Property lets Grow enlarge all four arrays together and
// raises `placements` to cover the highest index written. JPM_Handle_PDF_Image_Add_Layout_Areas
// appends through that same path, and the compression ratio is not stored but worked out when it
// is read.
struct JPM_Handle_PDF_Image_S {
    uint64_t tag;
    // One more than the highest index stored so far, which is the limit for reading; `capacity` is
    // the allocated length and is never smaller.
    uint64_t placements;
    long colourspace;
    long coder;
    uint64_t caller_value;
    uint64_t bits;
    uint64_t width;
    uint64_t height;
    uint64_t coded_size;
    uint64_t page_image;
    uint64_t capacity;
    // All four are allocated with the same length and share one index per placement; the id minus
    // the first reference id selects the array.
    double* arrays[4];  // 8700 .. 8703
};

namespace {

bool Valid(const JPM_Handle_PDF_Image_S* handle) {
    return handle != nullptr && handle->tag == JPM_PDF_IMAGE_TAG;
}

// The ids in this range must stay consecutive, because callers subtract the first one to index
// `arrays`.
bool IsReferenceId(long id) {
    return id >= JPM_PDF_IMAGE_REF_RESOLUTION && id <= JPM_PDF_IMAGE_REF_VERTICAL_DENSITY;
}

// Grows the four arrays so that `index` fits.
long Grow(JPM_Handle_PDF_Image_S* handle, JPM_Memory_S* memory, uint64_t index) {
    // Starts at 100 entries and doubles until the index fits: an empty handle asked for index 250
    // goes 100, 200, 400.
    uint64_t capacity = handle->capacity * 2 > 100 ? handle->capacity * 2 : 100;
    while (capacity <= index) {
        // Stops before the doubling would wrap, which for a huge index would otherwise loop
        // without end.
        if (capacity > UINT64_MAX / 2) return JPM_ERROR_OUT_OF_MEMORY;
        capacity *= 2;
    }
    // All new arrays are allocated and filled before an old one is freed, so running out of memory
    // leaves the handle as it was.
    double* grown[4] = {};
    for (int a = 0; a < 4; ++a) {
        // Zeroed memory makes skipped entries read as 0: if index 5 is the first one stored,
        // entries 0 to 4 become readable too.
        grown[a] = mrc::AllocZeroedArray<double>(memory, capacity);
        if (grown[a] == nullptr) {
            for (int b = 0; b < a; ++b) mrc::FreeAndClear(memory, &grown[b]);
            return JPM_ERROR_OUT_OF_MEMORY;
        }
        if (handle->arrays[a] != nullptr)
            std::memcpy(grown[a], handle->arrays[a],
                        static_cast<size_t>(handle->placements) * sizeof(double));
    }
    long first = 0;
    for (int a = 0; a < 4; ++a) {
        // A failed release does not stop the exchange; the new arrays are still installed and the
        // first failure is returned.
        const long freed = handle->arrays[a] ? mrc::FreeAndClear(memory, &handle->arrays[a]) : 0;
        if (first == 0) first = freed;
        handle->arrays[a] = grown[a];
    }
    handle->capacity = capacity;
    return first;
}

}  // namespace

extern "C" {

long JPM_Handle_PDF_Image_New(JPM_Handle_PDF_Image_S** handle, JPM_Memory_S* memory) {
    if (handle == nullptr) return JPM_ERROR_PDF_IMAGE_NULL_RESULT;
    *handle = nullptr;
    // A null memory object yields status 0 with a null handle, so callers must check the pointer
    // as well as the status.
    if (memory == nullptr) return 0;
    auto* made = mrc::AllocRecord<JPM_Handle_PDF_Image_S>(memory);
    if (made == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    made->tag = JPM_PDF_IMAGE_TAG;
    made->colourspace = JPM_COLOURSPACE_UNSET;
    // A new image counts as a page image until the property is set to 0.
    made->page_image = 1;
    *handle = made;
    return 0;
}

long JPM_Handle_PDF_Image_Delete(JPM_Handle_PDF_Image_S** handle, JPM_Memory_S* memory) {
    if (handle == nullptr || !Valid(*handle)) return JPM_ERROR_PDF_IMAGE_BAD_HANDLE;
    JPM_Handle_PDF_Image_S* record = *handle;
    // Keeps going after a failed release so the remaining arrays and the record are still given
    // back, and reports the first failure.
    long first = 0;
    for (double*& array : record->arrays) {
        if (array == nullptr) continue;
        const long freed = mrc::FreeAndClear(memory, &array);
        if (first == 0) first = freed;
    }
    // Wiped before the release so the returned memory no longer carries the tag that Valid looks
    // for.
    record->tag = 0;
    const long freed = mrc::FreeAndClear(memory, handle);
    return first != 0 ? first : freed;
}

long JPM_Handle_PDF_Image_Set_Property(JPM_Handle_PDF_Image_S* handle, long id, uint64_t value) {
    if (!Valid(handle)) return JPM_ERROR_PDF_IMAGE_BAD_HANDLE;
    // The placement count and the ratio have no case here: they are derived, so trying to set them
    // gives the property id error.
    switch (id) {
        case JPM_PDF_IMAGE_PROP_COLOURSPACE:
            // Compared as 64-bit values before the cast, so a large value cannot be narrowed into
            // an accepted one.
            if (value != JPM_COLOURSPACE_BITONAL && value != JPM_COLOURSPACE_GREY &&
                value != JPM_COLOURSPACE_SRGB && value != JPM_COLOURSPACE_SYCC &&
                value != JPM_COLOURSPACE_CIELAB)
                return JPM_ERROR_PROPERTY_VALUE;
            handle->colourspace = static_cast<long>(value);
            return 0;
        case JPM_PDF_IMAGE_PROP_BITS:
            if (value > 16) return JPM_ERROR_PROPERTY_VALUE;
            handle->bits = value;
            return 0;
        case JPM_PDF_IMAGE_PROP_WIDTH:
        case JPM_PDF_IMAGE_PROP_HEIGHT:
            if (value == 0) return JPM_ERROR_PROPERTY_VALUE;
            (id == JPM_PDF_IMAGE_PROP_WIDTH ? handle->width : handle->height) = value;
            return 0;
        case JPM_PDF_IMAGE_PROP_CODER: {
            // Large values become -1 before narrowing, since a 32-bit long would turn 2^32 + 1
            // into 1. Zero is accepted without asking the coder tables.
            const long coder = value > 1000 ? -1 : static_cast<long>(value);
            if (coder != 0 && JPM_Misc_Supported_Image_Coder(coder) != 1 &&
                JPM_Misc_Supported_Mask__Coder(coder) != 1)
                return JPM_ERROR_CODER;
            handle->coder = coder;
            return 0;
        }
        case JPM_PDF_IMAGE_PROP_CODED_SIZE:
            handle->coded_size = value;
            return 0;
        case JPM_PDF_IMAGE_PROP_PAGE_IMAGE:
            if (value > 1) return JPM_ERROR_PROPERTY_VALUE;
            handle->page_image = value;
            return 0;
        case JPM_PDF_IMAGE_PROP_FIRST_PAGE:
            handle->caller_value = value;
            return 0;
        default:
            return JPM_ERROR_PROPERTY_ID;
    }
}

long JPM_PDF_Image_Get_Property(const JPM_Handle_PDF_Image_S* handle, long id, uint64_t* value) {
    if (!Valid(handle)) return JPM_ERROR_PDF_IMAGE_BAD_HANDLE;
    if (value == nullptr) return JPM_ERROR_PDF_IMAGE_NULL_RESULT;
    switch (id) {
        case JPM_PDF_IMAGE_PROP_PLACEMENTS:
            *value = handle->placements;
            return 0;
        case JPM_PDF_IMAGE_PROP_COLOURSPACE:
            *value = static_cast<uint64_t>(handle->colourspace);
            return 0;
        case JPM_PDF_IMAGE_PROP_BITS:
            *value = handle->bits;
            return 0;
        case JPM_PDF_IMAGE_PROP_WIDTH:
            *value = handle->width;
            return 0;
        case JPM_PDF_IMAGE_PROP_HEIGHT:
            *value = handle->height;
            return 0;
        case JPM_PDF_IMAGE_PROP_CODER:
            *value = static_cast<uint64_t>(handle->coder);
            return 0;
        case JPM_PDF_IMAGE_PROP_CODED_SIZE:
            *value = handle->coded_size;
            return 0;
        case JPM_PDF_IMAGE_PROP_PAGE_IMAGE:
            *value = handle->page_image;
            return 0;
        case JPM_PDF_IMAGE_PROP_FIRST_PAGE:
            *value = handle->caller_value;
            return 0;
        case JPM_PDF_IMAGE_PROP_RATIO: {
            *value = 0;
            // An unknown coded size gives ratio 0 instead of a division by zero.
            if (handle->coded_size == 0) return 0;
            // Stays 0 for colour spaces other than bitonal, grey and sRGB; the row size is then
            // floor(7 / 8) = 0 and so is the ratio.
            uint64_t components = 0;
            if (handle->colourspace == JPM_COLOURSPACE_BITONAL ||
                handle->colourspace == JPM_COLOURSPACE_GREY)
                components = 1;
            else if (handle->colourspace == JPM_COLOURSPACE_SRGB)
                components = 3;
            // Computed in long double: sizes from a file must not wrap.
            const long double row = std::floor(
                (static_cast<long double>(components) * handle->width * handle->bits + 7) / 8);
            // Rows are padded to whole bytes: 100 sRGB pixels of 8 bits make 300 bytes, so 50 rows
            // make 15000. A coded size of 4000 gives 3.75, reported as 4.
            const long double raw = row * handle->height;
            const long double ratio = std::ceil(raw / handle->coded_size);
            *value = ratio >= 18446744073709551615.0L ? UINT64_MAX : static_cast<uint64_t>(ratio);
            return 0;
        }
        default:
            return JPM_ERROR_PROPERTY_ID;
    }
}

long JPM_Handle_PDF_Image_Set_Reference_Property(JPM_Handle_PDF_Image_S* handle,
                                                 JPM_Memory_S* memory, long id, uint64_t index,
                                                 double value) {
    if (!Valid(handle)) return JPM_ERROR_PDF_IMAGE_BAD_HANDLE;
    if (!IsReferenceId(id)) return JPM_ERROR_PROPERTY_ID;
    // Memory is needed only when the arrays must grow; with a null memory object, indexes below
    // the capacity can still be written.
    if (index >= handle->capacity) {
        if (memory == nullptr) return JPM_ERROR_PDF_IMAGE_INDEX;
        if (long status = Grow(handle, memory, index)) return status;
    }
    handle->arrays[id - JPM_PDF_IMAGE_REF_RESOLUTION][index] = value;
    // Only ever raised, so rewriting an earlier index does not shorten the list.
    if (handle->placements < index + 1) handle->placements = index + 1;
    return 0;
}

long JPM_PDF_Image_Get_Reference_Property(const JPM_Handle_PDF_Image_S* handle, long id,
                                          uint64_t index, double* value) {
    if (!Valid(handle)) return JPM_ERROR_PDF_IMAGE_BAD_HANDLE;
    if (value == nullptr) return JPM_ERROR_PDF_IMAGE_NULL_RESULT;
    // The index is tested before the id, so a call with both wrong reports the index.
    if (index >= handle->placements) return JPM_ERROR_PDF_IMAGE_INDEX;
    if (!IsReferenceId(id)) return JPM_ERROR_PROPERTY_ID;
    const double* array = handle->arrays[id - JPM_PDF_IMAGE_REF_RESOLUTION];
    if (array == nullptr) return 0;
    *value = array[index];
    return 0;
}

long JPM_Handle_PDF_Image_Add_Layout_Areas(JPM_Handle_PDF_Image_S* handle, JPM_Memory_S* memory,
                                           uint64_t width, uint64_t height, const double* boxes,
                                           uint64_t count, double resolution) {
    if (!Valid(handle)) return JPM_ERROR_PDF_IMAGE_BAD_HANDLE;
    if (boxes == nullptr || count == 0) return 0;
    for (uint64_t i = 0; i < count; ++i) {
        // A box is four numbers, two opposite corners: the second pair minus the first gives width
        // and height.
        const double* box = boxes + 4 * i;
        const double w = box[2] - box[0];
        const double h = box[3] - box[1];
        // Taken once per box, because the first store already raises `placements` and the other
        // three values must land at the same index. For a 400 x 300 image on a box of 200 x 100,
        // the entry gets area 20000 and densities 2 and 3.
        const uint64_t at = handle->placements;
        const struct {
            long id;
            double value;
        } values[] = {
            {JPM_PDF_IMAGE_REF_AREA, w * h},
            {JPM_PDF_IMAGE_REF_RESOLUTION, resolution},
            {JPM_PDF_IMAGE_REF_HORIZONTAL_DENSITY, w != 0 ? static_cast<double>(width) / w : 0},
            {JPM_PDF_IMAGE_REF_VERTICAL_DENSITY, h != 0 ? static_cast<double>(height) / h : 0},
        };
        // Only the first store of a box can need more room, so running out of memory leaves no
        // half-filled entry; boxes added before it remain.
        for (const auto& v : values)
            if (long status =
                    JPM_Handle_PDF_Image_Set_Reference_Property(handle, memory, v.id, at, v.value))
                return status;
    }
    return 0;
}

}  // extern "C"
