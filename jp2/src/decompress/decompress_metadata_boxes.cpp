// Metadata boxes and comment markers handed out through the handle's buffer.
#include <algorithm>
#include <cstring>

#include "decompress/decompress_metadata.h"
#include "support/checked_math.h"

namespace {

// Hands out box contents and comment markers through the one metadata buffer in the handle. A
// getter first has the boxes behind the codestream loaded, finds its entry in the reader's lists,
// then reads the bytes with readBox and readRange; comments skip the loading step. Returned
// pointers lead into that buffer, so the next getter that fills it overwrites or frees what an
// earlier one returned. Negative statuses are failures, while the positive JP2_METADATA_CUT still
// comes with the bytes that were there.
constexpr uint64_t kChunk = 65536;
constexpr unsigned char kIptcUuid[16] = {0x33, 0xC7, 0xA4, 0xD2, 0xB8, 0x1D, 0x47, 0x23,
                                         0xA0, 0xBA, 0xF1, 0xA3, 0xE0, 0x97, 0xAD, 0x38};

// Growth keeps the old bytes, because readRange appends chunk by chunk, and at least doubles the
// size, so that a long box is not copied again for each 64 KiB chunk. The block may move: take
// h->metadata anew after each call.
bool reserve(JP2_Handle_Decompress_S* h, uint64_t size) {
    if (size <= h->metadata_size) return true;
    uint64_t grown = std::max<uint64_t>(size, h->metadata_size * 2);
    auto* block = jp2::allocArray<unsigned char>(h->memory, grown);
    if (!block) return false;
    if (h->metadata_size > 0) std::memcpy(block, h->metadata, h->metadata_size);
    jp2::freeArray(h->memory, h->metadata);
    h->metadata = block;
    h->metadata_size = grown;
    return true;
}

// Reads `length` bytes at `offset` (UINT64_MAX: up to the end of the input)
// into the metadata buffer, which grows only as bytes arrive. 10 when the
// input ends before `length` bytes.
long readRange(JP2_Handle_Decompress_S* h, uint64_t offset, uint64_t length, uint64_t* got) {
    *got = 0;
    const uint64_t cap = h->limits.metadata_bytes;
    // A declared length is held against the limit before anything is read or allocated.
    if (length != UINT64_MAX && JP2_Limits_Check_Metadata(&h->limits, length) != JP2_OK)
        return JP2_ERR_DECODE_LIMIT;
    // A box that runs to the end is read one byte past the limit at most.
    const uint64_t wanted = length != UINT64_MAX ? length : cap == UINT64_MAX ? cap : cap + 1;
    while (*got < wanted) {
        const uint64_t want = std::min(kChunk, wanted - *got);
        if (!reserve(h, *got + want)) return JP2_ERR_MEMORY;
        uint64_t n = 0;
        // An offset that would pass 64 bits is treated like the end of the input.
        auto at = jp2::checkedAdd(offset, *got);
        if (!at) break;
        JP2_Cache_Read(h->cache, *at, want, &n, h->metadata + *got);
        *got += n;
        if (n < want) break;
    }
    // With a limit of 1000 bytes up to 1001 are asked for, and that one extra byte shows the box
    // to be too long. Without it, a box cut at the limit would look complete.
    if (length == UINT64_MAX)  // a box that runs to the end ends with the input
        return JP2_Limits_Check_Metadata(&h->limits, *got) != JP2_OK ? JP2_ERR_DECODE_LIMIT
                                                                     : JP2_OK;
    return *got < length ? static_cast<long>(JP2_METADATA_CUT) : static_cast<long>(JP2_OK);
}

// The entry's length includes its header, and 0 means that the box runs to the end of the input. A
// box of 40 bytes with an 8-byte header and a skip of 16 leaves 16 bytes to read. One too short
// for header and skip reads as empty instead of wrapping round to a huge length.
long readBox(JP2_Handle_Decompress_S* h, const JP2_Meta_Data_Entry_S& e, uint64_t skip,
             uint64_t* got) {
    const uint64_t start = e.position + e.header_length + skip;
    uint64_t length = UINT64_MAX;
    if (e.length != 0)
        length = e.length >= e.header_length + skip ? e.length - e.header_length - skip : 0;
    return readRange(h, start, length, got);
}

const JP2_Meta_Data_List_S& listOf(const JP2_Handle_Decompress_S* h, int getter) {
    switch (getter) {
        case JP2_GET_XML:
            return h->file.meta[JP2_META_XML];
        case JP2_GET_IPR:
            return h->file.meta[JP2_META_IPR];
        case JP2_GET_UUID_INFO:
            return h->file.meta[JP2_META_UUID_INFO];
        // UUID and IPTC requests share this list; entryAt and the count pick out the IPTC boxes.
        default:
            return h->file.meta[JP2_META_UUID];
    }
}

bool isIptc(const JP2_Meta_Data_Entry_S& e) { return std::memcmp(e.uuid, kIptcUuid, 16) == 0; }

// The entry of `index` among those the getter reports (IPTC: UUID boxes with
// its UUID, searched from the last one found when the index is not below it).
const JP2_Meta_Data_Entry_S* entryAt(JP2_Handle_Decompress_S* h, int getter, uint64_t index) {
    const JP2_Meta_Data_List_S& list = listOf(h, getter);
    if (getter != JP2_GET_IPTC) return index < list.count ? &list.entries[index] : nullptr;
    // The remembered place only helps going forward; a lower index starts again from the first
    // box.
    if (index < h->iptc_index) h->iptc_index = h->iptc_entry = 0;
    uint64_t ahead = index - h->iptc_index;
    // The countdown moves on IPTC boxes alone. With IPTC boxes at places 1 and 3 and index 0 last
    // found at 1, asking for index 1 starts with ahead = 1, passes place 1 and stops at 3. A
    // failed search leaves the remembered pair as it was.
    for (uint64_t i = h->iptc_entry; i < list.count; ++i)
        if (isIptc(list.entries[i]) && ahead-- == 0) {
            h->iptc_index = index;
            h->iptc_entry = i;
            return &list.entries[i];
        }
    return nullptr;
}

// Must run before a list is counted or indexed, so that the result covers the boxes on both sides
// of the codestream.
long loadBoxesBehindCodestream(JP2_Handle_Decompress_S* h) {
    return JP2_File_Read_Additional_Boxes(&h->file);
}

// Sub-box `type` inside data[0..n): its contents.
bool findSubBox(const unsigned char* data, uint64_t n, uint32_t type, uint64_t* at,
                uint64_t* size) {
    uint64_t pos = 0;
    while (pos + 8 <= n) {
        const uint64_t length = (uint64_t{data[pos]} << 24) | (uint64_t{data[pos + 1]} << 16) |
                                (uint64_t{data[pos + 2]} << 8) | data[pos + 3];
        const uint32_t t = (uint32_t{data[pos + 4]} << 24) | (uint32_t{data[pos + 5]} << 16) |
                           (uint32_t{data[pos + 6]} << 8) | data[pos + 7];
        // A length of 0 stretches the sub-box to the end of the data. The 64-bit sum cannot wrap
        // with a 32-bit length.
        const uint64_t end = length == 0 ? n : pos + length;
        // Lengths 1 to 7 are refused, which also guarantees that pos moves on by at least 8 each
        // round and the loop ends.
        if (length != 0 && (length < 8 || end > n)) return false;
        if (t == type) {
            *at = pos + 8;
            *size = end - pos - 8;
            return true;
        }
        pos = end;
    }
    return false;
}

uint64_t withoutTrailingZeros(const unsigned char* text, uint64_t n) {
    while (n > 0 && text[n - 1] == 0) --n;
    return n;
}

}  // namespace

long JP2_Decomp_Meta_Count(JP2_Handle_Decompress_S* h, int getter, uint64_t* count) {
    if (!count) return JP2_ERR_NULL_ARGUMENT;
    *count = 0;
    long status = loadBoxesBehindCodestream(h);
    if (status != JP2_OK) return status;
    if (getter != JP2_GET_IPTC) {
        *count = listOf(h, getter).count;
        return JP2_OK;
    }
    const JP2_Meta_Data_List_S& list = listOf(h, getter);
    *count = static_cast<uint64_t>(std::count_if(list.entries, list.entries + list.count, isIptc));
    return JP2_OK;
}

long JP2_Decomp_Meta_Data(JP2_Handle_Decompress_S* h, int getter, uint64_t index,
                          const unsigned char** data, uint64_t* length) {
    if (!data || !length) return JP2_ERR_NULL_ARGUMENT;
    *data = nullptr;
    *length = 0;
    long status = loadBoxesBehindCodestream(h);
    if (status != JP2_OK) return status;
    const JP2_Meta_Data_Entry_S* e = entryAt(h, getter, index);
    if (!e) return JP2_ERR_METADATA_INDEX;
    const bool uuid = getter == JP2_GET_UUID || getter == JP2_GET_IPTC;
    // UUID contents start with the 16-byte identifier, which the caller gets from
    // JP2_Decomp_UUID_Id instead.
    status = readBox(h, *e, uuid ? 16 : 0, length);
    if (status < 0) return status;
    *data = h->metadata;
    return status;
}

long JP2_Decomp_UUID_Id(JP2_Handle_Decompress_S* h, uint64_t index, unsigned char uuid[16]) {
    if (!uuid) return JP2_ERR_NULL_ARGUMENT;
    long status = loadBoxesBehindCodestream(h);
    if (status != JP2_OK) return status;
    const JP2_Meta_Data_Entry_S* e = entryAt(h, JP2_GET_UUID, index);
    if (!e) return JP2_ERR_METADATA_INDEX;
    // The identifier is kept in the list entry, so no box is read and the metadata buffer stays
    // untouched.
    std::memcpy(uuid, e->uuid, 16);
    return JP2_OK;
}

long JP2_Decomp_UUID_Info(JP2_Handle_Decompress_S* h, uint64_t index, const unsigned char** uuids,
                          uint64_t* uuid_count, const unsigned char** url, uint64_t* url_length) {
    if (!uuids || !uuid_count || !url || !url_length) return JP2_ERR_NULL_ARGUMENT;
    *uuids = *url = nullptr;
    *uuid_count = *url_length = 0;
    long status = loadBoxesBehindCodestream(h);
    if (status != JP2_OK) return status;
    const JP2_Meta_Data_Entry_S* e = entryAt(h, JP2_GET_UUID_INFO, index);
    if (!e) return JP2_ERR_METADATA_INDEX;
    uint64_t n = 0;
    status = readBox(h, *e, 0, &n);
    if (status < 0) return status;
    uint64_t at = 0, size = 0;
    // The list is a 2-byte count followed by 16-byte identifiers. The count is capped by the bytes
    // present: 5 listed in a sub-box of 50 bytes gives (50 - 2) / 16 = 3. A missing list leaves
    // null and 0 without an error.
    if (findSubBox(h->metadata, n, JP2_Box_Type("ulst"), &at, &size) && size >= 2) {
        const uint64_t listed = (uint64_t{h->metadata[at]} << 8) | h->metadata[at + 2 - 1];
        *uuid_count = std::min(listed, (size - 2) / 16);
        *uuids = h->metadata + at + 2;
    }
    // Four bytes of version and flags come before the text. The length is not trimmed, so a
    // closing zero byte is counted.
    if (findSubBox(h->metadata, n, JP2_Box_Type("url "), &at, &size) && size >= 4) {
        *url = h->metadata + at + 4;
        *url_length = size - 4;
    }
    return status;
}

long JP2_Decomp_Labeled_XML(JP2_Handle_Decompress_S* h, const unsigned char* label,
                            uint64_t label_length, const unsigned char** data, uint64_t* length) {
    if (!data || !length) return JP2_ERR_NULL_ARGUMENT;
    *data = nullptr;
    *length = 0;
    // Trailing zeros are ignored on both sides of the comparison, so a label matches with or
    // without its terminator. A label that is empty after this is refused.
    const uint64_t wanted = label ? withoutTrailingZeros(label, label_length) : 0;
    if (wanted == 0) return JP2_ERR_LABEL;
    long status = loadBoxesBehindCodestream(h);
    if (status != JP2_OK) return status;
    const JP2_Meta_Data_List_S& labels = h->file.meta[JP2_META_LABEL];
    const JP2_Meta_Data_List_S& xml = h->file.meta[JP2_META_XML];
    for (uint64_t li = 0; li < labels.count; ++li) {
        uint64_t n = 0;
        // Each label is read into the same buffer the XML will use, so the comparison must be
        // finished before the XML box is read.
        if ((status = readBox(h, labels.entries[li], 0, &n)) < 0) return status;
        if (withoutTrailingZeros(h->metadata, n) != wanted ||
            std::memcmp(h->metadata, label, wanted) != 0)
            continue;
        for (uint64_t i = 0; i < xml.count; ++i) {
            // An XML entry names its label by index into the label list. When a matching label has
            // no XML box, the search goes on to later labels with the same text.
            if (xml.entries[i].label != static_cast<int64_t>(li)) continue;
            status = readBox(h, xml.entries[i], 0, length);
            if (status < 0) return status;
            *data = h->metadata;
            return status;
        }
    }
    // No match is not an error: the caller sees JP2_OK with null data and length 0.
    return JP2_OK;
}

long JP2_Decomp_COM_Data(JP2_Handle_Decompress_S* h, uint64_t index, uint16_t* registration,
                         const unsigned char** data, uint64_t* length) {
    if (!registration || !data || !length) return JP2_ERR_NULL_ARGUMENT;
    *registration = 0;
    *data = nullptr;
    *length = 0;
    const JP2_Marker_List_S& list = h->file.comments;
    if (index >= list.count) return JP2_ERR_METADATA_INDEX;
    const JP2_Marker_Entry_S& e = list.entries[index];
    // The marker length counts its own two bytes. A length of 12 leaves 10 to read: 2 of
    // registration and 8 of comment data.
    const uint64_t payload = e.length >= 2 ? e.length - 2 : 0;
    uint64_t got = 0;
    long status = readRange(h, e.position + e.data_offset, payload, &got);
    if (status < 0) return status;
    // A comment cut before its registration is complete returns null data and registration 0 along
    // with the status.
    if (got >= 2) {
        *registration = static_cast<uint16_t>((h->metadata[0] << 8) | h->metadata[1]);
        *data = h->metadata + 2;
        *length = got - 2;
    }
    return status;
}
