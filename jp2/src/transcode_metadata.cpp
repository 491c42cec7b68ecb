// Metadata boxes added by a transcode: serialised whole when set and kept
// until the output's boxes are written, in front of the codestream box.
#include <cstring>
#include <vector>

#include "checked_math.h"
#include "transcode_handle.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr uint64_t kMaxBoxLength = 0xFFFFFFFFu;  // lengths are written in 32 bits

// Starts a box with a zero length field and its type, and returns where the field lies. An index
// is used because growing the vector may move its bytes. close must follow with the same index
// once the contents are complete.
size_t open(Bytes& b, const char type[5]) {
    const size_t at = b.size();
    b.insert(b.end(), 4, 0);
    b.insert(b.end(), type, type + 4);
    return at;
}

void append(Bytes& b, const unsigned char* data, uint64_t length) {
    if (length > 0) b.insert(b.end(), data, data + length);
}

// Fills in the length, high byte first, counting from the length field to the end of b. That takes
// in the 8 header bytes and any inner boxes, so an outer box is closed last. 300 bytes of payload
// give 308, written 00 00 01 34.
void close(Bytes& b, size_t at) {
    const uint64_t length = b.size() - at;
    for (unsigned i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(length >> (24 - 8 * i));
}

bool fits(std::initializer_list<uint64_t> parts) {
    uint64_t total = 0;
    for (uint64_t part : parts) {
        // Each partial sum is checked, so huge caller lengths cannot wrap round to a small total.
        auto sum = jp2::checkedAdd(total, part);
        if (!sum || *sum > kMaxBoxLength) return false;
        total = *sum;
    }
    return true;
}

long keep(JP2_Handle_Transcode_S* h, const Bytes& bytes) {
    if (bytes.size() > kMaxBoxLength) return JP2_ERR_BOX_SIZE;
    auto* box = jp2::allocArray<JP2_TC_Box_S>(h->memory, 1);
    if (!box) return JP2_ERR_MEMORY;
    box->bytes = jp2::allocArray<unsigned char>(h->memory, bytes.size());
    if (!box->bytes) {
        jp2::freeArray(h->memory, box);
        return JP2_ERR_MEMORY;
    }
    std::memcpy(box->bytes, bytes.data(), bytes.size());
    box->length = bytes.size();
    // Walking the next pointers to the end keeps the boxes in the order they were set and needs no
    // special case for an empty list.
    JP2_TC_Box_S** tail = &h->boxes;
    while (*tail) tail = &(*tail)->next;
    *tail = box;
    return JP2_OK;
}

// Without trailing zero bytes a label keeps at least one byte, all printable
// ASCII other than '#', '/', ':', ';' and '?'.
long labelLength(const unsigned char* label, uint64_t length, uint64_t* kept) {
    if (!label && length > 0) return JP2_ERR_NULL_ARGUMENT;
    while (length > 0 && label[length - 1] == 0) --length;
    // Also reached by a null label of length 0 and by one made only of zeros.
    if (length == 0) return JP2_ERR_LABEL;
    for (uint64_t i = 0; i < length; ++i) {
        const unsigned char c = label[i];
        if (c < 0x20 || c > 0x7E || c == '#' || c == '/' || c == ':' || c == ';' || c == '?') return JP2_ERR_LABEL;
    }
    *kept = length;
    return JP2_OK;
}

long appendLabeled(Bytes& b, const JP2_Labeled_XML_S& item) {
    uint64_t kept = 0;
    long status = labelLength(item.label, item.label_length, &kept);
    if (status != JP2_OK) return status;
    if (!item.xml && item.xml_length > 0) return JP2_ERR_NULL_ARGUMENT;
    // 24 is the three 8-byte headers. b.size() is added so that a growing collection stays within
    // the limit as a whole. With b empty, a 5-byte label and 100 bytes of XML give 129. The test
    // comes before the first write.
    if (!fits({24, kept, item.xml_length, b.size()})) return JP2_ERR_BOX_SIZE;
    const size_t asoc = open(b, "asoc");
    const size_t lbl = open(b, "lbl ");
    append(b, item.label, kept);
    close(b, lbl);
    const size_t xml = open(b, "xml ");
    append(b, item.xml, item.xml_length);
    close(b, xml);
    close(b, asoc);
    return JP2_OK;
}

// Boxes can be added only before the transcode and only when the input is a file rather than a
// bare codestream; jpxOnly narrows that to JPX input.
long allowed(const JP2_Handle_Transcode_S* h, bool jpxOnly) {
    if (h->transcoded) return JP2_TC_ERR_DONE;
    if (h->input_wrapper == JP2_FORMAT_CODESTREAM) return JP2_TC_ERR_NOT_FILE;
    if (jpxOnly && h->input_wrapper != JP2_FORMAT_JPX) return JP2_TC_ERR_NOT_JPX;
    return JP2_OK;
}

}  // namespace

long JP2_Transcode_Buffer_Box(JP2_Handle_Transcode_S* h, const char type[5], const unsigned char* prefix,
                              uint64_t prefix_length, const unsigned char* data, uint64_t length) {
    if (long status = allowed(h, false); status != JP2_OK) return status;
    if (!data && length > 0) return JP2_ERR_NULL_ARGUMENT;
    if (!fits({8, prefix_length, length})) return JP2_ERR_BOX_SIZE;
    Bytes b;
    const size_t at = open(b, type);
    append(b, prefix, prefix_length);
    append(b, data, length);
    close(b, at);
    long status = keep(h, b);
    // The flag is raised only once the box is really in the list.
    if (status == JP2_OK && std::memcmp(type, "jp2i", 4) == 0) h->ipr = 1;
    return status;
}

long JP2_Transcode_Buffer_UUID_Info(JP2_Handle_Transcode_S* h, const unsigned char* uuids, uint16_t count,
                                    const unsigned char* url, uint64_t url_length) {
    if (long status = allowed(h, false); status != JP2_OK) return status;
    if ((!uuids && count > 0) || (!url && url_length > 0)) return JP2_ERR_NULL_ARGUMENT;
    if (url_length > 0 && url[url_length - 1] == 0) --url_length;  // exactly one zero is written
    // 31 is 8 bytes of header for each of the three boxes, 2 for the count, 4 for version and
    // flags and 1 for the closing zero. Two UUIDs and a 10-byte URL give 31 + 32 + 10 = 73.
    if (!fits({31, uint64_t{16} * count, url_length})) return JP2_ERR_BOX_SIZE;
    Bytes b;
    const size_t uinf = open(b, "uinf");
    const size_t ulst = open(b, "ulst");
    b.push_back(static_cast<unsigned char>(count >> 8));
    b.push_back(static_cast<unsigned char>(count & 0xFF));
    append(b, uuids, uint64_t{16} * count);
    close(b, ulst);
    const size_t urlBox = open(b, "url ");
    b.insert(b.end(), 4, 0);  // version and flags
    append(b, url, url_length);
    b.push_back(0);
    close(b, urlBox);
    close(b, uinf);
    return keep(h, b);
}

long JP2_Transcode_Buffer_Labeled_XML(JP2_Handle_Transcode_S* h, const unsigned char* label, uint64_t label_length,
                                      const JP2_Labeled_XML_S* items, uint64_t count, int collection) {
    if (long status = allowed(h, true); status != JP2_OK) return status;
    if (!items && count > 0) return JP2_ERR_NULL_ARGUMENT;
    Bytes b;
    long status = JP2_OK;
    if (!collection) {
        status = count == 1 ? appendLabeled(b, items[0]) : long{JP2_ERR_NULL_ARGUMENT};
        return status == JP2_OK ? keep(h, b) : status;
    }
    uint64_t kept = 0;
    if ((status = labelLength(label, label_length, &kept)) != JP2_OK) return status;
    const size_t asoc = open(b, "asoc");
    const size_t lbl = open(b, "lbl ");
    append(b, label, kept);
    close(b, lbl);
    // Stops at the first bad item. The status is returned before keep, so none of the collection
    // is stored.
    for (uint64_t i = 0; status == JP2_OK && i < count; ++i) status = appendLabeled(b, items[i]);
    if (status != JP2_OK) return status;
    close(b, asoc);
    return keep(h, b);
}

void JP2_Transcode_Free_Boxes(JP2_Handle_Transcode_S* h) {
    while (h->boxes) {
        JP2_TC_Box_S* box = h->boxes;
        // next is read before the box is freed. The list ends up null, so a second call does
        // nothing.
        h->boxes = box->next;
        jp2::freeArray(h->memory, box->bytes);
        jp2::freeArray(h->memory, box);
    }
}
