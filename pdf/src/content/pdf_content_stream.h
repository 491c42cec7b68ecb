// The content stream model: a page's content (one stream or an array of them)
// parsed into one doubly linked list of instructions, each an operator keyword
// with the operands that stood before it, and written back as one stream. The
// analyses, validation and editing of content run over such a list; the
// graphics-state stack carries the transformation matrix during them.
//
// Ownership: a list owns its instructions, an instruction its operand nodes and
// its operator, an operand node its value. Nothing points into the stream data:
// operator texts and values are copies, so a list outlives changes to the data.
//
// Every function takes the file record for its allocator and message sink.
// Statuses: 0, -500 for a missing required pointer, -7 when the allocator
// refused (nothing half-built is left behind); the parser and writer add their
// own below.
#pragma once

#include "support/pdf_types.h"

struct PDF_Content_Stream_Operator_S {
    char* text;  // owned copy of the keyword bytes, NUL-terminated
    uint64_t length;
};

struct PDF_Content_Stream_Operand_S {
    PDF_Data_Object_S* value;  // owned; number, name, string, array, dictionary, boolean or null
    PDF_Content_Stream_Operand_S* previous;
    PDF_Content_Stream_Operand_S* next;
};

struct PDF_Content_Stream_Instruction_S {
    PDF_Content_Stream_Operand_S* operands;  // first operand in stream order; null when none
    PDF_Content_Stream_Operator_S* op;       // null while no operator has been read
    PDF_Content_Stream_Instruction_S* previous;
    PDF_Content_Stream_Instruction_S* next;
};

// After a parse every instruction has an operator except perhaps the last,
// which then holds operands no operator followed: it is kept, never written,
// and analyses pass over it.
struct PDF_Content_Stream_Instructions_S {
    PDF_Content_Stream_Instruction_S* first;  // both null when empty
    PDF_Content_Stream_Instruction_S* last;
};

// One element of the graphics-state stack: the matrix [a b 0; c d 0; e f 1] as
// a, b, c, d, e, f. An empty stack is a null top.
struct PDF_Content_Stream_Graphics_State_S {
    double matrix[6];
    PDF_Content_Stream_Graphics_State_S* previous;  // the outer state
};

// Statuses of the parser and writer.
inline constexpr long PDF_ERR_CONTENTS_KIND = -80;     // Contents neither a stream nor streams
inline constexpr long PDF_ERR_OPERATOR_NO_ROOM = -15;  // an operator does not fit the buffer

// List and instructions
long PDF_Content_Stream__Instructions_New(PDF_Content_Stream_Instructions_S** list,
                                          PDF_File_S* file);
// Frees every instruction and the list record; clears *list.
long PDF_Content_Stream__Instructions_Delete(PDF_Content_Stream_Instructions_S** list,
                                             PDF_File_S* file);
// A new empty instruction linked nowhere.
long PDF_Content_Stream__Instruction_New(PDF_Content_Stream_Instruction_S** instruction,
                                         PDF_File_S* file);
// Appends a new empty instruction after the list's last one and returns it.
long PDF_Content_Stream__Instruction_Add(PDF_Content_Stream_Instructions_S* list,
                                         PDF_Content_Stream_Instruction_S** instruction,
                                         PDF_File_S* file);
uint64_t PDF_Content_Stream__Instruction_Count(const PDF_Content_Stream_Instructions_S* list);
// Unlinks the instruction (moving the list's ends past it), frees it with its
// operands and operator, and clears *instruction.
// REQUIRES: the instruction belongs to the list.
long PDF_Content_Stream__Instruction_Delete(PDF_Content_Stream_Instructions_S* list,
                                            PDF_Content_Stream_Instruction_S** instruction,
                                            PDF_File_S* file);
// Unlinks the run first..last (inclusive) in one step and frees it; clears both
// pointers. -500, with nothing changed, when last does not follow first.
// REQUIRES: the run belongs to the list.
long PDF_Content_Stream__Instruction_Delete_Range(PDF_Content_Stream_Instructions_S* list,
                                                  PDF_Content_Stream_Instruction_S** first,
                                                  PDF_Content_Stream_Instruction_S** last,
                                                  PDF_File_S* file);

// Operands
// A new operand node without a value, linked nowhere.
long PDF_Content_Stream__Operand_New(PDF_Content_Stream_Operand_S** operand, PDF_File_S* file);
// Appends a new empty node after the last node of the chain `node` belongs to.
// Given the chain's last node this costs nothing more than the allocation.
long PDF_Content_Stream__Operand_Add(PDF_Content_Stream_Operand_S* node,
                                     PDF_Content_Stream_Operand_S** operand, PDF_File_S* file);
uint64_t PDF_Content_Stream__Operands_Count(const PDF_Content_Stream_Operand_S* first);
// Unlinks one node from its neighbours, frees it with its value and clears
// *operand; a null node is no error. `owner` is the instruction whose chain
// holds the node (null for a chain of no instruction): when the node is its
// first operand, the instruction's operands move to the next node.
long PDF_Content_Stream__Operand_Delete(PDF_Content_Stream_Instruction_S* owner,
                                        PDF_Content_Stream_Operand_S** operand, PDF_File_S* file);
// Frees every operand of the instruction, values included.
long PDF_Content_Stream__Operands_Delete(PDF_Content_Stream_Instruction_S* instruction,
                                         PDF_File_S* file);

// Operators
long PDF_Content_Stream__Operator_New(PDF_Content_Stream_Operator_S** op, PDF_File_S* file,
                                      const unsigned char* bytes, uint64_t length);
// A null operator is no error.
long PDF_Content_Stream__Operator_Delete(PDF_Content_Stream_Operator_S** op, PDF_File_S* file);

// Parsing (pdf_content_parse.cpp)
//
// Parses every stream of a Contents value (references followed: one stream, or
// an array of streams taken in order) into `list`, as one sequence: operands
// that end one stream and the operator that opens the next form one
// instruction. Each stream loses its Flate and LZW stages in place, so a parsed
// page keeps its content decoded until the file is written. -80 for a value
// that is neither, or an array element that is no stream; -107 for a stream
// that keeps another filter; decoding errors as they come. The first error ends
// the parse; the list keeps what was parsed and stays the caller's to free.
long PDF_Content_Stream__Parse_Streams(PDF_Data_Object_S* contents, PDF_File_S* file,
                                       PDF_Content_Stream_Instructions_S* list);
// Parses one decoded stream's bytes, continuing the list's last instruction.
// Parsing ends silently (0) at a byte that starts neither a value nor a
// keyword; comments count as whitespace. An inline image is the three
// instructions BI, ID (its dictionary's keys and values as operands) and EI:
// its samples, up to the first "EI" token or the end of the bytes, are not kept.
long PDF_Content_Stream__Parse(PDF_File_S* file, const unsigned char* bytes, uint64_t length,
                               PDF_Content_Stream_Instructions_S* list);
// Offset of the first "EI" that stands as a token (whitespace or the start
// before it; whitespace, a delimiter or the end after it), or `length` when none.
uint64_t PDF_Content_Stream__Skip_Inline_Image(const unsigned char* bytes, uint64_t length);

// Writing (pdf_content_write.cpp)
//
// The written form is one line: every operand and every operator followed by
// exactly one space. An instruction without an operator is not written.
// Numbers keep to the limits of the file's version (-38 outside them).
//
// Exact byte length of the written form of the list.
uint64_t PDF_Content_Stream__Calculate_Instructions_Length(
    const PDF_Content_Stream_Instructions_S* list, PDF_File_S* file);
// Writes the form into buffer[0, size); *written is the bytes used. -15 when an
// operator and its space do not fit, -9 when an operand does not, errors of
// the value writers as they come.
long PDF_Content_Stream__Write_Instructions_To_Buffer(const PDF_Content_Stream_Instructions_S* list,
                                                      unsigned char* buffer, uint64_t size,
                                                      PDF_File_S* file, uint64_t* written);
// Replaces the stream's data by the written form (no filters, Length set); an
// empty form leaves no data. On any failure the stream keeps its old data.
long PDF_Content_Stream__Write_Instructions(PDF_Stream_S* stream,
                                            const PDF_Content_Stream_Instructions_S* list,
                                            PDF_File_S* file);

// Graphics-state stack (pdf_graphics_state.cpp)
//
// Pushes a copy of the top matrix, or the identity on an empty stack.
long PDF_Content_Stream_Graphics_State_Push(PDF_Content_Stream_Graphics_State_S** top,
                                            PDF_File_S* file);
// Pops and frees the top element; -500 on an empty stack.
long PDF_Content_Stream_Graphics_State_Reset(PDF_Content_Stream_Graphics_State_S** top,
                                             PDF_File_S* file);
