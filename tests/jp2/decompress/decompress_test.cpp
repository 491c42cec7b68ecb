// The decompressor interface: start and property rules, scaling sizes,
// callbacks that stop or abort a decode, byte order, enlargement and
// averaging, repeat decodes on one handle, and the metadata getters over
// JP2 files with boxes behind the codestream (one of them cut by the end of
// the file). Files come from opj_compress; values are checked against
// opj_decompress where it has an equivalent.
#include <cstring>
#include <string>
#include <vector>

#include "byte_source.h"
#include "jp2/jp2.h"
#include "test_support.h"

namespace decompress_test {

namespace {

using Bytes = std::vector<unsigned char>;
using paperon::test::hasTool;
using paperon::test::readFile;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;
using paperon::test::writeFile;

// Builds a binary PGM whose samples look scattered but depend only on their index and the seed, so
// a test can call it again with the same arguments to get the expected samples. With maxval 255
// the sample is the low byte of the sum: seed 6 gives 6, 183, 104, 25, 202, 123 for the first six.
// The multiplication wraps as unsigned arithmetic, which is well defined.
Bytes pgm(unsigned w, unsigned h, unsigned maxval, unsigned seed) {
    std::string head =
        "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n" + std::to_string(maxval) + "\n";
    Bytes b(head.begin(), head.end());
    for (unsigned i = 0; i < w * h; ++i) {
        const unsigned v = (i * 2654435761u + seed) % (maxval + 1);
        // PGM stores samples above 255 in two bytes, high byte first; the byte order test relies
        // on this layout.
        if (maxval > 255) b.push_back(static_cast<unsigned char>(v >> 8));
        b.push_back(static_cast<unsigned char>(v));
    }
    return b;
}

// Codes a PGM with opj_compress; returns the file's bytes.
Bytes code(const Bytes& image, const std::string& options, const std::string& suffix = ".j2k") {
    ScopedTempDir dir;
    writeFile(dir.file("in.pgm"), image);
    auto made = runCommand("opj_compress -i " + dir.file("in.pgm") + " -o " +
                           dir.file("o" + suffix) + " " + options);
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns one. A failed run is recorded and the function goes on to read the output file.
    EXPECT_EQ(0, made.exitCode) << made.output;
    return readFile(dir.file("o" + suffix));
}

// Receives one decode. Handle::decode fills in width and bytes before any line arrives, since
// collect sizes its rows from them; rows and calls carry over if the same object is used again.
struct Lines {
    std::vector<std::vector<unsigned char>> rows;  // bytes of component 0 by row
    uint64_t width = 0;
    unsigned bytes = 1;
    // A value other than 0 makes collect return it on its first call, before it stores anything.
    long stopWith = 0;
    int calls = 0;
};

// Line callback that assembles component 0 from pieces: each call brings `count` samples of one
// row from `column` on, so a row may arrive in several calls.
long collect(const unsigned char* samples, uint16_t component, uint64_t row, uint64_t column,
             uint64_t count, void* param) {
    auto* l = static_cast<Lines*>(param);
    ++l->calls;
    if (l->stopWith != 0) return l->stopWith;
    if (component != 0) return 0;
    // Rows are created as they are first seen, at full width and zero-filled, so skipped rows and
    // columns read as 0.
    if (l->rows.size() <= row)
        l->rows.resize(row + 1, std::vector<unsigned char>(l->width * l->bytes));
    // Column and count are in samples, so both are scaled to bytes. Nothing checks the range here:
    // column + count must stay within the width set by Handle::decode.
    std::memcpy(l->rows[row].data() + column * l->bytes, samples, count * l->bytes);
    return 0;
}

// Owns one decompressor and its byte source. The constructor only records the result of the start,
// so a test that depends on it checks `status` itself.
class Handle {
  public:
    explicit Handle(const Bytes& file) : file_(file) {
        // The members already have their initial values here, so Start overwrites the null handle
        // and the -1000, a value that no test expects. Start receives the address of file_, which
        // therefore has to stay in place while the handle is in use.
        status = JP2_Decompress_Start(&h, nullptr, nullptr, nullptr, nullptr,
                                      paperon::test::ByteSource::read, &file_);
    }
    ~Handle() {
        // Runs before the members are destroyed, so the byte source still exists while the
        // decompressor closes.
        if (h) JP2_Decompress_End(h);
    }
    // A failed query is reported as a test failure with its id, and 0 is returned.
    uint64_t get(long id, long component = 0) {
        JP2_Property_Value v = 0;
        EXPECT_EQ(0, JP2_Decompress_GetProp(h, id, &v, 0, component)) << "id " << id;
        return v;
    }
    // Decodes into `lines`; the default region of four zeros gives the whole image.
    long decode(Lines* lines, JP2_Region_S region = {0, 0, 0, 0}) {
        // Size and depth are read at each call, so reduction, enlargement and the like must be set
        // before decode. After an enlargement by 2, a width of 3 is read as 6.
        lines->width = get(JP2_PROP_WIDTH);
        lines->bytes = get(JP2_PROP_BIT_DEPTH) <= 8 ? 1 : 2;
        JP2_Decompress_SetProp(h, JP2_PROP_DECODED_LINE_CALLBACK,
                               reinterpret_cast<JP2_Property_Value>(&collect));
        JP2_Decompress_SetProp(h, JP2_PROP_DECODED_LINE_PARAM,
                               reinterpret_cast<JP2_Property_Value>(lines));
        return JP2_Decompress_Region(h, region);
    }
    paperon::test::ByteSource file_;
    JP2_Decompress_Handle h = nullptr;
    long status = -1000;
};

class Decompress : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running. Tests that need no tool use plain
        // TEST instead of this fixture.
        if (!hasTool("opj_compress") || !hasTool("opj_decompress"))
            GTEST_SKIP() << "OpenJPEG tools missing";
    }
};

TEST(DecompressStart, RefusesMissingArgumentsAndForeignData) {
    Bytes junk(100, 0x42);
    // Starts out non-null, so the null checks below prove that a failed start clears the handle.
    JP2_Decompress_Handle h = reinterpret_cast<JP2_Decompress_Handle>(&junk);
    paperon::test::ByteSource junkSource(junk);
    EXPECT_EQ(-5, JP2_Decompress_Start(nullptr, nullptr, nullptr, nullptr, nullptr,
                                       paperon::test::ByteSource::read, &junkSource));
    EXPECT_EQ(-30, JP2_Decompress_Start(&h, nullptr, nullptr, nullptr, nullptr, nullptr, &junk));
    EXPECT_EQ(nullptr, h);
    EXPECT_NE(0, JP2_Decompress_Start(&h, nullptr, nullptr, nullptr, nullptr,
                                      paperon::test::ByteSource::read, &junkSource));
    EXPECT_EQ(nullptr, h);
    EXPECT_EQ(-4, JP2_Decompress_Image(nullptr));
    EXPECT_EQ(-4, JP2_Decompress_End(reinterpret_cast<JP2_Decompress_Handle>(&junk)));
}

TEST_F(Decompress, PropertyRules) {
    Handle d(code(pgm(3, 3, 255, 1), "-n 2"));
    ASSERT_EQ(0, d.status);
    struct Row {
        long id;
        JP2_Property_Value value;
        long status;
    } rows[] = {
        {23, 3, -8},  {23, 0, -8}, {24, 64, -40}, {24, 3, -8}, {20, 20, -14},
        {20, 15, -8}, {20, 10, 0}, {21, 2, -8},   {1, 5, -22}, {72, 1, -22},
        {42, 0, -26}, {8, 1, -9},  {99, 1, -9},
    };
    // The rows run in order on one handle. Only value 10 for id 20 is accepted; the checks after
    // the loop still expect the file's own values.
    for (const Row& r : rows)
        EXPECT_EQ(r.status, JP2_Decompress_SetProp(d.h, r.id, r.value)) << "id " << r.id;
    JP2_Property_Value v = 0;
    EXPECT_EQ(-5, JP2_Decompress_GetProp(d.h, JP2_PROP_WIDTH, nullptr, 0, 0));
    // The file has one component, so index 1 does not exist and gives -7; a 1 in the argument
    // before it gives -16 instead.
    EXPECT_EQ(-7, JP2_Decompress_GetProp(d.h, JP2_PROP_WIDTH, &v, 0, 1));
    EXPECT_EQ(-16, JP2_Decompress_GetProp(d.h, JP2_PROP_LEVELS, &v, 1, 0));
    EXPECT_EQ(-26, JP2_Decompress_GetProp(d.h, JP2_PROP_QUALITY, &v, 0, 0));
    // Two resolutions (-n 2) mean one decomposition level.
    EXPECT_EQ(1u, d.get(JP2_PROP_LEVELS));
    EXPECT_EQ(10u, d.get(JP2_PROP_COLOURSPACE));
    EXPECT_EQ(0u, d.get(JP2_PROP_WRAPPER));
    // Reducing by 4 leaves 1 x 1; enlarging by 2 doubles the sizes.
    EXPECT_EQ(0, JP2_Decompress_SetProp(d.h, JP2_PROP_REDUCE, 4));
    EXPECT_EQ(1u, d.get(JP2_PROP_WIDTH));
    EXPECT_EQ(1u, d.get(JP2_PROP_HEIGHT));
    EXPECT_EQ(0, JP2_Decompress_SetProp(d.h, JP2_PROP_ENLARGE, 2));
    // 6 is 3 x 2, not 1 x 2: the enlargement replaces the reduction by 4 set before it.
    EXPECT_EQ(6u, d.get(JP2_PROP_WIDTH));
    EXPECT_EQ(6u, d.get(JP2_PROP_HEIGHT));
}

TEST_F(Decompress, ReductionThatEmptiesAComponentIsRefused) {
    // A component of width 2 whose first column lies at 1 would become empty.
    Handle d(code(pgm(2, 4, 255, 2), "-d 1,0 -n 1"));
    ASSERT_EQ(0, d.status);
    EXPECT_EQ(2u, d.get(JP2_PROP_WIDTH));
    // The columns span 1 to 3 on the reference grid. Divided by 4 and rounded up, both ends become
    // 1, which leaves a width of 0. The refusal must also leave the old size in force, as the next
    // check shows.
    EXPECT_EQ(-40, JP2_Decompress_SetProp(d.h, JP2_PROP_REDUCE, 4));
    EXPECT_EQ(2u, d.get(JP2_PROP_WIDTH));
}

TEST_F(Decompress, CallbackStatusStopsTheDecodeAndAbortGivesMinus51) {
    Handle d(code(pgm(20, 20, 255, 3), "-t 10,10 -n 2"));
    ASSERT_EQ(0, d.status);
    Lines stop;
    stop.stopWith = 7;
    EXPECT_EQ(7, d.decode(&stop));
    // The image has four tiles, so more lines were due; the single call shows that the first
    // non-zero return ends the decode, and 7 comes back unchanged.
    EXPECT_EQ(1, stop.calls);
    // The unary plus below turns this captureless lambda into a plain function pointer, which can
    // then be cast to a property value.
    auto abortNow = [](void*) -> long { return 1; };
    JP2_Decompress_SetProp(d.h, JP2_PROP_ABORT_CALLBACK,
                           reinterpret_cast<JP2_Property_Value>(+abortNow));
    Lines aborted;
    EXPECT_EQ(-51, d.decode(&aborted));
    // The abort callback is consulted before the first line is delivered. The same handle also had
    // to accept a new decode after the stopped one.
    EXPECT_EQ(0, aborted.calls);
}

TEST_F(Decompress, RepeatDecodesOnOneHandleEqualAFreshHandle) {
    const Bytes file = code(pgm(41, 37, 255, 4), "-t 16,16 -n 3 -TP R -TLM -r 4,1 -p RPCL");
    Handle fresh(file), reused(file);
    Lines a, b, c;
    // The reused handle decodes the whole image before the same region, so state left over from
    // the first decode would show as a difference in the rows.
    ASSERT_EQ(0, fresh.decode(&a, {3, 30, 2, 33}));
    ASSERT_EQ(0, reused.decode(&b));
    ASSERT_EQ(0, reused.decode(&c, {3, 30, 2, 33}));
    EXPECT_EQ(a.rows, c.rows);
    // Columns run from 0 to 40, so a region starting at 41 holds no sample.
    EXPECT_EQ(-67, reused.decode(&c, {41, 50, 0, 5}));  // starts beyond the width
}

TEST_F(Decompress, SixteenBitSamplesComeInTheRequestedByteOrder) {
    const Bytes file = code(pgm(9, 5, 4095, 5), "-n 2");
    Handle little(file), big(file);
    // Value 1 asks for the high byte first, as in the PGM; the other handle keeps the default, low
    // byte first.
    ASSERT_EQ(0, JP2_Decompress_SetProp(big.h, JP2_PROP_BYTE_ORDER, 1));
    Lines l, b;
    ASSERT_EQ(0, little.decode(&l));
    ASSERT_EQ(0, big.decode(&b));
    ASSERT_EQ(2u, l.bytes);
    const Bytes source = pgm(9, 5, 4095, 5);
    // 45 samples of two bytes end the file, so whatever precedes those 90 bytes is the header.
    const size_t header = source.size() - 9 * 5 * 2;
    for (unsigned y = 0; y < 5; ++y)
        for (unsigned x = 0; x < 9; ++x) {
            const size_t i = header + 2 * (y * 9 + x);
            EXPECT_EQ(source[i], b.rows[y][2 * x]);
            EXPECT_EQ(source[i + 1], b.rows[y][2 * x + 1]);
            EXPECT_EQ(source[i + 1], l.rows[y][2 * x]);
            EXPECT_EQ(source[i], l.rows[y][2 * x + 1]);
        }
}

TEST_F(Decompress, EnlargementInterpolatesAndRepeatsTheLastColumnAndRow) {
    // The source rows are 6, 183, 104 and 25, 202, 123; enlarged by 2 they become 6 columns by 4
    // rows.
    Handle d(code(pgm(3, 2, 255, 6), "-n 1"));
    ASSERT_EQ(0, JP2_Decompress_SetProp(d.h, JP2_PROP_ENLARGE, 2));
    Lines l;
    ASSERT_EQ(0, d.decode(&l));
    ASSERT_EQ(4u, l.rows.size());
    const Bytes source = pgm(3, 2, 255, 6);
    const unsigned char* px = source.data() + source.size() - 6;
    auto at = [&](unsigned x, unsigned y) { return static_cast<int>(px[y * 3 + x]); };
    // Row 0: the first line, interpolated across; rows 2 and 3: the last line twice.
    EXPECT_EQ(at(0, 0), l.rows[0][0]);
    // Halfway between neighbours, rounded down here: 6 + 177 / 2 = 94. Down the first column it is
    // 6 + 19 / 2 = 15.
    EXPECT_EQ(at(0, 0) + (at(1, 0) - at(0, 0)) / 2, l.rows[0][1]);
    EXPECT_EQ(l.rows[0][4], l.rows[0][5]);
    EXPECT_EQ(l.rows[2], l.rows[3]);
    EXPECT_EQ(at(2, 1), l.rows[3][5]);
    EXPECT_EQ(at(0, 0) + (at(0, 1) - at(0, 0)) / 2, l.rows[1][0]);
}

// Beyond the levels in the file the rest of the reduction averages the
// peer's most reduced image.
TEST_F(Decompress, ReductionBeyondTheLevelsAveragesTheRest) {
    ScopedTempDir dir;
    const Bytes image = pgm(64, 48, 255, 7);
    const Bytes file = code(image, "-n 3");
    writeFile(dir.file("o.j2k"), file);
    auto run = runCommand("opj_decompress -quiet -i " + dir.file("o.j2k") + " -o " +
                          dir.file("r.pgm") + " -r 2");
    ASSERT_EQ(0, run.exitCode) << run.output;
    const Bytes peer = readFile(dir.file("r.pgm"));
    // Three resolutions allow two halvings, so the peer's smallest image is 16 x 12, one byte per
    // sample at the end of the file.
    const unsigned char* p = peer.data() + peer.size() - 16 * 12;
    Handle d(file);
    // The two levels supply a factor of 4; the remaining factor of 2 comes from averaging 2 x 2
    // samples, giving 8 x 6.
    ASSERT_EQ(0, JP2_Decompress_SetProp(d.h, JP2_PROP_REDUCE, 8));
    Lines l;
    ASSERT_EQ(0, d.decode(&l));
    ASSERT_EQ(6u, l.rows.size());
    for (unsigned y = 0; y < 6; ++y)
        for (unsigned x = 0; x < 8; ++x) {
            // Each pair is averaged and rounded down before the two rows are, and the order
            // matters: 0, 1 over 1, 2 gives 0 and 1, then 0, while the sum divided by 4 would give
            // 1.
            const int r0 = (p[(2 * y) * 16 + 2 * x] + p[(2 * y) * 16 + 2 * x + 1]) / 2;
            const int r1 = (p[(2 * y + 1) * 16 + 2 * x] + p[(2 * y + 1) * 16 + 2 * x + 1]) / 2;
            EXPECT_EQ((r0 + r1) / 2, l.rows[y][x]) << x << "," << y;
        }
}

// A JP2 file with an XML box, a UUID box and, last, an XML box whose length
// runs past the end of the file.
Bytes withBoxes(Bytes jp2) {
    auto box = [&](const char* type, const std::string& body, uint32_t claimed) {
        // A claimed length of 0 means the true one, body plus the 8 bytes of length and type: the
        // first XML box has 12 + 8 = 20.
        const uint32_t n = claimed ? claimed : static_cast<uint32_t>(body.size() + 8);
        for (int i = 3; i >= 0; --i) jp2.push_back(static_cast<unsigned char>(n >> (8 * i)));
        jp2.insert(jp2.end(), type, type + 4);
        jp2.insert(jp2.end(), body.begin(), body.end());
    };
    box("xml ", "<a>first</a>", 0);
    box("uuid",
        std::string("\x33\xC7\xA4\xD2\xB8\x1D\x47\x23\xA0\xBA\xF1\xA3\xE0\x97\xAD\x38", 16) +
            "iptc",
        0);
    // Holds 15 bytes but claims 100. It has to come last, since its length would take in any box
    // appended after it.
    box("xml ", "<b>cut", 100);
    return jp2;
}

TEST_F(Decompress, MetadataBoxesBehindTheCodestreamAndOneCutShort) {
    Handle d(withBoxes(code(pgm(8, 8, 255, 8), "-n 2", ".jp2")));
    ASSERT_EQ(0, d.status);
    uint64_t count = 0;
    ASSERT_EQ(0, JP2_Decompress_GetXML_Num(d.h, &count));
    EXPECT_EQ(2u, count);
    const unsigned char* data = nullptr;
    uint64_t length = 0;
    EXPECT_EQ(0, JP2_Decompress_GetXML_Data(d.h, 0, &data, &length));
    EXPECT_EQ("<a>first</a>", std::string(reinterpret_cast<const char*>(data), length));
    // The cut box still counts and hands out the 7 bytes present; the positive status 10 sets it
    // apart from a whole box (0) and from an index past the last one (-54).
    EXPECT_EQ(10, JP2_Decompress_GetXML_Data(d.h, 1, &data, &length));
    EXPECT_EQ("<b>cut", std::string(reinterpret_cast<const char*>(data), length));
    EXPECT_EQ(-54, JP2_Decompress_GetXML_Data(d.h, 2, &data, &length));
    ASSERT_EQ(0, JP2_Decompress_GetIPTC_Num(d.h, &count));
    EXPECT_EQ(1u, count);
    EXPECT_EQ(0, JP2_Decompress_GetIPTC_Data(d.h, 0, &data, &length));
    // The payload begins after the 16-byte identifier, which GetUUID_Id returns separately.
    EXPECT_EQ("iptc", std::string(reinterpret_cast<const char*>(data), length));
    unsigned char uuid[16] = {};
    EXPECT_EQ(0, JP2_Decompress_GetUUID_Id(d.h, 0, uuid));
    EXPECT_EQ(0x33, uuid[0]);
    EXPECT_EQ(-5, JP2_Decompress_GetUUID_Id(d.h, 0, nullptr));
    EXPECT_EQ(-70, JP2_Decompress_GetLabeledXML_Data(
                       d.h, reinterpret_cast<const unsigned char*>("\0"), 1, &data, &length));
    EXPECT_EQ(1u, d.get(JP2_PROP_WRAPPER));  // JP2 wrapper
    EXPECT_EQ(10u, d.get(JP2_PROP_COLOURSPACE));
    JP2_Lab_Params_S lab{};
    EXPECT_EQ(-14, JP2_Decompress_GetLAB(d.h, &lab));
    unsigned char* icc = nullptr;
    EXPECT_EQ(-14, JP2_Decompress_GetICC(d.h, &icc, &length));
    // Points at an unrelated variable so that the null check proves the getter wrote to it: a file
    // without a palette is a success with a null pointer, not an error.
    const JP2_Palette_S* palette = reinterpret_cast<const JP2_Palette_S*>(&count);
    EXPECT_EQ(0, JP2_Decompress_GetPalette(d.h, &palette));
    EXPECT_EQ(nullptr, palette);
    uint64_t specs = 0;
    const int64_t* entries = nullptr;
    ASSERT_EQ(0, JP2_Decompress_GetColorSpec(d.h, &specs, &entries));
    ASSERT_EQ(1u, specs);
    EXPECT_EQ(10, entries[0]);
    // Still decodable after the getters.
    Lines l;
    EXPECT_EQ(0, d.decode(&l));
    EXPECT_EQ(8u, l.rows.size());
}

TEST_F(Decompress, CommentsOfTheMainHeader) {
    Handle d(code(pgm(8, 8, 255, 9), "-n 2 -C hello"));
    uint64_t count = 0;
    ASSERT_EQ(0, JP2_Decompress_GetCOM_Num(d.h, &count));
    ASSERT_EQ(1u, count);
    uint16_t registration = 0;
    const unsigned char* data = nullptr;
    uint64_t length = 0;
    ASSERT_EQ(0, JP2_Decompress_GetCOM_Data(d.h, 0, &registration, &data, &length));
    // Registration value 1 marks the comment as text in JPEG 2000.
    EXPECT_EQ(1, registration);
    EXPECT_EQ("hello", std::string(reinterpret_cast<const char*>(data), length));
    EXPECT_EQ(-54, JP2_Decompress_GetCOM_Data(d.h, 1, &registration, &data, &length));
}

// A bilevel page reduced with the 1-bit stretch: levels are kept and the
// reduction averages 0/255 samples into grey levels.
TEST_F(Decompress, BilevelReductionWithTheStretchGivesGreyLevels) {
    ScopedTempDir dir;
    Bytes raw;
    // A checkerboard of 3 x 3 cells, one byte per sample. Cells of odd size make some 2 x 2 blocks
    // straddle an edge: in the top rows, columns 0 and 1 are all 0, columns 2 and 3 mix both
    // values, and columns 4 and 5 are all 1, so black, grey and white must all appear.
    for (unsigned i = 0; i < 32 * 32; ++i)
        raw.push_back(static_cast<unsigned char>(((i % 32) / 3 + i / 96) % 2));
    writeFile(dir.file("b.raw"), raw);
    auto made = runCommand("opj_compress -i " + dir.file("b.raw") + " -o " + dir.file("b.j2k") +
                           " -F 32,32,1,1,u -n 3");
    ASSERT_EQ(0, made.exitCode) << made.output;
    Handle d(readFile(dir.file("b.j2k")));
    ASSERT_EQ(0, d.status);
    // Checked before the stretch is switched on, to show that the file itself is bilevel.
    ASSERT_EQ(1u, d.get(JP2_PROP_BIT_DEPTH));
    ASSERT_EQ(0, JP2_Decompress_SetProp(d.h, JP2_PROP_EXPAND_1BIT, 1));
    ASSERT_EQ(0, JP2_Decompress_SetProp(d.h, JP2_PROP_REDUCE, 2));
    Lines l;
    ASSERT_EQ(0, d.decode(&l));
    ASSERT_EQ(16u, l.rows.size());
    bool grey = false, black = false, white = false;
    for (const auto& row : l.rows)
        for (unsigned char v : row) {
            grey = grey || (v != 0 && v != 255);
            black = black || v == 0;
            white = white || v == 255;
        }
    EXPECT_TRUE(grey && black && white);
    EXPECT_EQ(1u, d.get(JP2_PROP_EXPAND_1BIT));
}

}  // namespace

}  // namespace decompress_test
