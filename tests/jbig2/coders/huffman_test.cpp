// Huffman tables: the standard tables' codes as printed in the standard,
// every line of every standard table through encoder and decoder, user
// tables, symbol-ID tables, embedded blocks and invalid tables.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "bit_string.h"
#include "coders/huffman_decoder.h"
#include "jbig2_test_support.h"
#include "test_support.h"

using namespace jbig2test;
using Bytes = std::vector<unsigned char>;

namespace {

// Walks the prefix from its highest bit down, so length 3 with code 6 gives "110". A length of 0
// skips the loop and gives "", which is how the expected rows mark an absent line.
std::string codeOf(const JB2_Huffman_Table_Entry_S* e) {
    std::string s;
    for (unsigned bit = e->prefixLength; bit-- > 0;) s += ((e->prefixCode >> bit) & 1) ? '1' : '0';
    return s;
}

// A table and the memory it lives on.
struct StandardTable {
    // Declared before the table because the table's blocks come from this memory; the destructor
    // body runs while the fixture is still alive, so the table can be deleted through it.
    SinkFixture f;
    JB2_Huffman_Table_S* table = nullptr;
    explicit StandardTable(unsigned long number) {
        EXPECT_STATUS_OK(JB2_Huffman_Table_New_Standard(&table, f.memory(), number, f.sink()));
    }
    ~StandardTable() {
        if (table) JB2_Huffman_Table_Delete(&table, f.memory());
        // One block is still live after the table is gone, since a SinkFixture in use counts one
        // of its own. The other tests on a SinkFixture subtract the same one, while those on a
        // MemoryFixture expect zero.
        EXPECT_EQ(0, f.liveBlocks() - 1);
    }
};

// What one decoder call gave back. The value carries a number just when oob is 0; the round trip
// test does not compare it for an out-of-band line.
struct DecodedValue {
    long status;
    int64_t value;
    int oob;
};

// Uses a fresh decoder for each call, so reading starts at the first bit of data and bits after
// the first code are ignored. The decoding status is returned rather than checked, which leaves
// that to the caller; value and oob start at zero.
DecodedValue decodeOne(JB2_Memory_S* memory, const JB2_Huffman_Table_S* table, const Bytes& data) {
    JB2_Huffman_Decoder_S* d = nullptr;
    EXPECT_STATUS_OK(JB2_Huffman_Decoder_New(&d, memory, data.data(), data.size(), nullptr));
    DecodedValue out{};
    out.status = JB2_Huffman_Decoder_Integer(d, table, &out.value, &out.oob);
    JB2_Huffman_Decoder_Delete(&d, memory);
    return out;
}

// Takes the lower-level path that the encoder object would otherwise hide: find the line for the
// value, write its prefix, then write the offset within the line. If no line is found the failure
// is recorded and the result holds no code.
Bytes encodeOne(JB2_Memory_S* memory, const JB2_Huffman_Table_S* table, int64_t value, bool oob) {
    ByteSink out;
    JB2_Write_Data_S* write = nullptr;
    JB2_Write_Bits_S* bits = nullptr;
    JB2_Write_Data_New(&write, memory, ByteSink::write, &out, nullptr);
    JB2_Write_Bits_New(&bits, memory, 0, write, nullptr);
    const JB2_Huffman_Table_Entry_S* e = nullptr;
    EXPECT_STATUS_OK(JB2_Huffman_Table_Find_Entry(table, value, oob, &e));
    if (e) {
        JB2_Huffman_Table_Entry_Write_Prefix(e, bits);
        JB2_Huffman_Table_Entry_Write_Offset(e, value, bits);
    }
    // The bit writer sits on top of the data writer, so it goes first. Nothing else here flushes a
    // partly filled last byte, so the bytes are taken after both deletes; a one-bit code read
    // earlier could be missing.
    JB2_Write_Bits_Delete(&bits, memory);
    JB2_Write_Data_Delete(&write, memory);
    return out.bytes;
}

}  // namespace

// Codes of the standard tables as printed (prefix of each line, in entry order).
TEST(HuffmanStandardTables, AssignThePrintedCodes) {
    struct Row {
        unsigned long number;
        std::vector<std::string> codes;  // "" for an absent line
    };
    // Shorter prefixes get the lower codes, and equal lengths are numbered in entry order. In B.3
    // the first and seventh lines both have length 8 and get 11111110 and 11111111, after the
    // 7-bit 1111110 of the eighth line. In B.14 the middle line has length 1 and so gets 0, and
    // the four 3-bit lines run from 100 to 111.
    const Row rows[] = {
        {0, {"0", "10", "110", "", "111", ""}},
        {1, {"0", "10", "110", "1110", "11110", "", "111110", "111111"}},
        {2, {"11111110", "0", "10", "110", "1110", "11110", "11111111", "1111110", "111110"}},
        {13, {"100", "101", "0", "110", "111", "", "", ""}},
        {14,
         {"1111100", "111100", "11100", "1100", "100", "0", "101", "1101", "11101", "111101",
          "1111101", "1111110", "1111111", ""}},
    };
    for (const Row& r : rows) {
        StandardTable t(r.number);
        // Stops the test on a wrong count, because the loop below indexes the table by the size of
        // the expected row.
        ASSERT_EQ(r.codes.size(), JB2_Huffman_Table_Get_Number_Of_Entries(t.table))
            << "B." << r.number + 1;
        for (size_t i = 0; i < r.codes.size(); ++i) {
            const JB2_Huffman_Table_Entry_S* e = nullptr;
            JB2_Huffman_Table_Get_Entry(t.table, i, &e);
            EXPECT_EQ(r.codes[i], codeOf(e)) << "B." << r.number + 1 << " line " << i;
        }
    }
}

TEST(HuffmanStandardTables, EntryCountsAndSpecialLines) {
    // Each count is the ordinary lines plus three closing slots for the lower range, upper range
    // and out-of-band lines, in that order. The slots are present even when unused: B.1 has three
    // ordinary lines and no lower or out-of-band line, yet counts 6.
    const uint64_t counts[15] = {6, 8, 9, 8, 9, 15, 16, 21, 22, 21, 15, 15, 15, 8, 14};
    const bool hasOob[15] = {false, true, true,  false, false, false, false, true,
                             true,  true, false, false, false, false, false};
    for (unsigned long n = 0; n < 15; ++n) {
        StandardTable t(n);
        uint64_t count = JB2_Huffman_Table_Get_Number_Of_Entries(t.table);
        EXPECT_EQ(counts[n], count) << "B." << n + 1;
        EXPECT_EQ(1u, JB2_Huffman_Table_Get_Finalised_Flag(t.table));
        const JB2_Huffman_Table_Entry_S* last = nullptr;
        // The out-of-band slot comes last, so the entry at count - 1 is either that line or marked
        // absent.
        JB2_Huffman_Table_Get_Entry(t.table, count - 1, &last);
        EXPECT_EQ(hasOob[n] ? JB2_HUFFMAN_OOB : JB2_HUFFMAN_ABSENT,
                  JB2_Huffman_Table_Entry_Get_Type(last));
    }
    StandardTable b1(0);
    const JB2_Huffman_Table_Entry_S* lower = nullptr;
    // With six entries in B.1, index 3 is the first of the three closing slots, the one for the
    // lower range.
    JB2_Huffman_Table_Get_Entry(b1.table, 3, &lower);
    EXPECT_EQ(JB2_HUFFMAN_ABSENT, JB2_Huffman_Table_Entry_Get_Type(lower))
        << "B.1 has no lower range line";
    // B.2: six ones are its OOB line.
    StandardTable b2(1);
    // The upper range line of B.2 is 111110, so the sixth bit alone decides between a large number
    // and the out-of-band signal.
    DecodedValue v = decodeOne(b2.f.memory(), b2.table, bitsToBytes("111111"));
    ASSERT_STATUS_OK(v.status);
    EXPECT_EQ(1, v.oob);
    SinkFixture f;
    JB2_Huffman_Table_S* none = nullptr;
    // Table numbers run from 0 to 14 for B.1 to B.15, so 15 is the first one out of range.
    EXPECT_STATUS(-24, JB2_Huffman_Table_New_Standard(&none, f.memory(), 15, f.sink()));
    EXPECT_EQ((std::vector<std::string>{"Invalid standard huffman table data!", ""}),
              f.messages().texts());
}

// Every line's ends, and OOB where the table has it, through Find_Entry and
// the prefix and offset writers, then back through the decoder.
TEST(HuffmanStandardTables, EveryLineRoundTrips) {
    for (unsigned long n = 0; n < 15; ++n) {
        StandardTable t(n);
        uint64_t count = JB2_Huffman_Table_Get_Number_Of_Entries(t.table);
        for (uint64_t i = 0; i < count; ++i) {
            const JB2_Huffman_Table_Entry_S* e = nullptr;
            JB2_Huffman_Table_Get_Entry(t.table, i, &e);
            std::vector<std::pair<int64_t, bool>> values;
            // Picks test values from the kind of line. An absent slot falls to the default and
            // leaves the list empty, so nothing is coded for it.
            switch (e->kind) {
                case JB2_HUFFMAN_OOB:
                    // The 0 is a placeholder: with oob set, the decoded number is not compared.
                    values = {{0, true}};
                    break;
                case JB2_HUFFMAN_LOWER:
                    // A lower range line stores its highest value as rangeLow and counts down from
                    // there, so the second value lies below it. The upper range line does the
                    // reverse.
                    values = {{e->rangeLow, false}, {e->rangeLow - 1000000, false}};
                    break;
                case JB2_HUFFMAN_UPPER:
                    values = {{e->rangeLow, false}, {e->rangeLow + 1000000, false}};
                    break;
                case JB2_HUFFMAN_ORDINARY:
                    // The two ends of the line. The B.1 line that starts at 16 with 8 range bits
                    // gives 16 and 16 + 256 - 1 = 271. The shift is done in 64 bits so that a long
                    // range cannot overflow an int.
                    values = {{e->rangeLow, false},
                              {e->rangeLow + (int64_t{1} << e->rangeLength) - 1, false}};
                    break;
                default:
                    break;
            }
            for (auto [value, oob] : values) {
                Bytes coded = encodeOne(t.f.memory(), t.table, value, oob);
                DecodedValue got = decodeOne(t.f.memory(), t.table, coded);
                ASSERT_STATUS_OK(got.status) << "B." << n + 1 << " value " << value;
                EXPECT_EQ(oob ? 1 : 0, got.oob) << "B." << n + 1 << " value " << value;
                if (!oob) {
                    EXPECT_EQ(value, got.value) << "B." << n + 1;
                }
            }
        }
    }
}

TEST(HuffmanDecoder, DecodesASequenceAndStopsAtTheEnd) {
    // One decoder is kept for the whole sequence, so each call must leave the position exactly
    // after its own prefix and offset bits, with no alignment between codes.
    StandardTable b6(5);
    // B.6: 0 -> "00" + 7 bits; -2049 - 5 -> lower "111110" + 32 bits; 1024 -> "1101" + 10 bits.
    Bytes data =
        bitsToBytes("00 0000101  111110 00000000000000000000000000000101  1101 0000000000");
    JB2_Huffman_Decoder_S* d = nullptr;
    ASSERT_STATUS_OK(JB2_Huffman_Decoder_New(&d, b6.f.memory(), data.data(), data.size(), nullptr));
    int64_t value = 0;
    int oob = 0;
    ASSERT_STATUS_OK(JB2_Huffman_Decoder_Integer(d, b6.table, &value, &oob));
    EXPECT_EQ(5, value);
    ASSERT_STATUS_OK(JB2_Huffman_Decoder_Integer(d, b6.table, &value, &oob));
    EXPECT_EQ(-2049 - 5, value) << "the lower range line counts down";
    ASSERT_STATUS_OK(JB2_Huffman_Decoder_Integer(d, b6.table, &value, &oob));
    EXPECT_EQ(1024, value);
    // The three codes take 9 + 38 + 14 = 61 bits, which leaves three spare bits in the eighth
    // byte. That is less than the nine needed for the line of 0, so the call has to report the end
    // instead of a value.
    EXPECT_STATUS(-13, JB2_Huffman_Decoder_Integer(d, b6.table, &value, &oob))
        << "the data has ended";
    JB2_Huffman_Decoder_Delete(&d, b6.f.memory());
}

TEST(HuffmanUserTable, ReadsLinesAndSpecialLines) {
    SinkFixture f;
    // Flags 0x02: no OOB, 2-bit prefix lengths, 1-bit range lengths; HTLOW 0, HTHIGH 4;
    // two lines (length 2, range 1), then the lower and upper prefix lengths (2, 2).
    Bytes data = {0x02, 0, 0, 0, 0, 0, 0, 0, 4};
    // Each line's 1-bit range covers two values, so the lines cover 0 to 1 and 2 to 3. That
    // reaches the upper bound of 4 and ends the list; the next two fields are then read as the
    // lower and upper prefix lengths.
    Bytes lines = bitsToBytes("10 1  10 1  10  10");
    data.insert(data.end(), lines.begin(), lines.end());
    JB2_Huffman_Table_S* t = nullptr;
    ASSERT_STATUS_OK(
        JB2_Huffman_Table_New_User_Defined(&t, f.memory(), data.data(), data.size(), f.sink()));
    ASSERT_EQ(5u, JB2_Huffman_Table_Get_Number_Of_Entries(t));
    struct Expected {
        int64_t low;
        unsigned long kind;
    };
    // The lower line starts one below the lowest bound and the upper line at the highest bound.
    // The out-of-band slot exists although the flags switch it off, which makes five entries out
    // of two coded lines.
    const Expected expected[5] = {{0, JB2_HUFFMAN_ORDINARY},
                                  {2, JB2_HUFFMAN_ORDINARY},
                                  {-1, JB2_HUFFMAN_LOWER},
                                  {4, JB2_HUFFMAN_UPPER},
                                  {0, JB2_HUFFMAN_ABSENT}};
    for (uint64_t i = 0; i < 5; ++i) {
        const JB2_Huffman_Table_Entry_S* e = nullptr;
        JB2_Huffman_Table_Get_Entry(t, i, &e);
        EXPECT_EQ(expected[i].low, JB2_Huffman_Table_Entry_Get_Range_Low(e)) << i;
        EXPECT_EQ(expected[i].kind, JB2_Huffman_Table_Entry_Get_Type(e)) << i;
    }
    // Four prefixes of length 2 are numbered 00 to 11 in entry order. So 01 is the line starting
    // at 2, and offset 1 gives 3; 10 is the lower line, and offset 3 gives -1 - 3 = -4.
    DecodedValue v = decodeOne(f.memory(), t, bitsToBytes("01 1"));
    EXPECT_EQ(3, v.value);
    v = decodeOne(f.memory(), t, bitsToBytes("10 00000000000000000000000000000011"));
    EXPECT_EQ(-4, v.value);
    JB2_Huffman_Table_Delete(&t, f.memory());
    EXPECT_EQ(0, f.liveBlocks() - 1);
}

TEST(HuffmanUserTable, DataThatEndsOrIsInvalidIsRefused) {
    struct Row {
        const char* name;
        Bytes data;
        long status;
        std::string text;
    };
    // A line here covers at most two values, so reaching the upper bound would take about a
    // billion lines. The reader has to fail when the first line finds no data, not reserve room
    // according to the bounds.
    Bytes longRun = {0x0E, 0,    0,    0,   0,
                     0x7F, 0xFF, 0xFF, 0xFF};  // 8-bit prefixes, 1-bit ranges, to 2^31
    const Row rows[] = {
        {"no flags", {}, -19, "Failure decoding code flags for user defined huffman table!"},
        {"no bounds",
         {0x02, 0, 0},
         -19,
         "Failure decoding lowest and highest values for user defined huffman table!"},
        {"no lines",
         {0x02, 0, 0, 0, 0, 0, 0, 0, 4},
         -19,
         "Failure decoding line for user defined huffman table!"},
        {"billions of lines in a few bytes", longRun, -19,
         "Failure decoding line for user defined huffman table!"},
        {"prefix of 33 bits",
         {0x0E, 0, 0, 0, 0, 0, 0, 0, 4, 33, 0x00},
         -22,
         "Unable to create huffman table entries with prefixes longer than 32 bits!"},
    };
    for (const Row& r : rows) {
        SinkFixture f;
        JB2_Huffman_Table_S* t = nullptr;
        // An empty vector may return a null data pointer. Passing a real address with size 0 makes
        // the row test the missing data and not a null argument.
        const unsigned char empty = 0;
        EXPECT_STATUS(r.status, JB2_Huffman_Table_New_User_Defined(
                                    &t, f.memory(), r.data.empty() ? &empty : r.data.data(),
                                    r.data.size(), f.sink()))
            << r.name;
        EXPECT_EQ(nullptr, t);
        ASSERT_FALSE(f.messages().received.empty()) << r.name;
        // Compares just the first report, so further messages while the error travels outwards do
        // not matter.
        EXPECT_EQ(r.text, f.messages().reports().at(0)) << r.name;
        EXPECT_EQ(0, f.liveBlocks() - 1) << r.name;
    }
}

TEST(HuffmanTable, FinaliseRefusesInvalidTables) {
    // The arguments of one Add_Entry call. A prefix length of 0 makes the line absent, and a range
    // length of 0 covers the single value low.
    struct Line {
        unsigned long prefix, range;
        int64_t low;
    };
    struct Row {
        const char* name;
        std::vector<Line> lines;
        std::string text;
    };
    // Rows list ordinary lines first, then lower, upper and out-of-band. Apart from the named
    // fault the lines fit together, so the expected message is the one reached. The last two rows
    // fail on code space: lengths 1 and 2 fill 1/2 + 1/4 = 3/4 of it, and three codes of length 1
    // would need 3/2.
    const Row rows[] = {
        {"two entries", {{1, 0, 0}, {1, 32, 1}}, "Invalid huffman table -- not enough entries!"},
        {"short lower range",
         {{1, 0, 0}, {2, 8, -1}, {2, 32, 1}, {0, 0, 0}},
         "Invalid huffman table -- lower range entry must have 32 bit range!"},
        {"lower range gap",
         {{1, 0, 0}, {2, 32, -5}, {2, 32, 1}, {0, 0, 0}},
         "Invalid huffman table -- lower range entry must cover range before first entry!"},
        {"lower range gap to upper",
         {{1, 32, -5}, {1, 32, 0}, {0, 0, 0}},
         "Invalid huffman table -- lower range entry must cover range before higher range!"},
        {"short upper range",
         {{1, 0, 0}, {0, 32, -1}, {1, 8, 1}, {0, 0, 0}},
         "Invalid huffman table -- upper range entry must have 32 bit range!"},
        {"upper range gap",
         {{1, 0, 0}, {0, 32, -1}, {1, 32, 9}, {0, 0, 0}},
         "Invalid huffman table -- upper range entry must cover range after last entry!"},
        {"ordinary gap",
         {{2, 0, 0}, {2, 0, 5}, {0, 32, -1}, {1, 32, 6}, {0, 0, 0}},
         "Invalid huffman table -- incorrect range for entry!"},
        {"incomplete code",
         {{1, 0, 0}, {0, 32, -1}, {2, 32, 1}, {0, 0, 0}},
         "Unable to build huffman tree!"},
        {"over-full code",
         {{1, 0, 0}, {1, 0, 1}, {0, 32, -1}, {1, 32, 2}, {0, 0, 0}},
         "Unable to build huffman tree!"},
    };
    for (const Row& r : rows) {
        SinkFixture f;
        JB2_Huffman_Table_S* t = nullptr;
        ASSERT_STATUS_OK(JB2_Huffman_Table_New(&t, f.memory(), f.sink()));
        // Adding accepts each of these lines as it stands; the checks between lines run in
        // Finalise, once the whole list is known.
        for (const Line& l : r.lines)
            ASSERT_STATUS_OK(
                JB2_Huffman_Table_Add_Entry(t, f.memory(), l.prefix, l.range, l.low, f.sink()));
        EXPECT_STATUS(-24, JB2_Huffman_Table_Finalise(t, f.memory(), f.sink())) << r.name;
        EXPECT_EQ(0u, JB2_Huffman_Table_Get_Finalised_Flag(t)) << r.name;
        EXPECT_EQ((std::vector<std::string>{r.text}), f.messages().reports()) << r.name;
        EXPECT_EQ(91, f.messages().received.front().second);
        // A refused Finalise leaves the table with the caller, who still has to delete it.
        JB2_Huffman_Table_Delete(&t, f.memory());
        EXPECT_EQ(0, f.liveBlocks() - 1);
    }
}

namespace {

// Run-code lengths: line 2 gets length 1, lines 32 and 34 length 2, all others 0.
std::string runCodeLengths() {
    std::string bits;
    for (int i = 0; i < 35; ++i)
        bits += i == 2 ? "0001 " : (i == 32 || i == 34) ? "0010 " : "0000 ";
    return bits;
}

}  // namespace

TEST(HuffmanSymbolTable, ReadsCodeLengthsWithRunCodes) {
    SinkFixture f;
    // Run codes: "2" is 0, "32" is 10, "34" is 11. Symbol 0 has length 2, then
    // "32" + 00 repeats it three times; the reader ends on a byte boundary.
    Bytes data = bitsToBytes(runCodeLengths() + "0 10 00" + "0000000" + "11011000");
    JB2_Huffman_Decoder_S* d = nullptr;
    ASSERT_STATUS_OK(JB2_Huffman_Decoder_New(&d, f.memory(), data.data(), data.size(), f.sink()));
    JB2_Huffman_Table_S* t = nullptr;
    ASSERT_STATUS_OK(JB2_Huffman_Decoder_Symbol_Table(d, f.memory(), &t, 4, f.sink()));
    // Four symbol lines plus the same three closing slots as in the other tables.
    ASSERT_EQ(4u + 3u, JB2_Huffman_Table_Get_Number_Of_Entries(t));
    int64_t index = -1;
    std::vector<int64_t> decoded;
    for (int k = 0; k < 4; ++k) {
        ASSERT_STATUS_OK(JB2_Huffman_Decoder_Index(d, t, &index));
        decoded.push_back(index);
    }
    // All four symbols have length 2, so their codes equal their indices. Decoding with the same
    // decoder also shows that it stands at the first byte after the table.
    EXPECT_EQ((std::vector<int64_t>{3, 1, 2, 0}), decoded);
    JB2_Huffman_Table_Delete(&t, f.memory());
    JB2_Huffman_Decoder_Delete(&d, f.memory());
    EXPECT_EQ(0, f.liveBlocks() - 1);
}

TEST(HuffmanSymbolTable, RefusesIncompleteCodesAndMissingData) {
    struct Row {
        const char* name;
        std::string bits;
        uint64_t symbols;
        long status;
    };
    // Three codes of length 2 fill 3/4 of the code space, so no tree can be built. A repeat as the
    // first code has no length to copy. Asking for 40 symbols outruns the data. The 140 zeros give
    // all 35 run codes length 0, which leaves no tree to read with.
    const Row rows[] = {
        {"three codes of length 2", runCodeLengths() + "0 0 0", 3, -24},
        {"repeat without a previous line", runCodeLengths() + "10 00", 4, -500},
        {"data ends", runCodeLengths() + "0", 40, -19},
        {"no run codes", std::string(140, '0'), 4, -24},
    };
    for (const Row& r : rows) {
        SinkFixture f;
        Bytes data = bitsToBytes(r.bits);
        JB2_Huffman_Decoder_S* d = nullptr;
        JB2_Huffman_Decoder_New(&d, f.memory(), data.data(), data.size(), f.sink());
        JB2_Huffman_Table_S* t = nullptr;
        EXPECT_STATUS(r.status,
                      JB2_Huffman_Decoder_Symbol_Table(d, f.memory(), &t, r.symbols, f.sink()))
            << r.name;
        EXPECT_EQ(nullptr, t);
        JB2_Huffman_Decoder_Delete(&d, f.memory());
        EXPECT_EQ(0, f.liveBlocks() - 1) << r.name;
    }
}

TEST(HuffmanDecoder, EmbeddedBlocks) {
    StandardTable b1(0);  // sizes: 0 + 4 bits for 0..15
    // Shares the table's fixture, so the block count taken when b1 is destroyed covers the decoder
    // too. The decoder must therefore be deleted before the test ends.
    SinkFixture& f = b1.f;
    // Collective size 0: 3 rows of 10 pixels = 6 uncompressed bytes after the byte boundary.
    Bytes data = bitsToBytes("0 0000 000");
    Bytes block = {1, 2, 3, 4, 5, 6};
    data.insert(data.end(), block.begin(), block.end());
    Bytes more = bitsToBytes("0 0010 000");  // refinement size 2
    data.insert(data.end(), more.begin(), more.end());
    data.push_back(0xAA);
    data.push_back(0xBB);
    Bytes last = bitsToBytes("0 1111 000");  // refinement size 15, but only 0 bytes remain
    data.insert(data.end(), last.begin(), last.end());
    JB2_Huffman_Decoder_S* d = nullptr;
    ASSERT_STATUS_OK(JB2_Huffman_Decoder_New(&d, f.memory(), data.data(), data.size(), f.sink()));
    const unsigned char* at = nullptr;
    uint64_t size = 0;
    // Starts at 1 so that the 0 expected below must have been written by the call.
    int compressed = 1;
    ASSERT_STATUS_OK(JB2_Huffman_Decoder_Get_Collective_Buffer(d, b1.table, 10, 3, &at, &size,
                                                               &compressed, f.sink()));
    // A row of 10 pixels takes 2 bytes, and three rows make 6.
    EXPECT_EQ(6u, size);
    EXPECT_EQ(0, compressed);
    EXPECT_EQ(Bytes(at, at + 6), block);
    // Succeeds only if the previous call moved the decoder past the 6 bytes it handed out;
    // otherwise the block's own bytes would be read as a size.
    ASSERT_STATUS_OK(JB2_Huffman_Decoder_Get_Refinement_Buffer(d, b1.table, &at, &size, f.sink()));
    EXPECT_EQ(2u, size);
    EXPECT_EQ(0xAA, at[0]);
    EXPECT_STATUS(-19,
                  JB2_Huffman_Decoder_Get_Refinement_Buffer(d, b1.table, &at, &size, f.sink()));
    EXPECT_EQ((std::vector<std::string>{
                  "Invalid refinement bitmap data length for text region instance!", ""}),
              f.messages().texts());
    JB2_Huffman_Decoder_Delete(&d, f.memory());
}
