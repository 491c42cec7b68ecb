// The section-level interface the rest of the library uses: table and trailer
// operations on a section, and reference linking along the chain.
#include "file/pdf_file.h"
#include "file/pdf_trailer.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"

namespace {

// `section` must not be null; callers check that first. Starting from the end lets a walk along
// `previous` cover the whole chain, whichever section was passed.
PDF_Xref_Trailer_S* Last(PDF_Xref_Trailer_S* section) {
    while (section->next) section = section->next;
    return section;
}

// Lets the forwarding functions below accept a null section: the trailer function then receives a
// null trailer and decides the answer.
PDF_Trailer_S* TrailerOf(PDF_Xref_Trailer_S* section) {
    return section ? section->trailer : nullptr;
}

}  // namespace

PDF_Xref_S* PDF_Xref_Trailer__Get_Xref(PDF_Xref_Trailer_S* section) {
    return section ? section->xref : nullptr;
}

// Counts the table of this section alone; the rest of the chain is not added.
uint64_t PDF_Xref_Trailer__Number_Of_Objects(PDF_Xref_Trailer_S* section) {
    return section ? PDF_Xref__Number_Of_Objects(section->xref) : 0;
}

// Asks the section itself, then those before it, then those after it. In a chain A, B, C a call on
// B asks B, A and C, and the first offset other than 0 wins. Since 0 means not found, a table
// answering 0 never ends the search.
uint64_t PDF_Xref_Trailer__Get_Offset_Of_Object(PDF_Xref_Trailer_S* section, PDF_Object_S* object,
                                                uint64_t number, uint64_t id) {
    if (!section) return 0;
    for (PDF_Xref_Trailer_S* s = section; s; s = s->previous)
        if (uint64_t offset =
                s->xref ? PDF_Xref__Get_Offset_Of_Object(s->xref, object, number, id) : 0)
            return offset;
    // Starts one further on, as the section itself was already asked in the first loop.
    for (PDF_Xref_Trailer_S* s = section->next; s; s = s->next)
        if (uint64_t offset =
                s->xref ? PDF_Xref__Get_Offset_Of_Object(s->xref, object, number, id) : 0)
            return offset;
    return 0;
}

// Works once per file: when the flag is set, later calls return at once, whichever section they
// name.
long PDF_Xref_Trailer__Link_References(PDF_Xref_Trailer_S* section, PDF_File_S* file) {
    if (!section || !file) return PDF_ERR_ARGUMENT;
    if (file->referencesLinked) return PDF_OK;
    for (PDF_Xref_Trailer_S* s = Last(section); s; s = s->previous) {
        long status = s->trailer ? PDF_Trailer__Link_References(s->trailer, file) : PDF_OK;
        if (status != PDF_OK) return status;
    }
    // Set only after every trailer succeeded. A failure leaves it false, so another call goes
    // through the whole chain again.
    file->referencesLinked = true;
    return PDF_OK;
}

// PDF_Xref_Trailer__Link_References must have succeeded on the file before; otherwise this gives
// PDF_ERR_ARGUMENT. It has no flag of its own, so each call walks all tables again, and the first
// failure ends the walk with the later tables not visited.
long PDF_Xref_Trailer__Include_References(PDF_Xref_Trailer_S* section, PDF_File_S* file) {
    if (!section || !file || !file->referencesLinked) return PDF_ERR_ARGUMENT;
    for (PDF_Xref_Trailer_S* s = Last(section); s; s = s->previous) {
        long status = s->xref ? PDF_Xref__Include_References(s->xref, file) : PDF_OK;
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}

// Concerns this section's own trailer; the neighbours in the chain are not consulted.
uint64_t PDF_Xref_Trailer__Prev_Offset(PDF_Xref_Trailer_S* section) {
    return PDF_Trailer__Prev_Offset(TrailerOf(section));
}

long PDF_Xref_Trailer__Set_Prev_Offset(PDF_Xref_Trailer_S* section, PDF_File_S* file,
                                       uint64_t offset) {
    return PDF_Trailer__Set_Prev_Offset(TrailerOf(section), file, offset);
}

PDF_Object_S* PDF_Xref_Trailer__Get_Catalog_Object(PDF_Xref_Trailer_S* section) {
    return PDF_Trailer__Get_Catalog_Object(TrailerOf(section));
}

PDF_Object_S* PDF_Xref_Trailer__Get_Info_Object(PDF_Xref_Trailer_S* section) {
    return PDF_Trailer__Get_Info_Object(TrailerOf(section));
}

// The section goes along with its trailer, as in the call ReadEncryption makes while opening a
// file.
PDF_Dictionary_S* PDF_Xref_Trailer__Get_Encryption_Dictionary(PDF_Xref_Trailer_S* section) {
    return PDF_Trailer__Get_Encryption_Dictionary(TrailerOf(section), section);
}

// Only this section's trailer is passed on, so a caller who means the whole chain has to call this
// for each section.
long PDF_Xref_Trailer__Remove_Encryption_Dictionary(PDF_Xref_Trailer_S* section, PDF_File_S* file) {
    return PDF_Trailer__Remove_Encryption_Dictionary(TrailerOf(section), file);
}

long PDF_Xref_Trailer__Set_Encryption_Dict(PDF_Xref_Trailer_S* section, PDF_File_S* file,
                                           PDF_Object_S* object) {
    return PDF_Trailer__Set_Encryption_Dict(TrailerOf(section), file, object);
}

PDF_Array_S* PDF_Xref_Trailer__Get_File_Id(PDF_Xref_Trailer_S* section) {
    return PDF_Trailer__Get_File_Id(TrailerOf(section));
}

PDF_Dictionary_S* PDF_Xref_Trailer__Get_Dictionary(PDF_Xref_Trailer_S* section) {
    return PDF_Trailer__Get_Dictionary(TrailerOf(section));
}

long PDF_Xref_Trailer__Set_ID(PDF_Xref_Trailer_S* section, PDF_File_S* file) {
    return PDF_Trailer__Set_ID(TrailerOf(section), file);
}

long PDF_Xref_Trailer__Update_ID(PDF_Xref_Trailer_S* section, PDF_File_S* file) {
    return PDF_Trailer__Update_ID(TrailerOf(section), file);
}

// Both sections go through TrailerOf, so a null on either side arrives as a null trailer.
long PDF_Xref_Trailer__Copy_ID(PDF_Xref_Trailer_S* section, PDF_Xref_Trailer_S* source,
                               PDF_File_S* file) {
    return PDF_Trailer__Copy_ID(TrailerOf(section), TrailerOf(source), file);
}
