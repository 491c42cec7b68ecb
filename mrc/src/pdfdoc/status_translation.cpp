// The PDF library's statuses as engine statuses: no library code leaves the
// engine untranslated.
#include "mrc/pdf_document.h"

namespace {

// Maps status codes of the PDF library to engine codes through a table of ranges searched from the
// top, where the first matching row decides. A row either gives one engine code for its whole
// range or, when shifted, keeps the distance from the range's first code. A few codes are settled
// before the search and a code outside the table gets a general error, so each input has a result.
// Codes are negative, so high is the greater number and low the lesser; a row with the two
// exchanged would match nothing.
struct Range {
    long high;  // first library code of the range (closest to zero)
    long low;   // last library code of the range
    long engine;
    bool shifted;  // engine code moves with the library code (same order)
};

// Library codes from -1 downwards, by pdf.h's names where it gives one (a
// name stands for the first code pdf.h gives that number); a code in no row
// becomes -310.
constexpr Range kRanges[] = {
    {PDF_ERR_NO_ALLOC, -5, -80, true},
    {-6, -6, -500, false},
    {PDF_ERR_OUT_OF_MEMORY, PDF_ERR_OUT_OF_MEMORY, -72, false},
    {PDF_ERR_NOT_RELEASED, PDF_ERR_NOT_RELEASED, -73, false},
    {PDF_ERR_SHORT_WRITE, PDF_ERR_SHORT_WRITE, -71, false},
    {PDF_ERR_SHORT_DATA, PDF_ERR_SHORT_DATA, -70, false},
    {PDF_ERR_MISSING_BYTES, PDF_ERR_MISSING_BYTES, -2, false},
    {-13, -13, -20, false},
    {PDF_ERR_INVALID_NAME, PDF_ERR_INVALID_NAME, -500, false},
    {PDF_ERR_NAME_TOO_LONG, PDF_ERR_NAME_TOO_LONG, -27, false},
    {PDF_ERR_PROPERTY, -21, -3, false},
    {PDF_ERR_ENCRYPTION_TYPE, PDF_ERR_ENCRYPTION_TYPE, -4, false},
    {-23, -23, -500, false},
    {-24, -24, -306, false},
    {PDF_ERR_INDEX, PDF_ERR_INDEX, -5, false},
    {-26, -26, -16, false},
    {PDF_ERR_REPAIR_LEVEL, PDF_ERR_REPAIR_LEVEL, -309, false},
    {PDF_ERR_PAGE_TOO_LARGE, PDF_ERR_PAGE_TOO_LARGE, -313, false},
    {PDF_ERR_USER_UNIT, PDF_ERR_USER_UNIT, -500, false},
    {-37, -37, -314, false},
    {PDF_ERR_NUMBER_RANGE, PDF_ERR_NUMBER_RANGE, -315, false},
    {PDF_ERR_BOOLEAN, -61, -306, false},
    {PDF_ERR_NO_ROOT, PDF_ERR_NOT_AN_IMAGE, -306, false},
    {-80, -89, -306, false},
    {-90, -90, -316, false},
    {PDF_ERR_NO_OBJECT, PDF_ERR_XREF_OBJECT, -306, false},
    {-94, -94, -316, false},
    {PDF_ERR_OBJECT_NOT_FOUND, PDF_ERR_OBJECT_NOT_FOUND, -4, false},
    {PDF_ERR_XREF_OBJSTM_KIND, PDF_ERR_NOT_INLINABLE, -306, false},
    {PDF_ERR_XREF_SECTION, PDF_ERR_XREF_SECTION, -306, false},
    {PDF_ERR_VERSION_LIMIT, PDF_ERR_VERSION_LIMIT, -321, false},
    {-102, -102, -322, false},
    {PDF_ERR_ENCRYPTION, PDF_ERR_ENCRYPTION, -323, false},
    {-104, -105, -324, false},
    {PDF_ERR_PREDEFINED_PROFILE, PDF_ERR_PREDEFINED_PROFILE, -500, false},
    {PDF_ERR_FILTER_UNSUPPORTED, PDF_ERR_FILTER_UNSUPPORTED, -324, false},
    {-108, -108, -500, false},
    {PDF_ERR_ACROFORM, PDF_ERR_ACROFORM, -325, false},
    {PDF_ERR_NO_FIELD, PDF_ERR_NO_FIELD, -326, false},
    {-112, -112, -329, false},
    {PDF_ERR_LANG_KIND, PDF_ERR_LANG_KIND, -327, false},
    {PDF_ERR_NO_LANG, PDF_ERR_NO_LANG, -328, false},
    {-130, -130, -334, false},
    {PDF_ERR_PDFA_INVALID_CLAIM, PDF_ERR_PDFA_LEVEL, -335, false},
    {-133, -144, -352, true},
    {-200, -200, -306, false},
    {-220, PDF_ERR_NO_TO_UNICODE, -306, false},
    {PDF_ERR_LOCKED, -245, -370, true},
    {PDF_ERR_HIDDEN_TEXT_FORMAT, PDF_ERR_OUTLINE_ENTRY, -390, true},
    {PDF_ERR_PAGE_MODE, PDF_ERR_PAGE_LAYOUT, -380, true},
    {PDF_ERR_XMP_PARSE, PDF_ERR_XMP_PARSE, -338, false},
    {PDF_ERR_XMP_DATE, PDF_ERR_XMP_DATE, -500, false},
    {PDF_ERR_XMP_TOOLKIT, -283, -339, false},
    {PDF_ERR_FLATE_DATA, PDF_ERR_FLATE_DATA, -52, false},
    {PDF_ERR_LZW_BIT_REVERSED, PDF_ERR_LINEARISATION, -51, false},
    {PDF_ERR_NO_FIRST_PAGE, PDF_ERR_NO_FIRST_PAGE, -306, false},
    {PDF_ERR_UTF8, PDF_ERR_ENCODING, -330, false},
    {PDF_ERR_INFO_SINGLE_BYTE, PDF_ERR_INFO_SINGLE_BYTE, -340, false},
};

}  // namespace

extern "C" long JPM_PDF_Handle_Translate_Error(long code) {
    // These codes are returned unchanged, and are tested first so that no table row can apply to
    // them.
    if (code == PDF_OK || code == PDF_ERR_BAD_HANDLE || code == PDF_ERR_PROPERTY_RESERVED ||
        code == PDF_ERR_ARGUMENT)
        return code;
    // The result is positive and not zero, so a caller that goes on only at zero stops on a
    // repaired document as well.
    if (code == PDF_REPAIRED) return 100;
    for (const Range& range : kRanges) {
        // Both ends belong to the range, so a row for a single code has the same value twice.
        if (code > range.high || code < range.low) continue;
        // In a shifted row the engine code falls by one for each step down: in the row from -133
        // to -144, code -135 lies 2 below the start and gives -352 - 2 = -354. A new shifted row
        // therefore takes up as many engine codes as it has library codes.
        return range.shifted ? range.engine - (range.high - code) : range.engine;
    }
    // Reached by codes in the gaps between rows, and by positive codes other than those tested
    // above.
    return JPM_ERROR_PDF_OPEN_TYPE;
}
