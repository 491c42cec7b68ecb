// How many decoded bytes a stream may take when held whole: an image what its
// declared samples need, a form what content may take, anything else the
// library's general limit.
#include <cstring>
#include <initializer_list>

#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_values.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "support/pdf_limits.h"

namespace {

bool IsName(PDF_Data_Object_S* value, const char* text) {
    auto* name =
        static_cast<PDF_Name_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_NAME));
    if (!name) return false;
    const size_t length = std::strlen(text);
    return PDF_String__Length_Plain(name) == length &&
           std::memcmp(PDF_String__Get(name), text, length) == 0;
}

// A positive whole number of at most 2^31, else 0.
uint64_t Dimension(PDF_Dictionary_S* dictionary, const char* key, const char* abbreviation) {
    PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(dictionary, key);
    if (!value) value = PDF_Dictionary__Get_Value(dictionary, abbreviation);
    auto* number = static_cast<PDF_Number_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_NUMBER));
    int64_t n = number ? PDF_Number__Get_Integer(number) : 0;
    return n > 0 && n <= (int64_t{1} << 31) ? static_cast<uint64_t>(n) : 0;
}

// Components per sample; a colour space not known here counts as the most a
// DeviceN space may have, which only makes the cap looser.
uint64_t Components(PDF_Dictionary_S* dictionary) {
    constexpr uint64_t kMostComponents = 32;
    PDF_Data_Object_S* space = PDF_Dictionary__Get_Value(dictionary, "ColorSpace");
    if (!space) space = PDF_Dictionary__Get_Value(dictionary, "CS");
    auto* array =
        static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(space, PDF_DATA_ARRAY));
    PDF_Data_Object_S* family = array ? PDF_Array__Get_Data(array, 0) : space;
    for (const char* one : {"DeviceGray", "G", "CalGray", "Indexed", "I", "Separation"})
        if (IsName(family, one)) return 1;
    for (const char* three : {"DeviceRGB", "RGB", "CalRGB", "Lab"})
        if (IsName(family, three)) return 3;
    if (IsName(family, "DeviceCMYK") || IsName(family, "CMYK")) return 4;
    return kMostComponents;
}

// The bytes the declared samples take, one extra per row for a PNG
// predictor's tag; 0 when the image declares no usable size.
uint64_t ImageSampleBytes(PDF_Dictionary_S* dictionary) {
    const uint64_t width = Dimension(dictionary, "Width", "W");
    const uint64_t height = Dimension(dictionary, "Height", "H");
    if (!width || !height) return 0;
    auto* flag = static_cast<PDF_Boolean_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(dictionary, "ImageMask"), PDF_DATA_BOOLEAN));
    const bool mask = flag && PDF_Boolean__Get(flag) == 1;
    uint64_t bits = mask ? 1 : Dimension(dictionary, "BitsPerComponent", "BPC");
    if (!bits || bits > 16) bits = 16;
    const uint64_t count = mask ? 1 : Components(dictionary);
    // At most 2^31 * 32 * 16 bits per row: no overflow.
    const uint64_t row = (width * count * bits + 7) / 8 + 1;
    return row > UINT64_MAX / height ? UINT64_MAX : row * height;
}

}  // namespace

uint64_t PdfStreamDecodeCap(PDF_Stream_S* stream) {
    PDF_Dictionary_S* dictionary = stream ? PDF_Stream__Dictionary(stream) : nullptr;
    PDF_Data_Object_S* subtype =
        dictionary ? PDF_Dictionary__Get_Value(dictionary, "Subtype") : nullptr;
    if (IsName(subtype, "Form")) return kPdfLimits.contentStreamBytes;
    if (!IsName(subtype, "Image")) return kPdfLimits.streamBytes;
    const uint64_t samples = ImageSampleBytes(dictionary);
    if (!samples) return kPdfLimits.streamBytes;
    // Flate over another coder (DCT, JPX, fax) holds coded samples, which
    // noise can make several times larger than the samples themselves.
    uint64_t filters = 0;
    const uint64_t factor =
        PDF_Stream__Number_Of_Filters(stream, &filters) == PDF_OK && filters > 1 ? 8 : 1;
    if (samples > (UINT64_MAX - kPdfLimits.imageSlackBytes) / factor) return UINT64_MAX;
    return samples * factor + kPdfLimits.imageSlackBytes;
}
