// The file-level preview decoded by our decoder equals what opj_decompress
// makes of the same file; scaled sizes are whole pixels; compression types
// a preview may not use are refused; every allocation failure is reported
// and leaves nothing allocated.
#include <string>

#include "jpm_render_fixture.h"

namespace jpm_preview_test {

namespace {

using namespace jpm_render_test;
using paperon::test::ScopedTempDir;

// The one page has no layouts, so the preview's codestream is the first the writer makes and its
// samples are Pattern(0, x, y, c). The odd sizes make halving truncate.
const char* kColour = R"({"preview": {"width": 101, "height": 51, "components": 3},
 "collection": [{"width": 16, "height": 8, "layouts": []}]})";
// One component, so a decoded image takes 33 * 20 = 660 bytes. The small size suits the allocation
// test, which decodes it again and again.
const char* kGrey = R"({"preview": {"width": 33, "height": 20, "components": 1},
 "collection": [{"width": 16, "height": 8, "layouts": []}]})";

// A file read through counted memory, with its header and codestream boxes.
struct Opened : FileReading {
    // Both boxes are found through the file's root box. They are not deleted separately, and the
    // check for live blocks in End() covers them too.
    JPM_Box_S* jp2h = nullptr;
    JPM_Box_S* jp2c = nullptr;

    // Each step runs only while status is 0, so the first failure is what the caller sees and
    // later calls get no box from a failed one. The index found for a type is used at once to
    // fetch the box, then reused for the next type.
    long Open(const Bytes& bytes) {
        long status = Start(bytes);
        JPM_Box_S* root = nullptr;
        if (status == 0) status = JPM_File_Read(file, memory, readData, &root);
        uint64_t index = 0;
        if (status == 0)
            status = JPM_Box_Get_Sub_Box_Index(root, memory, readData, 0,
                                               JPM_BOX_TYPE('j', 'p', '2', 'h'), &index);
        if (status == 0) status = JPM_Box_Get_Sub_Box(root, memory, readData, index, &jp2h);
        if (status == 0)
            status =
                JPM_Box_Get_Sub_Box_Index(root, memory, readData, 0, JPM_BOX_TYPE_JP2C, &index);
        if (status == 0) status = JPM_Box_Get_Sub_Box(root, memory, readData, index, &jp2c);
        return status;
    }
    void Close() { End(); }
};

// The last `size` bytes of a binary PNM written by opj_decompress: its
// samples, whatever its header holds.
Bytes PnmSamples(const Bytes& pnm, uint64_t size) {
    // A file that is too short comes back whole: stepping back `size` bytes from its end would
    // pass its beginning. The caller's size comparison then fails.
    if (pnm.size() < size) return pnm;
    return Bytes(pnm.end() - static_cast<long>(size), pnm.end());
}

class JpmPreview : public ::testing::Test {
  protected:
    // The writer needs Python and opj_compress, the comparison opj_decompress.
    void SetUp() override {
        if (!ToolsPresent()) GTEST_SKIP() << "python3 or the OpenJPEG tools missing";
    }
    ScopedTempDir dir_;
};

TEST_F(JpmPreview, DecodesAsOpenJpegDoes) {
    struct Case {
        const char* tree;
        const char* out;
        uint64_t width, height, components;
    };
    // The extension tells opj_decompress which format to write: ppm for three components, pgm for
    // one.
    const Case cases[] = {{kColour, "colour.ppm", 101, 51, 3}, {kGrey, "grey.pgm", 33, 20, 1}};
    for (const Case& c : cases) {
        const Bytes bytes = Build(dir_, c.tree, std::string(c.out) + ".jpm");
        ASSERT_FALSE(bytes.empty());
        const auto decoded = paperon::test::runCommand("opj_decompress -i " +
                                                       dir_.file(std::string(c.out) + ".jpm") +
                                                       " -o " + dir_.file(c.out));
        ASSERT_EQ(0, decoded.exitCode) << decoded.output;
        const Bytes ppm = paperon::test::readFile(dir_.file(c.out));
        // Strictly greater, because the PNM header takes bytes besides the samples.
        ASSERT_GT(ppm.size(), c.width * c.height * c.components);
        const Bytes theirs = PnmSamples(ppm, c.width * c.height * c.components);

        Opened o;
        ASSERT_STATUS_OK(o.Open(bytes));
        JPM_Object_Image_S* image = nullptr;
        ASSERT_STATUS_OK(JPM_Preview_Decode(&image, o.memory, o.readData, o.jp2h, o.jp2c));
        ASSERT_NE(nullptr, image);
        EXPECT_EQ(c.width, JPM_Object_Image_Get_Width(image));
        EXPECT_EQ(c.height, JPM_Object_Image_Get_Height(image));
        const unsigned char* ours = JPM_Object_Image_Get_Buffer(image);
        ASSERT_EQ(c.width * c.height * c.components, theirs.size());
        EXPECT_EQ(theirs, Bytes(ours, ours + theirs.size()));
        // A check that does not lean on OpenJPEG. For colour, pixel (5, 7) lies at byte (7 * 101 +
        // 5) * 3 + 2 = 2138 and holds 5 * 7 + 7 * 3 + 2 * 50 = 156; for grey, byte 236 holds 56.
        EXPECT_EQ(Pattern(0, 5, 7, c.components == 3 ? 2 : 0),
                  ours[(7 * c.width + 5) * c.components + (c.components == 3 ? 2 : 0)]);
        // The image lives in the counted memory, so it has to go before Close() deletes that
        // memory and expects no live blocks.
        ASSERT_STATUS_OK(JPM_Object_Image_Delete(&image, o.memory));
        o.Close();
    }
}

TEST_F(JpmPreview, ScaledSizesAreWholePixels) {
    const Bytes bytes = Build(dir_, kColour, "colour.jpm");
    ASSERT_FALSE(bytes.empty());
    Opened o;
    ASSERT_STATUS_OK(o.Open(bytes));
    JPM_Object_Image_S* image = nullptr;
    ASSERT_STATUS_OK(JPM_Preview_Decode(&image, o.memory, o.readData, o.jp2h, o.jp2c));
    JPM_Scale_S* scaler = nullptr;
    ASSERT_STATUS_OK(JPM_Scale_New(&scaler, o.memory));
    struct Case {
        uint64_t n, d;
        long status;
        uint64_t width, rows;
    };
    // Sizes are truncated: half of 101 x 51 is 50 x 25. At 1/60 the height 51 / 60 falls to 0,
    // which is refused, as is a zero denominator.
    const Case cases[] = {{1, 2, 0, 50, 25},
                          {1, 1, 0, 101, 51},
                          {2, 1, 0, 202, 102},
                          {1, 60, JPM_ERROR_REGION, 0, 0},
                          {1, 0, JPM_ERROR_REGION, 0, 0}};
    for (const Case& c : cases) {
        Rows rows;
        EXPECT_EQ(c.status,
                  JPM_Preview_Scale(image, scaler, c.n, c.d, o.memory, Rows::Collect, &rows));
        // A refused scale must not have delivered a single row.
        EXPECT_EQ(c.rows, rows.rows.size());
        if (c.rows == 0) continue;
        EXPECT_EQ(c.width, rows.count);
        EXPECT_EQ(2u, rows.last);
    }
    // At 1:1 the rows are the image.
    Rows same;
    ASSERT_STATUS_OK(JPM_Preview_Scale(image, scaler, 1, 1, o.memory, Rows::Collect, &same));
    const unsigned char* pixels = JPM_Object_Image_Get_Buffer(image);
    // A row takes 101 * 3 = 303 bytes, so row 10 is bytes 3030 to 3332.
    EXPECT_EQ(Bytes(pixels + 303 * 10, pixels + 303 * 11), same.rows[10]);
    Rows stopped;
    stopped.stopAt = 4;
    // The callback's own answer, 99, comes back as the result of the scaling.
    EXPECT_EQ(99, JPM_Preview_Scale(image, scaler, 1, 1, o.memory, Rows::Collect, &stopped));
    ASSERT_STATUS_OK(JPM_Scale_Delete(&scaler, o.memory));
    ASSERT_STATUS_OK(JPM_Object_Image_Delete(&image, o.memory));
    o.Close();
}

TEST_F(JpmPreview, CompressionTypesAPreviewMayNotUse) {
    const Bytes built = Build(dir_, kColour, "colour.jpm");
    ASSERT_FALSE(built.empty());
    const std::vector<Found> headers = Boxes(built, "ihdr");
    ASSERT_EQ(1u, headers.size());
    for (unsigned char c : {0, 4, 6, 8, 9}) {
        Bytes bytes = built;
        // The box header takes 8 bytes; height (4), width (4), component count (2) and bit depth
        // (1) put the compression type at byte 11 of the contents.
        bytes[headers[0].offset + 8 + 11] = c;
        Opened o;
        ASSERT_STATUS_OK(o.Open(bytes));
        JPM_Object_Image_S* image = nullptr;
        EXPECT_EQ(JPM_ERROR_CODER, JPM_Preview_Decode(&image, o.memory, o.readData, o.jp2h, o.jp2c))
            << int{c};
        EXPECT_EQ(nullptr, image);
        o.Close();
    }
    // A header that claims more pixels than a preview may have.
    Bytes huge = built;
    // Height and width come first in the box. Their product still fits 64 bits, but three samples
    // for each pixel would not, so the size must be refused and not wrap to a small one.
    PutU32(&huge, headers[0].offset + 8, 0xFFFFFFFF);
    PutU32(&huge, headers[0].offset + 8 + 4, 0xFFFFFFFF);
    Opened o;
    ASSERT_STATUS_OK(o.Open(huge));
    JPM_Object_Image_S* image = nullptr;
    EXPECT_EQ(JPM_ERROR_OUT_OF_MEMORY,
              JPM_Preview_Decode(&image, o.memory, o.readData, o.jp2h, o.jp2c));
    EXPECT_EQ(nullptr, image);
    o.Close();
}

TEST_F(JpmPreview, EveryFailedAllocationIsReported) {
    const Bytes bytes = Build(dir_, kGrey, "grey.jpm");
    ASSERT_FALSE(bytes.empty());
    Bytes reference;
    {
        Opened o;
        ASSERT_STATUS_OK(o.Open(bytes));
        JPM_Object_Image_S* image = nullptr;
        ASSERT_STATUS_OK(JPM_Preview_Decode(&image, o.memory, o.readData, o.jp2h, o.jp2c));
        reference.assign(JPM_Object_Image_Get_Buffer(image),
                         JPM_Object_Image_Get_Buffer(image) + 33 * 20);
        ASSERT_STATUS_OK(JPM_Object_Image_Delete(&image, o.memory));
        o.Close();
    }
    // A failed allocation the reading survives (a cache block, say) must
    // still give the whole image.
    for (size_t fail = 1;; ++fail) {
        Opened o;
        ASSERT_STATUS_OK(o.Open(bytes));
        // Counted from here, so that the failure falls in the decoding and not in Open(): after 40
        // calls, fail = 1 aims at call 41.
        o.allocator.failAt = o.allocator.calls + fail;
        JPM_Object_Image_S* image = nullptr;
        const long status = JPM_Preview_Decode(&image, o.memory, o.readData, o.jp2h, o.jp2c);
        // Has to be read before failAt is cleared: against 0 the comparison would hold on every
        // pass and the loop would not end.
        const bool reached = o.allocator.calls >= o.allocator.failAt;
        o.allocator.failAt = 0;
        if (status != 0) {
            // An error is acceptable only if the chosen allocation was really asked for.
            EXPECT_TRUE(reached) << "allocation " << fail;
            EXPECT_EQ(nullptr, image);
        } else {
            ASSERT_NE(nullptr, image);
            const unsigned char* pixels = JPM_Object_Image_Get_Buffer(image);
            EXPECT_EQ(reference, Bytes(pixels, pixels + reference.size())) << "allocation " << fail;
            ASSERT_STATUS_OK(JPM_Object_Image_Delete(&image, o.memory));
        }
        o.Close();
        // Decoding asked for fewer than `fail` allocations, so each of them has had its turn. With
        // 12 allocations, the pass for 13 ends the loop, after its undisturbed image was compared
        // as well.
        if (!reached) break;
    }
}

}  // namespace

}  // namespace jpm_preview_test
