// The engine PDF document handle's page, text, stamp, export and PDF/A
// operations: the handle's checks, then the pdfdoc operation on its document.
#include "handles/handles_internal.h"

using mrc::handles::IsDocument;

namespace {

// Refusals shared by the stamping helper and the page preview, so a bad colourspace, a zero width
// and a zero height give the same three numbers from either route.
constexpr long kColourspaceRefused = -13;
constexpr long kWidthZero = -8;
constexpr long kHeightZero = -9;

// Common path of both watermark entry points; they differ only in all_pages. The arguments are
// tested in a fixed order, so a call with several faults reports the first: colourspace, then
// width, then height, then the missing line callback. Transparency and position go on unchecked.
long Stamp(JPM_Handle_PDF_Document_S* handle, long colourspace, JPM_PDF_Callback_Line line,
           void* param, uint64_t transparency, uint64_t width, uint64_t height,
           const JPM_PDF_Watermark_Position* position, bool all_pages) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    // Runs before the arguments are tested, so a call refused further down has still dropped the
    // page decompressor. If the drop itself fails, its status is returned and nothing is stamped.
    if (long status = mrc::handles::DropDecompressor(handle)) return status;
    // Colourspace 20 passes only when the whole document is stamped: 20 with all_pages set is
    // accepted, while 20 for the current page alone ends in -13. 30 and 40 pass either way.
    const bool accepted =
        colourspace == 30 || colourspace == 40 || (all_pages && colourspace == 20);
    if (!accepted) return kColourspaceRefused;
    if (width == 0) return kWidthZero;
    if (height == 0) return kHeightZero;
    if (line == nullptr) return JPM_ERROR_MISSING_INPUT;
    // The page goes down as a signed number because -1 stands for the whole document. With
    // handle->page at 4, a current-page stamp passes 4 and a document-wide one passes -1.
    const int64_t page = all_pages ? -1 : static_cast<int64_t>(handle->page);
    return JPM_PDF_Handle_Add_Watermark(handle->document, handle->memory, colourspace, line, param,
                                        transparency, width, height, position,
                                        static_cast<long>(handle->conformance), page);
}

}  // namespace

extern "C" {

// Copies one page between two open documents; both handles must be alive, since both records are
// read. source_page and position are passed on without a range check here.
long JPM_PDF_Document_Add_Page(JPM_Handle_PDF_Document_S* target, JPM_Handle_PDF_Document_S* source,
                               uint64_t source_page, uint64_t position) {
    if (!IsDocument(target) || !IsDocument(source)) return JPM_ERROR_BAD_HANDLE;
    // A target with a PDF/A level takes pages only from a source that has one too; the two levels
    // need not be equal. A target at 0 skips this block and accepts any source.
    if (target->conformance != 0) {
        if (source->conformance == 0) return JPM_ERROR_PDFA_SOURCE;
        // Output intents are brought into line before the copy, so when this step fails no page
        // has been added to the target.
        if (long status = JPM_PDF_Handle_Sync_PDF_A_Output_Intents(target->document,
                                                                   source->document, source_page))
            return status;
    }
    return JPM_PDF_Handle_Copy_Page(target->document, source->document, source_page, position);
}

long JPM_PDF_Document_Move_Page(JPM_Handle_PDF_Document_S* handle, uint64_t from, uint64_t to) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    return JPM_PDF_Handle_Move_Page(handle->document, from, to);
}

// The decompressor is dropped first because it belongs to a page of the document about to change;
// when that fails, the page stays. The page to delete comes from the argument, not from
// handle->page.
long JPM_PDF_Document_Delete_Page(JPM_Handle_PDF_Document_S* handle, uint64_t page) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    if (long status = mrc::handles::DropDecompressor(handle)) return status;
    return JPM_PDF_Handle_Delete_Page(handle->document, page);
}

// Works on the handle's current page, so the caller selects the page beforehand. The turn count is
// forwarded as given, without reducing it to a range.
long JPM_PDF_Document_Rotate_Page(JPM_Handle_PDF_Document_S* handle, uint64_t quarter_turns) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    return JPM_PDF_Handle_Rotate_Page(handle->document, handle->page, quarter_turns);
}

long JPM_PDF_Document_Get_Page_Rotate(JPM_Handle_PDF_Document_S* handle, uint64_t* quarter_turns) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    return JPM_PDF_Handle_Get_Page_Rotate(handle->document, handle->page, quarter_turns);
}

// The answer concerns the handle's current page and arrives through flag; the return value carries
// only the status.
long JPM_PDF_Document_Page_Has_Text(JPM_Handle_PDF_Document_S* handle, int* flag) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    return JPM_PDF_Handle_Page_Has_Text(handle->document, handle->page, flag);
}

long JPM_PDF_Document_Page_Consists_Of_Raster_Images(JPM_Handle_PDF_Document_S* handle, int* flag) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    return JPM_PDF_Handle_Page_Consists_Of_Raster_Images(handle->document, handle->page, flag);
}

// Takes the page as an argument and leaves handle->page alone, so choosing the startup page does
// not move the current one.
long JPM_PDF_Document_Set_Startup_Page(JPM_Handle_PDF_Document_S* handle, uint64_t page,
                                       long zoom) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    return JPM_PDF_Handle_Set_Startup_Page(handle->document, page, zoom);
}

long JPM_PDF_Document_Set_Page_Property(JPM_Handle_PDF_Document_S* handle, long property) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    return JPM_PDF_Handle_Set_Page_Property(handle->document, property);
}

// Places text on the current page, while xml_page is a separate number that goes along with the
// callback's data. The two need not be equal.
long JPM_PDF_Document_Add_Hidden_Text(JPM_Handle_PDF_Document_S* handle, JPM_Callback_Read read,
                                      void* param, uint64_t xml_page, unsigned long flags) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    // The two lowest bits of flags become two separate 0 or 1 arguments: flags 3 gives 1 and 1,
    // flags 2 gives 0 and 1. Higher bits are ignored, so 4 acts like 0.
    return JPM_PDF_Handle_Add_Hidden_Text(handle->document, handle->page, read, param, xml_page,
                                          (flags & 1u) != 0 ? 1 : 0, (flags & 2u) != 0 ? 1 : 0);
}

// Refused at every nonzero conformance level. The reserved test comes first, so a nonzero reserved
// on a PDF/A document reports the reserved error.
long JPM_PDF_Document_Set_Page_Text(JPM_Handle_PDF_Document_S* handle, const char* text,
                                    long encoding, long render_mode, const unsigned char* colour,
                                    long font_index, long reserved, float vertical,
                                    float horizontal, float font_size, float character_spacing,
                                    float word_spacing, float horizontal_scaling, float rise) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    if (reserved != 0) return JPM_ERROR_TEXT_RESERVED;
    if (handle->conformance != 0) return JPM_ERROR_PDFA_VISIBLE_TEXT;
    // font_index moves from the middle of this function's parameters to the very end of the inner
    // call. Keep that in mind when editing, because neighbouring numeric arguments convert
    // silently and a swap would still compile.
    return JPM_PDF_Handle_Set_Page_Text(handle->document, handle->page, text, encoding, render_mode,
                                        colour, vertical, horizontal, font_size, character_spacing,
                                        word_spacing, horizontal_scaling, rise, font_index);
}

long JPM_PDF_Document_Add_Watermark(JPM_Handle_PDF_Document_S* handle, long colourspace,
                                    JPM_PDF_Callback_Line line, void* param, uint64_t transparency,
                                    uint64_t width, uint64_t height,
                                    const JPM_PDF_Watermark_Position* position) {
    return Stamp(handle, colourspace, line, param, transparency, width, height, position, true);
}

long JPM_PDF_Document_Add_Watermark_To_Current_Page(JPM_Handle_PDF_Document_S* handle,
                                                    long colourspace, JPM_PDF_Callback_Line line,
                                                    void* param, uint64_t transparency,
                                                    uint64_t width, uint64_t height,
                                                    const JPM_PDF_Watermark_Position* position) {
    return Stamp(handle, colourspace, line, param, transparency, width, height, position, false);
}

// Same order of argument checks as the stamps, but 20 is refused here although the preview, like a
// document-wide stamp, takes its pixels from a line callback. The page decompressor is left in
// place.
long JPM_PDF_Document_Add_Page_Preview(JPM_Handle_PDF_Document_S* handle, long colourspace,
                                       JPM_PDF_Callback_Line line, void* param, uint64_t width,
                                       uint64_t height) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    if (colourspace != 30 && colourspace != 40) return kColourspaceRefused;
    if (width == 0) return kWidthZero;
    if (height == 0) return kHeightZero;
    if (line == nullptr) return JPM_ERROR_MISSING_INPUT;
    return JPM_PDF_Handle_Add_Page_Preview(handle->document, handle->memory, colourspace, line,
                                           param, width, height, handle->page,
                                           static_cast<long>(handle->conformance));
}

// Lets the caller choose the recoded argument; the plain export below derives it. The conformance
// passed down is the handle's own, so a level set earlier takes effect at export.
long JPM_PDF_Document_Export_Document_Ex(JPM_Handle_PDF_Document_S* handle,
                                         JPM_Callback_Write write, void* param, int recoded) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    if (write == nullptr) return JPM_ERROR_MISSING_WRITE;
    return JPM_PDF_Handle_Export_With_Callback(handle->document, handle->memory, write, param,
                                               recoded, static_cast<long>(handle->conformance));
}

// The handle is tested here as well as in the extended export because handle->source is read
// before that call is made. A document opened from a source passes 1 for recoded, one made in
// memory passes 0.
long JPM_PDF_Document_Export_Document(JPM_Handle_PDF_Document_S* handle, JPM_Callback_Write write,
                                      void* param) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    return JPM_PDF_Document_Export_Document_Ex(handle, write, param,
                                               handle->source != nullptr ? 1 : 0);
}

// Sets the level in three places, the document, the compression properties and the handle, which
// have to agree. Whether the change from the present level is allowed is asked first, before
// anything is altered.
long JPM_PDF_Document_Set_PDF_A_Conform(JPM_Handle_PDF_Document_S* handle, long conformance) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    if (!JPM_PDF_Handle_PdfA_Change_Allowed(static_cast<long>(handle->conformance), conformance))
        return JPM_ERROR_PDFA_CHANGE;
    if (long status = JPM_PDF_Handle_Set_PdfA_Version(handle->document, conformance)) return status;
    if (long status = JPM_Props_Compress_Set_PDF_A_Conform(handle->properties, conformance))
        return status;
    // Written last, so the handle takes the new level only after the document and the properties
    // have accepted it. The PDF/A checks on this handle read this field.
    handle->conformance = static_cast<uint64_t>(conformance);
    // Cleared on each successful call, even when the level is the one already set, so the flag
    // does not carry over from before the call.
    handle->converted = 0;
    return 0;
}

long JPM_PDF_Document_Unset_PDF_A_Conform(JPM_Handle_PDF_Document_S* handle) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    // Nothing to undo at level 0, so repeated calls succeed without touching the properties.
    if (handle->conformance == 0) return 0;
    handle->conformance = 0;
    handle->converted = 0;
    // The handle's own fields are already cleared at this point, so an error from the properties
    // does not bring the old level back.
    return JPM_Props_Compress_Unset_PDF_A_Conform(handle->properties);
}

long JPM_PDF_Document_Replace_CMYK_Intent(JPM_Handle_PDF_Document_S* target,
                                          JPM_Handle_PDF_Document_S* source) {
    if (!IsDocument(target) || !IsDocument(source)) return JPM_ERROR_BAD_HANDLE;
    // A target without a PDF/A level counts as success with nothing done, and this is decided
    // before the source's level is looked at. Only a target with a level can get the source error.
    if (target->conformance == 0) return 0;
    if (source->conformance == 0) return JPM_ERROR_PDFA_SOURCE;
    return JPM_PDF_Handle_Replace_CMYK_Intent(target->document, source->document);
}

// Covers the document as a whole: no page is passed and the handle's current page plays no part.
long JPM_PDF_Document_Fix_Usage_Of_Missing_Font_Resources(JPM_Handle_PDF_Document_S* handle) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    return JPM_PDF_Handle_Fix_Usage_Of_Missing_Font_Resources(handle->document);
}

}  // extern "C"
