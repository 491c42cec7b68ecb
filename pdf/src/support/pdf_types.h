// Record types and value kinds shared by every internal module of the PDF library.
#pragma once

#include <pdf/pdf.h>

#include <cstddef>
#include <cstdint>

struct PDF_Memory_S;
struct PDF_Message_S;
struct PDF_Read_Data_S;
struct PDF_Write_Data_S;
struct PDF_Context_S;  // support/pdf_context.h
struct PDF_File_S;
struct PDF_Data_Object_S;
struct PDF_Number_S;
struct PDF_String_S;
struct PDF_Boolean_S;
struct PDF_Reference_S;
struct PDF_Array_S;
struct PDF_Dictionary_S;
struct PDF_Object_S;
struct PDF_Stream_S;
struct PDF_Xref_Trailer_S;

// A name is a string of kind 0.
using PDF_Name_S = PDF_String_S;

enum PDF_Data_Object_Type : int32_t {
    PDF_DATA_NONE = 0,  // what kind queries answer for a missing value
    PDF_DATA_NULL = 1,
    PDF_DATA_REFERENCE = 2,
    PDF_DATA_BOOLEAN = 3,
    PDF_DATA_NUMBER = 4,
    PDF_DATA_STRING = 5,
    PDF_DATA_NAME = 6,
    PDF_DATA_ARRAY = 7,
    PDF_DATA_DICTIONARY = 8,
    PDF_DATA_STREAM = 9,
};

enum PDF_String_Type : int32_t {
    PDF_STRING_PLAIN = 0,
    PDF_STRING_LITERAL = 1,
    PDF_STRING_HEX = 2,
};

enum PDF_Delete_Mode : int32_t {
    PDF_DELETE_RELEASE = 0,  // a deleted reference removes its count from its target
    PDF_DELETE_KEEP = 1,     // targets untouched
    PDF_DELETE_COLLECT = 2,  // a target whose count drops to 0 is deleted too
};

enum PDF_Copy_Mode : int32_t {
    PDF_COPY_PLAIN = 0,
    PDF_COPY_ANNOTATION = 1,
    PDF_COPY_KEEP_PAGES = 3,
    PDF_COPY_SHALLOW = 4,
};

// Kinds of indirect objects; values 1 to 9 are the value kinds.
enum PDF_Object_Type : int32_t {
    PDF_OBJECT_NONE = 0,
    PDF_OBJECT_STREAM = 9,
    PDF_OBJECT_OBJSTM = 10,
    PDF_OBJECT_XREF = 11,
    PDF_OBJECT_CATALOG = 12,
    PDF_OBJECT_INFO = 13,
    PDF_OBJECT_METADATA = 14,
    PDF_OBJECT_ENCRYPT = 15,
    PDF_OBJECT_PAGES = 16,
    PDF_OBJECT_PAGE = 17,
    PDF_OBJECT_CONTENT = 18,
    PDF_OBJECT_FILESPEC = 20,
    PDF_OBJECT_IMAGE = 21,
    PDF_OBJECT_FORM = 22,
    PDF_OBJECT_OCG = 24,
    PDF_OBJECT_OCMD = 25,
    PDF_OBJECT_FONT = 26,
    PDF_OBJECT_FONT_DESCRIPTOR = 27,
};

// Bits of PDF_Object_Usage.
enum : uint32_t {
    PDF_USAGE_THUMB = 1,
    PDF_USAGE_MASK = 2,
};
