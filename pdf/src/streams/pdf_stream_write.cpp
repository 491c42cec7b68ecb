// Writing streams, copying them, and the reference walks through their dictionary.
#include <cstring>

#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_values.h"
#include "streams/pdf_stream.h"
#include "support/pdf_context.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"
#include "support/pdf_read_data.h"
#include "support/pdf_write_data.h"

namespace {

// Puts a stream out as its dictionary, the stream keyword, the raw bytes and the closing keyword,
// each placed at an offset computed from the parts before it. Bytes come from memory when they are
// loaded and otherwise from the stream's reader, chunk by chunk; encryption is applied around the
// write and undone after it. Copying loads the original and duplicates dictionary and bytes. The
// reference walks go through the dictionary alone, since the data is treated as plain bytes.
constexpr size_t kCopyChunk = 4096;

// All three conditions must hold: the context setting, the type and the subtype. A Metadata stream
// with another subtype is still enciphered.
bool IsClearMetadata(PDF_Stream_S* stream, PDF_Context_S* context) {
    return context->leaveMetadataUnencrypted &&
           PDF_Name__Compare(PDF_Stream__Type(stream), "Metadata") == 0 &&
           PDF_Name__Compare(PDF_Stream__Subtype(stream), "XML") == 0;
}

// Stream data of an encrypted output is enciphered in place for the write and
// deciphered again afterwards, on every path. Without the handler's state for
// the file, such output is refused rather than written in clear.
long Encrypting(PDF_Stream_S* stream, PDF_Context_S* context, PDF_Object_S* owner, bool* applied) {
    *applied = false;
    // A null owner means the stream is written in clear, even when an encryption state exists.
    if (!owner || IsClearMetadata(stream, context)) return PDF_OK;
    if (context->encryptionState)
        return context->cipher->encryptStream(stream, context, owner, applied);
    if (!context->encryptOnWrite) return PDF_OK;
    PDF_Message_Set(context->message, PDF_ERR_ARGUMENT, PDF_SEVERITY_ERROR,
                    "No encryption state to encrypt a stream with!");
    return PDF_ERR_ARGUMENT;
}

long WriteData(PDF_Stream_S* stream, PDF_Write_Data_S* sink, uint64_t offset) {
    if (stream->dataLength == 0) return PDF_OK;
    // Loaded bytes win over the source: if both are present, the reader is not consulted.
    if (stream->data)
        return PDF_Write_Data_All(sink, stream->data, offset, stream->dataLength, nullptr);
    if (!stream->source) return PDF_ERR_NO_DATA;
    unsigned char chunk[kCopyChunk];
    uint64_t copied = 0;
    while (copied < stream->dataLength) {
        // The last round asks only for what is left: 10000 bytes are requested as 4096, 4096 and
        // 1808 when each read is filled.
        size_t want = stream->dataLength - copied < kCopyChunk
                          ? static_cast<size_t>(stream->dataLength - copied)
                          : kCopyChunk;
        size_t got = PDF_Read_Data_Array(stream->source, chunk, stream->dataOffset + copied, want);
        // A reader that runs dry before the promised length is an error, which also keeps the loop
        // from spinning without progress. Shorter reads are fine, because the next round continues
        // from the count actually received.
        if (got == 0) return PDF_ERR_SHORT_DATA;
        long status = PDF_Write_Data_All(sink, chunk, offset + copied, got, nullptr);
        if (status != PDF_OK) return status;
        copied += got;
    }
    return copied == stream->dataLength ? PDF_OK : PDF_ERR_BAD_LENGTH;
}

}  // namespace

long PDF_Stream__Write(PDF_Stream_S* stream, PDF_Context_S* context, PDF_Object_S* owner,
                       PDF_Write_Data_S* sink, uint64_t offset, uint64_t* length) {
    if (!stream || !context || !length) return PDF_ERR_ARGUMENT;
    *length = 0;
    bool encrypted = false;
    // The length the object was placed with loaded data cut short; so does this.
    PDF_Stream__Length(stream, context, owner);
    // This has to come before the dictionary and data are written, because it changes the stream's
    // bytes in place.
    long status = Encrypting(stream, context, owner, &encrypted);
    if (status != PDF_OK) return status;
    uint64_t n = 0;
    status = PDF_Dictionary__Write(stream->dictionary, context, owner, sink, offset, &n);
    // The fixed parts take 8 and 10 bytes, which gives the 18 in the final length. In an
    // unencrypted write at offset 1000 with a 40-byte dictionary and 100 data bytes, the keyword
    // goes to 1040, the data to 1048 and the closing keyword to 1148, for a length of 158.
    if (status == PDF_OK) status = PDF_Write_Data_All(sink, "\nstream\n", offset + n, 8, nullptr);
    if (status == PDF_OK) status = WriteData(stream, sink, offset + n + 8);
    if (status == PDF_OK)
        status = PDF_Write_Data_All(sink, "\nendstream", offset + n + 8 + stream->dataLength, 10,
                                    nullptr);
    // Runs even when a write above failed, so the stream does not stay enciphered in memory. The
    // same call turns the bytes back, and its error is reported only if the write itself went
    // well.
    if (encrypted) {
        bool again = false;
        long restored = context->cipher->encryptStream(stream, context, owner, &again);
        if (status == PDF_OK) status = restored;
    }
    if (status != PDF_OK) return status;
    // The byte count the dictionary wrote must equal the length it reports for itself; a mismatch
    // fails the call although the bytes have already gone to the sink.
    if (n != PDF_Dictionary__Length(stream->dictionary, context, owner)) return PDF_ERR_SHORT_WRITE;
    *length = n + stream->dataLength + 18;
    return PDF_OK;
}

long PDF_Stream__New_Copy(PDF_Stream_S** out, PDF_Context_S* context, PDF_Stream_S* source,
                          int32_t mode, bool follow) {
    if (!out || !context || !source) return PDF_ERR_ARGUMENT;
    *out = nullptr;
    // Loading the original first lets the copy hold its own bytes and need no share in the reader.
    long status = PdfStreamLoad(source);
    if (status != PDF_OK) return status;
    if (source->dataLength && !source->data) return PDF_ERR_NO_DATA;
    PDF_Stream_S* copy = nullptr;
    status = PDF_Stream__New_Empty(&copy, context);
    if (status != PDF_OK) return status;
    // A new stream comes with a dictionary of its own, which makes way for the copied one.
    PDF_Dictionary__Delete(&copy->dictionary, context, PDF_DELETE_RELEASE);
    status = PDF_Dictionary__New_Copy(&copy->dictionary, context, source->dictionary, follow, mode);
    if (status == PDF_OK && source->dataLength) {
        copy->data =
            static_cast<unsigned char*>(PDF_Memory_Alloc(context->memory, source->dataLength));
        if (!copy->data)
            status = PDF_ERR_OUT_OF_MEMORY;
        else
            std::memcpy(copy->data, source->data, source->dataLength);
        // The length is set only when there is a block behind it, so the cleanup below does not
        // meet a length without data.
        copy->dataLength = copy->data ? source->dataLength : 0;
    }
    if (status != PDF_OK) {
        // If the dictionary copy left nothing, an empty one is put in so that the stream is whole
        // again when it is deleted.
        if (!copy->dictionary) PDF_Dictionary__New(&copy->dictionary, context);
        PDF_Stream__Delete(&copy, PDF_DELETE_COLLECT);
        return status;
    }
    *out = copy;
    return PDF_OK;
}

long PDF_Stream__Finish_Copy(PDF_Stream_S* stream) {
    return stream ? PDF_Dictionary__Finish_Copy(stream->dictionary) : PDF_ERR_ARGUMENT;
}

long PDF_Stream__Link_References(PDF_Stream_S* stream, PDF_Context_S* context) {
    if (!stream) return PDF_ERR_ARGUMENT;
    long status = PDF_Dictionary__Link_References(stream->dictionary, context);
    // A stream without a source keeps the data length it has; only one still read through a source
    // takes it from the dictionary.
    if (status != PDF_OK || !stream->source) return status;
    // Length may only now resolve through its reference.
    PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(stream->dictionary, "Length");
    if (!value) return PDF_ERR_NO_LENGTH;
    auto* number = static_cast<PDF_Number_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_NUMBER));
    // Negative values are turned away before the conversion to an unsigned number. If Length
    // refers to an object holding 345, the data length becomes 345.
    if (!number || PDF_Number__Get_Floating(number) < 0) return PDF_ERR_BAD_LENGTH;
    stream->dataLength = PDF_Number__Get_UInteger(number);
    return PDF_OK;
}

// A null stream references nothing and yields 0, whereas the walks below that return a status
// report an argument error for it.
int PDF_Stream__References_Object(PDF_Stream_S* stream, uint64_t objectId, bool deep,
                                  bool walkMark) {
    return stream ? PDF_Dictionary__References_Object(stream->dictionary, objectId, deep, walkMark)
                  : 0;
}

long PDF_Stream__Include_References(PDF_Stream_S* stream, PDF_Context_S* context,
                                    uint64_t ownerId) {
    return stream ? PDF_Dictionary__Include_References(stream->dictionary, context, ownerId)
                  : PDF_ERR_ARGUMENT;
}

long PDF_Stream__Add_Referenced_To_Xref(PDF_Stream_S* stream, PDF_Context_S* context,
                                        int32_t mode) {
    return stream ? PDF_Dictionary__Add_Referenced_To_Xref(stream->dictionary, context, mode)
                  : PDF_ERR_ARGUMENT;
}

uint32_t PDF_Stream__Get_Usage_Of_ID(PDF_Stream_S* stream, uint64_t objectId) {
    return stream ? PDF_Dictionary__Get_Usage_Of_ID(stream->dictionary, objectId) : 0;
}
