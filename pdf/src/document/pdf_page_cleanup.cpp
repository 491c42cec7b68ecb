// Content streams of a page pointed at equal stream objects of the file, so
// a file that repeats a stream writes it once.
#include "document/pdf_page.h"
#include "document/pdf_page_internal.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"

namespace {

// In mode 1 any other equal object still referenced; otherwise an equal
// object older than the stream (a lower ID), the scan ending at the first
// that is not older.
struct Search {
    PDF_Object_S* stream;
    int mode;
    PDF_Object_S* found = nullptr;
    bool ended = false;

    void Consider(PDF_Object_S* candidate) {
        if (found || ended || !candidate) return;
        if (mode == 1) {
            if (candidate != stream && PDF_Object__Num_Referencings(candidate) > 0 &&
                PDF_Object__Compare(candidate, stream) == 0)
                found = candidate;
            return;
        }
        if (PDF_Object__ID(candidate) >= PDF_Object__ID(stream))
            ended = true;
        else if (PDF_Object__Compare(candidate, stream) == 0)
            found = candidate;
    }
};

// The table's objects in order, then those registered without a table entry.
// Entries are walked directly: reading an object may look others up, which
// moves the table's own iteration cursor.
PDF_Object_S* FindEqual(PDF_Xref_Trailer_S* section, PDF_Object_S* stream, int mode) {
    Search search{stream, mode};
    PDF_Xref_S* table = PDF_Xref_Trailer__Get_Xref(section);
    for (PDF_Xref_Subsection_S* s = table ? table->first : nullptr; s; s = s->next)
        for (PDF_Xref_Entry_S* e = s->firstEntry; e; e = e->next) {
            if (e->type == PDF_XREF_COMPRESSED && PdfXrefEntryReadFromObjectStream(table, e) != 0)
                continue;
            if (e->type == PDF_XREF_IN_USE) search.Consider(e->object);
            if (search.found || search.ended) return search.found;
        }
    for (size_t i = 0; i < section->count && !search.found && !search.ended; ++i)
        search.Consider(section->objects[i]);
    return search.found;
}

// The reference in the Contents entry becomes, in place, an array holding it,
// so the page record's Contents value stays the entry's.
long WrapInArray(PDF_Data_Object_S* contents, PDF_File_S* file) {
    PDF_Array_S* array = nullptr;
    long status = PDF_Array__New(&array, file);
    if (status != PDF_OK) return status;
    PDF_Data_Object_S* holder = nullptr;
    status = PDF_Data_Object__New(&holder, file, PDF_DATA_ARRAY, array);
    if (status != PDF_OK) {
        PDF_Array__Delete(&array, file, PDF_DELETE_RELEASE);
        return status;
    }
    status = PDF_Data_Object__Exchange_Data(contents, holder, file);  // holder: the reference
    PdfDataObjectSetBackLink(contents);
    PdfDataObjectSetBackLink(holder);
    if (status == PDF_OK) status = PDF_Array__Add_Data(array, file, holder);
    if (status != PDF_OK) {
        PDF_Data_Object__Exchange_Data(contents, holder, file);
        PdfDataObjectSetBackLink(contents);
        PdfDataObjectSetBackLink(holder);
        PDF_Data_Object__Delete(&holder, file, PDF_DELETE_RELEASE);
    }
    return status;
}

}  // namespace

long PDF_Page__Cleanup_Content_Streams(PDF_Object_S* page, PDF_File_S* file, int mode) {
    if (!page || !file || !file->referencesLinked || !file->mainSection) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* dictionary = PdfPageDictionary(page);
    if (!dictionary) return PDF_ERR_PAGE;
    PDF_Data_Object_S* contents = PDF_Dictionary__Get_Value(dictionary, "Contents");
    PDF_Array_S* array = nullptr;
    if (PDF_Data_Object__Type(contents) == PDF_DATA_REFERENCE) {
        PDF_Object_S* target = PDF_Data_Object__Get_Referenced_Object(contents);
        int32_t held = PDF_Object__Data_Type(target);
        if (held == PDF_DATA_ARRAY) {
            // An array held by reference is cleaned where it is: wrapping the
            // reference would nest arrays, which no reader takes as contents.
            array =
                static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data(PDF_Object__Get_Data(target)));
        } else if (held == PDF_DATA_STREAM) {
            long status = WrapInArray(contents, file);
            if (status != PDF_OK) return status;
            array = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data(contents));
        }
    } else {
        array =
            static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type(contents, PDF_DATA_ARRAY));
    }
    if (!array) return PDF_OK;
    bool orphaned = false;
    for (PDF_Array_Element_S* e = array->first; e; e = e->next) {
        if (PDF_Data_Object__Type(e->value) != PDF_DATA_REFERENCE) continue;
        auto* reference = static_cast<PDF_Reference_S*>(PDF_Data_Object__Get_Data(e->value));
        PDF_Object_S* stream = PDF_Reference__Get_Object(reference);
        if (!stream || PDF_Object__Data_Type(stream) != PDF_DATA_STREAM) continue;
        PDF_Object_S* equal = FindEqual(file->mainSection, stream, mode);
        if (!equal) continue;
        long status = PDF_Reference__Set_Object(reference, equal);
        if (status != PDF_OK) return status;
        if (PDF_Object__Num_Referencings(stream) == 0) orphaned = true;
    }
    if (auto* info = static_cast<PDF_Page_Info_S*>(page->info))
        info->properties.changeable = PdfPageChangeable(info->contents);
    if (mode == 1 && orphaned)
        return PDF_Xref__Cleanup(PDF_Xref_Trailer__Get_Xref(file->mainSection), file);
    return PDF_OK;
}
