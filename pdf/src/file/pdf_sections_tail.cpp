// Objects written after the last "startxref" of a file: an update whose own
// cross-reference section cannot be read (cut off, or its keywords damaged),
// so the chain read ends at the revision before it. Taking that revision
// alone would drop the update without a word.
#include <cstring>
#include <vector>

#include "file/pdf_file.h"
#include "file/pdf_trailer.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_object.h"
#include "support/pdf_message.h"
#include "support/pdf_read_data.h"

namespace {

constexpr size_t kChunk = 8192;

struct TailObject {
    PDF_Object_S* object;
    uint64_t offset;
};

// What the tail holds: object headers and the last trailer, each found at the
// start of a line as writers put them.
struct Tail {
    std::vector<TailObject> objects;
    uint64_t trailer = 0;  // offset of the last "trailer" keyword, 0 when none

    void Release(PDF_File_S* file) {
        for (TailObject& t : objects) PDF_Object__Delete(&t.object, file, PDF_DELETE_KEEP);
        objects.clear();
    }
};

bool IsTrailerAt(PDF_Read_Data_S* source, uint64_t at) {
    unsigned char word[8];
    return PDF_Read_Data_Array(source, word, at, sizeof word) == sizeof word &&
           std::memcmp(word, "trailer", 7) == 0;
}

// An object header at a line start the tables do not already list there.
void TakeLineStart(Tail* tail, PDF_Xref_S* table, PDF_File_S* file, PDF_Read_Data_S* source,
                   uint64_t at, unsigned char first) {
    if (first == 't') {
        if (IsTrailerAt(source, at)) tail->trailer = at;
        return;
    }
    if (first < '0' || first > '9') return;
    PDF_Object_S* object = nullptr;
    if (PDF_Object__New_Read(&object, file, source, at) <= 0) return;
    PDF_Xref_Entry_S* listed = PdfXrefFindEntry(table, PDF_Object__Number(object), nullptr);
    if (listed && listed->type == PDF_XREF_IN_USE && listed->offset == at) {
        PDF_Object__Delete(&object, file, PDF_DELETE_KEEP);
        return;
    }
    tail->objects.push_back({object, at});
}

void ScanTail(Tail* tail, PDF_Xref_S* table, PDF_File_S* file, PDF_Read_Data_S* source,
              uint64_t from, uint64_t end) {
    unsigned char chunk[kChunk];
    bool lineStart = false;
    for (uint64_t at = from; at < end;) {
        size_t wanted = end - at < kChunk ? static_cast<size_t>(end - at) : kChunk;
        size_t got = PDF_Read_Data_Array(source, chunk, at, wanted);
        if (got == 0) break;
        for (size_t i = 0; i < got; ++i) {
            unsigned char c = chunk[i];
            if (c == '\r' || c == '\n') {
                lineStart = true;
            } else if (lineStart && c != ' ' && c != '\t') {
                lineStart = false;
                TakeLineStart(tail, table, file, source, at + i, c);
            }
        }
        at += got;
    }
}

// The update's objects replace what the older sections list for their numbers
// (a later one of the same number replaces an earlier one).
long AdoptObjects(Tail* tail, PDF_Xref_S* table, PDF_File_S* file) {
    for (TailObject& t : tail->objects) {
        uint64_t number = PDF_Object__Number(t.object);
        uint64_t generation = PDF_Object__Generation(t.object);
        PDF_Xref_Entry_S* entry = PdfXrefFindEntry(table, number, nullptr);
        if (!entry) {
            long status = PDF_Xref__Add_Object(table, file, t.object, number, t.offset, generation,
                                               PDF_XREF_IN_USE);
            if (status != PDF_OK) return status;
            t.object = nullptr;
            continue;
        }
        if (entry->object) PDF_Object__Delete(&entry->object, file, PDF_DELETE_KEEP);
        entry->object = t.object;
        entry->type = PDF_XREF_IN_USE;
        entry->offset = t.offset;
        entry->objectStream = 0;
        entry->generation = static_cast<uint16_t>(generation > 65535 ? 65535 : generation);
        t.object = nullptr;
    }
    tail->objects.clear();
    return PDF_OK;
}

// The update's trailer, when one reads, replaces the older trailer's entries
// (Root, Info, ID, Size); its links to other sections mean nothing here.
long AdoptTrailer(const Tail& tail, PDF_Xref_Trailer_S* section, PDF_File_S* file,
                  PDF_Read_Data_S* source) {
    PDF_Trailer_S* trailer = nullptr;
    if (!tail.trailer || PDF_Trailer__New_Read(&trailer, file, source, tail.trailer) <= 0)
        return PDF_OK;
    long status = PDF_Trailer__Set_Prev_Offset(trailer, file, 0);
    if (status == PDF_OK) status = PDF_Trailer__Set_XRefStm_Offset(trailer, file, 0);
    if (status == PDF_OK) status = PDF_Trailer__Move_Content(section->trailer, trailer, file);
    long deleted = PDF_Trailer__Delete(&trailer, file);
    return status == PDF_OK ? deleted : status;
}

}  // namespace

long PdfSectionsTakeTail(PDF_Xref_Trailer_S* section, PDF_File_S* file, PDF_Read_Data_S* source,
                         uint64_t from, uint64_t end) {
    if (!section || !file || !source || !section->xref || !section->trailer)
        return PDF_ERR_ARGUMENT;
    Tail tail;
    ScanTail(&tail, section->xref, file, source, from, end);
    if (tail.objects.empty()) return PDF_OK;
    const size_t count = tail.objects.size();
    const TailObject head = tail.objects.front();
    if (file->repairLevel < PDF_REPAIR_SKIP_DAMAGE) {
        PDF_Message_Set(file->message, PDF_ERR_XREF_SECTION, PDF_SEVERITY_ERROR,
                        "Object %llu at offset %llu follows the last cross reference section: "
                        "the file's last update has no cross reference section that can be read.",
                        static_cast<unsigned long long>(PDF_Object__Number(head.object)),
                        static_cast<unsigned long long>(head.offset));
        tail.Release(file);
        return PDF_ERR_XREF_SECTION;
    }
    PDF_Message_Set(file->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                    "The update from offset %llu on has no cross reference section that can be "
                    "read; its %zu objects are taken where they stand.",
                    static_cast<unsigned long long>(head.offset), count);
    long status = AdoptObjects(&tail, section->xref, file);
    tail.Release(file);
    if (status == PDF_OK) status = AdoptTrailer(tail, section, file, source);
    if (status == PDF_OK) ++section->sectionsRead;
    return status;
}
