// The tagged value: creation, reading, deletion, copy, length and writing by kind.
#include "objects/pdf_data_object.h"

#include <span>
#include <utility>

#include "objects/pdf_containers.h"
#include "objects/pdf_object.h"
#include "objects/pdf_read_failures.h"
#include "objects/pdf_values.h"
#include "streams/pdf_stream.h"
#include "support/pdf_context.h"
#include "support/pdf_depth_guard.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"
#include "support/pdf_read_data.h"
#include "support/pdf_write_data.h"

namespace {

// Implements the tagged value: a kind number beside an untyped pointer, where the kind alone says
// what the pointer may be cast to. Most operations are a switch on the kind that casts the pointer
// and calls the function for that type, and arrays come back here for their elements. Reading,
// copying, finishing, measuring, writing and comparing therefore hold a depth guard that ends the
// descent beyond a bound. Reading picks candidate readers by the first byte, then wraps what they
// made through PDF_Data_Object__New, which also sets the link from the typed object back to its
// record. A new kind has to be added to each of the switches.
bool ValidKind(int32_t kind) { return kind >= PDF_DATA_NULL && kind <= PDF_DATA_STREAM; }

}  // namespace

// Gives the typed object a pointer to the record that holds it. Null and boolean values fall to
// the default case, as they keep no such link. `kind` and `data` must both be set before the call,
// since the kind decides the cast.
void PdfDataObjectSetBackLink(PDF_Data_Object_S* value) {
    if (!value) return;
    switch (value->kind) {
        case PDF_DATA_REFERENCE:
            PDF_Reference__Set_Data_Object(static_cast<PDF_Reference_S*>(value->data), value);
            break;
        case PDF_DATA_NUMBER:
            PDF_Number__Set_Data_Object(static_cast<PDF_Number_S*>(value->data), value);
            break;
        // Names share the string's case here and in PdfDataObjectDeleteTyped, so a name record has
        // to remain usable as a PDF_String_S.
        case PDF_DATA_STRING:
        case PDF_DATA_NAME:
            PDF_String__Set_Data_Object(static_cast<PDF_String_S*>(value->data), value);
            break;
        case PDF_DATA_ARRAY:
            PDF_Array__Set_Data_Object(static_cast<PDF_Array_S*>(value->data), value);
            break;
        case PDF_DATA_DICTIONARY:
            PDF_Dictionary__Set_Data_Object(static_cast<PDF_Dictionary_S*>(value->data), value);
            break;
        case PDF_DATA_STREAM:
            PDF_Stream__Set_Data_Object(static_cast<PDF_Stream_S*>(value->data), value);
            break;
        default:
            break;
    }
}

// Works on a bare kind and pointer and not on a record, so that creation, reading and copying can
// free a typed object for which no record could be made. An unknown kind frees nothing and returns
// PDF_ERR_VALUE_KIND.
long PdfDataObjectDeleteTyped(int32_t kind, void* data, PDF_Context_S* context, int32_t mode) {
    switch (kind) {
        case PDF_DATA_NULL:
            return PDF_OK;
        case PDF_DATA_REFERENCE: {
            // The typed deleters take the address of a pointer, so each case hands over a local
            // one. The caller's own pointer is not cleared and must not be used afterwards.
            auto* p = static_cast<PDF_Reference_S*>(data);
            return PDF_Reference__Delete(&p, context, mode);
        }
        case PDF_DATA_BOOLEAN: {
            auto* p = static_cast<PDF_Boolean_S*>(data);
            return PDF_Boolean__Delete(&p, context);
        }
        case PDF_DATA_NUMBER: {
            auto* p = static_cast<PDF_Number_S*>(data);
            return PDF_Number__Delete(&p, context);
        }
        case PDF_DATA_STRING:
        case PDF_DATA_NAME: {
            auto* p = static_cast<PDF_String_S*>(data);
            return PDF_String__Delete(&p, context);
        }
        case PDF_DATA_ARRAY: {
            auto* p = static_cast<PDF_Array_S*>(data);
            return PDF_Array__Delete(&p, context, mode);
        }
        case PDF_DATA_DICTIONARY: {
            auto* p = static_cast<PDF_Dictionary_S*>(data);
            return PDF_Dictionary__Delete(&p, context, mode);
        }
        case PDF_DATA_STREAM: {
            auto* p = static_cast<PDF_Stream_S*>(data);
            return PDF_Stream__Delete(&p, mode);
        }
        default:
            return PDF_ERR_VALUE_KIND;
    }
}

namespace {

// The default typed object of a kind.
long NewDefault(int32_t kind, PDF_Context_S* context, void** data) {
    // Used when PDF_Data_Object__New gets no data for a kind that needs some: a boolean starts as
    // false, a number as 0, a name as the empty name, and a reference without an object.
    switch (kind) {
        case PDF_DATA_NULL:
            *data = nullptr;
            return PDF_OK;
        case PDF_DATA_REFERENCE:
            return PDF_Reference__New(reinterpret_cast<PDF_Reference_S**>(data), context, nullptr,
                                      0, 0);
        case PDF_DATA_BOOLEAN:
            return PDF_Boolean__New(reinterpret_cast<PDF_Boolean_S**>(data), context, 0);
        case PDF_DATA_NUMBER:
            return PDF_Number__New(reinterpret_cast<PDF_Number_S**>(data), context, 0, 0);
        case PDF_DATA_STRING:
            return PDF_String__New(reinterpret_cast<PDF_String_S**>(data), context, nullptr,
                                   PDF_STRING_LITERAL, 0, false);
        case PDF_DATA_NAME:
            return PDF_Name__New(reinterpret_cast<PDF_Name_S**>(data), context, "");
        case PDF_DATA_ARRAY:
            return PDF_Array__New(reinterpret_cast<PDF_Array_S**>(data), context);
        case PDF_DATA_DICTIONARY:
            return PDF_Dictionary__New(reinterpret_cast<PDF_Dictionary_S**>(data), context);
        case PDF_DATA_STREAM:
            return PDF_Stream__New_Empty(reinterpret_cast<PDF_Stream_S**>(data), context);
        default:
            return PDF_ERR_VALUE_KIND;
    }
}

// One reader attempt: the typed object it made, or 0. A dictionary followed by
// "stream" turns the kind into a stream.
long ReadKind(int32_t* kind, PDF_Context_S* context, PDF_Read_Data_S* source, uint64_t offset,
              void** data) {
    *data = nullptr;
    // A stream begins with its dictionary, so the first bytes cannot tell the two apart. One
    // reader handles both and reports which it made by the pointer it fills.
    if (*kind == PDF_DATA_DICTIONARY) {
        PDF_Stream_S* stream = nullptr;
        PDF_Dictionary_S* dictionary = nullptr;
        long count =
            PDF_Stream_Or_Dictionary__New_Read(&stream, &dictionary, context, source, offset);
        // `kind` goes back to the caller changed, so that the record is tagged as a stream; with
        // the old tag the pointer would later be cast to a dictionary.
        if (stream) *kind = PDF_DATA_STREAM;
        *data = stream ? static_cast<void*>(stream) : static_cast<void*>(dictionary);
        return count;
    }
    switch (*kind) {
        case PDF_DATA_ARRAY:
            return PDF_Array__New_Read(reinterpret_cast<PDF_Array_S**>(data), context, source,
                                       offset);
        case PDF_DATA_REFERENCE:
            return PDF_Reference__New_Read(reinterpret_cast<PDF_Reference_S**>(data), context,
                                           source, offset);
        case PDF_DATA_NUMBER:
            return PdfNumberReadRepairing(reinterpret_cast<PDF_Number_S**>(data), context, source,
                                          offset);
        case PDF_DATA_NULL:
            // Leaves `*data` null even on success, so the count and not the pointer shows whether
            // the read worked.
            return PDF_Null__New_Read(source, offset);
        case PDF_DATA_BOOLEAN:
            return PDF_Boolean__New_Read(reinterpret_cast<PDF_Boolean_S**>(data), context, source,
                                         offset);
        case PDF_DATA_NAME:
            return PDF_Name__New_Read(reinterpret_cast<PDF_Name_S**>(data), context, source,
                                      offset);
        case PDF_DATA_STRING:
            return PDF_String__New_Read(reinterpret_cast<PDF_String_S**>(data), context, source,
                                        offset);
        default:
            return 0;
    }
}

// The readers that can accept a value starting with this byte, in the order
// all of them are tried; each would refuse any other first byte, so skipping
// the rest changes no result and saves a failed read per reader. The number
// readers are never tried on another byte: their repair of a malformed number
// would read the token a second time only to refuse it again.
std::span<const int32_t> ReadersFor(unsigned char first) {
    // The tables are static because the returned span only points at them; local arrays would be
    // gone once the function returns.
    static const int32_t kAll[] = {PDF_DATA_ARRAY,   PDF_DATA_DICTIONARY, PDF_DATA_NULL,
                                   PDF_DATA_BOOLEAN, PDF_DATA_NAME,       PDF_DATA_STRING};
    static const int32_t kArray[] = {PDF_DATA_ARRAY};
    // "<<" opens a dictionary and a single "<" a hexadecimal string, and one byte cannot decide
    // between them. If the dictionary reader refuses, the string reader gets its turn.
    static const int32_t kAngle[] = {PDF_DATA_DICTIONARY, PDF_DATA_STRING};
    // The reference must come first: in "12 0 R" the number reader could accept "12" alone and
    // leave "0 R" behind as stray tokens. For a plain "12" the reference reader refuses and the
    // number reader follows.
    static const int32_t kNumeric[] = {PDF_DATA_REFERENCE, PDF_DATA_NUMBER};
    static const int32_t kNull[] = {PDF_DATA_NULL};
    static const int32_t kBoolean[] = {PDF_DATA_BOOLEAN};
    static const int32_t kName[] = {PDF_DATA_NAME};
    static const int32_t kString[] = {PDF_DATA_STRING};
    if (first >= '0' && first <= '9') return kNumeric;
    switch (first) {
        case '[':
            return kArray;
        case '<':
            return kAngle;
        case '+':
        case '-':
        case '.':
            return kNumeric;
        case 'n':
            return kNull;
        case 't':
        case 'f':
            return kBoolean;
        case '/':
            return kName;
        case '(':
            return kString;
        default:
            return kAll;
    }
}

}  // namespace

long PDF_Data_Object__New(PDF_Data_Object_S** out, PDF_Context_S* context, int32_t kind,
                          void* data) {
    if (!out || !context) return PDF_ERR_ARGUMENT;
    *out = nullptr;
    // Checked before anything is allocated, so a bad kind leaves nothing to free and `*out` at
    // null.
    if (!ValidKind(kind)) return PDF_ERR_VALUE_KIND;
    bool made = false;
    // No data means a default object for the kind, except for null, whose data stays a null
    // pointer.
    if (!data && kind != PDF_DATA_NULL) {
        long status = NewDefault(kind, context, &data);
        if (status != PDF_OK) return status;
        // Remembers that the typed object was made here and not passed in, which decides who frees
        // it if the next allocation fails.
        made = true;
    }
    PDF_Data_Object_S* value = PDF_Memory_New_Record<PDF_Data_Object_S>(context->memory);
    if (!value) {
        PDF_Message_Set(context->message, PDF_ERR_OUT_OF_MEMORY, PDF_SEVERITY_ERROR,
                        "Unable to allocate memory for data object object!");
        // Only a default made above is freed. Data passed in stays the caller's on failure, which
        // is why the read and copy functions below delete it themselves; freeing it here as well
        // would release it twice.
        if (made) PdfDataObjectDeleteTyped(kind, data, context, PDF_DELETE_RELEASE);
        return PDF_ERR_OUT_OF_MEMORY;
    }
    value->kind = kind;
    value->data = data;
    // Has to follow the two assignments above, because the link is chosen by `kind` and set on
    // `data`.
    PdfDataObjectSetBackLink(value);
    *out = value;
    return PDF_OK;
}

long PDF_Data_Object__New_Read(PDF_Data_Object_S** out, PDF_Context_S* context,
                               PDF_Read_Data_S* source, uint64_t offset) {
    // Returns the reader's count on success and 0 when no value could be made. Check the count and
    // not a status.
    if (!out || !context || !source) return 0;
    *out = nullptr;
    PdfDepthGuard guard;
    if (!guard.ok()) return 0;  // nesting beyond the bound is not a value
    PdfReadFailures failures(context);
    // A container already refused at this offset of this source is not tried again. Without this,
    // nested damaged containers could be read again and again by each level that retries them.
    if (failures.known(source, offset)) return 0;
    unsigned char first = 0;
    // Fetches the first byte that matters without moving `offset`. The readers below start from
    // the same offset, so their counts are measured from there too.
    if (PDF_Read_Skip_Comment_And_Whitespace(source, offset, &first) <= 0) return 0;
    // `kind` is a copy of the table entry, so ReadKind may turn a dictionary into a stream without
    // changing the static table.
    for (int32_t kind : ReadersFor(first)) {
        void* data = nullptr;
        long count = ReadKind(&kind, context, source, offset, &data);
        // A refusal is no error yet; the next candidate reader starts again at the same offset.
        if (count <= 0) continue;
        // A reference to object 0 reads as null.
        int32_t made = kind == PDF_DATA_REFERENCE && !data ? PDF_DATA_NULL : kind;
        // The null kind must carry no data, because its case in PdfDataObjectDeleteTyped frees
        // nothing.
        if (made == PDF_DATA_NULL) data = nullptr;
        PDF_Data_Object_S* value = nullptr;
        // When the record cannot be made, the typed object still belongs to this function and is
        // released before it returns 0.
        if (PDF_Data_Object__New(&value, context, made, data) != PDF_OK) {
            if (data) PdfDataObjectDeleteTyped(made, data, context, PDF_DELETE_RELEASE);
            return 0;
        }
        *out = value;
        return count;
    }
    // Only containers: their reads are the costly ones to repeat.
    if (first == '<' || first == '[') failures.add(source, offset);
    return 0;
}

long PDF_Data_Object__Delete(PDF_Data_Object_S** value, PDF_Context_S* context, int32_t mode) {
    if (!value || !*value || !context) return PDF_ERR_ARGUMENT;
    PDF_Data_Object_S* record = *value;
    // Without data there is nothing typed to free, as for a null value. `mode` goes on to
    // references, containers and streams, while the other kinds have no use for it.
    long status =
        record->data ? PdfDataObjectDeleteTyped(record->kind, record->data, context, mode) : PDF_OK;
    record->data = nullptr;
    // The record is freed even when deleting its content failed, and the caller's pointer is
    // cleared in both cases, so a failed delete must not be tried again.
    long released = PDF_Memory_Delete_Record(context->memory, &record);
    *value = nullptr;
    // The content's error comes first; the result of freeing the record counts only when the
    // content went well.
    return status != PDF_OK ? status : released;
}

long PDF_Data_Object__New_Copy(PDF_Data_Object_S** out, PDF_Context_S* context,
                               const PDF_Data_Object_S* value, bool follow, int32_t mode) {
    if (!out || !context || !value) return PDF_ERR_ARGUMENT;
    *out = nullptr;
    PdfDepthGuard guard;
    // Copying returns an error for nesting that is too deep, so a value is not silently cut short.
    if (!guard.ok()) return PdfDepthRefused(context, "copy");
    void* data = nullptr;
    long status = PDF_OK;
    // Builds the typed copy first and wraps it in a record afterwards. `follow` and `mode` matter
    // only to references and to the kinds that can contain them; a boolean, number, string or name
    // is copied without them.
    switch (value->kind) {
        case PDF_DATA_NULL:
            break;
        case PDF_DATA_REFERENCE:
            status =
                PDF_Reference__New_Copy(reinterpret_cast<PDF_Reference_S**>(&data), context,
                                        static_cast<PDF_Reference_S*>(value->data), follow, mode);
            break;
        case PDF_DATA_BOOLEAN:
            status = PDF_Boolean__New_Copy(reinterpret_cast<PDF_Boolean_S**>(&data), context,
                                           static_cast<PDF_Boolean_S*>(value->data));
            break;
        case PDF_DATA_NUMBER:
            status = PDF_Number__New_Copy(reinterpret_cast<PDF_Number_S**>(&data), context,
                                          static_cast<PDF_Number_S*>(value->data));
            break;
        case PDF_DATA_STRING:
            status = PDF_String__New_Copy(reinterpret_cast<PDF_String_S**>(&data), context,
                                          static_cast<PDF_String_S*>(value->data));
            break;
        case PDF_DATA_NAME:
            status = PDF_Name__New_Copy(reinterpret_cast<PDF_Name_S**>(&data), context,
                                        static_cast<PDF_Name_S*>(value->data));
            break;
        case PDF_DATA_ARRAY:
            status = PDF_Array__New_Copy(reinterpret_cast<PDF_Array_S**>(&data), context,
                                         static_cast<PDF_Array_S*>(value->data), follow, mode);
            break;
        case PDF_DATA_DICTIONARY:
            status =
                PDF_Dictionary__New_Copy(reinterpret_cast<PDF_Dictionary_S**>(&data), context,
                                         static_cast<PDF_Dictionary_S*>(value->data), follow, mode);
            break;
        case PDF_DATA_STREAM:
            // The stream copier takes `mode` before `follow`, the reverse of the array and
            // dictionary copiers. Mixing them up would still compile, as bool and int32_t convert
            // into each other.
            status = PDF_Stream__New_Copy(reinterpret_cast<PDF_Stream_S**>(&data), context,
                                          static_cast<PDF_Stream_S*>(value->data), mode, follow);
            break;
        default:
            // Returns at once, since no typed copy exists yet that would need freeing.
            return PDF_ERR_VALUE_KIND;
    }
    if (status != PDF_OK) return status;
    status = PDF_Data_Object__New(out, context, value->kind, data);
    // PDF_Data_Object__New does not take over the data when it fails, so the finished typed copy
    // is released here.
    if (status != PDF_OK && data)
        PdfDataObjectDeleteTyped(value->kind, data, context, PDF_DELETE_RELEASE);
    return status;
}

long PDF_Data_Object__Finish_Copy(PDF_Data_Object_S* value) {
    if (!value) return PDF_ERR_ARGUMENT;
    PdfDepthGuard guard;
    // Here excessive depth comes back as a plain argument error without a message, unlike in the
    // copy and write functions.
    if (!guard.ok()) return PDF_ERR_ARGUMENT;
    switch (value->kind) {
        case PDF_DATA_REFERENCE:
            return PDF_Reference__Finish_Copy(static_cast<PDF_Reference_S*>(value->data));
        case PDF_DATA_ARRAY:
            return PDF_Array__Finish_Copy(static_cast<PDF_Array_S*>(value->data));
        case PDF_DATA_DICTIONARY:
            return PDF_Dictionary__Finish_Copy(static_cast<PDF_Dictionary_S*>(value->data));
        case PDF_DATA_STREAM:
            return PDF_Stream__Finish_Copy(static_cast<PDF_Stream_S*>(value->data));
        // The remaining kinds hold no references, so there is nothing to finish and this counts as
        // success.
        default:
            return PDF_OK;
    }
}

uint64_t PDF_Data_Object__Length(PDF_Data_Object_S* value, PDF_Context_S* context,
                                 PDF_Object_S* owner) {
    // Gives the number of bytes the value takes when written. A missing value, an unknown kind and
    // nesting that is too deep all give 0, so a result of 0 does not describe a written value.
    if (!value) return 0;
    PdfDepthGuard guard;
    if (!guard.ok()) return 0;
    switch (value->kind) {
        case PDF_DATA_NULL:
            // The four letters of "null", matching the 4 passed in PDF_Data_Object__Write.
            return 4;
        case PDF_DATA_REFERENCE:
            return PDF_Reference__Length(static_cast<PDF_Reference_S*>(value->data));
        case PDF_DATA_BOOLEAN:
            return PDF_Boolean__Length(static_cast<PDF_Boolean_S*>(value->data));
        case PDF_DATA_NUMBER:
            return PDF_Number__Length(static_cast<PDF_Number_S*>(value->data));
        case PDF_DATA_STRING:
            // Strings, containers and streams get the context and the owning object, whereas the
            // length of a reference, boolean, number or name depends on the record alone.
            return PDF_String__Length(static_cast<PDF_String_S*>(value->data), context, owner);
        case PDF_DATA_NAME:
            return PDF_Name__Length(static_cast<PDF_Name_S*>(value->data));
        case PDF_DATA_ARRAY:
            return PDF_Array__Length(static_cast<PDF_Array_S*>(value->data), context, owner);
        case PDF_DATA_DICTIONARY:
            return PDF_Dictionary__Length(static_cast<PDF_Dictionary_S*>(value->data), context,
                                          owner);
        case PDF_DATA_STREAM:
            return PDF_Stream__Length(static_cast<PDF_Stream_S*>(value->data), context, owner);
        default:
            return 0;
    }
}

long PDF_Data_Object__Write(PDF_Data_Object_S* value, PDF_Context_S* context, PDF_Object_S* owner,
                            PDF_Write_Data_S* sink, uint64_t offset, uint64_t* length) {
    if (!value || !context || !length) return PDF_ERR_ARGUMENT;
    *length = 0;
    PdfDepthGuard guard;
    // The refusal carries the number of the object being written, so that the message can be tied
    // to a place in the document.
    if (!guard.ok()) return PdfDepthRefused(context, "write", PDF_Object__Number(owner));
    // Follows PDF_Data_Object__Length case by case, and the two should agree on the bytes of each
    // kind. They differ for an unknown kind: the length is 0, but writing is an error.
    switch (value->kind) {
        case PDF_DATA_NULL:
            return PDF_Write_Data_All(sink, "null", offset, 4, length);
        case PDF_DATA_REFERENCE:
            return PDF_Reference__Write(static_cast<PDF_Reference_S*>(value->data), sink, offset,
                                        length);
        case PDF_DATA_BOOLEAN:
            return PDF_Boolean__Write(static_cast<PDF_Boolean_S*>(value->data), sink, offset,
                                      length);
        case PDF_DATA_NUMBER:
            // Written as held: a file that holds a real beyond the +-32767
            // of old readers is still a valid file, and readers take it.
            return PDF_Number__Write(static_cast<PDF_Number_S*>(value->data), sink, offset, length,
                                     false);
        case PDF_DATA_STRING:
            return PDF_String__Write(static_cast<PDF_String_S*>(value->data), context, owner, sink,
                                     offset, length);
        case PDF_DATA_NAME:
            return PDF_Name__Write(static_cast<PDF_Name_S*>(value->data), context, sink, offset,
                                   length);
        case PDF_DATA_ARRAY:
            return PDF_Array__Write(static_cast<PDF_Array_S*>(value->data), context, owner, sink,
                                    offset, length);
        case PDF_DATA_DICTIONARY:
            return PDF_Dictionary__Write(static_cast<PDF_Dictionary_S*>(value->data), context,
                                         owner, sink, offset, length);
        case PDF_DATA_STREAM:
            return PDF_Stream__Write(static_cast<PDF_Stream_S*>(value->data), context, owner, sink,
                                     offset, length);
        default:
            return PDF_ERR_VALUE_KIND;
    }
}

int32_t PDF_Data_Object__Type(const PDF_Data_Object_S* value) {
    // A missing value gives PDF_DATA_NONE and not PDF_DATA_NULL, so callers can tell "no value"
    // from a null that is really present.
    return value ? value->kind : PDF_DATA_NONE;
}

int32_t PDF_Data_Object__Type_Follow(PDF_Data_Object_S* value) {
    // Gives the kind of the value a reference leads to, so a caller that needs to see the
    // reference itself must use PDF_Data_Object__Type.
    return PDF_Data_Object__Type(PDF_Data_Object__Follow_References(value));
}

void* PDF_Data_Object__Get_Data(const PDF_Data_Object_S* value) {
    return value ? value->data : nullptr;
}

void* PDF_Data_Object__Get_Data_Of_Type(const PDF_Data_Object_S* value, int32_t kind) {
    // The kind is checked before the pointer is handed out, so a caller may cast the result to the
    // type of the kind it asked for. Null means no value, another kind, or a value without data
    // such as null itself.
    return value && value->kind == kind ? value->data : nullptr;
}

void* PDF_Data_Object__Get_Data_Of_Type_Follow(PDF_Data_Object_S* value, int32_t kind) {
    // A request for a reference must not follow it: the search would step past the very thing
    // asked for and compare the kind of its target.
    if (kind == PDF_DATA_REFERENCE) return PDF_Data_Object__Get_Data_Of_Type(value, kind);
    return PDF_Data_Object__Get_Data_Of_Type(PDF_Data_Object__Follow_References(value), kind);
}

// Accepts a dictionary held directly or behind a reference. A stream gives null, although it has a
// dictionary of its own, because the kinds must match exactly.
PDF_Dictionary_S* PdfDictionaryOf(PDF_Data_Object_S* value) {
    return static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_DICTIONARY));
}

PDF_Stream_S* PdfStreamOf(PDF_Data_Object_S* value) {
    return static_cast<PDF_Stream_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_STREAM));
}

// Only arrays and dictionaries can be empty here. A missing value, a null value and an empty
// string all give 0, so 0 does not promise any content.
int PDF_Data_Object__Is_Empty(const PDF_Data_Object_S* value) {
    if (!value) return 0;
    if (value->kind == PDF_DATA_ARRAY)
        return PDF_Array__Is_Empty(static_cast<PDF_Array_S*>(value->data));
    if (value->kind == PDF_DATA_DICTIONARY)
        return PDF_Dictionary__Is_Empty(static_cast<PDF_Dictionary_S*>(value->data));
    return 0;
}

int PDF_Data_Object__Compare(const PDF_Data_Object_S* a, const PDF_Data_Object_S* b) {
    // Returns 0 for equal and 1 for different. Two missing values count as different, since this
    // test comes before the one for the same pointer.
    if (!a || !b) return 1;
    // Settles the comparison of a value with itself without walking its content, however deeply it
    // is nested.
    if (a == b) return 0;
    if (a->kind != b->kind) return 1;
    PdfDepthGuard guard;
    // Values nested too deeply to compare count as different, so a result of 1 does not prove that
    // a difference was found.
    if (!guard.ok()) return 1;
    switch (a->kind) {
        case PDF_DATA_NULL:
            return 0;
        case PDF_DATA_REFERENCE:
            return PDF_Reference__Compare(static_cast<PDF_Reference_S*>(a->data),
                                          static_cast<PDF_Reference_S*>(b->data));
        case PDF_DATA_BOOLEAN:
            return PDF_Boolean__Compare(static_cast<PDF_Boolean_S*>(a->data),
                                        static_cast<PDF_Boolean_S*>(b->data));
        case PDF_DATA_NUMBER:
            return PDF_Number__Compare(static_cast<PDF_Number_S*>(a->data),
                                       static_cast<PDF_Number_S*>(b->data));
        case PDF_DATA_STRING:
            return PDF_String__Compare_String(static_cast<PDF_String_S*>(a->data),
                                              static_cast<PDF_String_S*>(b->data));
        case PDF_DATA_NAME:
            // A comparison result of 0 counts as equal only when both names have data, and any
            // other outcome is reduced to 1, keeping to the 0 or 1 of this function.
            return PDF_Name__Compare_Name(static_cast<PDF_Name_S*>(a->data),
                                          static_cast<PDF_Name_S*>(b->data)) == 0 &&
                           a->data && b->data
                       ? 0
                       : 1;
        case PDF_DATA_ARRAY:
            return PDF_Array__Compare(static_cast<PDF_Array_S*>(a->data),
                                      static_cast<PDF_Array_S*>(b->data));
        case PDF_DATA_DICTIONARY:
            return PDF_Dictionary__Compare(static_cast<PDF_Dictionary_S*>(a->data),
                                           static_cast<PDF_Dictionary_S*>(b->data));
        case PDF_DATA_STREAM:
            return PDF_Stream__Compare(static_cast<PDF_Stream_S*>(a->data),
                                       static_cast<PDF_Stream_S*>(b->data));
        default:
            return 1;
    }
}

int PDF_Data_Object__Version(const PDF_Data_Object_S* value) {
    if (!value) return 0;
    // A range test on the kind numbers: kinds from PDF_DATA_NULL to PDF_DATA_ARRAY give 1 and
    // those outside give 0. Reordering the constants would change the answer, as it would in
    // ValidKind.
    return value->kind >= PDF_DATA_NULL && value->kind <= PDF_DATA_ARRAY ? 1 : 0;
}

long PDF_Data_Object__Exchange_Data(PDF_Data_Object_S* a, PDF_Data_Object_S* b,
                                    PDF_Context_S* context) {
    if (!a || !b) return PDF_ERR_ARGUMENT;
    // Announced here because neither record knows whether it is the top value of an object, whose
    // keys would then change with the swap.
    PdfObjectKeysChanged(context);  // either may be an object's whole value
    // Kind and data are swapped as a pair, since the kind decides how the pointer is cast. The
    // records stay where they are, so an array element pointing to `a` still does and now finds
    // the content of `b`.
    std::swap(a->kind, b->kind);
    std::swap(a->data, b->data);
    return PDF_OK;
}
