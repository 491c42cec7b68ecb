// Hash index from object number to cross-reference entry.
#include "file/pdf_xref_index.h"

#include <cstdint>
#include <cstring>

#include "file/pdf_xref_table.h"
#include "support/pdf_memory.h"

namespace {

constexpr uint64_t kMinCapacity = 64;

PDF_Xref_Index_S& indexOf(PDF_Xref_S* table) { return table->index; }

uint64_t Home(uint64_t number, uint64_t capacity) {
    uint64_t mixed = number * 0x9E3779B97F4A7C15ull;
    return (mixed ^ mixed >> 32) & (capacity - 1);
}

// The slot holding `number`, or the empty slot where it would go.
PDF_Xref_Index_Slot_S* Probe(PDF_Xref_Index_S& index, uint64_t number) {
    for (uint64_t at = Home(number, index.capacity);; at = (at + 1) & (index.capacity - 1)) {
        PDF_Xref_Index_Slot_S* slot = index.slots + at;
        if (!slot->entry || slot->number == number) return slot;
    }
}

// Room for `count` entries at a load of at most one half; false when memory is refused.
bool Reserve(PDF_Xref_Index_S& index, uint64_t count) {
    if (index.capacity && 2 * count <= index.capacity) return true;
    uint64_t capacity = index.capacity ? index.capacity : kMinCapacity;
    while (capacity < 2 * count) capacity *= 2;
    if (capacity > SIZE_MAX / sizeof(PDF_Xref_Index_Slot_S)) return false;
    size_t bytes = static_cast<size_t>(capacity) * sizeof(PDF_Xref_Index_Slot_S);
    auto* slots = static_cast<PDF_Xref_Index_Slot_S*>(PDF_Memory_Alloc(index.memory, bytes));
    if (!slots) return false;
    std::memset(slots, 0, bytes);
    PDF_Xref_Index_Slot_S* old = index.slots;
    uint64_t oldCapacity = index.capacity;
    index.slots = slots;
    index.capacity = capacity;
    for (uint64_t i = 0; i < oldCapacity; ++i)
        if (old[i].entry) *Probe(index, old[i].number) = old[i];
    if (old) PDF_Memory_Free(index.memory, &old);
    return true;
}

// Adds the number unless it is there already; false when it was (or no room was had).
bool insert(PDF_Xref_Index_S& index, uint64_t number, PDF_Xref_Entry_S* entry,
            PDF_Xref_Subsection_S* s) {
    if (!Reserve(index, index.used + 1)) return false;
    PDF_Xref_Index_Slot_S* slot = Probe(index, number);
    if (slot->entry) return false;
    *slot = PDF_Xref_Index_Slot_S{number, entry, s};
    ++index.used;
    return true;
}

// The numbers of a subsection's entries as a walk finds them: the hint stream
// takes the last number, the others count up from the first; an entry outside
// the subsection's range cannot be found. False when an insertion failed.
template <typename Visit>
bool NumberEntries(PDF_Xref_Subsection_S* s, Visit visit) {
    uint64_t position = 0;
    for (PDF_Xref_Entry_S* e = s->firstEntry; e; e = e->next) {
        bool hint = s->hint && e->object == s->hint;
        uint64_t offset = hint ? s->count - 1 : position++;
        if (offset < s->count && !visit(s->first + offset, e)) return false;
    }
    return true;
}

bool Rebuild(PDF_Xref_S* table) {
    PDF_Xref_Index_S& index = indexOf(table);
    uint64_t total = 0;
    for (PDF_Xref_Subsection_S* s = table->first; s; s = s->next) total += s->count;
    if (!Reserve(index, total)) return false;
    std::memset(index.slots, 0,
                static_cast<size_t>(index.capacity) * sizeof(PDF_Xref_Index_Slot_S));
    index.used = 0;
    for (PDF_Xref_Subsection_S* s = table->first; s; s = s->next) {
        bool ok = NumberEntries(s, [&](uint64_t number, PDF_Xref_Entry_S* e) {
            // A number seen earlier in the walk keeps its first entry.
            return insert(index, number, e, s) || Probe(index, number)->entry;
        });
        if (!ok) return false;
    }
    index.valid = true;
    return true;
}

}  // namespace

void PdfXrefIndexInvalidate(PDF_Xref_S* table) {
    if (table) table->index.valid = false;
}

void PdfXrefIndexRelease(PDF_Xref_S* table) {
    if (!table) return;
    PDF_Xref_Index_S& index = indexOf(table);
    if (index.slots) PDF_Memory_Free(index.memory, &index.slots);
    index.capacity = index.used = 0;
    index.valid = false;
}

void PdfXrefIndexEntryAdded(PDF_Xref_S* table, PDF_Xref_Subsection_S* subsection,
                            PDF_Xref_Entry_S* entry, uint64_t number) {
    if (!table || !table->index.valid) return;
    // A hint stream's number moves with every addition to its subsection, and a
    // number already held may now belong to an entry walked earlier.
    if (subsection->hint || !insert(table->index, number, entry, subsection))
        table->index.valid = false;
}

void PdfXrefIndexSubsectionAdded(PDF_Xref_S* table, PDF_Xref_Subsection_S* subsection) {
    if (!table || !table->index.valid) return;
    if (subsection->hint || !NumberEntries(subsection, [&](uint64_t number, PDF_Xref_Entry_S* e) {
            return insert(table->index, number, e, subsection);
        }))
        table->index.valid = false;
}

bool PdfXrefIndexFind(PDF_Xref_S* table, uint64_t number, PDF_Xref_Entry_S** entry,
                      PDF_Xref_Subsection_S** subsection) {
    PDF_Xref_Index_S& index = indexOf(table);
    if (!index.memory) return false;
    if (!index.valid && !Rebuild(table)) {
        PdfXrefIndexRelease(table);
        return false;
    }
    const PDF_Xref_Index_Slot_S* slot = Probe(index, number);
    *entry = slot->entry;
    *subsection = slot->subsection;
    return true;
}
