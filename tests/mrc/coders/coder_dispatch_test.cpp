// The coder dispatch and the fax layer coder behind it: which coder ids each
// output mode takes, where the bytes go, grey mask lines, and what a layer
// with missing rows or a failing write reports.
#include "fax_oracles.h"
#include "runtime/memory_fixture.h"

namespace coder_test {
namespace {

using Dispatch = mrc_test::CountedMemory;

// Thirty creations, ten ids in three modes, with no line fed to any of them. JPEG is the one id in
// the table accepted in every mode, and PNG and the unassigned id 7 are refused in all three.
TEST_F(Dispatch, CoderIdsByOutputMode) {
    struct Row {
        long coder;
        long colourspace;
        long expected[3];  // status of JPM_Coder_New in modes 1, 2, 3
    } rows[] = {
        {JPM_CODER_T4_MH, JPM_COLOURSPACE_BITONAL, {0, 0, -31}},
        {JPM_CODER_T4_MR, JPM_COLOURSPACE_BITONAL, {0, 0, -31}},
        {JPM_CODER_T6_MMR, JPM_COLOURSPACE_BITONAL, {0, 0, -31}},
        {JPM_CODER_JPEG, JPM_COLOURSPACE_GREY, {0, 0, 0}},
        {JPM_CODER_JBIG2, JPM_COLOURSPACE_BITONAL, {0, 0, -31}},
        {JPM_CODER_JPEG2000, JPM_COLOURSPACE_GREY, {0, 0, -31}},
        {JPM_CODER_FLATE, JPM_COLOURSPACE_GREY, {-31, 0, 0}},
        {JPM_CODER_RAW, JPM_COLOURSPACE_GREY, {-31, 0, 0}},
        {JPM_CODER_PNG, JPM_COLOURSPACE_GREY, {-31, -31, -31}},
        {7, JPM_COLOURSPACE_GREY, {-31, -31, -31}},
    };
    // One sink serves every pass. The bytes that land in it are not compared, as only the statuses
    // and the handle matter here.
    DirectSink sink;
    for (const Row& row : rows) {
        for (unsigned long mode = 1; mode <= 3; ++mode) {
            JPM_Layer_Props_S layer = Layer(row.coder, row.colourspace);
            layer.write = DirectSink::write;
            layer.write_param = &sink;
            JPM_Coder_S* coder = nullptr;
            JPM_Callback_Line callback = nullptr;
            void* param = nullptr;
            long status = JPM_Coder_New(&coder, 16, 4, row.colourspace, &callback, &param, &layer,
                                        mode, memory_);
            // Modes count from 1 and the table from 0, hence mode - 1: T6 in mode 3 reads
            // expected[2], which is -31.
            EXPECT_EQ(row.expected[mode - 1], status) << row.coder << " mode " << mode;
            // PNG's handle exists (its own set-up refused it) and is deleted with -31.
            bool handleKept = status == 0 || (row.coder == JPM_CODER_PNG && mode == 3);
            EXPECT_EQ(handleKept, coder != nullptr) << row.coder << " mode " << mode;
            // Delete runs even when New was refused. The pointer is then null, apart from PNG in
            // mode 3, and deleting a null handle has to work.
            long deleted = JPM_Coder_Delete(&coder, memory_);  // rows missing: mostly -51
            // The delete status is pinned for PNG alone: 0 in modes 1 and 2, where no handle was
            // made, and -31 in mode 3. For the others it depends on how each coder treats an image
            // with no rows.
            if (row.coder == JPM_CODER_PNG) {
                EXPECT_EQ(handleKept ? -31 : 0, deleted);
            }
            EXPECT_EQ(nullptr, coder);
        }
    }
}

// Each call leaves out one required pointer or passes a mode just outside 1 to 3. All of them
// return 0, so a zero status from JPM_Coder_New does not prove that a coder exists; callers have
// to look at the handle and the callback.
TEST_F(Dispatch, MissingArgumentsCreateNothing) {
    JPM_Layer_Props_S layer = Layer(JPM_CODER_T6_MMR, JPM_COLOURSPACE_BITONAL);
    JPM_Coder_S* coder = nullptr;
    JPM_Callback_Line callback = nullptr;
    void* param = nullptr;
    size_t callsBefore = allocator_.calls;
    EXPECT_STATUS_OK(JPM_Coder_New(nullptr, 8, 8, 30, &callback, &param, &layer, 1, memory_));
    EXPECT_STATUS_OK(JPM_Coder_New(&coder, 8, 8, 30, &callback, &param, nullptr, 1, memory_));
    EXPECT_STATUS_OK(JPM_Coder_New(&coder, 8, 8, 30, nullptr, &param, &layer, 1, memory_));
    EXPECT_STATUS_OK(JPM_Coder_New(&coder, 8, 8, 30, &callback, nullptr, &layer, 1, memory_));
    EXPECT_STATUS_OK(JPM_Coder_New(&coder, 8, 8, 30, &callback, &param, &layer, 0, memory_));
    EXPECT_STATUS_OK(JPM_Coder_New(&coder, 8, 8, 30, &callback, &param, &layer, 4, memory_));
    EXPECT_EQ(nullptr, coder);
    // The unchanged count shows that the arguments are checked before anything is allocated, not
    // that something was allocated and then released.
    EXPECT_EQ(callsBefore, allocator_.calls);
    EXPECT_STATUS_OK(JPM_Coder_Delete(nullptr, memory_));
    EXPECT_STATUS_OK(JPM_Coder_Delete(&coder, memory_));
}

TEST_F(Dispatch, UnsuitableLayerGivesNoCallbackAndCodesNothing) {
    // A colour layer is not for the fax coder; a fax coder in mode 3 is refused earlier.
    JPM_Layer_Props_S layer = Layer(JPM_CODER_T6_MMR, JPM_COLOURSPACE_GREY);
    JPM_Coder_S* coder = nullptr;
    JPM_Callback_Line callback = nullptr;
    void* param = nullptr;
    EXPECT_STATUS_OK(JPM_Coder_New(&coder, 8, 8, 30, &callback, &param, &layer, 1, memory_));
    EXPECT_NE(nullptr, coder);
    // Status 0 with a handle but no callback means there is nothing to feed. RunCoder tests the
    // callback for null in its loop condition for this case.
    EXPECT_EQ(nullptr, callback);
    // Eight rows were announced and none came, yet the result is 0. The -51 for missing rows
    // applies only once the fax coder has taken the layer on.
    EXPECT_STATUS_OK(JPM_Coder_Delete(&coder, memory_));
}

TEST_F(Dispatch, HandleAllocationFailureIsReported) {
    JPM_Layer_Props_S layer = Layer(JPM_CODER_T6_MMR, JPM_COLOURSPACE_BITONAL);
    JPM_Coder_S* coder = nullptr;
    JPM_Callback_Line callback = nullptr;
    void* param = nullptr;
    FailNextAllocation();
    // The handle is the first allocation JPM_Coder_New makes, so failing it leaves nothing behind
    // for the caller.
    EXPECT_EQ(-72, JPM_Coder_New(&coder, 8, 8, 30, &callback, &param, &layer, 1, memory_));
    EXPECT_EQ(nullptr, coder);
    // The state's allocation fails: the handle stays for the caller to delete.
    allocator_.failAt = allocator_.calls + 2;
    EXPECT_EQ(-72, JPM_Coder_New(&coder, 8, 8, 30, &callback, &param, &layer, 1, memory_));
    // Checked with ASSERT because the delete below would also return 0 for a null handle and so
    // prove nothing about the half-built one.
    ASSERT_NE(nullptr, coder);
    EXPECT_STATUS_OK(JPM_Coder_Delete(&coder, memory_));
}

using FaxLayer = mrc_test::CountedMemory;

// The reference stream: the image goes straight to the fax encoder, without the coder dispatch or
// a layer, so the tests can compare a layer's bytes with it exactly.
std::vector<unsigned char> EncodeAlone(const Bitmap& image, long type) {
    struct Source {
        const Bitmap* image;
        paperon::test::ByteSink sink;
    } source{&image, {}};
    JPM_Fax_Params_S params{};
    params.width = image.width;
    params.height = image.height;
    params.resolution = 300;
    params.fax_type = type;
    // The lambdas capture nothing, so they can convert to plain function pointers; the image and
    // the sink reach them through the void pointer instead.
    params.input = [](unsigned char* row, uint64_t y, uint64_t, void* p) {
        const Bitmap* im = static_cast<Source*>(p)->image;
        std::memcpy(row, im->row(y), im->rowBytes());
        return 0L;
    };
    params.input_param = &source;
    // This write callback returns a status, 0 for success, unlike the layer's write callback,
    // which returns the number of bytes taken.
    params.write = [](const unsigned char* b, uint64_t o, uint64_t n, void* p) {
        static_cast<Source*>(p)->sink.store(b, o, static_cast<size_t>(n));
        return 0L;
    };
    params.write_param = &source;
    params.alloc = JPM_Memory_Standard_Callback_Alloc;
    params.free = JPM_Memory_Standard_Callback_Free;
    EXPECT_STATUS_OK(JPM_Fax_Encode_Image(&params));
    return source.sink.bytes;
}

TEST_F(FaxLayer, GreyAndPackedLinesIntoBoxOrCallbackGiveTheSameStream) {
    // A width of 203 is not a multiple of 8: a packed row takes 26 bytes, and the last 5 bits are
    // padding that must not affect the stream.
    Bitmap image = RandomBlobs(203, 97, 5, 80);
    for (long coderId : {JPM_CODER_T4_MH, JPM_CODER_T4_MR, JPM_CODER_T6_MMR}) {
        // A coder id and its fax type add up to 4, so the subtraction turns one into the other.
        std::vector<unsigned char> expected = EncodeAlone(image, 4 - coderId);
        JPM_Layer_Props_S layer = Layer(coderId, JPM_COLOURSPACE_BITONAL);
        for (unsigned long mode : {1ul, 2ul}) {
            // Grey lines go to the direct callback and packed lines into a box, so two runs cover
            // both line formats and both destinations. Since both modes are held against the same
            // expected bytes, they must also agree with each other.
            CodeResult grey = RunDirect(memory_, layer, image.width, image.height,
                                        JPM_COLOURSPACE_GREY, mode, GreyRows(image), image.height);
            CodeResult packed =
                RunIntoBox(memory_, layer, image.width, image.height, JPM_COLOURSPACE_BITONAL, mode,
                           PackedRows(image), image.height);
            for (const CodeResult* r : {&grey, &packed}) {
                EXPECT_STATUS_OK(r->newStatus);
                EXPECT_STATUS_OK(r->lineStatus);
                EXPECT_STATUS_OK(r->deleteStatus);
                EXPECT_EQ(expected, r->bytes) << coderId << " mode " << mode;
            }
        }
    }
}

TEST_F(FaxLayer, OnlyZeroSamplesAreBlack) {
    Bitmap expected(10, 1);
    expected.set(0, 0);
    expected.set(9, 0);
    // The values 1 and 127 are the telling ones: a threshold at mid-grey would make them black,
    // but they must come out white like 255.
    std::vector<unsigned char> grey = {0, 1, 127, 128, 200, 254, 255, 3, 9, 0};
    JPM_Layer_Props_S layer = Layer(JPM_CODER_T6_MMR, JPM_COLOURSPACE_BITONAL);
    CodeResult r = RunDirect(
        memory_, layer, 10, 1, JPM_COLOURSPACE_GREY, 2, [&](uint64_t) { return grey; }, 1);
    EXPECT_STATUS_OK(r.deleteStatus);
    EXPECT_EQ(EncodeAlone(expected, JPM_FAX_TYPE_T6), r.bytes);
}

TEST_F(FaxLayer, ReducedLayerTakesReducedLines) {
    Bitmap image = RandomBlobs(40, 30, 2, 20);  // the layer is 40 x 30 of a 119 x 88 page
    JPM_Layer_Props_S layer = Layer(JPM_CODER_T6_MMR, JPM_COLOURSPACE_BITONAL);
    layer.reduction = 3;
    // The coder is given the page size, and the lines have the reduced size, rounded up: (119 + 2)
    // / 3 = 40 pixels and (88 + 2) / 3 = 30 rows. Feeding 30 rows therefore completes the layer.
    CodeResult r = RunDirect(memory_, layer, 119, 88, JPM_COLOURSPACE_BITONAL, 1, PackedRows(image),
                             image.height);
    EXPECT_STATUS_OK(r.deleteStatus);
    EXPECT_EQ(EncodeAlone(image, JPM_FAX_TYPE_T6), r.bytes);
}

TEST_F(FaxLayer, LinesOutsideTheLayerAreIgnored) {
    Bitmap image = RandomBlobs(24, 6, 9, 10);
    JPM_Layer_Props_S layer = Layer(JPM_CODER_T6_MMR, JPM_COLOURSPACE_BITONAL);
    DirectSink sink;
    layer.write = DirectSink::write;
    layer.write_param = &sink;
    JPM_Coder_S* coder = nullptr;
    JPM_Callback_Line callback = nullptr;
    void* param = nullptr;
    ASSERT_STATUS_OK(JPM_Coder_New(&coder, 24, 6, JPM_COLOURSPACE_BITONAL, &callback, &param,
                                   &layer, 1, memory_));
    // Three bytes of 0xFF are 24 black pixels, a full row. If one of the unsuitable lines below
    // were coded, the stream would differ from the reference.
    std::vector<unsigned char> black(3, 0xFF);
    for (uint64_t y = 0; y < 6; ++y) {
        EXPECT_STATUS_OK(callback(black.data(), 0, 0, y, 1, 24, param));      // not from pixel 0
        EXPECT_STATUS_OK(callback(black.data(), 0, 0, y, 0, 23, param));      // short line
        EXPECT_STATUS_OK(callback(black.data(), 1, 1, y, 0, 24, param));      // other component
        EXPECT_STATUS_OK(callback(black.data(), 0, 0, y + 6, 0, 24, param));  // below the layer
        // The one suitable call for this row: component 0, pixels 0 to 24, y inside the layer. It
        // comes after the ignored ones, which must not have used up the row.
        EXPECT_STATUS_OK(callback(image.row(y), 0, 0, y, 0, 24, param));
    }
    EXPECT_STATUS_OK(JPM_Coder_Delete(&coder, memory_));
    EXPECT_EQ(EncodeAlone(image, JPM_FAX_TYPE_T6), sink.sink.bytes);
}

// A layer whose last row never came has no codestream: deleting it says so.
TEST_F(FaxLayer, MissingRowsAreReportedAtDelete) {
    Bitmap image = RandomBlobs(64, 20, 4, 10);
    JPM_Layer_Props_S layer = Layer(JPM_CODER_T4_MR, JPM_COLOURSPACE_BITONAL);
    // No rows at all, the first only, and all but the last of 20.
    for (uint64_t rows : {0u, 1u, 19u}) {
        CodeResult r =
            RunDirect(memory_, layer, 64, 20, JPM_COLOURSPACE_BITONAL, 2, PackedRows(image), rows);
        EXPECT_STATUS_OK(r.lineStatus);
        EXPECT_EQ(-51, r.deleteStatus) << rows;
        // Even with 19 of 20 rows delivered, no partial stream may reach the sink.
        EXPECT_TRUE(r.bytes.empty());
    }
}

TEST_F(FaxLayer, ShortWritesFailTheLastLine) {
    Bitmap image = RandomBlobs(500, 400, 6, 300);
    JPM_Layer_Props_S layer = Layer(JPM_CODER_T4_MH, JPM_COLOURSPACE_BITONAL);
    CodeResult full = RunDirect(memory_, layer, image.width, image.height, JPM_COLOURSPACE_BITONAL,
                                1, PackedRows(image), image.height);
    ASSERT_STATUS_OK(full.deleteStatus);
    ASSERT_GT(full.bytes.size(), 2048u) << "more than one buffer";
    // The limits refuse everything, stop within the first 2048 bytes, stop exactly after them, and
    // refuse only the final byte.
    for (size_t limit : {size_t{0}, size_t{100}, size_t{2048}, full.bytes.size() - 1}) {
        CodeResult r = RunDirect(memory_, layer, image.width, image.height, JPM_COLOURSPACE_BITONAL,
                                 1, PackedRows(image), image.height, 0, limit);
        EXPECT_EQ(-51, r.lineStatus) << limit;
        // The failure is reported again at delete, so a caller that ignored the line status still
        // learns of it.
        EXPECT_EQ(-51, r.deleteStatus) << limit;
    }
    // Neither a box nor a callback: the box write takes nothing.
    CodeResult none = RunCoder(memory_, layer, image.width, image.height, JPM_COLOURSPACE_BITONAL,
                               1, PackedRows(image), image.height);
    // RunDirect takes the layer by value and sets the sink on its own copy, so this layer still
    // has no write callback.
    EXPECT_EQ(-51, none.lineStatus);
}

TEST(FaxLayerMemory, EveryFailingAllocationIsReportedWithoutLeaks) {
    Bitmap image = RandomBlobs(100, 50, 8, 40);
    paperon::test::SweepAllocationFailures([&](paperon::test::CountingAllocator& allocator) {
        JPM_Memory_S* memory = nullptr;
        // The engine memory comes from the same allocator, so its creation can be the step that
        // fails. There is nothing to delete then.
        if (JPM_Memory_New(&memory, paperon::test::CountingAllocator::alloc, &allocator,
                           paperon::test::CountingAllocator::free, &allocator) != 0)
            return -72L;
        JPM_Layer_Props_S layer = Layer(JPM_CODER_T6_MMR, JPM_COLOURSPACE_BITONAL);
        CodeResult r = RunIntoBox(memory, layer, image.width, image.height, JPM_COLOURSPACE_GREY, 1,
                                  GreyRows(image), image.height);
        // The memory goes before the statuses are examined, so every outcome releases it.
        // RunIntoBox has already deleted its coder and box, and the result owns its bytes.
        JPM_Memory_Delete(&memory);
        // The earliest failing step decides what the sweep sees. A failure to create the box
        // arrives here too, as newStatus.
        if (r.newStatus != 0) return r.newStatus;
        if (r.lineStatus != 0) return r.lineStatus;
        return r.deleteStatus;
    });
}

}  // namespace
}  // namespace coder_test
