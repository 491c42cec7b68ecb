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
#include "support/pdf_depth_guard.h"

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

long PlaceReachable(PDF_Data_Object_S* value, const Placement& where);

long PlaceMembers(PDF_Dictionary_S* dictionary, const Placement& where) {
    for (PDF_Dictionary_Entry_S* e = dictionary ? dictionary->first : nullptr; e; e = e->next) {
        long status = PlaceReachable(e->value, where);
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}

// The object a value refers to and everything reachable from it.
long PlaceReachable(PDF_Data_Object_S* value, const Placement& where) {
    PdfDepthGuard guard;
    if (!guard.ok()) return PDF_ERR_ARGUMENT;
    switch (PDF_Data_Object__Type(value)) {
        case PDF_DATA_REFERENCE: {
            PDF_Object_S* object = PDF_Data_Object__Get_Referenced_Object(value);
            if (!object) return PDF_OK;
            bool moved = false;
            long status = Place(object, where, &moved);
            if (status != PDF_OK || !moved) return status;
            return PlaceReachable(PDF_Object__Get_Data(object), where);
        }
        case PDF_DATA_ARRAY: {
            auto* array = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data(value));
            for (PDF_Array_Element_S* e = array->first; e; e = e->next) {
                long status = PlaceReachable(e->value, where);
                if (status != PDF_OK) return status;
            }
            return PDF_OK;
        }
        case PDF_DATA_DICTIONARY:
            return PlaceMembers(static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data(value)),
                                where);
        case PDF_DATA_STREAM:
            return PlaceMembers(PDF_Stream__Dictionary(
                                    static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data(value))),
                                where);
        default:
            return PDF_OK;
    }
}

// Only the object an indirect entry refers to, nothing below it.
long PlaceAlone(PDF_Data_Object_S* value, const Placement& where) {
    PDF_Object_S* object = PdfCatalogReferenced(value);
    bool moved = false;
    return object ? Place(object, where, &moved) : PDF_OK;
}

long PlaceIfIndirect(PDF_Data_Object_S* value, const Placement& where) {
    return PdfCatalogReferenced(value) ? PlaceReachable(value, where) : PDF_OK;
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
    bool moved = false;
    long status = Place(catalog, where, &moved);
    if (status != PDF_OK) return status;
    PDF_Object__Set_Access(catalog);
    PDF_Dictionary_S* root = PdfCatalogDictionary(catalog);
    if (!root) return PDF_OK;
    status = PlaceIfIndirect(PDF_Dictionary__Get_Value(root, "ViewerPreferences"), where);
    if (status == PDF_OK)
        status = PlaceIfIndirect(PDF_Dictionary__Get_Value(root, "PageMode"), where);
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
        status = PlaceIfIndirect(PDF_Dictionary__Get_Value(root, "OpenAction"), where);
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

    Mark(threadStart, counter);
    long status = PDF_OK;
    auto* threads = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(root, "Threads"), PDF_DATA_ARRAY));
    for (PDF_Array_Element_S* e = threads ? threads->first : nullptr; status == PDF_OK && e;
         e = e->next) {
        auto* thread = static_cast<PDF_Dictionary_S*>(
            PDF_Data_Object__Get_Data_Of_Type_Follow(e->value, PDF_DATA_DICTIONARY));
        if (PDF_Data_Object_S* first = PDF_Dictionary__Get_Value(thread, "I"))
            status = PlaceReachable(first, where);
    }
    if (status != PDF_OK) return status;

    Mark(destinationStart, counter);
    status = PlaceReachable(PDF_Dictionary__Get_Value(root, "Dests"), where);
    if (status == PDF_OK)
        status = PlaceReachable(
            PDF_Dictionary__Get_Value(PDF_Catalog__Get_Names_Dictionary(catalog), "Dests"), where);
    if (status != PDF_OK) return status;

    Mark(formStart, counter);
    status = PlaceReachable(PDF_Dictionary__Get_Value(root, "AcroForm"), where);
    if (status != PDF_OK) return status;

    Mark(othersStart, counter);
    return PlaceReachable(PDF_Object__Get_Data(catalog), where);
}
