// Writing sections: the Size entry, write offsets along the chain, and the
// table with its trailer, padded to the section's minimum length.
#include "file/pdf_file.h"
#include "file/pdf_trailer.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "support/pdf_write_data.h"

// Adds the count of the section directly before this one to its own: 12 objects here and 30 there
// give a Size of 42. A previous section without a table adds nothing.
long PDF_Xref_Trailer__Set_Number_Of_Objects(PDF_Xref_Trailer_S* section, PDF_File_S* file) {
    if (!section || !file || !section->xref || !section->trailer) return PDF_ERR_ARGUMENT;
    uint64_t count = PDF_Xref__Number_Of_Objects(section->xref);
    if (section->previous && section->previous->xref)
        count += PDF_Xref__Number_Of_Objects(section->previous->xref);
    return PDF_Trailer__Set_Number_Of_Objects(section->trailer, file, count);
}

// The larger of the real content and minSize: 180 bytes with a minSize of 200 give 200, while 230
// bytes stay 230. Write must end on exactly this figure.
uint64_t PDF_Xref_Trailer__Length(PDF_Xref_Trailer_S* section, PDF_File_S* file) {
    if (!section || !file) return 0;
    uint64_t length = PDF_Xref__Length(section->xref) + PDF_Trailer__Length(section->trailer, file);
    return length > section->minSize ? length : section->minSize;
}

uint64_t PDF_Xref_Trailer__Offset_Before_First_Entry(PDF_Xref_Trailer_S* section) {
    if (!section) return 0;
    return section->offset + PDF_Xref__Offset_Before_First_Entry(section->xref);
}

// Call it from the head of the chain onwards, because each section stores its offset as Prev in
// the next trailer, and that entry must be in place before the next section measures its gap.
long PDF_Xref_Trailer__Update_Offsets(PDF_Xref_Trailer_S* section, PDF_File_S* file,
                                      uint64_t* offset) {
    if (!section || !file || !offset || !section->xref || !section->trailer)
        return PDF_ERR_ARGUMENT;
    // A later section sits in a gap right after its first object; the head's
    // table follows its objects.
    uint64_t gap = section->previous ? PDF_Xref_Trailer__Length(section, file) : 0;
    long status = PDF_Xref__Update_Offsets(section->xref, file, offset, gap, &section->offset);
    if (status == PDF_OK && section->next && section->next->trailer)
        status = PDF_Trailer__Set_Prev_Offset(section->next->trailer, file, section->offset);
    // Only the last section knows the final offset, and it goes into the head's trailer. A lone
    // section is its own head, so its startxref points at itself.
    if (status == PDF_OK && !section->next) {
        PDF_Xref_Trailer_S* head = section;
        while (head->previous) head = head->previous;
        if (head->trailer) PDF_Trailer__Set_Startxref(head->trailer, section->offset);
    }
    // Measured after startxref is set: its digits count.
    if (status == PDF_OK && !gap)
        *offset = section->offset + PDF_Xref_Trailer__Length(section, file);
    return status;
}

// Writes at section->offset, so Update_Offsets has to run first.
long PDF_Xref_Trailer__Write(PDF_Xref_Trailer_S* section, PDF_File_S* file,
                             PDF_Write_Data_S* sink) {
    if (!section || !file || !sink || !section->xref || !section->trailer) return PDF_ERR_ARGUMENT;
    uint64_t written = 0, trailer = 0;
    long status = PDF_Xref__Write(section->xref, file, sink, section->offset, &written);
    if (status != PDF_OK) return status;
    status = PDF_Trailer__Write(section->trailer, file, sink, section->offset + written, &trailer);
    if (status != PDF_OK) return status;
    written += trailer;
    // Stops one byte early to leave room for the closing line feed: 180 bytes written with a
    // minSize of 200 get 19 spaces and then the line feed.
    while (status == PDF_OK && written + 1 < section->minSize)
        status = PDF_Write_Data_All(sink, " ", section->offset + written, 1, &written);
    if (status == PDF_OK && written < section->minSize)
        status = PDF_Write_Data_All(sink, "\n", section->offset + written, 1, &written);
    // A count that differs from Length would contradict the offsets already laid out, so it counts
    // as a failed write.
    if (status != PDF_OK || written != PDF_Xref_Trailer__Length(section, file))
        return PDF_ERR_SHORT_WRITE;
    return PDF_OK;
}
