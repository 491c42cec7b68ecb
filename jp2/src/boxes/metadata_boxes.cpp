// Metadata boxes serialised whole (XML, IPR, UUID, UUID info, IPTC and
// labelled XML) and kept in a list until a file's boxes are written.
#include "boxes/metadata_boxes.h"

#include <cstring>
#include <initializer_list>
#include <vector>

#include "support/checked_math.h"

namespace {

constexpr uint64_t kBoxHeader = 8;
constexpr uint64_t kMaxBoxLength = 0xFFFFFFFFu;  // lengths are written in 32 bits

// Builds nested boxes in one run of bytes. open leaves four zero bytes for the length and close
// fills them in once the contents are there. Boxes are named by position, not by pointer, because
// the vector may move as it grows.
class BoxBuilder {
  public:
    // Opens a box and returns the position of its length field.
    size_t open(const char type[5]) {
        size_t at = bytes_.size();
        bytes_.insert(bytes_.end(), 4, 0);
        bytes_.insert(bytes_.end(), type, type + 4);
        return at;
    }
    void append(const unsigned char* data, uint64_t length) {
        if (length > 0) bytes_.insert(bytes_.end(), data, data + length);
    }
    void appendByte(unsigned char b) { bytes_.push_back(b); }
    // Counts everything from `at` to the current end, so a box must be closed before its next
    // sibling is opened. The length is written big-endian in 32 bits: 300 becomes 00 00 01 2C.
    // Anything larger would lose its high bits, which is why callers check sizes.
    void close(size_t at) {
        uint64_t length = bytes_.size() - at;
        for (int i = 0; i < 4; ++i)
            bytes_[at + static_cast<size_t>(i)] =
                static_cast<unsigned char>((length >> (24 - 8 * i)) & 0xFF);
    }
    const std::vector<unsigned char>& bytes() const { return bytes_; }

  private:
    std::vector<unsigned char> bytes_;
};

// Copies the finished bytes into blocks from the caller's memory and hangs them at the end of the
// list, so boxes keep the order in which they were added. The list is touched only after both
// allocations succeed.
long buffer(JP2_Buffered_Box_S** list, JP2_Memory_S* memory,
            const std::vector<unsigned char>& bytes) {
    if (bytes.size() > kMaxBoxLength) return JP2_ERR_BOX_SIZE;
    auto* box = jp2::allocArray<JP2_Buffered_Box_S>(memory, 1);
    if (!box) return JP2_ERR_MEMORY;
    box->bytes = jp2::allocArray<unsigned char>(memory, bytes.size());
    if (!box->bytes) {
        jp2::freeArray(memory, box);
        return JP2_ERR_MEMORY;
    }
    std::memcpy(box->bytes, bytes.data(), bytes.size());
    box->length = bytes.size();
    JP2_Buffered_Box_S** tail = list;
    while (*tail) tail = &(*tail)->next;
    *tail = box;
    return JP2_OK;
}

// Without its trailing zero bytes a label must keep at least one byte, all
// printable ASCII other than '#', '/', ':', ';' and '?'.
long labelLength(const unsigned char* label, uint64_t length, uint64_t* kept) {
    if (!label && length > 0) return JP2_ERR_NULL_ARGUMENT;
    while (length > 0 && label[length - 1] == 0) --length;
    if (length == 0) return JP2_ERR_LABEL;
    for (uint64_t i = 0; i < length; ++i) {
        unsigned char c = label[i];
        if (c < 0x20 || c > 0x7E || c == '#' || c == '/' || c == ':' || c == ';' || c == '?')
            return JP2_ERR_LABEL;
    }
    *kept = length;
    return JP2_OK;
}

// Checks a whole size before any byte is built.
bool fits(std::initializer_list<uint64_t> parts) {
    uint64_t total = 0;
    for (uint64_t part : parts) {
        // Lengths come from the caller as full 64-bit values, so even one addition could wrap.
        // Testing after each part keeps the total within 32 bits.
        auto sum = jp2::checkedAdd(total, part);
        if (!sum || *sum > kMaxBoxLength) return false;
        total = *sum;
    }
    return true;
}

// Writes an association box holding a label box and an XML box. A label of 5 bytes with 100 bytes
// of XML gives 13 + 108 inside an outer box of 129. All checks come before the first open, so a
// refusal adds nothing to the builder.
long appendLabeledXml(BoxBuilder& b, const JP2_Labeled_XML_S& item) {
    uint64_t kept = 0;
    long status = labelLength(item.label, item.label_length, &kept);
    if (status != JP2_OK) return status;
    if (!item.xml && item.xml_length > 0) return JP2_ERR_NULL_ARGUMENT;
    if (!fits({3 * kBoxHeader, kept, item.xml_length})) return JP2_ERR_BOX_SIZE;
    size_t asoc = b.open("asoc");
    size_t lbl = b.open("lbl ");
    b.append(item.label, kept);
    b.close(lbl);
    size_t xml = b.open("xml ");
    b.append(item.xml, item.xml_length);
    b.close(xml);
    b.close(asoc);
    return JP2_OK;
}

}  // namespace

// The prefix goes between the box header and the data and counts towards the length. It is not
// tested for null, so a null prefix must come with a prefix_length of 0.
long JP2_Metadata_Box_Simple(JP2_Buffered_Box_S** list, JP2_Memory_S* memory, const char type[5],
                             const unsigned char* prefix, uint64_t prefix_length,
                             const unsigned char* data, uint64_t length) {
    if (!data && length > 0) return JP2_ERR_NULL_ARGUMENT;
    if (!fits({kBoxHeader, prefix_length, length})) return JP2_ERR_BOX_SIZE;
    BoxBuilder b;
    size_t at = b.open(type);
    b.append(prefix, prefix_length);
    b.append(data, length);
    b.close(at);
    return buffer(list, memory, b.bytes());
}

long JP2_Metadata_Box_UUID_Info(JP2_Buffered_Box_S** list, JP2_Memory_S* memory,
                                const unsigned char* uuids, uint16_t count,
                                const unsigned char* url, uint64_t url_length) {
    if ((!uuids && count > 0) || (!url && url_length > 0)) return JP2_ERR_NULL_ARGUMENT;
    if (url_length > 0 && url[url_length - 1] == 0) --url_length;  // exactly one zero is written
    // The 31 fixed bytes are three headers (24), the count (2), version and flags (4) and the
    // closing zero (1). Two UUIDs and a URL of 10 bytes make 31 + 32 + 10 = 73: 8 for the outer
    // header, 42 for the list and 23 for the URL box.
    if (!fits({31, uint64_t{16} * count, url_length})) return JP2_ERR_BOX_SIZE;
    BoxBuilder b;
    size_t uinf = b.open("uinf");
    size_t ulst = b.open("ulst");
    b.appendByte(static_cast<unsigned char>(count >> 8));
    b.appendByte(static_cast<unsigned char>(count & 0xFF));
    b.append(uuids, uint64_t{16} * count);
    b.close(ulst);
    size_t urlBox = b.open("url ");
    for (int i = 0; i < 4; ++i) b.appendByte(0);  // version and flags
    b.append(url, url_length);
    b.appendByte(0);
    b.close(urlBox);
    b.close(uinf);
    return buffer(list, memory, b.bytes());
}

long JP2_Metadata_Box_Labeled_XML(JP2_Buffered_Box_S** list, JP2_Memory_S* memory,
                                  const JP2_Labeled_XML_S* item) {
    if (!item) return JP2_ERR_NULL_ARGUMENT;
    BoxBuilder b;
    long status = appendLabeledXml(b, *item);
    return status != JP2_OK ? status : buffer(list, memory, b.bytes());
}

// Wraps the label and all items in one outer association box, each item being an association box
// of its own. With no items the result holds just the label. An error on the way drops the builder
// and leaves the list as it was.
long JP2_Metadata_Box_Labeled_XML_Collection(JP2_Buffered_Box_S** list, JP2_Memory_S* memory,
                                             const unsigned char* label, uint64_t label_length,
                                             const JP2_Labeled_XML_S* items, uint64_t count) {
    if (!items && count > 0) return JP2_ERR_NULL_ARGUMENT;
    uint64_t kept = 0;
    long status = labelLength(label, label_length, &kept);
    // Goes over all labels first, so that a bad one late in the collection is found before any XML
    // is copied.
    for (uint64_t i = 0; status == JP2_OK && i < count; ++i) {
        uint64_t itemKept = 0;
        status = labelLength(items[i].label, items[i].label_length, &itemKept);
    }
    if (status != JP2_OK) return status;
    BoxBuilder b;
    size_t asoc = b.open("asoc");
    size_t lbl = b.open("lbl ");
    b.append(label, kept);
    b.close(lbl);
    for (uint64_t i = 0; i < count && status == JP2_OK; ++i) {
        status = appendLabeledXml(b, items[i]);
        // Each item was checked only by itself, so the running total is tested here. This stops
        // the build at the first item that passes the limit instead of copying the rest.
        if (status == JP2_OK && b.bytes().size() > kMaxBoxLength) status = JP2_ERR_BOX_SIZE;
    }
    if (status != JP2_OK) return status;
    // Closed last, so that its length covers the label and every item.
    b.close(asoc);
    return buffer(list, memory, b.bytes());
}

void JP2_Metadata_Boxes_Free(JP2_Buffered_Box_S** list, JP2_Memory_S* memory) {
    while (*list) {
        // Read before the node is freed. The list head ends up null, so the list can be filled
        // again.
        JP2_Buffered_Box_S* next = (*list)->next;
        jp2::freeArray(memory, (*list)->bytes);
        jp2::freeArray(memory, *list);
        *list = next;
    }
}
