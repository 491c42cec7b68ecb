// Reading classic cross-reference tables from a file, placing objects a table
// lists where none starts, and the repair of a missing or misnumbered entry
// for object 0.
#include <cstring>
#include <set>

#include "file/pdf_file.h"
#include "file/pdf_object_headers.h"
#include "file/pdf_xref_entry_object.h"
#include "file/pdf_xref_runs.h"
#include "file/pdf_xref_table.h"
#include "objects/pdf_object.h"
#include "support/pdf_message.h"
#include "support/pdf_read_data.h"

namespace {

constexpr uint64_t kEntryLength = 20;
// Above this no table can list objects: it keeps first + count far from overflow.
constexpr uint64_t kMaxNumber = uint64_t{1} << 40;

struct ClassicEntry {
    uint64_t offset;
    uint64_t generation;
    char letter;
};

// An integer of at least 10 bytes, one of at least 5 and a one-character
// element. Returns the bytes consumed, 0 when the entry is of another form.
long ReadEntry(PDF_Read_Data_S* source, uint64_t at, ClassicEntry* entry) {
    int sign = 1;
    long first = PDF_Read_Data_Integer(source, &entry->offset, at, &sign);
    if (first < 10 || sign < 0) return 0;
    long second =
        PDF_Read_Data_Integer(source, &entry->generation, at + static_cast<uint64_t>(first), &sign);
    if (second < 5 || sign < 0) return 0;
    if (entry->generation > 65535) entry->generation = 65535;  // the field holds 16 bits
    unsigned char letter = 0;
    size_t length = 1;
    long third =
        PDF_Read_Data_Element(source, &letter, &length, at + static_cast<uint64_t>(first + second));
    if (third <= 0 || length != 1) return 0;
    entry->letter = static_cast<char>(letter);
    return first + second + third;
}

// Subsection header "first count"; 0 when there is none.
long ReadHeader(PDF_Read_Data_S* source, uint64_t at, uint64_t* first, uint64_t* count) {
    int sign = 1;
    long a = PDF_Read_Data_Integer(source, first, at, &sign);
    if (a <= 0 || sign < 0) return 0;
    long b = PDF_Read_Data_Integer(source, count, at + static_cast<uint64_t>(a), &sign);
    if (b <= 0 || sign < 0 || *first > kMaxNumber || *count > kMaxNumber) return 0;
    return a + b;
}

// Position of the next non-whitespace byte, or false at the end of the data.
bool NextByte(PDF_Read_Data_S* source, uint64_t at, uint64_t* position) {
    unsigned char byte = 0;
    long skipped = PDF_Read_Skip_Whitespace(source, at, &byte);
    if (skipped <= 0) return false;
    *position = at + static_cast<uint64_t>(skipped) - 1;
    return true;
}

// An in-use entry's object (header only), or null when none is there.
PDF_Object_S* ReadObject(PDF_File_S* file, PDF_Read_Data_S* source, uint64_t offset) {
    PDF_Object_S* object = nullptr;
    if (PDF_Object__New_Read(&object, file, source, offset) <= 0) return nullptr;
    return object;
}

// The object whose header "number generation obj" starts at `offset`, or null.
PDF_Object_S* HeaderObject(PDF_File_S* file, PDF_Read_Data_S* source, uint64_t number,
                           uint64_t generation, uint64_t offset) {
    PDF_Object_S* object = ReadObject(file, source, offset);
    if (object && PDF_Object__Number(object) == number &&
        PDF_Object__Generation(object) == generation)
        return object;
    if (object) PDF_Object__Delete(&object, file, PDF_DELETE_KEEP);
    return nullptr;
}

// The object of an in-use entry whose offset starts no header: the header of
// its number and generation nearest to that offset, when one is a few bytes
// away. *offset becomes where it starts.
PDF_Object_S* ReadObjectNear(PDF_File_S* file, PDF_Read_Data_S* source, uint64_t number,
                             uint64_t generation, uint64_t* offset) {
    uint64_t found = 0;
    if (!PdfFindHeaderNear(source, number, generation, *offset, &found)) return nullptr;
    PDF_Object_S* object = HeaderObject(file, source, number, generation, found);
    if (!object) return nullptr;
    PDF_Message_Set(file->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                    "Object %llu is listed at offset %llu but starts at offset %llu.",
                    static_cast<unsigned long long>(number),
                    static_cast<unsigned long long>(*offset),
                    static_cast<unsigned long long>(found));
    *offset = found;
    return object;
}

void TellMissing(PDF_File_S* file, uint64_t number, bool first) {
    PDF_Message_Set(file->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                    first ? "Unable to read object %d (invalid offset in cross reference table).\n"
                          : "Unable to read object %d (invalid offset in cross reference table).",
                    static_cast<int>(number));
}

// A subsection headed "1 count" whose first entry is the free head of the
// list (generation 65535) is one off: its entries belong to 0, 1, 2... The
// headers of the objects it lists decide, so a table that really starts at a
// free object 1 keeps its numbers. Peeks at the first in-use entries only.
bool NumberedOneOff(PDF_File_S* file, PDF_Read_Data_S* source, uint64_t at, uint64_t first,
                    uint64_t count) {
    constexpr uint64_t kPeek = 16;
    ClassicEntry head{};
    long length = first == 1 && count > 1 ? ReadEntry(source, at, &head) : 0;
    if (length <= 0 || head.letter != 'f' || head.generation != 65535) return false;
    at += static_cast<uint64_t>(length);
    for (uint64_t position = 1; position < count && position < kPeek; ++position) {
        ClassicEntry read{};
        if ((length = ReadEntry(source, at, &read)) <= 0) return false;
        at += static_cast<uint64_t>(length);
        if (read.letter != 'n') continue;
        PDF_Object_S* object = ReadObject(file, source, read.offset);
        if (!object) continue;
        const bool oneOff = PDF_Object__Number(object) == position;
        PDF_Object__Delete(&object, file, PDF_DELETE_KEEP);
        return oneOff;
    }
    return false;
}

// The first number a subsection's entries belong to.
uint64_t FirstNumber(PDF_File_S* file, PDF_Read_Data_S* source, uint64_t at, uint64_t first,
                     uint64_t count) {
    if (!NumberedOneOff(file, source, at, first, count)) return first;
    PDF_Message_Set(file->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                    "The cross reference subsection at offset %llu is numbered from 1 but its "
                    "entries belong to the objects from 0 on.",
                    static_cast<unsigned long long>(at));
    return 0;
}

long AddEntry(PdfXrefRuns& runs, PDF_File_S* file, uint64_t number, PDF_Object_S* object,
              uint64_t offset, uint64_t generation, char type) {
    PDF_Xref_Entry_S* entry = nullptr;
    long status = PdfXrefNewEntry(&entry, file, object, offset, generation, type);
    if (status != PDF_OK) {
        if (object) PDF_Object__Delete(&object, file, PDF_DELETE_KEEP);
        return status;
    }
    return runs.Add(number, entry);
}

// One subsection of the newest table. Returns the bytes consumed, 0 when the
// subsection cannot be read (its entries are then discarded).
long ReadNewestSubsection(PDF_Xref_S* table, PDF_File_S* file, PDF_Read_Data_S* source, uint64_t at,
                          std::vector<PdfXrefLostEntry>* lost) {
    uint64_t first = 0, count = 0;
    long header = ReadHeader(source, at, &first, &count);
    if (header <= 0) return 0;
    uint64_t position = at + static_cast<uint64_t>(header);
    first = FirstNumber(file, source, position, first, count);
    PdfXrefRuns runs(table, file);
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t number = first + i;
        ClassicEntry read{};
        long length = ReadEntry(source, position, &read);
        PDF_Object_S* object =
            length > 0 && read.letter == 'n' ? ReadObject(file, source, read.offset) : nullptr;
        const int8_t needed = i == 0 ? 2 : 1;
        const bool repairs = file->repairLevel >= needed;
        if (length > 0 && read.letter == 'n' && !object && repairs && !runs.Present(number))
            object = ReadObjectNear(file, source, number, read.generation, &read.offset);
        if (length > 0 && (read.letter != 'n' || object)) {
            position += static_cast<uint64_t>(length);
            if (runs.Present(number)) {
                if (object) PDF_Object__Delete(&object, file, PDF_DELETE_KEEP);
                runs.Close();
                continue;
            }
            char type = read.letter == 'n' ? PDF_XREF_IN_USE : PDF_XREF_FREE;
            if (AddEntry(runs, file, number, object, read.offset, read.generation, type) != PDF_OK)
                return 0;
            continue;
        }
        // An entry that reads but leads nowhere is looked for in the whole
        // file later; the placeholder keeps older tables from filling its number.
        const bool searched = length > 0 && repairs && lost && !runs.Present(number);
        if (searched)
            lost->push_back({number, read.generation, read.offset, i == 0});
        else
            TellMissing(file, number, i == 0);
        uint64_t start = 0;
        if (!repairs) return 0;
        if (length > 0) {
            position += static_cast<uint64_t>(length);
        } else {
            // A placeholder stands for 20 bytes that exist: the data bounds the count.
            if (!NextByte(source, position, &start)) break;
            position = start + kEntryLength;
        }
        if (!runs.Present(number) &&
            AddEntry(runs, file, number, nullptr, 0, 0, PDF_XREF_FREE) != PDF_OK)
            return 0;
    }
    runs.Close();
    return static_cast<long>(position - at);
}

}  // namespace

long PDF_Xref__Read_Xref_Key(PDF_Xref_S* table, PDF_Read_Data_S* source, uint64_t offset) {
    if (!table || !source) return 0;
    unsigned char word[5];
    size_t length = sizeof word;
    long consumed = PDF_Read_Data_Element(source, word, &length, offset);
    if (consumed <= 0 || length != 4 || std::memcmp(word, "xref", 4) != 0) return 0;
    return consumed;
}

long PDF_Xref__Read_Last_Xref(PDF_Xref_S* table, PDF_File_S* file, PDF_Read_Data_S* source,
                              uint64_t offset, std::vector<PdfXrefLostEntry>* lost) {
    if (!table || !file || !source) return 0;
    uint64_t position = offset;
    for (;;) {
        long consumed = ReadNewestSubsection(table, file, source, position, lost);
        if (consumed <= 0) break;
        position += static_cast<uint64_t>(consumed);
    }
    return static_cast<long>(position - offset);
}

long PDF_Xref__Read_Prev_Xref(PDF_Xref_S* table, PDF_File_S* file, PDF_Read_Data_S* source,
                              uint64_t offset, std::vector<PdfXrefLostEntry>* lost) {
    if (!table || !file || !source) return 0;
    uint64_t position = offset;
    PdfXrefRuns runs(table, file);
    for (;;) {
        uint64_t first = 0, count = 0;
        long header = ReadHeader(source, position, &first, &count);
        if (header <= 0) break;
        uint64_t at = position + static_cast<uint64_t>(header);
        first = FirstNumber(file, source, at, first, count);
        bool stop = false;
        for (uint64_t i = 0; i < count && !stop; ++i) {
            uint64_t number = first + i;
            ClassicEntry read{};
            long length = ReadEntry(source, at, &read);
            if (length <= 0) {
                stop = true;  // an entry of another form ends the table
                break;
            }
            at += static_cast<uint64_t>(length);
            if (runs.Present(number)) {
                runs.Close();
                continue;
            }
            PDF_Object_S* object = nullptr;
            if (read.letter == 'n' && !(object = ReadObject(file, source, read.offset)) &&
                file->repairLevel != PDF_REPAIR_STRICT)
                object = ReadObjectNear(file, source, number, read.generation, &read.offset);
            if (read.letter == 'n' && !object) {
                if (file->repairLevel == PDF_REPAIR_STRICT) stop = true;
                if (!stop && lost) lost->push_back({number, read.generation, read.offset, false});
                runs.Close();
                continue;
            }
            char type = read.letter == 'n' ? PDF_XREF_IN_USE : PDF_XREF_FREE;
            if (AddEntry(runs, file, number, object, read.offset, read.generation, type) != PDF_OK)
                stop = true;
        }
        runs.Close();
        position = at;
        // A subsection whose entries are all superseded is no end: every older
        // table begins with entry 0, which the newest one already holds.
        if (stop) break;
    }
    runs.Close();
    return static_cast<long>(position - offset);
}

namespace {

// The lost entry's number takes the object found at `offset`, in the record
// its entry holds when it has one (an older table's, or the placeholder).
long PlaceFound(PDF_Xref_S* table, PDF_File_S* file, PDF_Object_S* object,
                const PdfXrefLostEntry& lost, uint64_t offset) {
    PDF_Xref_Entry_S* entry = PdfXrefFindEntry(table, lost.number, nullptr);
    if (!entry) {
        long status = PDF_Xref__Add_Object(table, file, nullptr, lost.number, 0, 0, PDF_XREF_FREE);
        entry = status == PDF_OK ? PdfXrefFindEntry(table, lost.number, nullptr) : nullptr;
        if (!entry) {
            PDF_Object__Delete(&object, file, PDF_DELETE_KEEP);
            return status == PDF_OK ? PDF_ERR_ARGUMENT : status;
        }
    }
    PdfXrefEntryTakeObject(table, entry, &object);
    if (object) PDF_Object__Delete(&object, file, PDF_DELETE_KEEP);  // what the entry held
    entry->type = PDF_XREF_IN_USE;
    entry->offset = offset;
    entry->objectStream = 0;
    entry->generation = static_cast<uint16_t>(lost.generation);
    return PDF_OK;
}

}  // namespace

long PDF_Xref__Place_Lost_Objects(PDF_Xref_S* table, PDF_File_S* file, PDF_Read_Data_S* source,
                                  uint64_t length, const std::vector<PdfXrefLostEntry>& lost) {
    if (!table || !file || !source) return PDF_ERR_ARGUMENT;
    std::vector<PdfHeaderWanted> wanted;
    for (const PdfXrefLostEntry& l : lost) wanted.push_back({l.number, l.generation});
    PdfFindHeadersInFile(source, length, wanted);
    std::set<uint64_t> placed;
    for (size_t i = 0; i < lost.size(); ++i) {
        const PdfXrefLostEntry& l = lost[i];
        if (!placed.insert(l.number).second) continue;  // a newer table's entry came first
        PDF_Xref_Entry_S* entry = PdfXrefFindEntry(table, l.number, nullptr);
        const bool older = entry && entry->object;  // what an older table lists stands
        PDF_Object_S* object = wanted[i].headers == 0 ? nullptr
                                                      : HeaderObject(file, source, l.number,
                                                                     l.generation, wanted[i].last);
        if (!object) {
            if (!older) TellMissing(file, l.number, l.first);
            continue;
        }
        if (older && entry->type == PDF_XREF_IN_USE && entry->offset == wanted[i].last) {
            PDF_Object__Delete(&object, file, PDF_DELETE_KEEP);
            continue;
        }
        if (wanted[i].headers == 1)
            PDF_Message_Set(file->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                            "Object %llu is listed at offset %llu, where no object starts; its "
                            "header is found at offset %llu.",
                            static_cast<unsigned long long>(l.number),
                            static_cast<unsigned long long>(l.listed),
                            static_cast<unsigned long long>(wanted[i].last));
        else
            PDF_Message_Set(file->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                            "Object %llu is listed at offset %llu, where no object starts; the "
                            "last of its %zu headers in the file, at offset %llu, is taken.",
                            static_cast<unsigned long long>(l.number),
                            static_cast<unsigned long long>(l.listed), wanted[i].headers,
                            static_cast<unsigned long long>(wanted[i].last));
        long status = PlaceFound(table, file, object, l, wanted[i].last);
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}

long PDF_Xref__Repair_ObjectNumberZero(PDF_Xref_S* table, PDF_File_S* file) {
    if (!table || !file) return PDF_ERR_ARGUMENT;
    for (PDF_Xref_Subsection_S* s = table->first; s; s = s->next) {
        PDF_Xref_Entry_S* e = s->firstEntry;
        if (!e || e->type != PDF_XREF_FREE || e->generation != 65535) continue;
        // A table numbered from 1 whose first entry is the entry of object 0.
        if (s->first == 1 && !PdfXrefFindEntry(table, 0, nullptr)) {
            s->first = 0;
            ++s->version;
            PdfXrefIndexInvalidate(table);
        }
        return PDF_OK;
    }
    PDF_Xref_Subsection_S* s = table->first;
    while (s && s->first != 0) s = s->next;
    if (!s) {
        s = table->first;
        while (s && s->first != 1) s = s->next;
    }
    if (!s) return PDF_ERR_ARGUMENT;
    PDF_Xref_Entry_S* head = s->firstEntry;
    if (head && head->type == PDF_XREF_FREE && head->generation == 0) {
        head->generation = 65535;
        s->first = 0;
        ++s->version;
        PdfXrefIndexInvalidate(table);
        return PDF_OK;
    }
    PDF_Xref_Entry_S* zero = nullptr;
    long status = PdfXrefNewEntry(&zero, file, nullptr, 0, 65535, PDF_XREF_FREE);
    if (status != PDF_OK) return status;
    PdfXrefPrependEntry(s, zero);
    s->first = 0;
    ++s->version;
    PdfXrefIndexInvalidate(table);
    return PDF_OK;
}
