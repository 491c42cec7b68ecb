// Moving, deleting and turning pages; hidden and visible text.
#include "mrc/compress_props.h"
#include "pdfdoc/pdfdoc_internal.h"

using mrc::pdfdoc::Pdf;

namespace {

// Page-level operations on a PDF document: moving, deleting and turning pages, asking about their
// content, and adding text. Most are thin wrappers that check their arguments and return the
// library's status by way of Pdf. Each one that takes a document answers 0 and does nothing when
// it is null. The substantial one is JPM_PDF_Handle_Set_Page_Text, which sets a line in one of the
// standard fonts and converts its position from the page as displayed to the page as stored.
constexpr const char* kStandardFonts[14] = {
    "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
    "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
    "Symbol",      "ZapfDingbats"};

// One seventy-second, the length of a point in inches.
constexpr double kInchesPerPoint = 0.013888888888888888;

}  // namespace

extern "C" {

long JPM_PDF_Handle_Move_Page(PDF_Document_S* pdf, uint64_t from, uint64_t to) {
    if (pdf == nullptr) return 0;
    return Pdf(PDF_Document_Move_Page(pdf, from, to));
}

long JPM_PDF_Handle_Delete_Page(PDF_Document_S* pdf, uint64_t page) {
    if (pdf == nullptr) return 0;
    return Pdf(PDF_Document_Delete_Page(pdf, page));
}

// Sets the rotation to this many quarter turns and does not add to the present one: 1 on a page
// already at 1 leaves it at 1.
long JPM_PDF_Handle_Rotate_Page(PDF_Document_S* pdf, uint64_t page, uint64_t quarter_turns) {
    if (pdf == nullptr) return 0;
    if (quarter_turns > 3) return JPM_ERROR_PROPERTY_VALUE;
    return Pdf(PDF_Document_Set_Page_Property(pdf, page, PDF_PAGE_PROPERTY_ROTATE,
                                              static_cast<unsigned long>(quarter_turns)));
}

// Codes 1 to 3 pass through and anything else counts as unrotated, so 2 stays 2 and 4 becomes 0.
uint64_t cPDFRotationTocJPMRotation(uint64_t code) { return code >= 1 && code <= 3 ? code : 0; }

// The result is cleared before the query, so a failed call leaves 0 and not an old value.
long JPM_PDF_Handle_Get_Page_Rotate(PDF_Document_S* pdf, uint64_t page, uint64_t* quarter_turns) {
    if (pdf == nullptr || quarter_turns == nullptr) return 0;
    *quarter_turns = 0;
    uint8_t value = 0;
    if (long status =
            Pdf(PDF_Document_Get_Page_Property(pdf, page, PDF_PAGE_PROPERTY_ROTATE, &value)))
        return status;
    *quarter_turns = cPDFRotationTocJPMRotation(value);
    return 0;
}

// With a null document the flag keeps its old value although the result is 0, so callers should
// set it beforehand.
long JPM_PDF_Handle_Page_Has_Text(PDF_Document_S* pdf, uint64_t page, int* flag) {
    if (pdf == nullptr) return 0;
    return Pdf(PDF_Page_Has_Text(pdf, page, flag));
}

long JPM_PDF_Handle_Page_Consists_Of_Raster_Images(PDF_Document_S* pdf, uint64_t page, int* flag) {
    if (pdf == nullptr) return 0;
    return Pdf(PDF_Page_Consists_Of_Raster_Images(pdf, page, flag));
}

long JPM_PDF_Handle_Set_Startup_Page(PDF_Document_S* pdf, uint64_t page, long zoom) {
    if (pdf == nullptr) return 0;
    return Pdf(PDF_Document_Set_Startup_Page(pdf, page, zoom));
}

long JPM_PDF_Handle_Set_Page_Property(PDF_Document_S* pdf, long property) {
    if (pdf == nullptr) return 0;
    return property == 104 ? -99 : JPM_ERROR_PROPERTY_ID;
}

long JPM_PDF_Handle_Add_Hidden_Text(PDF_Document_S* pdf, uint64_t page, JPM_Callback_Read read,
                                    void* param, uint64_t xml_page, long embed_font,
                                    long apply_rotation) {
    if (pdf == nullptr || read == nullptr) return 0;
    // Bundles the caller's read function and its parameter for the adapter
    // JPM_PDF_Callback_Data_Read. It lives on the stack, so it is valid only until this call
    // returns.
    JPM_PDF_Callback_Data_S data{read, param};
    return Pdf(PDF_Page_Add_Hidden_Text(pdf, page, JPM_PDF_Callback_Data_Read, &data, xml_page,
                                        embed_font != 0 ? 1ul : 0ul, apply_rotation != 0));
}

long JPM_PDF_Handle_Set_Page_Text(PDF_Document_S* pdf, uint64_t page, const char* text,
                                  long encoding, long render_mode, const unsigned char* colour,
                                  float vertical, float horizontal, float font_size,
                                  float character_spacing, float word_spacing,
                                  float horizontal_scaling, float rise, long font_index) {
    if (pdf == nullptr || text == nullptr) return 0;
    PDF_Page_Properties_S properties{};
    if (long status = Pdf(PDF_Document_Get_Page_Properties(pdf, page, &properties, nullptr)))
        return status;
    if (encoding < 0 || encoding > 3) return JPM_ERROR_TEXT_FONT_ENCODING;
    // The index counts from 1: 1 is Times-Roman and 14 is ZapfDingbats, hence the minus one at the
    // table lookup.
    if (font_index < 1 || font_index > 14) return JPM_ERROR_TEXT_FONT_INDEX;
    PDF_Font_Spec_S font{};
    font.fontType = 2;
    font.encoding = static_cast<uint8_t>(encoding);
    font.baseFont = kStandardFonts[font_index - 1];
    uint64_t font_id = 0;
    if (long status = Pdf(PDF_Document_Add_Font(pdf, &font, &font_id))) return status;

    const double w = properties.width, h = properties.height;
    const double u = horizontal, v = vertical;
    double position[2] = {u, v};
    uint64_t angle = 0;
    // Maps a point given from the lower left of the displayed page to the stored, unrotated page.
    // On an 8.5 x 11 inch page with rotation 1, horizontal 2 and vertical 1 become (7.5, 2); with
    // rotation 3 they become (1, 9). The angle, in thousandths of a degree, turns the text against
    // the page rotation so that it reads upright.
    switch (properties.rotation) {
        case 1:
            position[0] = w - v;
            position[1] = u;
            angle = 90000;
            break;
        case 2:
            position[0] = w - u;
            position[1] = h - v;
            angle = 180000;
            break;
        case 3:
            position[0] = v;
            position[1] = h - u;
            angle = 270000;
            break;
        default:
            break;
    }
    if (render_mode < 0 || render_mode > 7) return JPM_ERROR_TEXT_RENDER_MODE;
    // The page rectangle need not start at the origin. Its corner is in points and in stored
    // coordinates, so it is converted to inches and added only after the rotation: a left edge at
    // 36 adds 0.5.
    position[0] += properties.rect[0] * kInchesPerPoint;
    position[1] += properties.rect[1] * kInchesPerPoint;

    // The whole string goes in as a single "word" with one position pair. The item only points to
    // these local arrays, so they must stay alive until PDF_Page_Place_Text returns.
    const char* const words[1] = {text};
    PDF_Page_Text_Item_S item{};
    item.wordCount = 1;
    item.unit = 0;
    item.positions = position;
    item.words = words;
    item.fontId = font_id;
    item.fontSize = font_size;
    item.characterSpacing = character_spacing;
    item.wordSpacing = word_spacing;
    item.horizontalScaling = horizontal_scaling;
    item.textRise = rise;
    item.leading = 0;
    item.renderMode = static_cast<unsigned char>(render_mode);
    item.colourSpace = 2;
    item.colour = colour;
    item.rotation = angle;
    return Pdf(PDF_Page_Place_Text(pdf, page, &item, 1));
}

}  // extern "C"
