// Stream records: creation, dictionary access, sizes, loading and replacing bytes.
#include "streams/pdf_stream.h"

#include <cstdio>
#include <cstring>

#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "support/pdf_context.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"
#include "support/pdf_read_data.h"

namespace {

// The most bytes asked of the source in one read, and so the first allocation for a long stream,
// however large its Length claims to be.
constexpr size_t kLoadChunk = 64 * 1024;
// A stream cut short is padded with zeros only up to this much; a Length that
// claims more than the input plausibly held shrinks to the bytes present.
constexpr uint64_t kMaxZeroFill = 1024 * 1024;

long OutOfMemory(PDF_Context_S* context) {
    PDF_Message_Set(context ? context->message : nullptr, PDF_ERR_OUT_OF_MEMORY, PDF_SEVERITY_ERROR,
                    "Unable to allocate memory for stream object!");
    return PDF_ERR_OUT_OF_MEMORY;
}

// The offset has a meaning only together with the source, so both go at once. dataLength stays,
// because callers set or keep it themselves.
void ReleaseSource(PDF_Stream_S* stream) {
    if (stream->source) PDF_Read_Data_Delete(&stream->source, stream->file->memory);
    stream->dataOffset = 0;
}

// Length as a whole, non-negative number (references followed).
long LengthEntry(PDF_Stream_S* stream, uint64_t* length) {
    PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(stream->dictionary, "Length");
    if (!value) return PDF_ERR_NO_LENGTH;
    auto* number = static_cast<PDF_Number_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_NUMBER));
    if (!number) return PDF_ERR_BAD_LENGTH;
    double v = PDF_Number__Get_Floating(number);
    // The order matters: the negated first test also catches NaN, and the upper bound makes the
    // cast to an integer valid. The last comparison then refuses fractions such as 12.5. On
    // failure *length is left unchanged.
    if (!(v >= 0) || v > 9.0e18 || v != static_cast<double>(static_cast<uint64_t>(v)))
        return PDF_ERR_BAD_LENGTH;
    *length = static_cast<uint64_t>(v);
    return PDF_OK;
}

// Reads what the source delivers, growing the buffer only with bytes that arrived.
long ReadSource(PDF_Stream_S* stream, unsigned char** data, uint64_t* got) {
    // The caller starts with a null *data and owns whatever is there afterwards, on failure too.
    // Ending early is no error here; the caller compares *got with dataLength.
    PDF_Memory_S* memory = stream->file->memory;
    uint64_t capacity = 0;
    *got = 0;
    while (*got < stream->dataLength) {
        uint64_t want =
            stream->dataLength - *got < kLoadChunk ? stream->dataLength - *got : kLoadChunk;
        if (*got + want > capacity) {
            // Doubling limits the copying, and the clip avoids room past the end. With full reads,
            // 200000 bytes take buffers of 65536, 131072 and 200000.
            uint64_t grown = capacity * 2 > *got + want ? capacity * 2 : *got + want;
            if (grown > stream->dataLength) grown = stream->dataLength;
            auto* bigger = static_cast<unsigned char*>(PDF_Memory_Alloc(memory, grown));
            if (!bigger) return OutOfMemory(stream->file);
            if (*got) std::memcpy(bigger, *data, *got);
            if (*data) PDF_Memory_Free(memory, data);
            *data = bigger;
            capacity = grown;
        }
        size_t n =
            PDF_Read_Data_Array(stream->source, *data + *got, stream->dataOffset + *got, want);
        // A partial read just continues from the new position; only a read of nothing ends the
        // data.
        if (n == 0) break;
        *got += n;
    }
    return PDF_OK;
}

// Accepts data cut short from repair level 3 on: zeros up to a plausible Length,
// otherwise the data length shrinks to the bytes present.
long AcceptShort(PDF_Stream_S* stream, unsigned char** data, uint64_t got) {
    PDF_Context_S* context = stream->file;
    // With no bytes at all there is nothing to repair, so that fails at every repair level.
    if (context->repairLevel < 3 || got == 0) return PDF_ERR_SHORT_DATA;
    // With a dataLength of 5000 and 4200 bytes present, 800 zeros are added and dataLength stays
    // 5000.
    if (stream->dataLength - got <= kMaxZeroFill) {
        auto* padded =
            static_cast<unsigned char*>(PDF_Memory_Alloc(context->memory, stream->dataLength));
        if (!padded) return OutOfMemory(context);
        std::memcpy(padded, *data, got);
        std::memset(padded + got, 0, stream->dataLength - got);
        PDF_Memory_Free(context->memory, data);
        *data = padded;
        return PDF_OK;
    }
    PDF_Message_Set(context->message, PDF_REPAIRED, PDF_SEVERITY_WARNING,
                    "stream data shorter than its Length, %llu bytes kept.\n",
                    static_cast<unsigned long long>(got));
    // Both the field and the dictionary entry must shrink, since the size of the written stream is
    // computed from both.
    stream->dataLength = got;
    return PDF_Dictionary__Add_Number(stream->dictionary, context, "Length", 0,
                                      static_cast<double>(got));
}

// Data that the source ends before is loaded as any use of it would load it:
// from repair level 3 on the load accepts it (zeros after the bytes present, or
// a shorter Length), so its written length and its written bytes agree.
void LoadWhenCutShort(PDF_Stream_S* stream) {
    // A dataLength of 0 with a source means that Length has not been read yet, so there is no end
    // to test.
    if (stream->data || !stream->source || stream->dataLength == 0 || !stream->file ||
        stream->file->repairLevel < 3)
        return;
    unsigned char last = 0;
    // Reading just the last byte shows whether the source reaches the end, without loading the
    // data. If the end position would overflow, the probe is skipped and the load decides.
    if (stream->dataLength <= UINT64_MAX - stream->dataOffset &&
        PDF_Read_Data_Array(stream->source, &last, stream->dataOffset + stream->dataLength - 1,
                            1) == 1)
        return;
    PdfStreamLoad(stream);  // a failed load leaves the stream as it was
}

}  // namespace

long PDF_Stream__New_Empty(PDF_Stream_S** out, PDF_Context_S* context) {
    if (!out || !context) return PDF_ERR_ARGUMENT;
    *out = nullptr;
    PDF_Stream_S* stream = PDF_Memory_New_Record<PDF_Stream_S>(context->memory);
    if (!stream) return OutOfMemory(context);
    // Set this before any step that can fail: PDF_Stream__Delete refuses a record without a file,
    // and the cleanup below depends on it.
    stream->file = context;
    long status = PDF_Dictionary__New(&stream->dictionary, context);
    if (status == PDF_OK)
        status = PDF_Dictionary__Add_Number(stream->dictionary, context, "Length", 0, 0);
    if (status != PDF_OK) {
        PDF_Stream__Delete(&stream, PDF_DELETE_RELEASE);
        return status;
    }
    *out = stream;
    return PDF_OK;
}

long PDF_Stream__Delete(PDF_Stream_S** stream, int32_t mode) {
    if (!stream || !*stream || !(*stream)->file) return PDF_ERR_ARGUMENT;
    PDF_Stream_S* record = *stream;
    // Keep the context in a local variable, because it is still needed while the record itself is
    // being freed.
    PDF_Context_S* context = record->file;
    ReleaseSource(record);
    if (record->data) PDF_Memory_Free(context->memory, &record->data);
    long status =
        record->dictionary ? PDF_Dictionary__Delete(&record->dictionary, context, mode) : PDF_OK;
    long released = PDF_Memory_Delete_Record(context->memory, stream);
    // Everything is released even when deleting the dictionary fails; that first failure is the
    // one reported.
    return status != PDF_OK ? status : released;
}

PDF_Dictionary_S* PDF_Stream__Dictionary(const PDF_Stream_S* stream) {
    return stream ? stream->dictionary : nullptr;
}

// Lets a caller look up entries without caring whether the value is a dictionary or a stream. The
// result still belongs to the value.
PDF_Dictionary_S* PdfStreamOrDictionaryEntries(const PDF_Data_Object_S* value) {
    switch (PDF_Data_Object__Type(value)) {
        case PDF_DATA_DICTIONARY:
            return static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data(value));
        case PDF_DATA_STREAM:
            return PDF_Stream__Dictionary(
                static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data(value)));
        default:
            return nullptr;
    }
}

PDF_Data_Object_S* PDF_Stream__Get_Value(PDF_Stream_S* stream, const char* key) {
    return stream ? PDF_Dictionary__Get_Value(stream->dictionary, key) : nullptr;
}

long PDF_Stream__Set_Value(PDF_Stream_S* stream, const char* key, PDF_Data_Object_S* value) {
    // A missing stream or value counts as nothing to do, unlike in the typed setters below, which
    // return PDF_ERR_ARGUMENT for a null stream.
    if (!stream || !value) return PDF_OK;
    return PDF_Dictionary__Add_Data(stream->dictionary, stream->file, key, value);
}

long PDF_Stream__Set_Number(PDF_Stream_S* stream, const char* key, int fractionDigits,
                            double value) {
    if (!stream) return PDF_ERR_ARGUMENT;
    return PDF_Dictionary__Add_Number(stream->dictionary, stream->file, key, fractionDigits, value);
}

long PDF_Stream__Set_Name(PDF_Stream_S* stream, const char* key, const char* name) {
    if (!stream) return PDF_ERR_ARGUMENT;
    return PDF_Dictionary__Add_Name(stream->dictionary, stream->file, key, name);
}

long PDF_Stream__Set_Boolean(PDF_Stream_S* stream, const char* key, bool value) {
    if (!stream) return PDF_ERR_ARGUMENT;
    return PDF_Dictionary__Add_Boolean(stream->dictionary, stream->file, key, value);
}

long PDF_Stream__Set_Reference(PDF_Stream_S* stream, const char* key, PDF_Object_S* object) {
    if (!stream) return PDF_ERR_ARGUMENT;
    return PDF_Dictionary__Add_Reference(stream->dictionary, stream->file, key, object);
}

long PDF_Stream__Delete_Value(PDF_Stream_S* stream, const char* key) {
    if (!stream) return PDF_ERR_ARGUMENT;
    return PDF_Dictionary__Delete_Entry(stream->dictionary, stream->file, key, PDF_DELETE_RELEASE);
}

PDF_Name_S* PDF_Stream__Type(PDF_Stream_S* stream) {
    return stream ? PDF_Dictionary__Type(stream->dictionary) : nullptr;
}

PDF_Name_S* PDF_Stream__Subtype(PDF_Stream_S* stream) {
    return stream ? PDF_Dictionary__Subtype(stream->dictionary) : nullptr;
}

void PdfStreamSubject(const PDF_Stream_S* stream, char* text, size_t size) {
    // Number 0 marks a stream without an object number. Number 12 with generation 0 gives "object
    // 12 0".
    if (stream && stream->number)
        std::snprintf(text, size, "object %llu %llu",
                      static_cast<unsigned long long>(stream->number),
                      static_cast<unsigned long long>(stream->generation));
    else
        std::snprintf(text, size, "a stream");
}

uint64_t PDF_Stream__Stream_Length(const PDF_Stream_S* stream) {
    // For a stream still backed by its source, 0 can also mean that Length has not been read yet;
    // PdfStreamLoad settles that.
    return stream ? stream->dataLength : 0;
}

uint64_t PDF_Stream__Length(PDF_Stream_S* stream, PDF_Context_S* context, PDF_Object_S* owner) {
    if (!stream) return 0;
    // This must come first: the load can change both the Length entry and dataLength, and both go
    // into the sum.
    LoadWhenCutShort(stream);
    return PDF_Dictionary__Length(stream->dictionary, context, owner) + stream->dataLength + 18;
}

uint64_t PDF_Stream__Stream_Offset(PDF_Stream_S* stream) {
    return stream ? PDF_Dictionary__Length(stream->dictionary, stream->file, nullptr) + 8 : 0;
}

int PDF_Stream__Version(const PDF_Stream_S*) { return 0; }

// Moves the bytes from the source into memory. It can be called repeatedly, since a loaded stream
// has no source left. Afterwards data is either null with a dataLength of 0 or holds exactly
// dataLength bytes.
long PdfStreamLoad(PDF_Stream_S* stream) {
    if (!stream || !stream->file) return PDF_ERR_ARGUMENT;
    if (!stream->source) return PDF_OK;  // already in memory (or empty)
    if (stream->dataLength == 0) {
        // Length is looked up only now, when the bytes are needed, as it may be a reference to
        // another object.
        long status = LengthEntry(stream, &stream->dataLength);
        if (status != PDF_OK) return status;
        if (stream->dataLength == 0) {
            // A Length of 0 is a valid empty stream. Dropping the source marks it as loaded.
            ReleaseSource(stream);
            return PDF_OK;
        }
    }
    unsigned char* data = nullptr;
    uint64_t got = 0;
    long status = ReadSource(stream, &data, &got);
    if (status == PDF_OK && got < stream->dataLength) status = AcceptShort(stream, &data, got);
    if (status != PDF_OK) {
        if (data) PDF_Memory_Free(stream->file->memory, &data);
        return status;
    }
    // The buffer is attached only after every step has succeeded, and only then is the source let
    // go. After a failure the source is still there for another attempt.
    stream->data = data;
    ReleaseSource(stream);
    return PDF_OK;
}

// Copies the stored bytes, with their filters still applied, into a buffer that must hold
// dataLength bytes. Source data is read directly and the stream is not loaded.
long PDF_Stream__Get_Stream(PDF_Stream_S* stream, unsigned char* buffer) {
    if (!stream || !buffer) return PDF_ERR_ARGUMENT;
    if (stream->dataLength == 0) return PDF_OK;
    if (stream->data) {
        std::memcpy(buffer, stream->data, stream->dataLength);
        return PDF_OK;
    }
    if (!stream->source) return -93;
    size_t n = PDF_Read_Data_Array(stream->source, buffer, stream->dataOffset, stream->dataLength);
    if (n == stream->dataLength || (stream->file->repairLevel > 2 && n > 0)) return PDF_OK;
    return PDF_ERR_SHORT_DATA;
}

// Takes over `data`, which must come from the file's allocator because it is freed there later.
// Once the stream is accepted the buffer is no longer the caller's, even if storing Length fails.
// Filter and DecodeParms are left for the caller to update.
long PdfStreamAdoptData(PDF_Stream_S* stream, unsigned char* data, uint64_t length) {
    if (!stream) return PDF_ERR_ARGUMENT;
    if (stream->owner) PdfObjectKeysChanged(stream->file);  // the length may group its object anew
    ReleaseSource(stream);
    // The stream's own buffer may be passed back, for example after a change in place, and must
    // then not be freed.
    if (stream->data && stream->data != data) PDF_Memory_Free(stream->file->memory, &stream->data);
    stream->data = length ? data : nullptr;
    // An empty stream keeps no buffer, so one passed with length 0 is freed here.
    if (!length && data) PDF_Memory_Free(stream->file->memory, &data);
    stream->dataLength = length;
    return PDF_Dictionary__Add_Number(stream->dictionary, stream->file, "Length", 0,
                                      static_cast<double>(length));
}

long PDF_Stream__Set_Stream(PDF_Stream_S* stream, const unsigned char* bytes, uint64_t length) {
    if (!stream || (!bytes && length)) return PDF_ERR_ARGUMENT;
    unsigned char* copy = nullptr;
    if (length) {
        // The copy is made before the old data is released, so `bytes` may point into the stream's
        // own buffer, and a failed allocation leaves the stream as it was.
        copy = static_cast<unsigned char*>(PDF_Memory_Alloc(stream->file->memory, length));
        if (!copy) return OutOfMemory(stream->file);
        std::memcpy(copy, bytes, length);
    }
    long status = PdfStreamAdoptData(stream, copy, length);
    // The new bytes are plain. With the old Filter entry left in place, a reader would try to
    // decode them.
    if (status == PDF_OK) status = PDF_Stream__Delete_Value(stream, "Filter");
    if (status == PDF_OK) status = PDF_Stream__Delete_Value(stream, "DecodeParms");
    return status;
}

long PdfStreamReplaceData(PDF_Stream_S* stream, unsigned char* data, uint64_t length) {
    if (!stream || (!data && length)) return PDF_ERR_ARGUMENT;
    // Length first: the only step that allocates, so a refusal changes nothing.
    long status = PDF_Dictionary__Add_Number(stream->dictionary, stream->file, "Length", 0,
                                             static_cast<double>(length));
    // Up to here the caller still owns `data`, and the old bytes and filters are intact. That
    // differs from PdfStreamAdoptData, which has taken the buffer by the time Length can fail.
    if (status != PDF_OK) return status;
    if (stream->owner) PdfObjectKeysChanged(stream->file);  // the length may group its object anew
    ReleaseSource(stream);
    if (stream->data && stream->data != data) PDF_Memory_Free(stream->file->memory, &stream->data);
    stream->data = length ? data : nullptr;
    stream->dataLength = length;
    // The bytes are already exchanged at this point, so the results of these two calls do not
    // affect the status.
    PDF_Stream__Delete_Value(stream, "Filter");
    PDF_Stream__Delete_Value(stream, "DecodeParms");
    return PDF_OK;
}

// Returns 0 for equal and 1 otherwise, with no ordering. A null stream or a failed load counts as
// different. Both are loaded first, because loading can settle or change the lengths compared
// below. Stored bytes are compared, so equal content under different filters differs.
int PDF_Stream__Compare(PDF_Stream_S* a, PDF_Stream_S* b) {
    if (!a || !b || PdfStreamLoad(a) != PDF_OK || PdfStreamLoad(b) != PDF_OK) return 1;
    if (PDF_Dictionary__Compare(a->dictionary, b->dictionary) != 0 ||
        a->dataLength != b->dataLength)
        return 1;
    // Empty streams have no buffer, so the length is tested before memcmp sees the pointers.
    return a->dataLength == 0 || std::memcmp(a->data, b->data, a->dataLength) == 0 ? 0 : 1;
}

long PDF_Stream__Set_Data_Object(PDF_Stream_S* stream, PDF_Data_Object_S* owner) {
    if (!stream || !owner) return PDF_ERR_ARGUMENT;
    // A link back that the stream does not own: PDF_Stream__Delete leaves it alone. While it is
    // set, replacing the data also calls PdfObjectKeysChanged.
    stream->owner = owner;
    return PDF_OK;
}

PDF_Data_Object_S* PDF_Stream__Get_Data_Object(const PDF_Stream_S* stream) {
    return stream ? stream->owner : nullptr;
}
