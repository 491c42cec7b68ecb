// The engine PDF document handle's page rendering: one page decompressor per
// prepared page, dropped whenever the current page changes.
#include "handles/handles_internal.h"

using mrc::handles::IsDocument;

namespace {

constexpr long kFreeFailed = -73;
// Told by the calls below when no page is prepared: before a successful init, or after the
// decompressor was dropped.
constexpr long kNoDecompressor = -312;

}  // namespace

namespace mrc::handles {

// Having nothing to drop counts as success, so callers need not look first. Whatever the deletion
// reports, a failure reaches them as -73.
long DropDecompressor(JPM_Handle_PDF_Document_S* handle) {
    if (handle == nullptr || handle->decompressor == nullptr) return 0;
    const long status = JPM_PDF_Decompress_Delete(&handle->decompressor, handle->memory);
    // Cleared even when the deletion failed, so that neither a second drop nor the end of the
    // handle works on the same decompressor again.
    handle->decompressor = nullptr;
    return status == 0 ? 0 : kFreeFailed;
}

}  // namespace mrc::handles

extern "C" {

// The new decompressor stays in a local until every step has passed, so the handle holds either a
// fully prepared page or none. The old one goes first, which means a failed init also loses the
// page prepared before it. Each output may be null, and none is written on failure.
long JPM_PDF_Document_Decompress_Page_Init(JPM_Handle_PDF_Document_S* handle, long* colourspace,
                                           uint64_t* resolution, uint64_t* width,
                                           uint64_t* height) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    if (long s = mrc::handles::DropDecompressor(handle)) return s;
    JPM_PDF_Decompress_S* d = nullptr;
    if (long s = JPM_PDF_Decompress_New(&d, handle->memory)) return s;
    uint64_t space = 0;
    uint64_t dpi = 0;
    JPM_PDF_Decompress_Region_S region{};
    // The page number is taken from the handle now. JPM_PDF_Document_Set_Page drops the
    // decompressor, so the number used later for rendering is still the one prepared here.
    long s = JPM_PDF_Decompress_Page_Init(d, handle->memory, handle->document, handle->page);
    if (s == 0) s = JPM_PDF_Decompress_Get_Property(d, JPM_PDF_DECOMPRESS_COLOURSPACE, &space);
    if (s == 0) s = JPM_PDF_Decompress_Get_Property(d, JPM_PDF_DECOMPRESS_RESOLUTION, &dpi);
    if (s == 0) s = JPM_PDF_Decompress_Get_Region(d, &region);
    if (s != 0) {
        // The result of this deletion is left out so that the caller learns which step failed
        // first.
        JPM_PDF_Decompress_Delete(&d, handle->memory);
        return s;
    }
    handle->decompressor = d;
    if (colourspace != nullptr) *colourspace = static_cast<long>(space);
    if (resolution != nullptr) *resolution = dpi;
    // The far edge is not part of the region: x0 = 100 and x1 = 850 give a width of 750.
    if (width != nullptr) *width = region.x1 - region.x0;
    if (height != nullptr) *height = region.y1 - region.y0;
    return 0;
}

long JPM_PDF_Document_Decompress_Page(JPM_Handle_PDF_Document_S* handle, JPM_Callback_Line line,
                                      void* param) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    // The missing callback is told before the missing decompressor when both apply.
    if (line == nullptr) return JPM_ERROR_NO_OUTPUT;
    if (handle->decompressor == nullptr) return kNoDecompressor;
    return JPM_PDF_Decompress_Page(handle->decompressor, handle->memory, handle->document,
                                   handle->page, line, param);
}

long JPM_PDF_Document_Decompress_Get_Region(JPM_Handle_PDF_Document_S* handle,
                                            JPM_PDF_Decompress_Region_S* region) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    if (handle->decompressor == nullptr) return kNoDecompressor;
    return JPM_PDF_Decompress_Get_Region(handle->decompressor, region);
}

// The region belongs to the decompressor, not to the handle. It must be set again after a page
// change, an image recoding or another init, each of which drops the decompressor.
long JPM_PDF_Document_Decompress_Set_Region(JPM_Handle_PDF_Document_S* handle,
                                            const JPM_PDF_Decompress_Region_S* region) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    if (handle->decompressor == nullptr) return kNoDecompressor;
    return JPM_PDF_Decompress_Set_Region(handle->decompressor, region);
}

// As with the region, a value set here lasts only as long as the present decompressor.
long JPM_PDF_Document_Decompress_Set_Property(JPM_Handle_PDF_Document_S* handle, long id,
                                              uint64_t value) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    if (handle->decompressor == nullptr) return kNoDecompressor;
    return JPM_PDF_Decompress_Set_Property(handle->decompressor, handle->memory, handle->document,
                                           id, value);
}

long JPM_PDF_Document_Decompress_Get_Property(JPM_Handle_PDF_Document_S* handle, long id,
                                              uint64_t* value) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    if (handle->decompressor == nullptr) return kNoDecompressor;
    return JPM_PDF_Decompress_Get_Property(handle->decompressor, id, value);
}

long JPM_PDF_Document_Decompress_Get_ICC_Data(JPM_Handle_PDF_Document_S* handle,
                                              const unsigned char** profile, uint64_t* length) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    if (handle->decompressor == nullptr) return kNoDecompressor;
    return JPM_PDF_Decompress_Get_ICC_Data(handle->decompressor, handle->memory, handle->document,
                                           profile, length);
}

}  // extern "C"
