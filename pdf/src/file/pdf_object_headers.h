// Where an object's header "N G obj" stands when the offset a cross-reference
// table lists for it starts none: a few bytes away (a table written before an
// edit moved the objects), or elsewhere in the file. Only a header of the same
// number and generation counts, at the start of a token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/pdf_types.h"

// How far from the listed offset a header still counts as near, either way.
constexpr uint64_t kPdfHeaderNear = 64;

// The offset of the header of (number, generation) nearest to `listed`, at
// most kPdfHeaderNear bytes away; false when none is there.
bool PdfFindHeaderNear(PDF_Read_Data_S* source, uint64_t number, uint64_t generation,
                       uint64_t listed, uint64_t* found);

// An object asked for in the whole file, and what one pass over it found.
struct PdfHeaderWanted {
    uint64_t number;
    uint64_t generation;
    bool anyGeneration = false;   // the entry's generation could not be read
    uint64_t last = 0;            // offset of the last such header in the file
    uint64_t lastGeneration = 0;  // the generation that header gives
    size_t headers = 0;           // how many there are; 0 when none
};

// Fills `last`, `lastGeneration` and `headers` of every wanted object in one
// pass over the `length` bytes of the data, whatever the number of objects
// asked for.
void PdfFindHeadersInFile(PDF_Read_Data_S* source, uint64_t length,
                          std::vector<PdfHeaderWanted>& wanted);

// Calls `found` for every header in the `length` bytes of the data, in file
// order, with its number, generation and offset; one pass.
void PdfForEachHeaderInFile(PDF_Read_Data_S* source, uint64_t length, void* user,
                            void (*found)(void* user, uint64_t number, uint64_t generation,
                                          uint64_t offset));
