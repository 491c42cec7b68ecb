// Pairs at the head of object streams, read once per stream.
#include "file/pdf_xref_objstm_pairs.h"

#include <algorithm>
#include <cstring>

#include "file/pdf_xref_table.h"
#include "support/pdf_memory.h"
#include "support/pdf_read_data.h"

namespace {

constexpr uint64_t kMaxNumber = uint64_t{1} << 40;

// Integer of the head at *at, after whitespace and comments; false when there is none.
bool HeaderInteger(const unsigned char* data, uint64_t end, uint64_t* at, uint64_t* value) {
    // A comment is skipped up to its line end, which the outer loop then takes as whitespace.
    while (*at < end && (PDF_Is_Whitespace(data[*at]) || data[*at] == '%'))
        if (data[(*at)++] == '%')
            while (*at < end && data[*at] != '\r' && data[*at] != '\n') ++*at;
    uint64_t start = *at, result = 0;
    // The bound is tested before each multiplication: a result below about 1.1e15 grows to at most
    // about 1.1e16, so 64 bits cannot overflow however many digits follow.
    while (*at < end && data[*at] >= '0' && data[*at] <= '9' && result < kMaxNumber * 1000)
        result = result * 10 + static_cast<uint64_t>(data[(*at)++] - '0');
    *value = result;
    // A position that did not move means no digit stood there, as at the end of the head or before
    // a letter or sign.
    return *at > start;
}

// From "12 0 15 34" two calls give (12, 0) and (15, 34). When only the second integer is missing,
// *at has already passed the first, so a failed read cannot be repeated from the same position.
bool ReadPair(const unsigned char* data, uint64_t first, uint64_t* at,
              PDF_Xref_Objstm_Pair_S* pair) {
    return HeaderInteger(data, first, at, &pair->number) &&
           HeaderInteger(data, first, at, &pair->offset);
}

// Without kept pairs: every pair up to k read again.
long PairFromStart(const unsigned char* data, uint64_t first, uint64_t k,
                   PDF_Xref_Objstm_Pair_S* pair) {
    uint64_t at = 0;
    // Each turn overwrites *pair, so k = 2 reads three pairs and leaves the third. After a failure
    // *pair holds leftovers and only the status counts.
    for (uint64_t i = 0; i <= k; ++i)
        if (!ReadPair(data, first, &at, pair)) return PDF_ERR_XREF_OBJECT;
    return PDF_OK;
}

// Resetting the slot also nulls its stream, which marks it free for SlotFor. A slot that is
// already free passes through unchanged.
void FreeSlot(PDF_Memory_S* memory, PDF_Xref_Objstm_Slot_S& slot) {
    if (slot.pairs) PDF_Memory_Free(memory, &slot.pairs);
    if (slot.byNumber) PDF_Memory_Free(memory, &slot.byNumber);
    slot = PDF_Xref_Objstm_Slot_S{};
}

// Addresses and sizes are compared, not bytes. A new buffer at an old address with equal sizes
// would match, so the slots must be cleared when a stream's content is released.
bool Same(const PDF_Xref_Objstm_Slot_S& slot, const void* stream, const unsigned char* data,
          uint64_t length, uint64_t count, uint64_t first) {
    return slot.stream == stream && slot.data == data && slot.length == length &&
           slot.count == count && slot.first == first;
}

// The slot kept for this stream, or the least recently used one made over to it.
PDF_Xref_Objstm_Slot_S& SlotFor(PDF_Xref_Objstm_Pairs_S& kept, const void* stream,
                                const unsigned char* data, uint64_t length, uint64_t count,
                                uint64_t first) {
    PDF_Xref_Objstm_Slot_S* oldest = kept.slots;
    for (PDF_Xref_Objstm_Slot_S& slot : kept.slots) {
        if (slot.stream && Same(slot, stream, data, length, count, first)) return slot;
        // A free slot beats any used one, and once one is chosen only another free slot can
        // replace it. With all four used and lastUse 7, 3, 9 and 5, the second is given up.
        if (!slot.stream || (oldest->stream && slot.lastUse < oldest->lastUse)) oldest = &slot;
    }
    // The previous stream's arrays must be released before the assignment overwrites their
    // pointers.
    FreeSlot(kept.memory, *oldest);
    *oldest = PDF_Xref_Objstm_Slot_S{stream, data, length, count, first,   nullptr, 0,
                                     0,      0,    false,  0,     nullptr, 0};
    return *oldest;
}

// Reads pairs until pair k is kept or the head ends; false when memory is refused.
bool ReadUpTo(PDF_Memory_S* memory, PDF_Xref_Objstm_Slot_S& slot, uint64_t k) {
    // Reading resumes at slot.at, so a later call with a larger k parses only the pairs not yet
    // kept. Once `ended` is set, further calls return at once.
    while (slot.read <= k && !slot.ended) {
        if (slot.read == slot.capacity) {
            // Capacity doubles from 64: asking for k = 200 on a new slot allocates 64, 128 and
            // then 256 pairs.
            uint64_t grown = slot.capacity ? slot.capacity * 2 : 64;
            auto* pairs = static_cast<PDF_Xref_Objstm_Pair_S*>(
                PDF_Memory_Alloc(memory, grown * sizeof(PDF_Xref_Objstm_Pair_S)));
            // Returning before the slot is touched leaves its old array and counts consistent, so
            // the caller can still free it.
            if (!pairs) return false;
            if (slot.read) std::memcpy(pairs, slot.pairs, slot.read * sizeof *pairs);
            if (slot.pairs) PDF_Memory_Free(memory, &slot.pairs);
            slot.pairs = pairs;
            slot.capacity = grown;
        }
        // Each pair takes at least two bytes of the head, which bounds the growth.
        if (ReadPair(slot.data, slot.first, &slot.at, slot.pairs + slot.read))
            ++slot.read;
        else
            slot.ended = true;
    }
    return true;
}

// Without kept pairs: one pass over the head.
long FindFromStart(const unsigned char* data, uint64_t first, uint64_t count, uint64_t number,
                   uint64_t* k) {
    uint64_t at = 0;
    PDF_Xref_Objstm_Pair_S pair{};
    // The search stops at N pairs even if the head holds more, and the first match gives the
    // lowest k.
    for (uint64_t i = 0; i < count && ReadPair(data, first, &at, &pair); ++i)
        if (pair.number == number) {
            *k = i;
            return PDF_OK;
        }
    return PDF_ERR_XREF_OBJECT;
}

// Sorts the pairs read by number, once per slot; false when memory is refused.
bool SortByNumber(PDF_Memory_S* memory, PDF_Xref_Objstm_Slot_S& slot) {
    // With no pairs read, byNumber stays null and members 0, which the search sees as an empty
    // range.
    if (slot.byNumber || slot.read == 0) return true;
    auto* members = static_cast<PDF_Xref_Objstm_Member_S*>(
        PDF_Memory_Alloc(memory, slot.read * sizeof(PDF_Xref_Objstm_Member_S)));
    if (!members) return false;
    for (uint64_t k = 0; k < slot.read; ++k) members[k] = {slot.pairs[k].number, k};
    // The index breaks ties because std::sort does not keep the order of equal elements. If pairs
    // 3 and 7 both name object 12, index 3 comes first and is the one found.
    std::sort(members, members + slot.read, [](const auto& a, const auto& b) {
        return a.number != b.number ? a.number < b.number : a.index < b.index;
    });
    slot.byNumber = members;
    slot.members = slot.read;
    return true;
}

}  // namespace

long PdfXrefObjstmFind(PDF_Xref_S* table, const void* stream, const unsigned char* data,
                       uint64_t length, uint64_t count, uint64_t first, uint64_t number,
                       uint64_t* k) {
    // A count of 0 must stop here, since count - 1 below would wrap to the largest 64-bit value.
    if (!table || !data || !k || count == 0) return PDF_ERR_XREF_OBJECT;
    PDF_Xref_Objstm_Pairs_S& kept = table->objstmPairs;
    if (!kept.memory) return FindFromStart(data, first, count, number, k);
    PDF_Xref_Objstm_Slot_S& slot = SlotFor(kept, stream, data, length, count, first);
    slot.lastUse = ++kept.clock;
    // A head that ends before N pairs is no failure: the pairs it did hold are sorted and
    // searched. Only refused memory leads here, and the partly filled slot is then dropped and the
    // answer taken from a plain pass.
    if (!ReadUpTo(kept.memory, slot, count - 1) || !SortByNumber(kept.memory, slot)) {
        FreeSlot(kept.memory, slot);
        return FindFromStart(data, first, count, number, k);
    }
    const PDF_Xref_Objstm_Member_S* begin = slot.byNumber;
    const PDF_Xref_Objstm_Member_S* end = begin + slot.members;
    const PDF_Xref_Objstm_Member_S* found = std::lower_bound(
        begin, end, number,
        [](const PDF_Xref_Objstm_Member_S& m, uint64_t n) { return m.number < n; });
    // The lower bound may be a larger number: among 5, 9 and 12, a search for 10 stops at 12, so
    // equality is checked too.
    if (found == end || found->number != number) return PDF_ERR_XREF_OBJECT;
    *k = found->index;
    return PDF_OK;
}

long PdfXrefObjstmPair(PDF_Xref_S* table, const void* stream, const unsigned char* data,
                       uint64_t length, uint64_t count, uint64_t first, uint64_t k,
                       uint64_t* number, uint64_t* offset) {
    PDF_Xref_Objstm_Pair_S pair{};
    long status = PDF_ERR_XREF_OBJECT;
    PDF_Xref_Objstm_Pairs_S& kept = table->objstmPairs;
    if (kept.memory) {
        PDF_Xref_Objstm_Slot_S& slot = SlotFor(kept, stream, data, length, count, first);
        slot.lastUse = ++kept.clock;
        if (ReadUpTo(kept.memory, slot, k)) {
            // ReadUpTo also succeeds when the head ends early, so pair k may still be absent; the
            // status then stays PDF_ERR_XREF_OBJECT and both outputs are 0.
            if (k < slot.read) {
                pair = slot.pairs[k];
                status = PDF_OK;
            }
        } else {
            FreeSlot(kept.memory, slot);
            status = PairFromStart(data, first, k, &pair);
        }
    } else {
        status = PairFromStart(data, first, k, &pair);
    }
    *number = pair.number;
    *offset = pair.offset;
    return status;
}

void PdfXrefObjstmClear(PDF_Xref_S* table) {
    if (!table) return;
    // The allocator and the clock are kept, so later lookups can fill the slots again.
    for (PDF_Xref_Objstm_Slot_S& slot : table->objstmPairs.slots)
        FreeSlot(table->objstmPairs.memory, slot);
}
