// The (object number, offset) pairs at the head of decoded object streams.
// Pair k can only be found by reading every pair before it, so the pairs read
// are kept for the few object streams used last: resolving all members of a
// stream reads its head once instead of once per member. A stream is known by
// its record, its decoded buffer, that buffer's length, N and First; the pairs
// are dropped when an entry leaves the table (the stream may go with it) and
// when the table is deleted. Their memory is a small multiple of the head they
// were read from, which the decoded stream holds anyway.
#pragma once

#include "support/pdf_types.h"

struct PDF_Xref_S;

struct PDF_Xref_Objstm_Pair_S {
    uint64_t number;
    uint64_t offset;
};

// A pair's object number with its place in the head, kept sorted by number.
struct PDF_Xref_Objstm_Member_S {
    uint64_t number;
    uint64_t index;
};

struct PDF_Xref_Objstm_Slot_S {
    const void* stream;  // null: a free slot
    const unsigned char* data;
    uint64_t length;
    uint64_t count;  // N
    uint64_t first;  // First
    PDF_Xref_Objstm_Pair_S* pairs;
    uint64_t read;  // pairs read so far
    uint64_t capacity;
    uint64_t at;  // position after the last pair read
    bool ended;   // the pair after the last one read cannot be read
    uint64_t lastUse;
    PDF_Xref_Objstm_Member_S* byNumber;  // every pair read, by number; null until asked
    uint64_t members;
};

struct PDF_Xref_Objstm_Pairs_S {
    PDF_Memory_S* memory;  // null: nothing is kept, every lookup reads from the start
    PDF_Xref_Objstm_Slot_S slots[4];
    uint64_t clock;
};

// Pair k of the stream's head, which spans data[0, first). PDF_ERR_XREF_OBJECT
// (-93) when the head holds no such pair.
long PdfXrefObjstmPair(PDF_Xref_S* table, const void* stream, const unsigned char* data,
                       uint64_t length, uint64_t count, uint64_t first, uint64_t k,
                       uint64_t* number, uint64_t* offset);
// The lowest k whose pair names object `number`; -93 when no pair of the
// head does. Answers in logarithmic time once the head is sorted, so finding
// members a damaged cross-reference misplaces costs no pass over the head each.
long PdfXrefObjstmFind(PDF_Xref_S* table, const void* stream, const unsigned char* data,
                       uint64_t length, uint64_t count, uint64_t first, uint64_t number,
                       uint64_t* k);
// Drops every kept pair.
void PdfXrefObjstmClear(PDF_Xref_S* table);
