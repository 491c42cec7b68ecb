// Layout decoders: which objects a layout object uses, decoding them when a
// rendering first needs them, and fitting them to a rendering's region.
#include <algorithm>

#include "jpm/jpm_layout_record.h"
#include "jpm/jpm_object.h"
#include "mrc/jpm.h"
#include "runtime/memory_helpers.h"

namespace {

// Products of two 64-bit sizes.
__extension__ typedef unsigned __int128 Wide;

// Each group holds the pending bit and the three failure bits of one image. DecodeObject clears a
// whole group at once when that image arrives, so a new state bit must be added here or it would
// outlive a successful decode.
constexpr unsigned long kMaskBits = JPM_LAYOUT_MASK_PENDING | JPM_LAYOUT_MASK_SHORT |
                                    JPM_LAYOUT_MASK_UNSUPPORTED | JPM_LAYOUT_MASK_FAILED;
constexpr unsigned long kImageBits = JPM_LAYOUT_IMAGE_PENDING | JPM_LAYOUT_IMAGE_SHORT |
                                     JPM_LAYOUT_IMAGE_UNSUPPORTED | JPM_LAYOUT_IMAGE_FAILED;

// Style 0 wants a mask and an image from separate objects, style 1 wants both from one combined
// object, 2 wants the image alone and 3 the mask alone. Other styles want neither, so no object is
// assigned for them.
bool NeedsMask(unsigned char style) { return style == 0 || style == 1 || style == 3; }
bool NeedsImage(unsigned char style) { return style == 0 || style == 1 || style == 2; }

// Copies the header fields into the record, where later calls use them without going back to the
// box. It stops at the first failure with the record partly filled, which is fine because
// JPM_Layout_New then deletes it.
long ReadHeader(JPM_Layout_S* layout, JPM_Memory_S* memory, JPM_Read_Data_S* readData) {
    JPM_Box_S* lhdr = nullptr;
    if (long status = JPM_Box_lobj_Get_lhdr(layout->lobj, memory, readData, &lhdr)) return status;
    if (lhdr == nullptr) return JPM_ERROR_BOX_LOBJ_NO_LHDR;
    if (long status = JPM_Box_lhdr_Get_Style(lhdr, memory, readData, &layout->style)) return status;
    if (long status = JPM_Box_lhdr_Get_LWidth(lhdr, memory, readData, &layout->width))
        return status;
    if (long status = JPM_Box_lhdr_Get_LHeight(lhdr, memory, readData, &layout->height))
        return status;
    if (long status = JPM_Box_lhdr_Get_LHoff(lhdr, memory, readData, &layout->hOff)) return status;
    if (long status = JPM_Box_lhdr_Get_LVoff(lhdr, memory, readData, &layout->vOff)) return status;
    return JPM_Box_lhdr_Get_LObjID(lhdr, memory, readData, &layout->id);
}

// Assigns the objects the style asks for, in order, and rates the coders.
long FindObjects(JPM_Layout_S* layout, JPM_Memory_S* memory, JPM_Read_Data_S* readData) {
    if (long status = JPM_Box_lobj_Get_objc_Num(layout->lobj, memory, readData, &layout->objects))
        return status;
    if (layout->objects == 0) {
        layout->coderSupport = 1;
        return 0;
    }
    const bool wantMask = NeedsMask(layout->style);
    const bool wantImage = NeedsImage(layout->style);
    uint64_t unsupported = 0;
    for (uint64_t i = 0; i < layout->objects; ++i) {
        JPM_Box_S* objc = nullptr;
        JPM_Box_S* ohdr = nullptr;
        if (long status = JPM_Box_lobj_Get_objc(layout->lobj, memory, readData, i, &objc))
            return status;
        // A null entry is skipped rather than treated as an error, but an object that exists
        // without a header is refused just below.
        if (objc == nullptr) continue;
        if (long status = JPM_Box_objc_Get_ohdr(objc, memory, readData, &ohdr)) return status;
        if (ohdr == nullptr) return JPM_ERROR_BOX_OBJC_NO_OHDR;
        unsigned char type = 0;
        // Starts at 1 so that the coder test below runs just when the header explicitly gives 0.
        // An object without a codestream has no coder to test and is not counted as unsupported.
        unsigned char noCodestream = 1;
        if (long status = JPM_Box_ohdr_Get_ObjType(ohdr, memory, readData, &type)) return status;
        if (long status = JPM_Box_ohdr_Get_NoCodestream(ohdr, memory, readData, &noCodestream))
            return status;
        if (noCodestream == 0) {
            int supported = 0;
            if (long status =
                    JPM_Box_objc_Compression_Supported(objc, memory, readData, &supported))
                return status;
            if (supported == 0) ++unsupported;
        }
        // In style 1 a separate mask or image object is ignored, and the first combined object
        // fills both slots. Both pointers then name the same box, so one decode may deliver the
        // two images. In the other styles the first object of a wanted type wins and later ones
        // are passed over.
        if (layout->style == 1) {
            if (type == mrc::jpm::kObjImageAndMask && layout->maskObject == nullptr)
                layout->maskObject = layout->imageObject = objc;
        } else if (type == mrc::jpm::kObjMask && wantMask && layout->maskObject == nullptr) {
            layout->maskObject = objc;
        } else if (type == mrc::jpm::kObjImage && wantImage && layout->imageObject == nullptr) {
            layout->imageObject = objc;
        }
        if ((!wantMask || layout->maskObject != nullptr) &&
            (!wantImage || layout->imageObject != nullptr))
            return 0;
    }
    layout->coderSupport = unsupported == 0 ? 1 : unsupported == layout->objects ? 3 : 2;
    return 0;
}

// Tries to free both images even if the first deletion fails, and returns the first failure.
long FreeImages(JPM_Memory_S* memory, JPM_Object_Image_S** mask, JPM_Object_Image_S** image) {
    long status = 0;
    if (*mask != nullptr) status = JPM_Object_Image_Delete(mask, memory);
    if (*image != nullptr) {
        const long freed = JPM_Object_Image_Delete(image, memory);
        if (status == 0) status = freed;
    }
    return status;
}

// Sorts a decoder status into one of three bits: data that ended early, a coder that is not
// supported, or anything else. The caller passes the mask or the image version of the bits.
unsigned long FailureBit(long status, unsigned long shortBit, unsigned long unsupportedBit,
                         unsigned long otherBit) {
    if (status == JPM_ERROR_SHORT_READ) return shortBit;
    if (status == JPM_ERROR_CODER) return unsupportedBit;
    return otherBit;
}

// Decodes `object`; what it delivers replaces the layout's images. Returns
// the decoder's status (recorded by the caller) or a failure to free.
long DecodeObject(JPM_Layout_S* layout, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                  JPM_Box_S* object, bool forImage, long* decodeStatus) {
    JPM_Object_Image_S* mask = nullptr;
    JPM_Object_Image_S* image = nullptr;
    *decodeStatus = JPM_Box_objc_Create_Bitmaps(object, memory, readData, layout->width,
                                                layout->height, &mask, &image);
    // The decoder may have made one image before failing, so whatever exists is freed. The return
    // value tells about the freeing; the decoder's own result travels separately in decodeStatus.
    if (*decodeStatus != 0) return FreeImages(memory, &mask, &image);
    // The primary image is the one the caller asked for, the extra one a by-product of a combined
    // object. forImage merely swaps which slot and which status bits each belongs to.
    JPM_Object_Image_S* primary = forImage ? image : mask;
    JPM_Object_Image_S* extra = forImage ? mask : image;
    JPM_Object_Image_S** primarySlot = forImage ? &layout->image : &layout->mask;
    JPM_Object_Image_S** extraSlot = forImage ? &layout->mask : &layout->image;
    long status = 0;
    // No old image is freed here because JPM_Layout_Decode calls this just when the primary slot
    // is null. A new caller must keep to that or the old image would leak.
    if (primary != nullptr) {
        *primarySlot = primary;
        layout->status &= forImage ? ~kImageBits : ~kMaskBits;
    }
    if (extra != nullptr) {
        // The extra slot may already be filled, for example by a mask decoded in an earlier mode,
        // so the old image goes first. The new one is stored even if that deletion fails, so it
        // still has an owner.
        if (*extraSlot != nullptr) status = JPM_Object_Image_Delete(extraSlot, memory);
        *extraSlot = extra;
        layout->status &= forImage ? ~kMaskBits : ~kImageBits;
    }
    return status;
}

// Works in 128 bits because the product can pass 64, rounds down, and caps at UINT64_MAX instead
// of wrapping. For example 100 * 300 / 72 gives 416. The denominator must not be zero, which
// JPM_Layout_Merge_Initialise checks first.
uint64_t Scale(uint64_t value, uint64_t numerator, uint64_t denominator) {
    const Wide product = static_cast<Wide>(value) * numerator;
    const Wide quotient = product / denominator;
    return quotient > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(quotient);
}

// Sets `scaler` to draw `image` over the box of bw x bh output pixels at
// the larger of the two ratios, for `region` inside it.
long SetScaler(JPM_Scale_S* scaler, JPM_Memory_S* memory, JPM_Object_Image_S* image, uint64_t bw,
               uint64_t bh, long turns, JPM_Scale_Region_S region) {
    const uint64_t w = JPM_Object_Image_Get_Width(image);
    const uint64_t h = JPM_Object_Image_Get_Height(image);
    // After an odd number of quarter turns the image's height runs across the output, so the sides
    // are swapped before they are compared with the box.
    const uint64_t sx = turns % 2 == 0 ? w : h;
    const uint64_t sy = turns % 2 == 0 ? h : w;
    const Wide across = static_cast<Wide>(sx) * bh;
    const Wide down = static_cast<Wide>(sy) * bw;
    // Compares bw / sx with bh / sy by cross-multiplying, which avoids rounding. A 100 x 50 image
    // in a 200 x 200 box gives across = 20000 and down = 10000, so the ratio is 200 / 50 = 4 and
    // not 2: the image covers the box, and the excess falls outside it.
    const uint64_t numerator = across < down ? bw : bh;
    const uint64_t denominator = across < down ? sx : sy;
    return JPM_Scale_Set_Properties(scaler, memory, JPM_Object_Image_Get_Buffer(image), w, h, turns,
                                    JPM_Object_Image_Get_Colourspace(image), numerator, denominator,
                                    region);
}

bool HasPixels(const JPM_Object_Image_S* image) {
    return image != nullptr && JPM_Object_Image_Get_Buffer(image) != nullptr;
}

// Mode 1 scales image and mask, modes 2 and 4 the mask alone, and mode 3 neither. A scaled flag is
// set just after its scaler succeeds; the callers clear both flags beforehand, so a flag left at 0
// means that scaler holds nothing for this rendering.
long SetScalers(JPM_Layout_S* layout, JPM_Memory_S* memory, uint64_t bw, uint64_t bh, long turns,
                JPM_Scale_Region_S region) {
    if (layout->mode == 1 && HasPixels(layout->image)) {
        if (long status =
                SetScaler(layout->imageScaler, memory, layout->image, bw, bh, turns, region))
            return status;
        layout->imageScaled = 1;
    }
    if (layout->mode != 3 && HasPixels(layout->mask)) {
        if (long status =
                SetScaler(layout->maskScaler, memory, layout->mask, bw, bh, turns, region))
            return status;
        layout->maskScaled = 1;
    }
    return 0;
}

}  // namespace

// Builds the record in steps that share one status, so a failure skips the rest and reaches a
// single clean-up. The box is kept by pointer and is not freed by JPM_Layout_Delete, so it must
// outlive the layout.
extern "C" long JPM_Layout_New(JPM_Layout_S** layout, JPM_Memory_S* memory,
                               JPM_Read_Data_S* read_data, JPM_Box_S* lobj) {
    if (lobj == nullptr) {
        if (layout != nullptr) *layout = nullptr;
        return JPM_ERROR_NO_LAYOUT_BOX;
    }
    if (layout == nullptr) return 0;
    *layout = nullptr;
    // The code after this counts on untouched fields being null or zero: status is changed with
    // |=, and JPM_Layout_Delete may run while some pointers are still unset.
    JPM_Layout_S* made = mrc::AllocRecord<JPM_Layout_S>(memory);
    if (made == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    made->lobj = lobj;
    made->memory = memory;
    made->mode = 1;
    made->coderSupport = 3;
    long status = ReadHeader(made, memory, read_data);
    if (status == 0) {
        // Provisional bits, taken from the style before the objects are known. JPM_Layout_Decode
        // works them out again from the objects actually found.
        if (NeedsMask(made->style)) made->status |= JPM_LAYOUT_MASK_PENDING;
        if (NeedsImage(made->style)) made->status |= JPM_LAYOUT_IMAGE_PENDING;
        status = JPM_Scale_New(&made->maskScaler, memory);
    }
    if (status == 0) status = JPM_Scale_New(&made->imageScaler, memory);
    if (status == 0) status = FindObjects(made, memory, read_data);
    if (status != 0) {
        JPM_Layout_Delete(&made, memory);
        return status;
    }
    *layout = made;
    return 0;
}

// Carries on through each step after a failure and returns the first non-zero status, so one bad
// deletion does not strand the rest. The record goes last because the earlier steps read their
// pointers from it.
extern "C" long JPM_Layout_Delete(JPM_Layout_S** layout, JPM_Memory_S* memory) {
    if (layout == nullptr || *layout == nullptr) return 0;
    JPM_Layout_S* record = *layout;
    long status = JPM_Scale_Delete(&record->maskScaler, memory);
    if (long s = JPM_Scale_Delete(&record->imageScaler, memory); status == 0) status = s;
    if (long s = FreeImages(memory, &record->mask, &record->image); status == 0) status = s;
    if (long s = mrc::FreeAndClear(memory, &record->converted); status == 0) status = s;
    if (long s = mrc::FreeAndClear(memory, layout); status == 0) status = s;
    return status;
}

// Mode 1 uses image and mask, modes 2 and 4 leave the image out, and mode 3 decodes nothing. Mode
// 4 also stays active when no image or mask could be decoded. Setting it decodes nothing by
// itself; the next decode or merge reads it.
extern "C" long JPM_Layout_Set_Render_Mode(JPM_Layout_S* layout, long mode) {
    if (layout == nullptr) return 0;
    if (mode < 1 || mode > 4) return JPM_ERROR_VALUE_RANGE;
    layout->mode = mode;
    return 0;
}

extern "C" long JPM_Layout_Get_Render_Mode(JPM_Layout_S* layout, long* mode) {
    if (layout != nullptr && mode != nullptr) *mode = layout->mode;
    return 0;
}

extern "C" long JPM_Layout_Get_Status(JPM_Layout_S* layout, unsigned long* status) {
    if (layout != nullptr && status != nullptr) *status = layout->status;
    return 0;
}

extern "C" long JPM_Layout_Get_Coder_Support(JPM_Layout_S* layout, long* value) {
    if (layout != nullptr && value != nullptr) *value = layout->coderSupport;
    return 0;
}

// Tells whether a mask object was assigned, not whether it has been decoded, so it stays 1 after a
// failed decode. For a combined object this and JPM_Layout_Contains_Image both give 1.
extern "C" long JPM_Layout_Contains_Mask(JPM_Layout_S* layout, int* flag) {
    if (layout != nullptr && flag != nullptr) *flag = layout->maskObject != nullptr ? 1 : 0;
    return 0;
}

extern "C" long JPM_Layout_Contains_Image(JPM_Layout_S* layout, int* flag) {
    if (layout != nullptr && flag != nullptr) *flag = layout->imageObject != nullptr ? 1 : 0;
    return 0;
}

extern "C" long JPM_Layout_Get_LObjID(JPM_Layout_S* layout, uint16_t* id) {
    if (layout != nullptr && id != nullptr) *id = layout->id;
    return 0;
}

// Decodes what the mode needs and the layout does not yet hold, so repeated calls reuse finished
// images. Pending bits are refreshed before the mode 3 exit, so the status is current even when
// nothing is decoded.
extern "C" long JPM_Layout_Decode(JPM_Layout_S* layout, JPM_Memory_S* memory,
                                  JPM_Read_Data_S* read_data) {
    if (layout == nullptr) return 0;
    layout->status &= ~(JPM_LAYOUT_MASK_PENDING | JPM_LAYOUT_IMAGE_PENDING);
    if (layout->maskObject != nullptr && layout->mask == nullptr)
        layout->status |= JPM_LAYOUT_MASK_PENDING;
    if (layout->imageObject != nullptr && layout->image == nullptr)
        layout->status |= JPM_LAYOUT_IMAGE_PENDING;
    if (layout->mode == 3) return 0;
    long decodeStatus = 0;
    if (layout->mode == 1 && layout->imageObject != nullptr && layout->image == nullptr) {
        if (long status =
                DecodeObject(layout, memory, read_data, layout->imageObject, true, &decodeStatus))
            return status;
        // A decoder failure becomes a status bit and the function still returns 0, which lets a
        // rendering go on with whatever else is available. The slot stays null, so the next call
        // tries again, and the bit remains until an image arrives.
        if (decodeStatus != 0)
            layout->status |= FailureBit(decodeStatus, JPM_LAYOUT_IMAGE_SHORT,
                                         JPM_LAYOUT_IMAGE_UNSUPPORTED, JPM_LAYOUT_IMAGE_FAILED);
    }
    // Tested after the image has been handled, because decoding a combined object may already have
    // filled the mask.
    if (layout->maskObject != nullptr && layout->mask == nullptr) {
        if (long status =
                DecodeObject(layout, memory, read_data, layout->maskObject, false, &decodeStatus))
            return status;
        if (decodeStatus != 0)
            layout->status |= FailureBit(decodeStatus, JPM_LAYOUT_MASK_SHORT,
                                         JPM_LAYOUT_MASK_UNSUPPORTED, JPM_LAYOUT_MASK_FAILED);
    }
    return 0;
}

extern "C" long JPM_Layout_Merge_Initialise(JPM_Layout_S* layout, JPM_Memory_S* memory,
                                            JPM_Read_Data_S* read_data, uint64_t width,
                                            uint64_t height, long /*colourspace*/,
                                            uint64_t numerator, uint64_t denominator,
                                            long quarter_turns, const uint64_t* region) {
    if (layout == nullptr || region == nullptr) return 0;
    // Cleared before any test so that each early return leaves the layout inactive, with no flags
    // from an earlier rendering.
    layout->active = 0;
    layout->maskScaled = 0;
    layout->imageScaled = 0;
    if (layout->mode == 3 || layout->id == 0) return 0;
    if (denominator == 0 || quarter_turns < 0 || quarter_turns > 3) return JPM_ERROR_REGION;
    uint64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    // A layout that starts beyond the page keeps four zero edges. It stays empty through the turn
    // and scaling below and leaves at the overlap test.
    if (layout->hOff <= width && layout->vOff <= height) {
        x0 = layout->hOff;
        y0 = layout->vOff;
        // The size is capped to the page before the offset is added, and the sum is capped again.
        // On a page 1000 wide, an offset of 900 and a width of 500 give min(1400, 1000) = 1000.
        x1 = std::min(layout->hOff + std::min(layout->width, width), width);
        y1 = std::min(layout->vOff + std::min(layout->height, height), height);
    }
    uint64_t box[4];  // left, right, top, bottom
    switch (quarter_turns) {
        // Turning swaps the axes and measures one of them from the far edge. With height 800 and y
        // from 100 to 300, one turn gives left = 500 and right = 700. The subtractions cannot go
        // below zero because the edges were clipped to the page above.
        case 1:
            box[0] = height - y1, box[1] = height - y0, box[2] = x0, box[3] = x1;
            break;
        case 2:
            box[0] = width - x1, box[1] = width - x0, box[2] = height - y1, box[3] = height - y0;
            break;
        case 3:
            box[0] = y0, box[1] = y1, box[2] = width - x1, box[3] = width - x0;
            break;
        default:
            box[0] = x0, box[1] = x1, box[2] = y0, box[3] = y1;
            break;
    }
    // Scales edges rather than sizes, so two layouts that share an edge on the page round it to
    // the same output position, with no gap or overlap.
    for (uint64_t& edge : box) edge = Scale(edge, numerator, denominator);
    const uint64_t left = std::max(box[0], region[0]);
    const uint64_t right = std::min(box[1], region[1]);
    const uint64_t top = std::max(box[2], region[2]);
    const uint64_t bottom = std::min(box[3], region[3]);
    // Right and bottom are exclusive, so equal edges mean no overlap. Leaving before the decode
    // spares the work for layouts outside the region.
    if (right <= left || bottom <= top) return 0;
    if (box[1] - box[0] > INT64_MAX || box[3] - box[2] > INT64_MAX) return JPM_ERROR_REGION;
    layout->left = left;
    layout->right = right;
    layout->top = top;
    layout->bottom = bottom;
    layout->spanWidth = right - left;
    layout->spanOffset = left - region[0];
    // The scaler wants the region relative to the layout's box, while left and right are output
    // positions. With a box from 100 to 400 and a region from 250 to 1000, this gives 150 to 300
    // across, and spanOffset is 0.
    const JPM_Scale_Region_S inside = {
        static_cast<int64_t>(left - box[0]), static_cast<int64_t>(right - box[0]),
        static_cast<int64_t>(top - box[2]), static_cast<int64_t>(bottom - box[2])};
    if (long status = JPM_Layout_Decode(layout, memory, read_data)) return status;
    if (layout->mask == nullptr && layout->image == nullptr && layout->mode != 4) return 0;
    if (long status =
            SetScalers(layout, memory, box[1] - box[0], box[3] - box[2], quarter_turns, inside))
        return status;
    // Set last, so an active layout has its edges, its images and its scalers ready.
    layout->active = 1;
    return 0;
}

// Treats the layout as filling the whole thumbnail: its page offset, its id and any region are
// ignored, unlike in JPM_Layout_Merge_Initialise.
extern "C" long JPM_Layout_Merge_Thumbnail_Initialise(JPM_Layout_S* layout, JPM_Memory_S* memory,
                                                      JPM_Read_Data_S* read_data, uint64_t width,
                                                      uint64_t height, long /*colourspace*/,
                                                      long quarter_turns) {
    if (layout == nullptr) return 0;
    layout->active = 0;
    layout->maskScaled = 0;
    layout->imageScaled = 0;
    if (quarter_turns < 0 || quarter_turns > 3) return JPM_ERROR_REGION;
    // Zero would leave nothing to scale to, and the upper limit protects the casts to int64_t in
    // the region below.
    if (width == 0 || height == 0 || width > INT64_MAX || height > INT64_MAX)
        return JPM_ERROR_REGION;
    // Kept so that the early exits below can put the caller's mode back after it has been forced
    // to 1.
    const long mode = layout->mode;
    // The thumbnail is drawn in full: image through mask.
    layout->mode = 1;
    long status = JPM_Layout_Decode(layout, memory, read_data);
    // Nothing to draw is not an error: decoder failures are in the status bits by now, and the
    // layout simply stays inactive.
    if (status == 0 && layout->mask == nullptr && layout->image == nullptr) {
        layout->mode = mode;
        return 0;
    }
    const JPM_Scale_Region_S inside = {0, static_cast<int64_t>(width), 0,
                                       static_cast<int64_t>(height)};
    if (status == 0) status = SetScalers(layout, memory, width, height, quarter_turns, inside);
    if (status != 0) {
        layout->mode = mode;
        return status;
    }
    layout->active = 1;
    layout->left = 0;
    layout->right = width;
    layout->top = 0;
    layout->bottom = height;
    layout->spanWidth = width;
    layout->spanOffset = 0;
    return 0;
}
