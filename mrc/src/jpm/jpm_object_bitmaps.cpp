// The decoded bitmaps of one object: sized by the layout and the object's
// scale, filled with its base colour and decoded from its codestream.
#include <cstring>

#include "jpm/jpm_image_desc.h"
#include "jpm/jpm_object.h"
#include "mrc/decoders.h"
#include "mrc/jpm.h"
#include "runtime/data_message.h"
#include "runtime/memory_helpers.h"

namespace {

// Filled by Describe, then read by MakeBitmaps and Decode. A null jp2h or codestream means the
// object has none; base stays all zeros when there is no base colour box.
struct Object {
    JPM_Box_S* ohdr = nullptr;
    JPM_Box_S* jp2h = nullptr;
    JPM_Box_S* codestream = nullptr;
    unsigned char objType = 0;
    long space = JPM_COLOURSPACE_GREY;
    unsigned char base[3] = {};
};

// The size after the object's scale box, within the pixel limit.
long ScaledSize(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, uint64_t* width,
                uint64_t* height) {
    JPM_Box_S* scal = nullptr;
    if (long status = JPM_Box_objc_Get_scal(box, memory, readData, &scal)) return status;
    // Without a scale box the layout's own size is kept and only the pixel limit below applies.
    if (scal != nullptr) {
        uint16_t s[4] = {};
        if (long status = mrc::jpm::ReadScale(scal, memory, readData, s)) return status;
        // s[0] and s[2] are the divisors below, so a zero has to be refused first.
        if (s[0] == 0 || s[2] == 0) return JPM_ERROR_BOX_SCALE;
        uint64_t h = 0;
        uint64_t w = 0;
        // Multiplying before dividing keeps the precision: height 101 with s1 = 3 and s0 = 2 gives
        // 303 / 2 = 151, while dividing first would give 150. The result is rounded down. The
        // products are checked because a 64-bit size times a 16-bit factor can overflow.
        if (!mrc::CheckedMul(*height, s[1], &h) || !mrc::CheckedMul(*width, s[3], &w))
            return JPM_ERROR_OUT_OF_MEMORY;
        *height = h / s[0];
        *width = w / s[2];
    }
    // Applies to the final size, scaled or not. The product is checked as well, since a wrapped
    // one could look small enough to pass the limit.
    uint64_t pixels = 0;
    if (!mrc::CheckedMul(*width, *height, &pixels) || pixels > JPM_OBJECT_MAX_PIXELS)
        return JPM_ERROR_OUT_OF_MEMORY;
    return 0;
}

// The colour space has to be read first, because the base colour at the end is converted into it.
// An object header is required, while the JP2 header, codestream and base colour may be absent.
long Describe(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, Object* object) {
    if (long status = JPM_Box_objc_Get_Colourspace(box, memory, readData, &object->space))
        return status;
    if (long status = JPM_Box_objc_Get_ohdr(box, memory, readData, &object->ohdr)) return status;
    if (object->ohdr == nullptr) return JPM_ERROR_BOX_OBJC_NO_OHDR;
    if (long status = JPM_Box_objc_Get_jp2h(box, memory, readData, &object->jp2h)) return status;
    unsigned char noCodestream = 1;
    if (long status = JPM_Box_ohdr_Get_ObjType(object->ohdr, memory, readData, &object->objType))
        return status;
    if (long status = JPM_Box_ohdr_Get_NoCodestream(object->ohdr, memory, readData, &noCodestream))
        return status;
    // The codestream is fetched only when the header says there is one; otherwise it stays null,
    // which later means that the base colour alone fills the bitmaps.
    if (noCodestream == 0)
        if (long status =
                JPM_Box_ohdr_Get_Codestream(object->ohdr, memory, readData, &object->codestream))
            return status;
    JPM_Box_S* bclr = nullptr;
    if (long status = JPM_Box_objc_Get_bclr(box, memory, readData, &bclr)) return status;
    if (bclr == nullptr) return 0;
    return JPM_Box_bclr_Get_Converted_Value(bclr, memory, readData, object->space, object->base);
}

// The colour space of the mask of an image-and-mask codestream: its last component.
long MaskSpace(const Object& object, JPM_Memory_S* memory, JPM_Read_Data_S* readData, long* space) {
    *space = JPM_COLOURSPACE_BITONAL;
    // With nothing to decode, the mask holds only its base value, and bitonal is enough for that.
    if (object.codestream == nullptr) return 0;
    if (object.jp2h == nullptr)
        return mrc::TellData(readData, JPM_ERROR_BOX_JP2H_MISSING,
                             "an image-and-mask object has no JP2 header box for its mask");
    uint16_t components = 0;
    if (long status = JPM_Box_jp2h_Get_Num_Components(object.jp2h, memory, readData, &components))
        return status;
    // Zero must stop here: components - 1u below would wrap to a huge index.
    if (components == 0)
        return mrc::TellData(readData, JPM_ERROR_BOX_JP2H_MISSING,
                             "the JP2 header box of an image-and-mask object gives no component");
    // With 4 components, index 3 is asked for. A depth of 1 or -1 gives a bitonal mask, and any
    // other, such as 8, a grey one.
    long depth = 0;
    if (long status = JPM_Box_jp2h_Get_Component_Depth(object.jp2h, memory, readData,
                                                       components - 1u, &depth))
        return status;
    *space = depth == 1 || depth == -1 ? JPM_COLOURSPACE_BITONAL : JPM_COLOURSPACE_GREY;
    return 0;
}

// Creates the bitmaps the object type calls for and leaves the other pointer as it was. Nothing is
// released on failure: if the mask of an image-and-mask object fails, the image made before it
// stays in *image.
long MakeBitmaps(const Object& object, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                 uint64_t width, uint64_t height, JPM_Object_Image_S** mask,
                 JPM_Object_Image_S** image) {
    // 1 when a codestream is going to be decoded into the bitmaps, 0 when the base colour is their
    // whole content.
    const int rows = object.codestream != nullptr ? 1 : 0;
    unsigned char base[3];
    std::memcpy(base, object.base, sizeof base);
    switch (object.objType) {
        case mrc::jpm::kObjImageAndMask: {
            if (long status =
                    JPM_Object_Image_New(image, memory, width, height, object.space, base, rows))
                return status;
            // The base colour belongs to the image, so the mask starts from 0 instead of the
            // colour's first component. This works on the local copy, as object is const.
            base[0] = 0;
            long maskSpace = 0;
            if (long status = MaskSpace(object, memory, readData, &maskSpace)) return status;
            return JPM_Object_Image_New(mask, memory, width, height, maskSpace, base, rows);
        }
        case mrc::jpm::kObjImage:
            return JPM_Object_Image_New(image, memory, width, height, object.space, base, rows);
        case mrc::jpm::kObjMask:
            // A mask carries no colour, so an object whose joined space is sRGB, for example, is
            // refused here.
            if (object.space != JPM_COLOURSPACE_BITONAL && object.space != JPM_COLOURSPACE_GREY)
                return JPM_ERROR_BOX_VALUES;
            return JPM_Object_Image_New(mask, memory, width, height, object.space, base, rows);
        // Other object types succeed without a bitmap; the caller then finds both pointers null
        // and skips decoding.
        default:
            return 0;
    }
}

// What JPM_Decode needs to know about the codestream. The defaults, one grey channel without a
// profile, stand when the JP2 header has no colour box. The profile is released by Decode.
struct Coding {
    uint64_t width = 0;
    uint64_t height = 0;
    long coder = 0;
    uint64_t vOff = 0;
    uint64_t hOff = 0;
    long channels = 1;
    long space = JPM_COLOURSPACE_GREY;
    int bilevel = 0;
    unsigned char* profile = nullptr;
};

// Expects an object that has a codestream and a header box. It may fail after earlier fields are
// set, so on an error the caller still has to release coding->profile.
long PrepareCoding(const Object& object, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                   bool bitonalMask, Coding* coding) {
    // The image header with the coded size and the compression type lies inside this box, so
    // decoding can't start without it.
    if (object.jp2h == nullptr)
        return mrc::TellData(readData, JPM_ERROR_BOX_JP2H_MISSING,
                             "an object with a codestream has no JP2 header box");
    unsigned char c = 0;
    if (long status = mrc::jpm::ReadImageHeader(object.jp2h, memory, readData, &coding->width,
                                                &coding->height, &c))
        return status;
    coding->coder = mrc::jpm::CoderOfC(c);
    if (coding->coder == 0) return JPM_ERROR_CODER;
    if (long status = JPM_Box_ohdr_Get_OVoff(object.ohdr, memory, readData, &coding->vOff))
        return status;
    if (long status = JPM_Box_ohdr_Get_OHoff(object.ohdr, memory, readData, &coding->hOff))
        return status;
    JPM_Box_S* colr = nullptr;
    if (long status = JPM_Box_jp2h_Get_colr(object.jp2h, memory, readData, &colr)) return status;
    // The defaults of Coding then describe the colour.
    if (colr == nullptr) return 0;
    unsigned char meth = 0;
    uint64_t enumCS = 0;
    if (long status =
            JPM_Box_colr_Get_Number_Colour_Channels(colr, memory, readData, &coding->channels))
        return status;
    if (long status = JPM_Box_colr_Get_Colourspace(colr, memory, readData, &coding->space))
        return status;
    if (long status = JPM_Box_colr_Get_METH(colr, memory, readData, &meth)) return status;
    if (long status = JPM_Box_colr_Get_EnumCS(colr, memory, readData, &enumCS)) return status;
    // Both conditions count: a grey mask gets 0 here even if the colour box has METH 1 and EnumCS
    // 0.
    coding->bilevel = bitonalMask && meth == 1 && enumCS == 0 ? 1 : 0;
    // Only an ICC space brings a profile; taking it may also replace coding->space, which is why
    // this follows the plain read of the space.
    return coding->space == JPM_COLOURSPACE_ICC
               ? mrc::jpm::TakeColrProfile(colr, memory, readData, &coding->profile, &coding->space)
               : 0;
}

long Decode(const Object& object, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
            JPM_Object_Image_S* mask, JPM_Object_Image_S* image) {
    Coding coding;
    const bool bitonalMask =
        mask != nullptr && JPM_Object_Image_Get_Colourspace(mask) == JPM_COLOURSPACE_BITONAL;
    // No early return from here on, so that the profile is released on every path, including a
    // failed preparation.
    long status = PrepareCoding(object, memory, readData, bitonalMask, &coding);
    if (status == 0)
        status = JPM_Decode(image, mask, memory, readData, coding.width, coding.height, coding.hOff,
                            coding.vOff, coding.bilevel, coding.space, coding.channels,
                            coding.coder, object.codestream, coding.profile);
    mrc::FreeAndClear(memory, &coding.profile);
    return status;
}

}  // namespace

// Tests the coder, scales the size, reads the object, makes the bitmaps and then decodes into
// them. A null box, mask or image returns 0 and leaves the outputs untouched; otherwise both are
// cleared first, so a null afterwards means that bitmap was not made.
long JPM_Box_objc_Create_Bitmaps(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                                 uint64_t width, uint64_t height, JPM_Object_Image_S** mask,
                                 JPM_Object_Image_S** image) {
    if (box == nullptr || mask == nullptr || image == nullptr) return 0;
    *mask = nullptr;
    *image = nullptr;
    // Asked before any bitmap is allocated. An object without an image header counts as supported,
    // since it may consist of a base colour only.
    int supported = 0;
    if (long status = JPM_Box_objc_Compression_Supported(box, memory, read_data, &supported))
        return status;
    if (supported == 0) return JPM_ERROR_CODER;
    // Overwrites the local width and height, so the bitmaps below get the object's size and not
    // the layout's.
    if (long status = ScaledSize(box, memory, read_data, &width, &height)) return status;
    Object object;
    if (long status = Describe(box, memory, read_data, &object)) return status;
    if (long status = MakeBitmaps(object, memory, read_data, width, height, mask, image))
        return status;
    // Without a codestream the bitmaps are complete with their base colour; without a bitmap there
    // is nothing to decode into.
    if (object.codestream == nullptr || (*mask == nullptr && *image == nullptr)) return 0;
    return Decode(object, memory, read_data, *mask, *image);
}

namespace mrc::jpm {

// The values are 16 bits each, at byte offsets 0, 2, 4 and 6. A failed read leaves the earlier
// ones already stored.
long ReadScale(JPM_Box_S* scal, JPM_Memory_S* memory, JPM_Read_Data_S* readData, uint16_t* values) {
    for (uint64_t i = 0; i < 4; ++i)
        if (long status = JPM_Box_Get_UShort(scal, memory, readData, 2 * i, &values[i]))
            return status;
    return 0;
}

}  // namespace mrc::jpm
