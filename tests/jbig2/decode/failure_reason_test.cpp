// Damaged streams whose decoding ended in a status without a word of why
// (mostly -500, the status of many causes): each must say what in the data
// is wrong, through the library's message
// callback and in the one failure line of `paperon jbig2 decode`. The streams
// are made here, or are files of the shared jbig2-streams corpus with one byte
// changed (found by mutating the corpus; the row says which byte).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "region_page_helper.h"
#include "symbol_dict_decoder_test_streams.h"
#include "test_support.h"

using namespace jbig2test;

namespace {

// Page information of a width x height page.
Bytes pageInformation(uint32_t width, uint32_t height) {
    Bytes d;
    put32(d, width);
    put32(d, height);
    put32(d, 0);
    put32(d, 0);
    d.push_back(0);
    d.push_back(0);
    d.push_back(0);
    return d;
}

// An immediate lossless generic region of 16 x 4 pixels at the origin.
Bytes genericRegion(bool mmr, const Bytes& coded) {
    Bytes d = regionHeader(16, 4, 0, 0, 0);
    d.push_back(mmr ? 1 : 0);
    if (!mmr) d.insert(d.end(), {3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE});  // nominal AT
    d.insert(d.end(), coded.begin(), coded.end());
    return d;
}

Bytes pageWithRegion(bool mmr, const Bytes& coded) {
    SegmentWriter w;
    w.add(48, pageInformation(16, 4));
    w.add(38, genericRegion(mmr, coded));
    return w.finish();
}

void put32At(Bytes& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b.at(at + k) = static_cast<unsigned char>(v >> (24 - 8 * k));
}

// A corpus file with the byte at `offset` set to `value`.
Bytes corpusWithByte(const char* name, size_t offset, unsigned char value) {
    Bytes b = paperon::test::readFile(paperon::test::testdata("jbig2-streams") / name);
    EXPECT_LT(offset, b.size()) << name;
    if (offset < b.size()) b[offset] = value;
    return b;
}

// A dictionary of three plain symbols, then one that refines the first and
// declares `declared` new symbols; a text region shows the refined one.
Bytes refiningDictionaries(uint32_t declared) {
    DictSpec base;
    base.classes = {{plainSymbol(makeSymbol(5, 8, 23)), plainSymbol(makeSymbol(6, 8, 21)),
                     plainSymbol(makeSymbol(9, 8, 22))}};
    base.exportRuns = {0, 3};
    base.declaredExports = 3;
    DictSpec refining;
    refining.refagg = true;
    refining.rtemplate = 1;
    refining.imported = {base.classes[0][0].bitmap, base.classes[0][1].bitmap,
                         base.classes[0][2].bitmap};
    DictSymbol refined;
    refined.bitmap = base.classes[0][0].bitmap;
    refined.kind = 1;
    refining.classes = {{refined}};
    refining.exportRuns = {3, 1};
    refining.declaredExports = 1;
    Bytes data = dictionaryData(refining);
    // Flags (2), adaptive pixels (8), exported count (4), then the new count.
    put32At(data, 14, declared);
    Jbig2FileBuilder f;
    f.pageInformation(16, 8);
    const uint32_t first = f.addSegment(0, dictionaryData(base));
    const uint32_t second = f.addSegment(0, data, {first});
    TextRegionSpec r = regionOf(16, 8, 0, 0);
    TextStrip strip;
    strip.dt = 1;
    strip.instances = {inst(1, 0, 0)};
    r.strips = {strip};
    f.addSegment(6, textRegionData(r, {refined.bitmap}), {second});
    return f.finish();
}

struct Case {
    const char* name;
    std::function<Bytes()> stream;
    const char* first;  // the first report
    const char* last;   // the last one, naming the segment or page; null: the first
    // The command's reason, where it differs from the last report: it asks
    // for no page before the page's size.
    const char* command = nullptr;
    long status = JB2_ERROR_INVALID_ARGUMENT;  // the library's
};

const Case kCases[] = {
    {"segments of a page without its page information",
     [] {
         SegmentWriter w;
         w.add(38, genericRegion(true, {0x00, 0x00}));
         return w.finish();
     },
     "Unable to find requested segment!", "Page 1 has no page information segment!"},
    {"a page information segment whose header ends before its referred-to count",
     [] {
         SegmentWriter w;
         w.add(49, {});  // bytes 13 to 23
         Bytes b = w.bytes();
         b.insert(b.end(), {0, 0, 0, 1, 48});
         return b;
     },
     "Invalid segment header - unable to read count and retention flags!",
     "Invalid segment header at byte 24: the segments end there, and page 1 has no page "
     "information segment!"},
    {"a stream of no page but its end", [] { return Bytes{0, 0, 0, 0, 51, 0, 0, 0, 0, 0, 0}; },
     "There is no page of index 0: the data holds 0 pages!", nullptr,
     "The data holds no page: no segment is associated with one!", JB2_ERROR_INDEX_RANGE},
    {"a page information of no width",
     [] {
         SegmentWriter w;
         w.add(48, pageInformation(0, 4));
         return w.finish();
     },
     "Page 1 is 0 x 4 pixels: its page information gives no area!", nullptr},
    {"arithmetically coded region data of one byte", [] { return pageWithRegion(false, {0xAC}); },
     "Arithmetically coded data of 1 byte is too short: it needs at least 2!",
     "Segment 1, a generic region of page 1, holds inconsistent data: Arithmetically coded data "
     "of 1 byte is too short: it needs at least 2!"},
    {"MMR region data that is no code",
     [] {
         return pageWithRegion(true, {0x00, 0x00, 0x00});
     },
     "Invalid MMR code in line 1 of 4 (16 pixels wide)!",
     "Segment 1, a generic region of page 1, holds inconsistent data: Invalid MMR code in line 1 "
     "of 4 (16 pixels wide)!"},
    // A Huffman-coded text region whose first-S table selector is 2.
    {"a text region selecting a reserved Huffman table",
     [] {
         SegmentWriter w;
         w.add(48, pageInformation(16, 4));
         Bytes text = regionHeader(16, 4, 0, 0, 0);
         text.insert(text.end(), {0, 1, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0});
         w.add(6, text);
         return w.finish();
     },
     "Invalid huffman table type used in text region segment!",
     "Text region segment 1 selects a reserved Huffman table for its first S!", nullptr,
     JB2_ERROR_HUFFMAN_TABLE},
    // 2^18 new symbols and 3 imported ones need 19-bit symbol IDs; the
    // arithmetic contexts of a dictionary hold 17.
    {"a refining dictionary declaring more symbols than its IDs can code",
     [] { return refiningDictionaries(1u << 18); },
     "Symbol IDs of 19 bits are longer than the symbol dictionary's coding contexts hold: it and "
     "the dictionaries it uses give too many symbols!",
     "Segment 3, a text region of page 1, or a segment it refers to, holds inconsistent data: "
     "Symbol IDs of 19 bits are longer than the symbol dictionary's coding contexts hold: it and "
     "the dictionaries it uses give too many symbols!"},
    // The halftone region's gray values reach past its pattern dictionary's
    // last pattern once the dictionary's largest gray value (byte 60) is 64
    // instead of 87.
    {"halftone gray values past the last pattern",
     [] { return corpusWithByte("bitmap-composite-and-xnor-halftone.jbig2", 60, 64); },
     "Halftone cell 5 of row 16 has the gray value 65, but the pattern dictionary holds 65 "
     "patterns!",
     "Segment 2, a halftone region of page 1, or a segment it refers to, holds inconsistent data: "
     "Halftone cell 5 of row 16 has the gray value 65, but the pattern dictionary holds 65 "
     "patterns!"},
};

TEST(FailureReasons, EachDamagedStreamSaysWhatIsWrongThroughTheLibrary) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const ApiPage page = decodePageWithApi(c.stream());
        EXPECT_EQ(c.status, page.status);
        ASSERT_FALSE(page.reports.empty()) << "refused without a reason";
        EXPECT_EQ(c.first, page.reports.front()) << ::testing::PrintToString(page.reports);
        EXPECT_EQ(c.last ? c.last : c.first, page.reports.back())
            << ::testing::PrintToString(page.reports);
    }
}

// The command tells the last report in one line after the file's name, and
// leaves no output behind.
TEST(FailureReasons, EachDamagedStreamSaysWhatIsWrongThroughTheCommand) {
    paperon::test::ScopedTempDir dir;
    const std::string tool = paperon::test::toolPath();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.file("damaged.jbig2"), out = dir.file("page.pbm");
        paperon::test::writeFile(in, c.stream());
        const auto run =
            paperon::test::runCommand(tool + " jbig2 decode '" + in + "' '" + out + "'");
        EXPECT_NE(0, run.exitCode);
        const char* reason = c.command ? c.command : c.last ? c.last : c.first;
        const std::string line = "paperon: jbig2 decode: cannot decode " + in + ": " + reason;
        EXPECT_EQ(line + "\n", run.output);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// A file the decoder reads, but whose page cannot be carried out of it.
TEST(FailureReasons, ExportsSayWhatIsWrong) {
    struct Export {
        const char* name;
        std::function<Bytes()> stream;
        unsigned long format;
        long status;
        const char* cause;
    };
    const Export exports[] = {
        {"a segment of an unknown type",
         [] {
             SegmentWriter w;
             w.add(48, pageInformation(16, 4));
             w.add(61, {1, 2, 3});
             return w.finish();
         },
         JB2_EXPORT_STREAM_FOR_PDF, JB2_ERROR_INVALID_ARGUMENT,
         "Segment 1 has the unknown type 61 and cannot be copied!"},
        {"a PDF image of no height",
         [] {
             SegmentWriter w;
             w.add(48, pageInformation(16, 0));
             return w.finish();
         },
         JB2_EXPORT_PDF_FILE, JB2_ERROR_INVALID_ARGUMENT,
         "Page 1 cannot be an image of the PDF file: it is 16 x 0 pixels with 30 bytes of "
         "segments!"},
        {"a region whose data ends before its declared length",
         [] {
             SegmentWriter w;
             w.add(48, pageInformation(16, 4));
             w.add(38, genericRegion(true, {0, 0}), 1000);
             return w.bytes();
         },
         JB2_EXPORT_PDF_FILE, JB2_ERROR_SHORT_READ,
         "Data of segment 1 ends before its declared length!"},
    };
    for (const Export& e : exports) {
        SCOPED_TRACE(e.name);
        CountingAllocator allocator;
        Messages messages;
        ByteSource source;
        source.bytes = e.stream();
        JB2_Handle_Document document = nullptr;
        ASSERT_EQ(0, JB2_Document_Start(&document, CountingAllocator::alloc, &allocator,
                                        CountingAllocator::free, &allocator, ByteSource::read,
                                        &source, Messages::callback, &messages));
        ByteSink out;
        EXPECT_EQ(e.status, JB2_Document_Export_Page(document, 0, ByteSink::write, &out, e.format));
        EXPECT_EQ(0, JB2_Document_End(&document));
        EXPECT_EQ(0u, allocator.liveBlocks());
        const auto reports = messages.reports();
        ASSERT_FALSE(reports.empty());
        EXPECT_TRUE(std::find(reports.begin(), reports.end(), e.cause) != reports.end())
            << ::testing::PrintToString(reports);
    }
}

}  // namespace
