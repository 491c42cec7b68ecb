// The numbers of the objects a document's cross-reference tables list in use.
#include "file/pdf_file.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "pdf_api_guard.h"
#include "pdf_open_document.h"

namespace {

bool InUse(const PDF_Xref_Entry_S* entry) {
    return entry->type == PDF_XREF_IN_USE || entry->type == PDF_XREF_COMPRESSED;
}

// Walks the table once, numbering entries as the table does (a subsection's
// hint stream takes its last number wherever it sits); an entry counts only
// where a lookup of its number finds it, so a number listed twice counts once.
long ListObjects(PDF_Document_S* document, uint64_t* numbers, uint64_t capacity, uint64_t* count) {
    PDF_File_S* file = PdfDocumentFile(document);
    if (!file) return PDF_ERR_BAD_HANDLE;
    if (!count || (capacity > 0 && !numbers)) return PDF_ERR_ARGUMENT;
    *count = 0;
    PDF_Xref_S* table = file->mainSection ? PDF_Xref_Trailer__Get_Xref(file->mainSection) : nullptr;
    for (PDF_Xref_Subsection_S* s = table ? table->first : nullptr; s; s = s->next) {
        uint64_t position = 0;
        for (PDF_Xref_Entry_S* e = s->firstEntry; e; e = e->next) {
            const bool hint = s->hint && e->object == s->hint;
            const uint64_t number = hint ? s->first + s->count - 1 : s->first + position++;
            if (number == 0 || !InUse(e) || PdfXrefFindEntry(table, number, nullptr) != e) continue;
            if (*count < capacity) numbers[*count] = number;
            ++*count;
        }
    }
    return PDF_OK;
}

}  // namespace

long PDF_Document_Get_Listed_Objects(PDF_Document_S* document, uint64_t* numbers, uint64_t capacity,
                                     uint64_t* count) {
    return PdfGuardedOn(document, [&] { return ListObjects(document, numbers, capacity, count); });
}
