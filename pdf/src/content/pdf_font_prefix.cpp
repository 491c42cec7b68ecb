// Choosing the font-name prefix of a page's invisible text layer.
#include "content/pdf_font_prefix.h"

#include <cstring>

#include "document/pdf_page_internal.h"
#include "document/pdf_resources.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_values.h"
#include "text/pdf_font.h"
#include "text/pdf_hidden_text.h"

namespace {

constexpr uint32_t kFirstCode = 30;
constexpr uint32_t kLastCode = 255;
constexpr size_t kCodes = kLastCode - kFirstCode + 1;

bool AnyStartsWith(PDF_Dictionary_S* fonts, const char* prefix) {
    uint64_t index = 0;
    return PDF_Dictionary__Search_Prefixed_Entry(fonts, prefix, 0, &index) != 0;
}

// Whether the font an entry refers to is the one the text layer makes for the
// number `suffix` names; *same is false for any other name or font.
long SameAsLayerFont(PDF_Data_Object_S* value, const char* suffix, bool* same) {
    *same = false;
    if (PDF_Data_Object__Type(value) != PDF_DATA_REFERENCE) return PDF_ERR_VALUE_KIND;
    int family = 0;
    int style = 0;
    const char* baseFont = PDF_Hidden_Text__GetFontFromResource(suffix, &family, &style);
    if (!baseFont) return PDF_OK;
    uint32_t widths[kCodes] = {};
    long status = PDF_Hidden_Text__GetFontCharWidths(widths, family, style);
    if (status != PDF_OK) return status;
    const PDF_Font_Descriptor_S* standard = PDF_Font__Get_Standard_Font_Descriptor(baseFont);
    if (!standard) return PDF_OK;
    PDF_Font_Descriptor_S descriptor = *standard;
    // The Latin Extended-A companions map codes the encoding does not name.
    if (family > 2) {
        descriptor.flags &= ~PDF_FONT_FLAG_NONSYMBOLIC;
        descriptor.flags |= PDF_FONT_FLAG_SYMBOLIC;
    }
    PDF_Font_Spec_S spec{};
    spec.fontType = PDF_FONT_TYPE1;
    spec.encoding = PDF_FONT_ENCODING_WIN_ANSI;
    spec.baseFont = baseFont;
    spec.firstChar = kFirstCode;
    spec.lastChar = kLastCode;
    spec.widths = widths;
    spec.descriptor = &descriptor;
    spec.toUnicode = family > 2 ? 1 : 0;  // expected, not compared
    uint8_t result = PDF_FONT_DIFFERENT;
    status =
        PDF_Font__Compare(PDF_Data_Object__Get_Referenced_Object(value), &spec, false, &result);
    // A font the comparison cannot read is simply not ours to share.
    if (status == PDF_ERR_NOT_A_FONT || status == PDF_ERR_VALUE_KIND) return PDF_OK;
    if (status != PDF_OK) return status;
    *same = result == PDF_FONT_IDENTICAL;
    return PDF_OK;
}

// Every entry under `shorter` names a font the layer would make again.
long Reusable(PDF_Dictionary_S* fonts, const char* shorter, size_t freeLength, bool* reuse) {
    *reuse = false;
    size_t length = std::strlen(shorter);
    uint64_t index = 0;
    bool any = false;
    while (PDF_Dictionary__Search_Prefixed_Entry(fonts, shorter, index, &index)) {
        PDF_Name_S* key = nullptr;
        PDF_Data_Object_S* value = nullptr;
        long status = PDF_Dictionary__Get_Entry(fonts, index, &key, &value);
        if (status != PDF_OK) return status;
        const char* name = PDF_Name__Get(key);
        if (!name || std::strlen(name) < freeLength) return PDF_OK;
        bool same = false;
        status = SameAsLayerFont(value, name + length, &same);
        if (status != PDF_OK) return status;
        if (!same) return PDF_OK;
        any = true;
        ++index;
    }
    *reuse = any;
    return PDF_OK;
}

}  // namespace

long PDF_Page__Get_Font_Prefix(PDF_Object_S* page, PDF_File_S* file, char* buffer, size_t size) {
    if (!page || !file || !buffer || size < 3) return PDF_ERR_ARGUMENT;
    if (!PdfPageDictionary(page)) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* resources = nullptr;
    long status = PdfPageResourcesInForce(page, &resources);
    if (status != PDF_OK) return status;
    buffer[0] = 'F';
    buffer[1] = 0;
    PDF_Data_Object_S* value = resources ? PDF_Dictionary__Get_Value(resources, "Font") : nullptr;
    if (!value) return PDF_OK;
    auto* fonts = static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_DICTIONARY));
    if (!fonts) return PDF_ERR_RESOURCES_KIND;
    size_t length = 1;
    while (AnyStartsWith(fonts, buffer)) {
        if (length + 2 > size) return PDF_ERR_ARGUMENT;
        buffer[length++] = '0';
        buffer[length] = 0;
    }
    size_t zeros = length - 1;
    if (zeros < 3) return PDF_OK;
    buffer[length - 1] = 0;  // the shorter prefix, examined for reuse
    bool reuse = false;
    status = Reusable(fonts, buffer, length, &reuse);
    if (status != PDF_OK || !reuse) buffer[length - 1] = '0';
    return status;
}
