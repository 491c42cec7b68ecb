// Validation and repair of a file's structure after reading: the entry of
// object 0, entries that lead to another object or give another generation
// than its header, a lost Root and a direct
// Info dictionary, as far as the file's repair level allows.
#include <cstdint>
#include <utility>

#include "file/pdf_file.h"
#include "file/pdf_trailer.h"
#include "file/pdf_xref_entry_object.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "metadata/pdf_info.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "support/pdf_message.h"

namespace {

// An entry whose offset leads to another object's header ("9 0 obj" where
// object 4 should stand) does not hold its object. The object found goes to
// its own number's entry when that one holds nothing or holds this entry's
// object (two offsets swapped); otherwise it is dropped, and the entry's
// object is missing, as other readers find it, so every later use agrees (a
// record a reference already holds stays as the null object; where memory
// for that is refused, the object found stays).
void PlaceMisplacedObjects(PDF_Xref_S* table, PDF_File_S* file) {
    for (PDF_Xref_Subsection_S* s = table->first; s; s = s->next) {
        uint64_t number = s->first;
        for (PDF_Xref_Entry_S* e = s->firstEntry; e; e = e->next, ++number) {
            if (e->type != PDF_XREF_IN_USE || !e->object || e->object == s->hint) continue;
            uint64_t found = PDF_Object__Number(e->object);
            if (found == number) continue;
            PDF_Xref_Entry_S* own = PdfXrefFindEntry(table, found, nullptr);
            bool free = own && own->type == PDF_XREF_FREE && !own->object;
            bool swapped = own && own->type == PDF_XREF_IN_USE && own->object &&
                           PDF_Object__Number(own->object) == number;
            PDF_Message_Set(file->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                            "Object %llu is listed where object %llu stands.",
                            static_cast<unsigned long long>(number),
                            static_cast<unsigned long long>(found));
            if (free || swapped) {
                std::swap(e->object, own->object);
                std::swap(e->offset, own->offset);
                std::swap(e->generation, own->generation);
                own->type = PDF_XREF_IN_USE;
            } else {
                bool released = true;
                (void)PdfXrefEntryDropObject(table, e, file, &released);
            }
            if (!e->object) {
                e->type = PDF_XREF_FREE;
                e->offset = 0;
            }
        }
    }
}

// An entry whose generation differs from its object's header ("00001" in the
// table, "1 0 obj" in the file) takes the header's: references resolve by
// number and the object is written with its header's generation, so the
// table written must say the same. A header beyond the table's 16 bits takes
// the entry's instead.
void AdoptHeaderGenerations(PDF_Xref_S* table, PDF_File_S* file) {
    for (PDF_Xref_Subsection_S* s = table->first; s; s = s->next) {
        uint64_t number = s->first;
        for (PDF_Xref_Entry_S* e = s->firstEntry; e; e = e->next, ++number) {
            if (e->type != PDF_XREF_IN_USE || !e->object) continue;
            uint64_t header = PDF_Object__Generation(e->object);
            if (header == e->generation) continue;
            PDF_Message_Set(file->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                            "Object %llu is listed with generation %u but its header says %llu.",
                            static_cast<unsigned long long>(number),
                            static_cast<unsigned>(e->generation),
                            static_cast<unsigned long long>(header));
            if (header > UINT16_MAX)
                PDF_Object__Set_Generation(e->object, e->generation);
            else
                e->generation = static_cast<uint16_t>(header);
        }
    }
}

long RepairRoot(PDF_Xref_Trailer_S* section, PDF_File_S* file) {
    PDF_Dictionary_S* dictionary = PDF_Trailer__Get_Dictionary(section->trailer);
    if (PDF_Dictionary__Get_Value(dictionary, "Root")) return PDF_OK;
    if (file->repairLevel < PDF_REPAIR_SKIP_DAMAGE) {
        PDF_Message_Set(file->message, PDF_ERR_TRAILER_NO_ROOT, PDF_SEVERITY_ERROR,
                        "The trailer has no Root entry.");
        return PDF_ERR_TRAILER_NO_ROOT;
    }
    PDF_Object_S* catalog = PDF_Xref__Find_Dictionary(section->xref, "Catalog", nullptr);
    if (!catalog) {
        // Nothing to point Root at: the file stays without catalog.
        PDF_Message_Set(file->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                        "The trailer has no Root entry and no catalog was found.");
        return PDF_OK;
    }
    PDF_Message_Set(file->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                    "The trailer has no Root entry; object %llu is taken as the catalog.",
                    static_cast<unsigned long long>(PDF_Object__Number(catalog)));
    return PDF_Trailer__Add_Reference(section->trailer, file, "Root", catalog);
}

// A direct Info dictionary becomes an object of its own, numbered after the highest.
long MoveInfoIntoObject(PDF_Xref_Trailer_S* section, PDF_File_S* file, PDF_Data_Object_S* value) {
    PDF_Object_S* info = nullptr;
    long status = PdfTrailerMoveInfoIntoObject(section->trailer, file, section->xref, value, &info);
    if (status != PDF_OK) return status;
    PDF_Message_Set(file->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                    "The Info dictionary is direct; it is moved into object %llu.",
                    static_cast<unsigned long long>(PDF_Object__Number(info)));
    return PDF_Trailer__Add_Reference(section->trailer, file, "Info", info);
}

long RepairInfo(PDF_Xref_Trailer_S* section, PDF_File_S* file) {
    PDF_Dictionary_S* dictionary = PDF_Trailer__Get_Dictionary(section->trailer);
    PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(dictionary, "Info");
    if (!value || PDF_Data_Object__Type(value) == PDF_DATA_REFERENCE) return PDF_OK;
    if (file->repairLevel == PDF_REPAIR_STRICT) {
        PDF_Message_Set(file->message, PDF_ERR_DIRECT_INFO, PDF_SEVERITY_ERROR,
                        "The trailer's Info entry is not a reference.");
        return PDF_ERR_DIRECT_INFO;
    }
    if (file->repairLevel >= PDF_REPAIR_SKIP_DAMAGE &&
        PDF_Data_Object__Type(value) == PDF_DATA_DICTIONARY)
        return MoveInfoIntoObject(section, file, value);
    PDF_Message_Set(file->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                    "The trailer's Info entry is not a reference; it is removed.");
    return PDF_Dictionary__Delete_Entry(dictionary, file, "Info", PDF_DELETE_RELEASE);
}

}  // namespace

long PDF_Xref_Trailer__Validate_And_Repair(PDF_Xref_Trailer_S* section, PDF_File_S* file) {
    if (!section || !file || !section->xref || !section->trailer) return PDF_ERR_ARGUMENT;
    long status = PDF_Xref__Repair_ObjectNumberZero(section->xref, file);
    if (status != PDF_OK) {
        PDF_Message_Set(file->message, status, PDF_SEVERITY_ERROR,
                        "The cross reference data lists neither object 0 nor object 1.");
        return status;
    }
    PlaceMisplacedObjects(section->xref, file);
    AdoptHeaderGenerations(section->xref, file);
    status = RepairRoot(section, file);
    return status == PDF_OK ? RepairInfo(section, file) : status;
}
