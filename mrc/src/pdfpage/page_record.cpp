// The PDF page record's life: creation, deletion of everything it owns, and
// the caller-made text items and XML record it takes over.
#include "pdfpage/page_internal.h"
#include "runtime/memory_helpers.h"

namespace {

using mrc::pdfpage::DeleteImage;

// Each step unlinks what it frees, so a record whose deletion stopped part
// way can be deleted again without a double free.
long DeleteLayers(JPM_PDF_Page_S* page, JPM_Memory_S* memory) {
    // The node stays at the head of the list until both its images are gone, so a failure in
    // between leaves it reachable for the next attempt.
    while (page->layers != nullptr) {
        JPM_PDF_Page_Layer_S* node = page->layers;
        if (long status = DeleteImage(&node->image, memory)) return status;
        if (long status = DeleteImage(&node->mask, memory)) return status;
        page->layers = node->next;
        if (long status = mrc::FreeAndClear(memory, &node)) return status;
    }
    return 0;
}

// Works like DeleteLayers, but has two list ends to keep consistent while items disappear.
long DeleteTexts(JPM_PDF_Page_S* page, JPM_Memory_S* memory) {
    while (page->first_text != nullptr) {
        JPM_PDF_Page_Text_S* item = page->first_text;
        if (long status = JPM_String_Delete(&item->text, memory)) return status;
        page->first_text = item->next;
        // With the final item unlinked, last_text would point at memory about to be freed, and a
        // later JPM_PDF_Page_Add_Text would read through it.
        if (page->first_text == nullptr) page->last_text = nullptr;
        if (long status = mrc::FreeAndClear(memory, &item)) return status;
    }
    page->last_text = nullptr;
    return 0;
}

// The box is reachable only through the XML record, so it goes first; if that fails, *xml still
// holds the record.
long DeleteXml(JPM_PDF_Page_XML_S** xml, JPM_Memory_S* memory) {
    if (*xml == nullptr) return 0;
    if (long status = JPM_Box_Delete(&(*xml)->box, memory)) return status;
    return mrc::FreeAndClear(memory, xml);
}

}  // namespace

namespace mrc::pdfpage {

long DeleteImage(JPM_PDF_Page_Image_S** image, JPM_Memory_S* memory) {
    if (*image == nullptr) return 0;
    if (long status = JPM_Box_Delete(&(*image)->box, memory)) return status;
    if (long status = JPM_Box_Delete(&(*image)->colour_box, memory)) return status;
    return FreeAndClear(memory, image);
}

}  // namespace mrc::pdfpage

// The old value of *page is overwritten without being freed, so a record already held there has to
// be deleted first.
long JPM_PDF_Page_New(JPM_PDF_Page_S** page, JPM_Memory_S* memory) {
    if (page == nullptr) return 0;
    *page = mrc::AllocRecord<JPM_PDF_Page_S>(memory);
    return *page == nullptr ? JPM_ERROR_OUT_OF_MEMORY : 0;
}

// The record itself is freed last, and *page keeps pointing at it until then, so the call can be
// repeated after a failure.
long JPM_PDF_Page_Delete(JPM_PDF_Page_S** page, JPM_Memory_S* memory) {
    if (page == nullptr || *page == nullptr) return 0;
    JPM_PDF_Page_S* record = *page;
    if (long status = DeleteLayers(record, memory)) return status;
    if (long status = DeleteImage(&record->thumbnail, memory)) return status;
    if (long status = JPM_Box_Delete(&record->icc, memory)) return status;
    if (long status = DeleteTexts(record, memory)) return status;
    if (long status = DeleteXml(&record->xml, memory)) return status;
    return mrc::FreeAndClear(memory, page);
}

// Appends without copying: the page links the caller's item itself and frees it, with its string,
// in DeleteTexts.
long JPM_PDF_Page_Add_Text(JPM_PDF_Page_S* page, JPM_PDF_Page_Text_S* item) {
    if (page == nullptr || item == nullptr) return 0;
    JPM_PDF_Page_Text_S* last = page->last_text;
    // A successor of the last item would be lost from the list's end.
    if (last != nullptr && last->next != nullptr) return JPM_ERROR_INVALID_ARGUMENT;
    item->previous = last;
    if (last == nullptr)
        page->first_text = item;
    else
        last->next = item;
    page->last_text = item;
    return 0;
}

// Adding the record already held does nothing, since deleting the old one would free the new one
// too. If the old record can't be deleted, the new one is not taken over and stays with the
// caller.
long JPM_PDF_Page_Add_XML(JPM_PDF_Page_S* page, JPM_PDF_Page_XML_S* xml, JPM_Memory_S* memory) {
    if (page == nullptr || xml == nullptr || page->xml == xml) return 0;
    if (long status = DeleteXml(&page->xml, memory)) return status;
    page->xml = xml;
    return 0;
}
