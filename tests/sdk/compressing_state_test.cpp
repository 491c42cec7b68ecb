// The compression settings as they reach the engine's compression handle,
// the set-up refusals, and the engine run of one page.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/Exception.h"
#include "page_fixtures.h"
#include "sdk/detail/CompressingState.h"
#include "sdk/detail/PDFLibUtil.h"
#include "sdk/detail/QualityTables.h"
#include "sdk_test_support.h"
#include "test_support.h"

namespace Kelvane::Mobile::detail {
namespace {

using paperon::test::drawnPage;
using paperon::test::RecordingLogger;
using paperon::test::textStream;

uint64_t property(CompressingState const& state, long id) {
    uint64_t value = 0;
    EXPECT_EQ(0L, JPM_Compress_Get_Property(state.compressHandle(), id, &value)) << id;
    return value;
}

bool contains(std::vector<std::string> const& lines, std::string const& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(CompressingState, SetsEveryPropertyFromTheImageAndTheSettings) {
    struct Expected {
        uint64_t mode, mask, fg, bg, fgQuality, bgQuality, fgFactor, bgFactor, lossy, ocBg, ocFg;
    };
    const struct {
        const char* name;
        Colorspace colorspace;
        int fgQ, bgQ, segFgQ, segBgQ;
        bool lossless, layered;
        PDFAVersion version;
        Expected expected;
    } cases[] = {
        {"defaults on colour",
         Colorspace::RGB,
         6,
         6,
         6,
         6,
         true,
         false,
         PDFAVersion::PDFA_2U,
         {2, 3, 9, 9, 20, 40, 4, 3, 0, 0, 0}},
        {"bitonal, lowest qualities, lossy, layered",
         Colorspace::Bitonal,
         0,
         0,
         0,
         0,
         false,
         true,
         PDFAVersion::PDFA_2U,
         {3, 3, 9, 9, 1, 1, 6, 5, 1, 1, 1}},
        {"gray, highest qualities",
         Colorspace::Gray,
         10,
         10,
         10,
         10,
         true,
         false,
         PDFAVersion::PDFA_3B,
         {2, 3, 9, 9, 60, 84, 1, 1, 0, 0, 0}},
        {"rgba, mixed",
         Colorspace::RGBA,
         8,
         3,
         8,
         8,
         true,
         true,
         PDFAVersion::PDFA_2B,
         {2, 3, 9, 9, 40, 16, 3, 2, 0, 1, 1}},
        // PDF/A-1 turns the engine's image coders to JPEG and refuses layering.
        {"PDF/A-1b",
         Colorspace::RGB,
         6,
         6,
         6,
         6,
         true,
         true,
         PDFAVersion::PDFA_1B,
         {2, 3, 6, 6, 20, 40, 4, 3, 0, 0, 0}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        CompressionParameter parameter;
        parameter.setForegroundQuality(c.fgQ);
        parameter.setBackgroundQuality(c.bgQ);
        parameter.setSegmentationForegroundQuality(c.segFgQ);
        parameter.setSegmentationBackgroundQuality(c.segBgQ);
        parameter.setLosslessJBIG2(c.lossless);
        parameter.setLayered(c.layered);
        parameter.setPdfAConformance(c.version);
        auto image = drawnPage(c.colorspace, 40, 30, 300);
        UncompressedState from(image, parameter);
        CompressingState state(from);
        Expected const& e = c.expected;
        EXPECT_EQ(40u, property(state, JPM_COMPRESS_PROP_WIDTH));
        EXPECT_EQ(30u, property(state, JPM_COMPRESS_PROP_HEIGHT));
        EXPECT_EQ(static_cast<uint64_t>(image->bitsPerChannel()),
                  property(state, JPM_COMPRESS_PROP_BITS));
        EXPECT_EQ(static_cast<uint64_t>(PDFLibUtil::translate(c.colorspace)),
                  property(state, JPM_COMPRESS_PROP_COLOURSPACE));
        EXPECT_EQ(e.mode, property(state, JPM_COMPRESS_PROP_SEGMENTATION_MODE));
        EXPECT_EQ(e.mask, property(state, JPM_COMPRESS_PROP_MASK_CODER));
        EXPECT_EQ(e.fg, property(state, JPM_COMPRESS_PROP_FOREGROUND_CODER));
        EXPECT_EQ(e.bg, property(state, JPM_COMPRESS_PROP_BACKGROUND_CODER));
        EXPECT_EQ(e.fgQuality, property(state, JPM_COMPRESS_PROP_FOREGROUND_QUALITY));
        EXPECT_EQ(e.bgQuality, property(state, JPM_COMPRESS_PROP_BACKGROUND_QUALITY));
        EXPECT_EQ(e.fgFactor, property(state, JPM_COMPRESS_PROP_FOREGROUND_FACTOR));
        EXPECT_EQ(e.bgFactor, property(state, JPM_COMPRESS_PROP_BACKGROUND_FACTOR));
        EXPECT_EQ(75u, property(state, JPM_COMPRESS_PROP_TEXT_SENSITIVITY));
        EXPECT_EQ(0u, property(state, JPM_COMPRESS_PROP_JBIG2_MATCHING));
        EXPECT_EQ(e.lossy, property(state, JPM_COMPRESS_PROP_JBIG2_LOSSY));
        EXPECT_EQ(e.ocBg, property(state, JPM_COMPRESS_PROP_OC_BACKGROUND));
        EXPECT_EQ(e.ocFg, property(state, JPM_COMPRESS_PROP_OC_TEXT_COLOUR));
    }
}

TEST(CompressingState, JpegTablesGiveTheirOwnQualities) {
    // The SDK's coders are fixed at JPEG 2000; the JPEG rows serve the same
    // index when a layer is JPEG coded.
    EXPECT_EQ(29, JPEG_FG_QUALITY[6]);
    EXPECT_EQ(66, JPEG_BG_QUALITY[6]);
    EXPECT_EQ(6, JPEG_FG_QUALITY[0]);
    EXPECT_EQ(97, JPEG_BG_QUALITY[10]);
    for (auto const* table : {JP2_FG_QUALITY, JP2_BG_QUALITY, JPEG_FG_QUALITY, JPEG_BG_QUALITY})
        EXPECT_TRUE(std::is_sorted(table, table + 11));
    for (auto const* table : {SEGMENTATION_FG_SAMPLE, SEGMENTATION_BG_SAMPLE})
        EXPECT_TRUE(std::is_sorted(table, table + 11, std::greater<>()));
}

TEST(CompressingState, ResolutionBecomesPixelsPerMetreWithExponentFour) {
    const struct {
        int horizontal, vertical;
        uint16_t hNum, hDen, vNum, vDen;
    } cases[] = {
        {300, 300, 19200, 16256, 19200, 16256}, {600, 150, 19200, 8128, 19200, 32512},
        {72, 72, 9216, 32512, 9216, 32512},     {16383, 20000, 32766, 508, 20000, 254},
        {200000, 1, 65535, 254, 128, 32512},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::to_string(c.horizontal) + " x " + std::to_string(c.vertical));
        auto image = drawnPage(Colorspace::Gray, 8, 8, 300);
        image->setResolution(c.horizontal, c.vertical);
        UncompressedState from(image, CompressionParameter());
        CompressingState state(from);
        JPM_DPM_Resolution r{};
        state.computeResolution(r);
        EXPECT_EQ(c.hNum, r.horizontal_numerator);
        EXPECT_EQ(c.hDen, r.horizontal_denominator);
        EXPECT_EQ(4, r.horizontal_exponent);
        EXPECT_EQ(c.vNum, r.vertical_numerator);
        EXPECT_EQ(c.vDen, r.vertical_denominator);
        EXPECT_EQ(4, r.vertical_exponent);
        double h = 0, v = 0;
        ASSERT_EQ(0L, JPM_Misc_Resolution_To_DPI(&r, &v, &h));
        if (c.horizontal <= 65535) {
            EXPECT_NEAR(c.horizontal, h, 0.01);
        }
        EXPECT_NEAR(c.vertical, v, 0.01);
    }
}

TEST(CompressingState, RefusedSetUpThrowsItsTextAndGivesTheHiddenTextBack) {
    CompressionParameter defaults;
    CompressionParameter mask = defaults;
    mask.setExtraMaskOutput(true);
    CompressionParameter none = defaults;
    none.setPdfAConformance(PDFAVersion::None);
    CompressionParameter beyond = defaults;
    beyond.setPdfAConformance(static_cast<PDFAVersion>(9));
    const struct {
        const char* name;
        std::shared_ptr<Image> image;
        CompressionParameter parameter;
        std::string text;
    } cases[] = {
        // The engine's refusal follows the text by name (the compression
        // handle's, not the document's -4) and number.
        {"width 0", Image::newImage(0, 4, Colorspace::Gray), defaults,
         "Invalid page width: JPM_ERROR_PROPERTY_VALUE, engine status -4"},
        {"unknown colour space", Image::newImage(4, 4, Colorspace::Unknown), defaults,
         "Invalid color space: JPM_ERROR_PROPERTY_VALUE, engine status -4"},
        // The colour space is refused before the mask request is looked at.
        {"unknown colour space with mask output", Image::newImage(4, 4, Colorspace::Unknown), mask,
         "Invalid color space: JPM_ERROR_PROPERTY_VALUE, engine status -4"},
        {"extra mask output", drawnPage(Colorspace::RGB, 8, 8, 300), mask,
         "selected extraMaskOutput option not supported due disabled TIFF support"},
        {"no PDF/A", drawnPage(Colorspace::RGB, 8, 8, 300), none,
         "Invalid parameter for version: JPM_ERROR_PDFA_CHANGE, engine status -335"},
        {"PDF/A level 9", drawnPage(Colorspace::RGB, 8, 8, 300), beyond,
         "Invalid parameter for version: JPM_ERROR_PDFA_CHANGE, engine status -335"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        UncompressedState from(c.image, c.parameter);
        from.setRotation(PageRotation::Rotate90);
        from.setHiddenText(textStream("<document/>"));
        try {
            CompressingState state(from);
            ADD_FAILURE() << "no exception";
        } catch (CompressionException const& e) {
            EXPECT_EQ(c.text, e.what());
            EXPECT_STREQ("CompressionException", e.type());
        }
        // The page keeps `from` as it was, text included, and may retry.
        EXPECT_EQ(PageRotation::Rotate90, from.rotation());
        EXPECT_EQ(c.image.get(), from.pageImage().get());
        auto text = from.detachHiddenText();
        ASSERT_NE(nullptr, text);
        EXPECT_EQ("<document/>", text->str());
    }
}

TEST(CompressingState, CoderTranslationsLogAndUnknownCodersAreNoCompressionFailure) {
    auto& log = RecordingLogger::instance();
    log.take();
    EXPECT_EQ(3, CompressingState::translateCoder(BitonalCoder::MMR));
    EXPECT_EQ(8, CompressingState::translateCoder(BitonalCoder::JBIG2));
    EXPECT_EQ(6, CompressingState::translateCoder(ImageCoder::JPEG));
    EXPECT_EQ(9, CompressingState::translateCoder(ImageCoder::JPEG2000));
    EXPECT_EQ(
        (std::vector<std::string>{
            "translateCoder = cJPM_Coder_T6___MMR", "translateCoder = cJPM_Coder_T88__JBIG_2",
            "translateCoder = cJPM_Coder_T81__JPEG", "translateCoder = cJPM_Coder_T800_JPEG_2000"}),
        log.take());

    const struct {
        const char* name;
        void (*call)();
        const char* text;
    } cases[] = {
        {"bitonal 2", [] { CompressingState::translateCoder(static_cast<BitonalCoder>(2)); },
         "invalid bitonal coder"},
        {"image 2", [] { CompressingState::translateCoder(static_cast<ImageCoder>(2)); },
         "invalid coder"},
        {"image -1", [] { CompressingState::translateCoder(static_cast<ImageCoder>(-1)); },
         "invalid coder"},
    };
    for (auto const& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.name << ": no exception";
        } catch (Exception const& e) {
            EXPECT_STREQ("Exception", e.type()) << c.name;
            EXPECT_STREQ(c.text, e.what()) << c.name;
        }
    }
}

TEST(CompressingState, SetUpLogsItsSettingsInOrder) {
    auto& log = RecordingLogger::instance();
    log.take();
    UncompressedState from(drawnPage(Colorspace::RGB, 8, 8, 300), CompressionParameter());
    CompressingState state(from);
    EXPECT_EQ((std::vector<std::string>{
                  "translateCoder = cJPM_Coder_T6___MMR",
                  "translateCoder = cJPM_Coder_T800_JPEG_2000",
                  "translateCoder = cJPM_Coder_T800_JPEG_2000",
                  "foreground quality = 6",
                  "background quality = 6",
                  "Text sensitivity = 75",
                  "lossless JBIG = 1",
                  "version = PDFA_2U",
                  "layered page = 0",
              }),
              log.take());
}

TEST(CompressingState, CompressMakesASinglePageDocumentOnce) {
    auto& log = RecordingLogger::instance();
    auto image = drawnPage(Colorspace::RGB, 64, 48, 150);
    UncompressedState from(image, CompressionParameter());
    from.setRotation(PageRotation::Rotate180);
    CompressingState state(from);
    EXPECT_EQ(PageRotation::Rotate180, state.rotation());
    EXPECT_EQ(image.get(), state.image().get());
    EXPECT_EQ(nullptr, state.detachDocument());
    log.take();
    state.compress();
    EXPECT_EQ((std::vector<std::string>{"CompressingState::compress() BEGIN",
                                        "CompressingState::compress() END"}),
              log.take());
    auto document = state.detachDocument();
    ASSERT_NE(nullptr, document);
    uint64_t pages = 0;
    ASSERT_EQ(0L, JPM_PDF_Document_Get_Property(document.get(), JPM_PDF_DOCUMENT_PROP_PAGE_COUNT,
                                                &pages));
    EXPECT_EQ(1u, pages);
    EXPECT_EQ(4L, JPM_PDF_Document_Get_PDF_A_Conform(document.get()));
    EXPECT_EQ(nullptr, state.detachDocument());
}

TEST(CompressingState, EngineFailureThrowsItsStatusAndThePageCanGoBack) {
    auto& log = RecordingLogger::instance();
    auto image = drawnPage(Colorspace::Gray, 16, 12, 300);
    CompressionParameter parameter;
    parameter.setBackgroundQuality(2);
    UncompressedState from(image, parameter);
    from.setRotation(PageRotation::Rotate270);
    CompressingState state(from);
    state.setHiddenText(textStream("later text"));
    // The engine now asks for a row the image does not have; the input
    // callback refuses it and the engine ends the page with that status.
    ASSERT_EQ(0L, JPM_Compress_Set_Property(state.compressHandle(), JPM_COMPRESS_PROP_HEIGHT, 13));
    log.take();
    try {
        state.compress();
        ADD_FAILURE() << "no exception";
    } catch (CompressionException const& e) {
        EXPECT_STREQ("Failed to compress page: -500 (JPM_ERROR_INVALID_ARGUMENT)", e.what());
    }
    auto lines = log.take();
    EXPECT_TRUE(contains(lines, "Failed to compress page: -500 (JPM_ERROR_INVALID_ARGUMENT)"));
    EXPECT_FALSE(contains(lines, "CompressingState::compress() END"));
    EXPECT_EQ(nullptr, state.detachDocument());
    EXPECT_NE(nullptr, state.compressHandle());

    auto back = state.uncompressedState();
    EXPECT_EQ(image.get(), back->pageImage().get());
    EXPECT_EQ(PageRotation::Rotate270, back->rotation());
    EXPECT_EQ(2, back->parameter().backgroundQuality());
    auto text = back->detachHiddenText();
    ASSERT_NE(nullptr, text);
    EXPECT_EQ("later text", text->str());
    EXPECT_EQ(nullptr, state.detachHiddenText());
}

}  // namespace
}  // namespace Kelvane::Mobile::detail
