// Editing the decoded content of a stream: appending, inserting, inserting
// after pattern-keyword pairs, and counting a pattern.
#include <cstring>

#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "support/pdf_context.h"
#include "support/pdf_memory.h"
#include "support/pdf_read_data.h"

namespace {

// Loads and removes the Flate and LZW stages; any other filter is refused.
long DecodedForm(PDF_Stream_S* stream) {
    if (!stream || !stream->file) return PDF_ERR_ARGUMENT;
    // Loading comes first so that its own failure is reported as such. A refusal by the decoder
    // can still leave the stream changed: Flate or LZW stages ahead of the unsupported filter have
    // been removed by then.
    long status = PdfStreamLoad(stream);
    return status == PDF_OK ? PDF_Stream__Decompress(stream, true) : status;
}

// A buffer from the file's allocator that grows as pieces are appended.
struct Builder {
    PDF_Memory_S* memory;
    // Owned by the builder, which has no destructor, so each one must end in Finish, where the
    // block is either released or handed to the stream.
    unsigned char* data = nullptr;
    uint64_t size = 0, capacity = 0;
    long add(const unsigned char* bytes, uint64_t count) {
        if (count == 0) return PDF_OK;
        if (size + count > capacity) {
            // At least doubles, so many small pieces cost few copies: 1000 bytes and then 10 more
            // give capacities of 1000 and 2000.
            uint64_t grown = capacity * 2 > size + count ? capacity * 2 : size + count;
            auto* bigger = static_cast<unsigned char*>(PDF_Memory_Alloc(memory, grown));
            // The old block is still in place here, so Release can free it after a failure.
            if (!bigger) return PDF_ERR_OUT_OF_MEMORY;
            if (size) std::memcpy(bigger, data, size);
            if (data) PDF_Memory_Free(memory, &data);
            data = bigger;
            capacity = grown;
        }
        std::memcpy(data + size, bytes, count);
        size += count;
        return PDF_OK;
    }
    void Release() {
        if (data) PDF_Memory_Free(memory, &data);
    }
};

// Replaces the stream's bytes by the builder's, releasing the old ones.
long Finish(PDF_Stream_S* stream, Builder* built, long status) {
    if (status != PDF_OK) {
        built->Release();
        return status;
    }
    // Adoption takes the block even when it fails, so it must not be released here. The old bytes
    // have to live until this point, as the builder was filled from them.
    return PdfStreamAdoptData(stream, built->data, built->size);
}

}  // namespace

long PDF_Stream__Append_Stream(PDF_Stream_S* stream, const unsigned char* bytes, uint64_t length) {
    if (length == 0) return PDF_OK;
    if (!bytes) return PDF_ERR_ARGUMENT;
    long status = DecodedForm(stream);
    if (status != PDF_OK) return status;
    Builder built{stream->file->memory};
    status = built.add(stream->data, stream->dataLength);
    if (status == PDF_OK) status = built.add(bytes, length);
    return Finish(stream, &built, status);
}

long PDF_Stream__Insert(PDF_Stream_S* stream, uint64_t position, const unsigned char* bytes,
                        uint64_t length) {
    if (length == 0) return PDF_OK;
    if (!bytes) return PDF_ERR_ARGUMENT;
    long status = DecodedForm(stream);
    if (status != PDF_OK) return status;
    // A position past the end appends: 500 in 120 bytes gives a split of 120 and an empty tail.
    uint64_t split = position < stream->dataLength ? position : stream->dataLength;
    Builder built{stream->file->memory};
    status = built.add(stream->data, split);
    if (status == PDF_OK) status = built.add(bytes, length);
    if (status == PDF_OK) status = built.add(stream->data + split, stream->dataLength - split);
    return Finish(stream, &built, status);
}

long PDF_Stream__Insert_After(PDF_Stream_S* stream, const unsigned char* pattern,
                              uint64_t patternLength, const unsigned char* keyword,
                              uint64_t keywordLength, const unsigned char* bytes, uint64_t length) {
    if (length == 0) return PDF_OK;
    if (!pattern || !keyword || !bytes || patternLength == 0) return PDF_ERR_ARGUMENT;
    long status = DecodedForm(stream);
    if (status != PDF_OK) return status;
    // The part not yet copied starts at rest; p and k count from there, not from the start of the
    // stream.
    const unsigned char* rest = stream->data;
    uint64_t remaining = stream->dataLength, p = 0;
    Builder built{stream->file->memory};
    while (status == PDF_OK && p + patternLength + keywordLength < remaining) {
        if (std::memcmp(rest + p, pattern, patternLength) != 0) {
            ++p;
            continue;
        }
        uint64_t k = p + patternLength;
        while (k < remaining && PDF_Is_Whitespace(rest[k])) ++k;
        // The loop condition allowed for no blanks, so the keyword's end is checked again after
        // skipping them.
        if (k + keywordLength <= remaining && std::memcmp(rest + k, keyword, keywordLength) == 0) {
            // With pattern "/A" and keyword "BMC", "/A BMC x" gives k = 3: six bytes are copied,
            // the insertion follows, and the search resumes at " x". Inserted bytes are never
            // searched themselves.
            status = built.add(rest, k + keywordLength);
            if (status == PDF_OK) status = built.add(bytes, length);
            rest += k + keywordLength;
            remaining -= k + keywordLength;
            p = 0;
        } else {
            p = k + 1;  // past the first byte that is not blank
        }
    }
    if (status == PDF_OK) status = built.add(rest, remaining);
    return Finish(stream, &built, status);
}

long PDF_Stream__Find_All(PDF_Stream_S* stream, const unsigned char* pattern,
                          uint64_t patternLength, bool whitespace) {
    if (!stream || !pattern || patternLength == 0) return 0;
    if (DecodedForm(stream) != PDF_OK) return -1;
    // Keeps the unsigned subtraction below from wrapping.
    if (patternLength >= stream->dataLength) return 0;
    long count = 0;
    // Stopping short of the last position keeps the byte after the pattern readable for the
    // whitespace test.
    for (uint64_t p = 0; p < stream->dataLength - patternLength;) {
        bool match = std::memcmp(stream->data + p, pattern, patternLength) == 0 &&
                     (!whitespace || PDF_Is_Whitespace(stream->data[p + patternLength]));
        if (match) ++count;
        // Matches do not overlap: "aa" in "aaaab" counts 2.
        p += match ? patternLength : 1;
    }
    return count;
}
