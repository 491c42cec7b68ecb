// Editing the cross-reference table: removing and moving entries (numbering of
// the others kept), merging, joining subsections, renumbering and cleanup.
#include "file/pdf_file.h"
#include "file/pdf_xref_table.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "support/pdf_memory.h"

namespace {

bool HintHolds(const PDF_Object_S* object, const PDF_Xref_S* table, uint64_t stamp) {
    const PDF_Xref_Entry_S* e = object->xrefEntry;
    return e && object->xrefEntryStamp == stamp && e->object == object && e->subsection &&
           e->subsection->table == table;
}

// The object's entry: its remembered entry when that still holds it in this
// table, else a walk, which remembers the entry of every object it passes.
PDF_Xref_Entry_S* EntryOf(PDF_Xref_S* table, PDF_Object_S* object, PDF_Xref_Subsection_S** where) {
    if (!table) return nullptr;
    const uint64_t stamp = PdfXrefEntriesStamp();
    if (HintHolds(object, table, stamp)) {
        *where = object->xrefEntry->subsection;
        return object->xrefEntry;
    }
    PDF_Xref_Entry_S* found = nullptr;
    for (PDF_Xref_Subsection_S* s = table->first; s; s = s->next)
        for (PDF_Xref_Entry_S* e = s->firstEntry; e; e = e->next) {
            PDF_Object_S* held = e->object;
            if (!held) continue;
            if (!HintHolds(held, table, stamp)) {  // an object held twice keeps its first entry
                held->xrefEntry = e;
                held->xrefEntryStamp = stamp;
            }
            if (held == object && !found) {
                *where = s;
                found = e;
            }
        }
    return found;
}

// Takes the entry out of its subsection keeping every other entry's number: a
// middle entry splits the subsection, the first raises the first number, the
// only one deletes the subsection. The entry is the caller's afterwards.
long PullEntry(PDF_Xref_S* table, PDF_File_S* file, PDF_Xref_Subsection_S* s,
               PDF_Xref_Entry_S* entry) {
    PdfXrefIndexInvalidate(table);
    PdfXrefObjstmClear(table);  // the entry may be an object stream about to be deleted
    uint64_t number = PdfXrefEntryNumber(s, entry);
    if (entry == s->firstEntry || entry == s->lastEntry) {
        bool first = entry == s->firstEntry;
        PdfXrefUnlinkEntry(s, entry);
        if (s->count == 0) {
            PdfXrefUnlinkSubsection(table, s);
            PDF_Memory_Delete_Record(file->memory, &s);
        } else if (first) {
            ++s->first;
            ++s->version;
        }
        return PDF_OK;
    }
    // The shorter side moves to a subsection of its own, so that taking
    // entries out one by one from the front, as linearising does, costs as
    // many steps as there are entries, not their square. With a hint stream,
    // which is numbered last, the side after the entry always moves.
    if (!s->hint && number - s->first < s->count / 2) {
        PDF_Xref_Subsection_S* head = nullptr;
        long status = PdfXrefNewSubsection(&head, file, s->first);
        if (status != PDF_OK) return status;
        while (s->firstEntry != entry) {
            PDF_Xref_Entry_S* moved = s->firstEntry;
            PdfXrefUnlinkEntry(s, moved);
            PdfXrefAppendEntry(head, moved);
        }
        PdfXrefUnlinkEntry(s, entry);
        s->first = number + 1;
        head->next = s;
        head->previous = s->previous;
        head->table = table;
        if (s->previous)
            s->previous->next = head;
        else
            table->first = head;
        s->previous = head;
        return PDF_OK;
    }
    PDF_Xref_Subsection_S* tail = nullptr;
    long status = PdfXrefNewSubsection(&tail, file, number + 1);
    if (status != PDF_OK) return status;
    tail->hint = s->hint;
    while (PDF_Xref_Entry_S* moved = entry->next) {
        PdfXrefUnlinkEntry(s, moved);
        PdfXrefAppendEntry(tail, moved);
    }
    PdfXrefUnlinkEntry(s, entry);
    tail->previous = s;
    tail->next = s->next;
    tail->table = table;
    if (s->next)
        s->next->previous = tail;
    else
        table->last = tail;
    s->next = tail;
    return PDF_OK;
}

// Puts the entry where `number` falls in the table's first subsection, which
// exists. A number right after the previous move's starts from there instead
// of walking the subsection from its head.
void InsertAt(PDF_Xref_S* target, PDF_Xref_Entry_S* entry, uint64_t number) {
    PdfXrefIndexInvalidate(target);  // an entry put in the middle renumbers those after it
    PDF_Xref_Subsection_S* s = target->first;
    auto& cursor = target->moveCursor;
    if (number == 0) {
        number = s->first + s->count;
        PdfXrefAppendEntry(s, entry);
    } else if (number <= s->first || !s->firstEntry) {
        PdfXrefPrependEntry(s, entry);
        if (number + 1 == s->first)
            s->first = number;
        else
            number = s->first;
        ++s->version;
    } else {
        // `before` ends where a walk of number - first - 1 steps from the head would.
        bool resume = cursor.subsection == s && cursor.version == s->version && !s->hint &&
                      number == cursor.number + 1 && cursor.stamp == PdfXrefEntriesStamp() &&
                      cursor.entry->subsection == s;
        PDF_Xref_Entry_S* before = resume ? cursor.entry : s->firstEntry;
        uint64_t i = resume ? number : s->first + 1;
        for (; i < number && before->next; ++i) before = before->next;
        entry->previous = before;
        entry->next = before->next;
        if (before->next)
            before->next->previous = entry;
        else
            s->lastEntry = entry;
        before->next = entry;
        entry->subsection = s;
        ++s->count;
        ++s->version;
        // Without a hint stream the entry's number is its place: one after `before`.
        number = s->hint ? PdfXrefEntryNumber(s, entry) : i;
        cursor = {s, entry, number, s->version, PdfXrefEntriesStamp()};
    }
    if (entry->object) PDF_Object__Set_Number(entry->object, number);
}

bool IsHint(const PDF_Xref_Subsection_S* s, const PDF_Xref_Entry_S* e) {
    return s->hint && e->object == s->hint;
}

// One cleanup pass; returns the number of entries removed.
uint64_t RemoveUnneeded(PDF_Xref_S* table, PDF_File_S* file) {
    uint64_t removed = 0;
    for (PDF_Xref_Subsection_S* s = table->first; s;) {
        PDF_Xref_Subsection_S* next = s->next;
        for (PDF_Xref_Entry_S* e = s->firstEntry; e;) {
            PDF_Xref_Entry_S* following = e->next;
            bool zero = s->first == 0 && e == s->firstEntry;
            bool unneeded = e->type == PDF_XREF_FREE || !e->object ||
                            PDF_Object__Num_Referencings(e->object) == 0;
            if (!zero && !IsHint(s, e) && unneeded) {
                PDF_Xref_Subsection_S* holder = s;
                if (PullEntry(table, file, holder, e) == PDF_OK) {
                    if (e->object) PDF_Object__Delete(&e->object, file, PDF_DELETE_RELEASE);
                    PdfXrefDeleteEntry(&e, file);
                    ++removed;
                    break;  // the subsection may have been split or deleted: start it again
                }
            }
            e = following;
        }
        if (removed) return removed;
        s = next;
    }
    return removed;
}

}  // namespace

long PDF_Xref__Remove_Object(PDF_Xref_S* table, PDF_File_S* file, PDF_Object_S* object,
                             bool force) {
    if (!table || !file || !object) return PDF_ERR_ARGUMENT;
    PDF_Xref_Subsection_S* s = nullptr;
    PDF_Xref_Entry_S* entry = EntryOf(table, object, &s);
    if (!entry) return PDF_OK;
    if (PDF_Object__Was_Read_From_File(object) && !force && !file->referencesLinked)
        return PDF_ERR_XREF_REMOVE_REFUSED;
    long status = PullEntry(table, file, s, entry);
    if (status != PDF_OK) return status;
    // Releasing its references lets the cleanup find what only it referred to.
    status = PDF_Object__Delete(&entry->object, file, PDF_DELETE_RELEASE);
    PdfXrefDeleteEntry(&entry, file);
    return status;
}

long PDF_Xref__Move_Object(PDF_Xref_S* target, PDF_Xref_S* source, PDF_Object_S* object,
                           uint64_t number) {
    if (!target || !source || !object) return PDF_ERR_ARGUMENT;
    PDF_Xref_Subsection_S* s = nullptr;
    PDF_Xref_Entry_S* entry = EntryOf(source, object, &s);
    if (!entry) return PDF_ERR_NO_OBJECT;
    PDF_File_S* file = entry->file;
    if (!file || !file->referencesLinked) return PDF_ERR_ARGUMENT;
    // An empty target gets its subsection before the entry leaves the source,
    // so a refusal leaves both tables as they were.
    PDF_Xref_Subsection_S* made = nullptr;
    if (!target->first) {
        long status = PdfXrefNewSubsection(&made, file, number);
        if (status != PDF_OK) return status;
        PdfXrefInsertSubsection(target, made);
    }
    long status = PullEntry(source, file, s, entry);
    if (status != PDF_OK) {
        if (made) {
            PdfXrefUnlinkSubsection(target, made);
            PDF_Memory_Delete_Record(file->memory, &made);
        }
        return status;
    }
    InsertAt(target, entry, number);
    return PDF_OK;
}

long PDF_Xref__Merge(PDF_Xref_S* table, PDF_Xref_S* other) {
    if (!table || !other || !table->first) return PDF_ERR_ARGUMENT;
    PdfXrefIndexInvalidate(table);
    PdfXrefIndexInvalidate(other);
    PDF_Xref_Subsection_S* first = table->first;
    while (PDF_Xref_Subsection_S* s = other->first) {
        PDF_File_S* file = s->firstEntry ? s->firstEntry->file : nullptr;
        while (PDF_Xref_Entry_S* e = s->firstEntry) {
            PdfXrefUnlinkEntry(s, e);
            PdfXrefAppendEntry(first, e);
        }
        PdfXrefUnlinkSubsection(other, s);
        if (!file) file = first->firstEntry ? first->firstEntry->file : nullptr;
        if (file) PDF_Memory_Delete_Record(file->memory, &s);
    }
    return PDF_Xref__Update_Object_Numbers(table, table->first->first) ? PDF_OK : PDF_ERR_ARGUMENT;
}

long PDF_Xref__Concat_Xref_Sections(PDF_Xref_S* table, PDF_File_S* file) {
    if (!table || !file) return PDF_ERR_ARGUMENT;
    for (PDF_Xref_Subsection_S* s = table->first; s && s->next;) {
        PDF_Xref_Subsection_S* next = s->next;
        if (s->first + s->count != next->first || s->hint || next->hint) {
            s = next;
            continue;
        }
        PdfXrefIndexInvalidate(table);
        while (PDF_Xref_Entry_S* e = next->firstEntry) {
            PdfXrefUnlinkEntry(next, e);
            PdfXrefAppendEntry(s, e);
        }
        PdfXrefUnlinkSubsection(table, next);
        PDF_Memory_Delete_Record(file->memory, &next);
    }
    return PDF_OK;
}

uint64_t PDF_Xref__Update_Object_Numbers(PDF_Xref_S* table, uint64_t first) {
    if (!table) return 0;
    PdfXrefIndexInvalidate(table);
    uint64_t running = first;
    for (PDF_Xref_Subsection_S* s = table->first; s; s = s->next) {
        s->first = running;
        ++s->version;
        uint64_t entries = 0;
        PDF_Xref_Entry_S* hint = nullptr;
        for (PDF_Xref_Entry_S* e = s->firstEntry; e; e = e->next, ++entries) {
            if (IsHint(s, e)) {
                hint = e;
                continue;
            }
            if (running > 0) e->generation = 0;
            if (e->object) {
                PDF_Object__Set_Number(e->object, running);
                if (running > 0) PDF_Object__Set_Generation(e->object, 0);
            }
            ++running;
        }
        if (hint) {
            hint->generation = 0;
            PDF_Object__Set_Number(hint->object, running);
            PDF_Object__Set_Generation(hint->object, 0);
            ++running;
        }
        s->count = entries;
    }
    return running;
}

long PDF_Xref__Cleanup(PDF_Xref_S* table, PDF_File_S* file) {
    if (!table || !file) return PDF_ERR_ARGUMENT;
    if (!table->first) return PDF_OK;
    PdfXrefIndexInvalidate(table);
    while (PDF_Xref_Subsection_S* s = table->first->next) {
        while (PDF_Xref_Entry_S* e = s->firstEntry) {
            PdfXrefUnlinkEntry(s, e);
            PdfXrefAppendEntry(table->first, e);
        }
        PdfXrefUnlinkSubsection(table, s);
        PDF_Memory_Delete_Record(file->memory, &s);
    }
    PDF_Xref__Update_Object_Numbers(table, table->first->first);
    while (RemoveUnneeded(table, file) > 0) {
    }
    if (table->first) PDF_Xref__Update_Object_Numbers(table, table->first->first);
    return PDF_OK;
}

long PDF_Xref__Remove_Xref_Streams_And_Object_Streams(PDF_Xref_S* table, PDF_File_S* file,
                                                      bool* removed) {
    if (!table || !file || !removed) return PDF_ERR_ARGUMENT;
    *removed = false;
    for (bool again = true; again;) {
        again = false;
        for (PDF_Object_S* o = PDF_Xref__Get_First_Object(table); o;
             o = PDF_Xref__Get_Next_Object(table)) {
            int32_t kind = PDF_Object__Type(o);
            if (kind != PDF_OBJECT_OBJSTM && kind != PDF_OBJECT_XREF) continue;
            // One a value still refers to (a damaged file's) stays, as any referenced object
            // does: freeing it would leave the reference pointing at freed memory.
            if (PDF_Object__Num_Referencings(o) != 0) continue;
            long status = PDF_Xref__Remove_Object(table, file, o, true);
            if (status != PDF_OK) return status;
            *removed = again = true;
            break;  // the iteration cursor went with the entry
        }
    }
    return PDF_OK;
}

long PDF_Xref__Include_References(PDF_Xref_S* table, PDF_File_S* file) {
    if (!table || !file) return PDF_ERR_ARGUMENT;
    for (PDF_Xref_Subsection_S* s = table->first; s; s = s->next)
        for (PDF_Xref_Entry_S* e = s->firstEntry; e; e = e->next) {
            if (e->type != PDF_XREF_IN_USE || !e->object ||
                PDF_Object__Num_Referencings(e->object) == 0)
                continue;
            long status = PDF_Object__Include_References(e->object, file);
            if (status != PDF_OK) return status;
        }
    return PDF_OK;
}

long PDF_Xref__Clear_Object_Access(PDF_Xref_S* table) {
    if (!table) return PDF_ERR_ARGUMENT;
    for (PDF_Xref_Subsection_S* s = table->first; s; s = s->next)
        for (PDF_Xref_Entry_S* e = s->firstEntry; e; e = e->next)
            if (e->object) PDF_Object__Clear_Access(e->object);
    return PDF_OK;
}

long PDF_Xref__Reset_Pages_Using_Objects(PDF_Xref_S* table) {
    if (!table) return PDF_ERR_ARGUMENT;
    for (PDF_Xref_Subsection_S* s = table->first; s; s = s->next)
        for (PDF_Xref_Entry_S* e = s->firstEntry; e; e = e->next)
            if (e->object) e->object->pagesUsing = 0;
    return PDF_OK;
}

long PDF_Xref__Set_HintObject(PDF_Xref_S* table, PDF_Object_S* hint) {
    if (!table) return PDF_ERR_ARGUMENT;
    PdfXrefIndexInvalidate(table);  // the hint stream's entry takes its subsection's last number
    for (PDF_Xref_Subsection_S* s = table->first; s; s = s->next) s->hint = hint;
    return PDF_OK;
}
