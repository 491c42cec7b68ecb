// Fixed fields of page information, region and dictionary segments, the
// support check, Huffman table choices, and symbol dictionaries.
#include "segments/region_fields.h"

#include <gtest/gtest.h>

#include <string>

#include "coders/mq_decoder.h"
#include "jbig2_stream_builder.h"
#include "jbig2_test_support.h"
#include "segments/symbol_dict.h"
#include "test_support.h"

namespace region_fields_test {

using namespace jbig2test;

namespace {

// A segment made in memory with the given data bytes.
struct Made : SinkFixture {
    JB2_Segment_S* segment = nullptr;
    // Empty data is not stored at all, which leaves a segment without any data bytes. The caller
    // picks the type, so a test can pair a segment type with data that does not fit it.
    Made(unsigned char type, const Bytes& data, uint64_t number = 10) {
        JB2_Segment_New_Create(&segment, memory(), number, type, nullptr);
        uint64_t stored = 0;
        if (!data.empty()) JB2_Segment_Store_Data(segment, 0, data.size(), &stored, data.data());
    }
    // The sink belongs to the base class, whose destructor runs after this one, so exactly one
    // block must still be alive once the segment is gone.
    ~Made() {
        JB2_Segment_Delete(&segment);
        EXPECT_EQ(0, liveBlocks() - 1);
    }
    // Compares whole messages, not parts of them, and accepts the text at any place among the
    // reports.
    bool reported(const std::string& text) {
        auto reports = messages().reports();
        return std::find(reports.begin(), reports.end(), text) != reports.end();
    }
};

// Width 10, height 20, two resolutions of 0, the flags at byte 16 and two bytes of striping make
// the fixed 19 bytes. Another length cuts the data short or pads it with zeros.
Bytes pageInfo(unsigned char flags, size_t length = 19) {
    Bytes d = {0, 0, 0, 10, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, flags, 0, 0};
    d.resize(length);
    return d;
}

// The 17 bytes each region segment starts with: width 8, height 4, position 0,0 and the flags,
// whose low three bits are the combination operator. Type-specific fields follow from byte 17.
Bytes regionInfo(unsigned char flags) {
    return {0, 0, 0, 8, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, flags};
}

}  // namespace

TEST(PageInformation, DefaultPixelAndOperator) {
    struct Row {
        unsigned char flags;
        unsigned char pixel, op;
    };
    // Bit 2 is the default pixel and bits 3 and 4 are the operator: 0x10 gives 2 and 0x18 gives 3.
    // 0x51 has the same operator bits as 0x10, but bit 6, which allows regions to override the
    // operator, is set, and the getter then answers 128.
    for (Row r : {Row{0x51, 0, 128}, Row{0x10, 0, 2}, Row{0x04, 1, 0}, Row{0x18, 0, 3}}) {
        Made m(48, pageInfo(r.flags));
        // 9 is not an expected result in the table, so a getter that returns success without
        // writing its output is noticed.
        unsigned char pixel = 9, op = 9;
        ASSERT_STATUS_OK(JB2_Segment_Page_Info_Get_Default_Pixel_Value(m.segment, &pixel));
        ASSERT_STATUS_OK(JB2_Segment_Page_Info_Get_Default_Operator(m.segment, &op));
        EXPECT_EQ(r.pixel, pixel) << int(r.flags);
        EXPECT_EQ(r.op, op) << int(r.flags);
        EXPECT_STATUS_OK(JB2_Segment_Page_Info_Check(m.segment, m.sink()));
    }
    // One byte more than the fixed 19 fails the check, and it does so without a message, unlike
    // the zero width below.
    Made longer(48, pageInfo(0, 20));
    EXPECT_STATUS(-19, JB2_Segment_Page_Info_Check(longer.segment, longer.sink()));
    EXPECT_TRUE(longer.messages().received.empty());
    Bytes zeroWidth = pageInfo(0);
    // Byte 3 is the low byte of the big-endian width, so this turns 10 into 0.
    zeroWidth[3] = 0;
    Made zero(48, zeroWidth);
    EXPECT_STATUS(-19, JB2_Segment_Page_Info_Check(zero.segment, zero.sink()));
    EXPECT_TRUE(zero.reported("Width must be larger than 0!"));
    EXPECT_STATUS(-500, JB2_Segment_Page_Info_Set_Width(zero.segment, 0));
    // A generic region also starts with a width, but the page getter must look at the segment type
    // first. On refusal it still overwrites the output with 0.
    Made region(38, regionInfo(0));
    uint32_t value = 5;
    EXPECT_STATUS(-500, JB2_Segment_Page_Info_Get_Width(region.segment, &value)) << "wrong kind";
    EXPECT_EQ(0u, value);
}

// The status and the supported flag answer different questions. A well-formed region of a kind
// that is not handled returns status 0 with supported 0 and a message, while broken or truncated
// data returns an error status.
TEST(RegionSupport, OperatorsAndTypes) {
    struct Row {
        unsigned char type;
        Bytes data;
        long status;
        int supported;
        const char* text;
    };
    // Operator 4 is the highest one defined for a region, so this is the valid neighbour of the
    // 0x05 in the first row. The byte added next is the region's own flags.
    Bytes generic = regionInfo(4);
    generic.push_back(0);
    Bytes halftone = regionInfo(0);
    halftone.push_back(0);
    const Row rows[] = {
        {38, regionInfo(0x05), -19, 0, "Invalid region segment flags!"},
        {38, generic, 0, 1, nullptr},
        {42, generic, 0, 0, "Unsupported generic region segment!"},
        {36, generic, 0, 0, "Unsupported generic region segment!"},
        {20, halftone, 0, 0, "Unsupported halftone region segment!"},
        {22, halftone, 0, 1, nullptr},
        {22, regionInfo(0), -13, 0, "Unable to get halftone region segment flags!"},
        {4, regionInfo(0), 0, 0, "Unsupported text region segment!"},
        {48, {}, 0, 0, nullptr},
    };
    for (const Row& r : rows) {
        Made m(r.type, r.data);
        // Starts at neither 0 nor 1, so the check must write the flag in every row, including
        // those that end in an error.
        int supported = 7;
        EXPECT_STATUS(r.status, JB2_Segment_Region_Check_Supported(m.segment, &supported, m.sink()))
            << int(r.type);
        EXPECT_EQ(r.supported, supported) << int(r.type);
        // Rows without a text make no claim about messages.
        if (r.text) {
            EXPECT_TRUE(m.reported(r.text)) << r.text;
        }
    }
}

TEST(GenericRegionFields, HeaderLengthsAndAdaptivePixels) {
    struct Row {
        unsigned char flags;
        long status;
        uint64_t header;
        signed char x[4], y[4];
    };
    Bytes withPixels = regionInfo(0);
    withPixels.push_back(0);
    // Written as x, y pairs: (3,-1), (-3,-1), (2,-2), (-2,-2). These are the nominal positions of
    // template 0, and the first pair is also the nominal one of template 1.
    for (signed char v : {3, -1, -3, -1, 2, -2, -2, -2})
        withPixels.push_back(static_cast<unsigned char>(v));
    // The header is 17 bytes of region information, 1 flags byte and the adaptive pixels: 8 bytes
    // for template 0 give 26, and 2 bytes for template 1 give 20. MMR coding, flag bit 0, has no
    // adaptive pixels, so its header is 18 and asking for positions fails.
    const Row rows[] = {
        {0x00, 0, 26, {3, -3, 2, -2}, {-1, -1, -2, -2}},
        {0x02, 0, 20, {3, 0, 0, 0}, {-1, 0, 0, 0}},
        {0x01, -500, 18, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Row& r : rows) {
        Bytes data = withPixels;
        // The flags follow the 17 bytes of region information. The data keeps all 26 bytes in each
        // row, so the header length has to come from the flags and not from the size of the data.
        data[17] = r.flags;
        Made m(38, data);
        uint64_t header = 0;
        ASSERT_STATUS_OK(JB2_Segment_Generic_Region_Get_Data_Header_Length(m.segment, &header));
        EXPECT_EQ(r.header, header);
        // Left uninitialised, so for template 1 the getter itself must set the three unused pairs
        // to 0 for the comparison below to hold.
        signed char x[4], y[4];
        EXPECT_STATUS(r.status, JB2_Segment_Generic_Region_Get_AT_Positions(m.segment, x, y))
            << int(r.flags);
        if (r.status == 0) {
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(r.x[k], x[k]);
                EXPECT_EQ(r.y[k], y[k]);
            }
            int nominal = 0;
            ASSERT_STATUS_OK(
                JB2_Segment_Generic_Region_Check_Nominal_AT_Positions(m.segment, &nominal));
            EXPECT_EQ(1, nominal) << "the stored pairs are the template's nominal ones";
        }
    }
}

TEST(TextRegionFields, LayoutDependsOnTheFlags) {
    struct Row {
        uint16_t flags;
        uint64_t header;
        uint64_t pixelsAt;  // 0: none
    };
    // The base is 17 bytes of region information, 2 of flags and 4 of instance count, 23 in all.
    // Huffman coding (bit 0) adds 2 bytes of Huffman flags. Refinement (bit 1) with template 0
    // (bit 15 clear) adds 4 bytes of adaptive pixels. So 0x0013 gives 23 + 2 + 4 = 29 with the
    // pixels at 21, and 0x8002 stays at 23.
    for (Row r : {Row{0x0012, 27, 19}, Row{0x0013, 29, 21}, Row{0x0000, 23, 0}, Row{0x8002, 23, 0},
                  Row{0x0001, 25, 0}}) {
        Bytes data = regionInfo(0);
        data.push_back(static_cast<unsigned char>(r.flags >> 8));
        data.push_back(static_cast<unsigned char>(r.flags));
        // The data ends with the header, so a getter that expected a longer layout would run out
        // of bytes.
        data.resize(r.header, 0);
        if (r.pixelsAt) {
            // The bytes 1 to 4 are read as x0, y0, x1, y1, which is why x[0] must be 1 and y[1]
            // must be 4 below.
            for (uint64_t k = 0; k < 4; ++k)
                data[r.pixelsAt + k] = static_cast<unsigned char>(k + 1);
        }
        data[r.header - 1] = 42;  // instance count
        Made m(6, data);
        uint64_t header = 0;
        ASSERT_STATUS_OK(JB2_Segment_Text_Region_Get_Header_Length(m.segment, &header));
        EXPECT_EQ(r.header, header) << r.flags;
        uint32_t instances = 0;
        ASSERT_STATUS_OK(JB2_Segment_Text_Region_Get_Number_Of_Instances(m.segment, &instances));
        EXPECT_EQ(42u, instances) << r.flags;
        signed char x[2] = {}, y[2] = {};
        long status = JB2_Segment_Text_Region_Get_AT_Positions(m.segment, x, y);
        if (r.pixelsAt) {
            ASSERT_STATUS_OK(status);
            EXPECT_EQ(1, x[0]);
            EXPECT_EQ(4, y[1]);
        } else {
            // Without stored pixels the getter refuses, yet the nominal check still answers 1, so
            // a layout without these pixels does not count as a deviation.
            EXPECT_STATUS(-500, status);
            int nominal = 0;
            JB2_Segment_Text_Region_Check_Nominal_AT_Positions(m.segment, &nominal);
            EXPECT_EQ(1, nominal);
        }
    }
}

TEST(TextRegionFields, OffsetAndStripSize) {
    Bytes data = regionInfo(0);
    // This is the high byte of the flags. The offset is a signed five-bit number in bits 10 to 14,
    // so 11111 means 31 - 32 = -1.
    data.push_back(0x7C);  // S offset bits 11111
    // Bits 2 and 3 hold the logarithm of the strip size, so 3 means 1 << 3 = 8.
    data.push_back(0x0C);  // LOGSBSTRIPS 3
    data.resize(23, 0);
    Made m(7, data);
    long offset = 0;
    ASSERT_STATUS_OK(JB2_Segment_Text_Region_Get_Offset_S(m.segment, &offset));
    EXPECT_EQ(-1, offset);
    unsigned long size = 0;
    ASSERT_STATUS_OK(JB2_Segment_Text_Region_Get_Strip_Size(m.segment, &size));
    EXPECT_EQ(8u, size);
    // Only the logarithm is stored, so 3, which is not a power of two, cannot be expressed and is
    // refused.
    EXPECT_STATUS(-500, JB2_Segment_Text_Region_Set_Strip_Size(m.segment, 3));
    // A size of 2 is stored as logarithm 1, which turns the low byte 0x0C into 0x04 and leaves the
    // offset bits in the high byte alone.
    ASSERT_STATUS_OK(JB2_Segment_Text_Region_Set_Strip_Size(m.segment, 2));
    uint16_t flags = 0;
    JB2_Segment_Text_Region_Get_Flags(m.segment, &flags);
    EXPECT_EQ(0x7C04, flags) << "other flag bits are kept";
}

namespace {

// A text region referring to table segments, with Huffman flags.
struct TextWithTables : SinkFixture {
    std::vector<JB2_Segment_S*> tables;
    JB2_Segment_S* text = nullptr;
    TextWithTables(uint16_t flags, uint16_t huffmanFlags, int tableCount) {
        // Two user tables: HTLOW 0, HTHIGH 4 (two lines of range 1, prefix lengths
        // 2) and HTHIGH 6 (three such lines, range lines of prefix length 3).
        const Bytes tableData[2] = {{0x02, 0, 0, 0, 0, 0, 0, 0, 4, 0xB6, 0xA0},
                                    {0x02, 0, 0, 0, 0, 0, 0, 0, 6, 0xB6, 0xF8}};
        for (int i = 0; i < tableCount; ++i) {
            JB2_Segment_S* t = nullptr;
            // The tables are numbered from 0 and the text region below is number 9, because a
            // segment may refer only to segments with lower numbers than its own.
            JB2_Segment_New_Create(&t, memory(), static_cast<uint64_t>(i), 53, nullptr);
            uint64_t stored = 0;
            JB2_Segment_Store_Data(t, 0, tableData[i].size(), &stored, tableData[i].data());
            tables.push_back(t);
        }
        JB2_Segment_New_Create(&text, memory(), 9, 6, nullptr);
        Bytes data = regionInfo(0);
        data.push_back(static_cast<unsigned char>(flags >> 8));
        data.push_back(static_cast<unsigned char>(flags));
        data.push_back(static_cast<unsigned char>(huffmanFlags >> 8));
        data.push_back(static_cast<unsigned char>(huffmanFlags));
        // 29 bytes cover the longest header used here, with Huffman flags, refinement pixels and
        // instance count. With refinement off the header is shorter and the rest is zero filling.
        data.resize(29, 0);
        uint64_t stored = 0;
        JB2_Segment_Store_Data(text, 0, data.size(), &stored, data.data());
        // The count comes first because it creates the slots that the loop then fills. The order
        // of the slots decides which user table is taken first.
        JB2_Segment_Set_Number_Of_Referred_To_Segments(text, tables.size(), nullptr);
        for (size_t i = 0; i < tables.size(); ++i)
            JB2_Segment_Set_Referred_To_Segment(text, i, tables[i]);
    }
    ~TextWithTables() {
        JB2_Segment_Delete(&text);
        for (auto* t : tables) JB2_Segment_Delete(&t);
    }
    // The upper range line's low end identifies which table was taken.
    int64_t upperOf(unsigned index, long* status) {
        JB2_Huffman_Table_S* table = nullptr;
        *status =
            JB2_Segment_Text_Region_Create_Huffman_Table(text, memory(), index, &table, sink());
        // The -1 is only a filler; the callers that expect a failure look at the status.
        if (*status != 0) return -1;
        const JB2_Huffman_Table_Entry_S* upper = nullptr;
        // The upper range line sits in the entry before the last. That slot is there even in a
        // table without such a line, which the B.14 case below relies on.
        JB2_Huffman_Table_Get_Entry(table, JB2_Huffman_Table_Get_Number_Of_Entries(table) - 2,
                                    &upper);
        // Copied out before the table is deleted, because the entry belongs to the table.
        int64_t low = upper->rangeLow;
        JB2_Huffman_Table_Delete(&table, memory());
        return low;
    }
};

}  // namespace

TEST(TextRegionFields, HuffmanTableChoices) {
    long status = 0;
    {
        // The Huffman flags hold a two-bit choice per field, starting with first S in bits 0 and 1
        // and delta S in bits 2 and 3. The value 3 asks for a user table and 0 for the field's
        // first standard table, so here only index 1 takes a table segment.
        TextWithTables t(0x0001, 0x0003, 2);  // first-S user
        EXPECT_EQ(4, t.upperOf(1, &status)) << "the first table segment";
        EXPECT_EQ(1670, t.upperOf(2, &status)) << "delta-S B.8";
        EXPECT_EQ(141, t.upperOf(0, &status)) << "delta-T B.11";
    }
    {
        // 0x000F sets both choices to 3. User tables are handed out in field order, so first S
        // takes the first table segment and delta S the second one, even when only the delta S
        // table is asked for.
        TextWithTables t(0x0001, 0x000F, 2);  // first-S and delta-S user
        EXPECT_EQ(4, t.upperOf(1, &status));
        EXPECT_EQ(6, t.upperOf(2, &status)) << "the second table segment";
    }
    {
        TextWithTables t(0x0001, 0x0002, 0);  // first-S choice 2: none
        t.upperOf(1, &status);
        EXPECT_STATUS(-24, status);
        // The whole list is compared, so both messages must come in this order, the general one
        // before the one that names the segment and the field, and nothing may follow.
        EXPECT_EQ((std::vector<std::string>{
                      "Invalid huffman table type used in text region segment!",
                      "Text region segment 9 selects a reserved Huffman table for its first S!"}),
                  t.messages().reports());
    }
    {
        // The choice itself is valid here, but no table segment is referred to. The status is the
        // same as for a reserved choice, so only the message tells the two apart.
        TextWithTables t(0x0001, 0x0003, 0);  // user table missing
        t.upperOf(1, &status);
        EXPECT_STATUS(-24, status);
        EXPECT_EQ((std::vector<std::string>{
                      "Failure getting user defined huffman table used by text region!"}),
                  t.messages().reports());
    }
    {
        // Bit 14 asks for a user table for the refinement size. None of the fields before it does,
        // so it takes the first table segment although its own index is 7.
        TextWithTables t(0x0003, 0x4000, 1);  // refinement size from the only table segment
        EXPECT_EQ(4, t.upperOf(7, &status));
        EXPECT_EQ(3, t.upperOf(3, &status))
            << "B.14 has no upper range line; its absent one starts at 3";
    }
}

namespace {

// A symbol dictionary segment with the given header bytes.
Bytes dictionaryHeader(uint16_t flags, const Bytes& pixels, uint32_t exported, uint32_t added) {
    // Fields are laid out in file order: big-endian flags, the adaptive pixel bytes as given, then
    // the two symbol counts. Nothing checks that the pixels fit the flags, so the caller has to
    // pass the right number of bytes.
    Bytes d = {static_cast<unsigned char>(flags >> 8), static_cast<unsigned char>(flags)};
    d.insert(d.end(), pixels.begin(), pixels.end());
    put32(d, exported);
    put32(d, added);
    return d;
}

}  // namespace

TEST(SymbolDictionary, ParsesTheHeader) {
    struct Row {
        const char* name;
        Bytes data;
        long status;
        uint64_t headerLength;
        const char* text;
    };
    // The header is 2 bytes of flags, the adaptive pixels and 8 bytes of counts. Template 0 has 8
    // pixel bytes, giving 18, template 1 has 2, giving 12, and Huffman coding has none, giving 10.
    // Huffman with refinement template 0 adds 4, giving 14. The last row is only a warning: its
    // message is expected along with status 0.
    const Row rows[] = {
        {"template 0", dictionaryHeader(0x0000, {3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE}, 5, 7),
         0, 18, nullptr},
        {"template 1", dictionaryHeader(0x0400, {3, 0xFF}, 5, 7), 0, 12, nullptr},
        {"huffman", dictionaryHeader(0x0001, {}, 5, 7), 0, 10, nullptr},
        {"huffman, refinement template 0", dictionaryHeader(0x0003, {0xFF, 0xFF, 0xFF, 0xFF}, 5, 7),
         0, 14, nullptr},
        {"SDHUFFDW 2", dictionaryHeader(0x0021, {}, 5, 7), -14, 0,
         "Symbol dictionary header - invalid SDHUFFWH value of 2!"},
        {"SDHUFFDH 2", dictionaryHeader(0x0009, {}, 5, 7), -14, 0,
         "Symbol dictionary header - invalid SDHUFFDH value of 2!"},
        {"cut", Bytes{0x00, 0x00, 3, 0xFF}, -13, 0,
         "Symbol dictionary header - unable to read SDATX field!"},
        {"stray SDHUFFDW",
         dictionaryHeader(0x0010, {3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE}, 5, 7), 0, 18,
         "Symbol dictionary header - SDHUFFDW must be 0!"},
    };
    for (const Row& r : rows) {
        Made m(0, r.data);
        // The dictionary is part of the segment and can be fetched before parsing. Parsing fills
        // it in, and it goes away with the segment, so it is not deleted here.
        JB2_Symbol_Dict_S* d = nullptr;
        ASSERT_STATUS_OK(JB2_Segment_Symbol_Dict_Get_Dictionary(m.segment, &d));
        EXPECT_STATUS(r.status, JB2_Segment_Parse_Private(m.segment, m.memory(), m.sink()))
            << r.name;
        if (r.status == 0) {
            EXPECT_EQ(r.headerLength, d->headerLength) << r.name;
            EXPECT_EQ(5u, JB2_Symbol_Dict_Get_Number_Of_Exported_Symbols(d));
            EXPECT_EQ(7u, JB2_Symbol_Dict_Get_Number_Of_New_Symbols(d));
        }
        // Checked apart from the status, since a header that parses may still produce a message.
        if (r.text) {
            EXPECT_TRUE(m.reported(r.text)) << r.name;
        }
    }
}

// Three imported symbols and two new ones: five available, 3-bit codes, and
// available symbol 4 is the second new symbol.
TEST(SymbolDictionary, AvailableSymbolsThroughReferredDictionaries) {
    SinkFixture f;
    JB2_Segment_S *base = nullptr, *top = nullptr;
    JB2_Segment_New_Create(&base, f.memory(), 1, 0, nullptr);
    JB2_Segment_New_Create(&top, f.memory(), 2, 0, nullptr);
    JB2_Segment_Set_Number_Of_Referred_To_Segments(top, 1, nullptr);
    JB2_Segment_Set_Referred_To_Segment(top, 0, base);
    JB2_Symbol_Dict_S *b = nullptr, *t = nullptr;
    JB2_Segment_Symbol_Dict_Get_Dictionary(base, &b);
    JB2_Segment_Symbol_Dict_Get_Dictionary(top, &t);
    ASSERT_STATUS_OK(JB2_Symbol_Dict_Set_Number_Of_New_Symbols(b, f.memory(), 3, nullptr));
    ASSERT_STATUS_OK(JB2_Symbol_Dict_Set_Number_Of_New_Symbols(t, f.memory(), 2, nullptr));
    for (uint64_t i = 0; i < 3; ++i) {
        JB2_Symbol_S* s = nullptr;
        JB2_Symbol_Dict_Get_New_Symbol(b, i, &s);
        JB2_Symbol_Inc_Used_Count(s);
    }
    for (uint64_t i = 0; i < 2; ++i) {
        JB2_Symbol_S* s = nullptr;
        JB2_Symbol_Dict_Get_New_Symbol(t, i, &s);
        JB2_Symbol_Inc_Used_Count(s);
    }
    // Called for the top dictionary only. The base dictionary's three exported symbols, checked
    // next, can therefore come only from the call reaching through the reference.
    ASSERT_STATUS_OK(JB2_Symbol_Dict_Export_Symbols_And_Assign_Indices(t, f.memory(), nullptr));
    EXPECT_EQ(3u, JB2_Symbol_Dict_Get_Number_Of_Exported_Symbols(b))
        << "exported first, recursively";
    EXPECT_EQ(5u, JB2_Symbol_Dict_Get_Number_Of_Available_Symbols(t));
    EXPECT_EQ(3u, JB2_Symbol_Dict_Get_Length_Symbol_Codes(t));
    JB2_Symbol_S *available = nullptr, *secondNew = nullptr, *imported = nullptr,
                 *baseSecond = nullptr;
    // Imported symbols take the indices 0 to 2 and the new ones 3 and 4, so index 4 is the new
    // symbol with index 1. The encoder index assigned to that symbol must agree.
    ASSERT_STATUS_OK(JB2_Symbol_Dict_Get_Available_Symbol(t, 4, &available));
    JB2_Symbol_Dict_Get_New_Symbol(t, 1, &secondNew);
    EXPECT_EQ(secondNew, available);
    EXPECT_EQ(4u, JB2_Symbol_Get_Enc_Index(secondNew));
    ASSERT_STATUS_OK(JB2_Symbol_Dict_Get_Available_Symbol(t, 1, &imported));
    JB2_Symbol_Dict_Get_New_Symbol(b, 1, &baseSecond);
    // The same pointer is expected, so an imported symbol is shared with the dictionary that
    // defines it and is not a copy.
    EXPECT_EQ(baseSecond, imported);
    // Valid indices end at 4, so the count itself is already out of range.
    EXPECT_STATUS(-500, JB2_Symbol_Dict_Get_Available_Symbol(t, 5, &available));
    // A text region referring to the top dictionary codes IDs with 3 bits.
    JB2_Segment_S* text = nullptr;
    JB2_Segment_New_Create(&text, f.memory(), 3, 6, nullptr);
    JB2_Segment_Set_Number_Of_Referred_To_Segments(text, 1, nullptr);
    JB2_Segment_Set_Referred_To_Segment(text, 0, top);
    unsigned long bits = 0;
    ASSERT_STATUS_OK(JB2_Segment_Text_Region_Get_Length_Symbol_Codes(text, &bits, 1, nullptr));
    EXPECT_EQ(3u, bits);
    JB2_Segment_Delete(&text);
    JB2_Segment_Delete(&top);
    JB2_Segment_Delete(&base);
    EXPECT_EQ(0, f.liveBlocks() - 1);
}

TEST(SymbolDictionary, RemovingUnusedSymbolsKeepsTheOrder) {
    Made m(0, {});
    JB2_Symbol_Dict_S* d = nullptr;
    JB2_Segment_Symbol_Dict_Get_Dictionary(m.segment, &d);
    JB2_Symbol_Dict_Set_Number_Of_New_Symbols(d, m.memory(), 4, nullptr);
    std::vector<JB2_Symbol_S*> symbols(4);
    for (uint64_t i = 0; i < 4; ++i) {
        JB2_Symbol_Dict_Get_New_Symbol(d, i, &symbols[i]);
        // The width serves as a label: symbols A to D get the widths 1 to 4, which shows after the
        // removal which ones are left.
        JB2_Symbol_Set_Width(symbols[i], i + 1);
        // Symbol B, at index 1, is the only one without a use and so the only one to be removed.
        if (i != 1) JB2_Symbol_Inc_Used_Count(symbols[i]);
    }
    ASSERT_STATUS_OK(JB2_Symbol_Dict_Remove_Unused_Symbols(d, m.memory()));
    ASSERT_EQ(3u, JB2_Symbol_Dict_Get_Number_Of_New_Symbols(d));
    std::vector<uint64_t> widths;
    for (uint64_t i = 0; i < 3; ++i) {
        JB2_Symbol_S* s = nullptr;
        // Fetched again by index, since the removal moves later symbols down and the pointers kept
        // above include the removed one.
        JB2_Symbol_Dict_Get_New_Symbol(d, i, &s);
        widths.push_back(JB2_Symbol_Get_Width(s));
    }
    EXPECT_EQ((std::vector<uint64_t>{1, 3, 4}), widths) << "[A, C, D]";
    // 2 is the value the header parser above refuses for this field as well, while 3 selects a
    // user table and is accepted.
    EXPECT_STATUS(-500, JB2_Symbol_Dict_Set_Huff_Width_Flag(d, 2));
    EXPECT_STATUS_OK(JB2_Symbol_Dict_Set_Huff_Width_Flag(d, 3));
}

TEST(Symbol, StrideAndLinks) {
    MemoryFixture f;
    JB2_Symbol_S *s = nullptr, *a = nullptr, *b = nullptr;
    JB2_Symbol_New(&s, f.memory(), nullptr);
    JB2_Symbol_New(&a, f.memory(), nullptr);
    JB2_Symbol_New(&b, f.memory(), nullptr);
    EXPECT_STATUS(-500, JB2_Symbol_Set_Width(s, 0));
    // 9 pixels need 2 bytes, and with the 2 spare ones the stride becomes 4.
    JB2_Symbol_Set_Width(s, 9);
    JB2_Symbol_Set_Height(s, 3);
    EXPECT_EQ(4u, JB2_Symbol_Get_Byte_Width(s)) << "two spare bytes per row";
    EXPECT_EQ(nullptr, JB2_Symbol_Get_Line(s, 0)) << "no bitmap yet";
    ASSERT_STATUS_OK(JB2_Symbol_Allocate_Bitmap(s, f.memory()));
    EXPECT_NE(nullptr, JB2_Symbol_Get_Line(s, 2));
    // The height is 3, so rows 0 to 2 exist. A row past the end gives null, not a pointer behind
    // the bitmap.
    EXPECT_EQ(nullptr, JB2_Symbol_Get_Line(s, 3));
    // The offset places b relative to a. It is turned into two positions that are never negative:
    // for x = -5, a moves to 5 and b stays at 0, and for y = 2, a stays at 0 and b moves to 2.
    ASSERT_STATUS_OK(JB2_Symbol_Set_Aggregated_Symbols(s, f.memory(), a, b, -5, 2));
    EXPECT_STATUS(-500, JB2_Symbol_Set_Refine_Symbol(s, f.memory(), a, 0, 0)) << "links exist";
    signed char dx = 0, dy = 0;
    EXPECT_EQ(a, JB2_Symbol_Get_Aggregated_Symbol(s, 0, &dx, &dy));
    EXPECT_EQ(5, dx) << "a negative offset places the first symbol to the right";
    EXPECT_EQ(0, dy);
    EXPECT_EQ(b, JB2_Symbol_Get_Aggregated_Symbol(s, 1, &dx, &dy));
    EXPECT_EQ(0, dx);
    EXPECT_EQ(2, dy);
    // This symbol was never counted as used, so its count is 0 and must not go below that.
    EXPECT_STATUS(-500, JB2_Symbol_Dec_Used_Count(s));
    JB2_Symbol_Delete(&s, f.memory());
    JB2_Symbol_Delete(&a, f.memory());
    JB2_Symbol_Delete(&b, f.memory());
    EXPECT_EQ(0, f.liveBlocks());
}

TEST(SymbolDictionary, DecodingReferredDictionariesHonoursTolerance) {
    struct Row {
        unsigned long tolerance;
        bool missing;  // a referred-to segment that was never found
        bool decoded;
        long status;
        const char* text;
        long level;
    };
    // The two tolerance values differ only in bit 0x04. With it set, the missing dictionary is
    // reported at level 11 and decoding goes on with status 0. Without it, the same text comes at
    // level 91 and the call fails with -19.
    const Row rows[] = {
        {0x01, true, true, -19, "Failure getting referred to segment! (Segment 5)", 91},
        {0x05, true, true, 0, "Failure getting referred to segment! (Segment 5)", 11},
        {0x01, false, true, 0, nullptr, 0},
        // An undecoded dictionary without symbols decodes to an empty one.
        {0x01, false, false, 0, nullptr, 0},
    };
    for (const Row& r : rows) {
        SinkFixture f;
        JB2_Segment_S *dictionary = nullptr, *text = nullptr;
        JB2_Segment_New_Create(&dictionary, f.memory(), 1, 0, nullptr);
        JB2_Segment_New_Create(&text, f.memory(), 5, 6, nullptr);
        JB2_Segment_Set_Number_Of_Referred_To_Segments(text, 1, nullptr);
        // Leaving the slot unset keeps the count at 1 with no segment behind it, the state a
        // reader leaves when it cannot find the number.
        if (!r.missing) JB2_Segment_Set_Referred_To_Segment(text, 0, dictionary);
        JB2_Symbol_Dict_S* d = nullptr;
        JB2_Segment_Symbol_Dict_Get_Dictionary(dictionary, &d);
        if (r.decoded) JB2_Symbol_Dict_Set_Decoded(d);
        JB2_Render_Context_S context{f.memory(), f.sink(), r.tolerance};
        EXPECT_STATUS(r.status, JB2_Segment_Decode_Referred_To_Symbol_Dicts(text, &context,
                                                                            kJB2ContextIAIDBase));
        if (r.text) {
            ASSERT_FALSE(f.messages().received.empty());
            // Only the first message is checked, as a pair of text and level, so further messages
            // after it are allowed.
            EXPECT_EQ(r.text, f.messages().received.front().first);
            EXPECT_EQ(r.level, f.messages().received.front().second);
        } else {
            EXPECT_TRUE(f.messages().received.empty());
        }
        JB2_Segment_Delete(&text);
        JB2_Segment_Delete(&dictionary);
    }
}

TEST(Symbol, AggregationBitmapCombinesItsParts) {
    MemoryFixture f;
    JB2_Symbol_S *a = nullptr, *b = nullptr, *both = nullptr;
    JB2_Symbol_New(&a, f.memory(), nullptr);
    JB2_Symbol_New(&b, f.memory(), nullptr);
    JB2_Symbol_New(&both, f.memory(), nullptr);
    // a: 3x2 all black; b: 2x2 with a black diagonal.
    JB2_Symbol_Set_Width(a, 3), JB2_Symbol_Set_Height(a, 2),
        JB2_Symbol_Allocate_Bitmap(a, f.memory());
    JB2_Symbol_Set_Width(b, 2), JB2_Symbol_Set_Height(b, 2),
        JB2_Symbol_Allocate_Bitmap(b, f.memory());
    for (uint64_t y = 0; y < 2; ++y) {
        // The leftmost pixel is the top bit: 0xE0 is three black pixels, and 0x80 followed by 0x40
        // is the diagonal of b.
        JB2_Symbol_Get_Line(a, y)[0] = 0xE0;
        JB2_Symbol_Get_Line(b, y)[0] = y == 0 ? 0x80 : 0x40;
    }
    // b sits right of a (offset 4) and one row lower.
    JB2_Symbol_Set_Width(both, 6), JB2_Symbol_Set_Height(both, 3);
    ASSERT_STATUS_OK(JB2_Symbol_Set_Aggregated_Symbols(both, f.memory(), a, b, 4, 1));
    ASSERT_STATUS_OK(JB2_Symbol_Aggregation_Create_Bitmap(both, f.memory()));
    // Row 0 holds only a. In row 1 the first row of b is added four pixels to the right, 0x80 >> 4
    // = 0x08, giving 0xE0 | 0x08 = 0xE8. Row 2 lies below a and holds only 0x40 >> 4 = 0x04.
    EXPECT_EQ(0xE0, JB2_Symbol_Get_Line(both, 0)[0]);
    EXPECT_EQ(0xE8, JB2_Symbol_Get_Line(both, 1)[0]);
    EXPECT_EQ(0x04, JB2_Symbol_Get_Line(both, 2)[0]);
    for (JB2_Symbol_S* s : {a, b, both}) JB2_Symbol_Delete(&s, f.memory());
    EXPECT_EQ(0, f.liveBlocks());
}

}  // namespace region_fields_test
