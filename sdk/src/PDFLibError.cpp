/*
 * Turns the engine's numeric status codes into readable text. One compile-time table pairs each
 * code with the name of its constant and a short meaning, and findEngineStatus is the one search
 * over it; the name, words and message functions build on what it finds. A code without a row is
 * no failure here: the lookups give null and the messages fall back to the bare number. The table
 * is constant and no function keeps state, so calls may come in any order and from several threads
 * at once.
 */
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

// Puts the number first and the constant's name after it, without the meaning from the table. For
// JPM_ERROR_PAGE_WIDTH with number N the text is "PDFLib error (N): JPM_ERROR_PAGE_WIDTH"; for a
// code without a row it ends at the closing bracket.
std::string errorMessage(long code) {
    const char* name = engineStatusName(code);
    // The null test has to come before the name is joined on, because appending a null pointer to
    // a std::string is undefined behaviour.
    return "PDFLib error (" + std::to_string(code) + ")" + (name ? std::string(": ") + name : "");
}

namespace {

// One row of the table. Both texts are string literals, so pointers to them stay valid for the
// whole run and nobody has to free them.
struct EngineStatus {
    long code;
    const char* name;
    const char* words;  // what the status means, from the engine headers
};

// The # takes the argument as it is spelled, before any macro expansion, while the plain use
// yields its value. One spelling thus fills both fields and the text cannot drift from the
// constant: a row for JPM_ERROR_CODING holds that constant's number beside the string
// "JPM_ERROR_CODING".
#define STATUS(name, words) \
    { name, #name, words }

// By the engine headers' names, so a renumbered status still reads right; a
// code several names share has the one of the handle layer's headers
// (mrc/handles.h, then the PDF document's), where the SDK's calls get it: the
// first row of a code is the one found.
constexpr EngineStatus kEngineStatuses[] = {
    STATUS(JPM_ERROR_BAD_HANDLE, "null handle or wrong tag"),
    STATUS(JPM_ERROR_NULL_ARGUMENT, "null result slot, record or profile"),
    STATUS(JPM_ERROR_METADATA_ID, "an Info id outside the table or direction"),
    STATUS(JPM_ERROR_RENDER_VALUE, "a render property value out of range"),
    STATUS(JPM_ERROR_PDF_IMAGE_INDEX, "placement index beyond the arrays"),
    STATUS(JPM_ERROR_METADATA_KIND, "a metadata kind the engine does not know"),
    STATUS(JPM_ERROR_METADATA_TARGET, "an XMP target other than 1 or 2"),
    STATUS(JPM_ERROR_PAGE_WIDTH, "page width 0"),
    STATUS(JPM_ERROR_PAGE_HEIGHT, "page height 0"),
    STATUS(JPM_ERROR_ROW_COMPONENTS, "recoding row with other components"),
    STATUS(JPM_ERROR_IMAGE_MASK_BITS, "image mask asked for a multi-bit image"),
    STATUS(JPM_ERROR_RENDER_COLOURSPACE, "a colour space the renderer does not write"),
    STATUS(JPM_ERROR_RESOLUTION_ZERO, "zero numerator or denominator"),
    STATUS(JPM_ERROR_RESOLUTION_KIND, "resolution kind not 0 or 1"),
    STATUS(JPM_ERROR_CACHE_READ_ONLY, "write to a cache without blocks"),
    STATUS(JPM_ERROR_THUMBNAIL_NOT_FOUND, "no thumbnail"),
    STATUS(JPM_ERROR_ICC_PROFILE, "malformed or unsupported ICC profile"),
    STATUS(JPM_ERROR_RENDER_REGION, "a render region outside the page"),
    STATUS(JPM_ERROR_METADATA_TOO_SMALL, "a caller's buffer smaller than the value"),
    STATUS(JPM_ERROR_PAGE_COLOURSPACE, "a page colour space no PDF page can be made of"),
    STATUS(JPM_ERROR_NO_CODED_LAYER, "mask, background and foreground all off"),
    STATUS(JPM_ERROR_IMAGE_MASK_CODER, "image mask asked for a JPEG 2000 image"),
    STATUS(JPM_ERROR_ICC_AS_PROPERTY, "colour space 60 given as a property"),
    STATUS(JPM_ERROR_CACHE_ALREADY_SET, "the block cache is set already"),
    STATUS(JPM_ERROR_REFERENCE_PAGE, "page without a usable read location"),
    STATUS(JPM_ERROR_PAGE_SCALE, "the page smaller than one pixel"),
    STATUS(JPM_ERROR_COMPONENT_SIZE, "JPEG 2000 components of different sizes"),
    STATUS(JPM_ERROR_FTYP_BRAND, "the file type box does not name the JPM brand"),
    STATUS(JPM_ERROR_JPEG_CIELAB, "JPEG coder on a CIELab layer"),
    STATUS(JPM_ERROR_RENDER_INDEXED_DECODE,
           "an indexed image whose decode array cannot be applied"),
    STATUS(JPM_ERROR_SEGMENTATION, "segmentation set-up or property error"),
    STATUS(JPM_ERROR_CODING, "coding failure"),
    STATUS(JPM_ERROR_DECODING, "decoding failure"),
    STATUS(JPM_ERROR_NO_THUMBNAIL, "first layout object without LObjID 0"),
    STATUS(JPM_ERROR_NO_PREVIEW, "preview property without 'jp2h'"),
    STATUS(JPM_ERROR_NO_NEXT_PAGE, "no page after the current one"),
    STATUS(JPM_ERROR_NO_PREVIOUS_PAGE, "no page before the current one"),
    STATUS(JPM_ERROR_SHORT_READ, "fewer bytes read than needed"),
    STATUS(JPM_ERROR_SHORT_WRITE, "fewer bytes written than given"),
    STATUS(JPM_ERROR_OUT_OF_MEMORY, "an allocation through the memory context failed"),
    STATUS(JPM_ERROR_FREE_NULL, "the default free callback received null"),
    STATUS(JPM_ERROR_MISSING_READ, "no read callback"),
    STATUS(JPM_ERROR_MISSING_WRITE, "no write callback"),
    STATUS(JPM_ERROR_MISSING_INPUT, "no input line callback"),
    STATUS(JPM_ERROR_NO_OUTPUT, "no output callback remains"),
    STATUS(JPM_ERROR_BOX_LBOX, "LBox 2 to 7"),
    STATUS(JPM_ERROR_BOX_TYPE, "box type not in the type tables"),
    STATUS(JPM_ERROR_BOX_UINT64, "a 64-bit field above 33 bits"),
    STATUS(JPM_ERROR_BOX_XLBOX_HIGH, "XLBox of 2^33 or more"),
    STATUS(JPM_ERROR_BOX_LENGTH, "XLBox 1 to 15, or a length the type forbids"),
    STATUS(JPM_ERROR_METADATA_OFFSET, "a metadata offset beyond its box"),
    STATUS(JPM_ERROR_BOX_STRUCTURE, "sub-boxes past their superbox, nesting too deep"),
    STATUS(JPM_ERROR_LINK_TARGET, "a pointer that names no box of the right kind"),
    STATUS(JPM_ERROR_RENDER_ICC_MODE, "an ICC rendering mode the renderer does not take"),
    STATUS(JPM_ERROR_UUID_SHORT, "a UUID box shorter than its identifier"),
    STATUS(JPM_ERROR_BOX_COLR, "colour specification not valid"),
    STATUS(JPM_ERROR_BOX_RESOLUTION_ZERO, "a resolution box with a zero term"),
    STATUS(JPM_ERROR_BOX_IHDR, "image header not valid"),
    STATUS(JPM_ERROR_BOX_VALUES,
           "a zero page size, too few base colour values, or a mask neither bitonal nor grey"),
    STATUS(JPM_ERROR_TARGET, "a target missing or not allowed for the coder"),
    STATUS(JPM_ERROR_BOX_SCALE, "'scal' with a zero s0 or s2"),
    STATUS(JPM_ERROR_NO_LAYOUT_BOX, "decoder asked for without 'lobj'"),
    STATUS(JPM_ERROR_NO_PAGE_COLLECTION, "no page collection box"),
    STATUS(JPM_ERROR_FILE_EMPTY, "a file without pages to write"),
    STATUS(JPM_ERROR_SECOND_JP, "second 'jP  '"),
    STATUS(JPM_ERROR_NO_JP, "no 'jP  '"),
    STATUS(JPM_ERROR_SECOND_FTYP, "second 'ftyp'"),
    STATUS(JPM_ERROR_NO_FTYP, "no 'ftyp'"),
    STATUS(JPM_ERROR_SECOND_MHDR, "second 'mhdr'"),
    STATUS(JPM_ERROR_NO_MHDR, "no 'mhdr'"),
    STATUS(JPM_ERROR_SECOND_DTBL, "second 'dtbl'"),
    STATUS(JPM_ERROR_NO_PAGT, "'pcol' without 'pagt'"),
    STATUS(JPM_ERROR_SECOND_PAGT, "second 'pagt' in a 'pcol'"),
    STATUS(JPM_ERROR_SECOND_PPCL, "second 'ppcl' in a 'pcol'"),
    STATUS(JPM_ERROR_BOX_SECOND_PPCL, "a second 'ppcl' in a page"),
    STATUS(JPM_ERROR_BOX_SECOND_PHDR, "a second 'phdr' in a page"),
    STATUS(JPM_ERROR_BOX_OBJC_NO_OHDR, "'objc' without 'ohdr'"),
    STATUS(JPM_ERROR_BOX_COLOURSPACES, "sRGB and CIELab in one object or page"),
    STATUS(JPM_ERROR_BOX_LOBJ_NO_LHDR, "'lobj' without 'lhdr'"),
    STATUS(JPM_ERROR_BOX_BCLR_NO_BCVL, "'bclr' without 'bcvl'"),
    STATUS(JPM_ERROR_BOX_BCLR_NO_COLR, "'bclr' without 'colr'"),
    STATUS(JPM_ERROR_DELETE_IPR, "an intellectual property box cannot be removed"),
    STATUS(JPM_ERROR_ONLY_PAGE, "removal of the only page"),
    STATUS(JPM_ERROR_PDF_GENERAL, "a PDF library read or structure failure"),
    STATUS(JPM_ERROR_RECODE_NOT_PAGE_IMAGE, "layered recoding refused for the image"),
    STATUS(JPM_ERROR_PDF_OPEN_TYPE, "open type not 10, 20, 30; unmapped library code"),
    STATUS(JPM_ERROR_PDF_PAGE_TOO_LARGE, "a page above 14400 units"),
    STATUS(JPM_ERROR_TRANSCODE_LABEL, "a JPEG 2000 image the engine cannot recode"),
    STATUS(JPM_ERROR_IMAGE_FILTERS, "filter chain not decodable, or empty stream"),
    STATUS(JPM_ERROR_TEXT_ENCODING, "an encoding other than 0, 1, 2"),
    STATUS(JPM_ERROR_PDFA1_TRANSPARENCY, "a transparent stamp under PDF/A-1"),
    STATUS(JPM_ERROR_PDFA_SOURCE, "a non-PDF/A page copied into a PDF/A document"),
    STATUS(JPM_ERROR_PDFA_VISIBLE_TEXT, "visible text on a PDF/A document"),
    STATUS(JPM_ERROR_PDFA_CHANGE, "PDF/A change not allowed, or claim unmappable"),
    STATUS(JPM_ERROR_PDFA_PASSWORD, "a password on a PDF/A document"),
    STATUS(JPM_ERROR_PDFA_OUTPUT_INTENT, "an output intent other than the sRGB one"),
    STATUS(JPM_ERROR_INVOICE_NOT_PDFA, "an invoice without PDF/A"),
    STATUS(JPM_ERROR_MIME_SUBTYPE, "a MIME type that gives no PDF name"),
    STATUS(JPM_ERROR_RELATIONSHIP, "a relationship above 5"),
    STATUS(JPM_ERROR_PDFA3_RELATIONSHIP, "no relationship under PDF/A-3"),
    STATUS(JPM_ERROR_INVALID_ARGUMENT, "invalid argument or state"),
    STATUS(JPM_ERROR_NULL_RESULT, "null result of a type classification"),
    STATUS(JPM_ERROR_BOX_SUPERBOX_DATA, "data written to a superbox"),
    STATUS(JPM_ERROR_CACHE_NO_EXTERNAL, "style-2 cache without external store"),
    STATUS(JPM_ERROR_BOX_OUTPUT_POSITION, "output position before the header fits"),
    STATUS(JPM_ERROR_BOX_NO_SUCH_SUB_BOX, "no sub-box of the type to remove"),
    STATUS(JPM_ERROR_NO_TABLE, "data reference without a table"),
    STATUS(JPM_ERROR_TEXT_FONT_INDEX, "standard font index outside 1..14"),
    STATUS(JPM_ERROR_TEXT_RENDER_MODE, "text rendering mode above 7"),
    STATUS(JPM_ERROR_TEXT_RESERVED, "reserved integer of Set_Page_Text not 0"),
    STATUS(JPM_ERROR_JBIG2_TRANSFER, "the JBIG2 codec refused the image"),
    STATUS(JPM_ERROR_IMAGE_HEADER, "an image header that is not valid"),
    STATUS(JPM_ERROR_NO_CODESTREAM, "an image without its codestream"),
    STATUS(JPM_ERROR_PAGE_RESOLUTION, "a page resolution the PDF page cannot take"),
    STATUS(JPM_ERROR_JPEG2000_TRANSFER, "the JPEG 2000 codec refused the image"),
    STATUS(JPM_ERROR_IMAGE_TOO_LARGE, "an image declared larger than the engine decodes"),
    STATUS(JPM_ERROR_PLACEMENT_RANGE,
           "placement coordinates beyond what the engine's 64-bit positions hold"),
    STATUS(JPM_ERROR_TEXT_FONT_ENCODING, "font encoding above 3"),
};

#undef STATUS

// As a switch's cases were, each code is in one row: a second would never be found.
constexpr bool codesAreDistinct() {
    // Rows are told apart by address, since a row's code naturally equals itself. The full double
    // loop meets each pair twice, which costs nothing at run time because the static_assert below
    // is the only caller.
    for (const EngineStatus& one : kEngineStatuses)
        for (const EngineStatus& other : kEngineStatuses)
            if (&one != &other && one.code == other.code) return false;
    return true;
}
// A new row whose number is already in the table stops the build here, even if its name differs.
// Two constants with one number therefore need a choice of which name to list.
static_assert(codesAreDistinct(), "an engine status code has two rows");

// Searches from the top and returns a pointer into the table itself, valid for the whole run, or
// null when no row has the code. Callers must test for null before reading a field.
const EngineStatus* findEngineStatus(long code) {
    // The loop variable has to be a reference: with a copy, the address returned would be that of
    // a local that is gone after the return.
    for (const EngineStatus& status : kEngineStatuses)
        if (status.code == code) return &status;
    return nullptr;
}

}  // namespace

// Null means the table has no row for the code, so the result must be tested before it goes into a
// std::string. Zero gets no special treatment; it is looked up like the rest.
const char* engineStatusName(long code) {
    const EngineStatus* status = findEngineStatus(code);
    return status ? status->name : nullptr;
}

// Gives the meaning where engineStatusName gives the constant, with the same null for a code
// without a row. For JPM_ERROR_PAGE_HEIGHT it is "page height 0".
const char* engineStatusWords(long code) {
    const EngineStatus* status = findEngineStatus(code);
    return status ? status->words : nullptr;
}

// Puts the explanation first and the status in brackets after it. With number N, JPM_ERROR_NO_MHDR
// and the reason "bad file" give "bad file (JPM_ERROR_NO_MHDR, engine status N)". With an empty
// reason the table's words step in: "no 'mhdr' (JPM_ERROR_NO_MHDR, engine status N)".
std::string engineFailure(long code, std::string const& reason) {
    // The row is fetched once because both its name and its words may be needed below.
    const EngineStatus* known = findEngineStatus(code);
    std::string status = "engine status " + std::to_string(code);
    // Without a row the status stays "engine status N", so the number is reported in either case.
    if (known) status = std::string(known->name) + ", " + status;
    // Without the engine's own sentence, the status's meaning says why.
    std::string why = reason.empty() && known ? known->words : reason;
    // Since the table has no empty words, why is empty only when the code has no row and no reason
    // was given. The status then stands alone, without brackets around it.
    return why.empty() ? status : why + " (" + status + ")";
}

// Looks at two property codes before the general table. If either number also had a row there
// under another name, the name given here would win. Like engineStatusName, it returns null for a
// code that neither place knows.
const char* compressStatusName(long code) {
    switch (code) {
        case JPM_ERROR_PROPERTY_ID:
            return "JPM_ERROR_PROPERTY_ID";
        case JPM_ERROR_PROPERTY_VALUE:
            return "JPM_ERROR_PROPERTY_VALUE";
        default:
            // All other codes share the names of the table, so a row added there shows up in
            // compression messages as well.
            return engineStatusName(code);
    }
}

// Names the status through compressStatusName, so the two property codes are named here too. The
// result is "text: NAME, engine status N", or "text: engine status N" when there is no name; the
// table's meaning is not included.
std::string compressFailure(std::string const& text, long code) {
    const char* name = compressStatusName(code);
    // The brackets around the conditional are needed: + binds tighter than ?:, so without them the
    // whole left part would become the condition.
    return text + ": " + (name ? std::string(name) + ", " : "") + "engine status " +
           std::to_string(code);
}

// Sets the text and the place in front of the two-argument overload's result. With the text
// "Cannot read", the place "page 2", an empty reason and JPM_ERROR_PAGE_WIDTH as number N it gives
// "Cannot read: page 2: page width 0 (JPM_ERROR_PAGE_WIDTH, engine status N)".
std::string engineFailure(std::string const& text, std::string const& where, long code,
                          std::string const& reason) {
    // An empty place drops its colon as well, so no ": : " appears in the message. The call with
    // two arguments picks the other overload and does not recurse.
    return text + ": " + (where.empty() ? "" : where + ": ") + engineFailure(code, reason);
}

}  // namespace Kelvane::Mobile::detail
