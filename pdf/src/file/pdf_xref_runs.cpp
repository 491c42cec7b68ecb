// Runs of entries read from a file, closed into subsections.
#include "file/pdf_xref_runs.h"

#include "file/pdf_file.h"
#include "support/pdf_memory.h"

bool PdfXrefRuns::Present(uint64_t number) const {
    if (open_ && number >= open_->first && number - open_->first < open_->count) return true;
    return PDF_Xref__Find_Entry(table_, number, nullptr) != nullptr;
}

long PdfXrefRuns::Add(uint64_t number, PDF_Xref_Entry_S* entry) {
    if (open_ && number != open_->first + open_->count) Close();
    if (!open_) {
        long status = _Xref_New_Subsection(&open_, file_, number);
        if (status != PDF_OK) {
            _Xref_Delete_Entry(&entry, file_);
            return status;
        }
    }
    _Xref_Append_Entry(open_, entry);
    ++added_;
    return PDF_OK;
}

void PdfXrefRuns::Close() {
    if (!open_) return;
    _Xref_Insert_Subsection(table_, open_);
    open_ = nullptr;
}

void PdfXrefRuns::Discard() {
    if (!open_) return;
    while (PDF_Xref_Entry_S* e = open_->firstEntry) {
        _Xref_Unlink_Entry(open_, e);
        _Xref_Delete_Entry(&e, file_);
        --added_;
    }
    PDF_Memory_Delete_Record(file_->memory, &open_);
}
