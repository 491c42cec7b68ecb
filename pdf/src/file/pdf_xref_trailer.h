// A cross-reference section: a table of indirect objects with its trailer and
// the place it is written. A file read from disk is held as one section whose
// table merges every section of the file (the newest entry of each number
// wins) and whose trailer is the newest, without Prev and XRefStm. Sections of
// a file being written form a chain: the head's startxref points at the last
// section, and every other section's Prev at the one before it.
//
// Objects registered before a table exists (documents built in memory) are
// kept in `objects`; lookups search them first, then the table.
#pragma once

#include "support/pdf_types.h"

struct PDF_Xref_S;
struct PdfSectionIndex;
struct PDF_Trailer_S;

// What reading found, for reports about a file.
enum : uint8_t {
    PDF_SECTIONS_CLASSIC = 1,  // a classic "xref" table was read
    PDF_SECTIONS_STREAM = 2,   // a cross-reference stream was read
};

struct PDF_Xref_Trailer_S {
    uint64_t offset;         // where the section's "xref" is written
    PDF_Xref_S* xref;        // owned table
    PDF_Trailer_S* trailer;  // owned; null for a bare object table
    PDF_Xref_Trailer_S* previous;
    PDF_Xref_Trailer_S* next;
    uint64_t minSize;        // the writer pads table and trailer up to it (0: none)
    bool fromStream;         // any part was read from a cross-reference stream
    uint8_t kindsRead;       // PDF_SECTIONS_* bits
    uint32_t sectionsRead;   // sections of the file's chain that were read
    PDF_Object_S** objects;  // owned array of owned objects
    size_t count;
    size_t capacity;
    PdfSectionIndex* index;  // owned lookup cache over `objects` (pdf_section_index.h)
};

// An empty object table without cross-reference table or trailer.
long PDF_Xref_Trailer__New(PDF_Xref_Trailer_S** out, PDF_File_S* file);
// A section owning `table` and `trailer` (both required).
long PDF_Xref_Trailer__New(PDF_Xref_Trailer_S** out, PDF_File_S* file, PDF_Xref_S* table,
                           PDF_Trailer_S* trailer, bool fromStream);
// An empty table (with the free entry 0 when `zeroEntry`) and a trailer whose
// Root refers to `catalog`.
long PDF_Xref_Trailer__New_Empty(PDF_Xref_Trailer_S** out, PDF_File_S* file, PDF_Object_S* catalog,
                                 bool zeroEntry);
// Deletes every object (targets of references left alone), the table and the
// trailer, and unlinks the section from its neighbours.
long PDF_Xref_Trailer__Delete(PDF_Xref_Trailer_S** section, PDF_File_S* file);
// Deletes the chain from `section` on, last section first.
long PDF_Xref_Trailer__Delete_List(PDF_Xref_Trailer_S** section, PDF_File_S* file);
void PDF_Xref_Trailer__Set_Next(PDF_Xref_Trailer_S* section, PDF_Xref_Trailer_S* next);
// Links the previous section and moves its trailer's entries into this one's.
long PDF_Xref_Trailer__Set_Prev(PDF_Xref_Trailer_S* section, PDF_Xref_Trailer_S* previous,
                                PDF_File_S* file);
long PDF_Xref_Trailer__Move_Trailer(PDF_Xref_Trailer_S* section, PDF_Xref_Trailer_S* other,
                                    PDF_File_S* file);
void PDF_Xref_Trailer__Set_MinSize(PDF_Xref_Trailer_S* section, uint64_t length);

// Reads the whole cross-reference structure of an input (pdf_sections_read.cpp):
// from `offset`, or when it is 0 from the last "startxref" of the data, along
// XRefStm and Prev. *out is set before the sections are read, so an indirect
// value met while reading (a stream's Length) resolves through the section
// being built; pass the file's main-section slot to make that work. On failure
// nothing stays allocated and *out is null. Chains that loop end at the first
// offset read twice.
long PDF_Xref_Trailer__New_Read(PDF_Xref_Trailer_S** out, PDF_File_S* file, PDF_Read_Data_S* source,
                                uint64_t offset);
// Objects after the last "startxref" (from `from` to `end`), which no section
// read lists there: an update whose section cannot be read. From repair level
// 2 on they replace the older entries of their numbers, with the update's
// trailer when one reads, and a warning; below it they refuse the file (-100).
// Reading calls it (pdf_sections_tail.cpp).
long PdfSectionsTakeTail(PDF_Xref_Trailer_S* section, PDF_File_S* file, PDF_Read_Data_S* source,
                         uint64_t from, uint64_t end);
// The length of the data behind the source: the first offset a 1-byte read fails at.
long PdfXrefTrailerDataLength(PDF_Read_Data_S* source, uint64_t* length);
// A file none of whose cross-reference sections can be read, from repair
// level 2 on: a new section whose table holds every object whose header
// starts a line of the `length` bytes (the last of each number), the members
// of the object streams among them, and the last trailer that reads (else the
// dictionary of the last cross-reference stream; a Root that leads nowhere is
// dropped for the structure's repair to find the catalog), told as a repair.
// -100 when no object, or no catalog, is found or the level is lower; nothing
// is then made.
long PdfSectionsRebuild(PDF_Xref_Trailer_S** out, PDF_File_S* file, PDF_Read_Data_S* source,
                        uint64_t length);
// Object 0, Root and Info after reading, as far as the repair level allows
// (pdf_sections_repair.cpp). 0 or an error.
long PDF_Xref_Trailer__Validate_And_Repair(PDF_Xref_Trailer_S* section, PDF_File_S* file);

// Section-level forwarders to the table and the trailer (pdf_sections_forward.cpp).
PDF_Xref_S* PDF_Xref_Trailer__Get_Xref(PDF_Xref_Trailer_S* section);
uint64_t PDF_Xref_Trailer__Number_Of_Objects(PDF_Xref_Trailer_S* section);
// This section, then the previous ones, then the next ones; 0 when absent.
uint64_t PDF_Xref_Trailer__Get_Offset_Of_Object(PDF_Xref_Trailer_S* section, PDF_Object_S* object,
                                                uint64_t number, uint64_t id);
// Once per file: the trailers' references from the last section back, then the
// file's references-linked flag (later calls return 0 at once).
long PDF_Xref_Trailer__Link_References(PDF_Xref_Trailer_S* section, PDF_File_S* file);
// -500 unless the file's references are linked; every table from the last section back.
long PDF_Xref_Trailer__Include_References(PDF_Xref_Trailer_S* section, PDF_File_S* file);
uint64_t PDF_Xref_Trailer__Prev_Offset(PDF_Xref_Trailer_S* section);
long PDF_Xref_Trailer__Set_Prev_Offset(PDF_Xref_Trailer_S* section, PDF_File_S* file,
                                       uint64_t offset);
PDF_Object_S* PDF_Xref_Trailer__Get_Catalog_Object(PDF_Xref_Trailer_S* section);
PDF_Object_S* PDF_Xref_Trailer__Get_Info_Object(PDF_Xref_Trailer_S* section);
PDF_Dictionary_S* PDF_Xref_Trailer__Get_Encryption_Dictionary(PDF_Xref_Trailer_S* section);
long PDF_Xref_Trailer__Remove_Encryption_Dictionary(PDF_Xref_Trailer_S* section, PDF_File_S* file);
long PDF_Xref_Trailer__Set_Encryption_Dict(PDF_Xref_Trailer_S* section, PDF_File_S* file,
                                           PDF_Object_S* object);
PDF_Array_S* PDF_Xref_Trailer__Get_File_Id(PDF_Xref_Trailer_S* section);
PDF_Dictionary_S* PDF_Xref_Trailer__Get_Dictionary(PDF_Xref_Trailer_S* section);
long PDF_Xref_Trailer__Set_ID(PDF_Xref_Trailer_S* section, PDF_File_S* file);
long PDF_Xref_Trailer__Update_ID(PDF_Xref_Trailer_S* section, PDF_File_S* file);
long PDF_Xref_Trailer__Copy_ID(PDF_Xref_Trailer_S* section, PDF_Xref_Trailer_S* source,
                               PDF_File_S* file);

// Writing (pdf_sections_write.cpp).
// Size = this table's entry count plus the previous section's.
long PDF_Xref_Trailer__Set_Number_Of_Objects(PDF_Xref_Trailer_S* section, PDF_File_S* file);
// max(table length + trailer length, MinSize).
uint64_t PDF_Xref_Trailer__Length(PDF_Xref_Trailer_S* section, PDF_File_S* file);
uint64_t PDF_Xref_Trailer__Offset_Before_First_Entry(PDF_Xref_Trailer_S* section);
// Assigns the offsets of this section's objects and table from *offset on and
// links Prev and startxref along the chain.
long PDF_Xref_Trailer__Update_Offsets(PDF_Xref_Trailer_S* section, PDF_File_S* file,
                                      uint64_t* offset);
// Objects, table, trailer and padding up to MinSize; -9 when the total differs
// from PDF_Xref_Trailer__Length.
long PDF_Xref_Trailer__Write(PDF_Xref_Trailer_S* section, PDF_File_S* file, PDF_Write_Data_S* sink);
// Registers an object; registering it twice is a no-op. The table owns it then.
long PDF_Xref_Trailer__Add_Object(PDF_Xref_Trailer_S* section, PDF_File_S* file,
                                  PDF_Object_S* object);
// A value becomes a new indirect object of `kind`, registered in the main
// section. Consumes *value whatever the outcome; *out is null on failure.
long PdfXrefTrailerRegisterValue(PDF_File_S* file, PDF_Data_Object_S** value, int32_t kind,
                                 PDF_Object_S** out);
// The same for typed data (a dictionary, a stream...) of value kind
// `dataKind`; the data is consumed whatever the outcome.
long PdfXrefTrailerRegisterData(PDF_File_S* file, int32_t dataKind, void* data, int32_t kind,
                                PDF_Object_S** out);
// The object with this number (registered first, then through the
// cross-reference table), null when none.
PDF_Object_S* PDF_Xref_Trailer__Get_Object(PDF_Xref_Trailer_S* section, uint64_t number);
// The object with this file-wide ID (PDF_Object__ID), searched as by number; null when none.
PDF_Object_S* PdfXrefTrailerGetObjectById(PDF_Xref_Trailer_S* section, uint64_t id);
// Another registered object of equal kind and content, null when none.
PDF_Object_S* PDF_Xref_Trailer__Get_Object_By_Compare(PDF_Xref_Trailer_S* section,
                                                      PDF_Object_S* object);
bool PdfXrefTrailerContains(const PDF_Xref_Trailer_S* section, const PDF_Object_S* object);
// Unregisters the object (when registered) and deletes it with delete mode 2.
long PDF_Xref_Trailer__Remove_Object(PDF_Xref_Trailer_S* section, PDF_File_S* file,
                                     PDF_Object_S* object);
