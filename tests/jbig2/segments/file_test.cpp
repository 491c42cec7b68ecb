// The file object: reading all three organisations, page counts and
// heights, export as a JBIG2 file and as a PDF page stream (both decoded by
// jbig2dec), page export and page insertion with renumbering.
#include <gtest/gtest.h>

#include <string>

#include "generic_test_coder.h"
#include "segments/jb2_file.h"
#include "segments/region_fields.h"

using namespace jbig2test;

namespace {

// One segment to be serialised. The default declaredLength is 0xFFFFFFFE because 0xFFFFFFFF is
// itself a legal value, meaning that the data length is unknown, and one test has to write it.
struct Spec {
    uint32_t number;
    unsigned char type;
    uint32_t page;
    Bytes data;
    std::vector<uint32_t> referred = {};
    uint32_t declaredLength = 0xFFFFFFFE;  // the data size unless set
};

// Builds the header in field order: number, flags, referral count, referred numbers, page
// association, data length. With no referrals and a page up to 255 that is 4 + 1 + 1 + 1 + 4 = 11
// bytes.
Bytes header(const Spec& s) {
    Bytes h;
    put32(h, s.number);
    // Bit 0x40 announces a four-byte page association, so its condition must stay the same as the
    // one that picks the field's width below. Otherwise a reader would take the length from the
    // wrong offset.
    h.push_back(static_cast<unsigned char>(s.type | (s.page > 255 ? 0x40 : 0)));
    // The count sits in the top three bits, so two referrals give 0x40, and the low five bits stay
    // zero. This short form holds at most four referrals; a Spec with more would need the long
    // form, which is not written here.
    h.push_back(
        static_cast<unsigned char>((s.referred.size() << 5) | (s.referred.empty() ? 0 : 0)));
    // One byte per referred number is right only while the referring segment's own number is at
    // most 256, because that number decides the width.
    for (uint32_t r : s.referred)
        h.push_back(static_cast<unsigned char>(r));  // numbers <= 256 here
    if (s.page > 255)
        put32(h, s.page);
    else
        h.push_back(static_cast<unsigned char>(s.page));
    put32(h,
          s.declaredLength == 0xFFFFFFFE ? static_cast<uint32_t>(s.data.size()) : s.declaredLength);
    return h;
}

// Embedded means bare segments with no file header, each header followed by its data.
enum Layout { kSequential, kRandomAccess, kEmbedded };

// Serialises the segments in the given order. A negative page count means unknown: the flag for it
// is set and the count field is left out, so the file header takes 9 bytes instead of 13.
Bytes layOut(const std::vector<Spec>& specs, Layout layout, unsigned char flagsExtra = 0,
             int pages = -1) {
    Bytes out;
    if (layout != kEmbedded) {
        out = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
        // Bit 0 marks sequential order and bit 1 an unknown page count: sequential with a count
        // gives 0x01, sequential without gives 0x03, random access with a count gives 0x00.
        out.push_back(static_cast<unsigned char>((layout == kSequential ? 1 : 0) | flagsExtra |
                                                 (pages < 0 ? 2 : 0)));
        if (pages >= 0) put32(out, static_cast<uint32_t>(pages));
    }
    for (const Spec& s : specs) {
        Bytes h = header(s);
        out.insert(out.end(), h.begin(), h.end());
        if (layout != kRandomAccess) out.insert(out.end(), s.data.begin(), s.data.end());
    }
    // Random access puts all headers first and then the data in the same order, so a reader can
    // find each data block only by adding up the declared lengths before it.
    if (layout == kRandomAccess) {
        for (const Spec& s : specs) out.insert(out.end(), s.data.begin(), s.data.end());
    }
    return out;
}

// Builds the 19 data bytes of a page information segment: four 32-bit fields, of which the last
// two are the resolutions, left at zero for unknown, then the flags and two striping bytes. A
// height of 0xFFFFFFFF means the height is not known yet.
Bytes pageInfo(uint32_t width, uint32_t height, unsigned char flags = 0) {
    Bytes d;
    put32(d, width);
    put32(d, height);
    put32(d, 0);
    put32(d, 0);
    d.push_back(flags);
    d.push_back(0);
    d.push_back(0);
    return d;
}

// An immediate generic region over the whole page, MQ-coded with template 0.
Bytes genericRegion(const Bitmap& page) {
    // The first 17 bytes are the region information: width, height, x, y and the combination
    // operator, here 0 for OR. No row count follows the coded data; a caller that declares an
    // unknown length has to append it.
    Bytes d;
    put32(d, static_cast<uint32_t>(page.width));
    put32(d, static_cast<uint32_t>(page.height));
    put32(d, 0);
    put32(d, 0);
    d.push_back(0);
    d.push_back(0);  // template 0, arithmetic
    for (signed char v : nominalAt(0)) d.push_back(static_cast<unsigned char>(v));
    // The coder must use the same adaptive pixel positions that were just written to the header,
    // or a decoder would build other contexts and get other pixels.
    Bytes coded = encodeGeneric(page, GenericParams{0, false, true, nominalAt(0)});
    d.insert(d.end(), coded.begin(), coded.end());
    return d;
}

// Returns page information (48), an immediate generic region (38) and end of page (49). They take
// the numbers first to first + 2, so a second page in the same file starts at first + 3. An end of
// file segment (51, page 0) is left to the caller.
std::vector<Spec> onePage(const Bitmap& page, uint32_t pageNumber = 1, uint32_t first = 0) {
    return {{first, 48, pageNumber,
             pageInfo(static_cast<uint32_t>(page.width), static_cast<uint32_t>(page.height))},
            {first + 1, 38, pageNumber, genericRegion(page)},
            {first + 2, 49, pageNumber, {}}};
}

// Reads a byte string into a file object and owns both the reader and the file. The reader is
// given the address of the source member, so an object of this type must stay where it was built.
struct Opened : SinkFixture {
    ByteSource source;
    JB2_Read_Data_S* read = nullptr;
    JB2_File_S* file = nullptr;
    long status = 0;
    // The read status is kept rather than asserted, so that tests of broken input can check the
    // failure code and the messages as well.
    explicit Opened(Bytes bytes) {
        source.bytes = std::move(bytes);
        JB2_Read_Data_New(&read, memory(), ByteSource::read, &source, nullptr);
        status = JB2_File_New_Read(&file, memory(), read, sink());
    }
    // Runs in every test that uses this type, also after a failed assertion, and so doubles as a
    // leak check. The file may be null after a failed read, hence the condition. The one block
    // still counted belongs to the sink, which the base class releases later.
    ~Opened() {
        if (file) JB2_File_Delete(&file, memory());
        JB2_Read_Data_Delete(&read, memory());
        EXPECT_EQ(0, liveBlocks() - 1) << "only the sink is left";
    }
    // Replaces *out even when the export fails, so it may then hold a partial result; look at the
    // returned status first.
    long exportAs(unsigned long format, Bytes* out, JB2_File_S* which = nullptr) {
        ByteSink sinkBytes;
        long result = JB2_File_Export_Document(which ? which : file, memory(), ByteSink::write,
                                               &sinkBytes, format, sink());
        *out = sinkBytes.bytes;
        return result;
    }
    // Compares whole messages, not parts of them, so the expected texts must match to the
    // character, including a leading space where there is one.
    bool reported(const std::string& text) {
        auto reports = messages().reports();
        return std::find(reports.begin(), reports.end(), text) != reports.end();
    }
};

}  // namespace

// Read and written again: the same bytes; and jbig2dec decodes what we wrote.
TEST(FileObject, SequentialAndRandomAccessFilesRoundTripByteForByte) {
    Bitmap page = makePage(77, 40, 5);
    auto specs = onePage(page);
    // The end of file segment belongs to no page, hence association 0. It brings the segment count
    // to four.
    specs.push_back({3, 51, 0, {}});
    for (Layout layout : {kSequential, kRandomAccess}) {
        SCOPED_TRACE(layout);
        Bytes original = layOut(specs, layout, 0, 1);
        Opened o(original);
        ASSERT_STATUS_OK(o.status);
        EXPECT_EQ(layout == kSequential ? JB2_FILE_SEQUENTIAL : JB2_FILE_RANDOM_ACCESS,
                  o.file->format);
        EXPECT_EQ(1u, JB2_File_Get_Number_Of_Pages(o.file));
        EXPECT_EQ(4u, JB2_File_Get_Number_Of_Segments(o.file));
        uint64_t width = 0, height = 0;
        // Page arguments are indexes from zero, while page associations in the segments count from
        // one: index 0 asks for page 1.
        ASSERT_STATUS_OK(JB2_File_Get_Page_Width(o.file, 0, &width, o.sink()));
        ASSERT_STATUS_OK(JB2_File_Get_Page_Height(o.file, 0, &height, o.sink()));
        EXPECT_EQ(77u, width);
        EXPECT_EQ(40u, height);
        Bytes written;
        ASSERT_STATUS_OK(o.exportAs(JB2_EXPORT_JBIG2_FILE, &written));
        EXPECT_EQ(original, written);
        // Comparing bytes alone would not show that the fixture is valid JBIG2, so a separate
        // decoder has to get the original pixels back.
        EXPECT_EQ(page.rows, runJbig2dec(written).rows);
    }
}

TEST(FileObject, EmbeddedStreamWithoutEndOfFile) {
    Bitmap page = makePage(30, 12, 2);
    // All three segments belong to page 3, and nothing in the stream mentions pages 1 and 2.
    auto specs = onePage(page, 3);
    Opened o(layOut(specs, kEmbedded));
    ASSERT_STATUS_OK(o.status);
    // Without a file header the organisation cannot be read from flags; such a stream is reported
    // as sequential.
    EXPECT_EQ(JB2_FILE_SEQUENTIAL, o.file->format);
    EXPECT_EQ(3u, JB2_File_Get_Number_Of_Pages(o.file)) << "the largest page association";
    EXPECT_EQ(3u, JB2_File_Get_Number_Of_Segments(o.file));
    uint64_t width = 0;
    EXPECT_STATUS(-500, JB2_File_Get_Page_Width(o.file, 0, &width, o.sink()))
        << "page 1 has no page information";
    // Index 2 is page 3, the one page that has page information.
    ASSERT_STATUS_OK(JB2_File_Get_Page_Width(o.file, 2, &width, o.sink()));
    EXPECT_EQ(30u, width);
}

TEST(FileObject, HeaderPageCounts) {
    Bitmap page = makePage(8, 8, 1);
    {
        Opened o(
            layOut(onePage(page), kSequential, 0, -1));  // flags 0x03: no page count, segments at 9
        ASSERT_STATUS_OK(o.status);
        EXPECT_EQ(1u, JB2_File_Get_Number_Of_Pages(o.file));
        EXPECT_EQ(3u, JB2_File_Get_Number_Of_Segments(o.file));
    }
    {
        // The header claims 0 pages while the segments belong to page 2. Reading goes on with a
        // message, and the count then follows the page association, not the single page the
        // message speaks of.
        Opened o(layOut(onePage(page, 2), kSequential, 0, 0));
        ASSERT_STATUS_OK(o.status);
        EXPECT_TRUE(
            o.reported("Invalid file -- JBIG2 file header number of pages field is 0! Assuming "
                       "single page and continue parsing!"))
            << ::testing::PrintToString(o.messages().reports());
        EXPECT_EQ(2u, JB2_File_Get_Number_Of_Pages(o.file));
    }
    {
        // Here the header count of 1 is plausible but too small; the association of 2 wins again.
        Opened o(layOut(onePage(page, 2), kSequential, 0, 1));
        ASSERT_STATUS_OK(o.status);
        EXPECT_TRUE(o.reported("Incorrect number of pages indicated!"));
        EXPECT_EQ(2u, JB2_File_Get_Number_Of_Pages(o.file));
    }
    {
        // Three bytes are fewer than the eight of the file signature. The read fails and leaves
        // the file pointer null.
        Opened o(Bytes{0x97, 0x4A, 0x42});
        EXPECT_STATUS(-14, o.status);
        EXPECT_TRUE(o.reported("Invalid file -- can't read first 8 bytes of file!"));
        EXPECT_EQ(nullptr, o.file);
    }
    {
        // The signature is complete and flags 0x01 promise a four-byte page count, but just one
        // byte follows.
        Opened o(Bytes{0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01, 0x00});
        EXPECT_STATUS(-14, o.status);
        EXPECT_TRUE(
            o.reported("Invalid file -- unable to read JBIG2 file header number of pages!"));
    }
}

// An end of stripe segment holds the zero-based number of the stripe's last row, so the height is
// the final row plus one: 199 + 1 = 200.
TEST(FileObject, UnknownHeightComesFromTheEndOfStripeSegments) {
    Bytes row99, row199;
    put32(row99, 99);
    put32(row199, 199);
    std::vector<Spec> specs = {
        {0, 48, 1, pageInfo(10, 0xFFFFFFFF)}, {1, 50, 1, row99}, {2, 50, 1, row199}};
    Opened o(layOut(specs, kEmbedded));
    ASSERT_STATUS_OK(o.status);
    uint64_t height = 0;
    ASSERT_STATUS_OK(JB2_File_Get_Page_Height(o.file, 0, &height, o.sink()));
    EXPECT_EQ(200u, height);
}

// With length 0xFFFFFFFF the reader has to find the end of the region in the data itself, where a
// four-byte row count follows the coded bytes. The region is 6 rows high: a count of 6 is
// accepted, 5 is refused with -22 as incomplete and 7 with -19 as invalid.
TEST(FileObject, UnknownLengthGenericRegionEndsAtItsRowCount) {
    Bitmap page = makePage(20, 6, 3);
    for (uint32_t rows : {6u, 5u, 7u}) {
        SCOPED_TRACE(rows);
        Bytes region = genericRegion(page);
        put32(region, rows);
        std::vector<Spec> specs = {
            {0, 48, 1, pageInfo(20, 6)}, {1, 38, 1, region, {}, 0xFFFFFFFF}, {2, 49, 1, {}}};
        Opened o(layOut(specs, kEmbedded));
        if (rows == 6) {
            ASSERT_STATUS_OK(o.status);
            JB2_Segment_S* s = nullptr;
            JB2_File_Get_Segment(o.file, 1, &s);
            // The length found must cover the appended four bytes. If it stopped short, the next
            // segment header would be read from the wrong place.
            EXPECT_EQ(region.size(), JB2_Segment_Get_Data_Length(s))
                << "up to and including the row count";
            EXPECT_EQ(3u, JB2_File_Get_Number_Of_Segments(o.file));
        } else {
            EXPECT_STATUS(rows < 6 ? -22 : -19, o.status);
            EXPECT_TRUE(o.reported(
                rows < 6 ? " Decoding of incomplete generic regions is currently not supported"
                         : " Invalid row count for generic region segment"));
        }
    }
}

TEST(FileExport, PageStreamForPdfDecodesInJbig2dec) {
    Bitmap page = makePage(64, 33, 9);
    auto specs = onePage(page);
    // This segment has page association 0, yet the export below must still succeed: an end of file
    // is dropped, not refused as a global segment.
    specs.push_back({3, 51, 0, {}});
    Opened o(layOut(specs, kSequential, 0, 1));
    ASSERT_STATUS_OK(o.status);
    Bytes stream;
    ASSERT_STATUS_OK(o.exportAs(JB2_EXPORT_STREAM_FOR_PDF, &stream));
    // Page information and the region, without end of page or end of file.
    uint64_t expected = 0;
    // Only the first two segments count. The page information alone gives 11 header bytes plus 19
    // data bytes, 30 in all.
    for (int i = 0; i < 2; ++i)
        expected += header(specs[static_cast<size_t>(i)]).size() +
                    specs[static_cast<size_t>(i)].data.size();
    EXPECT_EQ(expected, stream.size());
    EXPECT_EQ(page.rows, runJbig2decEmbedded(stream).rows);
    Bytes ignored;
    // 7 is not an accepted format value, so the export is refused with -18.
    EXPECT_STATUS(-18, o.exportAs(7, &ignored));
    Bytes pdf;
    ASSERT_STATUS_OK(o.exportAs(JB2_EXPORT_PDF_FILE, &pdf));
    EXPECT_EQ("%PDF-1.4", std::string(pdf.begin(), pdf.begin() + 8));
}

// Global dictionaries or tables would be lost from a page stream, leaving it
// undecodable: such documents are refused instead of exported short.
TEST(FileExport, PageStreamRefusesGlobalSegments) {
    Bitmap page = makePage(16, 4, 4);
    auto specs = onePage(page);
    Bytes table = {0x02, 0, 0, 0, 0, 0, 0, 0, 4, 0xB6, 0xA0};
    // Association 0 makes the table global. There is no end of file segment here, so the table
    // alone must cause the refusal.
    specs.insert(specs.begin(), Spec{0, 53, 0, table});
    // The table took number 0, so the page's segments move from 0, 1, 2 to 1, 2, 3 to keep the
    // numbers unique and rising.
    for (size_t i = 1; i < specs.size(); ++i) specs[i].number = static_cast<uint32_t>(i);
    Opened o(layOut(specs, kEmbedded));
    ASSERT_STATUS_OK(o.status);
    Bytes stream;
    EXPECT_STATUS(-18, o.exportAs(JB2_EXPORT_STREAM_FOR_PDF, &stream));
    EXPECT_TRUE(o.reported(
        "Invalid export format! cJB2_Export_Format_Stream_For_PDF cannot carry global segments!"));
}

TEST(FileExport, TwoPagesExportPerPage) {
    Bitmap first = makePage(24, 10, 11), second = makePage(40, 12, 12);
    auto specs = onePage(first, 1, 0);
    auto more = onePage(second, 2, 3);
    specs.insert(specs.end(), more.begin(), more.end());
    specs.push_back({6, 51, 0, {}});
    Opened o(layOut(specs, kSequential, 0, 2));
    ASSERT_STATUS_OK(o.status);
    Bytes out;
    EXPECT_STATUS(-18, o.exportAs(JB2_EXPORT_STREAM_FOR_PDF, &out));
    EXPECT_TRUE(
        o.reported("Invalid export format! cJB2_Export_Format_Stream_For_PDF can only be used for "
                   "single page documents!"));
    ByteSink pageSink;
    // Index 1 picks the second page, whose segments are numbered 3 to 5 and belong to page 2 in
    // the file. A page stream has to stand alone, so both are rewritten.
    ASSERT_STATUS_OK(JB2_File_Export_Page(o.file, o.memory(), 1, ByteSink::write, &pageSink,
                                          JB2_EXPORT_STREAM_FOR_PDF, o.sink()));
    // Numbers 0 and 1, page association 1.
    ASSERT_GE(pageSink.bytes.size(), 11u);
    // The first seven bytes are the number 0 in four bytes, type 48, no referrals and page 1.
    EXPECT_EQ((Bytes{0, 0, 0, 0, 48, 0, 1}),
              Bytes(pageSink.bytes.begin(), pageSink.bytes.begin() + 7));
    EXPECT_EQ(second.rows, runJbig2decEmbedded(pageSink.bytes).rows);
    // Two pages have the indexes 0 and 1, so 2 is out of range.
    EXPECT_STATUS(-16, JB2_File_Export_Page(o.file, o.memory(), 2, ByteSink::write, &pageSink,
                                            JB2_EXPORT_STREAM_FOR_PDF, o.sink()));
}

TEST(FileExport, InsertedPageIsRenumberedAndEndsWithOneEndOfFile) {
    Bitmap a = makePage(20, 8, 21), b = makePage(28, 9, 22);
    auto specsA = onePage(a);
    specsA.push_back({3, 51, 0, {}});
    auto specsB = onePage(b);
    specsB.push_back({3, 51, 0, {}});
    Opened destination(layOut(specsA, kSequential, 0, 1));
    Opened source(layOut(specsB, kSequential, 0, 1));
    ASSERT_STATUS_OK(destination.status);
    ASSERT_STATUS_OK(source.status);
    // Inserts the source's page in front of the destination's page. Both files bring an end of
    // file segment, of which one may remain, at the end.
    ASSERT_STATUS_OK(JB2_File_Insert_Page(destination.file, destination.memory(), 0, source.file, 0,
                                          destination.sink()));
    JB2_File_S* d = destination.file;
    EXPECT_EQ(2u, JB2_File_Get_Number_Of_Pages(d));
    uint64_t count = JB2_File_Get_Number_Of_Segments(d);
    ASSERT_EQ(3u + 4u, count)
        << "old page without its end of file, then the new page, end of page and end of file";
    std::vector<uint64_t> numbers, pages;
    int endOfFile = 0;
    for (uint64_t i = 0; i < count; ++i) {
        JB2_Segment_S* s = nullptr;
        JB2_File_Get_Segment(d, i, &s);
        numbers.push_back(s->number);
        pages.push_back(s->pageAssociation);
        endOfFile += s->type == JB2_SEGMENT_END_OF_FILE;
    }
    EXPECT_EQ((std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6}), numbers);
    // The order of segments is not the order of pages: the old page keeps its place in the list
    // and becomes page 2, while the inserted segments follow it as page 1.
    EXPECT_EQ((std::vector<uint64_t>{2, 2, 2, 1, 1, 1, 0}), pages);
    EXPECT_EQ(1, endOfFile);
    uint64_t width = 0;
    JB2_File_Get_Page_Width(d, 0, &width, nullptr);
    EXPECT_EQ(28u, width) << "the inserted page is page 1 now";
    ByteSink pageSink;
    ASSERT_STATUS_OK(JB2_File_Export_Page(d, destination.memory(), 1, ByteSink::write, &pageSink,
                                          JB2_EXPORT_STREAM_FOR_PDF, nullptr));
    EXPECT_EQ(a.rows, runJbig2decEmbedded(pageSink.bytes).rows);
    // Position 3 lies beyond a document of two pages, and the next call asks for the second page
    // of a source that has one. Both give -16.
    EXPECT_STATUS(
        -16, JB2_File_Insert_Page(d, destination.memory(), 3, source.file, 0, destination.sink()));
    EXPECT_STATUS(
        -16, JB2_File_Insert_Page(d, destination.memory(), 0, source.file, 1, destination.sink()));
}

// Builds a document from nothing instead of reading one. No page information segment is added, yet
// one page is counted. This test does not use Opened, so it has to delete the file and check the
// block count itself.
TEST(FileObject, EncoderSegmentsAndUnsetFormat) {
    SinkFixture f;
    JB2_File_S* file = nullptr;
    ASSERT_STATUS_OK(JB2_File_New_Create(&file, f.memory(), f.sink()));
    JB2_Segment_S* region = nullptr;
    ASSERT_STATUS_OK(JB2_File_Add_Immediate_Generic_Region_Segment(file, f.memory(), 100, 50, 20, 1,
                                                                   &region, f.sink()));
    JB2_Segment_S* text = nullptr;
    ASSERT_STATUS_OK(
        JB2_File_Add_Immediate_Text_Region_Segment(file, f.memory(), 100, 50, &text, f.sink()));
    ASSERT_STATUS_OK(JB2_File_Add_End_Of_Page_Segment(file, f.memory(), f.sink()));
    ASSERT_STATUS_OK(JB2_File_Add_End_Of_File_Segment(file, f.memory(), f.sink()));
    EXPECT_EQ(4u, JB2_File_Get_Number_Of_Segments(file));
    EXPECT_EQ(1u, JB2_File_Get_Number_Of_Pages(file));
    uint64_t header = 0;
    ASSERT_STATUS_OK(JB2_Segment_Generic_Region_Get_Data_Header_Length(region, &header));
    // 17 bytes of region information, one flags byte and two bytes for a single adaptive pixel
    // make 20. Template 0, with four such pixels, would need 26.
    EXPECT_EQ(20u, header);
    unsigned char flags = 0;
    JB2_Segment_Region_Get_Flags(region, &flags);
    EXPECT_EQ(2, flags) << "XOR";
    uint16_t textFlags = 0;
    JB2_Segment_Text_Region_Get_Flags(text, &textFlags);
    EXPECT_EQ(0x0112, textFlags);
    // Starts at 9 so that the expected 0 can only come from the call.
    uint32_t instances = 9;
    ASSERT_STATUS_OK(JB2_Segment_Text_Region_Get_Number_Of_Instances(text, &instances));
    EXPECT_EQ(0u, instances);
    EXPECT_EQ(1, JB2_File_Contains_Global_Segments(file)) << "the end of file counts";
    EXPECT_STATUS(-500, JB2_File_Add_Immediate_Generic_Region_Segment(file, f.memory(), 0, 50, 20,
                                                                      0, nullptr, f.sink()));
    ByteSink out;
    // A created file has no organisation until one is set, so the same export fails with -500 here
    // and succeeds after the format is chosen.
    EXPECT_STATUS(-500, JB2_File_Export_Document(file, f.memory(), ByteSink::write, &out,
                                                 JB2_EXPORT_JBIG2_FILE, f.sink()))
        << "no format set";
    JB2_File_Set_File_Format(file, JB2_FILE_SEQUENTIAL);
    ASSERT_STATUS_OK(JB2_File_Export_Document(file, f.memory(), ByteSink::write, &out,
                                              JB2_EXPORT_JBIG2_FILE, f.sink()));
    JB2_File_Delete(&file, f.memory());
    EXPECT_EQ(0, f.liveBlocks() - 1);
}

// Every prefix of a valid file reads with a listed status or into a file
// object whose export reads back with the same pages.
TEST(FileObject, TruncatedFilesEndCleanly) {
    Bitmap page = makePage(50, 20, 6);
    auto specs = onePage(page);
    specs.push_back({3, 51, 0, {}});
    for (Layout layout : {kSequential, kRandomAccess}) {
        Bytes full = layOut(specs, layout, 0, 1);
        // Tries lengths 0, 3, 6 and so on below the full size, so cuts fall inside the file
        // header, inside segment headers and inside data.
        for (size_t keep = 0; keep < full.size(); keep += 3) {
            Opened o(Bytes(full.begin(), full.begin() + static_cast<long>(keep)));
            EXPECT_TRUE(IsListedStatus(o.status)) << keep << ": status " << o.status;
            // A listed error is a valid end for a cut file. Only a prefix that reads, and then
            // exports, goes on to the comparison of page counts.
            if (o.status != 0) continue;
            Bytes written;
            long exported = o.exportAs(JB2_EXPORT_JBIG2_FILE, &written);
            EXPECT_TRUE(IsListedStatus(exported)) << keep << ": export status " << exported;
            if (exported != 0) continue;
            Opened again(written);
            ASSERT_STATUS_OK(again.status) << keep;
            EXPECT_EQ(JB2_File_Get_Number_Of_Pages(o.file),
                      JB2_File_Get_Number_Of_Pages(again.file))
                << keep;
        }
    }
}

// Damaged files: every operation on whatever reads in ends with a listed
// status, never a crash, a leak or a hang.
TEST(FileObject, DamagedFilesNeverCrash) {
    Bitmap page = makePage(40, 16, 31);
    Bytes table = {0x02, 0, 0, 0, 0, 0, 0, 0, 4, 0xB6, 0xA0};
    Bytes dictionary = {0x00, 0x00, 3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE,
                        0xFE, 0,    0, 0,    2,    0,    0, 0,    2};
    Bytes text(29, 0);
    // The region information is big-endian, so bytes 3 and 7 are the low bytes of width 40 and
    // height 16. Byte 18 is the low byte of the text region flags.
    text[3] = 40, text[7] = 16, text[18] = 0x12;
    Bytes stripe = {0, 0, 0, 15};
    // Each number equals its place in the list. The mix gives the loops below a table, a symbol
    // dictionary, a text region that refers to both, a page of unknown height closed by a stripe
    // ending at row 15, and a second page.
    std::vector<Spec> specs = {{0, 53, 0, table},
                               {1, 0, 1, dictionary},
                               {2, 48, 1, pageInfo(40, 0xFFFFFFFF)},
                               {3, 6, 1, text, {1, 0}},
                               {4, 38, 1, genericRegion(page)},
                               {5, 50, 1, stripe},
                               {6, 49, 1, {}},
                               {7, 48, 2, pageInfo(8, 8)},
                               {8, 49, 2, {}},
                               {9, 51, 0, {}}};
    // The fixed seed repeats the same sequence in each run. One generator serves all layouts, so
    // changing the number of trials or of draws also changes the damage in later trials.
    std::mt19937 rng(77);
    for (Layout layout : {kSequential, kRandomAccess, kEmbedded}) {
        Bytes original = layOut(specs, layout, 0, 2);
        for (int trial = 0; trial < 150; ++trial) {
            Bytes damaged = original;
            int flips = 1 + static_cast<int>(rng() % 4);
            // Writes one to four random bytes. Two may hit the same place or equal the old value,
            // so a trial can leave the file unchanged.
            for (int k = 0; k < flips; ++k)
                damaged[rng() % damaged.size()] = static_cast<unsigned char>(rng());
            // Every tenth trial, starting with trial 0, is also cut to a random shorter length,
            // possibly to nothing.
            if (trial % 10 == 0) damaged.resize(rng() % damaged.size());
            Opened o(damaged);
            auto listed = [&](long status) {
                EXPECT_TRUE(IsListedStatus(status)) << "trial " << trial << ": status " << status;
            };
            listed(o.status);
            if (o.status != 0) continue;
            // The page count follows the largest association, which damage can make huge, so at
            // most four pages are visited to keep the loop bounded.
            for (uint64_t p = 0; p < JB2_File_Get_Number_Of_Pages(o.file) && p < 4; ++p) {
                uint64_t value = 0;
                listed(JB2_File_Get_Page_Width(o.file, p, &value, nullptr));
                listed(JB2_File_Get_Page_Height(o.file, p, &value, nullptr));
                listed(JB2_File_Get_Page_Default_Operator(o.file, p, &value, nullptr));
                ByteSink pageSink;
                listed(JB2_File_Export_Page(o.file, o.memory(), p, ByteSink::write, &pageSink,
                                            JB2_EXPORT_JBIG2_FILE, nullptr));
            }
            int supported = 0;
            listed(JB2_File_Check_All_Regions_Supported(o.file, &supported, nullptr));
            for (uint64_t i = 0; i < JB2_File_Get_Number_Of_Segments(o.file); ++i) {
                JB2_Segment_S* s = nullptr;
                JB2_File_Get_Segment(o.file, i, &s);
                JB2_Huffman_Table_S* t = nullptr;
                if (JB2_Segment_Type_Is_Text_Region(s->type)) {
                    // A text region selects eight Huffman tables, so all eight indexes are tried.
                    // A table that was created belongs to the caller and has to be deleted, or the
                    // block count in the destructor fails.
                    for (unsigned index = 0; index < 8; ++index) {
                        if (JB2_Segment_Text_Region_Create_Huffman_Table(s, o.memory(), index, &t,
                                                                         nullptr) == 0) {
                            JB2_Huffman_Table_Delete(&t, o.memory());
                        }
                    }
                    unsigned long bits = 0;
                    listed(
                        JB2_Segment_Text_Region_Get_Length_Symbol_Codes(s, &bits, 0x04, nullptr));
                }
                if (s->type == JB2_SEGMENT_TABLES &&
                    JB2_Segment_Table_Decode_Table(s, o.memory(), &t, nullptr) == 0) {
                    JB2_Huffman_Table_Delete(&t, o.memory());
                }
            }
            Bytes out;
            listed(o.exportAs(JB2_EXPORT_JBIG2_FILE, &out));
            listed(o.exportAs(JB2_EXPORT_STREAM_FOR_PDF, &out));
            if (JB2_File_Get_Number_Of_Pages(o.file) > 0) {
                // Source and destination are the same object, so the insertion changes the list it
                // copies from. It comes last because it alters the file, and it needs a page 0 to
                // exist.
                listed(JB2_File_Insert_Page(o.file, o.memory(), 0, o.file, 0, nullptr));
            }
        }
    }
}

// One unsupported region anywhere in the document makes the whole document
// unsupported, whichever page is asked about.
TEST(FileObject, AllRegionsSupportedCheck) {
    Bitmap page = makePage(16, 8, 41);
    // Holds plain generic region data; in the Spec below, type 42 alone declares it a refinement
    // region.
    Bytes refinement = genericRegion(page);
    auto specs = onePage(page, 1, 0);
    auto second = onePage(page, 2, 3);
    specs.insert(specs.end(), second.begin(), second.end());
    for (bool withRefinement : {false, true}) {
        auto all = specs;
        // Place 5 is the end of page 2, so the refinement region lands just before it and page 1
        // stays fully supported. The 10 is a placeholder, replaced by the renumbering that
        // follows.
        if (withRefinement) all.insert(all.begin() + 5, Spec{10, 42, 2, refinement});
        for (size_t i = 0; i < all.size(); ++i) all[i].number = static_cast<uint32_t>(i);
        Opened o(layOut(all, kEmbedded));
        ASSERT_STATUS_OK(o.status);
        int supported = -1;
        // An unsupported region is an answer, not an error: the status stays zero and the result
        // is 0. The starting value -1 shows that the call really wrote it.
        ASSERT_STATUS_OK(JB2_File_Check_All_Regions_Supported(o.file, &supported, o.sink()));
        EXPECT_EQ(withRefinement ? 0 : 1, supported);
        EXPECT_EQ(withRefinement, o.reported("Unsupported generic region segment!"));
    }
}
