// Hint tables of linearised files: the bit writer against bytes worked out by
// hand, the tables of hand-filled records in their order and at their offsets,
// read back by the readers, the readers refusing damaged data, and the
// parameter dictionary's entries.
#include "document/pdf_linear_hints.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "document/pdf_linear_hints_internal.h"
#include "pdf_test_support.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Shared state for the hint tests: one bit writer, started afresh by each test that uses it and
// released once in TearDown. Tests that write whole tables use the writer inside their own
// PDF_Hint_Data_S instead and release that one themselves.
class LinearHintsTest : public pdftest::PdfTest {
  protected:
    void TearDown() override {
        // Released before the base class is torn down, because the writer's output came from the
        // memory set up there. Tests that never start the writer also come through here, with the
        // zeroed struct.
        PdfHintBitWriterRelease(&writer);
        PdfTest::TearDown();
    }
    // Returns a copy, so the bytes stay valid after the writer is started again or released. With
    // no output the range has length 0 and the result is an empty vector, which the "nothing" case
    // compares against.
    Bytes Output() const { return Bytes(writer.output, writer.output + writer.outputLength); }

    PDF_Hint_Bit_Writer_S writer{};
};

// One step of a writing script: a value in `bits` bits, or a pad (bits < 0).
struct Step {
    // Ignored when the step is a pad.
    uint64_t value;
    // Signed so that a negative number can mark a pad; 0 cannot serve as the marker because it is
    // a valid width that writes nothing.
    int bits;
};

struct BitCase {
    const char* name;
    std::vector<Step> steps;
    Bytes expected;
};

TEST_F(LinearHintsTest, BitWriterGivesHandComputedBytes) {
    // Bits go in from the most significant end. For "101 then 1, padded" the stream is 1011,
    // filled up to 1011 0000 = 0xB0. The 33-bit case is a 1, then 1, thirty zeros and 1: the first
    // byte is 1100 0000 = 0xC0 and the last bit alone in byte five gives 0x80.
    const std::vector<BitCase> cases = {
        {"nothing", {}, {}},
        {"zero width writes nothing", {{0, 0}, {0, 0}}, {}},
        {"one bit is the most significant", {{1, 1}}, {0x80}},
        {"101 then 1, padded", {{5, 3}, {1, 1}, {0, -1}}, {0xB0}},
        {"16 bits big-endian", {{0xABCD, 16}}, {0xAB, 0xCD}},
        {"32 bits", {{0xFFFFFFFF, 32}}, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"33 bits across five bytes", {{1, 1}, {0x80000001, 32}}, {0xC0, 0x00, 0x00, 0x00, 0x80}},
        {"each item padded", {{3, 2}, {0, -1}, {1, 2}, {0, -1}}, {0xC0, 0x40}},
        {"pad on a boundary adds nothing", {{0xFF, 8}, {0, -1}, {0, -1}}, {0xFF}},
        {"zero values keep their width", {{0, 12}, {1, 4}}, {0x00, 0x01}},
        {"odd widths", {{0x7F, 7}, {0x1, 9}}, {0xFE, 0x01}},
    };
    for (const auto& c : cases) {
        PdfHintBitWriterStart(&writer, memory);
        for (const Step& s : c.steps) {
            if (s.bits < 0)
                EXPECT_STATUS_OK(PdfHintBitWriterPad(&writer)) << c.name;
            else
                EXPECT_STATUS_OK(
                    PdfHintBitWriterPut(&writer, s.value, static_cast<unsigned>(s.bits)))
                    << c.name;
        }
        // Finish also fills the last partial byte with zeros: the "one bit" case has no pad step
        // and still expects 0x80.
        ASSERT_STATUS_OK(PdfHintBitWriterFinish(&writer)) << c.name;
        EXPECT_EQ(c.expected, Output()) << c.name;
    }
}

TEST_F(LinearHintsTest, BitWriterRefusesWidthsAndValuesThatDoNotFit) {
    // Two rules are tested apart: the width may be at most 32, and the value must fit it. {0, 33}
    // and {UINT64_MAX, 64} fit but are too wide; 4 needs three bits, not two; 0x100000000 needs
    // 33; and zero width takes nothing but the value 0, so {1, 0} fails where {0, 0} passes in the
    // test above.
    const std::vector<std::pair<uint64_t, unsigned>> bad = {
        {0, 33}, {4, 2}, {1, 0}, {0x100000000ull, 32}, {UINT64_MAX, 64}};
    for (const auto& [value, bits] : bad) {
        PdfHintBitWriterStart(&writer, memory);
        EXPECT_STATUS(PDF_ERR_ARGUMENT, PdfHintBitWriterPut(&writer, value, bits)) << value;
        // The first failure sticks: nothing after it is written.
        EXPECT_STATUS(PDF_ERR_ARGUMENT, PdfHintBitWriterPut(&writer, 1, 1));
        // Finish repeats the first failure, so a caller that checks the status just once, at the
        // end, still learns of it.
        EXPECT_STATUS(PDF_ERR_ARGUMENT, PdfHintBitWriterFinish(&writer));
    }
}

// The 256-byte buffer is emptied as it fills: bytes on both sides of every
// boundary must be the ones a plain bit list gives.
TEST_F(LinearHintsTest, BitWriterCrossesItsBufferBoundary) {
    PdfHintBitWriterStart(&writer, memory);
    // 255 whole bytes leave room for exactly one more in the 256-byte buffer, so the next write
    // has to straddle the boundary.
    for (int i = 0; i < 255; ++i) ASSERT_STATUS_OK(PdfHintBitWriterPut(&writer, 0xA5, 8));
    ASSERT_STATUS_OK(PdfHintBitWriterPut(&writer, 0xABC, 12));  // byte 255 and half of 256
    ASSERT_STATUS_OK(PdfHintBitWriterFinish(&writer));
    Bytes out = Output();
    // 255 * 8 + 12 = 2052 bits, which is 256 full bytes and four bits over, hence 257 bytes. 0xAB
    // completes the buffer and the remaining 0xC becomes 0xC0 after padding.
    ASSERT_EQ(257u, out.size());
    EXPECT_EQ(0xA5, out[254]);
    EXPECT_EQ(0xAB, out[255]);
    EXPECT_EQ(0xC0, out[256]);

    // Random widths 0..32 and pads over several buffers, against a bit list.
    std::mt19937_64 rng(38);
    // The reference model: one element per bit in stream order, built without any of the writer's
    // buffering. The generator's fixed seed makes a failure repeatable.
    std::vector<bool> bits;
    PdfHintBitWriterStart(&writer, memory);
    for (int i = 0; i < 3000; ++i) {
        // About one step in seven is a pad. The model then adds zeros up to the next multiple of
        // eight, which is nothing if it is already on a byte boundary.
        if (rng() % 7 == 0) {
            ASSERT_STATUS_OK(PdfHintBitWriterPad(&writer));
            while (bits.size() % 8) bits.push_back(false);
            continue;
        }
        unsigned width = static_cast<unsigned>(rng() % 33);
        // Keeping the top `width` bits of a random number guarantees that the value fits. Width 0
        // is handled apart because shifting a 64-bit value by 64 is undefined.
        uint64_t value = width ? rng() >> (64 - width) : 0;
        ASSERT_STATUS_OK(PdfHintBitWriterPut(&writer, value, width));
        // Appends the highest bit first. The test comes before the decrement, so the unsigned
        // counter still handles bit 0 and the loop does not run at all for width 0.
        for (unsigned b = width; b-- > 0;) bits.push_back((value >> b) & 1);
    }
    ASSERT_STATUS_OK(PdfHintBitWriterFinish(&writer));
    while (bits.size() % 8) bits.push_back(false);
    Bytes expected(bits.size() / 8);
    // Bit i lands in byte i / 8 under the mask 0x80 >> (i % 8); bit 10, for example, is mask 0x20
    // in byte 1.
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i]) expected[i / 8] |= static_cast<unsigned char>(0x80 >> (i % 8));
    // Makes sure the random run was long enough to mean something: more than 1024 bytes is more
    // than four fills of the 256-byte buffer.
    ASSERT_GT(expected.size(), 1024u);
    EXPECT_EQ(expected, Output());
}

TEST_F(LinearHintsTest, BitWriterReportsARefusedBlockAndKeepsNothing) {
    PdfHintBitWriterStart(&writer, memory);
    // Refuses the next allocation made after Start, whichever call makes it.
    allocator.failAt = allocator.calls + 1;
    long status = 0;
    // 300 one-byte values are more than the 256-byte buffer holds, so the writer must ask for
    // memory on the way. The loop stops at the first failure to keep that status for the check
    // below.
    for (int i = 0; i < 300 && status == 0; ++i) status = PdfHintBitWriterPut(&writer, 1, 8);
    EXPECT_STATUS(PDF_ERR_OUT_OF_MEMORY, status);
    EXPECT_STATUS(PDF_ERR_OUT_OF_MEMORY, PdfHintBitWriterFinish(&writer));
    EXPECT_EQ(nullptr, writer.output);
}

// A record filled by hand, with the arrays it points at.
struct Record {
    // Holds plain pointers into the vectors below, so it is usable only after Point and only while
    // this Record and its vectors stay unchanged in size.
    PDF_Hint_Data_S h{};
    // `identifiers` is one flat list for all pages. Page i owns refCounts[i] entries beginning at
    // refStarts[i].
    std::vector<uint64_t> objects, lengths, refCounts, refStarts, identifiers, sharedLengths;
    std::vector<uint64_t> thumbObjects, thumbLengths, lacking, formIds;

    // Call after the last change to the vectors, and again on any copy: copying a Record copies
    // the pointers as they are, so they would still lead to the arrays of the source.
    void Point() {
        h.objectsPerPage = objects.data();
        h.pageLengths = lengths.data();
        h.sharedReferenceCounts = refCounts.data();
        h.sharedReferenceStarts = refStarts.data();
        h.sharedIdentifiers = identifiers.data();
        h.sharedLengths = sharedLengths.data();
        h.thumbnailObjects = thumbObjects.data();
        h.thumbnailLengths = thumbLengths.data();
        h.lackingCounts = lacking.data();
        h.formGroup.identifiers = formIds.data();
    }
};

// One page, one shared entry list of three objects: every byte worked out by hand.
Record OnePage() {
    Record r;
    PDF_Hint_Data_S& h = r.h;
    h.pageCount = 1;
    h.leastObjectsPerPage = 3;
    h.firstPageLocation = 0x1234;
    // One bit although the only page equals the minimum of 3 objects: the difference 0 then still
    // takes up a padded byte in the expected output.
    h.objectCountBits = 1;
    h.leastPageLength = 500;
    h.pageLengthBits = 1;
    h.contentLengthBits = 1;
    h.sharedReferenceBits = 1;
    h.sharedIdentifierBits = 1;
    h.numeratorBits = 1;
    h.denominator = 1;
    r.objects = {3};
    r.lengths = {500};
    r.refCounts = {0};
    r.refStarts = {0};
    h.firstSharedObject = 7;
    h.firstPageEntries = 3;
    h.sharedEntries = 3;
    // Lengths are stored as differences from this minimum: 20, 27 and 23 become 0, 7 and 3, and
    // the largest, 7, needs the three bits set below. Thumbnail and group counts stay 0, so the
    // shared table is the sole optional one.
    h.leastGroupLength = 20;
    h.groupLengthBits = 3;
    r.sharedLengths = {20, 27, 23};
    r.Point();
    return r;
}

// Three pages with shared references, two thumbnails and every generic group.
Record ThreePages() {
    Record r;
    PDF_Hint_Data_S& h = r.h;
    h.pageCount = 3;
    h.leastObjectsPerPage = 2;
    h.firstPageLocation = 1000;
    // The largest difference from the minimum sets each width: here 5 - 2 = 3 fits two bits, and
    // for the page lengths 356 - 100 = 256 needs nine.
    h.objectCountBits = 2;
    h.leastPageLength = 100;
    h.pageLengthBits = 9;
    h.contentLengthBits = 9;
    h.sharedReferenceBits = 2;
    h.sharedIdentifierBits = 2;
    h.numeratorBits = 1;
    h.denominator = 1;
    r.objects = {5, 2, 3};
    r.lengths = {300, 100, 356};
    // Page 0 has no references, page 1 takes one from index 0, which is {3}, and page 2 takes two
    // from index 1, which are {0, 3}.
    r.refCounts = {0, 1, 2};
    r.refStarts = {0, 0, 1};
    r.identifiers = {3, 0, 3};
    h.firstSharedObject = 20;
    h.firstSharedLocation = 5000;
    h.firstPageEntries = 2;
    h.sharedEntries = 4;
    h.leastGroupLength = 10;
    h.groupLengthBits = 1;
    r.sharedLengths = {10, 10, 10, 10};
    h.thumbnailCount = 2;
    h.firstThumbnail = 30;
    h.firstThumbnailLocation = 7000;
    h.lackingBits = 1;
    h.leastThumbnailLength = 40;
    // 45 - 40 = 5 needs three bits. Both thumbnails have the minimum of one object, so the object
    // count below gets zero bits and adds no bytes.
    h.thumbnailLengthBits = 3;
    h.leastThumbnailObjects = 1;
    h.thumbnailObjectBits = 0;
    h.firstThumbnailShared = 32;
    h.thumbnailSharedLocation = 7100;
    h.thumbnailSharedCount = 2;
    h.thumbnailSharedLength = 77;
    r.lacking = {0, 1};
    r.thumbObjects = {1, 1};
    r.thumbLengths = {40, 45};
    // The groups follow each other without gaps: objects 34 + 3 = 37 and 37 + 2 = 39, locations
    // 7200 + 90 = 7290 and 7290 + 60 = 7350. The initialiser gives the count before the location,
    // while the written table has the location first.
    h.outlineGroup = {34, 3, 7200, 90};
    h.threadGroup = {37, 2, 7290, 60};
    h.formGroup.group = {39, 4, 7350, 120};
    h.formGroup.sharedReferenceCount = 2;
    h.formGroup.identifierBits = 2;
    r.formIds = {1, 3};
    h.namedDestinationGroup = {43, 1, 7470, 33};
    r.Point();
    return r;
}

// Big-endian bytes of v, highest first: Be(0x1234, 4) is 00 00 12 34. Bits above the requested
// size are dropped, so the caller picks a size that holds the value.
Bytes Be(uint64_t v, int bytes) {
    Bytes out;
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(LinearHintsTest, OnePageTablesAreTheHandComputedBytes) {
    Record r = OnePage();
    PdfHintBitWriterStart(&r.h.writer, memory);
    // Left unset on purpose of the check: PdfHintWriteTables must fill all six, with -1 for a
    // table it does not write.
    int64_t offsets[6];
    ASSERT_STATUS_OK(PdfHintWriteTables(&r.h, offsets));
    Bytes expected = Cat({
        // Page offset header: 13 items, 36 bytes.
        Be(3, 4),
        Be(0x1234, 4),
        Be(1, 2),
        Be(500, 4),
        Be(1, 2),
        Be(0, 4),
        Be(0, 2),
        Be(0, 4),
        Be(1, 2),
        Be(1, 2),
        Be(1, 2),
        Be(1, 2),
        Be(1, 2),
        // Objects, length, shared reference count, content length: one padded byte each;
        // no identifiers or numerators, no content offsets (0 bits).
        {0x00, 0x00, 0x00, 0x00},
        // Shared object header: 24 bytes.
        Be(7, 4),
        Be(0, 4),
        Be(3, 4),
        Be(3, 4),
        Be(0, 2),
        Be(20, 4),
        Be(3, 2),
        // Group lengths 0, 7, 3 in three bits: 000 111 011; then three clear signature flags.
        {0x1D, 0x80, 0x00},
    });
    EXPECT_EQ(expected, Bytes(r.h.writer.output, r.h.writer.output + r.h.writer.outputLength));
    // The shared table starts after the 36-byte page header and the four one-byte items.
    EXPECT_EQ(40, offsets[0]);
    for (int i = 1; i < 6; ++i) EXPECT_EQ(-1, offsets[i]) << "no table " << i;
    PdfHintBitWriterRelease(&r.h.writer);
}

TEST_F(LinearHintsTest, TablesComeInOrderEachAtItsOffset) {
    Record r = ThreePages();
    PdfHintBitWriterStart(&r.h.writer, memory);
    int64_t offsets[6];
    ASSERT_STATUS_OK(PdfHintWriteTables(&r.h, offsets));
    // Copied out first, since the release that follows takes the writer's bytes away.
    Bytes out(r.h.writer.output, r.h.writer.output + r.h.writer.outputLength);
    PdfHintBitWriterRelease(&r.h.writer);
    // S, T, O, A, V, E.
    const int64_t expected[6] = {48, 74, 118, 134, 150, 173};
    // Each start is the one before plus that table's size. The page table takes 36 + 12 = 48
    // bytes, the shared table 24 + 2, the thumbnails 42 + 2, outlines and threads 16 each, the
    // form 22 + 1 and the destinations 16, which ends at 189.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(expected[i], offsets[i]) << i;
    ASSERT_EQ(189u, out.size());
    // Per-page items after the 36-byte header, each padded: objects 3,0,1 in two
    // bits; lengths 200,0,256 in nine; counts 0,1,2 in two; identifiers 3 | 0,3;
    // three zero numerators; content lengths as the page lengths.
    Bytes items(out.begin() + 36, out.begin() + 48);
    // Padding comes after each kind of item, not after each page. Object differences 11 00 01 give
    // 0xC4. The three nine-bit lengths make 27 bits, so four bytes. The identifiers of pages 1 and
    // 2 run together as 11 00 11, which gives 0xCC.
    EXPECT_EQ(Bytes({0xC4, 0x64, 0x00, 0x20, 0x00, 0x18, 0xCC, 0x00, 0x64, 0x00, 0x20, 0x00}),
              items);
    // Thumbnail entries: lacking 0,1 in one bit; object counts equal: no bits;
    // lengths 0,5 in three bits.
    EXPECT_EQ(Bytes({0x40, 0x14}), Bytes(out.begin() + 74 + 42, out.begin() + 118));
    // The form's extended table: identifiers 1,3 in two bits after 22 bytes.
    EXPECT_EQ(0x70, out[150 + 22]);
    EXPECT_EQ(Cat({Be(43, 4), Be(7470, 4), Be(1, 4), Be(33, 4)}),
              Bytes(out.begin() + 173, out.end()));
}

void ExpectReadBack(const Record& r, const PDF_Hint_Tables_S& t) {
    const PDF_Hint_Data_S& h = r.h;
    // Items in their order in the table. The sixth to eighth, which concern content offsets and
    // the least content length, are written as 0.
    const uint64_t header[13] = {h.leastObjectsPerPage,
                                 h.firstPageLocation,
                                 h.objectCountBits,
                                 h.leastPageLength,
                                 h.pageLengthBits,
                                 0,
                                 0,
                                 0,
                                 h.contentLengthBits,
                                 h.sharedReferenceBits,
                                 h.sharedIdentifierBits,
                                 h.numeratorBits,
                                 h.denominator};
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(header[i], t.pageHeader[i]) << "page header item " << i + 1;
    // Fatal on a mismatch, because the loop below indexes t.pages up to the record's count.
    ASSERT_EQ(h.pageCount, t.pages.size());
    for (uint64_t i = 0; i < h.pageCount; ++i) {
        EXPECT_EQ(r.objects[i], t.pages[i].objectCount) << i;
        EXPECT_EQ(r.lengths[i], t.pages[i].pageLength) << i;
        // The reader adds the least length back for pages, but the least content length is 0, so
        // the content length stays at the bare difference: 200 for a page of 300 with a minimum of
        // 100.
        EXPECT_EQ(r.lengths[i] - h.leastPageLength, t.pages[i].contentLength) << i;
        // Cuts the page's own slice out of the flat identifier list; a count of 0 gives an empty
        // one.
        std::vector<uint64_t> ids(
            r.identifiers.begin() + static_cast<long>(r.refStarts[i]),
            r.identifiers.begin() + static_cast<long>(r.refStarts[i] + r.refCounts[i]));
        EXPECT_EQ(ids, t.pages[i].sharedIdentifiers) << i;
        // One numerator per shared reference, all of them 0.
        EXPECT_EQ(std::vector<uint64_t>(r.refCounts[i], 0), t.pages[i].numerators) << i;
    }
    EXPECT_EQ(h.sharedEntries != 0, t.hasShared);
    if (h.sharedEntries) {
        const uint64_t shared[7] = {h.firstSharedObject, h.firstSharedLocation, h.firstPageEntries,
                                    h.sharedEntries,     h.groupObjectBits,     h.leastGroupLength,
                                    h.groupLengthBits};
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(shared[i], t.sharedHeader[i]) << "shared item " << i + 1;
        ASSERT_EQ(h.sharedEntries, t.shared.size());
        for (uint64_t k = 0; k < h.sharedEntries; ++k) {
            EXPECT_EQ(r.sharedLengths[k], t.shared[k].groupLength) << k;
            EXPECT_FALSE(t.shared[k].signature);
            // No bits are spent on group object counts in either record, and a group then reads
            // back as a single object.
            EXPECT_EQ(1u, t.shared[k].objectCount);
        }
    }
    EXPECT_EQ(h.thumbnailCount != 0, t.hasThumbnails);
    if (h.thumbnailCount) {
        const uint64_t thumbs[12] = {h.firstThumbnail,        h.firstThumbnailLocation,
                                     h.thumbnailCount,        h.lackingBits,
                                     h.leastThumbnailLength,  h.thumbnailLengthBits,
                                     h.leastThumbnailObjects, h.thumbnailObjectBits,
                                     h.firstThumbnailShared,  h.thumbnailSharedLocation,
                                     h.thumbnailSharedCount,  h.thumbnailSharedLength};
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(thumbs[i], t.thumbnailHeader[i]) << "thumbnail item " << i + 1;
        ASSERT_EQ(h.thumbnailCount, t.thumbnails.size());
        for (uint64_t k = 0; k < h.thumbnailCount; ++k) {
            EXPECT_EQ(r.lacking[k], t.thumbnails[k].lacking);
            EXPECT_EQ(r.thumbObjects[k], t.thumbnails[k].objectCount);
            EXPECT_EQ(r.thumbLengths[k], t.thumbnails[k].length);
        }
    }
    auto same = [](const PDF_Hint_Group_S& a, const PDF_Hint_Group_S& b) {
        return a.firstObject == b.firstObject && a.location == b.location &&
               a.objectCount == b.objectCount && a.length == b.length;
    };
    // The flags are compared with the record first, so a table that was wrongly dropped fails here
    // and is not hidden by the conditions below.
    EXPECT_EQ(h.outlineGroup.objectCount != 0, t.hasOutlines);
    EXPECT_EQ(h.threadGroup.objectCount != 0, t.hasThreads);
    EXPECT_EQ(h.formGroup.group.objectCount != 0, t.hasForm);
    EXPECT_EQ(h.namedDestinationGroup.objectCount != 0, t.hasDestinations);
    if (t.hasOutlines) {
        EXPECT_TRUE(same(h.outlineGroup, t.outlines));
    }
    if (t.hasThreads) {
        EXPECT_TRUE(same(h.threadGroup, t.threads));
    }
    if (t.hasDestinations) {
        EXPECT_TRUE(same(h.namedDestinationGroup, t.destinations));
    }
    if (t.hasForm) {
        EXPECT_TRUE(same(h.formGroup.group, t.form));
        EXPECT_EQ(h.formGroup.identifierBits, t.formIdentifierBits);
        EXPECT_EQ(r.formIds, t.formIdentifiers);
    }
}

// The array order S, T, O, A, V, E is the member order shared, thumbnails, outlines, threads,
// form, destinations.
PDF_Hint_Offsets_S OffsetsOf(const int64_t o[6]) { return {o[0], o[1], o[2], o[3], o[4], o[5]}; }

TEST_F(LinearHintsTest, EveryTableReadsBackIntoTheRecord) {
    for (Record r : {OnePage(), ThreePages()}) {
        // The loop variable is a copy, whose pointers still lead to the arrays of the list element
        // it came from.
        r.Point();
        PdfHintBitWriterStart(&r.h.writer, memory);
        int64_t offsets[6];
        ASSERT_STATUS_OK(PdfHintWriteTables(&r.h, offsets));
        PDF_Hint_Offsets_S where = OffsetsOf(offsets);
        PDF_Hint_Tables_S tables;
        // The page count is passed in because no item of the tables holds it. Offsets of -1 tell
        // the reader which tables are absent.
        ASSERT_STATUS_OK(PdfHintTablesRead(r.h.writer.output, r.h.writer.outputLength,
                                           r.h.pageCount, &where, &tables));
        ExpectReadBack(r, tables);
        PdfHintBitWriterRelease(&r.h.writer);
    }
}

TEST_F(LinearHintsTest, TablesWithoutEntriesAreLeftOut) {
    Record r = ThreePages();
    // Just the counts are cleared and the other fields keep their values, so the count alone
    // decides whether a table is written. The page table still lists its shared references and
    // keeps its 48 bytes.
    r.h.sharedEntries = 0;
    r.h.thumbnailCount = 0;
    r.h.outlineGroup.objectCount = 0;
    r.h.formGroup.group.objectCount = 0;
    PdfHintBitWriterStart(&r.h.writer, memory);
    int64_t offsets[6];
    ASSERT_STATUS_OK(PdfHintWriteTables(&r.h, offsets));
    EXPECT_EQ(-1, offsets[0]);
    EXPECT_EQ(-1, offsets[1]);
    EXPECT_EQ(-1, offsets[2]);
    EXPECT_EQ(48, offsets[3]) << "threads follow the page table directly";
    EXPECT_EQ(-1, offsets[4]);
    // The thread table takes 16 bytes from 48, and the destination table another 16, giving 80 in
    // total.
    EXPECT_EQ(64, offsets[5]);
    EXPECT_EQ(80u, r.h.writer.outputLength);
    PdfHintBitWriterRelease(&r.h.writer);
}

// Damaged tables: every truncation, widths above 32, offsets past the end and
// counts the data cannot hold give -93 and an empty result.
TEST_F(LinearHintsTest, ReadersRefuseDamagedTables) {
    Record r = ThreePages();
    PdfHintBitWriterStart(&r.h.writer, memory);
    int64_t offsets[6];
    ASSERT_STATUS_OK(PdfHintWriteTables(&r.h, offsets));
    const Bytes good(r.h.writer.output, r.h.writer.output + r.h.writer.outputLength);
    PdfHintBitWriterRelease(&r.h.writer);
    const PDF_Hint_Offsets_S where = OffsetsOf(offsets);
    PDF_Hint_Tables_S tables;
    // The offsets stay those of the full data. The last table ends exactly at the last byte, so
    // even a cut of one byte must be noticed.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        EXPECT_STATUS(PDF_ERR_XREF_OBJECT, PdfHintTablesRead(good.data(), cut, 3, &where, &tables))
            << "cut at " << cut;
        // Later cuts leave the page table whole, yet nothing of it may be returned: a failed read
        // gives an empty result, not a partial one.
        EXPECT_TRUE(tables.pages.empty() && tables.shared.empty() && !tables.hasForm);
    }
    struct Damage {
        const char* name;
        // Written below as table start plus item position: 48 + 22 is the group length width in
        // the shared table, after items of 4, 4, 4, 4, 2 and 4 bytes.
        size_t at;  // byte to overwrite
        Bytes with;
        // Varies in one case alone. That case overwrites a byte that is already 0, so the huge
        // page count is its only fault.
        uint64_t pages;  // /N given to the reader
    };
    const std::vector<Damage> damages = {
        {"object count bits 33", 8, {0x00, 0x21}, 3},
        {"identifier bits 40", 30, {0x00, 0x28}, 3},
        {"shared group length bits 33", 48 + 22, {0x00, 0x21}, 3},
        {"shared entries beyond the data", 48 + 12, {0x7F, 0xFF, 0xFF, 0xFF}, 3},
        {"thumbnail count above the page count", 74 + 8, {0x00, 0x00, 0x00, 0x04}, 3},
        {"form identifiers beyond the data", 150 + 16, {0xFF, 0xFF, 0xFF, 0xFF}, 3},
        {"form identifier bits 33", 150 + 20, {0x00, 0x21}, 3},
        {"a page count the data cannot hold", 0, {0x00}, 1ull << 40},
    };
    for (const auto& d : damages) {
        // A fresh copy for each case, so that one kind of damage is tested at a time.
        Bytes bad = good;
        std::copy(d.with.begin(), d.with.end(), bad.begin() + static_cast<long>(d.at));
        EXPECT_STATUS(PDF_ERR_XREF_OBJECT,
                      PdfHintTablesRead(bad.data(), bad.size(), d.pages, &where, &tables))
            << d.name;
        EXPECT_TRUE(tables.pages.empty()) << d.name;
    }
    // Zero-width per-page items cost no bits; the page count is still bounded.
    Bytes zero(36, 0);
    PDF_Hint_Offsets_S none{-1, -1, -1, -1, -1, -1};
    EXPECT_STATUS(PDF_ERR_XREF_OBJECT,
                  PdfHintTablesRead(zero.data(), zero.size(), 1ull << 40, &none, &tables));
    EXPECT_STATUS_OK(PdfHintTablesRead(zero.data(), zero.size(), 1000, &none, &tables));
    EXPECT_EQ(1000u, tables.pages.size());
    // The first value is the smallest offset with no byte behind it; the second is far beyond any
    // 32-bit position.
    for (int64_t past : {static_cast<int64_t>(good.size()), int64_t{1} << 40}) {
        PDF_Hint_Offsets_S shifted = where;
        shifted.destinations = past;
        EXPECT_STATUS(PDF_ERR_XREF_OBJECT,
                      PdfHintTablesRead(good.data(), good.size(), 3, &shifted, &tables))
            << past;
    }
}

TEST_F(LinearHintsTest, OffsetsComeFromTheStreamDictionary) {
    struct Case {
        std::string dictionary;
        long status;
        PDF_Hint_Offsets_S offsets;
    };
    // Absent keys give -1 and unrelated ones such as Length are passed over. A bad entry resets
    // all offsets: in the last case S is a valid 4, but the string under T turns it back to -1.
    const std::vector<Case> cases = {
        {"<</Length 10/S 48>>", 0, {48, -1, -1, -1, -1, -1}},
        {"<</S 1/T 2/O 3/A 4/V 5/E 6>>", 0, {1, 2, 3, 4, 5, 6}},
        {"<</S -1>>", PDF_ERR_XREF_OBJECT, {-1, -1, -1, -1, -1, -1}},
        {"<</S 1.5>>", PDF_ERR_XREF_OBJECT, {-1, -1, -1, -1, -1, -1}},
        {"<</S 4/T(x)>>", PDF_ERR_XREF_OBJECT, {-1, -1, -1, -1, -1, -1}},
    };
    for (const auto& c : cases) {
        PDF_Data_Object_S* value = nullptr;
        ASSERT_GT(Read(c.dictionary, &value), 0) << c.dictionary;
        // Starts as zeros, so each -1 found below must have been set by the reader.
        PDF_Hint_Offsets_S got{};
        EXPECT_STATUS(c.status,
                      PdfHintOffsetsRead(
                          static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data(value)), &got))
            << c.dictionary;
        const int64_t want[6] = {c.offsets.shared,  c.offsets.thumbnails, c.offsets.outlines,
                                 c.offsets.threads, c.offsets.form,       c.offsets.destinations};
        const int64_t have[6] = {got.shared,  got.thumbnails, got.outlines,
                                 got.threads, got.form,       got.destinations};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(want[i], have[i]) << c.dictionary << " entry " << i;
        Delete(&value);
    }
}

// Linearized is a number of one fraction digit; the number writer drops a
// zero fraction, which readers take as the same version.
TEST_F(LinearHintsTest, ParameterDictionaryKeepsItsOrderAndWritesPOnlyWhenSet) {
    PDF_Object_S* object = PDF_Linear_Params_Object__New(file, 7);
    ASSERT_NE(nullptr, object);
    EXPECT_EQ(PDF_OBJECT_LINEAR_PARAMS, PDF_Object__Type(object));
    EXPECT_EQ(7u, PDF_Object__Number(object));
    EXPECT_EQ(0u, PDF_Object__Generation(object));
    // In order: version, file length, hint offset and length, first page object, first page end,
    // page count, main table offset, first page index. They become Linearized, L, the pair in H,
    // O, E, N, T and P.
    PDF_Linear_Params_S params{1.0, 123456, 980, 210, 15, 4321, 3, 120000, 0};
    ASSERT_STATUS_OK(PDF_Linear_Params_Object__Set_Params(object, file, &params));
    EXPECT_EQ("<</Linearized 1/L 123456/H[980 210]/O 15/E 4321/N 3/T 120000>>",
              Write(PDF_Object__Get_Data(object)));
    PDF_Linear_Params_S back{};
    ASSERT_STATUS_OK(PDF_Linear_Params_Object__Get_Params(object, &back));
    EXPECT_EQ(1.0, back.version);
    EXPECT_EQ(123456u, back.fileLength);
    EXPECT_EQ(980u, back.hintOffset);
    EXPECT_EQ(210u, back.hintLength);
    EXPECT_EQ(15u, back.firstPageObject);
    EXPECT_EQ(4321u, back.firstPageEnd);
    EXPECT_EQ(3u, back.pageCount);
    EXPECT_EQ(120000u, back.mainTableOffset);
    // P was not written, and its absence reads back as index 0, so leaving it out loses nothing.
    EXPECT_EQ(0u, back.firstPageIndex);

    // A second pass rewrites every value in the same order; P appears when set
    // and goes again when it is 0.
    params.fileLength = 123999;
    params.firstPageIndex = 2;
    ASSERT_STATUS_OK(PDF_Linear_Params_Object__Set_Params(object, file, &params));
    EXPECT_EQ("<</Linearized 1/L 123999/H[980 210]/O 15/E 4321/N 3/T 120000/P 2>>",
              Write(PDF_Object__Get_Data(object)));
    ASSERT_STATUS_OK(PDF_Linear_Params_Object__Get_Params(object, &back));
    EXPECT_EQ(2u, back.firstPageIndex);
    params.firstPageIndex = 0;
    ASSERT_STATUS_OK(PDF_Linear_Params_Object__Set_Params(object, file, &params));
    EXPECT_EQ("<</Linearized 1/L 123999/H[980 210]/O 15/E 4321/N 3/T 120000>>",
              Write(PDF_Object__Get_Data(object)));
    EXPECT_STATUS_OK(PDF_Object__Delete(&object, file, PDF_DELETE_RELEASE));
}

TEST_F(LinearHintsTest, ParameterObjectRefusesOtherValues) {
    PDF_Linear_Params_S params{1.0, 1, 2, 3, 4, 5, 6, 7, 0};
    // An object of another kind: an array in place of the dictionary. Both setter and getter must
    // refuse it, while a null object is reported as a wrong argument instead.
    PDF_Object_S* array = Parsed("[1 2]");
    EXPECT_STATUS(PDF_ERR_XREF_OBJECT, PDF_Linear_Params_Object__Set_Params(array, file, &params));
    EXPECT_STATUS(PDF_ERR_XREF_OBJECT, PDF_Linear_Params_Object__Get_Params(array, &params));
    EXPECT_STATUS(PDF_ERR_ARGUMENT, PDF_Linear_Params_Object__Get_Params(nullptr, &params));
    EXPECT_STATUS_OK(PDF_Object__Delete(&array, file, PDF_DELETE_RELEASE));
    // Entries missing or of the wrong kind.
    for (const char* text :
         {"<</Linearized 1/L 5/O 1/E 1/N 1/T 1>>", "<</Linearized 1/L 5/H[1 2]/O 1/E 1/N(1)/T 1>>",
          "<</Linearized 1/L -5/H[1 2]/O 1/E 1/N 1/T 1>>", "<</L 5/H[1 2]/O 1/E 1/N 1/T 1>>"}) {
        // The four texts in turn lack H, hold a string for N, give a negative L and lack
        // Linearized.
        PDF_Object_S* object = Parsed(text);
        EXPECT_STATUS(PDF_ERR_XREF_OBJECT, PDF_Linear_Params_Object__Get_Params(object, &params))
            << text;
        // L is a readable 5 in the first text, so 0 shows that the result is cleared as a whole on
        // failure.
        EXPECT_EQ(0u, params.fileLength) << text;
        EXPECT_STATUS_OK(PDF_Object__Delete(&object, file, PDF_DELETE_RELEASE));
    }
}

TEST_F(LinearHintsTest, EveryRefusedAllocationOfTheParameterObjectIsReported) {
    // The page index is 2 so that P is written too and its allocations are among those refused.
    PDF_Linear_Params_S params{1.0, 123456, 980, 210, 15, 4321, 3, 120000, 2};
    // Round k refuses the k-th allocation of creating and filling the object. The loop has no
    // fixed end: it stops at the first k larger than the number of allocations made.
    for (size_t k = 1;; ++k) {
        size_t before = allocator.calls;
        allocator.failAt = before + k;
        PDF_Object_S* object = PDF_Linear_Params_Object__New(file, 7);
        // New reports failure through a null pointer, with no status, so the out-of-memory code is
        // filled in here.
        long status = object ? PDF_Linear_Params_Object__Set_Params(object, file, &params)
                             : PDF_ERR_OUT_OF_MEMORY;
        // Read before the cleanup below, whose own allocations would otherwise count towards the
        // limit.
        bool reached = allocator.calls >= allocator.failAt;
        // Refusals are switched off so that writing out and deleting the object cannot fail for
        // the same cause.
        allocator.failAt = 0;
        if (object) {
            // A refused update leaves the entries of the pass before (none here).
            if (status != 0) {
                EXPECT_EQ("<<>>", Write(PDF_Object__Get_Data(object)));
            }
            EXPECT_STATUS_OK(PDF_Object__Delete(&object, file, PDF_DELETE_RELEASE));
        }
        // Nothing was refused in this round, so the whole operation must have succeeded; all
        // earlier rounds had to report the refusal.
        if (!reached) {
            EXPECT_STATUS_OK(status);
            break;
        }
        EXPECT_STATUS(PDF_ERR_OUT_OF_MEMORY, status) << "refusal " << k;
    }
}

}  // namespace
