// The scalar values: null, boolean, number, string and name. Each is read from
// an input source in its exact textual form, kept as written, and written back.
// Readers return the bytes consumed (leading whitespace included) or 0 when the
// bytes are not of their form; they never report a message for a mismatch.
#pragma once

#include "support/pdf_types.h"

struct PDF_Boolean_S {
    unsigned char value;  // 1 true, 0 false
};

// `value` is what every reader of a number's magnitude takes; an integer the
// double cannot hold is also held exactly, and is written from that.
struct PDF_Number_S {
    PDF_Data_Object_S* owner;  // back link, not owned
    double value;              // integers too, as the nearest double
    int8_t fractionDigits;     // 0: integer; n: at most n digits after the point (max 10)
    bool readAsReal;           // read with a point: written with one, whatever its fraction
    bool exact;                // an integer held in `integer` too, and written from it
    bool big;                  // an integer beyond 64 bits, written from `digits`
    int64_t integer;
    // The text of an integer beyond 64 bits: its sign and digits, 0-terminated;
    // owned, kept until the number is deleted even when `big` is cleared.
    char* digits;
};

// Content is held in its written form: a literal string keeps exactly the bytes
// between its outer parentheses, a hex string the bytes between < and >, a name
// its bytes after the slash with #xx unchanged.
struct PDF_String_S {
    PDF_Data_Object_S* owner;  // back link, not owned
    unsigned char* buffer;     // owned, always 0-terminated after the content
    int32_t kind;              // PDF_String_Type
    uint64_t capacity;
    uint64_t length;
    bool decrypted;
};

// Null
long PDF_Null__New_Read(PDF_Read_Data_S* source, uint64_t offset);

// Boolean
long PDF_Boolean__New(PDF_Boolean_S** out, PDF_Context_S* context, unsigned char value);
long PDF_Boolean__New_Read(PDF_Boolean_S** out, PDF_Context_S* context, PDF_Read_Data_S* source,
                           uint64_t offset);
long PDF_Boolean__New_Copy(PDF_Boolean_S** out, PDF_Context_S* context,
                           const PDF_Boolean_S* source);
long PDF_Boolean__Set(PDF_Boolean_S* boolean, long value);
unsigned char PDF_Boolean__Get(const PDF_Boolean_S* boolean);
uint64_t PDF_Boolean__Length(const PDF_Boolean_S* boolean);
int PDF_Boolean__Compare(const PDF_Boolean_S* a, const PDF_Boolean_S* b);
long PDF_Boolean__Write(const PDF_Boolean_S* boolean, PDF_Write_Data_S* sink, uint64_t offset,
                        uint64_t* length);
long PDF_Boolean__Delete(PDF_Boolean_S** boolean, PDF_Context_S* context);

// Number
// Integers read or set are written with the digits they were read with, also
// beyond the 2^53 a double holds and beyond 64 bits; arithmetic on a number
// (Inc, Dec, Inc_Inverted) stays exact within 64 bits.
long PDF_Number__New(PDF_Number_S** out, PDF_Context_S* context, int fractionDigits, double value);
long PDF_Number__New_Read(PDF_Number_S** out, PDF_Context_S* context, PDF_Read_Data_S* source,
                          uint64_t offset);
// PDF_Number__New_Read for the value reader. From repair level 2 a token that
// starts as a number does (a sign, a digit or a point) but is none is read as
// other readers take it where they agree, told as a repair: a repeated minus
// ("--200") as one, minus signs among the fraction's digits ("4.-2") passed
// over. 0 when no number can be made of what stands at `offset`.
long PdfNumberReadRepairing(PDF_Number_S** out, PDF_Context_S* context, PDF_Read_Data_S* source,
                            uint64_t offset);
// For the readers of arrays and dictionaries, where no value could be read
// at `offset`: from repair level 2, a token there that starts as a number
// but is none (nor one PdfNumberReadRepairing could make out) is told as a
// repair and read as null, costing itself alone. Returns the bytes it takes,
// whitespace before it included; 0 when there is no such token.
long PdfNumberSkipMalformed(PDF_Context_S* context, PDF_Read_Data_S* source, uint64_t offset);
// Makes `number` an integer beyond 64 bits written as its sign and `count`
// digits (which must not start with 0); -7 with a message when the text cannot
// be allocated, the number then unchanged but for losing earlier digits.
long PdfNumberSetDigits(PDF_Number_S* number, PDF_Context_S* context, bool negative,
                        const char* digits, size_t count);
long PDF_Number__New_Copy(PDF_Number_S** out, PDF_Context_S* context, const PDF_Number_S* source);
long PDF_Number__Set_Integer(PDF_Number_S* number, int64_t value);
long PDF_Number__Set_UInteger(PDF_Number_S* number, uint64_t value);
long PDF_Number__Set_Floating(PDF_Number_S* number, int fractionDigits, double value);
long PDF_Number__Inc(PDF_Number_S* number);
long PDF_Number__Dec(PDF_Number_S* number);
long PDF_Number__Inc_Inverted(PDF_Number_S* number);
// Truncated toward zero; values beyond the target range saturate, NaN gives 0.
int64_t PDF_Number__Get_Integer(const PDF_Number_S* number);
uint64_t PDF_Number__Get_UInteger(const PDF_Number_S* number);
double PDF_Number__Get_Floating(const PDF_Number_S* number);
int PDF_Number__Get_Decimal(const PDF_Number_S* number);
uint64_t PDF_Number__Length(const PDF_Number_S* number);
long PDF_Number__Write(const PDF_Number_S* number, PDF_Write_Data_S* sink, uint64_t offset,
                       uint64_t* length, bool limit);
long PDF_Number__Write_To_Buffer(const PDF_Number_S* number, char* buffer, size_t size, bool limit);
int PDF_Number__Compare(const PDF_Number_S* a, const PDF_Number_S* b);
long PDF_Number__Delete(PDF_Number_S** number, PDF_Context_S* context);
long PDF_Number__Set_Data_Object(PDF_Number_S* number, PDF_Data_Object_S* owner);
PDF_Data_Object_S* PdfNumberGetDataObject(const PDF_Number_S* number);

// String
long PDF_String__New(PDF_String_S** out, PDF_Context_S* context, const unsigned char* bytes,
                     int32_t kind, uint64_t length, bool escape);
long PDF_String__Set(PDF_String_S* string, PDF_Context_S* context, const unsigned char* bytes,
                     int32_t kind, uint64_t length, bool escape);
long PDF_String__Add(PDF_String_S* string, PDF_Context_S* context, const unsigned char* bytes,
                     uint64_t count);
long PDF_String__Add_String(PDF_String_S* string, PDF_Context_S* context, const PDF_String_S* other,
                            bool delimiters);
const unsigned char* PDF_String__Get(const PDF_String_S* string);
int32_t PDF_String__Get_Type(const PDF_String_S* string);
uint64_t PDF_String__Length_Plain(const PDF_String_S* string);
long PDF_String__Get_Buffer(const PDF_String_S* string, const unsigned char** buffer,
                            uint64_t* length, int32_t* kind);
uint64_t PDF_String__Length(PDF_String_S* string, PDF_Context_S* context, PDF_Object_S* owner);
int PDF_String__Compare(const PDF_String_S* string, const unsigned char* bytes, int32_t kind,
                        uint64_t length);
int PDF_String__Compare_String(const PDF_String_S* a, const PDF_String_S* b);
int PDF_String__Compare_Prefix(const PDF_String_S* string, const unsigned char* bytes, int32_t kind,
                               uint64_t length);
int PDF_String__Compare_Lexically(const PDF_String_S* string, const unsigned char* bytes,
                                  int32_t kind, uint64_t length);
long PDF_String__New_Read(PDF_String_S** out, PDF_Context_S* context, PDF_Read_Data_S* source,
                          uint64_t offset);
long PDF_String__New_Copy(PDF_String_S** out, PDF_Context_S* context, const PDF_String_S* source);
long PDF_String__Write(PDF_String_S* string, PDF_Context_S* context, PDF_Object_S* owner,
                       PDF_Write_Data_S* sink, uint64_t offset, uint64_t* length);
long PDF_String__Delete(PDF_String_S** string, PDF_Context_S* context);
long PDF_String__Set_Data_Object(PDF_String_S* string, PDF_Data_Object_S* owner);
PDF_Data_Object_S* PdfStringGetDataObject(const PDF_String_S* string);

// Name (a string of kind 0; text without the slash)
long PDF_Name__New(PDF_Name_S** out, PDF_Context_S* context, const char* text);
long PDF_Name__Set(PDF_Name_S* name, PDF_Context_S* context, const char* text);
const char* PDF_Name__Get(const PDF_Name_S* name);
uint64_t PDF_Name__Length(const PDF_Name_S* name);
// REQUIRES: the buffer holds PDF_Name__Length + 1 bytes.
uint64_t PDF_Name__To_Buffer(const PDF_Name_S* name, char* buffer);
int PDF_Name__Compare(const PDF_Name_S* name, const char* text);
int PDF_Name__Compare_Prefix(const PDF_Name_S* name, const char* text);
int PDF_Name__Compare_Name(const PDF_Name_S* a, const PDF_Name_S* b);
long PDF_Name__New_Read(PDF_Name_S** out, PDF_Context_S* context, PDF_Read_Data_S* source,
                        uint64_t offset);
long PDF_Name__New_Copy(PDF_Name_S** out, PDF_Context_S* context, const PDF_Name_S* source);
long PDF_Name__Write(const PDF_Name_S* name, PDF_Context_S* context, PDF_Write_Data_S* sink,
                     uint64_t offset, uint64_t* length);
long PDF_Name__Delete(PDF_Name_S** name, PDF_Context_S* context);
long PDF_Name__Set_Data_Object(PDF_Name_S* name, PDF_Data_Object_S* owner);
PDF_Data_Object_S* PDF_Name__Get_Data_Object(const PDF_Name_S* name);
