/*
 * Turns a JPM reader status into the end of an error sentence. JpmStatusText asks words for a
 * phrase, one switch that maps each status it lists, alone or grouped with others of the same
 * meaning, to fixed text, and then appends the number. Nothing is stored between calls, and a
 * status the switch doesn't list still gives a complete phrase.
 */
#include "jpm_status_text.h"

#include "mrc/jpm.h"
#include "mrc/jpm_document.h"

namespace paperon::tools {
namespace {

// One status may serve several checks of the reader (-106 is a missing image
// header, a page table that loops and a file without pages); the words cover
// each of them.
const char* words(long status) {
    // The phrases are string literals, so the returned pointer stays valid for the whole run and
    // nobody frees it. Each one starts in lower case and has no full stop, because the caller's
    // words come before it and the status number after it. Two constants of equal value can't both
    // be listed, since duplicate case labels don't compile.
    switch (status) {
        case JPM_ERROR_OUT_OF_MEMORY:
            return "out of memory";
        case JPM_ERROR_SHORT_READ:
            return "it ends early (it is truncated or damaged)";
        case JPM_ERROR_BOX_TYPE:
            return "it holds a box of a type no JPM file has (it is no JPM file, or damaged)";
        case JPM_ERROR_BOX_LBOX:
        case JPM_ERROR_BOX_XLBOX_HIGH:
        case JPM_ERROR_BOX_LENGTH:
            return "a box states a length that is not valid";
        case JPM_ERROR_BOX_UINT64:
            return "a box holds a length or offset beyond what a file can hold";
        case JPM_ERROR_BOX_STRUCTURE:
            return "its boxes do not nest as a JPM file's do";
        case JPM_ERROR_LINK_TARGET:
            return "a pointer in it names no box of the right kind (it is truncated or damaged)";
        case JPM_ERROR_SIGNATURE:
            return "its signature box is not the JPEG 2000 signature";
        case JPM_ERROR_NO_JP:
            return "it does not begin with the JPEG 2000 signature box";
        case JPM_ERROR_FTYP_BRAND:
            return "its file type box does not name the JPM brand";
        case JPM_ERROR_NO_FTYP:
            return "it has no file type box";
        case JPM_ERROR_NO_MHDR:
            return "it has no compound image header box (a JP2 or JPX image is no JPM file)";
        case JPM_ERROR_NO_PAGE_COLLECTION:
        case JPM_ERROR_NO_PAGT:
            return "it has no page table";
        case JPM_ERROR_NO_PAGES:
            return "it has no pages, or its page tables refer to each other in a loop";
        // These eight share one phrase that doesn't say which box came twice; the number
        // JpmStatusText appends still tells them apart.
        case JPM_ERROR_SECOND_JP:
        case JPM_ERROR_SECOND_FTYP:
        case JPM_ERROR_SECOND_MHDR:
        case JPM_ERROR_SECOND_DTBL:
        case JPM_ERROR_SECOND_PAGT:
        case JPM_ERROR_SECOND_PPCL:
        case JPM_ERROR_BOX_SECOND_PPCL:
        case JPM_ERROR_BOX_SECOND_PHDR:
            return "it holds a second box where a JPM file has one";
        case JPM_ERROR_BOX_OBJC_NO_OHDR:
        case JPM_ERROR_BOX_LOBJ_NO_LHDR:
        case JPM_ERROR_BOX_BCLR_NO_BCVL:
        case JPM_ERROR_BOX_BCLR_NO_COLR:
            return "a page's layout or object lacks its header box";
        case JPM_ERROR_BOX_COLR:
        case JPM_ERROR_BOX_IHDR:
        case JPM_ERROR_BOX_VALUES:
        case JPM_ERROR_BOX_SCALE:
        case JPM_ERROR_BOX_RESOLUTION_ZERO:
        case JPM_ERROR_BOX_COLOURSPACES:
            return "a header box holds values that are not valid";
        case JPM_ERROR_PAGE_SCALE:
            return "at the scale asked for the page is smaller than one pixel";
        case JPM_ERROR_DECODING:
            return "an image on the page cannot be decoded";
        case JPM_ERROR_JPEG2000_TRANSFER:
            return "a JPEG 2000 image on a page is damaged or cannot be carried into PDF";
        case JPM_ERROR_JBIG2_TRANSFER:
            return "a JBIG2 image on a page is damaged or cannot be carried into PDF";
        case JPM_ERROR_PAGE_RESOLUTION:
            return "a page's size and resolution give it no PDF page size (too large a page, or "
                   "no resolution)";
        case JPM_ERROR_PAGE_COLOURSPACE:
            return "a page's colour space is not bitonal, grey or sRGB, the ones made into PDF";
        case JPM_ERROR_IMAGE_HEADER:
            return "an image header on a page cannot be read";
        case JPM_ERROR_NO_CODESTREAM:
            return "an object on a page has no image data";
        // Keeps the result from ever being null, which the std::string built in JpmStatusText
        // could not take.
        default:
            return "the reader refused it";
    }
}

}  // namespace

// The number is added for known and unknown statuses alike, so grouped cases stay distinguishable:
// an unlisted 7 gives "the reader refused it (status 7)".
std::string JpmStatusText(long status) {
    return std::string(words(status)) + " (status " + std::to_string(status) + ")";
}

}  // namespace paperon::tools
