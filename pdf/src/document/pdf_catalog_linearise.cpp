// Placing the catalog and the document-level objects in a linearised file.
//
// Each object moves once: the accessed mark (PDF_Object__Set_Access) set when
// it moves keeps every later walk out of it, so walks over graphs with cycles
// or much sharing stay linear in their objects. Pages and page tree nodes
// have their own passes and are never moved here.
#include "document/pdf_catalog.h"
#include "document/pdf_catalog_internal.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "streams/pdf_stream.h"
#include "support/pdf_context.h"
#include "support/pdf_memory.h"

namespace {

struct Placement {
    PDF_Xref_Trailer_S* source;
    PDF_Xref_Trailer_S* target;
    uint64_t* counter;  // null: appended
};

// Moves the object unless it was placed before or is not in the source
// section (passed over); *moved tells whether it moved now.
long Place(PDF_Object_S* object, const Placement& where, bool* moved) {
    *moved = false;
    if (PDF_Object__Access(object)) return PDF_OK;
    int32_t kind = PDF_Object__Type(object);
    if (kind == PDF_OBJECT_PAGE || kind == PDF_OBJECT_PAGES) return PDF_OK;
    PDF_Xref_S* source = PDF_Xref_Trailer__Get_Xref(where.source);
    PDF_Xref_S* target = PDF_Xref_Trailer__Get_Xref(where.target);
    if (!source || !target) return PDF_ERR_ARGUMENT;
    long status = PDF_Xref__Move_Object(target, source, object, where.counter ? *where.counter : 0);
    if (status == PDF_ERR_NO_OBJECT) return PDF_OK;
    if (status != PDF_OK) return status;
    if (where.counter) ++*where.counter;
    PDF_Object__Set_Access(object);
    *moved = true;
    return PDF_OK;
}

// The values still to place, on the file's allocator.
class ValueStack {
  public:
    explicit ValueStack(PDF_Memory_S* memory) : memory_(memory) {}
    ~ValueStack() {
        if (items_) PDF_Memory_Free(memory_, &items_);
    }
    ValueStack(const ValueStack&) = delete;
    ValueStack& operator=(const ValueStack&) = delete;

    long Push(PDF_Data_Object_S* value) {
        if (size_ == capacity_) {
            size_t grown = capacity_ ? capacity_ * 2 : 64;
            if (grown > SIZE_MAX / sizeof *items_) return PDF_ERR_OUT_OF_MEMORY;
            auto* items =
                static_cast<PDF_Data_Object_S**>(PDF_Memory_Alloc(memory_, grown * sizeof *items_));
            if (!items) return PDF_ERR_OUT_OF_MEMORY;
            for (size_t i = 0; i < size_; ++i) items[i] = items_[i];
            if (items_) PDF_Memory_Free(memory_, &items_);
            items_ = items;
            capacity_ = grown;
        }
        items_[size_++] = value;
        return PDF_OK;
    }
    PDF_Data_Object_S* Pop() { return size_ ? items_[--size_] : nullptr; }

  private:
    PDF_Memory_S* memory_;
    PDF_Data_Object_S** items_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// Members go on the stack last first, so they are placed in written order.
long PushMembers(PDF_Data_Object_S* value, ValueStack& stack) {
    long status = PDF_OK;
    switch (PDF_Data_Object__Type(value)) {
        case PDF_DATA_ARRAY: {
            auto* array = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data(value));
            for (PDF_Array_Element_S* e = array ? array->last : nullptr; e && status == PDF_OK;
                 e = e->previous)
                status = stack.Push(e->value);
            return status;
        }
        case PDF_DATA_DICTIONARY:
        case PDF_DATA_STREAM: {
            PDF_Dictionary_S* dictionary = PdfStreamOrDictionaryEntries(value);
            for (PDF_Dictionary_Entry_S* e = dictionary ? dictionary->last : nullptr;
                 e && status == PDF_OK; e = e->previous)
                status = stack.Push(e->value);
            return status;
        }
        default:
            return PDF_OK;
    }
}

// The object a value refers to and everything reachable from it, depth first
// in written order. A stack rather than recursion: a ring of article beads
// linked by N is as long as the document has beads. Each object is entered
// once, when it moves; one placed before is not entered again.
long PlaceReachable(PDF_Data_Object_S* value, const Placement& where, PDF_Memory_S* memory) {
    ValueStack stack(memory);
    long status = value ? stack.Push(value) : PDF_OK;
    while (status == PDF_OK)
        if (PDF_Data_Object_S* item = stack.Pop()) {
            if (PDF_Data_Object__Type(item) != PDF_DATA_REFERENCE) {
                status = PushMembers(item, stack);
                continue;
            }
            PDF_Object_S* object = PDF_Data_Object__Get_Referenced_Object(item);
            bool moved = false;
            if (object) status = Place(object, where, &moved);
            if (status == PDF_OK && moved)
                if (PDF_Data_Object_S* inner = PDF_Object__Get_Data(object))
                    status = stack.Push(inner);
        } else {
            break;
        }
    return status;
}

// Only the object an indirect entry refers to, nothing below it.
long PlaceAlone(PDF_Data_Object_S* value, const Placement& where) {
    PDF_Object_S* object = PdfCatalogReferenced(value);
    bool moved = false;
    return object ? Place(object, where, &moved) : PDF_OK;
}

long PlaceIfIndirect(PDF_Data_Object_S* value, const Placement& where, PDF_Memory_S* memory) {
    return PdfCatalogReferenced(value) ? PlaceReachable(value, where, memory) : PDF_OK;
}

void Mark(uint64_t* start, const uint64_t* counter) {
    if (start) *start = counter ? *counter : 0;
}

}  // namespace

long PDF_Catalog__Move_For_Linearization(PDF_Object_S* catalog, PDF_Xref_Trailer_S* firstPage,
                                         PDF_Xref_Trailer_S* main) {
    if (!catalog) return PDF_ERR_ARGUMENT;
    if (!firstPage || !main) return PDF_ERR_ARGUMENT;
    Placement where{main, firstPage, nullptr};
    PDF_Memory_S* memory = catalog->context->memory;
    bool moved = false;
    long status = Place(catalog, where, &moved);
    if (status != PDF_OK) return status;
    PDF_Object__Set_Access(catalog);
    PDF_Dictionary_S* root = PdfCatalogDictionary(catalog);
    if (!root) return PDF_OK;
    status = PlaceIfIndirect(PDF_Dictionary__Get_Value(root, "ViewerPreferences"), where, memory);
    if (status == PDF_OK)
        status = PlaceIfIndirect(PDF_Dictionary__Get_Value(root, "PageMode"), where, memory);
    if (status == PDF_OK) {
        PDF_Data_Object_S* threads = PDF_Dictionary__Get_Value(root, "Threads");
        status = PlaceAlone(threads, where);
        auto* list = static_cast<PDF_Array_S*>(
            PDF_Data_Object__Get_Data_Of_Type_Follow(threads, PDF_DATA_ARRAY));
        for (PDF_Array_Element_S* e = list ? list->first : nullptr; status == PDF_OK && e;
             e = e->next)
            status = PlaceAlone(e->value, where);
    }
    if (status == PDF_OK)
        status = PlaceIfIndirect(PDF_Dictionary__Get_Value(root, "OpenAction"), where, memory);
    if (status == PDF_OK) status = PlaceAlone(PDF_Dictionary__Get_Value(root, "AcroForm"), where);
    return status;
}

long PDF_Catalog__Move_Other_Objects(PDF_Object_S* catalog, PDF_Xref_Trailer_S* section,
                                     uint64_t* counter, uint64_t* threadStart,
                                     uint64_t* destinationStart, uint64_t* formStart,
                                     uint64_t* othersStart) {
    if (!catalog) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* root = PdfCatalogDictionary(catalog);
    if (!root) return PDF_ERR_CATALOG;
    if (!section) return PDF_ERR_ARGUMENT;
    Placement where{section, section, counter};
    PDF_Memory_S* memory = catalog->context->memory;

    Mark(threadStart, counter);
    long status = PDF_OK;
    auto* threads = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(root, "Threads"), PDF_DATA_ARRAY));
    for (PDF_Array_Element_S* e = threads ? threads->first : nullptr; status == PDF_OK && e;
         e = e->next) {
        auto* thread = static_cast<PDF_Dictionary_S*>(
            PDF_Data_Object__Get_Data_Of_Type_Follow(e->value, PDF_DATA_DICTIONARY));
        if (PDF_Data_Object_S* first = PDF_Dictionary__Get_Value(thread, "I"))
            status = PlaceReachable(first, where, memory);
    }
    if (status != PDF_OK) return status;

    Mark(destinationStart, counter);
    status = PlaceReachable(PDF_Dictionary__Get_Value(root, "Dests"), where, memory);
    if (status == PDF_OK)
        status = PlaceReachable(
            PDF_Dictionary__Get_Value(PDF_Catalog__Get_Names_Dictionary(catalog), "Dests"), where,
            memory);
    if (status != PDF_OK) return status;

    Mark(formStart, counter);
    status = PlaceReachable(PDF_Dictionary__Get_Value(root, "AcroForm"), where, memory);
    if (status != PDF_OK) return status;

    Mark(othersStart, counter);
    return PlaceReachable(PDF_Object__Get_Data(catalog), where, memory);
}
