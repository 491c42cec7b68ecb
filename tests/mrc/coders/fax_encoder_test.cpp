// The T.4/T.6 encoder on its own: known streams, its status table, byte
// equality with libtiff's G4 writer, and MH, MR and MMR pages rendered by
// two PDF readers.
#include <cstdlib>
#include <cstring>
#include <functional>

#include "fax_oracles.h"

namespace coder_test {
namespace {

// The tests here drive JPM_Fax_Encode_Image through its callbacks: a FaxRun hands out the rows of
// a Bitmap and collects the bytes written, Params ties it to a counting allocator, and Encode
// wraps one run that must succeed. The resulting streams are compared with hand-written bits, with
// libtiff's strip and with pages rendered from a PDF. Failure tests skip Encode and call the
// encoder directly, using failInputAt and failWrite to make a callback return an error. A FaxRun
// only points at its image, so the image must outlive the run.
struct FaxRun {
    const Bitmap* image = nullptr;
    paperon::test::ByteSink sink;
    long failInputAt = -1;  // row whose input fails with -900
    long failWrite = 0;     // status every write returns when non-zero

    static long input(unsigned char* row, uint64_t index, uint64_t width, void* param) {
        auto* self = static_cast<FaxRun*>(param);
        EXPECT_EQ(self->image->width, width);
        // The row index is compared as a signed number, so the default of -1 matches no row of a
        // test page and no input fails.
        if (static_cast<long>(index) == self->failInputAt) return -900;
        std::memcpy(row, self->image->row(index), self->image->rowBytes());
        return 0;
    }
    static long write(const unsigned char* bytes, uint64_t offset, uint64_t length, void* param) {
        auto* self = static_cast<FaxRun*>(param);
        // The failing status is returned before anything is stored, so a refused write leaves no
        // bytes in the sink.
        if (self->failWrite != 0) return self->failWrite;
        self->sink.store(bytes, offset, static_cast<size_t>(length));
        return 0;
    }
};

// The parameters are filled by position, so this list must follow the field order of
// JPM_Fax_Params_S. The result holds the addresses of run and allocator, which must both stay
// alive until the encoder has returned. run.image must be set first because the width and height
// are read from it here.
JPM_Fax_Params_S Params(FaxRun& run, long type, paperon::test::CountingAllocator& allocator,
                        uint64_t resolution = 300, uint64_t buffer = 2048) {
    return JPM_Fax_Params_S{run.image->width,
                            run.image->height,
                            resolution,
                            buffer,
                            type,
                            FaxRun::input,
                            &run,
                            FaxRun::write,
                            &run,
                            paperon::test::CountingAllocator::alloc,
                            &allocator,
                            paperon::test::CountingAllocator::free,
                            &allocator};
}

// Both checks are non-fatal, so a failed encoding still returns whatever bytes reached the sink
// and the caller's comparison then fails too. The live block count is taken after the encoder
// returns, which shows that it gave back its working memory.
std::vector<unsigned char> Encode(const Bitmap& image, long type, uint64_t resolution = 300,
                                  uint64_t buffer = 2048) {
    FaxRun run;
    run.image = &image;
    paperon::test::CountingAllocator allocator;
    JPM_Fax_Params_S params = Params(run, type, allocator, resolution, buffer);
    EXPECT_STATUS_OK(JPM_Fax_Encode_Image(&params));
    EXPECT_EQ(0u, allocator.liveBlocks());
    return run.sink.bytes;
}

// Bits as text, for the hand-checked streams.
std::string Bits(const std::vector<unsigned char>& bytes) {
    std::string text;
    // The highest bit of each byte comes first, the order in which fax codes are packed: 0xC0
    // becomes 11000000.
    for (unsigned char b : bytes)
        for (int i = 7; i >= 0; --i) text += ((b >> i) & 1) ? '1' : '0';
    return text;
}

// Fills up the last byte with 0 bits, as the encoder does at the end of a stream. A string that
// already ends on a byte boundary, or is empty, stays as it is; 29 bits grow to 32.
std::string Padded(std::string bits) {
    while (bits.size() % 8 != 0) bits += '0';
    return bits;
}

// Each white row matches the imaginary white row above it, which costs a single 1 bit whatever the
// width. Ten rows give ten 1 bits, 11111111 11000000, so the exact two bytes also show that no
// EOFB follows.
TEST(FaxEncoder, AllWhiteMmrPageIsOneV0BitPerRow) {
    Bitmap white(16, 10);
    EXPECT_EQ((std::vector<unsigned char>{0xFF, 0xC0}), Encode(white, JPM_FAX_TYPE_T6));
}

TEST(FaxEncoder, KnownOneDimensionalRows) {
    // Eleven 0 bits and a 1. A one-dimensional stream carries this code in front of every row, so
    // each expected string starts with it.
    const std::string eol = "000000000001";
    struct Row {
        const char* name;
        uint64_t width;
        std::vector<std::pair<uint64_t, uint64_t>> blackSpans;  // [from, to)
        std::string bits;
    } rows[] = {
        // white make-up 1728, white terminating 0
        {"white 1728", 1728, {}, eol + "010011011" + "00110101"},
        // 2560 make-up, make-up 128, terminating 12
        {"white 2700", 2700, {}, eol + "000000011111" + "10010" + "001000"},
        // white 0, black 3, white 2
        {"starts black", 5, {{0, 3}}, eol + "00110101" + "10" + "0111"},
        // white 1, black 64 (make-up 64, terminating 0), white 0 ends the row
        {"black 64", 65, {{1, 65}}, eol + "000111" + "0000001111" + "0000110111"},
    };
    for (const Row& row : rows) {
        Bitmap image(row.width, 1);
        for (auto [from, to] : row.blackSpans)
            for (uint64_t x = from; x < to; ++x) image.set(x, 0);
        // The expected strings hold the bare codes and the padding is added here: the 1728 row has
        // 12 + 9 + 8 = 29 bits and so ends with three 0 bits in its fourth byte.
        EXPECT_EQ(Padded(row.bits), Bits(Encode(image, JPM_FAX_TYPE_T4_1D))) << row.name;
    }
}

TEST(FaxEncoder, MrTagsGroupRowsByResolution) {
    // All white rows of 8: one-dimensional rows are EOL 1, white 8 (10011),
    // padded; two-dimensional rows are EOL 0 and V0.
    Bitmap white(8, 5);
    // The thirteenth bit is the tag after the EOL, 1 for a one-dimensional row and 0 for a
    // two-dimensional one. This row has 18 bits and is padded to 24; the two-dimensional row below
    // has 14 and is followed directly by the next row.
    const std::string oneD =
        "0000000000011"
        "10011";
    const std::string twoD =
        "0000000000010"
        "1";
    auto padAfter = [](std::string bits) { return Padded(std::move(bits)); };
    // 300 dpi: K = 4, one row coded one-dimensionally, then three two-dimensionally.
    std::string expected300 = Padded(padAfter(oneD) + twoD + twoD + twoD + oneD);
    // The sum is 24 + 3 * 14 + 18 = 84 bits, padded to 88. The fifth row is one-dimensional again,
    // which shows that the group restarts after four rows.
    EXPECT_EQ(expected300, Bits(Encode(white, JPM_FAX_TYPE_T4_2D, 300)));
    // 200 dpi: K = 2, alternating.
    std::string rows200 = padAfter(oneD) + twoD;
    // Here the padding depends on where the row ends in the stream, not on its own length: 24 + 14
    // + 18 is exactly 56 bits, so the third row gets no padding at all.
    rows200 = Padded(rows200 + oneD) + twoD;
    std::string expected200 = Padded(rows200 + oneD);
    EXPECT_EQ(expected200, Bits(Encode(white, JPM_FAX_TYPE_T4_2D, 200)));
}

// Every case starts from valid parameters and spoils one field, so the status can be put down to
// that field. Type 4 has a status of its own, apart from 0 and 5.
TEST(FaxEncoder, StatusTable) {
    Bitmap image(8, 2);
    struct Case {
        const char* name;
        std::function<void(JPM_Fax_Params_S&)> change;
        long expected;
    } cases[] = {
        {"no free", [](JPM_Fax_Params_S& p) { p.free = nullptr; }, -7},
        {"no alloc", [](JPM_Fax_Params_S& p) { p.alloc = nullptr; }, -7},
        {"no input", [](JPM_Fax_Params_S& p) { p.input = nullptr; }, -7},
        {"no write", [](JPM_Fax_Params_S& p) { p.write = nullptr; }, -7},
        {"height 0", [](JPM_Fax_Params_S& p) { p.height = 0; }, -2},
        {"width 0", [](JPM_Fax_Params_S& p) { p.width = 0; }, -3},
        {"type 4", [](JPM_Fax_Params_S& p) { p.fax_type = 4; }, -6},
        {"type 0", [](JPM_Fax_Params_S& p) { p.fax_type = 0; }, -5},
        {"type 5", [](JPM_Fax_Params_S& p) { p.fax_type = 5; }, -5},
        {"buffer 0 means 1024", [](JPM_Fax_Params_S& p) { p.buffer_size = 0; }, 0},
    };
    for (const Case& c : cases) {
        FaxRun run;
        run.image = &image;
        paperon::test::CountingAllocator allocator;
        JPM_Fax_Params_S params = Params(run, JPM_FAX_TYPE_T6, allocator);
        c.change(params);
        EXPECT_EQ(c.expected, JPM_Fax_Encode_Image(&params)) << c.name;
        // Checked for the refused calls as well, so an early return may not leave a block behind.
        EXPECT_EQ(0u, allocator.liveBlocks()) << c.name;
    }
}

// A status from a callback must come back to the caller unchanged, -900 from the input and -901
// from the write, while a failed allocation becomes -1. Row 150 lies in the middle of the page, so
// that failure comes after coding has started.
TEST(FaxEncoder, CallbackFailuresEndTheCodingAndFreeEverything) {
    Bitmap image = RandomBlobs(300, 200, 7);
    for (long type : {JPM_FAX_TYPE_T6, JPM_FAX_TYPE_T4_2D, JPM_FAX_TYPE_T4_1D}) {
        for (int failure = 0; failure < 4; ++failure) {
            FaxRun run;
            run.image = &image;
            paperon::test::CountingAllocator allocator;
            if (failure == 0) run.failInputAt = 0;
            if (failure == 1) run.failInputAt = 150;
            if (failure == 2) run.failWrite = -901;
            if (failure == 3) allocator.failAt = 1;
            // A page of 200 rows needs at least one bit a row, 25 bytes, so the stream cannot fit
            // into this 16-byte buffer.
            JPM_Fax_Params_S params = Params(run, type, allocator, 300, 16);
            long expected = failure < 2 ? -900 : failure == 2 ? -901 : -1;
            EXPECT_EQ(expected, JPM_Fax_Encode_Image(&params)) << type << " " << failure;
            // With the second allocation failing, the first block is already held and has to be
            // freed on the way out.
            if (failure == 3) {  // the second allocation, the output buffer, fails as well
                paperon::test::CountingAllocator second;
                second.failAt = 2;
                JPM_Fax_Params_S again = Params(run, type, second);
                EXPECT_EQ(-1, JPM_Fax_Encode_Image(&again));
                EXPECT_EQ(0u, second.liveBlocks());
            }
            EXPECT_EQ(0u, allocator.liveBlocks());
        }
    }
}

TEST(FaxEncoder, BufferSizeDoesNotChangeTheStream) {
    Bitmap image = RandomBlobs(500, 300, 3);
    for (long type : {JPM_FAX_TYPE_T6, JPM_FAX_TYPE_T4_2D, JPM_FAX_TYPE_T4_1D}) {
        std::vector<unsigned char> reference = Encode(image, type, 300, 2048);
        // One byte and seven bytes cut the stream at places unrelated to codes or rows, and 1 <<
        // 20 is larger than the whole page needs. The result must still equal the stream made with
        // 2048.
        for (uint64_t buffer : {1u, 7u, 1024u, 1u << 20})
            EXPECT_EQ(reference, Encode(image, type, 300, buffer)) << type << " " << buffer;
    }
}

// Both sides use the same bit order and the same meaning of black, so the strips can be compared
// byte for byte once libtiff's closing EOFB is cut off.
TEST(FaxEncoder, MmrEqualsLibtiffG4UpToEofb) {
    paperon::test::ScopedTempDir dir;
    struct Case {
        const char* name;
        Bitmap image;
    } cases[] = {
        {"every run length", AllRunLengths(2800, 2700)},
        {"blobs", RandomBlobs(1000, 700, 11, 400)},
        {"odd width", RandomBlobs(13, 40, 5, 30)},
        {"one pixel", Bitmap(1, 1)},
        {"black page",
         [] {
             // Filling whole bytes also sets the bits beyond column 77, so the case shows that
             // they do not leak into the coded rows.
             Bitmap b(77, 9);
             std::fill(b.bits.begin(), b.bits.end(), 0xFF);
             return b;
         }()},
        {"scan dev01 at 300 dpi", BinarisedScan("dev01_linnsequencer_brochure.jpg")},
        {"scan dev06", BinarisedScan("dev06_clauren_mimil_1815_0023.jpg")},
    };
    for (const Case& c : cases) {
        // BinarisedScan returns an empty Bitmap when the scan cannot be read; stopping here keeps
        // that from looking like a coding error.
        ASSERT_GT(c.image.height, 0u) << c.name;
        std::vector<unsigned char> ours = Encode(c.image, JPM_FAX_TYPE_T6);
        std::vector<unsigned char> theirs =
            CutBeforeEofb(LibtiffG4Strip(c.image, dir.file("g4.tif")));
        ASSERT_FALSE(theirs.empty()) << c.name;
        EXPECT_EQ(theirs.size(), ours.size()) << c.name;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing the contents of both strips.
        EXPECT_TRUE(theirs == ours) << c.name;
    }
}

// Every row opens with EOL (MH, MR), so the readers find the padding of
// one-dimensional rows as fill before the next EOL.
TEST(FaxEncoder, PdfReadersRenderEveryTypeAsTheSource) {
    ASSERT_TRUE(paperon::test::hasTool("pdftoppm"));
    ASSERT_TRUE(paperon::test::hasTool("mutool"));
    paperon::test::ScopedTempDir dir;
    Bitmap blobs = RandomBlobs(301, 203, 21, 150);
    Bitmap scan = BinarisedScan("dev07_huckfinn_c02-22.jpg");
    struct Case {
        const char* name;
        const Bitmap* image;
        long type;
        uint64_t resolution;
        // The K of the PDF filter must agree with the stream: negative for pure two-dimensional
        // coding, 0 for one-dimensional, positive for mixed. The values 4 and 2 follow the
        // encoder's grouping at 300 and 200 dpi.
        long k;
        bool endOfLine;
    } cases[] = {
        {"MMR blobs", &blobs, JPM_FAX_TYPE_T6, 300, -1, false},
        {"MR blobs 300 dpi", &blobs, JPM_FAX_TYPE_T4_2D, 300, 4, true},
        {"MR blobs 200 dpi", &blobs, JPM_FAX_TYPE_T4_2D, 200, 2, true},
        {"MH blobs", &blobs, JPM_FAX_TYPE_T4_1D, 300, 0, true},
        {"MMR scan", &scan, JPM_FAX_TYPE_T6, 300, -1, false},
        {"MR scan", &scan, JPM_FAX_TYPE_T4_2D, 300, 4, true},
        {"MH scan", &scan, JPM_FAX_TYPE_T4_1D, 300, 0, true},
    };
    for (const Case& c : cases) {
        ASSERT_GT(c.image->height, 0u) << c.name;
        std::string pdf = CcittPdf(Encode(*c.image, c.type, c.resolution), c.image->width,
                                   c.image->height, c.k, c.endOfLine);
        Bitmap poppler = RenderWithPdftoppm(pdf, dir);
        Bitmap mupdf = RenderWithMutool(pdf, dir);
        EXPECT_EQ(0u, c.image->differingPixels(poppler)) << c.name << " in pdftoppm";
        EXPECT_EQ(0u, c.image->differingPixels(mupdf)) << c.name << " in mutool";
    }
}

}  // namespace
}  // namespace coder_test
