// The two entry points: a codestream in a box into object images, and one in
// memory to a line callback, each picking the decoder by coder id.
#include "mrc/decoders.h"

// Which of image and mask is non-null selects the target, and a target the coder cannot serve is
// refused before its decoder is called. An unknown coder gives JPM_ERROR_CODER whatever the
// targets are.
long JPM_Decode(JPM_Object_Image_S* image, JPM_Object_Image_S* mask, JPM_Memory_S* memory,
                JPM_Read_Data_S* read_data, uint64_t width, uint64_t height,
                uint64_t horizontal_offset, uint64_t vertical_offset, int polarity,
                long colourspace, long channels, long coder, JPM_Box_S* box,
                const unsigned char* profile) {
    const bool maskOnly = mask != nullptr && image == nullptr;
    const bool anyTarget = mask != nullptr || image != nullptr;
    switch (coder) {
        case JPM_CODER_T4_MH:
        case JPM_CODER_T4_MR:
        case JPM_CODER_T6_MMR:
            // Fax data decodes into a mask alone, so passing an image is an error even when a mask
            // comes with it. The coder id is handed on because three ids share this decoder.
            if (!maskOnly) return JPM_ERROR_TARGET;
            return JPM_Decode_fax(mask, memory, read_data, width, height, horizontal_offset,
                                  vertical_offset, polarity, coder, box);
        case JPM_CODER_JPEG:
            // Unlike the fax and JBIG2 cases, image, mask or both are accepted here, and both
            // pointers are forwarded for the decoder to sort out.
            if (!anyTarget) return JPM_ERROR_TARGET;
            return JPM_Decode_jpg(image, mask, memory, read_data, horizontal_offset,
                                  vertical_offset, polarity, colourspace, channels, box, profile);
        case JPM_CODER_JBIG2:
            if (!maskOnly) return JPM_ERROR_TARGET;
            return JPM_Decode_jb2(mask, memory, read_data, horizontal_offset, vertical_offset,
                                  polarity, box);
        case JPM_CODER_JPEG2000:
            if (!anyTarget) return JPM_ERROR_TARGET;
            return JPM_Decode_jp2(image, mask, memory, read_data, horizontal_offset,
                                  vertical_offset, polarity, colourspace, channels, box, profile);
        // JPM_CODER_FLATE and JPM_CODER_RAW also end here; only JPM_Decode_Buffer takes them.
        default:
            return JPM_ERROR_CODER;
    }
}

// Arguments that a coder has no use for are dropped without an error: byte_align and end_of_line
// reach only the fax decoder, predictor only flate and raw, and capacity only fax and flate.
long JPM_Decode_Buffer(JPM_Memory_S* memory, const unsigned char* data, uint64_t size,
                       uint64_t capacity, uint64_t width, uint64_t height, int byte_align,
                       int end_of_line, long predictor, long coder, long colourspace,
                       JPM_Callback_Line callback, void* param) {
    switch (coder) {
        case JPM_CODER_T4_MH:
        case JPM_CODER_T4_MR:
        case JPM_CODER_T6_MMR:
            return JPM_Decode_fax_buffer(memory, data, size, capacity, width, height, byte_align,
                                         end_of_line, coder, colourspace, callback, param);
        case JPM_CODER_JPEG:
            // This is the one case that does not forward colourspace, so the caller's value has no
            // effect on JPEG data.
            return JPM_Decode_jpg_buffer(memory, data, size, width, height, 0, callback, param);
        case JPM_CODER_JBIG2:
            return JPM_Decode_jb2_buffer(memory, data, size, width, height, colourspace, callback,
                                         param);
        case JPM_CODER_JPEG2000:
            return JPM_Decode_jp2_buffer(memory, data, size, width, height, colourspace, callback,
                                         param);
        case JPM_CODER_FLATE:
            // capacity comes last here but directly after size in the fax call. The sizes there
            // are neighbouring integers of one type, so the compiler would not notice two of them
            // swapped.
            return JPM_Decode_flate_buffer(memory, data, size, width, height, predictor,
                                           colourspace, callback, param, capacity);
        case JPM_CODER_RAW:
            return JPM_Decode_raw_buffer(memory, data, size, width, height, predictor, colourspace,
                                         callback, param);
        default:
            return JPM_ERROR_CODER;
    }
}
