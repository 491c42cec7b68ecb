// Reading indirect objects: the header at once, the value on first access.
#include <cstring>

#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "streams/pdf_stream.h"
#include "support/pdf_context.h"
#include "support/pdf_depth_guard.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"
#include "support/pdf_read_data.h"

namespace {

// What every caller, PDF_Object__Write among them, answers for a value that
// cannot be read.
constexpr long kValueUnreadable = PDF_ERR_XREF_OBJECT;

struct MemoryBytes {
    const unsigned char* bytes;
    size_t length;
};

size_t ReadMemory(void* buffer, size_t, uint64_t offset, size_t count, unsigned long, void* user) {
    auto* memory = static_cast<MemoryBytes*>(user);
    if (offset >= memory->length) return 0;
    size_t n =
        count < memory->length - offset ? count : static_cast<size_t>(memory->length - offset);
    std::memcpy(buffer, memory->bytes + offset, n);
    return n;
}

// Values of an unlocked file are deciphered with this object's key; the
// cross-reference streams and the Encrypt dictionary are stored in clear.
long DecryptValue(PDF_Object_S* object, PDF_Context_S* context) {
    if (!context || !context->decryptionState) return PDF_OK;
    if (object->kind == PDF_OBJECT_XREF || object->kind == PDF_OBJECT_ENCRYPT) return PDF_OK;
    return context->cipher->decryptValue(object->value, context, object);
}

}  // namespace

long PDF_Object__New_Read(PDF_Object_S** out, PDF_Context_S* context, PDF_Read_Data_S* source,
                          uint64_t offset) {
    if (!out || !context || !source) return 0;
    *out = nullptr;
    uint64_t number = 0, generation = 0;
    int sign = 1, generationSign = 1;
    long first = PDF_Read_Data_Integer(source, &number, offset, &sign);
    if (first <= 0 || number == 0 || sign < 0) return 0;
    long second = PDF_Read_Data_Integer(source, &generation, offset + static_cast<uint64_t>(first),
                                        &generationSign);
    if (second <= 0 || generationSign < 0) return 0;
    unsigned char keyword[5];
    size_t length = sizeof keyword;
    long third = PDF_Read_Data_Element(source, keyword, &length,
                                       offset + static_cast<uint64_t>(first + second));
    if (third <= 0 || length != 3 || std::memcmp(keyword, "obj", 3) != 0) return 0;
    long count = first + second + third;
    PDF_Object_S* object = nullptr;
    if (PDF_Object__New(&object, context, nullptr, number, generation, PDF_OBJECT_NONE) != PDF_OK)
        return 0;
    object->pendingSource = source;  // borrowed from the file, no count held
    object->pendingOffset = offset + static_cast<uint64_t>(count);
    object->pendingFile = context;
    *out = object;
    return count;
}

// A value that failed to parse keeps its source (the object still counts as
// read from the file and not yet deciphered) but loses its file: that marks
// the failure, so later accesses answer at once instead of parsing again.
long PdfObjectReadPending(PDF_Object_S* object) {
    if (!object) return PDF_ERR_ARGUMENT;
    if (!object->pendingSource) return PDF_OK;
    if (!object->pendingFile) return kValueUnreadable;
    PDF_Context_S* context = object->pendingFile;
    const uint64_t refusals = context->memory ? context->memory->refusals : 0;
    const size_t depthRefusals = PdfDepthGuard::refusals();
    const size_t streamRefusals = PdfStreamRefusalsTold();
    PDF_Data_Object_S* value = nullptr;
    if (PDF_Data_Object__New_Read(&value, object->pendingFile, object->pendingSource,
                                  object->pendingOffset) <= 0) {
        // A refused allocation or the depth it was reached at says nothing of
        // the bytes: stay pending, so a later access can still read the value.
        if (context->memory && context->memory->refusals != refusals) return kValueUnreadable;
        if (PdfDepthGuard::refusals() != depthRefusals) {
            PDF_Message_Set(context->message, kValueUnreadable, PDF_SEVERITY_ERROR,
                            "Object %llu at offset %llu is nested more than %zu levels deep.",
                            static_cast<unsigned long long>(object->number),
                            static_cast<unsigned long long>(object->pendingOffset), kPdfMaxDepth);
            return kValueUnreadable;
        }
        // Parsing again would cost as much (a damaged dictionary is skipped
        // token by token) and fail the same way on every access of a walk.
        if (PdfStreamRefusalsTold() == streamRefusals)
            PDF_Message_Set(context->message, kValueUnreadable, PDF_SEVERITY_ERROR,
                            "Unable to read the value of object %llu at offset %llu.",
                            static_cast<unsigned long long>(object->number),
                            static_cast<unsigned long long>(object->pendingOffset));
        object->pendingFile = nullptr;
        return kValueUnreadable;
    }
    // A value that refers to its own object (a stream whose Length leads back
    // to it) reads the object again inside this read, which then finds the
    // inner value in place and the pending fields already cleared.
    if (object->value) PDF_Data_Object__Delete(&object->value, context, PDF_DELETE_RELEASE);
    object->value = value;
    object->kind = PdfObjectKindOfValue(value);
    PdfObjectNameStream(object);
    long status = DecryptValue(object, context);
    if (status != PDF_OK) return status;
    object->pendingSource = nullptr;
    object->pendingFile = nullptr;
    object->pendingOffset = 1;  // still counts as read from the file
    return PDF_OK;
}

long PDF_Object__Read_Data(PDF_Object_S* object, PDF_Context_S* context, const unsigned char* bytes,
                           size_t length) {
    if (!object || !context || (!bytes && length)) return PDF_ERR_ARGUMENT;
    MemoryBytes memory{bytes, length};
    PDF_Read_Data_S* source = nullptr;
    long status =
        PDF_Read_Data_New(&source, context->memory, ReadMemory, &memory, context->message);
    if (status != PDF_OK) return status;
    PDF_Data_Object_S* value = nullptr;
    long consumed = PDF_Data_Object__New_Read(&value, context, source, 0);
    // Object streams hold no streams. A stream read here, at any depth, would
    // keep this temporary source and read the caller's bytes after they are gone.
    const bool streamInside = source->references > 1;
    if (streamInside && value) PDF_Data_Object__Delete(&value, context, PDF_DELETE_RELEASE);
    status = PDF_Read_Data_Delete(&source, context->memory);
    if (consumed <= 0 || streamInside) return -93;
    if (object->value) PDF_Data_Object__Delete(&object->value, context, PDF_DELETE_RELEASE);
    object->value = value;
    object->kind = PdfObjectKindOfValue(value);
    return status;
}
