// Reading classic cross-reference tables from a file, placing objects a table
// lists where none starts, and the repair of a missing or misnumbered entry
// for object 0.
#include <cstdio>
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

// A type letter as messages show it: itself when printable, else its code.
struct LetterText {
    char text[8];
    explicit LetterText(char letter) {
        const auto byte = static_cast<unsigned char>(letter);
        if (byte > 32 && byte < 127)
            std::snprintf(text, sizeof text, "'%c'", letter);
        else
            std::snprintf(text, sizeof text, "0x%02x", byte);
    }
};

// A subsection headed "1 count" whose first entry is the free head of the
// list (generation 65535) is one off: its entries belong to 0, 1, 2... The
// headers of the objects it lists decide, so a table that really starts at a
// free object 1 keeps its numbers: the object at an entry's offset, or, where
// none starts there (offsets a few bytes off), the nearer of the two headers
// the entry could mean. Peeks at the first in-use entries only.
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
        if (object) {
            const bool oneOff = PDF_Object__Number(object) == position;
            PDF_Object__Delete(&object, file, PDF_DELETE_KEEP);
            return oneOff;
        }
        if (file->repairLevel == PDF_REPAIR_STRICT) continue;
        uint64_t below = 0, listed = 0;
        const bool oneOff =
            PdfFindHeaderNear(source, position, read.generation, read.offset, &below);
        const bool asListed =
            PdfFindHeaderNear(source, position + 1, read.generation, read.offset, &listed);
        auto distance = [&](uint64_t found) {
            return found > read.offset ? found - read.offset : read.offset - found;
        };
        if (oneOff || asListed) return oneOff && (!asListed || distance(below) < distance(listed));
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

// The object an entry read as in use (or of an unknown type letter) leads to:
// the header of its own number at its offset; else, when `repairs`, the one
// near it (*missing then says why the offset did not lead there, for the
// search of the whole file when none is near). Without `repairs`, another
// object's header at the offset gives that object, as before any search (the
// structure's repair decides its place), and an unknown letter fails the entry.
PDF_Object_S* EntryObject(PDF_File_S* file, PDF_Read_Data_S* source, ClassicEntry* read,
                          bool repairs, PdfXrefLostEntry* missing) {
    const uint64_t number = missing->number;
    const bool odd = read->letter != PDF_XREF_IN_USE;
    if (odd && !repairs) {
        PDF_Message_Set(file->message, PDF_ERR_XREF_TABLE, PDF_SEVERITY_ERROR,
                        "The cross reference entry of object %llu has the type letter %s, "
                        "neither n (in use) nor f (free).",
                        static_cast<unsigned long long>(number), LetterText(read->letter).text);
        missing->reason = PdfXrefLostReason::kLetter;
        return nullptr;
    }
    PDF_Object_S* object = ReadObject(file, source, read->offset);
    const uint64_t standing = object ? PDF_Object__Number(object) : 0;
    if (object && (standing == number || !repairs)) {
        if (odd)
            PDF_Message_Set(file->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                            "Object %llu is listed with the type letter %s; it starts at its "
                            "offset %llu and is taken as in use.",
                            static_cast<unsigned long long>(number), LetterText(read->letter).text,
                            static_cast<unsigned long long>(read->offset));
        return object;
    }
    if (object) PDF_Object__Delete(&object, file, PDF_DELETE_KEEP);
    if (!repairs) return nullptr;
    missing->reason = odd        ? PdfXrefLostReason::kLetter
                      : standing ? PdfXrefLostReason::kOtherObject
                                 : PdfXrefLostReason::kNoHeader;
    missing->standing = standing;
    missing->letter = read->letter;
    return PdfXrefObjectNear(file, source, *missing, &read->offset);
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
        const int8_t needed = i == 0 ? 2 : 1;
        const bool repairs = file->repairLevel >= needed;
        const bool present = runs.Present(number);
        if (length > 0 && (read.letter == PDF_XREF_FREE || present)) {
            position += static_cast<uint64_t>(length);
            if (present) {
                runs.Close();
                continue;
            }
            if (AddEntry(runs, file, number, nullptr, read.offset, read.generation,
                         PDF_XREF_FREE) != PDF_OK)
                return 0;
            continue;
        }
        PdfXrefLostEntry missing{number, read.generation, read.offset, i == 0};
        PDF_Object_S* object =
            length > 0 ? EntryObject(file, source, &read, repairs, &missing) : nullptr;
        if (object) {
            position += static_cast<uint64_t>(length);
            if (AddEntry(runs, file, number, object, read.offset, read.generation,
                         PDF_XREF_IN_USE) != PDF_OK)
                return 0;
            continue;
        }
        if (length <= 0) missing.reason = PdfXrefLostReason::kUnreadable;
        // An entry that leads nowhere is looked for in the whole file later;
        // the placeholder keeps older tables from filling its number.
        if (repairs && lost && !present)
            lost->push_back(missing);
        else if (repairs || missing.reason != PdfXrefLostReason::kLetter)  // told already
            PdfXrefTellMissing(file, number, i == 0);
        uint64_t start = 0;
        if (!repairs) return 0;
        if (length > 0) {
            position += static_cast<uint64_t>(length);
        } else {
            // A placeholder stands for 20 bytes that exist: the data bounds the count.
            if (!NextByte(source, position, &start)) break;
            position = start + kEntryLength;
        }
        if (!present && AddEntry(runs, file, number, nullptr, 0, 0, PDF_XREF_FREE) != PDF_OK)
            return 0;
    }
    runs.Close();
    return static_cast<long>(position - at);
}

// The words for why a lost entry's offset did not lead to its object.
void DescribeLost(const PdfXrefLostEntry& lost, char* text, size_t size) {
    const auto number = static_cast<unsigned long long>(lost.number);
    const auto listed = static_cast<unsigned long long>(lost.listed);
    switch (lost.reason) {
        case PdfXrefLostReason::kOtherObject:
            std::snprintf(text, size,
                          "Object %llu is listed at offset %llu, where object %llu stands", number,
                          listed, static_cast<unsigned long long>(lost.standing));
            return;
        case PdfXrefLostReason::kLetter:
            std::snprintf(text, size,
                          "Object %llu is listed with the type letter %s at offset %llu, where it "
                          "does not start",
                          number, LetterText(lost.letter).text, listed);
            return;
        case PdfXrefLostReason::kUnreadable:
            std::snprintf(text, size, "The cross reference entry of object %llu cannot be read",
                          number);
            return;
        case PdfXrefLostReason::kNoHeader:
            break;
    }
    std::snprintf(text, size, "Object %llu is listed at offset %llu, where no object starts",
                  number, listed);
}

}  // namespace

PDF_Object_S* PdfXrefObjectNear(PDF_File_S* file, PDF_Read_Data_S* source,
                                const PdfXrefLostEntry& missing, uint64_t* offset) {
    if (!file || !source || !offset || missing.reason == PdfXrefLostReason::kUnreadable)
        return nullptr;
    uint64_t found = 0;
    if (!PdfFindHeaderNear(source, missing.number, missing.generation, *offset, &found))
        return nullptr;
    PDF_Object_S* object = HeaderObject(file, source, missing.number, missing.generation, found);
    if (!object) return nullptr;
    const auto number = static_cast<unsigned long long>(missing.number);
    const auto listed = static_cast<unsigned long long>(*offset);
    const auto starts = static_cast<unsigned long long>(found);
    if (missing.reason == PdfXrefLostReason::kOtherObject)
        PDF_Message_Set(file->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                        "Object %llu is listed at offset %llu, where object %llu stands, but "
                        "starts at offset %llu.",
                        number, listed, static_cast<unsigned long long>(missing.standing), starts);
    else if (missing.reason == PdfXrefLostReason::kLetter)
        PDF_Message_Set(file->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                        "Object %llu is listed with the type letter %s at offset %llu but starts "
                        "at offset %llu.",
                        number, LetterText(missing.letter).text, listed, starts);
    else
        PDF_Message_Set(file->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                        "Object %llu is listed at offset %llu but starts at offset %llu.", number,
                        listed, starts);
    *offset = found;
    return object;
}

void PdfXrefTellMissing(PDF_File_S* file, uint64_t number, bool first) {
    if (!file) return;
    PDF_Message_Set(file->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                    first ? "Unable to read object %d (invalid offset in cross reference table).\n"
                          : "Unable to read object %d (invalid offset in cross reference table).",
                    static_cast<int>(number));
}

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
    const bool repairs = file->repairLevel != PDF_REPAIR_STRICT;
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
            if (read.letter != PDF_XREF_FREE) {
                PdfXrefLostEntry missing{number, read.generation, read.offset, false};
                object = EntryObject(file, source, &read, repairs, &missing);
                if (!object) {
                    if (!repairs) stop = true;
                    if (!stop && lost) lost->push_back(missing);
                    runs.Close();
                    continue;
                }
            }
            char type = object ? PDF_XREF_IN_USE : PDF_XREF_FREE;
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

long PdfXrefPlaceFound(PDF_Xref_S* table, PDF_File_S* file, PDF_Object_S* object, uint64_t number,
                       uint64_t generation, uint64_t offset) {
    if (!table || !file || !object) return PDF_ERR_ARGUMENT;
    PDF_Xref_Entry_S* entry = PdfXrefFindEntry(table, number, nullptr);
    if (!entry) {
        long status = PDF_Xref__Add_Object(table, file, nullptr, number, 0, 0, PDF_XREF_FREE);
        entry = status == PDF_OK ? PdfXrefFindEntry(table, number, nullptr) : nullptr;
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
    entry->generation = static_cast<uint16_t>(generation > 65535 ? 65535 : generation);
    return PDF_OK;
}

long PDF_Xref__Place_Lost_Objects(PDF_Xref_S* table, PDF_File_S* file, PDF_Read_Data_S* source,
                                  uint64_t length, const std::vector<PdfXrefLostEntry>& lost) {
    if (!table || !file || !source) return PDF_ERR_ARGUMENT;
    std::vector<PdfHeaderWanted> wanted;
    for (const PdfXrefLostEntry& l : lost) {
        PdfHeaderWanted w{l.number, l.generation};
        w.anyGeneration = l.reason == PdfXrefLostReason::kUnreadable;
        wanted.push_back(w);
    }
    PdfFindHeadersInFile(source, length, wanted);
    std::set<uint64_t> placed;
    for (size_t i = 0; i < lost.size(); ++i) {
        const PdfXrefLostEntry& l = lost[i];
        const PdfHeaderWanted& w = wanted[i];
        if (!placed.insert(l.number).second) continue;  // a newer table's entry came first
        PDF_Xref_Entry_S* entry = PdfXrefFindEntry(table, l.number, nullptr);
        const bool older = entry && entry->object;  // what an older table lists stands
        PDF_Object_S* object = w.headers == 0
                                   ? nullptr
                                   : HeaderObject(file, source, l.number, w.lastGeneration, w.last);
        if (!object) {
            if (!older) PdfXrefTellMissing(file, l.number, l.first);
            continue;
        }
        if (older && entry->type == PDF_XREF_IN_USE && entry->offset == w.last) {
            PDF_Object__Delete(&object, file, PDF_DELETE_KEEP);
            continue;
        }
        char why[160];
        DescribeLost(l, why, sizeof why);
        if (w.headers == 1)
            PDF_Message_Set(file->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                            "%s; its header is found at offset %llu.", why,
                            static_cast<unsigned long long>(w.last));
        else
            PDF_Message_Set(file->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                            "%s; the last of its %zu headers in the file, at offset %llu, is "
                            "taken.",
                            why, w.headers, static_cast<unsigned long long>(w.last));
        long status = PdfXrefPlaceFound(table, file, object, l.number, w.lastGeneration, w.last);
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
