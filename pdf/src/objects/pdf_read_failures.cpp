/*
 * Keeps a per-thread hash table of the places, as source serial and offset, where a read has
 * failed, so that nested reads can ask before parsing the same bytes again. The first guard alive
 * on a thread names the file whose allocator holds the table; guards nested in it only raise a
 * user count, and the last one destroyed frees everything. Each guard notes the refusal counters
 * at its start, and a failure is added only if they have not moved. Losing an entry costs time,
 * not correctness.
 */
#include "objects/pdf_read_failures.h"

#include <cstring>

#include "support/pdf_context.h"
#include "support/pdf_depth_guard.h"
#include "support/pdf_memory.h"
#include "support/pdf_read_data.h"

namespace {

// Source and offset form the key together, since two sources can fail at the same offset.
struct Failure {
    uint64_t source;  // the source's serial; 0 marks an empty slot
    uint64_t offset;
};

// An open-addressing table of failures, its memory from the file's allocator.
struct Record {
    PDF_Context_S* file = nullptr;
    size_t users = 0;
    Failure* slots = nullptr;
    size_t capacity = 0;  // a power of two, or 0
    size_t count = 0;
};

Record& Current() {
    thread_local Record record;
    return record;
}

// Returns the slot holding the pair, or the empty slot where it belongs. Needs a nonzero
// power-of-two capacity and at least one empty slot, or the probe would not end; with 64 slots it
// goes from 63 on to 0.
size_t SlotOf(const Failure* slots, size_t capacity, uint64_t source, uint64_t offset) {
    uint64_t hash = (offset ^ (source << 40)) * 0x9E3779B97F4A7C15u;
    size_t slot = static_cast<size_t>(hash >> 32) & (capacity - 1);
    while (slots[slot].source && (slots[slot].source != source || slots[slot].offset != offset))
        slot = (slot + 1) & (capacity - 1);
    return slot;
}

// Allocates straight from the callbacks: a refusal here costs the record, not
// the read, so it must not count among the refusals a public call reports.
Failure* Allocate(PDF_Memory_S* memory, size_t capacity) {
    if (!memory || !memory->alloc) return nullptr;
    auto* slots =
        static_cast<Failure*>(memory->alloc(capacity * sizeof(Failure), memory->allocUser));
    // Zeroed memory makes every slot empty, because serial 0 marks an empty one.
    if (slots) std::memset(slots, 0, capacity * sizeof(Failure));
    return slots;
}

// The old table stays in place until the new one exists, so a refused allocation leaves the record
// usable.
bool Grow(Record& record) {
    const size_t capacity = record.capacity ? record.capacity * 2 : 64;
    Failure* slots = Allocate(record.file->memory, capacity);
    if (!slots) return false;
    for (size_t i = 0; i < record.capacity; ++i)
        if (record.slots[i].source)
            slots[SlotOf(slots, capacity, record.slots[i].source, record.slots[i].offset)] =
                record.slots[i];
    if (record.slots) {
        void* old = record.slots;
        PDF_Memory_Free(record.file->memory, &old);
    }
    record.slots = slots;
    record.capacity = capacity;
    return true;
}

}  // namespace

PdfReadFailures::PdfReadFailures(PDF_Context_S* context)
    : refusalsAtStart_(context && context->memory ? context->memory->refusals : 0),
      depthRefusalsAtStart_(PdfDepthGuard::refusals()) {
    Record& record = Current();
    if (record.users++ == 0) record.file = context;
}

PdfReadFailures::~PdfReadFailures() {
    Record& record = Current();
    if (--record.users != 0) return;
    if (record.slots) {
        void* slots = record.slots;
        PDF_Memory_Free(record.file->memory, &slots);
    }
    // Also forgets the file, so the next outermost read can start a record for another one.
    record = Record{};
}

bool PdfReadFailures::known(const PDF_Read_Data_S* source, uint64_t offset) const {
    const Record& record = Current();
    // Also covers the table not yet allocated, whose capacity of 0 SlotOf could not mask with.
    if (record.count == 0) return false;
    return record.slots[SlotOf(record.slots, record.capacity, source->serial, offset)].source != 0;
}

void PdfReadFailures::add(const PDF_Read_Data_S* source, uint64_t offset) {
    Record& record = Current();
    if (!record.file || !record.file->memory || record.file->memory->refusals != refusalsAtStart_ ||
        PdfDepthGuard::refusals() != depthRefusalsAtStart_)
        return;
    // Keeps the table at most half full: the 32nd entry still fits in 64 slots (64 > 64 is false),
    // the 33rd makes it grow to 128.
    if ((record.count + 1) * 2 > record.capacity && !Grow(record)) return;
    Failure& slot = record.slots[SlotOf(record.slots, record.capacity, source->serial, offset)];
    if (slot.source) return;
    slot = Failure{source->serial, offset};
    ++record.count;
}
