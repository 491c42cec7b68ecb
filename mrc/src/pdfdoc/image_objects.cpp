// Coded layers as image XObjects: colour spaces, filter records, the coded
// bytes read out of their boxes, ICC profiles and the 1 x 1 dummies.
#include <cstring>

#include "coders/fax_groups.h"
#include "mrc/jpm.h"
#include "pdfdoc/page_assembly.h"
#include "pdfdoc/pdfdoc_internal.h"
#include "runtime/memory_helpers.h"

namespace mrc::pdfdoc {

// Turns coded layers held in boxes into PDF image and ICC profile objects. AddImageObject maps the
// layer's colour space and coder to PDF values, has ReadBox fetch the coded bytes into a temporary
// buffer and hands them on still coded through AddImage, so no pixel is decoded here. AddIcc takes
// the same route for profiles, and its ID must be in the options before an image that uses it is
// added. Buffers come from the caller's JPM_Memory_S and are freed before return, on failure too.
uint64_t PdfColourSpace(long engine_colourspace) {
    switch (engine_colourspace) {
        case JPM_COLOURSPACE_UNSET:
        case JPM_COLOURSPACE_BITONAL:
        case JPM_COLOURSPACE_GREY:
            return PDF_COLORSPACE_DEVICE_GRAY;
        case JPM_COLOURSPACE_SRGB:
            return PDF_COLORSPACE_DEVICE_RGB;
        case JPM_COLOURSPACE_ICC:
            return PDF_COLORSPACE_ICC_BASED;
        default:
            return 0;
    }
}

// The three fax coders share one filter code; FilterFor tells them apart through k. An unlisted
// coder gives 1, which AddImage takes as "no filter", so its bytes are stored as they are.
uint8_t CoderToFilter(long coder) {
    switch (coder) {
        case JPM_CODER_T4_MH:
        case JPM_CODER_T4_MR:
        case JPM_CODER_T6_MMR:
            return 13;
        case JPM_CODER_JPEG:
            return 15;
        case JPM_CODER_JBIG2:
            return 14;
        case JPM_CODER_JPEG2000:
            return 16;
        case JPM_CODER_FLATE:
            return 11;
        default:
            return 1;
    }
}

PDF_Filter_S FilterFor(long coder, uint64_t components, uint64_t bits, uint64_t width,
                       uint64_t height, uint64_t pdf_colourspace) {
    PDF_Filter_S filter{};
    filter.filter = CoderToFilter(coder);
    filter.predictor = 1;
    filter.colors = static_cast<uint8_t>(components);
    filter.bitsPerComponent = static_cast<uint8_t>(bits);
    filter.earlyChange = 0;
    // As with K in PDF fax parameters, negative means pure two-dimensional Group 4, zero
    // one-dimensional and positive mixed rows. MMR data needs the -1; the two T.4 coders replace
    // it below.
    filter.k = -1;
    filter.endOfLine = 0;
    // With no end-of-block pattern promised, a fax decoder stops by the row count, so `rows` has
    // to be the true image height.
    filter.endOfBlock = 0;
    filter.columns = width;
    filter.rows = height;
    filter.jbig2Globals = 0;
    // The T.4 coders put an EOL before every row (MR: and its tag bit); the
    // zero bits that pad MH rows to a byte are fill in front of the next EOL.
    if (coder == JPM_CODER_T4_MH || coder == JPM_CODER_T4_MR) {
        filter.k = coder == JPM_CODER_T4_MH ? 0
                                            : static_cast<int64_t>(mrc::coders::FaxMrGroupRows(
                                                  mrc::coders::kFaxLayerResolution));
        filter.endOfLine = 1;
    }
    // An ICC space counts as RGB only with 3 components; a one-component profile gives 0. For JPEG
    // data the flag tells the decoder to turn YCbCr back into RGB.
    const bool rgb = pdf_colourspace == PDF_COLORSPACE_DEVICE_RGB ||
                     pdf_colourspace == PDF_COLORSPACE_CAL_RGB ||
                     (pdf_colourspace == PDF_COLORSPACE_ICC_BASED && components == 3);
    filter.colorTransform = rgb ? 1 : 0;
    return filter;
}

long AddImage(PDF_Document_S* pdf, const PDF_Image_Properties_S& properties,
              const unsigned char* data, uint64_t length, const PDF_Filter_S* filter,
              uint64_t* image_id) {
    // A null filter and filter code 1 both mean raw bytes: the library then gets a null filter
    // list with count 0 instead of a one-entry list.
    const bool filtered = filter != nullptr && filter->filter != 1;
    return Pdf(PDF_Document_Add_Image(pdf, &properties, data, length, filtered ? filter : nullptr,
                                      filtered ? 1 : 0, image_id));
}

namespace {

// `length` bytes of the box's data from `offset` into a new buffer.
long ReadBox(JPM_Box_S* box, JPM_Memory_S* memory, uint64_t offset, uint64_t length,
             unsigned char** out) {
    *out = nullptr;
    uint64_t size = 0;
    if (long status = JPM_Box_Get_Data_Size(box, memory, nullptr, &size)) return status;
    uint64_t end = 0;
    // With 100 bytes in the box, offset 90 and length 20 end at 110 and are refused before
    // anything is allocated. CheckedAdd catches a sum that wraps round, and a length of 0 also
    // counts as a short read.
    if (length == 0 || !CheckedAdd(offset, length, &end) || end > size) return JPM_ERROR_SHORT_READ;
    unsigned char* buffer = AllocArray<unsigned char>(memory, length);
    if (buffer == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    uint64_t got = 0;
    long status = JPM_Box_Get_Data(box, memory, nullptr, offset, length, &got, buffer);
    // A call that succeeds but delivers fewer bytes is still a failure, or the caller would pass
    // on a tail that was never filled.
    if (status == 0 && got != length) status = JPM_ERROR_SHORT_READ;
    if (status != 0) {
        FreeAndClear(memory, &buffer);
        return status;
    }
    *out = buffer;
    return 0;
}

}  // namespace

long AddIcc(PDF_Document_S* pdf, JPM_Memory_S* memory, JPM_Box_S* box, uint64_t components,
            uint64_t* profile_id) {
    *profile_id = 0;
    uint64_t size = 0, type = 0;
    if (long status = JPM_Box_Get_Data_Size(box, memory, nullptr, &size)) return status;
    if (long status = JPM_Box_Get_Type(box, memory, nullptr, &type)) return status;
    uint64_t length = size;
    if (type == JPM_BOX_TYPE('c', 'o', 'l', 'r')) {
        if (long status = JPM_Box_colr_Get_Extra_Bytes(box, memory, nullptr, &length))
            return status;
        // Keeps `size - length` below from wrapping round. In a box of 103 bytes with 100 extra
        // bytes, the profile is read from offset 3; for other box types length equals size and the
        // offset is 0.
        if (length > size) return JPM_ERROR_SHORT_READ;
    }
    unsigned char* profile = nullptr;
    if (long status = ReadBox(box, memory, size - length, length, &profile)) return status;
    const int32_t alternate = components == 3 ? 2 : 1;
    const long status =
        Pdf(PDF_Document_Add_ICC_Profile(pdf, profile, length, static_cast<uint32_t>(components),
                                         alternate, 0, nullptr, 0, profile_id));
    FreeAndClear(memory, &profile);
    return status;
}

long AddImageObject(PDF_Document_S* pdf, JPM_Memory_S* memory, const JPM_PDF_Page_Image_S* image,
                    const ImageObjectOptions& options, uint64_t* image_id) {
    *image_id = 0;
    uint64_t bits = image->bits;
    if (options.image_mask) {
        // Both mask checks come before the box is read, so a refused mask has allocated nothing
        // and leaves the image ID at 0.
        if (image->bits != 1) return JPM_ERROR_IMAGE_MASK_BITS;
        if (image->coder == JPM_CODER_JPEG2000) return JPM_ERROR_IMAGE_MASK_CODER;
        bits = 1;
    }
    PDF_Image_Properties_S properties{};
    properties.width = image->width;
    properties.height = image->height;
    properties.bitsPerComponent = bits;
    properties.colorSpace = PdfColourSpace(image->colourspace);
    properties.colorSpaceObjectId = options.profile_id;
    properties.invertedDecode = options.invert ? 1 : 0;
    properties.interpolate = options.interpolate ? 1 : 0;
    properties.imageMask = options.image_mask ? 1 : 0;
    properties.maskObjectId = options.mask_id;
    properties.optionalContentObjectId = options.optional_content_id;
    properties.decodeMaximum = 1.0;
    // Takes the colour space already mapped to its PDF code, because FilterFor compares against
    // PDF_COLORSPACE values and not the engine's own.
    const PDF_Filter_S filter = FilterFor(image->coder, image->components, bits, image->width,
                                          image->height, properties.colorSpace);
    unsigned char* data = nullptr;
    // The length comes from the image record, not the box: surplus bytes in a longer box are
    // ignored, a shorter box is an error.
    if (long status = ReadBox(image->box, memory, 0, image->length, &data)) return status;
    const long status = AddImage(pdf, properties, data, image->length, &filter, image_id);
    FreeAndClear(memory, &data);
    return status;
}

}  // namespace mrc::pdfdoc

extern "C" long JPM_PDF_Handle_Add_Dummy_Masked_Layer(PDF_Document_S* pdf, unsigned char sample,
                                                      uint64_t mask_id,
                                                      uint64_t optional_content_id,
                                                      uint64_t* image_id) {
    // Null arguments count as success and write no ID, so callers start theirs at 0.
    if (pdf == nullptr || image_id == nullptr) return 0;
    PDF_Image_Properties_S properties{};
    properties.width = 1;
    properties.height = 1;
    properties.bitsPerComponent = 8;
    properties.colorSpace = PDF_COLORSPACE_DEVICE_GRAY;
    properties.maskObjectId = mask_id;
    properties.optionalContentObjectId = optional_content_id;
    properties.decodeMaximum = 1.0;
    return mrc::pdfdoc::AddImage(pdf, properties, &sample, 1, nullptr, image_id);
}
