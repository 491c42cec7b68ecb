// Writing the cross-reference table: write offsets for every object, then the
// objects and the classic "xref" table of 20-byte entries.
#include <cstdio>

#include "file/pdf_file.h"
#include "file/pdf_xref_table.h"
#include "objects/pdf_object.h"
#include "support/pdf_message.h"
#include "support/pdf_misc.h"
#include "support/pdf_write_data.h"

namespace {

// Ten digits, a space, five digits, a space, the type letter, a space and a newline.
// PDF_Xref__Length counts with the same constant, so the format in WriteEntryLine must keep to it.
constexpr uint64_t kEntryLength = 20;

// Without the null test, entries that have no object would match a subsection that has no hint.
bool IsHint(const PDF_Xref_Subsection_S* s, const PDF_Xref_Entry_S* e) {
    return s->hint && e->object == s->hint;
}

long WriteEntryLine(const PDF_Xref_Entry_S* entry, PDF_Write_Data_S* sink, uint64_t offset,
                    uint64_t* written) {
    // The format sets a minimum width only, so an offset of eleven digits would lengthen the line
    // and break the fixed entry size.
    if (entry->offset > PDF_XREF_MAX_OFFSET) return PDF_ERR_XREF_OFFSET;
    // The extra byte holds snprintf's terminating null, which is not written out.
    char line[kEntryLength + 1];
    std::snprintf(line, sizeof line, "%010llu %05u %c \n",
                  static_cast<unsigned long long>(entry->offset),
                  static_cast<unsigned>(entry->generation), entry->type);
    return PDF_Write_Data_All(sink, line, offset, kEntryLength, written) == PDF_OK
               ? PDF_OK
               : PDF_ERR_SHORT_WRITE;
}

long WriteObject(PDF_Xref_Entry_S* entry, PDF_File_S* file, PDF_Write_Data_S* sink) {
    if (entry->type != PDF_XREF_IN_USE) return PDF_OK;
    if (!entry->object) return PDF_ERR_ARGUMENT;
    uint64_t length = 0;
    long status = PDF_Object__Write(entry->object, file, sink, entry->offset, &length);
    if (status != PDF_OK) return status;
    // Update_Offsets placed the next object by PDF_Object__Length, so any other number of bytes
    // would leave a gap or run into that object.
    return length == PDF_Object__Length(entry->object, file) ? PDF_OK : PDF_ERR_SHORT_WRITE;
}

// Objects go to their own offsets while the table's lines go to offset + *written, so the two
// kinds of write alternate but only table bytes are counted. The offsets must have been assigned
// by Update_Offsets before.
long WriteSubsection(PDF_Xref_S* table, PDF_Xref_Subsection_S* s, PDF_File_S* file,
                     PDF_Write_Data_S* sink, uint64_t offset, uint64_t* written) {
    char head[48];
    // Two 20-digit numbers, a space, a newline and the null make 43 bytes at most, so the buffer
    // is large enough.
    int n =
        std::snprintf(head, sizeof head, "%llu %llu\n", static_cast<unsigned long long>(s->first),
                      static_cast<unsigned long long>(s->count));
    if (PDF_Write_Data_All(sink, head, offset + *written, static_cast<size_t>(n), written) !=
        PDF_OK)
        return PDF_ERR_SHORT_WRITE;
    PDF_Xref_Entry_S* hint = nullptr;
    for (PDF_Xref_Entry_S* e = s->firstEntry; e; e = e->next) {
        long status = PdfXrefEntryReadFromObjectStream(table, e);
        // Checked before the object goes out, so nothing lands beyond the reach of the table.
        if (status == PDF_OK && e->offset > PDF_XREF_MAX_OFFSET) status = PDF_ERR_XREF_OFFSET;
        if (status == PDF_OK) status = WriteObject(e, file, sink);
        if (status != PDF_OK) return status;
        if (IsHint(s, e))
            hint = e;  // its line goes last
        else if ((status = WriteEntryLine(e, sink, offset + *written, written)) != PDF_OK)
            return status;
    }
    // Only the line was held back; the hint object itself was written in the loop. Entries A,
    // hint, B give the lines A, B, hint.
    return hint ? WriteEntryLine(hint, sink, offset + *written, written) : PDF_OK;
}

}  // namespace

// With a gap, the table's place is kept free right after the first object in use. From offset 15
// with lengths 100 and 50 and a gap of 200, the objects get 15 and 315, the section 115, and
// *offset ends at 365. Without a gap they get 15 and 115, and the section 165.
long PDF_Xref__Update_Offsets(PDF_Xref_S* table, PDF_File_S* file, uint64_t* offset, uint64_t gap,
                              uint64_t* sectionOffset) {
    if (!table || !file || !offset || !sectionOffset) return PDF_ERR_ARGUMENT;
    bool first = true;
    for (PDF_Xref_Subsection_S* s = table->first; s; s = s->next)
        for (PDF_Xref_Entry_S* e = s->firstEntry; e; e = e->next) {
            long status = PdfXrefEntryReadFromObjectStream(table, e);
            if (status != PDF_OK) return status;
            if (e->type != PDF_XREF_IN_USE) continue;
            if (!e->object) return PDF_ERR_ARGUMENT;
            e->offset = *offset;
            *offset += PDF_Object__Length(e->object, file);
            if (first && gap) {
                *sectionOffset = *offset;  // room for the first-page table and trailer
                *offset += gap;
            }
            first = false;
        }
    if (!gap) *sectionOffset = *offset;
    return PDF_OK;
}

// Must match byte for byte what PDF_Xref__Write puts out. One subsection "10 6" gives 5 for "xref"
// and its newline, 2 + 1 digits, 2 for the space and newline, and 120 for six entries: 130.
uint64_t PDF_Xref__Length(const PDF_Xref_S* table) {
    if (!table) return 0;
    uint64_t length = 5;
    for (const PDF_Xref_Subsection_S* s = table->first; s; s = s->next)
        length += PdfMiscDecimalDigits(s->first) + PdfMiscDecimalDigits(s->count) + 2 +
                  kEntryLength * s->count;
    return length;
}

// Gives the position of the newline that ends the first subsection's head, counted from the start
// of the table. For "10 6" that is 2 + 1 + 6 = 9, with the first entry at 10.
uint64_t PDF_Xref__Offset_Before_First_Entry(const PDF_Xref_S* table) {
    if (!table || !table->first) return 0;
    return PdfMiscDecimalDigits(table->first->first) + PdfMiscDecimalDigits(table->first->count) +
           6;
}

long PDF_Xref__Write(PDF_Xref_S* table, PDF_File_S* file, PDF_Write_Data_S* sink, uint64_t offset,
                     uint64_t* written) {
    if (!table || !file || !written) return PDF_ERR_ARGUMENT;
    *written = 0;
    if (PDF_Write_Data_All(sink, "xref\n", offset, 5, written) != PDF_OK)
        return PDF_ERR_SHORT_WRITE;
    for (PDF_Xref_Subsection_S* s = table->first; s; s = s->next) {
        long status = WriteSubsection(table, s, file, sink, offset, written);
        if (status != PDF_OK) return status;
    }
    // `written` leaves out the objects, so it can be compared with the table's length alone.
    return *written == PDF_Xref__Length(table) ? PDF_OK : PDF_ERR_SHORT_WRITE;
}
