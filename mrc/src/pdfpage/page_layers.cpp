// The layer nodes of a coded page: one node per placement, each with a colour
// image and optionally a mask, built from the layer records whose codestream
// boxes the page takes over.
#include "pdfpage/page_internal.h"
#include "runtime/memory_helpers.h"

namespace {

// ceil(size / factor) without overflow; a factor of 0 counts as 1.
uint64_t Reduced(uint64_t size, uint64_t factor) {
    if (factor == 0) factor = 1;
    return size / factor + (size % factor != 0 ? 1 : 0);
}

// An image of the layer, holding the layer's box, which the layer gives up.
long TakeImage(const JPM_PDF_Page_S* page, JPM_Layer_Props_S* layer, JPM_Memory_S* memory,
               bool mask, JPM_PDF_Page_Image_S** out) {
    auto* image = mrc::AllocRecord<JPM_PDF_Page_Image_S>(memory);
    if (image == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    image->width = Reduced(page->width, layer->reduction);
    image->height = Reduced(page->height, layer->reduction);
    image->components = mask ? 1 : page->components;
    image->bits = mask || layer->colourspace == JPM_COLOURSPACE_BITONAL ? 1 : 8;
    image->coder = layer->coder;
    image->colourspace = mask ? JPM_COLOURSPACE_BITONAL : layer->colourspace;
    image->box = layer->box;
    layer->box = nullptr;
    *out = image;
    return JPM_Box_Get_Data_Size(image->box, memory, nullptr, &image->length);
}

long NewNode(const JPM_PDF_Page_S* page, JPM_Memory_S* memory, JPM_PDF_Page_Layer_S** tail) {
    auto* node = mrc::AllocRecord<JPM_PDF_Page_Layer_S>(memory);
    if (node == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    node->width = page->width;
    node->height = page->height;
    *tail = node;
    return 0;
}

bool On(const JPM_Layer_Props_S* layer) { return layer != nullptr && layer->coder != 0; }

}  // namespace

namespace mrc::pdfpage {

long AddLayerNodes(JPM_PDF_Page_S* page, JPM_Memory_S* memory, const CodedLayers& layers) {
    JPM_PDF_Page_Layer_S** tail = &page->layers;
    while (*tail != nullptr) tail = &(*tail)->next;
    if (long status = NewNode(page, memory, tail)) return status;
    JPM_PDF_Page_Layer_S* node = *tail;
    if (On(layers.background))
        if (long status = TakeImage(page, layers.background, memory, false, &node->image))
            return status;
    // The mask goes with the foreground, on a node of its own after a background.
    JPM_PDF_Page_Layer_S* text = nullptr;
    if (On(layers.mask)) {
        text = node;
        if (node->image != nullptr) {
            if (long status = NewNode(page, memory, &node->next)) return status;
            text = node->next;
        }
        if (long status = TakeImage(page, layers.mask, memory, true, &text->mask)) return status;
    }
    if (On(layers.foreground)) {
        if (text == nullptr) return JPM_ERROR_CODING;
        if (long status = TakeImage(page, layers.foreground, memory, false, &text->image))
            return status;
    }
    if (!On(layers.thumbnail)) return 0;
    if (long status = DeleteImage(&page->thumbnail, memory)) return status;
    return TakeImage(page, layers.thumbnail, memory, false, &page->thumbnail);
}

long AddIccProfile(JPM_PDF_Page_S* page, JPM_Memory_S* memory, const unsigned char* profile,
                   uint64_t length) {
    if (profile == nullptr || length == 0) return 0;
    if (long status = JPM_Box_Delete(&page->icc, memory)) return status;
    if (long status = JPM_Box_New_Create(&page->icc, memory, JPM_BOX_TYPE_JP2C)) return status;
    uint64_t stored = 0;
    long status = JPM_Box_Set_Data(page->icc, memory, nullptr, 0, length, &stored, profile);
    if (status != 0 && status != JPM_ERROR_SHORT_WRITE) return status;
    return stored < length ? JPM_ERROR_INVALID_ARGUMENT : 0;
}

}  // namespace mrc::pdfpage
