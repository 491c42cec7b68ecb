// Generic and refinement context models: the fast nominal path against the
// pixel-by-pixel reference, and arithmetic-coded bitmaps made with the same
// context buffers checked both by our decoders and by jbig2dec.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "coders/context_decoder.h"
#include "generic_test_coder.h"
#include "jbig2_stream_builder.h"
#include "jbig2_test_support.h"
#include "mq_test_encoder.h"
#include "test_support.h"

using namespace jbig2test;

namespace {

// Decodes h lines with a decoder that owns its MQ state. The loop stops at the first line that
// fails, so later rows of the returned bitmap keep what the constructor put there, and callers
// have to look at *status before they use the pixels. p.at holds x, y pairs, at most four of them.
Bitmap decodeGeneric(const Bytes& data, uint64_t w, uint64_t h, const GenericParams& p,
                     long* status) {
    SinkFixture f;
    JB2_Render_Context_S context{f.memory(), f.sink(), 1};
    signed char atx[4] = {}, aty[4] = {};
    for (size_t k = 0; k < p.at.size() / 2; ++k) atx[k] = p.at[2 * k], aty[k] = p.at[2 * k + 1];
    JB2_Context_Decoder_S* decoder = nullptr;
    Bitmap out(w, h);
    *status = JB2_Context_Decoder_New(&decoder, &context, w, h, p.tmpl, p.nominal, atx, aty,
                                      data.data(), data.size());
    if (*status != 0) return out;
    for (uint64_t y = 0; y < h && *status == 0; ++y) {
        *status = JB2_Context_Decoder_Get_Line(decoder, out.rows.data() + y * out.stride, p.tpgdon,
                                               nullptr);
    }
    if (*status == 0) {
        // One line past the height must be refused with -500. It goes into a spare row, since out
        // has no room after its last line.
        Bytes spare(out.stride);
        EXPECT_STATUS(-500, JB2_Context_Decoder_Get_Line(decoder, spare.data(), 0, nullptr));
    }
    JB2_Context_Decoder_Delete(&decoder, f.memory());
    // A SinkFixture still has one live block at this point, whereas the tests on a MemoryFixture
    // end with none. Anything above one would be memory the decoder failed to give back.
    EXPECT_EQ(0, f.liveBlocks() - 1);
    return out;
}

}  // namespace

// Compares the fast context with the one gathered pixel by pixel, for four templates, three widths
// and both nominal settings. One width is 1, where the template hangs over both edges; the others
// are drawn from 37 to 126, so a line can end anywhere within a byte.
TEST(ContextBuffer, FastPathAgreesWithThePixelReference) {
    MemoryFixture f;
    std::mt19937 rng(3);
    for (unsigned tmpl = 0; tmpl < 4; ++tmpl) {
        for (int variant = 0; variant < 3; ++variant) {
            uint64_t width = variant == 0 ? 1 : 37 + rng() % 90;
            Bitmap bitmap = makePage(width, 140, static_cast<unsigned>(tmpl * 10 + variant));
            signed char atx[4], aty[4];
            for (int k = 0; k < 4; ++k) {
                aty[k] = static_cast<signed char>(-static_cast<int>(rng() % 129));
                atx[k] = static_cast<signed char>(static_cast<int>(rng() % 256) - 128);
                // The draws cover the full reach, -128 to 0 for aty and -128 to 127 for atx. On
                // the current line a pixel at or right of x isn't decoded yet and the buffer would
                // refuse it, so such a draw becomes -1.
                if (aty[k] == 0 && atx[k] >= 0) atx[k] = -1;
            }
            for (int nominal = 0; nominal < 2; ++nominal) {
                JB2_Context_Buffer_S* b = nullptr;
                ASSERT_STATUS_OK(JB2_Context_Buffer_New(&b, f.memory(), width, 140, tmpl, nominal,
                                                        atx, aty, nullptr));
                for (uint64_t y = 0; y < 140; ++y) {
                    JB2_Context_Buffer_Set_Line(b, bitmap.row(y));
                    for (uint64_t x = 0; x < width; ++x) {
                        ASSERT_EQ(JB2_Context_Buffer_Get_Ctx_Reference(b, x),
                                  JB2_Context_Buffer_Get_Ctx(b, x))
                            << "template " << tmpl << " nominal " << nominal << " at " << x << ","
                            << y;
                    }
                    if (y + 1 < 140) JB2_Context_Buffer_Next_Line(b);
                }
                JB2_Context_Buffer_Delete(&b, f.memory());
            }
        }
    }
    EXPECT_EQ(0, f.liveBlocks());
}

// One buffer gets no adaptive positions at all, the other gets the nominal ones spelled out. Equal
// contexts mean that an adaptive pixel keeps its bit in the context number whichever way it is
// supplied, so a stream coded one way can be decoded the other way.
TEST(ContextBuffer, AdaptivePixelsAtTheNominalPlacesEqualTheNominalFlag) {
    MemoryFixture f;
    Bitmap bitmap = makePage(61, 20, 9);
    for (unsigned tmpl = 0; tmpl < 4; ++tmpl) {
        auto at = nominalAt(tmpl);
        signed char atx[4] = {}, aty[4] = {};
        for (size_t k = 0; k < at.size() / 2; ++k) atx[k] = at[2 * k], aty[k] = at[2 * k + 1];
        JB2_Context_Buffer_S *fast = nullptr, *explicitAt = nullptr;
        JB2_Context_Buffer_New(&fast, f.memory(), 61, 20, tmpl, 1, nullptr, nullptr, nullptr);
        JB2_Context_Buffer_New(&explicitAt, f.memory(), 61, 20, tmpl, 0, atx, aty, nullptr);
        for (uint64_t y = 0; y < 20; ++y) {
            JB2_Context_Buffer_Set_Line(fast, bitmap.row(y));
            JB2_Context_Buffer_Set_Line(explicitAt, bitmap.row(y));
            for (uint64_t x = 0; x < 61; ++x) {
                ASSERT_EQ(JB2_Context_Buffer_Get_Ctx(fast, x),
                          JB2_Context_Buffer_Get_Ctx(explicitAt, x));
            }
            if (y + 1 < 20)
                JB2_Context_Buffer_Next_Line(fast), JB2_Context_Buffer_Next_Line(explicitAt);
        }
        JB2_Context_Buffer_Delete(&fast, f.memory());
        JB2_Context_Buffer_Delete(&explicitAt, f.memory());
    }
}

TEST(ContextBuffer, RefusesAdaptivePixelsNotYetDecoded) {
    struct Row {
        signed char x, y;
        long status;
    };
    // On the current line x has to be negative: -1 is the pixel just decoded, 0 the one being
    // decoded and 5 lies to its right. A y of 1 is a line still to come. (127, -128) and (-128,
    // -1) are allowed because the lines above are complete, whatever the x.
    const Row rows[] = {{-1, 0, 0},     {0, 0, -19},   {5, 0, -19},
                        {127, -128, 0}, {-128, -1, 0}, {0, 1, -19}};
    for (const Row& r : rows) {
        SinkFixture f;
        signed char atx[4] = {r.x, -3, 2, -2}, aty[4] = {r.y, -1, -2, -2};
        JB2_Context_Buffer_S* b = nullptr;
        EXPECT_STATUS(r.status,
                      JB2_Context_Buffer_New(&b, f.memory(), 10, 10, 0, 0, atx, aty, f.sink()));
        if (b) JB2_Context_Buffer_Delete(&b, f.memory());
        if (r.status != 0) {
            EXPECT_EQ(91, f.messages().received.at(0).second);
        }
    }
    MemoryFixture f;
    JB2_Context_Buffer_S* b = nullptr;
    // Unusable arguments give -500 instead of -19: a width of 0, a template above 3, and positions
    // declared as moved with no arrays to read them from.
    EXPECT_STATUS(-500,
                  JB2_Context_Buffer_New(&b, f.memory(), 0, 10, 0, 1, nullptr, nullptr, nullptr));
    EXPECT_STATUS(-500,
                  JB2_Context_Buffer_New(&b, f.memory(), 10, 10, 4, 1, nullptr, nullptr, nullptr));
    EXPECT_STATUS(-500,
                  JB2_Context_Buffer_New(&b, f.memory(), 10, 10, 0, 0, nullptr, nullptr, nullptr));
}

// Our generic decoder and jbig2dec both reproduce bitmaps coded with our
// context buffer: every template, nominal and moved adaptive pixels, TPGDON.
TEST(GenericContextDecoder, MatchesJbig2decForEveryTemplate) {
    // Without jbig2dec on the machine the test fails; it isn't skipped.
    ASSERT_TRUE(paperon::test::hasTool("jbig2dec"));
    // The first eight rows take each template at its nominal places, with TPGDON off and then on.
    // The last five move the adaptive pixels, among them one on the current line at (-1, 0) and
    // some at the limits of a signed byte, -128 and 127.
    const GenericParams params[] = {
        {0, false, true, nominalAt(0)},
        {1, false, true, nominalAt(1)},
        {2, false, true, nominalAt(2)},
        {3, false, true, nominalAt(3)},
        {0, true, true, nominalAt(0)},
        {1, true, true, nominalAt(1)},
        {2, true, true, nominalAt(2)},
        {3, true, true, nominalAt(3)},
        {0, false, false, {-5, -3, 7, -1, -128, -2, 4, 0 - 1}},
        {0, true, false, {-1, 0, 100, -20, -2, -128, 127, -5}},
        {1, false, false, {-7, -2}},
        {2, true, false, {12, -1}},
        {3, false, false, {-1, -9}},
    };
    int index = 0;
    for (const GenericParams& p : params) {
        // The counter grows inside the trace, so the first case is traced as 0 but builds its page
        // with 1: width 150 + 13 = 163, up to 319 for the last. Most of these widths leave the
        // last byte partly used.
        SCOPED_TRACE(index++);
        Bitmap page =
            makePage(150 + 13 * static_cast<uint64_t>(index), 60, static_cast<unsigned>(index));
        Bytes coded = encodeGeneric(page, p);
        long status = 0;
        Bitmap ours = decodeGeneric(coded, page.width, page.height, p, &status);
        ASSERT_STATUS_OK(status);
        EXPECT_EQ(page.rows, ours.rows);
        // The encoder and our decoder share the same context buffer code, so a wrong bit order
        // would cancel out and still round-trip. jbig2dec forms its contexts on its own and would
        // show it; it gets the same coded bytes wrapped in a file.
        Jbig2FileBuilder file;
        file.pageInformation(static_cast<uint32_t>(page.width), static_cast<uint32_t>(page.height));
        file.genericRegion(static_cast<uint32_t>(page.width), static_cast<uint32_t>(page.height), 0,
                           0, p.tmpl, p.tpgdon, p.at, coded);
        Bitmap theirs = runJbig2dec(file.finish());
        EXPECT_EQ(page.rows, theirs.rows) << "jbig2dec reads our contexts differently";
    }
}

TEST(GenericContextDecoder, SkipBitmapKeepsPixelsWhite) {
    Bitmap page = makePage(40, 8, 1);
    GenericParams p{0, false, true, nominalAt(0)};
    // The skipped pixels are never coded; the encoder codes them as white.
    Bitmap skip(40, 1);
    // The skip bitmap has one line, which is handed to the decoder again for each of the 8 lines,
    // so columns 0, 3, 6 and so on up to 39 are skipped throughout.
    for (uint64_t x = 0; x < 40; x += 3) skip.set(x, 0);
    Bitmap expected = page;
    for (uint64_t y = 0; y < 8; ++y)
        for (uint64_t x = 0; x < 40; x += 3)
            expected.rows[y * expected.stride + x / 8] &=
                static_cast<unsigned char>(~(0x80 >> (x % 8)));
    MemoryFixture f;
    JB2_Context_Buffer_S* buffer = nullptr;
    JB2_Context_Buffer_New(&buffer, f.memory(), 40, 8, 0, 1, nullptr, nullptr, nullptr);
    MqTestEncoder encoder;
    for (uint64_t y = 0; y < 8; ++y) {
        // Contexts have to come from the page with the skipped pixels already white, since that is
        // what the decoder sees around x. With lines of the unmasked page the two sides would pick
        // different contexts and drift apart.
        JB2_Context_Buffer_Set_Line(buffer, expected.row(y));
        for (uint64_t x = 0; x < 40; ++x) {
            // Nothing is coded for a skipped pixel, and the decoder must not take a decision for
            // it either; one too many would shift the decisions that follow.
            if (x % 3 == 0) continue;
            encoder.encode(
                static_cast<uint32_t>(kJB2ContextGeneric + JB2_Context_Buffer_Get_Ctx(buffer, x)),
                expected.get(static_cast<int64_t>(x), static_cast<int64_t>(y)));
        }
        if (y + 1 < 8) JB2_Context_Buffer_Next_Line(buffer);
    }
    JB2_Context_Buffer_Delete(&buffer, f.memory());
    Bytes coded = encoder.finish();
    JB2_Render_Context_S context{f.memory(), nullptr, 1};
    JB2_Context_Decoder_S* decoder = nullptr;
    ASSERT_STATUS_OK(JB2_Context_Decoder_New(&decoder, &context, 40, 8, 0, 1, nullptr, nullptr,
                                             coded.data(), coded.size()));
    Bitmap out(40, 8);
    for (uint64_t y = 0; y < 8; ++y)
        ASSERT_STATUS_OK(JB2_Context_Decoder_Get_Line(decoder, out.rows.data() + y * out.stride, 0,
                                                      skip.rows.data()));
    EXPECT_EQ(expected.rows, out.rows);
    JB2_Context_Decoder_Delete(&decoder, f.memory());
}

// Random MQ data decodes to busy bitmaps that reach every context; the
// register path must give the reference path's lines and statuses, with
// nominal, explicit nominal and moved adaptive pixels (on the current line
// and far above), typical prediction and a skip bitmap. A region's own
// decoder keeps packed context records, a dictionary's shared one indices:
// the register path on the shared one gives the same lines too.
TEST(GenericContextDecoder, RegisterPathEqualsThePixelReference) {
    struct Case {
        unsigned tmpl;
        int nominal;
        std::vector<signed char> at;  // x, y pairs
    };
    const Case cases[] = {
        {0, 1, {}},
        {0, 0, {3, -1, -3, -1, 2, -2, -2, -2}},
        {0, 0, {-1, 0, 127, -1, -128, -128, 5, -7}},
        {1, 1, {}},
        {1, 0, {-4, 0}},
        {2, 0, {2, -1}},
        {2, 0, {9, -3}},
        {3, 1, {}},
        {3, 0, {-128, -2}},
    };
    std::mt19937 rng(60);
    for (const Case& c : cases) {
        uint64_t black = 0;
        for (uint64_t width : {1u, 7u, 8u, 9u, 61u, 250u})
            for (int tpgdon : {0, 1})
                for (bool useSkip : {false, true}) {
                    SCOPED_TRACE("template " + std::to_string(c.tmpl) + " at " +
                                 ::testing::PrintToString(c.at) + " width " +
                                 std::to_string(width) + (tpgdon ? " tpgdon" : "") +
                                 (useSkip ? " skip" : ""));
                    const uint64_t height = 150;
                    // This is about 1.3 bits of data per pixel: 250 * 150 / 6 + 8 = 6258 bytes for
                    // the widest page. The bytes 0xFF 0xAC appended below are the marker that ends
                    // arithmetic-coded data in JBIG2.
                    Bytes data(width * height / 6 + 8);
                    for (auto& byte : data) byte = static_cast<unsigned char>(rng());
                    data.push_back(0xFF), data.push_back(0xAC);
                    Bytes skip((width + 7) / 8);
                    for (auto& byte : skip) byte = static_cast<unsigned char>(rng() & rng());
                    signed char atx[4] = {}, aty[4] = {};
                    for (size_t k = 0; k < c.at.size() / 2; ++k)
                        atx[k] = c.at[2 * k], aty[k] = c.at[2 * k + 1];
                    SinkFixture f;
                    JB2_Render_Context_S context{f.memory(), f.sink(), 1};
                    JB2_Context_Decoder_S *fast = nullptr, *reference = nullptr;
                    ASSERT_STATUS_OK(JB2_Context_Decoder_New(&fast, &context, width, height, c.tmpl,
                                                             c.nominal, atx, aty, data.data(),
                                                             data.size()));
                    ASSERT_STATUS_OK(JB2_Context_Decoder_New(&reference, &context, width, height,
                                                             c.tmpl, c.nominal, atx, aty,
                                                             data.data(), data.size()));
                    JB2_MQ_Decoder_S* full = nullptr;
                    ASSERT_STATUS_OK(JB2_MQ_Decoder_New(&full, &context, kJB2ContextCount,
                                                        kJB2ContextIAIDBase, data.data(),
                                                        data.size()));
                    JB2_Context_Decoder_S* indexed = nullptr;
                    ASSERT_STATUS_OK(JB2_Context_Decoder_New_Using_Existing_MQ(
                        &indexed, f.memory(), width, height, c.tmpl, c.nominal, atx, aty, full,
                        f.sink()));
                    // The indexed decoder holds on to the shared MQ decoder. Our handle is given
                    // up right after creation, yet lines are still decoded through the object
                    // below, so this delete drops one reference and doesn't end the object.
                    JB2_MQ_Decoder_Delete(&full, f.memory());
                    // Makes sure that both storage forms are covered: the region's own MQ decoder
                    // has packed records, the shared one has none. If both were alike, the third
                    // decoder would add nothing to the comparison.
                    ASSERT_NE(nullptr, fast->mq->packed);
                    ASSERT_EQ(nullptr, indexed->mq->packed);
                    Bytes a((width + 7) / 8), b(a.size()), i(a.size());
                    for (uint64_t y = 0; y < height; ++y) {
                        const unsigned char* s = useSkip ? skip.data() : nullptr;
                        // The three decoders read the same bytes, but each has its own position
                        // and statistics, so they can advance line by line together. The reference
                        // path is the yardstick for status and pixels, and its line is compared
                        // even when the status is an error.
                        long fs = JB2_Context_Decoder_Get_Line(fast, a.data(), tpgdon, s);
                        long rs =
                            JB2_Context_Decoder_Get_Line_Reference(reference, b.data(), tpgdon, s);
                        long is = JB2_Context_Decoder_Get_Line(indexed, i.data(), tpgdon, s);
                        ASSERT_EQ(rs, fs) << "line " << y;
                        ASSERT_EQ(b, a) << "line " << y;
                        ASSERT_EQ(rs, is) << "line " << y;
                        ASSERT_EQ(b, i) << "line " << y;
                        // Counts bytes that aren't white, added up over the widths and options of
                        // one case. It guards against data that decodes to blank lines, on which
                        // the paths would agree while using few contexts.
                        for (unsigned char v : a) black += v != 0;
                        if (fs != 0) break;
                    }
                    JB2_Context_Decoder_Delete(&fast, f.memory());
                    JB2_Context_Decoder_Delete(&reference, f.memory());
                    JB2_Context_Decoder_Delete(&indexed, f.memory());
                    EXPECT_EQ(0, f.liveBlocks() - 1);
                }
        EXPECT_GT(black, 0u);
    }
}

TEST(GenericContextDecoder, TruncatedDataDecodesOrEndsWithAnError) {
    Bitmap page = makePage(600, 400, 4);
    GenericParams p{0, false, true, nominalAt(0)};
    Bytes coded = encodeGeneric(page, p);
    // Keeps 2 bytes, a third, and all but the last 3. A decoded page and the error -19 are both
    // accepted, so the pixels are ignored. decodeGeneric still checks the live blocks and, on
    // success, that one more line is refused.
    for (size_t keep : {size_t{2}, coded.size() / 3, coded.size() - 3}) {
        Bytes cut(coded.begin(), coded.begin() + static_cast<long>(keep));
        long status = 0;
        decodeGeneric(cut, page.width, page.height, p, &status);
        EXPECT_TRUE(status == 0 || status == -19) << status;
    }
    long status = 0;
    Bytes two(coded.begin(), coded.begin() + 2);
    decodeGeneric(two, page.width, page.height, p, &status);
    // An encoder may leave out every byte the decoder feeds itself past the
    // end, so two bytes can code a whole page: the decoder cannot tell them
    // from a cut stream and decodes the page.
    EXPECT_STATUS(0, status) << "a 600x400 page may come from two bytes";
}

TEST(RefinementBuffer, PlacesTheReferenceAtItsOffset) {
    MemoryFixture f;
    // A single black reference pixel at (10, 4), placed with dx = -3, dy = 2.
    Bitmap reference(20, 8);
    reference.set(10, 4);
    JB2_Context_Ref_Buffer_S* b = nullptr;
    ASSERT_STATUS_OK(JB2_Context_Ref_Buffer_New(&b, f.memory(), 16, 10, 1, 1, 0, 0, 20, 8,
                                                reference.stride, -3, 2, reference.rows.data(),
                                                nullptr));
    for (uint64_t y = 0; y < 10; ++y) {
        JB2_Context_Ref_Buffer_Set_Line(b, y);
        for (uint64_t x = 0; x < 16; ++x) {
            // Pixel (x, y) looks at the reference at (x - dx, y - dy). With dx = -3 and dy = 2 the
            // black pixel at (10, 4) is seen from x = 10 - 3 = 7 and y = 4 + 2 = 6, in bit 7 of
            // the template 1 context.
            unsigned long center = (JB2_Context_Ref_Buffer_Get_Ctx(b, x) >> 7) & 1;  // R(x, y)
            EXPECT_EQ(x == 7 && y == 6 ? 1u : 0u, center) << x << "," << y;
        }
    }
    JB2_Context_Ref_Buffer_Delete(&b, f.memory());
    // Offsets beyond a signed byte are placed exactly (here: entirely outside).
    ASSERT_STATUS_OK(JB2_Context_Ref_Buffer_New(&b, f.memory(), 16, 10, 1, 1, 0, 0, 20, 8,
                                                reference.stride, 300, 0, reference.rows.data(),
                                                nullptr));
    for (uint64_t y = 0; y < 10; ++y) {
        JB2_Context_Ref_Buffer_Set_Line(b, y);
        // For x from 0 to 15, x - 300 is far left of the reference, neighbours included, so the
        // whole context is 0 and not just its centre bit.
        for (uint64_t x = 0; x < 16; ++x) EXPECT_EQ(0u, JB2_Context_Ref_Buffer_Get_Ctx(b, x));
    }
    JB2_Context_Ref_Buffer_Delete(&b, f.memory());
    // Template 0 with RA2 at (0, -2): bit 12 is R(x, y - 2), 0 above row -1.
    ASSERT_STATUS_OK(JB2_Context_Ref_Buffer_New(&b, f.memory(), 20, 8, 0, 0, 0, -2, 20, 8,
                                                reference.stride, 0, 0, reference.rows.data(),
                                                nullptr));
    for (uint64_t y = 0; y < 8; ++y) {
        JB2_Context_Ref_Buffer_Set_Line(b, y);
        EXPECT_EQ(y == 6 ? 1u : 0u, (JB2_Context_Ref_Buffer_Get_Ctx(b, 10) >> 12) & 1) << y;
    }
    JB2_Context_Ref_Buffer_Delete(&b, f.memory());
    EXPECT_EQ(0, f.liveBlocks());
}

namespace {

// The list needs four entries even for template 1 or nominal positions, because the code below
// reads at[0] to at[3] without looking at the other two fields.
struct RefinementParams {
    unsigned tmpl;
    bool nominal;
    std::vector<signed char> at;  // RA1 x, y, RA2 x, y
};

// Codes target line by line against reference at offset (0, 0), with contexts built by our own
// buffers. The result is bare MQ data without a header, so it suits our refinement decoder as well
// as a refinement region in a file.
Bytes encodeRefinement(const Bitmap& target, const Bitmap& reference, const RefinementParams& p) {
    MemoryFixture f;
    // The generic buffer takes four positions, but a refinement moves just RA1 among them, so the
    // other three are filled with template 0's nominal places.
    signed char ra1x[4] = {p.at[0], -3, 2, -2}, ra1y[4] = {p.at[1], -1, -2, -2};
    // In JBIG2 refinement, template 0 alone has adaptive pixels, so template 1 counts as nominal
    // whatever p.nominal says.
    bool useAt = p.tmpl == 0 && !p.nominal;
    JB2_Context_Buffer_S* buffer = nullptr;
    JB2_Context_Ref_Buffer_S* refBuffer = nullptr;
    JB2_Context_Buffer_New(&buffer, f.memory(), target.width, target.height, p.tmpl, !useAt, ra1x,
                           ra1y, nullptr);
    JB2_Context_Ref_Buffer_New(&refBuffer, f.memory(), target.width, target.height, p.tmpl, !useAt,
                               p.at[2], p.at[3], reference.width, reference.height,
                               reference.stride, 0, 0, reference.rows.data(), nullptr);
    MqTestEncoder encoder;
    for (uint64_t y = 0; y < target.height; ++y) {
        JB2_Context_Buffer_Set_Line(buffer, target.row(y));
        for (uint64_t x = 0; x < target.width; ++x) {
            // One half of the context holds target pixels already coded, the other the reference
            // pixels around x. They occupy different bits, so OR joins them.
            unsigned long ctx = JB2_Context_Buffer_Get_Refined_Ctx(buffer, x) |
                                JB2_Context_Ref_Buffer_Get_Ctx(refBuffer, x);
            encoder.encode(static_cast<uint32_t>(kJB2ContextRefinement + ctx),
                           target.get(static_cast<int64_t>(x), static_cast<int64_t>(y)));
        }
        if (y + 1 < target.height) {
            JB2_Context_Buffer_Next_Line(buffer);
            JB2_Context_Ref_Buffer_Set_Line(refBuffer, y + 1);
        }
    }
    JB2_Context_Buffer_Delete(&buffer, f.memory());
    JB2_Context_Ref_Buffer_Delete(&refBuffer, f.memory());
    return encoder.finish();
}

}  // namespace

// A refinement of the page area, decoded by our refinement decoder and by
// jbig2dec from a file whose page first holds the reference bitmap.
TEST(RefinementContextDecoder, MatchesJbig2decForBothTemplates) {
    ASSERT_TRUE(paperon::test::hasTool("jbig2dec"));
    const RefinementParams params[] = {
        {0, true, {-1, -1, -1, -1}},
        {1, true, {-1, -1, -1, -1}},
        {0, false, {-2, -1, 1, 1}},
        {0, false, {-1, 0, -3, -2}},
    };
    int index = 0;
    for (const RefinementParams& p : params) {
        SCOPED_TRACE(index++);
        Bitmap reference = makePage(90, 40, 20 + static_cast<unsigned>(index));
        Bitmap target = reference;
        std::mt19937 rng(static_cast<unsigned>(index));
        for (int i = 0; i < 150; ++i)
            target.rows[rng() % target.rows.size()] ^=
                static_cast<unsigned char>(1u << (rng() % 8));
        // A line of 90 pixels fills 11 bytes and 2 bits, so 0xC0 keeps those two and clears any
        // flip that landed in the padding. Padding is never coded, and a bit left there would make
        // target.rows differ from the decoded rows.
        for (uint64_t y = 0; y < target.height; ++y)
            target.rows[y * target.stride + target.stride - 1] &= 0xC0;  // width 90
        Bytes coded = encodeRefinement(target, reference, p);

        SinkFixture f;
        JB2_Render_Context_S context{f.memory(), f.sink(), 1};
        JB2_MQ_Decoder_S* mq = nullptr;
        ASSERT_STATUS_OK(JB2_MQ_Decoder_New(&mq, &context, kJB2ContextCount, kJB2ContextIAIDBase,
                                            coded.data(), coded.size()));
        JB2_Context_Ref_Decoder_S* decoder = nullptr;
        signed char atx[2] = {p.at[0], p.at[2]}, aty[2] = {p.at[1], p.at[3]};
        ASSERT_STATUS_OK(JB2_Context_Ref_Decoder_New_Using_Existing_MQ(
            &decoder, f.memory(), target.width, target.height, p.tmpl, p.nominal, atx, aty,
            reference.width, reference.height, reference.stride, 0, 0, reference.rows.data(), mq,
            f.sink()));
        JB2_MQ_Decoder_Delete(&mq, f.memory());
        Bitmap ours(target.width, target.height);
        for (uint64_t y = 0; y < target.height; ++y) {
            ASSERT_STATUS_OK(
                JB2_Context_Ref_Decoder_Get_Line(decoder, ours.rows.data() + y * ours.stride));
        }
        JB2_Context_Ref_Decoder_Delete(&decoder, f.memory());
        EXPECT_EQ(0, f.liveBlocks() - 1);
        EXPECT_EQ(target.rows, ours.rows);

        GenericParams plain{0, false, true, nominalAt(0)};
        Jbig2FileBuilder file;
        file.pageInformation(90, 40, 0x40);
        // The order of the regions matters: the generic region puts the reference on the page, and
        // the refinement region then reads it from there, since it is given no other bitmap to
        // refine.
        file.genericRegion(90, 40, 0, 0, 0, false, plain.at, encodeGeneric(reference, plain));
        std::vector<signed char> at = p.tmpl == 0 ? p.at : std::vector<signed char>{};
        file.refinementRegion(90, 40, 0, 0, p.tmpl, at, coded);
        Bitmap theirs = runJbig2dec(file.finish());
        EXPECT_EQ(target.rows, theirs.rows) << "jbig2dec reads our refinement contexts differently";
    }
}

// Random MQ data against a busy reference placed at offsets that reach into
// the margins: the register path must give the reference path's lines and
// statuses for both templates, nominal and moved adaptive pixels (RA1 on the
// current line and far above, RA2 above, below and outside the rows held).
TEST(RefinementContextDecoder, RegisterPathEqualsThePixelReference) {
    const RefinementParams cases[] = {
        {0, true, {-1, -1, -1, -1}},     {1, true, {-1, -1, -1, -1}},
        {0, false, {-1, -1, -1, -1}},    {0, false, {-2, 0, 3, 2}},
        {0, false, {127, -1, -128, -5}}, {0, false, {-128, -128, 127, 127}},
    };
    std::mt19937 rng(61);
    const Bitmap reference = makePage(70, 40, 33);
    for (const RefinementParams& c : cases) {
        uint64_t black = 0;
        for (uint64_t width : {1u, 7u, 8u, 9u, 61u, 140u})
            for (int64_t dx : {-9, 0, 5})
                for (int64_t dy : {-3, 0, 2}) {
                    SCOPED_TRACE("template " + std::to_string(c.tmpl) + " at " +
                                 ::testing::PrintToString(c.at) + " width " +
                                 std::to_string(width) + " dx " + std::to_string(dx) + " dy " +
                                 std::to_string(dy));
                    const uint64_t height = 45;
                    Bytes data(width * height / 6 + 8);
                    for (auto& byte : data) byte = static_cast<unsigned char>(rng());
                    data.push_back(0xFF), data.push_back(0xAC);
                    SinkFixture f;
                    JB2_Render_Context_S context{f.memory(), f.sink(), 1};
                    signed char atx[2] = {c.at[0], c.at[2]}, aty[2] = {c.at[1], c.at[3]};
                    JB2_Context_Ref_Decoder_S* decoders[2] = {};
                    // Each path needs its own MQ decoder over the same data, because decoding
                    // moves the position and adapts the statistics. With one decoder between them,
                    // each path would get the decisions the other had left over.
                    for (auto& decoder : decoders) {
                        JB2_MQ_Decoder_S* mq = nullptr;
                        ASSERT_STATUS_OK(JB2_MQ_Decoder_New(&mq, &context, kJB2ContextCount,
                                                            kJB2ContextIAIDBase, data.data(),
                                                            data.size()));
                        ASSERT_STATUS_OK(JB2_Context_Ref_Decoder_New_Using_Existing_MQ(
                            &decoder, f.memory(), width, height, c.tmpl, c.nominal, atx, aty,
                            reference.width, reference.height, reference.stride, dx, dy,
                            reference.rows.data(), mq, f.sink()));
                        JB2_MQ_Decoder_Delete(&mq, f.memory());
                    }
                    Bytes a((width + 7) / 8), b(a.size());
                    for (uint64_t y = 0; y < height; ++y) {
                        long fs = JB2_Context_Ref_Decoder_Get_Line(decoders[0], a.data());
                        long rs = JB2_Context_Ref_Decoder_Get_Line_Reference(decoders[1], b.data());
                        ASSERT_EQ(rs, fs) << "line " << y;
                        ASSERT_EQ(b, a) << "line " << y;
                        for (unsigned char v : a) black += v != 0;
                        if (fs != 0) break;
                    }
                    for (auto& decoder : decoders)
                        JB2_Context_Ref_Decoder_Delete(&decoder, f.memory());
                    EXPECT_EQ(0, f.liveBlocks() - 1);
                }
        EXPECT_GT(black, 0u);
    }
}

// The collective bitmap of a pattern dictionary reads A1 at (-pattern width, 0)
// and keeps the other adaptive pixels at their nominal places.
TEST(ContextBuffer, PatternContextIsTheGenericContextWithA1OnThePreviousPattern) {
    MemoryFixture f;
    Bitmap bitmap = makePage(96, 12, 17);
    for (unsigned tmpl = 0; tmpl < 4; ++tmpl) {
        // A1 can lie at most 128 to the left, the limit of a signed byte. The widths cover the
        // neighbouring pixel, a whole byte, an offset that isn't a multiple of 8, and 128, which
        // is left of the 96-pixel bitmap for every x.
        for (long width : {1L, 8L, 31L, 128L}) {
            auto at = nominalAt(tmpl);
            signed char atx[4] = {}, aty[4] = {};
            for (size_t k = 0; k < at.size() / 2; ++k) atx[k] = at[2 * k], aty[k] = at[2 * k + 1];
            atx[0] = static_cast<signed char>(-width);
            aty[0] = 0;
            // One buffer is built with nominal places and learns the offset of A1 with each call;
            // the other has it fixed among its adaptive pixels. The pattern context must equal the
            // second one's pixel-by-pixel context.
            JB2_Context_Buffer_S *pattern = nullptr, *moved = nullptr;
            JB2_Context_Buffer_New(&pattern, f.memory(), 96, 12, tmpl, 1, nullptr, nullptr,
                                   nullptr);
            ASSERT_STATUS_OK(
                JB2_Context_Buffer_New(&moved, f.memory(), 96, 12, tmpl, 0, atx, aty, nullptr));
            for (uint64_t y = 0; y < 12; ++y) {
                JB2_Context_Buffer_Set_Line(pattern, bitmap.row(y));
                JB2_Context_Buffer_Set_Line(moved, bitmap.row(y));
                for (uint64_t x = 0; x < 96; ++x) {
                    ASSERT_EQ(JB2_Context_Buffer_Get_Ctx_Reference(moved, x),
                              JB2_Context_Buffer_Get_Pattern_Ctx(pattern, x, -width))
                        << "template " << tmpl << " width " << width;
                }
                if (y + 1 < 12)
                    JB2_Context_Buffer_Next_Line(pattern), JB2_Context_Buffer_Next_Line(moved);
            }
            JB2_Context_Buffer_Delete(&pattern, f.memory());
            JB2_Context_Buffer_Delete(&moved, f.memory());
        }
    }
}

TEST(GenericContextDecoder, PatternLinesRoundTrip) {
    MemoryFixture f;
    Bitmap bitmap = makePage(64, 9, 23);
    // The offset isn't stored when the buffer or the decoder is created: both are made as nominal,
    // and -16 is passed for each context and each line. Coding and decoding must use the same
    // value, or their contexts part ways.
    const long offset = -16;
    JB2_Context_Buffer_S* buffer = nullptr;
    JB2_Context_Buffer_New(&buffer, f.memory(), 64, 9, 1, 1, nullptr, nullptr, nullptr);
    MqTestEncoder encoder;
    for (uint64_t y = 0; y < 9; ++y) {
        JB2_Context_Buffer_Set_Line(buffer, bitmap.row(y));
        for (uint64_t x = 0; x < 64; ++x) {
            encoder.encode(
                static_cast<uint32_t>(kJB2ContextGeneric +
                                      JB2_Context_Buffer_Get_Pattern_Ctx(buffer, x, offset)),
                bitmap.get(static_cast<int64_t>(x), static_cast<int64_t>(y)));
        }
        if (y + 1 < 9) JB2_Context_Buffer_Next_Line(buffer);
    }
    JB2_Context_Buffer_Delete(&buffer, f.memory());
    Bytes coded = encoder.finish();
    JB2_Render_Context_S context{f.memory(), nullptr, 1};
    JB2_Context_Decoder_S* decoder = nullptr;
    ASSERT_STATUS_OK(JB2_Context_Decoder_New(&decoder, &context, 64, 9, 1, 1, nullptr, nullptr,
                                             coded.data(), coded.size()));
    Bitmap out(64, 9);
    for (uint64_t y = 0; y < 9; ++y) {
        ASSERT_STATUS_OK(JB2_Context_Decoder_Get_Pattern_Line(
            decoder, out.rows.data() + y * out.stride, offset));
    }
    EXPECT_EQ(bitmap.rows, out.rows);
    // As with plain lines, a tenth line of a 9-line region is refused with -500. The call comes
    // after the comparison, so out can serve as its target.
    EXPECT_STATUS(-500, JB2_Context_Decoder_Get_Pattern_Line(decoder, out.rows.data(), offset));
    JB2_Context_Decoder_Delete(&decoder, f.memory());
    EXPECT_EQ(0, f.liveBlocks());
}
