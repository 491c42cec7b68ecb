// Deep copy of a PDF page record: every box the source owns is copied into a
// new one, piece by piece, so that the two records never share data.
#include <algorithm>

#include "pdfpage/page_internal.h"
#include "runtime/memory_helpers.h"

namespace {

using mrc::pdfpage::DeleteImage;
using mrc::pdfpage::DuplicateBox;

// Box data moves in pieces of this size, so that no box is ever held whole.
constexpr uint64_t kCopyPiece = 1024;

// Fills an empty page record with a copy of another. JPM_PDF_Page_Copy_Page takes over the plain
// values, then copies layers, thumbnail, ICC box, texts and XML in turn; DuplicateBox makes each
// new box and CopyData moves its bytes in pieces, so 2500 bytes travel as 1024, 1024 and 452.
// Finished parts are attached to the target at once. A failure stops the copy and leaves those
// parts there, so the target still has to be released by its owner. Colour boxes are the exception
// to copying: both records hold a reference to the same one.
long CopyData(JPM_Box_S* from, JPM_Box_S* to, JPM_Memory_S* memory) {
    uint64_t size = 0;
    if (long status = JPM_Box_Get_Data_Size(from, memory, nullptr, &size)) return status;
    unsigned char piece[kCopyPiece];
    for (uint64_t at = 0; at < size;) {
        const uint64_t n = std::min(kCopyPiece, size - at);
        uint64_t moved = 0;
        long status = JPM_Box_Get_Data(from, memory, nullptr, at, n, &moved, piece);
        // A short-read status is let through only to be judged by the count: the piece is accepted
        // if all n bytes arrived, otherwise the next test fails the copy. Writing below follows
        // the same rule.
        if (status != 0 && status != JPM_ERROR_SHORT_READ) return status;
        if (moved != n) return JPM_ERROR_INVALID_ARGUMENT;
        status = JPM_Box_Set_Data(to, memory, nullptr, at, n, &moved, piece);
        if (status != 0 && status != JPM_ERROR_SHORT_WRITE) return status;
        if (moved != n) return JPM_ERROR_INVALID_ARGUMENT;
        at += n;
    }
    return 0;
}

long CopyImage(const JPM_PDF_Page_Image_S* from, JPM_Memory_S* memory, JPM_PDF_Page_Image_S** to) {
    *to = nullptr;
    if (from == nullptr) return 0;
    auto* image = mrc::AllocRecord<JPM_PDF_Page_Image_S>(memory);
    if (image == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    *image = *from;
    // The assignment above also copied the source's box pointer. It is cleared before anything can
    // fail, or DeleteImage would be handed a box that belongs to the source.
    image->box = nullptr;
    // The reference is taken before the first step that can fail, because the new record already
    // holds the pointer.
    JPM_Box_Add_Ref(image->colour_box);  // shared, not copied
    if (long status = DuplicateBox(from->box, memory, &image->box)) {
        DeleteImage(&image, memory);
        return status;
    }
    *to = image;
    return 0;
}

long CopyLayers(JPM_PDF_Page_S* target, const JPM_PDF_Page_S* source, JPM_Memory_S* memory) {
    // Points at the link to fill next, so the layers keep their order and the first needs no
    // special case.
    JPM_PDF_Page_Layer_S** tail = &target->layers;
    for (const JPM_PDF_Page_Layer_S* from = source->layers; from != nullptr; from = from->next) {
        auto* node = mrc::AllocRecord<JPM_PDF_Page_Layer_S>(memory);
        if (node == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
        // Only the geometry is copied. The next link is not set here, so the end of the list
        // relies on AllocRecord returning a cleared record.
        node->x = from->x;
        node->y = from->y;
        node->width = from->width;
        node->height = from->height;
        *tail = node;  // linked first: the record owns it from here on
        tail = &node->next;
        if (long status = CopyImage(from->image, memory, &node->image)) return status;
        if (long status = CopyImage(from->mask, memory, &node->mask)) return status;
    }
    return 0;
}

long CopyTexts(JPM_PDF_Page_S* target, const JPM_PDF_Page_S* source, JPM_Memory_S* memory) {
    for (const JPM_PDF_Page_Text_S* from = source->first_text; from != nullptr; from = from->next) {
        auto* item = mrc::AllocRecord<JPM_PDF_Page_Text_S>(memory);
        if (item == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
        *item = *from;
        // The copied links lead into the source's list and the text is the source's string, so all
        // three are cleared before the item is used.
        item->previous = nullptr;
        item->next = nullptr;
        item->text = nullptr;
        long status = from->text == nullptr
                          ? 0
                          : JPM_String_New(&item->text, memory, JPM_String_Get(from->text));
        if (status == 0) status = JPM_PDF_Page_Add_Text(target, item);
        // Until JPM_PDF_Page_Add_Text succeeds the item belongs to this function, which must
        // release it; afterwards it belongs to the target.
        if (status != 0) {
            JPM_String_Delete(&item->text, memory);
            mrc::FreeAndClear(memory, &item);
            return status;
        }
    }
    return 0;
}

long CopyXml(JPM_PDF_Page_S* target, const JPM_PDF_Page_XML_S* from, JPM_Memory_S* memory) {
    if (from == nullptr) return 0;
    auto* xml = mrc::AllocRecord<JPM_PDF_Page_XML_S>(memory);
    if (xml == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    *xml = *from;
    // Cleared for the same reason as in CopyImage: the failure path below deletes whatever box is
    // held here.
    xml->box = nullptr;
    long status = DuplicateBox(from->box, memory, &xml->box);
    if (status == 0) status = JPM_PDF_Page_Add_XML(target, xml, memory);
    if (status != 0) {
        JPM_Box_Delete(&xml->box, memory);
        mrc::FreeAndClear(memory, &xml);
    }
    return status;
}

bool OwnsAnything(const JPM_PDF_Page_S* page) {
    // Both ends of the text list are tested, so a record with only one of them set also counts as
    // owning something.
    return page->layers != nullptr || page->thumbnail != nullptr || page->icc != nullptr ||
           page->first_text != nullptr || page->last_text != nullptr || page->xml != nullptr;
}

}  // namespace

namespace mrc::pdfpage {

long DuplicateBox(JPM_Box_S* from, JPM_Memory_S* memory, JPM_Box_S** to) {
    *to = nullptr;
    if (from == nullptr) return 0;
    JPM_Box_S* box = nullptr;
    // The new box gets this type whatever the source box has; only the data is carried over.
    if (long status = JPM_Box_New_Create(&box, memory, JPM_BOX_TYPE_JP2C)) return status;
    // The result is handed out only when complete, so on failure the caller sees null and has
    // nothing to delete.
    if (long status = CopyData(from, box, memory)) {
        JPM_Box_Delete(&box, memory);
        return status;
    }
    *to = box;
    return 0;
}

}  // namespace mrc::pdfpage

long JPM_PDF_Page_Copy_Page(JPM_PDF_Page_S* target, const JPM_PDF_Page_S* source,
                            JPM_Memory_S* memory) {
    // Nothing to do is reported as 0, as is a target that already owns something, so 0 alone does
    // not prove that a copy was made.
    if (target == nullptr || source == nullptr || target == source) return 0;
    // Copying over a record that owns something would lose it.
    if (OwnsAnything(target)) return 0;
    target->bits = source->bits;
    target->components = source->components;
    target->colourspace = source->colourspace;
    target->width = source->width;
    target->height = source->height;
    target->rotation = source->rotation;
    target->orientation = source->orientation;
    target->horizontal_dpi = source->horizontal_dpi;
    target->vertical_dpi = source->vertical_dpi;
    target->background_option = source->background_option;
    target->text_colour_option = source->text_colour_option;
    target->user_unit_option = source->user_unit_option;
    // The lists are appended to, which relies on the target being empty as tested above.
    if (long status = CopyLayers(target, source, memory)) return status;
    if (long status = CopyImage(source->thumbnail, memory, &target->thumbnail)) return status;
    if (long status = DuplicateBox(source->icc, memory, &target->icc)) return status;
    if (long status = CopyTexts(target, source, memory)) return status;
    return CopyXml(target, source->xml, memory);
}
