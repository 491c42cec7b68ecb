// Stream values: a dictionary and a run of bytes that stay in the input source
// until first needed.
#pragma once

#include "support/pdf_types.h"

struct PDF_Filter_S;

struct PDF_Stream_S {
    PDF_Data_Object_S* owner;      // wrapping value, not owned
    PDF_Dictionary_S* dictionary;  // owned; always carries Length
    unsigned char* data;           // owned; null while the bytes are still in the source
    uint64_t dataLength;           // bytes in `data`, or still to be read from the source
    PDF_Context_S* file;
    PDF_Read_Data_S* source;  // one reference held; null once loaded
    uint64_t dataOffset;      // absolute offset of the first byte in the source
    bool decrypted;
    // The indirect object the stream was read or made as, so that a refusal
    // can name it; 0 for a stream not (yet) an object's value.
    uint64_t number;
    uint64_t generation;
};

// Stream status codes are in pdf/pdf.h: public entries pass them on.

long PDF_Stream__New_Empty(PDF_Stream_S** out, PDF_Context_S* context);
long PDF_Stream__New_Copy(PDF_Stream_S** out, PDF_Context_S* context, PDF_Stream_S* source,
                          int32_t mode, bool follow);
long PDF_Stream__Finish_Copy(PDF_Stream_S* stream);
// A stream whose `length` bytes come from the callback at offsets 0 onwards,
// with Filter and DecodeParms from the descriptors; loaded at once with readNow.
long PDF_Stream__New_Set(PDF_Stream_S** out, PDF_Context_S* context, PDF_Callback_Read callback,
                         void* user, uint64_t length, const PDF_Filter_S* descriptors,
                         uint64_t count, bool readNow);
long PDF_Stream__SetByRead(PDF_Stream_S* stream, PDF_Callback_Read callback, void* user,
                           uint64_t length, const PDF_Filter_S* descriptors, uint64_t count,
                           bool readNow);
// Reads a dictionary and, when "stream" follows, a stream whose bytes stay in
// the source. Exactly one of *stream and *dictionary is set on success. Data
// whose Length is not followed by "endstream", or that has no usable Length
// (none, no byte count, or a reference to no object), ends at the keyword from
// repair level 3 on, told as a repair; it is refused (0, with a message) where
// no keyword follows, or where the searches for keywords in this source have
// read it four times over (a hostile file of many such streams).
long PDF_Stream_Or_Dictionary__New_Read(PDF_Stream_S** stream, PDF_Dictionary_S** dictionary,
                                        PDF_Context_S* context, PDF_Read_Data_S* source,
                                        uint64_t offset);
// How many streams this thread refused with a message of their own while
// reading (their Length leads nowhere), so a reader above need not add one.
size_t PdfStreamRefusalsTold();
long PDF_Stream__Delete(PDF_Stream_S** stream, int32_t mode);

PDF_Dictionary_S* PDF_Stream__Dictionary(const PDF_Stream_S* stream);
// The dictionary a dictionary value holds, or a stream value's own; null for
// any other value.
PDF_Dictionary_S* PdfStreamOrDictionaryEntries(const PDF_Data_Object_S* value);
PDF_Data_Object_S* PDF_Stream__Get_Value(PDF_Stream_S* stream, const char* key);
long PDF_Stream__Set_Value(PDF_Stream_S* stream, const char* key, PDF_Data_Object_S* value);
long PDF_Stream__Set_Number(PDF_Stream_S* stream, const char* key, int fractionDigits,
                            double value);
long PDF_Stream__Set_Name(PDF_Stream_S* stream, const char* key, const char* name);
long PDF_Stream__Set_Boolean(PDF_Stream_S* stream, const char* key, bool value);
long PDF_Stream__Set_Reference(PDF_Stream_S* stream, const char* key, PDF_Object_S* object);
long PDF_Stream__Delete_Value(PDF_Stream_S* stream, const char* key);
PDF_Name_S* PDF_Stream__Type(PDF_Stream_S* stream);
PDF_Name_S* PDF_Stream__Subtype(PDF_Stream_S* stream);

// What messages about the stream call it: "object 12 0", or "a stream" for
// one that is no object's value. At most 48 bytes with the terminator.
void PdfStreamSubject(const PDF_Stream_S* stream, char* text, size_t size);

uint64_t PDF_Stream__Stream_Length(const PDF_Stream_S* stream);
uint64_t PDF_Stream__Length(PDF_Stream_S* stream, PDF_Context_S* context, PDF_Object_S* owner);
uint64_t PDF_Stream__Stream_Offset(PDF_Stream_S* stream);
int PDF_Stream__Version(const PDF_Stream_S* stream);

// Brings the bytes into memory (see the status codes above).
long PdfStreamLoad(PDF_Stream_S* stream);
// Copies the still-encoded bytes into a buffer of Stream_Length bytes.
long PDF_Stream__Get_Stream(PDF_Stream_S* stream, unsigned char* buffer);
// Replaces the bytes (copied) and the filters; Filter and DecodeParms are dropped.
long PDF_Stream__Set_Stream(PDF_Stream_S* stream, const unsigned char* bytes, uint64_t length);
// Takes over an allocator block as the stream's bytes and sets Length. The
// block is the stream's even when setting Length fails (-7).
long PdfStreamAdoptData(PDF_Stream_S* stream, unsigned char* data, uint64_t length);
// As PDF_Stream__Set_Stream, taking over an allocator block (null when the
// length is 0) instead of copying; on failure the stream is unchanged and the
// block stays the caller's.
long PdfStreamReplaceData(PDF_Stream_S* stream, unsigned char* data, uint64_t length);
// Editing of the decoded content (Flate and LZW stages are removed first; any
// other filter refuses with -107).
long PDF_Stream__Append_Stream(PDF_Stream_S* stream, const unsigned char* bytes, uint64_t length);
long PDF_Stream__Insert(PDF_Stream_S* stream, uint64_t position, const unsigned char* bytes,
                        uint64_t length);
// Inserts the bytes after every pattern followed (blanks between) by the keyword.
long PDF_Stream__Insert_After(PDF_Stream_S* stream, const unsigned char* pattern,
                              uint64_t patternLength, const unsigned char* keyword,
                              uint64_t keywordLength, const unsigned char* bytes, uint64_t length);
// Occurrences of the pattern (followed by whitespace with the flag); -1 when decoding fails.
long PDF_Stream__Find_All(PDF_Stream_S* stream, const unsigned char* pattern,
                          uint64_t patternLength, bool whitespace);
int PDF_Stream__Compare(PDF_Stream_S* a, PDF_Stream_S* b);
long PDF_Stream__Write(PDF_Stream_S* stream, PDF_Context_S* context, PDF_Object_S* owner,
                       PDF_Write_Data_S* sink, uint64_t offset, uint64_t* length);

long PDF_Stream__Link_References(PDF_Stream_S* stream, PDF_Context_S* context);
int PDF_Stream__References_Object(PDF_Stream_S* stream, uint64_t objectId, bool deep,
                                  bool walkMark);
long PDF_Stream__Include_References(PDF_Stream_S* stream, PDF_Context_S* context, uint64_t ownerId);
long PDF_Stream__Add_Referenced_To_Xref(PDF_Stream_S* stream, PDF_Context_S* context, int32_t mode);
uint32_t PDF_Stream__Get_Usage_Of_ID(PDF_Stream_S* stream, uint64_t objectId);
long PDF_Stream__Set_Data_Object(PDF_Stream_S* stream, PDF_Data_Object_S* owner);
PDF_Data_Object_S* PDF_Stream__Get_Data_Object(const PDF_Stream_S* stream);
