// Cross-reference table: records, registration, lookups and iteration.
#include "file/pdf_xref_table.h"

#include <atomic>
#include <new>
#include <unordered_set>

#include "file/pdf_file.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"

namespace {

// A member of an object stream counts as used without being read, so asking whether a number is
// taken never loads an object.
bool IsUsed(const PDF_Xref_Entry_S* entry) {
    return entry->type == PDF_XREF_IN_USE || entry->type == PDF_XREF_COMPRESSED;
}

// Resolves a 'c' entry and answers its object; null for free or unresolvable ones.
PDF_Object_S* ObjectOf(PDF_Xref_S* table, PDF_Xref_Entry_S* entry) {
    // The read is expected to change the entry itself: the type is tested again below, so a 'c'
    // entry gives an object only once the read has turned it into an 'n' entry.
    if (entry->type == PDF_XREF_COMPRESSED &&
        PdfXrefEntryReadFromObjectStream(table, entry) != PDF_OK)
        return nullptr;
    return entry->type == PDF_XREF_IN_USE ? entry->object : nullptr;
}

// Visits entries in subsection and list order until `visit` returns true.
template <typename Visit>
PDF_Xref_Entry_S* Find(PDF_Xref_S* table, PDF_Xref_Subsection_S** where, Visit visit) {
    // A visitor that returns false throughout turns the search into a full walk; the counting and
    // collecting methods below use it that way and ignore the null result. A null table has
    // nothing to visit and also gives null.
    for (PDF_Xref_Subsection_S* s = table ? table->first : nullptr; s; s = s->next)
        for (PDF_Xref_Entry_S* e = s->firstEntry; e; e = e->next)
            if (visit(s, e)) {
                if (where) *where = s;
                return e;
            }
    return nullptr;
}

// The subsection that took the entry, or null.
PDF_Xref_Subsection_S* Accept(PDF_Xref_S* table, PDF_Xref_Entry_S* entry, uint64_t number) {
    // Grows a subsection by one number at either end. With first 5 and count 3 (numbers 5 to 7),
    // number 4 is prepended and first becomes 4, while number 8 is appended. Number 10 fits
    // neither end, so the caller has to make a new subsection. Subsections that come to touch are
    // not joined here.
    for (PDF_Xref_Subsection_S* s = table->first; s; s = s->next) {
        // The test for first > 0 keeps the unsigned subtraction from wrapping round to the largest
        // number.
        if (s->first > 0 && number == s->first - 1) {
            PdfXrefPrependEntry(s, entry);
            // Numbers follow from positions, so first must drop together with the prepend;
            // otherwise the entries already there would each move up by one number.
            --s->first;
            return s;
        }
        if (number == s->first + s->count) {
            PdfXrefAppendEntry(s, entry);
            return s;
        }
    }
    return nullptr;
}

// The walk the index stands for: subsections in order, the first entry holding the number.
PDF_Xref_Entry_S* WalkFor(PDF_Xref_S* table, uint64_t number, PDF_Xref_Subsection_S** subsection) {
    for (PDF_Xref_Subsection_S* s = table->first; s; s = s->next) {
        // Subtracting first, once number is known not to be below it, avoids the overflow that
        // first + count could have.
        if (number < s->first || number - s->first >= s->count) continue;
        uint64_t position = 0;
        for (PDF_Xref_Entry_S* e = s->firstEntry; e; e = e->next) {
            bool hint = s->hint && e->object == s->hint;
            // The hint entry does not advance position, so the entries after it close the gap.
            // With first 10 and the list A, hint, B, count is 3: A is 10, B is 11 and the hint is
            // 12.
            if ((hint ? s->count - 1 : position++) != number - s->first) continue;
            *subsection = s;
            return e;
        }
    }
    return nullptr;
}

}  // namespace

namespace {
std::atomic<uint64_t> entriesStamp{1};
// Each subsection's versions start in a range of their own, so a record
// allocated where a deleted one was never repeats its versions.
std::atomic<uint64_t> subsectionEpoch{1};
}  // namespace

// Relaxed order is enough for comparing stamps, but the load makes no other thread's changes to a
// table visible.
uint64_t PdfXrefEntriesStamp() { return entriesStamp.load(std::memory_order_relaxed); }

// Counts from the head of the list, so each call costs a walk up to the entry. An entry that is
// not in this subsection gives 0, which is also the proper answer for the first entry of a
// subsection starting at 0.
uint64_t PdfXrefEntryNumber(const PDF_Xref_Subsection_S* subsection,
                            const PDF_Xref_Entry_S* entry) {
    uint64_t position = 0;
    for (const PDF_Xref_Entry_S* e = subsection->firstEntry; e; e = e->next) {
        bool hint = subsection->hint && e->object == subsection->hint;
        if (e == entry)
            return hint ? subsection->first + subsection->count - 1 : subsection->first + position;
        if (!hint) ++position;
    }
    return 0;
}

// The new entry belongs to no subsection until it is appended or prepended. The generation is cut
// to 16 bits, which just holds the 65535 given to entry 0.
long PdfXrefNewEntry(PDF_Xref_Entry_S** out, PDF_File_S* file, PDF_Object_S* object,
                     uint64_t offset, uint64_t generation, char type) {
    *out = PDF_Memory_New_Record<PDF_Xref_Entry_S>(file->memory);
    if (!*out) {
        PDF_Message_Set(file->message, PDF_ERR_OUT_OF_MEMORY, PDF_SEVERITY_ERROR,
                        "Unable to allocate cross-reference entry!");
        return PDF_ERR_OUT_OF_MEMORY;
    }
    **out = PDF_Xref_Entry_S{
        offset, static_cast<uint16_t>(generation), 0, type, file, object, nullptr, nullptr,
        nullptr};
    return PDF_OK;
}

// Unlink the entry first: its neighbours, the subsection's count and the cursor are not touched
// here. The object goes with the entry, so a caller that wants to keep it must set entry->object
// to null beforehand.
void PdfXrefDeleteEntry(PDF_Xref_Entry_S** entry, PDF_File_S* file) {
    entriesStamp.fetch_add(1, std::memory_order_relaxed);  // hints may name this entry
    if ((*entry)->object) PDF_Object__Delete(&(*entry)->object, file, PDF_DELETE_KEEP);
    PDF_Memory_Delete_Record(file->memory, entry);
}

// The epoch fills the upper 32 bits of the version and the changes count up in the lower ones. The
// epoch value 1 starts at 4294967296, and the next subsection starts 4294967296 higher, so the
// ranges stay apart for that many changes.
long PdfXrefNewSubsection(PDF_Xref_Subsection_S** out, PDF_File_S* file, uint64_t first) {
    *out = PDF_Memory_New_Record<PDF_Xref_Subsection_S>(file->memory);
    if (!*out) {
        PDF_Message_Set(file->message, PDF_ERR_OUT_OF_MEMORY, PDF_SEVERITY_ERROR,
                        "Unable to allocate cross-reference subsection!");
        return PDF_ERR_OUT_OF_MEMORY;
    }
    (*out)->first = first;
    (*out)->version = subsectionEpoch.fetch_add(1, std::memory_order_relaxed) << 32;
    return PDF_OK;
}

// Before the first subsection with a greater first number.
void PdfXrefInsertSubsection(PDF_Xref_S* table, PDF_Xref_Subsection_S* subsection) {
    // The search passes subsections with an equal first number, so a new one lands behind them.
    // When none is greater, after stays null and the subsection becomes the last.
    PDF_Xref_Subsection_S* after = table->first;
    while (after && after->first <= subsection->first) after = after->next;
    subsection->next = after;
    subsection->previous = after ? after->previous : table->last;
    if (subsection->previous)
        subsection->previous->next = subsection;
    else
        table->first = subsection;
    if (after)
        after->previous = subsection;
    else
        table->last = subsection;
    subsection->table = table;
    // The index is told only after the links and the table pointer are set, so it sees the
    // subsection in its final place.
    PdfXrefIndexSubsectionAdded(table, subsection);
}

// Takes the subsection out with its entries still attached; the caller then owns both. If the
// iteration stood on it, current becomes null and PDF_Xref__Get_Next_Object ends there.
void PdfXrefUnlinkSubsection(PDF_Xref_S* table, PDF_Xref_Subsection_S* subsection) {
    if (subsection->previous)
        subsection->previous->next = subsection->next;
    else
        table->first = subsection->next;
    if (subsection->next)
        subsection->next->previous = subsection->previous;
    else
        table->last = subsection->previous;
    if (table->current == subsection) table->current = nullptr;
    subsection->previous = subsection->next = nullptr;
    subsection->table = nullptr;
    PdfXrefIndexInvalidate(table);
}

// Only the list, count and version change. The table's index is not told, so a caller adding to a
// linked subsection must do that itself, as AddAbsent does with PdfXrefIndexEntryAdded.
void PdfXrefAppendEntry(PDF_Xref_Subsection_S* subsection, PDF_Xref_Entry_S* entry) {
    entry->previous = subsection->lastEntry;
    entry->next = nullptr;
    if (subsection->lastEntry)
        subsection->lastEntry->next = entry;
    else
        subsection->firstEntry = entry;
    subsection->lastEntry = entry;
    entry->subsection = subsection;
    ++subsection->count;
    ++subsection->version;
}

// Leaves first as it is; the caller must lower it by one to keep the numbers of the entries
// behind, as Accept does.
void PdfXrefPrependEntry(PDF_Xref_Subsection_S* subsection, PDF_Xref_Entry_S* entry) {
    entry->previous = nullptr;
    entry->next = subsection->firstEntry;
    if (subsection->firstEntry)
        subsection->firstEntry->previous = entry;
    else
        subsection->lastEntry = entry;
    subsection->firstEntry = entry;
    entry->subsection = subsection;
    ++subsection->count;
    ++subsection->version;
}

// The entries behind the removed one move down a number, since a number is a position: in a
// subsection of 5, 6 and 7, unlinking 6 makes the last entry 6. The entry itself is not freed.
void PdfXrefUnlinkEntry(PDF_Xref_Subsection_S* subsection, PDF_Xref_Entry_S* entry) {
    if (entry->previous)
        entry->previous->next = entry->next;
    else
        subsection->firstEntry = entry->next;
    if (entry->next)
        entry->next->previous = entry->previous;
    else
        subsection->lastEntry = entry->previous;
    // An iteration about to return this entry goes on with the one after it instead of following a
    // pointer to an unlinked record.
    if (subsection->cursor == entry) subsection->cursor = entry->next;
    entry->previous = entry->next = nullptr;
    entry->subsection = nullptr;
    --subsection->count;
    ++subsection->version;
}

// With zeroEntry the table starts with the free entry 0 of generation 65535, in a subsection
// starting at 0. If that entry cannot be added, the half-made table is deleted again and the error
// returned.
long PDF_Xref__New_Empty(PDF_Xref_S** out, PDF_File_S* file, bool zeroEntry) {
    if (!out || !file) return PDF_ERR_ARGUMENT;
    *out = PDF_Memory_New_Record<PDF_Xref_S>(file->memory);
    if (!*out) {
        PDF_Message_Set(file->message, PDF_ERR_OUT_OF_MEMORY, PDF_SEVERITY_ERROR,
                        "Unable to allocate cross-reference table!");
        return PDF_ERR_OUT_OF_MEMORY;
    }
    (*out)->index.memory = file->memory;
    (*out)->objstmPairs.memory = file->memory;
    if (!zeroEntry) return PDF_OK;
    long status = PDF_Xref__Add_Object(*out, file, nullptr, 0, 0, 65535, PDF_XREF_FREE);
    if (status != PDF_OK) PDF_Xref__Delete(out, file);
    return status;
}

long PDF_Xref__Delete(PDF_Xref_S** table, PDF_File_S* file) {
    if (!table || !*table || !file) return PDF_ERR_ARGUMENT;
    PDF_Xref_S* record = *table;
    // Each round takes the head, because unlinking moves first on to the next record; the loops
    // end when the lists are empty. Every entry is unlinked before it is deleted, and its object
    // is deleted with it.
    while (PDF_Xref_Subsection_S* s = record->first) {
        PdfXrefUnlinkSubsection(record, s);
        while (PDF_Xref_Entry_S* e = s->firstEntry) {
            PdfXrefUnlinkEntry(s, e);
            PdfXrefDeleteEntry(&e, file);
        }
        PDF_Memory_Delete_Record(file->memory, &s);
    }
    PdfXrefIndexRelease(record);
    PdfXrefObjstmClear(record);
    return PDF_Memory_Delete_Record(file->memory, table);
}

PDF_Xref_Entry_S* PdfXrefFindEntry(PDF_Xref_S* table, uint64_t number,
                                   PDF_Xref_Subsection_S** subsection) {
    if (subsection) *subsection = nullptr;
    if (!table) return nullptr;
    PDF_Xref_Entry_S* entry = nullptr;
    PDF_Xref_Subsection_S* holder = nullptr;
    // When the index returns true its answer stands, even a null entry; the slower walk runs only
    // when the index returns false.
    if (!PdfXrefIndexFind(table, number, &entry, &holder)) entry = WalkFor(table, number, &holder);
    if (entry && subsection) *subsection = holder;
    return entry;
}

namespace {

// PDF_Xref__Add_Object once the object is known to be in no entry.
long AddAbsent(PDF_Xref_S* table, PDF_File_S* file, PDF_Object_S* object, uint64_t number,
               uint64_t offset, uint64_t generation, char type) {
    // The object's own number and generation replace the arguments. Number 0 means it has none
    // yet, so it skips the in-use check and is numbered below.
    if (object) {
        number = PDF_Object__Number(object);
        generation = PDF_Object__Generation(object);
        type = PDF_XREF_IN_USE;
        if (number != 0 && PDF_Xref__Object_in_Use(table, number, nullptr)) return PDF_OK;
    }
    // A free entry of the same number gives way: two entries of one number would
    // shift the numbering of the written table.
    PDF_Xref_Subsection_S* holder = nullptr;
    PDF_Xref_Entry_S* existing = number != 0 ? PdfXrefFindEntry(table, number, &holder) : nullptr;
    // The free record is refilled where it stands, so positions, count and the index's answer for
    // this number stay as they were.
    if (existing && !IsUsed(existing)) {
        existing->object = object;
        existing->offset = offset;
        existing->generation = static_cast<uint16_t>(generation);
        existing->type = type;
        return PDF_OK;
    }
    PDF_Xref_Entry_S* entry = nullptr;
    long status = PdfXrefNewEntry(&entry, file, object, offset, generation, type);
    if (status != PDF_OK) return status;
    PDF_Xref_Subsection_S* taker = nullptr;
    // An object without a number takes the one after the last subsection: first 10 and count 3
    // give 13. It must be worked out before the append, which raises count.
    if (object && number == 0 && table->last) {
        number = table->last->first + table->last->count;
        PdfXrefAppendEntry(taker = table->last, entry);
    } else {
        taker = Accept(table, entry, number);
    }
    if (taker) {
        PdfXrefIndexEntryAdded(table, taker, entry, number);
    } else {
        PDF_Xref_Subsection_S* subsection = nullptr;
        status = PdfXrefNewSubsection(&subsection, file, number);
        if (status != PDF_OK) {
            entry->object = nullptr;  // the caller keeps its object
            PdfXrefDeleteEntry(&entry, file);
            return status;
        }
        // The entry goes in before the subsection joins the table, so the index is never handed an
        // empty one.
        PdfXrefAppendEntry(subsection, entry);
        PdfXrefInsertSubsection(table, subsection);
    }
    if (object) PDF_Object__Set_Number(object, number);
    return PDF_OK;
}

}  // namespace

long PDF_Xref__Add_Object(PDF_Xref_S* table, PDF_File_S* file, PDF_Object_S* object,
                          uint64_t number, uint64_t offset, uint64_t generation, char type) {
    if (!table || !file) return PDF_ERR_ARGUMENT;
    // Compares pointers, not numbers: adding the same object again succeeds and changes nothing.
    // This costs a walk over the table per call; PdfXrefAddObjects avoids that for many objects.
    if (object && Find(table, nullptr, [&](PDF_Xref_Subsection_S*, PDF_Xref_Entry_S* e) {
            return e->object == object;
        }))
        return PDF_OK;
    return AddAbsent(table, file, object, number, offset, generation, type);
}

long PdfXrefAddObjects(PDF_Xref_S* table, PDF_File_S* file, PDF_Object_S* const* objects,
                       size_t count, size_t* added) {
    *added = 0;
    if (!table || !file) return PDF_ERR_ARGUMENT;
    // The table's objects are gathered once, so n objects cost one walk, not
    // n. The set is a cache on the heap: when it is refused, the rest are
    // added one by one (an object added just before is then found in the table).
    try {
        std::unordered_set<const PDF_Object_S*> present;
        Find(table, nullptr, [&](PDF_Xref_Subsection_S*, PDF_Xref_Entry_S* e) {
            if (e->object) present.insert(e->object);
            return false;
        });
        for (; *added < count; ++*added) {
            PDF_Object_S* object = objects[*added];
            // A null object cannot be a duplicate, so each one gets an entry of its own through
            // PDF_Xref__Add_Object.
            if (!object || present.count(object)) {
                if (object) continue;
                long status = PDF_Xref__Add_Object(table, file, nullptr, 0, 0, 0, PDF_XREF_IN_USE);
                if (status != PDF_OK) return status;
                continue;
            }
            long status = AddAbsent(table, file, object, 0, 0, 0, PDF_XREF_IN_USE);
            if (status != PDF_OK) return status;
            // Recording the object makes a second mention of it in the same list a no-op.
            present.insert(object);
        }
    } catch (const std::bad_alloc&) {
        for (; *added < count; ++*added) {
            long status =
                PDF_Xref__Add_Object(table, file, objects[*added], 0, 0, 0, PDF_XREF_IN_USE);
            if (status != PDF_OK) return status;
        }
    }
    return PDF_OK;
}

PDF_Object_S* PDF_Xref__Get_Object(PDF_Xref_S* table, uint64_t number, uint64_t id) {
    if (!table) return nullptr;
    PDF_Xref_Subsection_S* where = nullptr;
    // The search by ID sees only 'n' entries that hold an object, so an unread member of an object
    // stream can be found by number but not by ID.
    PDF_Xref_Entry_S* entry = id ? Find(table, &where,
                                        [&](PDF_Xref_Subsection_S*, PDF_Xref_Entry_S* e) {
                                            return e->type == PDF_XREF_IN_USE && e->object &&
                                                   PDF_Object__ID(e->object) == id;
                                        })
                                 : PdfXrefFindEntry(table, number, &where);
    if (!entry) return nullptr;
    // PDF_Xref__Get_Next_Object continues from current too, so a successful lookup in the middle
    // of an iteration moves the iteration to this subsection.
    table->current = where;
    return ObjectOf(table, entry);
}

// The ID goes before the number, and the number before the object. 0 means not found, but an entry
// may hold offset 0 as well. For a 'c' entry the result is its index in the object stream, not a
// place in the file.
uint64_t PDF_Xref__Get_Offset_Of_Object(PDF_Xref_S* table, PDF_Object_S* object, uint64_t number,
                                        uint64_t id) {
    if (!table) return 0;
    PDF_Xref_Entry_S* entry = nullptr;
    if (id) {
        entry = Find(table, nullptr, [&](PDF_Xref_Subsection_S*, PDF_Xref_Entry_S* e) {
            return e->object && PDF_Object__ID(e->object) == id;
        });
    } else if (number) {
        entry = PdfXrefFindEntry(table, number, nullptr);
    } else if (object) {
        entry = Find(table, nullptr, [&](PDF_Xref_Subsection_S*, PDF_Xref_Entry_S* e) {
            return e->object == object;
        });
    }
    return entry ? entry->offset : 0;
}

int PDF_Xref__Object_in_Use(PDF_Xref_S* table, uint64_t number, PDF_Object_S* object) {
    if (object) number = PDF_Object__Number(object);
    if (!table || number == 0) return 0;
    PDF_Xref_Entry_S* entry = PdfXrefFindEntry(table, number, nullptr);
    return entry && IsUsed(entry) ? 1 : 0;
}

// Starts an iteration. The position is kept in the table and its subsections, so a table has one
// iteration at a time.
PDF_Object_S* PDF_Xref__Get_First_Object(PDF_Xref_S* table) {
    if (!table || !table->first) return nullptr;
    table->current = table->first;
    table->current->cursor = table->current->firstEntry;
    return PDF_Xref__Get_Next_Object(table);
}

PDF_Object_S* PDF_Xref__Get_Next_Object(PDF_Xref_S* table) {
    if (!table) return nullptr;
    while (PDF_Xref_Subsection_S* s = table->current) {
        while (PDF_Xref_Entry_S* e = s->cursor) {
            // The cursor moves on before the object is returned, so the caller may remove that
            // object's entry and still continue. Entries without an object, such as free ones, are
            // passed over.
            s->cursor = e->next;
            if (e->object) return e->object;
        }
        table->current = s->next;
        // Each subsection's cursor is reset on entering it, since an earlier iteration may have
        // left it at the end.
        if (table->current) table->current->cursor = table->current->firstEntry;
    }
    return nullptr;
}

// Counts entries, not objects: free ones and entry 0 are included, so a single subsection of 0 to
// 4 gives 5.
uint64_t PDF_Xref__Number_Of_Objects(const PDF_Xref_S* table) {
    uint64_t count = 0;
    for (const PDF_Xref_Subsection_S* s = table ? table->first : nullptr; s; s = s->next)
        count += s->count;
    return count;
}

// A non-zero objectKind decides alone and valueKind is then ignored. Both bounds are inclusive:
// from 3 to 5 covers three numbers.
uint64_t PDF_Xref__Number_Of_Objects_Of_Type(PDF_Xref_S* table, int32_t objectKind,
                                             int32_t valueKind, uint64_t from, uint64_t to) {
    if (!table || (objectKind == 0 && valueKind == 0)) return 0;
    uint64_t count = 0;
    Find(table, nullptr, [&](PDF_Xref_Subsection_S* s, PDF_Xref_Entry_S* e) {
        // The number is found by walking from the subsection's head for every entry, so the cost
        // grows with the square of the subsection's size.
        uint64_t number = PdfXrefEntryNumber(s, e);
        if (!e->object || (from && number < from) || (to && number > to)) return false;
        bool match = objectKind ? PDF_Object__Type(e->object) == objectKind
                                : PDF_Object__Data_Type(e->object) == valueKind;
        if (match) ++count;
        return false;
    });
    return count;
}

uint32_t PDF_Xref__Get_Object_Usage(PDF_Xref_S* table, uint64_t id) {
    uint32_t usage = 0;
    Find(table, nullptr, [&](PDF_Xref_Subsection_S*, PDF_Xref_Entry_S* e) {
        // The object with the ID itself is left out, so the result combines only the usage bits
        // that other objects report for it.
        if (e->object && PDF_Object__ID(e->object) != id)
            usage |= PDF_Data_Object__Get_Usage_Of_ID(PDF_Object__Get_Data(e->object), id);
        return false;
    });
    return usage;
}

// The object itself is skipped, so the result is the first other object in table order that
// compares equal, or null.
PDF_Object_S* PDF_Xref__Get_Object_By_Compare(PDF_Xref_S* table, PDF_Object_S* object) {
    if (!object) return nullptr;
    PDF_Xref_Entry_S* found =
        Find(table, nullptr, [&](PDF_Xref_Subsection_S*, PDF_Xref_Entry_S* e) {
            return e->object && e->object != object && PDF_Object__Compare(e->object, object) == 0;
        });
    return found ? found->object : nullptr;
}

// A null type or subtype matches everything, so with both null the first dictionary in table order
// is returned. The search may read objects out of object streams and thereby change entries of the
// table.
PDF_Object_S* PDF_Xref__Find_Dictionary(PDF_Xref_S* table, const char* type, const char* subtype) {
    PDF_Xref_Entry_S* found =
        Find(table, nullptr, [&](PDF_Xref_Subsection_S*, PDF_Xref_Entry_S* e) {
            // Members of object streams take part too; one that cannot be read is passed over.
            if (e->type == PDF_XREF_COMPRESSED &&
                PdfXrefEntryReadFromObjectStream(table, e) != PDF_OK)
                return false;
            auto* dictionary = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type(
                PDF_Object__Get_Data(e->object), PDF_DATA_DICTIONARY));
            if (!e->object || !dictionary) return false;
            if (type && PDF_Name__Compare(PDF_Dictionary__Type(dictionary), type) != 0)
                return false;
            return !subtype || PDF_Name__Compare(PDF_Dictionary__Subtype(dictionary), subtype) == 0;
        });
    return found ? found->object : nullptr;
}
