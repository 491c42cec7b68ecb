// Writing the hint tables bit by bit and placing them in the hint stream.
#include <cstring>

#include "document/pdf_linear_hints.h"
#include "document/pdf_linear_hints_internal.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_object.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "support/pdf_memory.h"

namespace {

// Appends the first count bytes of the buffer to the output. Resetting byteIndex and clearing the
// buffer is left to the callers.
long Flush(PDF_Hint_Bit_Writer_S* w, uint64_t count) {
    if (count == 0) return PDF_OK;
    // Capacity starts at 1024 and doubles until the bytes fit: with 896 bytes held, 256 more need
    // 1152, so the block grows to 2048.
    if (w->outputLength + count > w->outputCapacity) {
        uint64_t grown = w->outputCapacity ? w->outputCapacity * 2 : 1024;
        while (grown < w->outputLength + count) grown *= 2;
        // The size is computed in 64 bits, so it can exceed what the platform's size type can
        // express.
        if (grown > SIZE_MAX) return w->status = PDF_ERR_OUT_OF_MEMORY;
        // Realloc releases the old block when it fails.
        w->output = static_cast<unsigned char*>(
            PDF_Memory_Realloc(w->memory, w->output, w->outputCapacity, grown));
        // The length and capacity go to zero with the lost block, so they never describe memory
        // that is gone. The error also stays in the writer's status, and later puts return it at
        // once.
        if (!w->output) {
            w->outputLength = w->outputCapacity = 0;
            return w->status = PDF_ERR_OUT_OF_MEMORY;
        }
        w->outputCapacity = grown;
    }
    std::memcpy(w->output + w->outputLength, w->buffer, count);
    w->outputLength += count;
    return PDF_OK;
}

// Moves to the next byte of the buffer, emptying it when full.
long NextByte(PDF_Hint_Bit_Writer_S* w) {
    // Bits fill a byte from the top, so 7 marks a byte in which nothing has been written.
    w->bitPosition = 7;
    if (w->byteIndex == 255) {
        w->byteIndex = 0;
        long status = Flush(w, 256);
        // The first byte may be cleared only after Flush has copied the buffer. Clearing is needed
        // because PdfHintBitWriterPut only ever sets bits, and leftovers would show through.
        w->buffer[0] = 0;
        return status;
    }
    w->buffer[++w->byteIndex] = 0;
    return PDF_OK;
}

}  // namespace

void PdfHintBitWriterStart(PDF_Hint_Bit_Writer_S* w, PDF_Memory_S* memory) {
    if (!w) return;
    // The old output is released with the allocator it came from, before the reset below forgets
    // both. The writer's fields must therefore hold valid values even on the first call.
    if (w->output && w->memory) PDF_Memory_Free(w->memory, &w->output);
    *w = PDF_Hint_Bit_Writer_S{};
    w->memory = memory;
    w->bitPosition = 7;
}

long PdfHintBitWriterPut(PDF_Hint_Bit_Writer_S* w, uint64_t value, unsigned bits) {
    if (!w) return PDF_ERR_ARGUMENT;
    if (w->status != PDF_OK) return w->status;
    // A value wider than its field would be cut silently; that is a fault of
    // the widths computed, not something to write.
    if (bits > 32 || (bits < 64 && (value >> bits) != 0)) return w->status = PDF_ERR_ARGUMENT;
    // Bits go out most significant first. The value 5 in 3 bits on a fresh byte sets 1, 0, 1 from
    // the top, giving 0xA0 and leaving the position at 4. A width of 0 accepts just the value 0
    // and writes nothing.
    for (unsigned i = bits; i-- > 0;) {
        if ((value >> i) & 1)
            w->buffer[w->byteIndex] |= static_cast<unsigned char>(1u << w->bitPosition);
        if (w->bitPosition == 0) {
            long status = NextByte(w);
            if (status != PDF_OK) return status;
        } else {
            --w->bitPosition;
        }
    }
    return PDF_OK;
}

long PdfHintBitWriterPad(PDF_Hint_Bit_Writer_S* w) {
    if (!w) return PDF_ERR_ARGUMENT;
    if (w->status != PDF_OK) return w->status;
    // The unused low bits are already zero, so padding is merely a step to the next byte. At a
    // boundary nothing is added, and padding twice is harmless.
    return w->bitPosition == 7 ? PDF_OK : NextByte(w);
}

long PdfHintBitWriterFinish(PDF_Hint_Bit_Writer_S* w) {
    long status = PdfHintBitWriterPad(w);
    if (status != PDF_OK) return status;
    // After padding, byteIndex equals the number of finished bytes in the buffer, and the byte it
    // points at is still empty. When it is 0, Flush has nothing to do.
    status = Flush(w, w->byteIndex);
    w->byteIndex = 0;
    w->buffer[0] = 0;
    return status;
}

void PdfHintBitWriterRelease(PDF_Hint_Bit_Writer_S* w) {
    if (!w) return;
    // The allocator stays in the writer, so PdfHintWriteTables can start again with it and
    // PDF_Hint_Data__Set_Shared_Object_References can still borrow it.
    if (w->output && w->memory) PDF_Memory_Free(w->memory, &w->output);
    w->outputLength = w->outputCapacity = 0;
}

namespace {

// Byte position of the writer (it is always at a byte boundary between tables).
int64_t position(const PDF_Hint_Bit_Writer_S* w) {
    // Counts both flushed and buffered bytes: 512 in the output and 40 in the buffer give 552.
    return static_cast<int64_t>(w->outputLength + w->byteIndex);
}

// Keeps the first error and turns later calls into no-ops, so the table writers can run straight
// through and the status is tested between tables.
struct Items {
    PDF_Hint_Bit_Writer_S* w;
    long status = PDF_OK;
    void Put(uint64_t value, unsigned bits) {
        if (status == PDF_OK) status = PdfHintBitWriterPut(w, value, bits);
    }
    void Pad() {
        if (status == PDF_OK) status = PdfHintBitWriterPad(w);
    }
};

void WritePageTable(const PDF_Hint_Data_S* h, Items& out) {
    // Five fields of 32 bits and eight of 16 make 288 bits, or 36 bytes, so the columns start on a
    // byte boundary without padding. The widths in this header are what a reader uses to split the
    // columns, so they must be the ones used below.
    const uint64_t header[13][2] = {
        {h->leastObjectsPerPage, 32}, {h->firstPageLocation, 32},    {h->objectCountBits, 16},
        {h->leastPageLength, 32},     {h->pageLengthBits, 16},       {h->leastContentOffset, 32},
        {h->contentOffsetBits, 16},   {h->leastContentLength, 32},   {h->contentLengthBits, 16},
        {h->sharedReferenceBits, 16}, {h->sharedIdentifierBits, 16}, {h->numeratorBits, 16},
        {h->denominator, 16}};
    for (const auto& item : header) out.Put(item[0], static_cast<unsigned>(item[1]));
    const uint64_t n = h->pageCount;
    if (h->objectCountBits) {
        for (uint64_t i = 0; i < n; ++i)
            out.Put(h->objectsPerPage[i] - h->leastObjectsPerPage,
                    static_cast<unsigned>(h->objectCountBits));
        out.Pad();
    }
    // Values are stored by column, one item for every page before the next column begins. Lengths
    // 700, 950 and 710 with a least of 700 go out as 0, 250 and 10.
    for (uint64_t i = 0; i < n; ++i)
        out.Put(h->pageLengths[i] - h->leastPageLength, static_cast<unsigned>(h->pageLengthBits));
    out.Pad();
    for (uint64_t i = 0; i < n; ++i)
        out.Put(h->sharedReferenceCounts[i], static_cast<unsigned>(h->sharedReferenceBits));
    out.Pad();
    // This nesting must follow the same page order as the counts above, because a reader divides
    // the flat identifier list by those counts.
    for (uint64_t i = 0; i < n; ++i)
        for (uint64_t k = 0; k < h->sharedReferenceCounts[i]; ++k)
            out.Put(h->sharedIdentifiers[h->sharedReferenceStarts[i] + k],
                    static_cast<unsigned>(h->sharedIdentifierBits));
    out.Pad();
    for (uint64_t i = 0; i < n; ++i)
        for (uint64_t k = 0; k < h->sharedReferenceCounts[i]; ++k)
            out.Put(0, static_cast<unsigned>(h->numeratorBits));
    out.Pad();
    if (h->contentOffsetBits) {
        for (uint64_t i = 0; i < n; ++i) out.Put(0, static_cast<unsigned>(h->contentOffsetBits));
        out.Pad();
    }
    // The content length column repeats the page length differences, which is why its width is
    // kept equal to pageLengthBits.
    if (h->contentLengthBits) {
        for (uint64_t i = 0; i < n; ++i)
            out.Put(h->pageLengths[i] - h->leastPageLength,
                    static_cast<unsigned>(h->contentLengthBits));
        out.Pad();
    }
}

void WriteSharedTable(const PDF_Hint_Data_S* h, Items& out) {
    // The header takes 24 bytes, so the first column needs no padding before it.
    out.Put(h->firstSharedObject, 32);
    out.Put(h->firstSharedLocation, 32);
    out.Put(h->firstPageEntries, 32);
    out.Put(h->sharedEntries, 32);
    out.Put(h->groupObjectBits, 16);
    out.Put(h->leastGroupLength, 32);
    out.Put(h->groupLengthBits, 16);
    for (uint64_t k = 0; k < h->sharedEntries; ++k)
        out.Put(h->sharedLengths[k] - h->leastGroupLength,
                static_cast<unsigned>(h->groupLengthBits));
    out.Pad();
    // One zero bit per entry still needs padding after it: nine entries take two bytes.
    for (uint64_t k = 0; k < h->sharedEntries; ++k) out.Put(0, 1);  // no signatures
    out.Pad();
    if (h->groupObjectBits) {
        for (uint64_t k = 0; k < h->sharedEntries; ++k)
            out.Put(0, static_cast<unsigned>(h->groupObjectBits));
        out.Pad();
    }
}

void WriteThumbnailTable(const PDF_Hint_Data_S* h, Items& out) {
    bool shared = h->thumbnailSharedCount != 0;
    out.Put(h->firstThumbnail, 32);
    out.Put(h->firstThumbnailLocation, 32);
    out.Put(h->thumbnailCount, 32);
    out.Put(h->lackingBits, 16);
    out.Put(h->leastThumbnailLength, 32);
    out.Put(h->thumbnailLengthBits, 16);
    out.Put(h->leastThumbnailObjects, 32);
    out.Put(h->thumbnailObjectBits, 16);
    // The start is zeroed when the shared count is zero, so the header does not name an object for
    // an empty run.
    out.Put(shared ? h->firstThumbnailShared : 0, 32);
    out.Put(shared ? h->thumbnailSharedLocation : 0, 32);
    out.Put(h->thumbnailSharedCount, 32);
    out.Put(h->thumbnailSharedLength, 32);
    const uint64_t t = h->thumbnailCount;
    // The header above fills 42 bytes, so this column starts on a byte boundary. A column whose
    // width is 0 adds no bytes, as its padding then does nothing.
    for (uint64_t i = 0; i < t; ++i)
        out.Put(h->lackingCounts[i], static_cast<unsigned>(h->lackingBits));
    out.Pad();
    for (uint64_t i = 0; i < t; ++i)
        out.Put(h->thumbnailObjects[i] - h->leastThumbnailObjects,
                static_cast<unsigned>(h->thumbnailObjectBits));
    out.Pad();
    for (uint64_t i = 0; i < t; ++i)
        out.Put(h->thumbnailLengths[i] - h->leastThumbnailLength,
                static_cast<unsigned>(h->thumbnailLengthBits));
    out.Pad();
}

void WriteGroup(const PDF_Hint_Group_S& g, Items& out) {
    // Four fields of 32 bits, so a group is 16 bytes and keeps the writer aligned.
    out.Put(g.firstObject, 32);
    out.Put(g.location, 32);
    out.Put(g.objectCount, 32);
    out.Put(g.length, 32);
}

// An object's offset as the hint tables count it: without the hint stream
// when the object comes after it.
long location(PDF_File_S* file, uint64_t hintOffset, uint64_t hintLength, uint64_t number,
              uint64_t* out) {
    PDF_Object_S* object = PdfHintObjectByNumber(file, number);
    uint64_t offset =
        object ? PDF_Xref_Trailer__Get_Offset_Of_Object(file->mainSection, nullptr, number, 0) : 0;
    // An offset of 0 stands for an object that was not found or has no place yet; both fail.
    if (offset == 0) return PDF_ERR_ARGUMENT;
    // With the hint stream at 1000 and 400 bytes long, an object at 5000 is recorded as 4600,
    // while one at 600 stays as it is. The check on the next line keeps the subtraction from
    // wrapping.
    if (offset > hintOffset) {
        if (offset < hintLength) return PDF_ERR_ARGUMENT;
        offset -= hintLength;
    }
    *out = offset;
    return PDF_OK;
}

long UpdateLocations(PDF_Hint_Data_S* h, PDF_File_S* file, uint64_t hintLength) {
    uint64_t hintOffset =
        h->hintObject ? PDF_Xref_Trailer__Get_Offset_Of_Object(file->mainSection, nullptr,
                                                               PDF_Object__Number(h->hintObject), 0)
                      : 0;
    // Every other location is judged against the hint stream's own offset, so without it none can
    // be computed.
    if (hintOffset == 0) return PDF_ERR_ARGUMENT;
    auto at = [&](uint64_t number, uint64_t* out) {
        return location(file, hintOffset, hintLength, number, out);
    };
    long status = at(PDF_Object__Number(h->firstPage), &h->firstPageLocation);
    // Locations are zeroed before the lookup, so a part that has no objects does not keep the
    // offset of an earlier update.
    h->firstSharedLocation = 0;
    if (status == PDF_OK && h->sharedObjectCount)
        status = at(h->firstSharedObject, &h->firstSharedLocation);
    h->firstThumbnailLocation = h->thumbnailSharedLocation = 0;
    if (status == PDF_OK && h->thumbnailCount)
        status = at(h->firstThumbnail, &h->firstThumbnailLocation);
    if (status == PDF_OK && h->thumbnailCount && h->thumbnailSharedCount)
        status = at(h->firstThumbnailShared, &h->thumbnailSharedLocation);
    PDF_Hint_Group_S* groups[] = {&h->outlineGroup, &h->threadGroup, &h->formGroup.group,
                                  &h->namedDestinationGroup};
    for (PDF_Hint_Group_S* g : groups) {
        g->location = 0;
        if (status == PDF_OK && g->objectCount) status = at(g->firstObject, &g->location);
    }
    return status;
}

}  // namespace

long PdfHintWriteTables(PDF_Hint_Data_S* h, int64_t offsets[6]) {
    // The allocator is passed by value, so it survives the reset inside the call. The reset also
    // clears an error left by an earlier attempt.
    PdfHintBitWriterStart(&h->writer, h->writer.memory);
    Items out{&h->writer};
    // A negative offset marks a table that was not written; 0 could not serve as clearly, being a
    // real position. The page table always comes first at 0 and has no slot here.
    for (int i = 0; i < 6; ++i) offsets[i] = -1;
    WritePageTable(h, out);
    if (out.status == PDF_OK && h->sharedEntries) {
        offsets[0] = position(&h->writer);
        WriteSharedTable(h, out);
    }
    if (out.status == PDF_OK && h->thumbnailCount) {
        offsets[1] = position(&h->writer);
        WriteThumbnailTable(h, out);
    }
    // O, A, V, E in that order.
    if (out.status == PDF_OK && h->outlineGroup.objectCount) {
        offsets[2] = position(&h->writer);
        WriteGroup(h->outlineGroup, out);
    }
    if (out.status == PDF_OK && h->threadGroup.objectCount) {
        offsets[3] = position(&h->writer);
        WriteGroup(h->threadGroup, out);
    }
    if (out.status == PDF_OK && h->formGroup.group.objectCount) {
        offsets[4] = position(&h->writer);
        WriteGroup(h->formGroup.group, out);
        // The count and width add 6 bytes to the 16 of the group, and the identifiers follow at
        // that width, padded so the next table starts on a whole byte.
        out.Put(h->formGroup.sharedReferenceCount, 32);
        out.Put(h->formGroup.identifierBits, 16);
        for (uint64_t k = 0; k < h->formGroup.sharedReferenceCount; ++k)
            out.Put(h->formGroup.identifiers[k],
                    static_cast<unsigned>(h->formGroup.identifierBits));
        out.Pad();
    }
    if (out.status == PDF_OK && h->namedDestinationGroup.objectCount) {
        offsets[5] = position(&h->writer);
        WriteGroup(h->namedDestinationGroup, out);
    }
    if (out.status != PDF_OK) return out.status;
    // The last bytes are still in the buffer until this call moves them to the output.
    return PdfHintBitWriterFinish(&h->writer);
}

long PDF_Hint_Data__Update(PDF_Hint_Data_S* h, PDF_File_S* file, uint64_t hintLength) {
    if (!h || !file || !h->hintStream || !h->firstPage || !h->pages) return PDF_ERR_ARGUMENT;
    // The order matters: the tables hold both lengths and locations, so each must be current
    // before any bit is written. Object counts and shared references are used as the setters
    // stored them.
    long status = PdfHintComputeLengths(h, file);
    if (status == PDF_OK) status = UpdateLocations(h, file, hintLength);
    int64_t offsets[6];
    if (status == PDF_OK) status = PdfHintWriteTables(h, offsets);
    if (status != PDF_OK) return status;
    PDF_Stream_S* stream = h->hintStream;
    status = PDF_Stream__Set_Stream(stream, h->writer.output, h->writer.outputLength);
    static const char* const keys[6] = {"S", "T", "O", "A", "V", "E"};
    for (int i = 0; i < 6 && status == PDF_OK; ++i) {
        if (offsets[i] < 0) {
            // A key left by an earlier update would point into a table that no longer exists, for
            // example when the thumbnails are gone.
            if (PDF_Stream__Get_Value(stream, keys[i]))
                status = PDF_Stream__Delete_Value(stream, keys[i]);
        } else {
            status = PDF_Stream__Set_Number(stream, keys[i], 0, static_cast<double>(offsets[i]));
        }
    }
    // The offsets were taken from the unpacked table bytes, so they count positions in the decoded
    // stream and compression does not change them.
    if (status == PDF_OK) status = PDF_Stream__Compress(stream);
    // Reached whether or not the stream calls succeeded, so the output buffer is given back in
    // both cases.
    PdfHintBitWriterRelease(&h->writer);
    return status;
}
