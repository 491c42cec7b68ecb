// The cross-reference table: the register of a file's indirect objects. It maps
// object numbers to entries (offset, generation, type, object) kept in
// subsections of consecutive numbers, numbers new objects, renumbers and
// assigns write offsets before a write, and writes the objects together with
// the classic "xref" table. Reading tables from a file is in pdf_xref_read.cpp.
//
// Invariants: subsections are in ascending order of first number; an entry's
// number is its subsection's first number plus its position, except the hint
// stream's entry, which takes the number after all other entries of its
// subsection wherever it sits in the list.
#pragma once

#include <vector>

#include "file/pdf_xref_index.h"
#include "file/pdf_xref_objstm_pairs.h"
#include "support/pdf_types.h"

#define PDF_ERR_XREF_REMOVE_REFUSED \
    (-98L)                         /* object read from the file before references are linked */
#define PDF_ERR_XREF_OFFSET (-94L) /* an offset the 10-digit table field cannot hold */
#define PDF_ERR_XREF_STREAM (-71L) /* malformed cross-reference stream dictionary */

// Entry types.
enum : char {
    PDF_XREF_IN_USE = 'n',
    PDF_XREF_FREE = 'f',
    PDF_XREF_COMPRESSED = 'c',  // stored in an object stream
};

struct PDF_Xref_Entry_S {
    uint64_t offset;  // for 'c': the index inside the object stream
    uint16_t generation;
    uint64_t objectStream;  // 'c' only: the object stream's number
    char type;
    PDF_File_S* file;
    PDF_Object_S* object;  // owned; null for free entries
    PDF_Xref_Entry_S* previous;
    PDF_Xref_Entry_S* next;
    PDF_Xref_Subsection_S* subsection;  // the one it is linked into, or null
};

struct PDF_Xref_Subsection_S {
    uint64_t first;
    uint64_t count;
    PDF_Xref_Entry_S* firstEntry;
    PDF_Xref_Entry_S* lastEntry;
    PDF_Xref_Entry_S* cursor;  // iteration position
    PDF_Xref_Subsection_S* previous;
    PDF_Xref_Subsection_S* next;
    PDF_Object_S* hint;  // the hint stream of a linearised table, or null
    PDF_Xref_S* table;   // the one it is linked into, or null
    uint64_t version;    // counts changes of its entries and first number
};

struct PDF_Xref_S {
    PDF_Xref_Subsection_S* first;
    PDF_Xref_Subsection_S* last;
    PDF_Xref_Subsection_S* current;       // cursor of the iteration and of the last lookup
    PDF_Xref_Index_S index;               // lookup by number (pdf_xref_index.h)
    PDF_Xref_Objstm_Pairs_S objstmPairs;  // heads of object streams read (pdf_xref_objstm_pairs.h)
    // Where the last move put an entry into the first subsection, so the next
    // move to the number after it starts there (valid while `version` holds).
    struct {
        PDF_Xref_Subsection_S* subsection;
        PDF_Xref_Entry_S* entry;
        uint64_t number;
        uint64_t version;
        uint64_t stamp;  // PdfXrefEntriesStamp() then
    } moveCursor;
};

// Highest offset the written table can hold.
constexpr uint64_t PDF_XREF_MAX_OFFSET = 9999999999ull;

long PDF_Xref__New_Empty(PDF_Xref_S** out, PDF_File_S* file, bool zeroEntry);
long PDF_Xref__Delete(PDF_Xref_S** table, PDF_File_S* file);

// With an object, its number and generation are used and the type is 'n'.
// An object whose number is already in use is no error (nothing changes).
long PDF_Xref__Add_Object(PDF_Xref_S* table, PDF_File_S* file, PDF_Object_S* object,
                          uint64_t number, uint64_t offset, uint64_t generation, char type);
// PDF_Xref__Add_Object(table, file, objects[i], 0, 0, 0, 'n') for each in
// order, without walking the table for each. *added is the count done before
// the first failure (all on success).
long PdfXrefAddObjects(PDF_Xref_S* table, PDF_File_S* file, PDF_Object_S* const* objects,
                       size_t count, size_t* added);
// By file-wide ID when one is given, else by number; 'c' entries are resolved first.
PDF_Object_S* PDF_Xref__Get_Object(PDF_Xref_S* table, uint64_t number, uint64_t id);
uint64_t PDF_Xref__Get_Offset_Of_Object(PDF_Xref_S* table, PDF_Object_S* object, uint64_t number,
                                        uint64_t id);
// 1 when an 'n' or 'c' entry has the number (the object's when one is given); never for 0.
int PDF_Xref__Object_in_Use(PDF_Xref_S* table, uint64_t number, PDF_Object_S* object);
PDF_Object_S* PDF_Xref__Get_First_Object(PDF_Xref_S* table);
PDF_Object_S* PDF_Xref__Get_Next_Object(PDF_Xref_S* table);
uint64_t PDF_Xref__Number_Of_Objects(const PDF_Xref_S* table);
// Entries whose object has the object kind (when non-zero) or else the value
// kind, numbered from..to (0: no bound).
uint64_t PDF_Xref__Number_Of_Objects_Of_Type(PDF_Xref_S* table, int32_t objectKind,
                                             int32_t valueKind, uint64_t from, uint64_t to);
uint32_t PDF_Xref__Get_Object_Usage(PDF_Xref_S* table, uint64_t id);
PDF_Object_S* PDF_Xref__Get_Object_By_Compare(PDF_Xref_S* table, PDF_Object_S* object);
PDF_Object_S* PDF_Xref__Find_Dictionary(PDF_Xref_S* table, const char* type, const char* subtype);
// The entry holding the number, or null.
PDF_Xref_Entry_S* PdfXrefFindEntry(PDF_Xref_S* table, uint64_t number,
                                   PDF_Xref_Subsection_S** subsection);

// Editing (pdf_xref_edit.cpp).
long PDF_Xref__Remove_Object(PDF_Xref_S* table, PDF_File_S* file, PDF_Object_S* object, bool force);
long PDF_Xref__Move_Object(PDF_Xref_S* target, PDF_Xref_S* source, PDF_Object_S* object,
                           uint64_t number);
long PDF_Xref__Merge(PDF_Xref_S* table, PDF_Xref_S* other);
long PDF_Xref__Concat_Xref_Sections(PDF_Xref_S* table, PDF_File_S* file);
// Returns the next free number, 0 on failure.
uint64_t PDF_Xref__Update_Object_Numbers(PDF_Xref_S* table, uint64_t first);
long PDF_Xref__Cleanup(PDF_Xref_S* table, PDF_File_S* file);
long PDF_Xref__Remove_Xref_Streams_And_Object_Streams(PDF_Xref_S* table, PDF_File_S* file,
                                                      bool* removed);
long PDF_Xref__Include_References(PDF_Xref_S* table, PDF_File_S* file);
long PDF_Xref__Clear_Object_Access(PDF_Xref_S* table);
long PDF_Xref__Reset_Pages_Using_Objects(PDF_Xref_S* table);
long PDF_Xref__Set_HintObject(PDF_Xref_S* table, PDF_Object_S* hint);

// Stream passes (pdf_xref_streams_pass.cpp); entry 0 of a table starting at 0
// is skipped. Compression leaves XMP metadata streams alone.
long PDF_Xref__Uncompress_Streams(PDF_Xref_S* table);
long PDF_Xref__Compress_Streams(PDF_Xref_S* table);
// The highest version code any object requires; an object answering 0 counts as `defaultVersion`.
int PDF_Xref__Max_PDF_Version(PDF_Xref_S* table, int defaultVersion);

// Writing (pdf_xref_write.cpp).
long PDF_Xref__Update_Offsets(PDF_Xref_S* table, PDF_File_S* file, uint64_t* offset, uint64_t gap,
                              uint64_t* sectionOffset);
uint64_t PDF_Xref__Length(const PDF_Xref_S* table);
uint64_t PDF_Xref__Offset_Before_First_Entry(const PDF_Xref_S* table);
long PDF_Xref__Write(PDF_Xref_S* table, PDF_File_S* file, PDF_Write_Data_S* sink, uint64_t offset,
                     uint64_t* written);

// Reading (pdf_xref_read.cpp). An entry that does not lead to the header of
// its own object (its offset starts no header, or another object's; its type
// letter is neither n nor f; it cannot be read at all) takes the header of its
// number and generation found near its offset, as the repair level allows.
// When none is near and `lost` is given, the entry goes there for one search
// of the whole file once every section is read (PDF_Xref__Place_Lost_Objects);
// without `lost` it is told missing at once.
enum class PdfXrefLostReason : uint8_t {
    kNoHeader,     // the offset starts no object
    kOtherObject,  // the offset starts the header of another object (`standing`)
    kLetter,       // the type letter (`letter`) is neither n nor f
    kUnreadable,   // the entry is of another form: its offset and generation are unknown
};
struct PdfXrefLostEntry {
    uint64_t number;
    uint64_t generation;
    uint64_t listed;  // the offset the table gives
    bool first;       // the first entry of a subsection of the newest table
    PdfXrefLostReason reason = PdfXrefLostReason::kNoHeader;
    uint64_t standing = 0;  // kOtherObject: the number of the object at `listed`
    char letter = 'n';      // kLetter
};
// The object of `missing` from the header of its number and generation nearest
// its listed offset (at most kPdfHeaderNear bytes away), told as a repair;
// null when none is there. *offset becomes where it starts.
PDF_Object_S* PdfXrefObjectNear(PDF_File_S* file, PDF_Read_Data_S* source,
                                const PdfXrefLostEntry& missing, uint64_t* offset);
// Tells that the object of an entry is found nowhere in the file.
void PdfXrefTellMissing(PDF_File_S* file, uint64_t number, bool first);
// The number's entry (made when there is none) takes `object`, read from its
// header at `offset`, in the record the entry holds when it holds one (a
// reference may hold it). The object is released on failure.
long PdfXrefPlaceFound(PDF_Xref_S* table, PDF_File_S* file, PDF_Object_S* object, uint64_t number,
                       uint64_t generation, uint64_t offset);
long PDF_Xref__Read_Xref_Key(PDF_Xref_S* table, PDF_Read_Data_S* source, uint64_t offset);
long PDF_Xref__Read_Last_Xref(PDF_Xref_S* table, PDF_File_S* file, PDF_Read_Data_S* source,
                              uint64_t offset, std::vector<PdfXrefLostEntry>* lost = nullptr);
long PDF_Xref__Read_Prev_Xref(PDF_Xref_S* table, PDF_File_S* file, PDF_Read_Data_S* source,
                              uint64_t offset, std::vector<PdfXrefLostEntry>* lost = nullptr);
// Looks for the lost entries' headers in the `length` bytes of the data, in
// one pass: the last header of an entry's number and generation (of its
// number alone when the entry could not be read) gives its object. One found
// nowhere is told missing; an older table's entry then leaves what an even
// older one holds for its number.
long PDF_Xref__Place_Lost_Objects(PDF_Xref_S* table, PDF_File_S* file, PDF_Read_Data_S* source,
                                  uint64_t length, const std::vector<PdfXrefLostEntry>& lost);
long PDF_Xref__Repair_ObjectNumberZero(PDF_Xref_S* table, PDF_File_S* file);

// Adds the entries of a cross-reference stream (pdf_xref_stream.cpp). Widths
// above 8 bytes are refused (-71); numbers already present are kept. An
// in-use entry that does not lead to its object is treated as in a classic
// table above repair level 0 (`lost` as there); at level 0 one whose offset
// starts no header fails the stream (-93).
long PDF_Xref__Read_XrefStream(PDF_Xref_S* table, PDF_Stream_S* stream, PDF_File_S* file,
                               PDF_Read_Data_S* source,
                               std::vector<PdfXrefLostEntry>* lost = nullptr);
// Fills a 'c' entry's object from its object stream, which must be an in-use
// entry of `table` other than the entry itself; 0 for other types.
long PdfXrefEntryReadFromObjectStream(PDF_Xref_S* table, PDF_Xref_Entry_S* entry);

// Internal helpers shared by the table's sources.
// Changes whenever any table deletes an entry: an object's remembered entry
// (PDF_Object_S::xrefEntry) counts only while this is the stamp it was taken at.
uint64_t PdfXrefEntriesStamp();
uint64_t PdfXrefEntryNumber(const PDF_Xref_Subsection_S* subsection, const PDF_Xref_Entry_S* entry);
long PdfXrefNewEntry(PDF_Xref_Entry_S** out, PDF_File_S* file, PDF_Object_S* object,
                     uint64_t offset, uint64_t generation, char type);
void PdfXrefDeleteEntry(PDF_Xref_Entry_S** entry, PDF_File_S* file);
long PdfXrefNewSubsection(PDF_Xref_Subsection_S** out, PDF_File_S* file, uint64_t first);
void PdfXrefInsertSubsection(PDF_Xref_S* table, PDF_Xref_Subsection_S* subsection);
void PdfXrefUnlinkSubsection(PDF_Xref_S* table, PDF_Xref_Subsection_S* subsection);
void PdfXrefAppendEntry(PDF_Xref_Subsection_S* subsection, PDF_Xref_Entry_S* entry);
void PdfXrefPrependEntry(PDF_Xref_Subsection_S* subsection, PDF_Xref_Entry_S* entry);
void PdfXrefUnlinkEntry(PDF_Xref_Subsection_S* subsection, PDF_Xref_Entry_S* entry);
