// The preview of a file's first page: a file-level JP2 header with its
// codestream, decoded into an object image and handed out scaled.
#include "jpm/jpm_image_desc.h"
#include "jpm/jpm_object.h"
#include "mrc/decoders.h"
#include "mrc/jpm.h"
#include "runtime/data_message.h"
#include "runtime/memory_helpers.h"

namespace {

// Only the compression types a preview may use (JBIG2 is for masks only).
long PreviewCoder(unsigned char c) {
    // A result of 0 means no usable coder. JBIG2 is folded into it, and Describe turns both cases
    // into JPM_ERROR_CODER.
    const long coder = mrc::jpm::CoderOfC(c);
    return coder == JPM_CODER_JBIG2 ? 0 : coder;
}

// The defaults are what a header without a colour box leaves: grey with one channel. The profile
// is allocated for this record, and JPM_Preview_Decode has to free it.
struct Coding {
    uint64_t width = 0;
    uint64_t height = 0;
    long coder = 0;
    long space = JPM_COLOURSPACE_GREY;
    long channels = 1;
    int bilevel = 0;
    unsigned char* profile = nullptr;
};

// Fills the coding from the header boxes and refuses what cannot be decoded before any image is
// allocated.
long Describe(JPM_Box_S* jp2h, JPM_Memory_S* memory, JPM_Read_Data_S* readData, Coding* coding) {
    unsigned char c = 0;
    if (long status =
            mrc::jpm::ReadImageHeader(jp2h, memory, readData, &coding->width, &coding->height, &c))
        return status;
    coding->coder = PreviewCoder(c);
    if (coding->coder == 0) return JPM_ERROR_CODER;
    uint64_t pixels = 0;
    if (coding->width == 0 || coding->height == 0) return JPM_ERROR_BOX_IHDR;
    // The product is checked for overflow first, since a wrapped one could slip under the pixel
    // limit.
    if (!mrc::CheckedMul(coding->width, coding->height, &pixels) || pixels > JPM_PREVIEW_MAX_PIXELS)
        return JPM_ERROR_OUT_OF_MEMORY;
    JPM_Box_S* colr = nullptr;
    if (long status = JPM_Box_jp2h_Get_colr(jp2h, memory, readData, &colr)) return status;
    if (colr == nullptr) return 0;
    if (long status =
            JPM_Box_colr_Get_Number_Colour_Channels(colr, memory, readData, &coding->channels))
        return status;
    if (long status = JPM_Box_colr_Get_Colourspace(colr, memory, readData, &coding->space))
        return status;
    unsigned char meth = 0;
    uint64_t enumCS = 0;
    if (long status = JPM_Box_colr_Get_METH(colr, memory, readData, &meth)) return status;
    if (long status = JPM_Box_colr_Get_EnumCS(colr, memory, readData, &enumCS)) return status;
    // Both tests are needed: the enumerated value 0 means bilevel only when the method is 1, that
    // is, when the box uses an enumerated colour space.
    coding->bilevel = meth == 1 && enumCS == 0 ? 1 : 0;
    if (coding->space == JPM_COLOURSPACE_SYCC) coding->space = JPM_COLOURSPACE_SRGB;
    // The profile is taken as the last step, so no later failure here can follow it. The call may
    // also replace the colour space.
    return coding->space == JPM_COLOURSPACE_ICC
               ? mrc::jpm::TakeColrProfile(colr, memory, readData, &coding->profile, &coding->space)
               : 0;
}

}  // namespace

extern "C" long JPM_Preview_Decode(JPM_Object_Image_S** image, JPM_Memory_S* memory,
                                   JPM_Read_Data_S* read_data, JPM_Box_S* jp2h,
                                   JPM_Box_S* codestream) {
    if (image == nullptr) return 0;
    *image = nullptr;
    if (jp2h == nullptr || codestream == nullptr)
        return mrc::TellData(read_data, JPM_ERROR_BOX_JP2H_MISSING,
                             jp2h == nullptr ? "the preview has no JP2 header box"
                                             : "the preview has no codestream");
    // This is the space of the image being made, while coding.space describes the codestream to
    // the decoder. The two can differ, as for fax data under a grey header.
    long space = JPM_COLOURSPACE_GREY;
    if (long status = JPM_Box_jp2h_Get_Colourspace(jp2h, memory, read_data, &space)) return status;
    if (space == JPM_COLOURSPACE_SYCC) space = JPM_COLOURSPACE_SRGB;
    Coding coding;
    // A failure does not return at once, because a profile may have to be released below. Each
    // later step tests the status instead.
    long status = Describe(jp2h, memory, read_data, &coding);
    const bool fax = coding.coder == JPM_CODER_T4_MH || coding.coder == JPM_CODER_T4_MR ||
                     coding.coder == JPM_CODER_T6_MMR;
    // Fax codestreams are bitonal whatever the header says.
    if (fax) space = JPM_COLOURSPACE_BITONAL;
    const unsigned char base[3] = {0, 0, 0};
    if (status == 0)
        status = JPM_Object_Image_New(image, memory, coding.width, coding.height, space, base, 1);
    if (status == 0 && *image == nullptr) status = JPM_ERROR_OUT_OF_MEMORY;
    if (status == 0) {
        // Fax and bitonal codestreams decode into a mask target.
        const bool bitonal = space == JPM_COLOURSPACE_BITONAL;
        // Exactly one of the two targets is given, the image or the mask, and the other is null.
        status =
            JPM_Decode(bitonal ? nullptr : *image, bitonal ? *image : nullptr, memory, read_data,
                       coding.width, coding.height, 0, 0, coding.bilevel, coding.space,
                       coding.channels, coding.coder, codestream, coding.profile);
    }
    if (coding.profile != nullptr) {
        // A failing release counts only if decoding went well, and it then discards the image too.
        const long freed = mrc::FreeAndClear(memory, &coding.profile);
        if (status == 0) status = freed;
    }
    // The caller receives an image only together with a status of 0.
    if (status != 0 && *image != nullptr) JPM_Object_Image_Delete(image, memory);
    return status;
}

extern "C" long JPM_Preview_Scale(JPM_Object_Image_S* image, JPM_Scale_S* scaler,
                                  uint64_t numerator, uint64_t denominator, JPM_Memory_S* memory,
                                  JPM_Callback_Line callback, void* param) {
    if (image == nullptr || scaler == nullptr || callback == nullptr) return 0;
    const uint64_t width = JPM_Object_Image_Get_Width(image);
    const uint64_t height = JPM_Object_Image_Get_Height(image);
    uint64_t w = 0;
    uint64_t h = 0;
    if (denominator == 0) return JPM_ERROR_REGION;
    // Multiplied before dividing to keep precision: 1000 pixels at 1/3 give 333, rounded down.
    if (!mrc::CheckedMul(numerator, width, &w) || !mrc::CheckedMul(numerator, height, &h))
        return JPM_ERROR_OUT_OF_MEMORY;
    w /= denominator;
    h /= denominator;
    // A side scaled below one pixel is refused, and so is one that would not fit the signed region
    // fields.
    if (w == 0 || h == 0 || w > INT64_MAX || h > INT64_MAX) return JPM_ERROR_REGION;
    const long space = JPM_Object_Image_Get_Colourspace(image);
    // The whole scaled image, as left, right, top and bottom, with right and bottom exclusive.
    const JPM_Scale_Region_S region = {0, static_cast<int64_t>(w), 0, static_cast<int64_t>(h)};
    if (long status =
            JPM_Scale_Set_Properties(scaler, memory, JPM_Object_Image_Get_Buffer(image), width,
                                     height, 0, space, numerator, denominator, region))
        return status;
    // Index of the last channel: 0 for one channel, 2 for three.
    const uint64_t last = space == JPM_COLOURSPACE_GREY || space == JPM_COLOURSPACE_BITONAL ? 0 : 2;
    for (uint64_t row = 0; row < h; ++row) {
        const unsigned char* line = nullptr;
        // The scaler provides the line, so nothing is freed here. A nonzero status from it or from
        // the callback ends the output at that row.
        if (long status = JPM_Scale_Line(scaler, static_cast<int64_t>(row), &line)) return status;
        if (long status = callback(line, 0, last, row, 0, w, param)) return status;
    }
    return 0;
}
