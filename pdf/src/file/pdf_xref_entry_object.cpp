// Replacing and dropping an entry's object without releasing a record that
// references hold.
#include "file/pdf_xref_entry_object.h"

#include "file/pdf_file.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"

namespace {

// The heads kept for an object stream name its decoded buffer, which goes
// with the content.
void ForgetHeadsOf(PDF_Xref_S* table, const PDF_Object_S* object) {
    // Both callers run this before they exchange or delete the content, because the kind tested
    // here must still be that of the object going away.
    if (object && object->kind == PDF_OBJECT_OBJSTM) PdfXrefObjstmClear(table);
}

}  // namespace

void PdfXrefEntryTakeObject(PDF_Xref_S* table, PDF_Xref_Entry_S* entry, PDF_Object_S** fresh) {
    if (!table || !entry || !fresh || !*fresh) return;
    if (!entry->object) {
        entry->object = *fresh;
        *fresh = nullptr;
        return;
    }
    ForgetHeadsOf(table, entry->object);
    PdfObjectExchangeContent(entry->object, *fresh);
}

long PdfXrefEntryDropObject(PDF_Xref_S* table, PDF_Xref_Entry_S* entry, PDF_File_S* file,
                            bool* released) {
    if (!table || !entry || !file || !released) return PDF_ERR_ARGUMENT;
    *released = true;
    if (!entry->object) return PDF_OK;
    ForgetHeadsOf(table, entry->object);
    // With no reference left, the record itself can go, and no placeholder has to be made.
    if (PDF_Object__Num_Referencings(entry->object) == 0)
        return PDF_Object__Delete(&entry->object, file, PDF_DELETE_KEEP);
    PDF_Data_Object_S* null = nullptr;
    long status = PDF_Data_Object__New(&null, file, PDF_DATA_NULL, nullptr);
    PDF_Object_S* empty = nullptr;
    // The placeholder is built with the entry's own number and generation, so the record names the
    // same object after the exchange.
    if (status == PDF_OK)
        status = PDF_Object__New(&empty, file, null, PDF_Object__Number(entry->object),
                                 PDF_Object__Generation(entry->object), PDF_OBJECT_NONE);
    // On failure the entry's object has not been exchanged yet; only a null value that found no
    // owner has to be released here.
    if (status != PDF_OK) {
        if (null) PDF_Data_Object__Delete(&null, file, PDF_DELETE_KEEP);
        return status;
    }
    // After the exchange `empty` carries the old content, so deleting it releases that content
    // while the record references point to stays at its address.
    PdfObjectExchangeContent(entry->object, empty);
    *released = false;
    return PDF_Object__Delete(&empty, file, PDF_DELETE_KEEP);
}
