// The linearisation parameter dictionary and the hint stream of a linearised
// file: the record the layout builder fills, the tables computed from it and
// written bit by bit into the hint stream, and readers that decode the tables
// again (for checks of written files).
//
// Calling order (the layout builder): PDF_Hint_Data__New; once after the
// objects are numbered Set_Shared_Objects, Set_Pages,
// Set_Shared_Object_References, Set_Thumbnails and, when the form group has
// objects, Set_AcroForm_References; then PDF_Hint_Data__Update on every pass
// of the layout loop; PDF_Hint_Data__Delete at the end.
//
// Object runs: every group of the record is a run of consecutive object
// numbers. Page 0's run starts at its page object and ends before E, less
// any parameter or hint stream object numbered at its end; pages 1.. run from
// their page object to the next page object, the last one to the first shared
// object. Lengths are the objects' written lengths (PDF_Object__Length),
// locations their offsets less the hint stream's length when they lie after
// the hint stream.
#pragma once

#include <cstdint>
#include <vector>

#include "support/pdf_types.h"

// Kinds of the two indirect objects of a linearised file.
enum : int32_t {
    PDF_OBJECT_LINEAR_PARAMS = 29,
    PDF_OBJECT_HINT_STREAM = 30,
};

// The parameter dictionary's values. P is written only when non-zero.
struct PDF_Linear_Params_S {
    double version;            // /Linearized, written with one fraction digit
    uint64_t fileLength;       // /L
    uint64_t hintOffset;       // first element of /H
    uint64_t hintLength;       // second element of /H
    uint64_t firstPageObject;  // /O
    uint64_t firstPageEnd;     // /E
    uint64_t pageCount;        // /N
    uint64_t mainTableOffset;  // /T
    uint64_t firstPageIndex;   // /P
};

// A run of objects described by a generic hint table. The caller sets the
// first object number, the count and the length; Update sets the location.
// A group without objects has no table.
struct PDF_Hint_Group_S {
    uint64_t firstObject;
    uint64_t objectCount;
    uint64_t location;
    uint64_t length;
};

// The form's run with the shared objects it uses (extended generic table).
struct PDF_Hint_Form_Group_S {
    PDF_Hint_Group_S group;
    uint64_t sharedReferenceCount;  // computed
    uint64_t identifierBits;        // computed
    uint64_t* identifiers;          // computed, owned; indices into the shared table
};

// Writes bits most significant first through a 256-byte buffer that is
// flushed into a growing block of the file's allocator.
struct PDF_Hint_Bit_Writer_S {
    unsigned char buffer[256];
    uint8_t byteIndex;    // next byte of the buffer
    uint8_t bitPosition;  // 7: the next bit is the byte's most significant
    PDF_Memory_S* memory;
    unsigned char* output;  // owned; bytes flushed so far
    uint64_t outputLength;
    uint64_t outputCapacity;
    long status;  // the first failure; later writes do nothing
};

// The hint data record. Arrays are owned and sized by the page count (n) or
// the number of shared entries; "caller" marks what the layout builder fills.
struct PDF_Hint_Data_S {
    PDF_File_S* file;         // New; not owned
    PDF_Object_S* catalog;    // New
    PDF_Object_S* pageTree;   // New
    PDF_Object_S* outlines;   // New; may be null
    PDF_Object_S* firstPage;  // New
    uint64_t firstPageEnd;    // caller: E, one past the first-page section's last number
    uint64_t sharedEntries;
    uint64_t thumbnailCount;  // caller: pages with a thumbnail
    uint64_t pageCount;       // New
    // Page offset table header.
    uint64_t firstPageLocation;
    uint64_t leastPageLength;
    uint64_t pageLengthBits;
    uint64_t leastObjectsPerPage;
    uint64_t objectCountBits;
    uint64_t leastContentOffset;  // stays 0
    uint64_t contentOffsetBits;   // stays 0
    uint64_t leastContentLength;  // stays 0
    uint64_t contentLengthBits;   // the page length bits
    uint64_t sharedReferenceBits;
    uint64_t sharedIdentifierBits;
    uint64_t numeratorBits;  // 1
    uint64_t denominator;    // 1
    // Per page, in page order.
    PDF_Object_S** pages;             // New
    uint64_t* pageLengths;            // [n]
    uint64_t* objectsPerPage;         // [n]
    uint64_t* sharedReferenceCounts;  // [n]
    // Page i's shared identifiers (table indices, ascending) are
    // sharedIdentifiers[sharedReferenceStarts[i] .. + sharedReferenceCounts[i]);
    // their numerators are all 0 and the content offsets too, so neither is kept.
    uint64_t* sharedReferenceStarts;  // [n]
    uint64_t* sharedIdentifiers;      // [sum of the counts]
    // Shared object table.
    uint64_t firstSharedObject;  // caller: first number of the shared section
    uint64_t sharedObjectCount;  // caller: objects of the shared section
    uint64_t firstSharedLocation;
    uint64_t firstPageEntries;  // page 0's run
    uint64_t groupObjectBits;   // 0: one object per group
    uint64_t leastGroupLength;
    uint64_t groupLengthBits;
    PDF_Object_S** sharedObjects;  // [sharedEntries]
    uint64_t* sharedLengths;       // [sharedEntries]
    // Thumbnail table.
    uint64_t firstThumbnailLocation;
    uint64_t firstThumbnail;  // caller
    uint64_t lackingBits;
    uint64_t leastThumbnailLength;
    uint64_t thumbnailLengthBits;
    uint64_t leastThumbnailObjects;
    uint64_t thumbnailObjectBits;
    uint64_t firstThumbnailShared;  // caller: the number after the last thumbnail object
    uint64_t thumbnailSharedLocation;
    uint64_t thumbnailSharedCount;  // up to the next group that has objects, or the end
    uint64_t thumbnailSharedLength;
    uint64_t* thumbnailObjects;  // caller: [n], objects of each thumbnail in thumbnail order
    uint64_t* thumbnailLengths;  // [n]
    uint64_t* lackingCounts;     // caller: [n], pages without thumbnail before each thumbnail
    // Generic groups (caller: first, count, length).
    PDF_Hint_Group_S outlineGroup;
    PDF_Hint_Group_S namedDestinationGroup;
    PDF_Data_Object_S* formValue;  // caller: the catalog's AcroForm value
    PDF_Hint_Form_Group_S formGroup;
    PDF_Hint_Group_S threadGroup;
    // Caller: where the catalog's remaining objects start (0: none); it bounds
    // the thumbnail shared objects when no group follows them.
    uint64_t otherObjectsStart;
    // Caller, optional: the number after the last thumbnail shared object;
    // 0 lets Set_Thumbnails find it from the groups above.
    uint64_t thumbnailSharedEnd;
    PDF_Stream_S* hintStream;  // PDF_Hint_Stream_Object__New
    PDF_Object_S* hintObject;  // its object, for its offset
    PDF_Hint_Bit_Writer_S writer;
};

// A new indirect object of kind 29 with an empty dictionary, generation 0; null on failure.
PDF_Object_S* PDF_Linear_Params_Object__New(PDF_File_S* file, uint64_t number);
// Writes Linearized, L, H, O, E, N, T and P (non-zero only) in that order;
// -93 when the object's value is not a dictionary.
long PDF_Linear_Params_Object__Set_Params(PDF_Object_S* object, PDF_File_S* file,
                                          const PDF_Linear_Params_S* params);
// Reads the entries back; -500 for a null argument, -93 for a missing or
// mistyped entry.
long PDF_Linear_Params_Object__Get_Params(PDF_Object_S* object, PDF_Linear_Params_S* params);

// A new indirect object of kind 30 with an empty stream, recorded in the hint
// data; null on failure.
PDF_Object_S* PDF_Hint_Stream_Object__New(PDF_Hint_Data_S* hints, PDF_File_S* file,
                                          uint64_t number);

// Clears the record and fills catalog, page tree, outlines, first page, the
// page count and the pages; allocates the per-page arrays. 0; -7 out of
// memory; -500 without catalog, page tree or first page.
long PDF_Hint_Data__New(PDF_Hint_Data_S* hints, PDF_File_S* file);
// Releases the arrays and clears the record; 0 or the first release failure.
long PDF_Hint_Data__Delete(PDF_Hint_Data_S* hints, PDF_File_S* file);
// Shared table entries: page 0's run, then the shared section.
long PDF_Hint_Data__Set_Shared_Objects(PDF_Hint_Data_S* hints, PDF_File_S* file);
// Object counts, lengths and the page offset header. Locations depend on the
// hint stream's length and are set by Update on every pass.
long PDF_Hint_Data__Set_Pages(PDF_Hint_Data_S* hints, PDF_File_S* file);
// Per page other than page 0: the shared entries reachable from the page.
long PDF_Hint_Data__Set_Shared_Object_References(PDF_Hint_Data_S* hints);
long PDF_Hint_Data__Set_Thumbnails(PDF_Hint_Data_S* hints, PDF_File_S* file);
// The shared entries reachable from the form value; -7 out of memory.
long PDF_Hint_Data__Set_AcroForm_References(PDF_Hint_Data_S* hints, PDF_File_S* file);
// Recomputes lengths and locations and rewrites the hint stream: the tables
// in the order page offset, S, T, O, A, V, E, each entry the offset of its
// table in the decoded data; Flate-compressed from 50 bytes on.
long PDF_Hint_Data__Update(PDF_Hint_Data_S* hints, PDF_File_S* file, uint64_t hintLength);

// The bit writer. Widths above 32 give -500 (recorded in the writer).
void PdfHintBitWriterStart(PDF_Hint_Bit_Writer_S* writer, PDF_Memory_S* memory);
long PdfHintBitWriterPut(PDF_Hint_Bit_Writer_S* writer, uint64_t value, unsigned bits);
// Zero bits up to the next byte boundary.
long PdfHintBitWriterPad(PDF_Hint_Bit_Writer_S* writer);
// Pads, flushes the buffer and leaves the bytes in output/outputLength.
long PdfHintBitWriterFinish(PDF_Hint_Bit_Writer_S* writer);
void PdfHintBitWriterRelease(PDF_Hint_Bit_Writer_S* writer);

// Readers over decoded hint stream data. Every count, width (0..32) and
// offset is checked against the data; bad data gives -93 and a cleared result.
struct PDF_Hint_Page_Entry_S {
    uint64_t objectCount;
    uint64_t pageLength;
    uint64_t contentLength;
    std::vector<uint64_t> sharedIdentifiers;
    std::vector<uint64_t> numerators;
};
struct PDF_Hint_Shared_Entry_S {
    uint64_t groupLength;
    bool signature;
    uint64_t objectCount;
};
struct PDF_Hint_Thumbnail_Entry_S {
    uint64_t lacking;
    uint64_t objectCount;
    uint64_t length;
};
struct PDF_Hint_Tables_S {
    // Page offset table: the 13 header items, then the pages.
    uint64_t pageHeader[13];
    std::vector<PDF_Hint_Page_Entry_S> pages;
    bool hasShared;
    uint64_t sharedHeader[7];
    std::vector<PDF_Hint_Shared_Entry_S> shared;
    bool hasThumbnails;
    uint64_t thumbnailHeader[12];
    std::vector<PDF_Hint_Thumbnail_Entry_S> thumbnails;
    bool hasOutlines, hasThreads, hasDestinations, hasForm;
    PDF_Hint_Group_S outlines, threads, destinations, form;
    uint64_t formSharedCount;
    uint64_t formIdentifierBits;
    std::vector<uint64_t> formIdentifiers;
};
// Table offsets as the hint stream dictionary gives them; -1 for absent entries.
struct PDF_Hint_Offsets_S {
    int64_t shared, thumbnails, outlines, threads, form, destinations;
};
// Decodes every table present. `pageCount` is /N of the parameter dictionary.
long PdfHintTablesRead(const unsigned char* data, uint64_t length, uint64_t pageCount,
                       const PDF_Hint_Offsets_S* offsets, PDF_Hint_Tables_S* tables);
// The offsets from a hint stream dictionary (S, T, O, A, V, E); -93 for a
// negative or non-integer entry.
long PdfHintOffsetsRead(PDF_Dictionary_S* dictionary, PDF_Hint_Offsets_S* offsets);
