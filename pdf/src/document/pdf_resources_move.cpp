// Gathering the objects a page's resources use into the first-page section of
// a linearised file.
//
// Each object moves once: the accessed mark (PDF_Object__Set_Access) set when
// it moves keeps every later walk out of it, so a walk over a graph with
// cycles or much sharing stays linear in its objects.
#include <initializer_list>

#include "document/pdf_page_internal.h"
#include "document/pdf_resources.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "streams/pdf_stream.h"
#include "support/pdf_depth_guard.h"

namespace {

struct Move {
    PDF_Xref_Trailer_S* source;
    PDF_Xref_Trailer_S* target;
    uint64_t* counter;
    bool ignoreMissing;
    bool singlePage;
};

// Moves the object's entry unless it moved before; *moved tells whether it
// moved now.
long MoveObject(PDF_Object_S* object, const Move& move, bool* moved) {
    *moved = false;
    if (PDF_Object__Access(object)) return PDF_OK;
    if (!move.source->xref || !move.target->xref) return PDF_ERR_ARGUMENT;
    long status = PDF_Xref__Move_Object(PDF_Xref_Trailer__Get_Xref(move.target),
                                        PDF_Xref_Trailer__Get_Xref(move.source), object,
                                        move.counter ? *move.counter : 0);
    if (status == PDF_ERR_NO_OBJECT && move.ignoreMissing) status = PDF_OK;
    if (status != PDF_OK) return status;
    if (move.counter) ++*move.counter;
    PDF_Object__Set_Access(object);
    *moved = true;
    return PDF_OK;
}

bool IsFontFile(const PDF_Name_S* key) {
    return PDF_Name__Compare(key, "FontFile") == 0 || PDF_Name__Compare(key, "FontFile2") == 0 ||
           PDF_Name__Compare(key, "FontFile3") == 0;
}

// A dictionary entry whose value refers to a null object is no entry at all
// to a reader, which counts no such object for the page (an array keeps such
// an element).
bool RefersToNull(PDF_Data_Object_S* value) {
    if (PDF_Data_Object__Type(value) != PDF_DATA_REFERENCE) return false;
    PDF_Object_S* object = PDF_Data_Object__Get_Referenced_Object(value);
    PDF_Data_Object_S* data = object ? PDF_Object__Get_Data(object) : nullptr;
    return !data || PDF_Data_Object__Type(data) == PDF_DATA_NULL;
}

// Visits the entries of a dictionary; an entry without key or value gives -500.
template <typename Visit>
long ForEachEntry(PDF_Dictionary_S* dictionary, Visit visit) {
    uint64_t entries = PDF_Dictionary__Number_Of_Entries(dictionary);
    for (uint64_t i = 0; i < entries; ++i) {
        PDF_Name_S* key = nullptr;
        PDF_Data_Object_S* member = nullptr;
        long status = PDF_Dictionary__Get_Entry(dictionary, i, &key, &member);
        if (status != PDF_OK || !key || !member) return PDF_ERR_ARGUMENT;
        if (RefersToNull(member)) continue;
        status = visit(key, member);
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}

// Visits the values of a dictionary, a stream's dictionary or an array.
template <typename Visit>
long ForEachMember(PDF_Data_Object_S* value, Visit visit) {
    if (auto* stream =
            static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_STREAM)))
        return ForEachEntry(PDF_Stream__Dictionary(stream), visit);
    if (auto* dictionary = static_cast<PDF_Dictionary_S*>(
            PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_DICTIONARY)))
        return ForEachEntry(dictionary, visit);
    if (auto* array =
            static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_ARRAY))) {
        uint64_t elements = PDF_Array__Number_Of_Elements(array);
        for (uint64_t i = 0; i < elements; ++i) {
            long status = visit(nullptr, PDF_Array__Get_Data(array, i));
            if (status != PDF_OK) return status;
        }
    }
    return PDF_OK;
}

// Everything reachable from the value except pages and page tree nodes; with
// the single-page flag, objects used by several pages stay.
long MoveAll(PDF_Data_Object_S* value, const Move& move) {
    PdfDepthGuard guard;
    if (!guard.ok()) return PDF_OK;
    if (PDF_Data_Object__Type(value) == PDF_DATA_REFERENCE) {
        PDF_Object_S* object = PDF_Data_Object__Get_Referenced_Object(value);
        if (!object) return PDF_OK;
        int32_t kind = PDF_Object__Type(object);
        if (kind == PDF_OBJECT_PAGE || kind == PDF_OBJECT_PAGES || kind == PDF_OBJECT_CATALOG)
            return PDF_OK;
        if (move.singlePage && PDF_Object__Pages_Using_Me(object) > 1) return PDF_OK;
        bool moved = false;
        long status = MoveObject(object, move, &moved);
        if (status != PDF_OK || !moved) return status;
        return MoveAll(PDF_Object__Get_Data(object), move);
    }
    return ForEachMember(
        value, [&](PDF_Name_S*, PDF_Data_Object_S* member) { return MoveAll(member, move); });
}

// Everything reachable except images, font files and pages (another page's
// objects are its own, even where a resource names the page).
long MoveSmall(PDF_Data_Object_S* value, const Move& move) {
    PdfDepthGuard guard;
    if (!guard.ok()) return PDF_OK;
    int32_t kind = PDF_Data_Object__Type(value);
    if (kind == PDF_DATA_REFERENCE) {
        PDF_Object_S* object = PDF_Data_Object__Get_Referenced_Object(value);
        if (!object || PDF_Object__Type(object) == PDF_OBJECT_IMAGE || PdfIsPageBoundary(object))
            return PDF_OK;
        if (move.singlePage && PDF_Object__Num_Referencings(object) != 1) return PDF_OK;
        bool moved = false;
        long status = MoveObject(object, move, &moved);
        if (status != PDF_OK || !moved) return status;
        return MoveSmall(PDF_Object__Get_Data(object), move);
    }
    if (kind == PDF_DATA_DICTIONARY || kind == PDF_DATA_STREAM)
        return ForEachMember(value, [&](PDF_Name_S* key, PDF_Data_Object_S* member) {
            return IsFontFile(key) ? PDF_OK : MoveSmall(member, move);
        });
    return MoveAll(value, move);
}

bool ReferencedOnce(PDF_Data_Object_S* value) {
    PDF_Object_S* object = PDF_Data_Object__Get_Referenced_Object(value);
    return !object || PDF_Object__Num_Referencings(object) == 1;
}

long MoveFontFile(PDF_Data_Object_S* font, const Move& move) {
    if (move.singlePage && !ReferencedOnce(font)) return PDF_OK;
    PDF_Data_Object_S* descriptor =
        PDF_Dictionary__Get_Value(PdfDictionaryOf(font), "FontDescriptor");
    if (!descriptor || (move.singlePage && !ReferencedOnce(descriptor))) return PDF_OK;
    PDF_Dictionary_S* entries = PdfDictionaryOf(descriptor);
    for (const char* key : {"FontFile", "FontFile2", "FontFile3"})
        if (PDF_Data_Object_S* file = PDF_Dictionary__Get_Value(entries, key))
            return RefersToNull(file) ? PDF_OK : MoveAll(file, move);
    return PDF_OK;
}

}  // namespace

long PDF_Resources__Move_Small_Objects(PDF_Data_Object_S* value, PDF_File_S* file,
                                       PDF_Xref_Trailer_S* source, PDF_Xref_Trailer_S* target,
                                       uint64_t* counter, bool ignoreMissing, bool singlePage) {
    if (!value || !file || !file->referencesLinked || !source || !target) return PDF_ERR_ARGUMENT;
    return MoveSmall(value, Move{source, target, counter, ignoreMissing, singlePage});
}

long PDF_Resources__Move_XObjects(PDF_Data_Object_S* resources, PDF_Xref_Trailer_S* source,
                                  PDF_Xref_Trailer_S* target, uint64_t* counter, bool ignoreMissing,
                                  bool singlePage) {
    if (!resources || !source || !target) return PDF_ERR_ARGUMENT;
    PDF_Data_Object_S* xobjects = PDF_Dictionary__Get_Value(PdfDictionaryOf(resources), "XObject");
    if (!xobjects) return PDF_OK;
    return MoveAll(xobjects, Move{source, target, counter, ignoreMissing, singlePage});
}

long PDF_Resources__Move_Font_Files(PDF_Data_Object_S* resources, PDF_File_S* file,
                                    PDF_Xref_Trailer_S* source, PDF_Xref_Trailer_S* target,
                                    uint64_t* counter, bool ignoreMissing, bool singlePage) {
    if (!resources || !file || !file->referencesLinked || !source || !target)
        return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* fonts =
        PdfDictionaryOf(PDF_Dictionary__Get_Value(PdfDictionaryOf(resources), "Font"));
    if (!fonts) return PDF_OK;
    Move move{source, target, counter, ignoreMissing, singlePage};
    return ForEachMember(
        PDF_Dictionary__Get_Data_Object(fonts),
        [&](PDF_Name_S*, PDF_Data_Object_S* font) { return MoveFontFile(font, move); });
}
