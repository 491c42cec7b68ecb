// The coded layers of one recoded image become image XObjects that replace
// the source image, in place or as a list of images.
#include <cstring>

#include "mrc/boxes.h"
#include "pdfdoc/pdfdoc_internal.h"
#include "recode/recode_internal.h"
#include "runtime/memory_helpers.h"

namespace mrc::recode {
namespace {

using mrc::pdfdoc::Pdf;

// One coded layer read out of its box, with the record of its new image.
struct NewLayer {
    // False until ReadLayer holds the whole box. After a short read data is set while this is
    // still false, so cleanup tests data and the rest of the code tests present.
    bool present = false;
    long coder = 0;
    // Allocated by ReadLayer and freed by ReplaceWithLayers, on success and failure alike.
    unsigned char* data = nullptr;
    uint64_t size = 0;
    PDF_Image_Properties_S properties{};
    PDF_Filter_S filter{};
    uint64_t id = 0;
};

// Copies one layer's coded bytes into out. A missing layer (no record, coder 0 or no box) is not
// an error: it returns 0 with present still false, and Build passes over it. A box that exists but
// holds no bytes, or yields fewer than its stated size, fails instead.
long ReadLayer(JPM_Layer_Props_S* layer, JPM_Memory_S* memory, NewLayer* out) {
    if (layer == nullptr || layer->coder == 0 || layer->box == nullptr) return 0;
    uint64_t size = 0;
    if (long status = JPM_Box_Get_Data_Size(layer->box, memory, nullptr, &size)) return status;
    if (size == 0) return JPM_ERROR_RECODE_SHORT_LAYER;
    // The buffer is hung on out before the read, so an early return below still leaves it where
    // ReplaceWithLayers finds and frees it.
    out->data = AllocArray<unsigned char>(memory, size);
    if (out->data == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    uint64_t got = 0;
    if (long status = JPM_Box_Get_Data(layer->box, memory, nullptr, 0, size, &got, out->data))
        return status;
    if (got < size) return JPM_ERROR_RECODE_SHORT_LAYER;
    out->present = true;
    out->coder = layer->coder;
    out->size = size;
    return 0;
}

// PDF colour space and its object for the new colour layers (step 1).
long ColourLayerSpace(const ImageJob& job, uint64_t* space, uint64_t* object) {
    const PDF_Image_Properties_S& source = job.entry->properties;
    const uint64_t engine_space =
        static_cast<uint64_t>(mrc::pdfdoc::PdfColourSpace(job.info.colourspace));
    *object = 0;
    // An Indexed source does not hand on its own space: the new layers take the space that matches
    // the engine's colours, with no object.
    if (job.info.indexed) {
        *space = engine_space;
        return 0;
    }
    switch (source.colorSpace) {
        case PDF_COLORSPACE_DEVICE_GRAY:
        case PDF_COLORSPACE_DEVICE_RGB:
            *space = source.colorSpace;
            return 0;
        case PDF_COLORSPACE_CAL_GRAY:
        case PDF_COLORSPACE_CAL_RGB:
            *space = source.colorSpace;
            *object = source.colorSpaceObjectId;
            // A calibrated space needs its object as well as its kind; when the properties carry
            // none, the document is asked for it by image.
            if (*object == 0)
                return Pdf(PDF_Document_Get_Image_Colorspace(job.pdf, job.entry->imageId, object));
            return 0;
        case PDF_COLORSPACE_ICC_BASED:
            *space = source.colorSpace;
            *object = source.colorSpaceObjectId;
            return 0;
        default:
            // A JPX image without ColorSpace: the colours its codestream gave.
            *space = engine_space;
            return 0;
    }
}

// Takes only the width's id and reads the height under the next one, so each height constant used
// here has to follow its width directly.
long Dimensions(JPM_Props_Compress_S* record, long width_id, uint64_t* width, uint64_t* height) {
    if (long status = JPM_Props_Compress_Get(record, width_id, width)) return status;
    return JPM_Props_Compress_Get(record, width_id + 1, height);
}

long AddLayer(PDF_Document_S* pdf, NewLayer* layer) {
    return mrc::pdfdoc::AddImage(pdf, layer->properties, layer->data, layer->size, &layer->filter,
                                 &layer->id);
}

long ReplaceInPlace(const ImageJob& job, const NewLayer& layer) {
    const bool filtered = layer.filter.filter != kFilterNone;
    return Pdf(PDF_Document_Replace_Image(job.pdf, job.entry->imageId, &layer.properties,
                                          layer.data, layer.size,
                                          filtered ? &layer.filter : nullptr, filtered ? 1 : 0));
}

// Steps 6a-6c: the new images in painting order.
long ReplaceByList(const ImageJob& job, NewLayer& mask, NewLayer& background,
                   NewLayer& foreground) {
    PDF_Document_S* pdf = job.pdf;
    const bool source_oc = job.entry->properties.hasOptionalContent != 0;
    // The mask goes in first because its new id is needed by the foreground and by the dummy
    // layers below.
    if (long status = AddLayer(pdf, &mask)) return status;
    // Three slots are enough: the longest list is background, dummy and foreground, and without a
    // foreground there are at most two entries.
    uint64_t listed[3] = {};
    uint64_t count = 0;
    if (background.present) {
        // A new group is made only when the source has no optional content of its own; otherwise
        // the source's setting is copied to the new images at the end.
        if (job.oc_background != 0 && !source_oc) {
            uint64_t group = 0;
            if (long status = Pdf(PDF_Document_Add_Optional_Content_Group(
                    pdf, JPM_PDF_GROUP_BACKGROUND, job.oc_background == 2 ? 1 : 0, &group)))
                return status;
            background.properties.optionalContentObjectId = group;
        }
        if (long status = AddLayer(pdf, &background)) return status;
        listed[count++] = background.id;
    }
    uint64_t text_group = 0;
    if (foreground.present && job.oc_text_colour != 0 && !source_oc) {
        if (long status = Pdf(PDF_Document_Add_Optional_Content_Group(
                pdf, JPM_PDF_GROUP_TEXT_COLOUR, job.oc_text_colour == 2 ? 1 : 0, &text_group)))
            return status;
        uint64_t all_off = 0;
        if (long status =
                Pdf(PDF_Document_Add_Optional_Content_Dictionary(pdf, 3, &text_group, 1, &all_off)))
            return status;
        // The dummy shares the foreground's mask but hangs on the dictionary built from the text
        // group, while the foreground hangs on the group itself. It is listed just before the
        // foreground.
        uint64_t dummy = 0;
        if (long status = JPM_PDF_Handle_Add_Dummy_Masked_Layer(pdf, 0, mask.id, all_off, &dummy))
            return status;
        listed[count++] = dummy;
    }
    if (foreground.present) {
        foreground.properties.maskObjectId = mask.id;
        foreground.properties.optionalContentObjectId = text_group;
        if (long status = AddLayer(pdf, &foreground)) return status;
        listed[count++] = foreground.id;
    } else if (background.present) {
        // With no foreground to carry the mask, a dummy masked layer without optional content
        // stands above the background.
        uint64_t dummy = 0;
        if (long status = JPM_PDF_Handle_Add_Dummy_Masked_Layer(pdf, 0, mask.id, 0, &dummy))
            return status;
        listed[count++] = dummy;
    } else {
        listed[count++] = mask.id;
    }
    if (long status =
            Pdf(PDF_Document_Replace_Image_By_Multiple(pdf, job.entry->imageId, listed, count)))
        return status;
    if (source_oc) {
        if (background.present)
            if (long status = Pdf(PDF_Document_Copy_Image_Optional_Content_Setting(
                    pdf, job.entry->imageId, background.id)))
                return status;
        // The background was handled above, so only the last entry is left. That covers the whole
        // list, as a source with optional content never gets the text-group dummy and so has at
        // most two entries.
        if (listed[count - 1] != background.id || !background.present)
            if (long status = Pdf(PDF_Document_Copy_Image_Optional_Content_Setting(
                    pdf, job.entry->imageId, listed[count - 1])))
                return status;
    }
    return 0;
}

long Build(const ImageJob& job, JPM_Props_Compress_S* record, NewLayer layers[3],
           LayerResult* result) {
    // The index order matters: 0 and 1 are the colour layers and 2 is the mask, which the loops
    // below rely on through i < 2 and size_ids.
    NewLayer& background = layers[0];
    NewLayer& foreground = layers[1];
    NewLayer& mask = layers[2];
    JPM_Layer_Props_S* boxes[3] = {};
    if (long status = JPM_PDF_Props_Compress_Get_Page_Boxes(record, &boxes[0], &boxes[1], &boxes[2],
                                                            nullptr, nullptr))
        return status;
    // All layers are read and measured before the document is touched, so a layer that cannot be
    // read, or a result that is too large, leaves the source image as it was.
    for (int i = 0; i < 3; ++i)
        if (long status = ReadLayer(boxes[i], job.memory, &layers[i])) return status;
    const PDF_Image_Properties_S& source = job.entry->properties;
    const bool interpolate = job.conformance == 0;
    uint64_t colour_space = 0, colour_object = 0;
    if (background.present || foreground.present)
        if (long status = ColourLayerSpace(job, &colour_space, &colour_object)) return status;
    const long size_ids[3] = {JPM_COMPRESS_PROP_BACKGROUND_WIDTH,
                              JPM_COMPRESS_PROP_FOREGROUND_WIDTH, JPM_COMPRESS_PROP_MASK_WIDTH};
    for (int i = 0; i < 3; ++i) {
        NewLayer& layer = layers[i];
        if (!layer.present) continue;
        PDF_Image_Properties_S& p = layer.properties;
        if (long status = Dimensions(record, size_ids[i], &p.width, &p.height)) return status;
        p.decodeMaximum = 1.0;
        p.interpolate = interpolate ? 1 : 0;
        if (i < 2) {
            p.bitsPerComponent = 8;
            p.colorSpace = colour_space;
            p.colorSpaceObjectId = colour_object;
            p.metadataObjectId = source.metadataObjectId;
            // The background keeps the source's mask; for a foreground in a list, ReplaceByList
            // overwrites this with the new mask.
            p.maskObjectId = source.maskObjectId;
        } else {
            p.bitsPerComponent = 1;
            p.colorSpace = PDF_COLORSPACE_DEVICE_GRAY;
        }
        const uint64_t components = i < 2 ? static_cast<uint64_t>(job.info.components) : 1;
        layer.filter = mrc::pdfdoc::FilterFor(layer.coder, components, p.bitsPerComponent, p.width,
                                              p.height, p.colorSpace);
        // The totals count coded bytes only and are filled in even when the size rule below
        // declines the replacement, in which case replaced stays false.
        result->new_size += layer.size;
        ++result->layers;
    }
    if (result->layers == 0) return 0;
    if (mask.present) {
        PDF_Image_Properties_S& p = mask.properties;
        if (result->layers > 1) {
            // Beside colour layers: a stencil under PDF/A, else a soft mask
            // opaque where the coded mask is black (text).
            p.imageMask = job.conformance != 0 ? 1 : 0;
            p.invertedDecode = p.imageMask ? 0 : 1;
        } else {
            // The rows were coded with the image's own Decode applied: black is
            // dark, or painted for a stencil.
            p.imageMask = source.imageMask;
            p.invertedDecode = 0;
            p.metadataObjectId = source.metadataObjectId;
        }
    }
    const uint64_t old_size = job.entry->stream.dataLength;
    // Unless the rule is to replace always, the layers must be smaller than the source stream.
    // Behind a final Flate or LZW filter they must also save more than a fifth: with 1000 old
    // bytes, 800 new ones save 200, 200 * 5 <= 1000 and the image stays, while 799 give 1005 and
    // it is replaced. The first test also keeps the subtraction from wrapping.
    if (job.rule != JPM_RECODE_RULE_ALWAYS) {
        if (result->new_size >= old_size) return 0;
        if (job.entry->stream.filterCount > 0 && IsFlateOrLzw(job.info.finalFilter) &&
            (old_size - result->new_size) * 5 <= old_size)
            return 0;
    }
    // A single layer is written over the source's own image id; more than one becomes a list of
    // new images.
    if (result->layers == 1) {
        const NewLayer& only = mask.present ? mask : background.present ? background : foreground;
        if (long status = ReplaceInPlace(job, only)) return status;
    } else {
        // The list is built around the mask's id, so a background and foreground without a mask
        // cannot be placed.
        if (!mask.present) return JPM_ERROR_INVALID_ARGUMENT;
        if (long status = ReplaceByList(job, mask, background, foreground)) return status;
    }
    result->replaced = true;
    return 0;
}

}  // namespace

long ReplaceWithLayers(const ImageJob& job, JPM_Props_Compress_S* record, LayerResult* result) {
    *result = LayerResult{};
    NewLayer layers[3];
    long status = Build(job, record, layers, result);
    // Runs whatever Build returned. A failure to free is reported only if nothing failed before
    // it, so the first error is the one the caller sees.
    for (NewLayer& layer : layers)
        if (layer.data != nullptr) {
            const long freed = FreeAndClear(job.memory, &layer.data);
            if (status == 0) status = freed;
        }
    return status;
}

}  // namespace mrc::recode
