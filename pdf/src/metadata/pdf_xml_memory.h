// Memory suite of the library's XML parsers: every block an Expat parser asks
// for comes from the library allocator. Each block carries a one-word header
// holding its requested size, so that reallocation knows how much to copy.
//
// Expat's callbacks carry no user word, so the allocator is bound per thread
// for the duration of each parser call: create, parse and free a parser only
// through the functions below, on one thread.
#pragma once

#include <expat.h>

#include "support/pdf_types.h"

// Sizes above this are refused: the header must fit beside them in 32 bits.
constexpr size_t PDF_EXPAT_MAX_BLOCK = 0xFFFFFFF7u;

// Null for size 0, for a size above PDF_EXPAT_MAX_BLOCK or when the allocator fails.
void* PDF_Expat_Callback__Malloc(size_t size, PDF_Memory_S* memory);
// Null is ignored.
void PDF_Expat_Callback__Free(void* block, PDF_Memory_S* memory);
// Always moves. On failure the result is null and the old block stays valid.
void* PDF_Expat_Callback__Realloc(void* block, size_t size, PDF_Memory_S* memory);

// A parser whose memory comes from `memory`; parameter entities are never
// parsed and no external entity is loaded. Null when it cannot be created.
XML_Parser PDF_Expat_Parser_New(PDF_Memory_S* memory);
// The same, with namespace processing: a prefix must be declared to be used.
XML_Parser PDF_Expat_Namespace_Parser_New(PDF_Memory_S* memory);
// XML_Parse with the allocator bound.
enum XML_Status PDF_Expat_Parse(XML_Parser parser, PDF_Memory_S* memory, const char* bytes,
                                int length, int isFinal);
void PDF_Expat_Parser_Delete(XML_Parser parser, PDF_Memory_S* memory);
