// Filling a PDF page record from the compression property record of a page
// that was just coded.
#include "mrc/compress_props.h"
#include "pdfpage/page_internal.h"

namespace {

// Reads one numeric property and keeps only its low 8 bits, so 257 would be stored as 1. When the
// getter fails, *option keeps its old value.
long OptionByte(const JPM_Props_Compress_S* record, long id, unsigned char* option) {
    uint64_t value = 0;
    if (long status = JPM_Props_Compress_Get(record, id, &value)) return status;
    *option = static_cast<unsigned char>(value);
    return 0;
}

}  // namespace

// Size and resolution are written straight into the page, while the other four values pass through
// long locals and are copied only on success. Run this before JPM_PDF_Page_Add_Codestreams, whose
// layer nodes and images take their width, height and components from the page.
long JPM_PDF_Page_Add_Sizes(JPM_PDF_Page_S* page, JPM_Props_Compress_S* record) {
    if (page == nullptr || record == nullptr) return 0;
    long bits = 0;
    long components = 0;
    long colourspace = 0;
    long rotation = 0;
    if (long status = JPM_PDF_Props_Compress_Get_Page_Dimensions(
            record, &page->width, &page->height, &page->horizontal_dpi, &page->vertical_dpi, &bits,
            &components, &colourspace, &rotation))
        return status;
    page->bits = static_cast<uint64_t>(bits);
    page->components = static_cast<uint64_t>(components);
    page->colourspace = colourspace;
    page->rotation = static_cast<uint64_t>(rotation);
    return 0;
}

// The layer boxes move from the record to the page first, and nothing is rolled back: if a later
// step fails, the page already owns them and the record's box pointers are null.
long JPM_PDF_Page_Add_Codestreams(JPM_PDF_Page_S* page, JPM_Props_Compress_S* record,
                                  JPM_Memory_S* memory) {
    if (page == nullptr || record == nullptr) return 0;
    mrc::pdfpage::CodedLayers layers;
    if (long status =
            JPM_PDF_Props_Compress_Get_Page_Boxes(record, &layers.background, &layers.foreground,
                                                  &layers.mask, &layers.thumbnail, nullptr))
        return status;
    if (long status = mrc::pdfpage::AddLayerNodes(page, memory, layers)) return status;
    if (long status = OptionByte(record, JPM_COMPRESS_PROP_OC_BACKGROUND, &page->background_option))
        return status;
    if (long status =
            OptionByte(record, JPM_COMPRESS_PROP_OC_TEXT_COLOUR, &page->text_colour_option))
        return status;
    if (long status = OptionByte(record, JPM_COMPRESS_PROP_USER_UNIT, &page->user_unit_option))
        return status;
    const unsigned char* profile = nullptr;
    // The getter returns 0 and leaves the pointer null for a record without a profile, which
    // counts as success here.
    const long length = JPM_PDF_Props_Compress_Get_ICC_Profile(record, &profile);
    if (length <= 0) return 0;
    return mrc::pdfpage::AddIccProfile(page, memory, profile, static_cast<uint64_t>(length));
}
