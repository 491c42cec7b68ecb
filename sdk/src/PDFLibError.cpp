#include "sdk/detail/PDFLibError.h"

#include <string>

#include "mrc/boxes.h"
#include "mrc/cache.h"
#include "mrc/coders.h"
#include "mrc/compress_props.h"
#include "mrc/decoders.h"
#include "mrc/handles.h"
#include "mrc/jpm.h"
#include "mrc/jpm_document.h"
#include "mrc/mrc.h"
#include "mrc/pdf_document.h"
#include "mrc/pdf_image_decode.h"
#include "mrc/pdf_metadata.h"
#include "mrc/pdf_render.h"
#include "mrc/recode.h"
#include "sdk/detail/EngineCallbacks.h"

namespace Kelvane::Mobile::detail {

std::string errorMessage(long code) {
    const char* name = engineStatusName(code);
    return "PDFLib error (" + std::to_string(code) + ")" + (name ? std::string(": ") + name : "");
}

// By the engine headers' names, so a renumbered status still reads right; a
// code several names share has the one of the handle layer's headers
// (mrc/handles.h, then the PDF document's), where the SDK's calls get it.
const char* engineStatusName(long code) {
    switch (code) {
        case JPM_ERROR_BAD_HANDLE:
            return "JPM_ERROR_BAD_HANDLE";
        case JPM_ERROR_NULL_ARGUMENT:
            return "JPM_ERROR_NULL_ARGUMENT";
        case JPM_ERROR_METADATA_ID:
            return "JPM_ERROR_METADATA_ID";
        case JPM_ERROR_RENDER_VALUE:
            return "JPM_ERROR_RENDER_VALUE";
        case JPM_ERROR_PDF_IMAGE_INDEX:
            return "JPM_ERROR_PDF_IMAGE_INDEX";
        case JPM_ERROR_METADATA_KIND:
            return "JPM_ERROR_METADATA_KIND";
        case JPM_ERROR_METADATA_TARGET:
            return "JPM_ERROR_METADATA_TARGET";
        case JPM_ERROR_PAGE_WIDTH:
            return "JPM_ERROR_PAGE_WIDTH";
        case JPM_ERROR_PAGE_HEIGHT:
            return "JPM_ERROR_PAGE_HEIGHT";
        case JPM_ERROR_ROW_COMPONENTS:
            return "JPM_ERROR_ROW_COMPONENTS";
        case JPM_ERROR_IMAGE_MASK_BITS:
            return "JPM_ERROR_IMAGE_MASK_BITS";
        case JPM_ERROR_RENDER_COLOURSPACE:
            return "JPM_ERROR_RENDER_COLOURSPACE";
        case JPM_ERROR_RESOLUTION_ZERO:
            return "JPM_ERROR_RESOLUTION_ZERO";
        case JPM_ERROR_RESOLUTION_KIND:
            return "JPM_ERROR_RESOLUTION_KIND";
        case JPM_ERROR_CACHE_READ_ONLY:
            return "JPM_ERROR_CACHE_READ_ONLY";
        case JPM_ERROR_THUMBNAIL_NOT_FOUND:
            return "JPM_ERROR_THUMBNAIL_NOT_FOUND";
        case JPM_ERROR_ICC_PROFILE:
            return "JPM_ERROR_ICC_PROFILE";
        case JPM_ERROR_RENDER_REGION:
            return "JPM_ERROR_RENDER_REGION";
        case JPM_ERROR_METADATA_TOO_SMALL:
            return "JPM_ERROR_METADATA_TOO_SMALL";
        case JPM_ERROR_PAGE_COLOURSPACE:
            return "JPM_ERROR_PAGE_COLOURSPACE";
        case JPM_ERROR_NO_CODED_LAYER:
            return "JPM_ERROR_NO_CODED_LAYER";
        case JPM_ERROR_IMAGE_MASK_CODER:
            return "JPM_ERROR_IMAGE_MASK_CODER";
        case JPM_ERROR_ICC_AS_PROPERTY:
            return "JPM_ERROR_ICC_AS_PROPERTY";
        case JPM_ERROR_CACHE_ALREADY_SET:
            return "JPM_ERROR_CACHE_ALREADY_SET";
        case JPM_ERROR_REFERENCE_PAGE:
            return "JPM_ERROR_REFERENCE_PAGE";
        case JPM_ERROR_PAGE_SCALE:
            return "JPM_ERROR_PAGE_SCALE";
        case JPM_ERROR_COMPONENT_SIZE:
            return "JPM_ERROR_COMPONENT_SIZE";
        case JPM_ERROR_FTYP_BRAND:
            return "JPM_ERROR_FTYP_BRAND";
        case JPM_ERROR_JPEG_CIELAB:
            return "JPM_ERROR_JPEG_CIELAB";
        case JPM_ERROR_RENDER_INDEXED_DECODE:
            return "JPM_ERROR_RENDER_INDEXED_DECODE";
        case JPM_ERROR_SEGMENTATION:
            return "JPM_ERROR_SEGMENTATION";
        case JPM_ERROR_CODING:
            return "JPM_ERROR_CODING";
        case JPM_ERROR_DECODING:
            return "JPM_ERROR_DECODING";
        case JPM_ERROR_NO_THUMBNAIL:
            return "JPM_ERROR_NO_THUMBNAIL";
        case JPM_ERROR_NO_PREVIEW:
            return "JPM_ERROR_NO_PREVIEW";
        case JPM_ERROR_NO_NEXT_PAGE:
            return "JPM_ERROR_NO_NEXT_PAGE";
        case JPM_ERROR_NO_PREVIOUS_PAGE:
            return "JPM_ERROR_NO_PREVIOUS_PAGE";
        case JPM_ERROR_SHORT_READ:
            return "JPM_ERROR_SHORT_READ";
        case JPM_ERROR_SHORT_WRITE:
            return "JPM_ERROR_SHORT_WRITE";
        case JPM_ERROR_OUT_OF_MEMORY:
            return "JPM_ERROR_OUT_OF_MEMORY";
        case JPM_ERROR_FREE_NULL:
            return "JPM_ERROR_FREE_NULL";
        case JPM_ERROR_MISSING_READ:
            return "JPM_ERROR_MISSING_READ";
        case JPM_ERROR_MISSING_WRITE:
            return "JPM_ERROR_MISSING_WRITE";
        case JPM_ERROR_MISSING_INPUT:
            return "JPM_ERROR_MISSING_INPUT";
        case JPM_ERROR_NO_OUTPUT:
            return "JPM_ERROR_NO_OUTPUT";
        case JPM_ERROR_BOX_LBOX:
            return "JPM_ERROR_BOX_LBOX";
        case JPM_ERROR_BOX_TYPE:
            return "JPM_ERROR_BOX_TYPE";
        case JPM_ERROR_BOX_UINT64:
            return "JPM_ERROR_BOX_UINT64";
        case JPM_ERROR_BOX_XLBOX_HIGH:
            return "JPM_ERROR_BOX_XLBOX_HIGH";
        case JPM_ERROR_BOX_LENGTH:
            return "JPM_ERROR_BOX_LENGTH";
        case JPM_ERROR_METADATA_OFFSET:
            return "JPM_ERROR_METADATA_OFFSET";
        case JPM_ERROR_BOX_STRUCTURE:
            return "JPM_ERROR_BOX_STRUCTURE";
        case JPM_ERROR_LINK_TARGET:
            return "JPM_ERROR_LINK_TARGET";
        case JPM_ERROR_RENDER_ICC_MODE:
            return "JPM_ERROR_RENDER_ICC_MODE";
        case JPM_ERROR_UUID_SHORT:
            return "JPM_ERROR_UUID_SHORT";
        case JPM_ERROR_BOX_COLR:
            return "JPM_ERROR_BOX_COLR";
        case JPM_ERROR_BOX_RESOLUTION_ZERO:
            return "JPM_ERROR_BOX_RESOLUTION_ZERO";
        case JPM_ERROR_BOX_IHDR:
            return "JPM_ERROR_BOX_IHDR";
        case JPM_ERROR_BOX_VALUES:
            return "JPM_ERROR_BOX_VALUES";
        case JPM_ERROR_TARGET:
            return "JPM_ERROR_TARGET";
        case JPM_ERROR_BOX_SCALE:
            return "JPM_ERROR_BOX_SCALE";
        case JPM_ERROR_NO_LAYOUT_BOX:
            return "JPM_ERROR_NO_LAYOUT_BOX";
        case JPM_ERROR_NO_PAGE_COLLECTION:
            return "JPM_ERROR_NO_PAGE_COLLECTION";
        case JPM_ERROR_FILE_EMPTY:
            return "JPM_ERROR_FILE_EMPTY";
        case JPM_ERROR_SECOND_JP:
            return "JPM_ERROR_SECOND_JP";
        case JPM_ERROR_NO_JP:
            return "JPM_ERROR_NO_JP";
        case JPM_ERROR_SECOND_FTYP:
            return "JPM_ERROR_SECOND_FTYP";
        case JPM_ERROR_NO_FTYP:
            return "JPM_ERROR_NO_FTYP";
        case JPM_ERROR_SECOND_MHDR:
            return "JPM_ERROR_SECOND_MHDR";
        case JPM_ERROR_NO_MHDR:
            return "JPM_ERROR_NO_MHDR";
        case JPM_ERROR_SECOND_DTBL:
            return "JPM_ERROR_SECOND_DTBL";
        case JPM_ERROR_NO_PAGT:
            return "JPM_ERROR_NO_PAGT";
        case JPM_ERROR_SECOND_PAGT:
            return "JPM_ERROR_SECOND_PAGT";
        case JPM_ERROR_SECOND_PPCL:
            return "JPM_ERROR_SECOND_PPCL";
        case JPM_ERROR_BOX_SECOND_PPCL:
            return "JPM_ERROR_BOX_SECOND_PPCL";
        case JPM_ERROR_BOX_SECOND_PHDR:
            return "JPM_ERROR_BOX_SECOND_PHDR";
        case JPM_ERROR_BOX_OBJC_NO_OHDR:
            return "JPM_ERROR_BOX_OBJC_NO_OHDR";
        case JPM_ERROR_BOX_COLOURSPACES:
            return "JPM_ERROR_BOX_COLOURSPACES";
        case JPM_ERROR_BOX_LOBJ_NO_LHDR:
            return "JPM_ERROR_BOX_LOBJ_NO_LHDR";
        case JPM_ERROR_BOX_BCLR_NO_BCVL:
            return "JPM_ERROR_BOX_BCLR_NO_BCVL";
        case JPM_ERROR_BOX_BCLR_NO_COLR:
            return "JPM_ERROR_BOX_BCLR_NO_COLR";
        case JPM_ERROR_DELETE_IPR:
            return "JPM_ERROR_DELETE_IPR";
        case JPM_ERROR_ONLY_PAGE:
            return "JPM_ERROR_ONLY_PAGE";
        case JPM_ERROR_PDF_GENERAL:
            return "JPM_ERROR_PDF_GENERAL";
        case JPM_ERROR_RECODE_NOT_PAGE_IMAGE:
            return "JPM_ERROR_RECODE_NOT_PAGE_IMAGE";
        case JPM_ERROR_PDF_OPEN_TYPE:
            return "JPM_ERROR_PDF_OPEN_TYPE";
        case JPM_ERROR_PDF_PAGE_TOO_LARGE:
            return "JPM_ERROR_PDF_PAGE_TOO_LARGE";
        case JPM_ERROR_TRANSCODE_LABEL:
            return "JPM_ERROR_TRANSCODE_LABEL";
        case JPM_ERROR_IMAGE_FILTERS:
            return "JPM_ERROR_IMAGE_FILTERS";
        case JPM_ERROR_TEXT_ENCODING:
            return "JPM_ERROR_TEXT_ENCODING";
        case JPM_ERROR_PDFA1_TRANSPARENCY:
            return "JPM_ERROR_PDFA1_TRANSPARENCY";
        case JPM_ERROR_PDFA_SOURCE:
            return "JPM_ERROR_PDFA_SOURCE";
        case JPM_ERROR_PDFA_VISIBLE_TEXT:
            return "JPM_ERROR_PDFA_VISIBLE_TEXT";
        case JPM_ERROR_PDFA_CHANGE:
            return "JPM_ERROR_PDFA_CHANGE";
        case JPM_ERROR_PDFA_PASSWORD:
            return "JPM_ERROR_PDFA_PASSWORD";
        case JPM_ERROR_PDFA_OUTPUT_INTENT:
            return "JPM_ERROR_PDFA_OUTPUT_INTENT";
        case JPM_ERROR_INVOICE_NOT_PDFA:
            return "JPM_ERROR_INVOICE_NOT_PDFA";
        case JPM_ERROR_MIME_SUBTYPE:
            return "JPM_ERROR_MIME_SUBTYPE";
        case JPM_ERROR_RELATIONSHIP:
            return "JPM_ERROR_RELATIONSHIP";
        case JPM_ERROR_PDFA3_RELATIONSHIP:
            return "JPM_ERROR_PDFA3_RELATIONSHIP";
        // The render layer's name too; the engine's general one is told.
        case JPM_ERROR_INVALID_ARGUMENT:
            return "JPM_ERROR_INVALID_ARGUMENT";
        case JPM_ERROR_NULL_RESULT:
            return "JPM_ERROR_NULL_RESULT";
        case JPM_ERROR_BOX_SUPERBOX_DATA:
            return "JPM_ERROR_BOX_SUPERBOX_DATA";
        case JPM_ERROR_CACHE_NO_EXTERNAL:
            return "JPM_ERROR_CACHE_NO_EXTERNAL";
        case JPM_ERROR_BOX_OUTPUT_POSITION:
            return "JPM_ERROR_BOX_OUTPUT_POSITION";
        case JPM_ERROR_BOX_NO_SUCH_SUB_BOX:
            return "JPM_ERROR_BOX_NO_SUCH_SUB_BOX";
        case JPM_ERROR_NO_TABLE:
            return "JPM_ERROR_NO_TABLE";
        case JPM_ERROR_TEXT_FONT_INDEX:
            return "JPM_ERROR_TEXT_FONT_INDEX";
        case JPM_ERROR_TEXT_RENDER_MODE:
            return "JPM_ERROR_TEXT_RENDER_MODE";
        case JPM_ERROR_TEXT_RESERVED:
            return "JPM_ERROR_TEXT_RESERVED";
        case JPM_ERROR_JBIG2_TRANSFER:
            return "JPM_ERROR_JBIG2_TRANSFER";
        case JPM_ERROR_IMAGE_HEADER:
            return "JPM_ERROR_IMAGE_HEADER";
        case JPM_ERROR_NO_CODESTREAM:
            return "JPM_ERROR_NO_CODESTREAM";
        case JPM_ERROR_PAGE_RESOLUTION:
            return "JPM_ERROR_PAGE_RESOLUTION";
        case JPM_ERROR_JPEG2000_TRANSFER:
            return "JPM_ERROR_JPEG2000_TRANSFER";
        case JPM_ERROR_TEXT_FONT_ENCODING:
            return "JPM_ERROR_TEXT_FONT_ENCODING";
        default:
            return nullptr;
    }
}

std::string engineFailure(long code, std::string const& reason) {
    const char* name = engineStatusName(code);
    std::string status = "engine status " + std::to_string(code);
    if (name) status = std::string(name) + ", " + status;
    return reason.empty() ? status : reason + " (" + status + ")";
}

const char* compressStatusName(long code) {
    switch (code) {
        case JPM_ERROR_PROPERTY_ID:
            return "JPM_ERROR_PROPERTY_ID";
        case JPM_ERROR_PROPERTY_VALUE:
            return "JPM_ERROR_PROPERTY_VALUE";
        default:
            return engineStatusName(code);
    }
}

std::string compressFailure(std::string const& text, long code) {
    const char* name = compressStatusName(code);
    return text + ": " + (name ? std::string(name) + ", " : "") + "engine status " +
           std::to_string(code);
}

std::string engineFailure(std::string const& text, std::string const& where, long code,
                          std::string const& reason) {
    return text + ": " + (where.empty() ? "" : where + ": ") + engineFailure(code, reason);
}

}  // namespace Kelvane::Mobile::detail
