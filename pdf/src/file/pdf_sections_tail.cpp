// Objects found where their headers stand, which no section read lists there:
// those written after the last "startxref" of a file, an update whose own
// cross-reference section cannot be read (cut off, or its keywords damaged),
// so the chain read ends at the revision before it (taking that revision
// alone would drop the update without a word); and every object of a file
// none of whose sections can be read, whose table is then rebuilt from them.
#include <cstring>
#include <unordered_map>
#include <vector>

#include "file/pdf_file.h"
#include "file/pdf_trailer.h"
#include "file/pdf_xref_entry_object.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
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
// A later object of a number replaces an earlier one as it is found, so a
// file of one header written over and over holds one record, not one a line.
struct Tail {
    std::vector<TailObject> objects;  // in file order; a replaced one is null until compacted
    uint64_t trailer = 0;             // offset of the last "trailer" keyword, 0 when none

    uint64_t firstNumber = 0, firstOffset = 0;  // of the first header found

    void Add(PDF_File_S* file, TailObject t) {
        if (objects.empty() && last_.empty()) {
            firstNumber = PDF_Object__Number(t.object);
            firstOffset = t.offset;
        }
        auto [at, fresh] = last_.try_emplace(PDF_Object__Number(t.object), objects.size());
        if (!fresh) {
            PDF_Object__Delete(&objects[at->second].object, file, PDF_DELETE_KEEP);
            at->second = objects.size();
            ++replaced_;
        }
        objects.push_back(t);
        if (replaced_ > 1024 && replaced_ > objects.size() / 2) Compact();
    }
    // Drops the places of the objects replaced.
    void Compact() {
        std::vector<TailObject> kept;
        for (const TailObject& t : objects)
            if (t.object) kept.push_back(t);
        objects.swap(kept);
        last_.clear();
        for (size_t i = 0; i < objects.size(); ++i)
            last_[PDF_Object__Number(objects[i].object)] = i;
        replaced_ = 0;
    }
    void Release(PDF_File_S* file) {
        for (TailObject& t : objects)
            if (t.object) PDF_Object__Delete(&t.object, file, PDF_DELETE_KEEP);
        objects.clear();
        last_.clear();
        replaced_ = 0;
    }

  private:
    std::unordered_map<uint64_t, size_t> last_;  // number -> place of its last object
    size_t replaced_ = 0;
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
    tail->Add(file, {object, at});
}

void ScanTail(Tail* tail, PDF_Xref_S* table, PDF_File_S* file, PDF_Read_Data_S* source,
              uint64_t from, uint64_t end) {
    unsigned char chunk[kChunk];
    bool lineStart = from == 0;  // the data's first byte starts a line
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
    tail->Compact();
}

bool NumberOf(PDF_Stream_S* stream, const char* key, uint64_t* out) {
    auto* number = static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Stream__Get_Value(stream, key), PDF_DATA_NUMBER));
    if (!number || PDF_Number__Get_Floating(number) < 0) return false;
    *out = PDF_Number__Get_UInteger(number);
    return true;
}

// The entry of `member` becomes member `index` of object stream `number`
// (written at `at`), as the lost cross-reference stream listed it; an object
// whose header stands after the object stream is the newer and stays.
long MakeMember(PDF_Xref_S* table, PDF_File_S* file, uint64_t member, uint64_t number,
                uint64_t index, uint64_t at) {
    PDF_Xref_Entry_S* entry = PdfXrefFindEntry(table, member, nullptr);
    if (entry && entry->type == PDF_XREF_IN_USE && entry->object && entry->offset > at)
        return PDF_OK;
    PDF_Object_S* object = nullptr;
    long status = PDF_Object__New(&object, file, nullptr, member, 0, PDF_OBJECT_NONE);
    if (status != PDF_OK) return status;
    if (entry) {
        PdfXrefEntryTakeObject(table, entry, &object);
        if (object) PDF_Object__Delete(&object, file, PDF_DELETE_KEEP);  // the older content
    } else {
        status = PDF_Xref__Add_Object(table, file, object, member, 0, 0, PDF_XREF_IN_USE);
        if (status != PDF_OK) {
            PDF_Object__Delete(&object, file, PDF_DELETE_KEEP);
            return status;
        }
        entry = PdfXrefFindEntry(table, member, nullptr);
        if (!entry) return PDF_ERR_ARGUMENT;
    }
    entry->type = PDF_XREF_COMPRESSED;
    entry->offset = index;
    entry->objectStream = number;
    entry->generation = 0;
    return PDF_OK;
}

// The members of the object streams taken, which only a lost cross-reference
// stream listed. A stream that does not decode keeps the
// older entries of its members.
long AdoptMembers(PDF_Xref_S* table, PDF_File_S* file, const std::vector<uint64_t>& numbers) {
    for (uint64_t number : numbers) {
        PDF_Object_S* object = PDF_Xref__Get_Object(table, number, 0);
        if (!object || PDF_Object__Type(object) != PDF_OBJECT_OBJSTM) continue;
        auto* stream = static_cast<PDF_Stream_S*>(
            PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(object), PDF_DATA_STREAM));
        uint64_t count = 0, first = 0;
        if (!stream || !NumberOf(stream, "N", &count) || !NumberOf(stream, "First", &first))
            continue;
        const unsigned char* data = PdfStreamStructureBuffer(stream);
        const uint64_t length = PDF_Stream__Stream_Length(stream);
        if (!data || first >= length) continue;
        const uint64_t at = PDF_Xref__Get_Offset_Of_Object(table, nullptr, number, 0);
        for (uint64_t k = 0; k < count; ++k) {
            uint64_t member = 0, offset = 0;
            if (PdfXrefObjstmPair(table, stream, data, length, count, first, k, &member, &offset) !=
                PDF_OK)
                break;
            if (member == 0 || member == number) continue;
            long status = MakeMember(table, file, member, number, k, at);
            if (status != PDF_OK) return status;
        }
    }
    return PDF_OK;
}

// What an entry held before an object of the update took its place.
struct Replaced {
    PDF_Xref_Entry_S* entry;
    PDF_Object_S* older;  // the record of the older content, owned; null when none
    uint64_t offset, objectStream;
    uint16_t generation;
    char type;
};

// The entry of an update's object that cannot be read holds again what it
// held: the older content in its record, or nothing (a null object where a
// reference already holds the record).
long GiveBack(Replaced& r, PDF_Xref_S* table, PDF_File_S* file) {
    PDF_Xref_Entry_S* entry = r.entry;
    entry->offset = r.offset;
    entry->objectStream = r.objectStream;
    entry->generation = r.generation;
    entry->type = r.type;
    if (r.older) {
        PdfXrefEntryTakeObject(table, entry, &r.older);
        return PDF_Object__Delete(&r.older, file, PDF_DELETE_KEEP);  // the update's content
    }
    bool released = true;
    long status = PdfXrefEntryDropObject(table, entry, file, &released);
    if (status == PDF_OK && !released) {
        entry->type = PDF_XREF_IN_USE;
        entry->offset = 0;
    }
    return status;
}

// The update's objects replace what the older sections list for their
// numbers, inside the records the entries hold (references may hold them).
// One whose value cannot be read (the cut end of the update) gives the entry
// back what it held.
long AdoptObjects(Tail* tail, PDF_Xref_S* table, PDF_File_S* file, size_t* taken) {
    tail->Compact();
    std::vector<Replaced> replaced;
    long status = PDF_OK;
    for (TailObject& t : tail->objects) {
        uint64_t number = PDF_Object__Number(t.object);
        uint64_t generation = PDF_Object__Generation(t.object);
        PDF_Xref_Entry_S* entry = PdfXrefFindEntry(table, number, nullptr);
        if (!entry) {
            status = PDF_Xref__Add_Object(table, file, nullptr, number, 0, 0, PDF_XREF_FREE);
            entry = status == PDF_OK ? PdfXrefFindEntry(table, number, nullptr) : nullptr;
            if (!entry) break;
        }
        replaced.push_back(
            {entry, nullptr, entry->offset, entry->objectStream, entry->generation, entry->type});
        PdfXrefEntryTakeObject(table, entry, &t.object);
        replaced.back().older = t.object;
        t.object = nullptr;
        entry->type = PDF_XREF_IN_USE;
        entry->offset = t.offset;
        entry->objectStream = 0;
        entry->generation = static_cast<uint16_t>(generation > 65535 ? 65535 : generation);
    }
    *taken = 0;  // objects not placed (memory refused) stay the tail's to release
    for (Replaced& r : replaced) {
        if (status == PDF_OK && PdfObjectReadPending(r.entry->object) == PDF_OK) {
            if (r.older) PDF_Object__Delete(&r.older, file, PDF_DELETE_KEEP);
            ++*taken;
            continue;
        }
        long given = GiveBack(r, table, file);
        if (status == PDF_OK) status = given;
    }
    return status;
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
    const uint64_t head = tail.firstOffset;
    if (file->repairLevel < PDF_REPAIR_SKIP_DAMAGE) {
        PDF_Message_Set(file->message, PDF_ERR_XREF_SECTION, PDF_SEVERITY_ERROR,
                        "Object %llu at offset %llu follows the last cross reference section: "
                        "the file's last update has no cross reference section that can be read.",
                        static_cast<unsigned long long>(tail.firstNumber),
                        static_cast<unsigned long long>(head));
        tail.Release(file);
        return PDF_ERR_XREF_SECTION;
    }
    std::vector<uint64_t> numbers;
    for (const TailObject& t : tail.objects) numbers.push_back(PDF_Object__Number(t.object));
    size_t taken = 0;
    long status = AdoptObjects(&tail, section->xref, file, &taken);
    tail.Release(file);
    if (taken == 0)
        PDF_Message_Set(file->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                        "The update from offset %llu on has no cross reference section and no "
                        "object that can be read; the revision before it is read.",
                        static_cast<unsigned long long>(head));
    else
        PDF_Message_Set(file->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                        "The update from offset %llu on has no cross reference section that can "
                        "be read; objects taken from it where they stand: %zu.",
                        static_cast<unsigned long long>(head), taken);
    if (status == PDF_OK) status = AdoptMembers(section->xref, file, numbers);
    if (status == PDF_OK) status = AdoptTrailer(tail, section, file, source);
    if (status == PDF_OK && taken > 0) ++section->sectionsRead;
    return status;
}

namespace {

// Where no trailer reads, the dictionary of the last cross-reference stream
// taken gives Root, Info, ID and Encrypt.
long AdoptStreamTrailer(PDF_Xref_Trailer_S* section, PDF_File_S* file, uint64_t xrefStream) {
    if (PDF_Dictionary__Get_Value(PDF_Trailer__Get_Dictionary(section->trailer), "Root") ||
        xrefStream == 0)
        return PDF_OK;
    auto* stream = static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data_Of_Type(
        PDF_Object__Get_Data(PDF_Xref__Get_Object(section->xref, xrefStream, 0)), PDF_DATA_STREAM));
    PDF_Trailer_S* trailer = nullptr;
    if (!stream || PDF_Trailer__New_from_Stream(&trailer, file, stream) != PDF_OK) return PDF_OK;
    long status = PDF_Trailer__Set_Prev_Offset(trailer, file, 0);
    if (status == PDF_OK) status = PDF_Trailer__Move_Content(section->trailer, trailer, file);
    long deleted = PDF_Trailer__Delete(&trailer, file);
    return status == PDF_OK ? deleted : status;
}

// The trailer's Size covers every number taken.
long CoverNumbers(PDF_Xref_Trailer_S* section, PDF_File_S* file) {
    uint64_t highest = 0;
    for (PDF_Xref_Subsection_S* s = section->xref->first; s; s = s->next)
        if (s->count && s->first + s->count - 1 > highest) highest = s->first + s->count - 1;
    auto* size = static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data_Of_Type(
        PDF_Dictionary__Get_Value(PDF_Trailer__Get_Dictionary(section->trailer), "Size"),
        PDF_DATA_NUMBER));
    if (size && PDF_Number__Get_Floating(size) > static_cast<double>(highest)) return PDF_OK;
    return PDF_Trailer__Set_Number_Of_Objects(section->trailer, file, highest + 1);
}

long Rebuild(PDF_Xref_Trailer_S* section, PDF_File_S* file, PDF_Read_Data_S* source,
             uint64_t length, size_t* taken) {
    Tail tail;
    ScanTail(&tail, section->xref, file, source, 0, length);
    std::vector<uint64_t> numbers;
    for (const TailObject& t : tail.objects) numbers.push_back(PDF_Object__Number(t.object));
    long status = AdoptObjects(&tail, section->xref, file, taken);
    tail.Release(file);
    if (status != PDF_OK || *taken == 0) return status;
    uint64_t xrefStream = 0;  // the last in the file
    for (uint64_t number : numbers) {
        PDF_Object_S* object = PDF_Xref__Get_Object(section->xref, number, 0);
        if (object && PDF_Object__Type(object) == PDF_OBJECT_XREF) xrefStream = number;
    }
    status = AdoptMembers(section->xref, file, numbers);
    if (status == PDF_OK) status = AdoptTrailer(tail, section, file, source);
    if (status == PDF_OK) status = AdoptStreamTrailer(section, file, xrefStream);
    if (status == PDF_OK) status = CoverNumbers(section, file);
    if (status != PDF_OK) return status;
    // A Root that leads nowhere gives way to the catalog found among the objects
    // (the structure's repair); without any catalog nothing was rebuilt.
    PDF_Dictionary_S* trailer = PDF_Trailer__Get_Dictionary(section->trailer);
    if (PDF_Dictionary__Get_Value(trailer, "Root") &&
        !PDF_Trailer__Get_Catalog_Object(section->trailer))
        status = PDF_Dictionary__Delete_Entry(trailer, file, "Root", PDF_DELETE_RELEASE);
    if (status == PDF_OK && !PDF_Dictionary__Get_Value(trailer, "Root") &&
        !PDF_Xref__Find_Dictionary(section->xref, "Catalog", nullptr))
        *taken = 0;
    return status;
}

}  // namespace

long PdfSectionsRebuild(PDF_Xref_Trailer_S** out, PDF_File_S* file, PDF_Read_Data_S* source,
                        uint64_t length) {
    if (!out || !file || !source) return PDF_ERR_ARGUMENT;
    *out = nullptr;
    if (file->repairLevel < PDF_REPAIR_SKIP_DAMAGE) return PDF_ERR_XREF_SECTION;
    long status = PDF_Xref_Trailer__New(out, file);
    if (status == PDF_OK) status = PDF_Xref__New_Empty(&(*out)->xref, file, true);
    if (status == PDF_OK) status = PDF_Trailer__New(&(*out)->trailer, file, nullptr);
    size_t taken = 0;
    if (status == PDF_OK) status = Rebuild(*out, file, source, length, &taken);
    if (status == PDF_OK && taken == 0) status = PDF_ERR_XREF_SECTION;
    if (status != PDF_OK) {
        if (*out) PDF_Xref_Trailer__Delete(out, file);
        return status;
    }
    PDF_Message_Set(file->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                    "No cross reference section of the file can be read; its table is rebuilt "
                    "from the objects where they stand: %zu.",
                    taken);
    (*out)->sectionsRead = 1;
    return PDF_OK;
}
