// Reading hint tables back from decoded hint stream data. The data comes from
// files: every width, count and offset is checked before it is used, and
// nothing is allocated beyond what the data's bits can hold.
#include <cmath>
#include <new>

#include "document/pdf_linear_hints.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_values.h"

namespace {

// Per-entry counts of items of zero width cost no bits; this bounds them.
constexpr uint64_t kMaxZeroWidthEntries = 1u << 16;

// Reads bits most significant first and keeps a sticky failure flag: after the first bad read,
// `get` returns 0 and `Fits` returns false. Callers can therefore read a whole run of values and
// test `Ok` once at the end. The position never passes the end of the data.
class BitReader {
  public:
    BitReader(const unsigned char* data, uint64_t length) : data_(data), bits_(length * 8) {}

    // An offset equal to the length is accepted, but the next read of one bit or more then fails.
    // Seek does not look at the failure flag, so the caller tests Ok first.
    bool Seek(uint64_t byteOffset) {
        if (byteOffset > bits_ / 8) return Fail();
        position_ = byteOffset * 8;
        return true;
    }
    uint64_t get(uint64_t width) {
        if (!ok_) return 0;
        // Comparing with the bits left, rather than adding to the position, cannot overflow.
        if (width > 32 || width > bits_ - position_) return Fail(), 0;
        uint64_t value = 0;
        for (uint64_t i = 0; i < width; ++i, ++position_) {
            uint64_t byte = data_[position_ / 8];
            // Bit 0 of the stream is the top bit of the first byte. With the byte 0xB4 (10110100),
            // get(3) gives 101, which is 5, and a following get(2) gives 10, which is 2.
            value = (value << 1) | ((byte >> (7u - position_ % 8u)) & 1u);
        }
        return value;
    }
    // Position 13 becomes 16, and 16 stays 16. The data ends on a byte boundary, so rounding up
    // cannot pass it.
    void Pad() { position_ = (position_ + 7) / 8 * 8; }
    uint64_t Remaining() const { return bits_ - position_; }
    // Room for `count` entries of `width` bits each (zero-width entries capped).
    bool Fits(uint64_t count, uint64_t width) {
        if (!ok_) return false;
        if (width == 0) return count <= kMaxZeroWidthEntries || Fail();
        // Dividing avoids the overflow that count * width could have. With 80 bits left and a
        // width of 7, 11 entries fit and 12 fail.
        return count <= Remaining() / width || Fail();
    }
    bool width(uint64_t w) { return w <= 32 || Fail(); }
    bool Ok() const { return ok_; }
    bool Fail() { return ok_ = false; }

  private:
    const unsigned char* data_;
    uint64_t bits_;
    uint64_t position_ = 0;
    bool ok_ = true;
};

// The 13 header items take 288 bits, or 36 bytes, so no padding follows them. After that the table
// is stored by column: one item for all pages, then padding, then the next item.
void ReadPages(BitReader& in, uint64_t n, PDF_Hint_Tables_S* t) {
    static const uint8_t widths[13] = {32, 32, 16, 32, 16, 32, 16, 32, 16, 16, 16, 16, 16};
    for (int i = 0; i < 13; ++i) t->pageHeader[i] = in.get(widths[i]);
    const uint64_t* hd = t->pageHeader;
    const uint64_t objectBits = hd[2], lengthBits = hd[4], offsetBits = hd[6], contentBits = hd[8],
                   refBits = hd[9], idBits = hd[10], numBits = hd[11];
    for (uint64_t w : {objectBits, lengthBits, offsetBits, contentBits, refBits, idBits, numBits})
        if (!in.width(w)) return;
    uint64_t perPage = objectBits + lengthBits + refBits + offsetBits + contentBits;
    // Checked before the resize because `n` comes from the file. Identifiers and numerators are
    // left out here, as their number is not known until the counts have been read.
    if (!in.Fits(n, perPage)) return;
    t->pages.resize(n);
    // Stored values are differences from the header's least value: with a least count of 3 and a
    // stored 2, the page has 5 objects.
    for (auto& p : t->pages) p.objectCount = hd[0] + in.get(objectBits);
    in.Pad();
    for (auto& p : t->pages) p.pageLength = hd[3] + in.get(lengthBits);
    in.Pad();
    uint64_t total = 0;
    std::vector<uint64_t> counts(n);
    for (auto& c : counts) {
        c = in.get(refBits);
        total += c;
    }
    in.Pad();
    // If a count could not be read, the failure flag makes this return before the per-page vectors
    // are sized.
    if (!in.Fits(total, idBits + numBits)) return;
    for (uint64_t i = 0; i < n; ++i) {
        t->pages[i].sharedIdentifiers.resize(counts[i]);
        for (auto& id : t->pages[i].sharedIdentifiers) id = in.get(idBits);
    }
    in.Pad();
    for (uint64_t i = 0; i < n; ++i) {
        t->pages[i].numerators.resize(counts[i]);
        for (auto& v : t->pages[i].numerators) v = in.get(numBits);
    }
    in.Pad();
    // The offsets are not kept, but their bits must be consumed or the content lengths would be
    // read from the wrong place.
    if (offsetBits) {
        for (uint64_t i = 0; i < n; ++i) in.get(offsetBits);
        in.Pad();
    }
    for (auto& p : t->pages) p.contentLength = hd[7] + in.get(contentBits);
    in.Pad();
}

void ReadShared(BitReader& in, PDF_Hint_Tables_S* t) {
    static const uint8_t widths[7] = {32, 32, 32, 32, 16, 32, 16};
    for (int i = 0; i < 7; ++i) t->sharedHeader[i] = in.get(widths[i]);
    const uint64_t total = t->sharedHeader[3], objectBits = t->sharedHeader[4],
                   least = t->sharedHeader[5], lengthBits = t->sharedHeader[6];
    if (!in.width(objectBits) || !in.width(lengthBits)) return;
    // Each entry holds at least its one-bit signature flag.
    if (!in.Fits(total, lengthBits + 1 + objectBits)) return;
    t->shared.resize(total);
    for (auto& e : t->shared) e.groupLength = least + in.get(lengthBits);
    in.Pad();
    for (auto& e : t->shared) {
        // A set flag is followed directly by 128 signature bits, skipped as four 32-bit reads
        // because that is the widest read allowed.
        e.signature = in.get(1) != 0;
        if (e.signature)
            for (int k = 0; k < 4; ++k) in.get(32);
    }
    in.Pad();
    for (auto& e : t->shared) e.objectCount = 1 + in.get(objectBits);
    in.Pad();
}

void ReadThumbnails(BitReader& in, uint64_t pageCount, PDF_Hint_Tables_S* t) {
    static const uint8_t widths[12] = {32, 32, 32, 16, 32, 16, 32, 16, 32, 32, 32, 32};
    uint64_t* hd = t->thumbnailHeader;
    for (int i = 0; i < 12; ++i) hd[i] = in.get(widths[i]);
    const uint64_t count = hd[2], lackingBits = hd[3], lengthBits = hd[5], objectBits = hd[7];
    if (!in.width(lackingBits) || !in.width(lengthBits) || !in.width(objectBits)) return;
    // A page has at most one thumbnail, so a larger count means bad data.
    if (count > pageCount) return (void)in.Fail();
    if (!in.Fits(count, lackingBits + lengthBits + objectBits)) return;
    t->thumbnails.resize(count);
    for (auto& e : t->thumbnails) e.lacking = in.get(lackingBits);
    in.Pad();
    // Object counts come before lengths in the columns, although the header gives the length items
    // first.
    for (auto& e : t->thumbnails) e.objectCount = hd[6] + in.get(objectBits);
    in.Pad();
    for (auto& e : t->thumbnails) e.length = hd[4] + in.get(lengthBits);
    in.Pad();
}

// The stored order is first object, location, count, length, which differs from the field order of
// the struct. Keep the assignments in this sequence.
void ReadGroup(BitReader& in, PDF_Hint_Group_S* g) {
    g->firstObject = in.get(32);
    g->location = in.get(32);
    g->objectCount = in.get(32);
    g->length = in.get(32);
}

// Starts like a generic group, then adds a count and a width for the shared table indices that
// follow.
void ReadForm(BitReader& in, PDF_Hint_Tables_S* t) {
    ReadGroup(in, &t->form);
    t->formSharedCount = in.get(32);
    t->formIdentifierBits = in.get(16);
    if (!in.width(t->formIdentifierBits) || !in.Fits(t->formSharedCount, t->formIdentifierBits))
        return;
    t->formIdentifiers.resize(t->formSharedCount);
    for (auto& id : t->formIdentifiers) id = in.get(t->formIdentifierBits);
}

}  // namespace

long PdfHintTablesRead(const unsigned char* data, uint64_t length, uint64_t pageCount,
                       const PDF_Hint_Offsets_S* offsets, PDF_Hint_Tables_S* tables) {
    // Null data is allowed with length 0; the first header read then fails and the result is
    // PDF_ERR_XREF_OBJECT.
    if ((!data && length) || !offsets || !tables) return PDF_ERR_ARGUMENT;
    *tables = PDF_Hint_Tables_S{};
    try {
        BitReader in(data, length);
        ReadPages(in, pageCount, tables);
        // A negative offset means an absent table and is no error, while one beyond the data sets
        // the failure flag. Once that flag is set, no later table is tried.
        auto at = [&](int64_t offset) {
            return offset >= 0 && in.Ok() && in.Seek(static_cast<uint64_t>(offset));
        };
        if ((tables->hasShared = at(offsets->shared))) ReadShared(in, tables);
        if ((tables->hasThumbnails = at(offsets->thumbnails)))
            ReadThumbnails(in, pageCount, tables);
        if ((tables->hasOutlines = at(offsets->outlines))) ReadGroup(in, &tables->outlines);
        if ((tables->hasThreads = at(offsets->threads))) ReadGroup(in, &tables->threads);
        if ((tables->hasForm = at(offsets->form))) ReadForm(in, tables);
        if ((tables->hasDestinations = at(offsets->destinations)))
            ReadGroup(in, &tables->destinations);
        // One test serves all tables, so a fault in any of them discards the ones already decoded.
        if (!in.Ok()) {
            *tables = PDF_Hint_Tables_S{};
            return PDF_ERR_XREF_OBJECT;
        }
        return PDF_OK;
    } catch (const std::bad_alloc&) {
        *tables = PDF_Hint_Tables_S{};
        return PDF_ERR_OUT_OF_MEMORY;
    }
}

long PdfHintOffsetsRead(PDF_Dictionary_S* dictionary, PDF_Hint_Offsets_S* offsets) {
    if (!dictionary || !offsets) return PDF_ERR_ARGUMENT;
    // `slots` and `keys` run in parallel: V belongs to the form and E to the named destinations.
    int64_t* slots[6] = {&offsets->shared,  &offsets->thumbnails, &offsets->outlines,
                         &offsets->threads, &offsets->form,       &offsets->destinations};
    static const char* const keys[6] = {"S", "T", "O", "A", "V", "E"};
    for (int i = 0; i < 6; ++i) {
        *slots[i] = -1;
        PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(dictionary, keys[i]);
        if (!value) continue;
        auto* number = static_cast<PDF_Number_S*>(
            PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_NUMBER));
        // A present entry that is not a number becomes -1 and fails the next test, whereas an
        // absent key has already been skipped with its slot at -1.
        double v = number ? PDF_Number__Get_Floating(number) : -1;
        if (!(v >= 0) || v > 9.0e15 || std::floor(v) != v) {
            *offsets = PDF_Hint_Offsets_S{-1, -1, -1, -1, -1, -1};
            return PDF_ERR_XREF_OBJECT;
        }
        *slots[i] = static_cast<int64_t>(v);
    }
    return PDF_OK;
}
