// Cross-reference sections: records, the chain, registration and lookup by number.
#include "file/pdf_xref_trailer.h"

#include <cstring>

#include "file/pdf_file.h"
#include "file/pdf_section_index.h"
#include "file/pdf_trailer.h"
#include "file/pdf_xref_table.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"

// No field is filled in here, yet Add_Object reads count, capacity and objects straight away, so
// PDF_Memory_New_Record has to hand out a zeroed record.
long PDF_Xref_Trailer__New(PDF_Xref_Trailer_S** out, PDF_File_S* file) {
    if (!out || !file) return PDF_ERR_ARGUMENT;
    *out = PDF_Memory_New_Record<PDF_Xref_Trailer_S>(file->memory);
    if (*out) return PDF_OK;
    PDF_Message_Set(file->message, PDF_ERR_OUT_OF_MEMORY, PDF_SEVERITY_ERROR,
                    "Unable to allocate cross-reference section!");
    return PDF_ERR_OUT_OF_MEMORY;
}

// Ownership of the table and the trailer passes only on PDF_OK. On an error both still belong to
// the caller, which PDF_Xref_Trailer__New_Empty relies on for its cleanup.
long PDF_Xref_Trailer__New(PDF_Xref_Trailer_S** out, PDF_File_S* file, PDF_Xref_S* table,
                           PDF_Trailer_S* trailer, bool fromStream) {
    if (!out || !file || !table || !trailer) return PDF_ERR_ARGUMENT;
    long status = PDF_Xref_Trailer__New(out, file);
    if (status != PDF_OK) return status;
    (*out)->xref = table;
    (*out)->trailer = trailer;
    (*out)->fromStream = fromStream;
    return PDF_OK;
}

long PDF_Xref_Trailer__New_Empty(PDF_Xref_Trailer_S** out, PDF_File_S* file, PDF_Object_S* catalog,
                                 bool zeroEntry) {
    if (!out || !file) return PDF_ERR_ARGUMENT;
    *out = nullptr;
    PDF_Xref_S* table = nullptr;
    PDF_Trailer_S* trailer = nullptr;
    long status = PDF_Xref__New_Empty(&table, file, zeroEntry);
    if (status == PDF_OK) status = PDF_Trailer__New(&trailer, file, catalog);
    if (status == PDF_OK) status = PDF_Xref_Trailer__New(out, file, table, trailer, false);
    // The section takes the two parts only in a step that can no longer fail, so after any error
    // they are still held by the locals and have to be deleted here.
    if (status != PDF_OK) {
        if (trailer) PDF_Trailer__Delete(&trailer, file);
        if (table) PDF_Xref__Delete(&table, file);
    }
    return status;
}

// Walks to the end through next and comes back through previous, so both links must be set between
// all sections from *section on. Sections before *section stay; Delete mends their next pointer.
long PDF_Xref_Trailer__Delete_List(PDF_Xref_Trailer_S** section, PDF_File_S* file) {
    if (!section || !*section || !file) return PDF_ERR_ARGUMENT;
    PDF_Xref_Trailer_S* last = *section;
    while (last->next) last = last->next;
    long status = PDF_OK;
    while (last != *section) {
        // Read before the deletion, because the record that holds the link is gone afterwards.
        PDF_Xref_Trailer_S* previous = last->previous;
        long deleted = PDF_Xref_Trailer__Delete(&last, file);
        // The first error is the one reported, and the remaining sections are deleted all the
        // same.
        if (status == PDF_OK) status = deleted;
        last = previous;
    }
    long deleted = PDF_Xref_Trailer__Delete(section, file);
    return status != PDF_OK ? status : deleted;
}

// Sets one direction only: the caller links next's previous pointer itself, through Set_Prev. A
// null `next` ends the chain here.
void PDF_Xref_Trailer__Set_Next(PDF_Xref_Trailer_S* section, PDF_Xref_Trailer_S* next) {
    if (section) section->next = next;
}

long PDF_Xref_Trailer__Set_Prev(PDF_Xref_Trailer_S* section, PDF_Xref_Trailer_S* previous,
                                PDF_File_S* file) {
    if (!section || !previous || !file) return PDF_ERR_ARGUMENT;
    // The link is made before the trailer entries move, so it stays in place when the move fails.
    // The previous section's next pointer is not touched.
    section->previous = previous;
    return PDF_Xref_Trailer__Move_Trailer(section, previous, file);
}

long PDF_Xref_Trailer__Move_Trailer(PDF_Xref_Trailer_S* section, PDF_Xref_Trailer_S* other,
                                    PDF_File_S* file) {
    // A bare object table has no trailer, so it is refused here with PDF_ERR_ARGUMENT.
    if (!section || !other || !file || !section->trailer || !other->trailer)
        return PDF_ERR_ARGUMENT;
    return PDF_Trailer__Move_Content(section->trailer, other->trailer, file);
}

void PDF_Xref_Trailer__Set_MinSize(PDF_Xref_Trailer_S* section, uint64_t length) {
    if (section) section->minSize = length;
}

long PDF_Xref_Trailer__Delete(PDF_Xref_Trailer_S** section, PDF_File_S* file) {
    if (!section || !*section || !file) return PDF_ERR_ARGUMENT;
    PDF_Xref_Trailer_S* record = *section;
    // Set_Next and Set_Prev each make one half of a link, so a neighbour is changed only if it
    // really points back at this record. Deleting B from A, B, C leaves A's next at C and C's
    // previous at A.
    if (record->previous && record->previous->next == record) record->previous->next = record->next;
    if (record->next && record->next->previous == record) record->next->previous = record->previous;
    long status = PDF_OK;
    // The trailer goes first: its references count on objects of the table.
    if (record->trailer) status = PDF_Trailer__Delete(&record->trailer, file);
    for (size_t i = 0; i < record->count; ++i) {
        // Every object goes, so references need not touch their targets.
        long deleted = PDF_Object__Delete(&record->objects[i], file, PDF_DELETE_KEEP);
        if (status == PDF_OK) status = deleted;
    }
    if (record->objects) PDF_Memory_Free(file->memory, &record->objects);
    // The index is dropped whole and is not told of each object deleted above, so nothing may look
    // up through this section from the first deletion on.
    PdfSectionIndexRelease(record);
    if (record->xref) {
        long deleted = PDF_Xref__Delete(&record->xref, file);
        if (status == PDF_OK) status = deleted;
    }
    long released = PDF_Memory_Delete_Record(file->memory, section);
    return status != PDF_OK ? status : released;
}

// The index is asked first. When it returns false it has given no answer, `found` means nothing
// and the array is scanned. The cast is there because the index call takes a section that is not
// const.
bool PdfXrefTrailerContains(const PDF_Xref_Trailer_S* section, const PDF_Object_S* object) {
    if (!section || !object) return false;
    bool found = false;
    if (PdfSectionIndexContains(const_cast<PDF_Xref_Trailer_S*>(section), object, &found))
        return found;
    for (size_t i = 0; i < section->count; ++i)
        if (section->objects[i] == object) return true;
    return false;
}

long PDF_Xref_Trailer__Add_Object(PDF_Xref_Trailer_S* section, PDF_File_S* file,
                                  PDF_Object_S* object) {
    if (!section || !file || !object) return PDF_ERR_ARGUMENT;
    // Delete goes through the array and deletes each entry, so an object listed twice would be
    // deleted twice.
    if (PdfXrefTrailerContains(section, object)) return PDF_OK;
    // The array's address before any growth, for the index to tell whether the array moved. After
    // growth this memory has been freed, so the pointer may be compared but not read through.
    PDF_Object_S** before = section->objects;
    if (section->count == section->capacity) {
        // Capacity runs 16, 32, 64 and so on: the 17th object finds count and capacity both at 16
        // and moves the array to 32 slots.
        size_t grown = section->capacity ? section->capacity * 2 : 16;
        auto* objects = static_cast<PDF_Object_S**>(
            PDF_Memory_Alloc(file->memory, grown * sizeof(PDF_Object_S*)));
        // The old array, count and capacity are still untouched here, so the section stays usable
        // and the object remains the caller's.
        if (!objects) {
            PDF_Message_Set(file->message, PDF_ERR_OUT_OF_MEMORY, PDF_SEVERITY_ERROR,
                            "Unable to grow cross-reference section!");
            return PDF_ERR_OUT_OF_MEMORY;
        }
        // With no entries the old array may be null, which memcpy must not be given even for zero
        // bytes.
        if (section->count)
            std::memcpy(objects, section->objects, section->count * sizeof(PDF_Object_S*));
        if (section->objects) PDF_Memory_Free(file->memory, &section->objects);
        section->objects = objects;
        section->capacity = grown;
    }
    section->objects[section->count++] = object;
    // Told last, once the object is in its slot and counted.
    PdfSectionIndexAppended(section, object, before);
    return PDF_OK;
}

long PdfXrefTrailerRegisterValue(PDF_File_S* file, PDF_Data_Object_S** value, int32_t kind,
                                 PDF_Object_S** out) {
    *out = nullptr;
    PDF_Object_S* object = nullptr;
    long status = PDF_Object__New(&object, file, *value, 0, 0, kind);
    // No object took the value, so it is deleted here to keep the promise that it is consumed.
    if (status != PDF_OK) {
        PDF_Data_Object__Delete(value, file, PDF_DELETE_RELEASE);
        return status;
    }
    *value = nullptr;
    status = PDF_Xref_Trailer__Add_Object(file->mainSection, file, object);
    // *value was cleared above, so the value now goes only with its object and is not freed a
    // second time by the caller. A file without a main section also ends here, with
    // PDF_ERR_ARGUMENT.
    if (status != PDF_OK) {
        PDF_Object__Delete(&object, file, PDF_DELETE_RELEASE);
        return status;
    }
    *out = object;
    return PDF_OK;
}

long PdfXrefTrailerRegisterData(PDF_File_S* file, int32_t dataKind, void* data, int32_t kind,
                                PDF_Object_S** out) {
    *out = nullptr;
    PDF_Data_Object_S* value = nullptr;
    long status = PDF_Data_Object__New(&value, file, dataKind, data);
    // No value wraps the data yet, so it has to be deleted by its kind. Past this point
    // RegisterValue does the consuming.
    if (status != PDF_OK) {
        PdfDataObjectDeleteTyped(dataKind, data, file, PDF_DELETE_RELEASE);
        return status;
    }
    return PdfXrefTrailerRegisterValue(file, &value, kind, out);
}

namespace {

// Looks in one section only. The number must not be 0, which the caller makes sure of.
PDF_Object_S* GetObjectHere(PDF_Xref_Trailer_S* section, uint64_t number) {
    for (size_t i = 0; i < section->count; ++i)
        if (PDF_Object__Number(section->objects[i]) == number) return section->objects[i];
    return section->xref ? PDF_Xref__Get_Object(section->xref, number, 0) : nullptr;
}

}  // namespace

PDF_Object_S* PDF_Xref_Trailer__Get_Object(PDF_Xref_Trailer_S* section, uint64_t number) {
    if (!section || number == 0) return nullptr;
    // Any section of the chain may be passed in: the search first moves to the last one and then
    // goes back, so the newest object of a number wins. Given B of A, B, C, the order is C, B, A.
    PDF_Xref_Trailer_S* last = section;
    while (last->next) last = last->next;
    for (PDF_Xref_Trailer_S* s = last; s; s = s->previous)
        if (PDF_Object_S* found = GetObjectHere(s, number)) return found;
    return nullptr;
}

PDF_Object_S* PdfXrefTrailerGetObjectById(PDF_Xref_Trailer_S* section, uint64_t id) {
    if (!section || id == 0) return nullptr;
    PDF_Xref_Trailer_S* last = section;
    while (last->next) last = last->next;
    for (PDF_Xref_Trailer_S* s = last; s; s = s->previous) {
        PDF_Object_S* registered = nullptr;
        // True means the index has answered, even when `registered` is null: the array then needs
        // no scan, but this section's table is still asked below.
        if (PdfSectionIndexById(s, id, &registered)) {
            if (registered) return registered;
        } else {
            for (size_t i = 0; i < s->count; ++i)
                if (PDF_Object__ID(s->objects[i]) == id) return s->objects[i];
        }
        // The table is asked by ID with number 0, the reverse of GetObjectHere, which passes the
        // number with ID 0.
        if (PDF_Object_S* found = s->xref ? PDF_Xref__Get_Object(s->xref, 0, id) : nullptr)
            return found;
    }
    return nullptr;
}

// Searches only the registered objects of this one section, neither its table nor its neighbours.
PDF_Object_S* PDF_Xref_Trailer__Get_Object_By_Compare(PDF_Xref_Trailer_S* section,
                                                      PDF_Object_S* object) {
    if (!section || !object) return nullptr;
    PDF_Object_S* equal = nullptr;
    // An answer from the index is final, null included; the scan below runs only when the index
    // gives none.
    if (PdfSectionIndexEqual(section, object, &equal)) return equal;
    for (size_t i = 0; i < section->count; ++i) {
        PDF_Object_S* candidate = section->objects[i];
        // The object itself may be registered and would equal itself, so it is skipped. Of several
        // equal objects the first registered is returned.
        if (candidate != object && PDF_Object__Compare(candidate, object) == 0) return candidate;
    }
    return nullptr;
}

long PDF_Xref_Trailer__Remove_Object(PDF_Xref_Trailer_S* section, PDF_File_S* file,
                                     PDF_Object_S* object) {
    if (!section || !file || !object) return PDF_ERR_ARGUMENT;
    for (size_t i = 0; i < section->count; ++i) {
        if (section->objects[i] != object) continue;
        // Closes the gap and keeps the order of the others: with count 5 and i 1, three pointers
        // move down by one.
        std::memmove(section->objects + i, section->objects + i + 1,
                     (section->count - i - 1) * sizeof(PDF_Object_S*));
        --section->count;
        // The index is told while the object still exists; it is deleted only after the loop.
        PdfSectionIndexRemoved(section, object);
        // Add_Object lists an object once, so there is no second entry to look for.
        break;
    }
    // `object` is this function's own copy of the pointer, so the caller's pointer dangles
    // afterwards.
    return PDF_Object__Delete(&object, file, PDF_DELETE_COLLECT);
}
