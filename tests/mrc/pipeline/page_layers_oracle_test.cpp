// Whole pages through the PDF route, on real scans: a 300 dpi colour text
// page and a bitonal page are checked, segmented and coded into layer boxes,
// the boxes are gathered into a PDF page record, and every layer box decodes
// in an independent decoder (libtiff around the T.6 bytes, jbig2dec,
// opj_decompress, djpeg, zlib-flate) as in the engine's own decoders. The
// mask equals its callback copy; the bitonal shortcut's mask is the inverted
// input; the exported T.6 copy decodes to the mask, for the first page only.
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "coders/fax_oracles.h"
#include "coders/peer_decoders.h"
#include "mrc/decoders.h"
#include "mrc/pdf_page.h"
#include "pipeline/pipeline_harness.h"
#include "runtime/memory_fixture.h"

namespace pipeline_test {
namespace {

using paperon::test::ScopedTempDir;

// The shared 300 dpi colour scan of a printed text page, RGB.
PageSource ColourTextPage() {
    cv::Mat bgr =
        cv::imread(paperon::test::testdata("scans/dev03_kant_aufklaerung_1784_0017.tif").string(),
                   cv::IMREAD_COLOR);
    PageSource page;
    if (bgr.empty()) return page;
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    page.width = static_cast<uint64_t>(rgb.cols);
    page.height = static_cast<uint64_t>(rgb.rows);
    page.components = 3;
    page.samples.assign(rgb.data, rgb.data + rgb.total() * rgb.elemSize());
    return page;
}

// What the engine's own decoder gives for a layer's bytes.
std::vector<unsigned char> EngineDecode(JPM_Memory_S* memory,
                                        const std::vector<unsigned char>& bytes, long coder,
                                        long colourspace, uint64_t width, uint64_t height) {
    DecodedRows rows;
    rows.packed = colourspace == JPM_COLOURSPACE_BITONAL;
    EXPECT_STATUS_OK(JPM_Decode_Buffer(memory, bytes.data(), bytes.size(), 0, width, height, 0, 0,
                                       0, coder, colourspace, DecodedRows::line, &rows))
        << "coder " << coder;
    EXPECT_EQ(height, rows.rows);
    return rows.samples;
}

Bitmap PackedToBitmap(const std::vector<unsigned char>& packed, uint64_t width, uint64_t height) {
    Bitmap image(width, height);
    if (packed.size() == image.bits.size()) image.bits = packed;
    return image;
}

// A mask box: the peer's page and the engine's page, both as bitmaps.
std::pair<Bitmap, Bitmap> DecodeMask(JPM_Memory_S* memory, const std::vector<unsigned char>& bytes,
                                     long coder, uint64_t width, uint64_t height,
                                     const ScopedTempDir& dir) {
    Bitmap peer = coder == JPM_CODER_T6_MMR
                      ? coder_test::LibtiffDecodeG4(bytes, width, height, dir.file("mask.tif"))
                      : coder_test::Jbig2dec(bytes, true, dir);
    Bitmap engine = PackedToBitmap(
        EngineDecode(memory, bytes, coder, JPM_COLOURSPACE_BITONAL, width, height), width, height);
    return {peer, engine};
}

int MaxDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    if (a.size() != b.size()) return 256;
    int most = 0;
    for (size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    return most;
}

// An image layer box: the peer's samples and the engine's.
std::pair<std::vector<unsigned char>, std::vector<unsigned char>> DecodeImage(
    JPM_Memory_S* memory, const std::vector<unsigned char>& bytes, long coder, int components,
    uint64_t width, uint64_t height, const ScopedTempDir& dir) {
    std::vector<unsigned char> peer;
    long space = components == 1 ? JPM_COLOURSPACE_GREY : JPM_COLOURSPACE_SRGB;
    if (coder == JPM_CODER_JPEG2000) {
        peer = coder_test::OpjDecompress(bytes, Jp2Extension(bytes), components, dir);
        space = JPM_COLOURSPACE_UNSET;  // the codestream's own
    } else if (coder == JPM_CODER_JPEG) {
        int found = 0;
        peer = coder_test::Djpeg(bytes, dir, &found);
        EXPECT_EQ(components, found);
    } else {
        peer = coder_test::Inflate(bytes, dir);
    }
    EXPECT_EQ(width * height * static_cast<uint64_t>(components), peer.size());
    return {peer, EngineDecode(memory, bytes, coder, space, width, height)};
}

// The node chain of a PDF page record as text: "bg" for a colour image,
// "+mask" for a mask, nodes joined by " / ".
std::string Chain(const JPM_PDF_Page_S* page) {
    std::string text;
    for (const JPM_PDF_Page_Layer_S* node = page->layers; node; node = node->next) {
        if (!text.empty()) text += " / ";
        text += node->image ? "image" : "";
        text += node->mask ? "+mask" : "";
    }
    return text;
}

class PageLayersOracle : public mrc_test::CountedMemory {
  protected:
    void SetUp() override {
        CountedMemory::SetUp();
        for (const char* tool : {"opj_decompress", "jbig2dec", "djpeg", "zlib-flate"})
            ASSERT_TRUE(paperon::test::hasTool(tool)) << tool;
        ASSERT_STATUS_OK(JPM_Props_Compress_New(&record_, memory_));
        ASSERT_STATUS_OK(JPM_PDF_Page_New(&pdfPage_, memory_));
    }
    void TearDown() override {
        EXPECT_STATUS_OK(JPM_PDF_Page_Delete(&pdfPage_, memory_));
        EXPECT_STATUS_OK(JPM_Props_Compress_Delete(&record_, memory_));
        CountedMemory::TearDown();
    }
    // Codes the page and hands its boxes to a fresh PDF page record.
    void CodeIntoPdfPage(PageSource& page) {
        ASSERT_STATUS_OK(JPM_Props_Compress_Check(record_, JPM_CODER_OUTPUT_PDF));
        ASSERT_STATUS_OK(JPM_PDF_Props_Compress_Setup_Page(record_, memory_));
        ASSERT_STATUS_OK(JPM_Props_Compress_Add_Codestreams(record_, memory_, PageSource::fill,
                                                            &page, nullptr, nullptr));
        ASSERT_STATUS_OK(JPM_PDF_Page_Delete(&pdfPage_, memory_));
        ASSERT_STATUS_OK(JPM_PDF_Page_New(&pdfPage_, memory_));
        ASSERT_STATUS_OK(JPM_PDF_Page_Add_Sizes(pdfPage_, record_));
        ASSERT_STATUS_OK(JPM_PDF_Page_Add_Codestreams(pdfPage_, record_, memory_));
        // The page record owns the boxes now.
        for (const JPM_Layer_Props_S* layer :
             {&record_->thumbnail, &record_->background, &record_->foreground, &record_->mask})
            EXPECT_EQ(nullptr, layer->box);
    }
    std::vector<unsigned char> Bytes(const JPM_PDF_Page_Image_S* image) {
        std::vector<unsigned char> bytes = BoxBytes(image->box, memory_);
        EXPECT_EQ(image->length, bytes.size());
        return bytes;
    }
    JPM_Props_Compress_S* record_ = nullptr;
    JPM_PDF_Page_S* pdfPage_ = nullptr;
};

TEST_F(PageLayersOracle, ColourTextPageLayersDecodeInPeersAsInTheEngine) {
    ScopedTempDir dir;
    PageSource page = ColourTextPage();
    ASSERT_GT(page.width, 0u);
    const struct {
        const char* name;
        long mask, background, foreground, thumbnail;
    } coders[] = {
        {"T.6 and JPEG 2000", JPM_CODER_T6_MMR, JPM_CODER_JPEG2000, JPM_CODER_JPEG2000,
         JPM_CODER_JPEG2000},
        {"JBIG2, JPEG and Flate", JPM_CODER_JBIG2, JPM_CODER_JPEG, JPM_CODER_FLATE, JPM_CODER_JPEG},
    };
    const uint64_t w = page.width, h = page.height;
    for (const auto& c : coders) {
        SCOPED_TRACE(c.name);
        Describe(record_, page, JPM_COLOURSPACE_SRGB,
                 {{JPM_COMPRESS_PROP_MASK_CODER, static_cast<uint64_t>(c.mask)},
                  {JPM_COMPRESS_PROP_BACKGROUND_CODER, static_cast<uint64_t>(c.background)},
                  {JPM_COMPRESS_PROP_FOREGROUND_CODER, static_cast<uint64_t>(c.foreground)},
                  {JPM_COMPRESS_PROP_THUMBNAIL_CODER, static_cast<uint64_t>(c.thumbnail)},
                  {JPM_COMPRESS_PROP_THUMBNAIL_FACTOR, 16},
                  {JPM_COMPRESS_PROP_JBIG2_MATCHING, 0}});
        RowCollector copy;
        ASSERT_STATUS_OK(JPM_Props_Compress_Set_Mask_Callback(record_, RowCollector::line, &copy));
        CodeIntoPdfPage(page);
        ASSERT_EQ(h, copy.rows);
        const Bitmap mask = copy.mask();

        // Background node, then the foreground with the mask, both over the page.
        EXPECT_EQ("image / image+mask", Chain(pdfPage_));
        EXPECT_EQ(w, pdfPage_->width);
        EXPECT_FLOAT_EQ(300.0f, pdfPage_->horizontal_dpi);
        const JPM_PDF_Page_Layer_S* first = pdfPage_->layers;
        ASSERT_TRUE(first && first->next && first->next->mask);
        const JPM_PDF_Page_Image_S* maskImage = first->next->mask;
        EXPECT_EQ(1u, maskImage->bits);

        auto [peerMask, engineMask] = DecodeMask(memory_, Bytes(maskImage), c.mask, w, h, dir);
        EXPECT_EQ(0u, mask.differingPixels(peerMask)) << "peer";
        EXPECT_EQ(0u, mask.differingPixels(engineMask)) << "engine";
        uint64_t text = 0;
        for (unsigned char v : copy.samples) text += v == 0;
        EXPECT_GT(text, w * h / 100) << "a text page has text";

        const struct {
            const char* layer;
            const JPM_PDF_Page_Image_S* image;
            long coder;
            uint64_t factor;
        } images[] = {
            {"background", first->image, c.background, 3},
            {"foreground", first->next->image, c.foreground, 3},
            {"thumbnail", pdfPage_->thumbnail, c.thumbnail, 16},
        };
        for (const auto& layer : images) {
            SCOPED_TRACE(layer.layer);
            ASSERT_NE(nullptr, layer.image);
            const uint64_t lw = (w + layer.factor - 1) / layer.factor;
            const uint64_t lh = (h + layer.factor - 1) / layer.factor;
            EXPECT_EQ(lw, layer.image->width);
            EXPECT_EQ(lh, layer.image->height);
            auto [peer, engine] =
                DecodeImage(memory_, Bytes(layer.image), layer.coder, 3, lw, lh, dir);
            // Lossy JPEG 2000 inverse wavelets may round apart by a step; the
            // other decoders agree to the byte.
            EXPECT_LE(MaxDifference(peer, engine), layer.coder == JPM_CODER_JPEG2000 ? 2 : 0);
        }
    }
}

TEST_F(PageLayersOracle, BitonalPageTakesTheShortcutAndExportsOnce) {
    ScopedTempDir dir;
    const Bitmap image = coder_test::BinarisedScan("dev01_linnsequencer_brochure.jpg");
    ASSERT_GT(image.width, 0u);
    PageSource page = BitonalPage(image, 0xFF);
    const uint64_t w = page.width, h = page.height;
    for (long coder : {JPM_CODER_T6_MMR, JPM_CODER_JBIG2}) {
        SCOPED_TRACE(coder);
        Describe(record_, page, JPM_COLOURSPACE_BITONAL,
                 {{JPM_COMPRESS_PROP_SEGMENTATION_MODE, 3},
                  {JPM_COMPRESS_PROP_MASK_CODER, static_cast<uint64_t>(coder)},
                  {JPM_COMPRESS_PROP_JBIG2_MATCHING, 0},
                  {JPM_COMPRESS_PROP_THUMBNAIL_FACTOR, 10}});
        Sink exported;
        ASSERT_STATUS_OK(
            JPM_Props_Compress_Set_Export_Fax(record_, memory_, Sink::write, &exported));
        RowCollector copy;
        ASSERT_STATUS_OK(JPM_Props_Compress_Set_Mask_Callback(record_, RowCollector::line, &copy));
        CodeIntoPdfPage(page);
        EXPECT_EQ(1, record_->bitonal_shortcut);

        // The shortcut hands the input on inverted: 0 black, 1 white.
        ASSERT_EQ(h, copy.rows);
        for (size_t i = 0; i < page.samples.size(); ++i)
            ASSERT_EQ(page.samples[i] == 0 ? 1 : 0, copy.samples[i]) << "pixel " << i;

        // One node holding only a 1-bit mask, and a thumbnail.
        EXPECT_EQ("+mask", Chain(pdfPage_));
        const JPM_PDF_Page_Image_S* mask = pdfPage_->layers->mask;
        EXPECT_EQ(1u, mask->components);
        EXPECT_EQ(1u, mask->bits);
        auto [peerMask, engineMask] = DecodeMask(memory_, Bytes(mask), coder, w, h, dir);
        EXPECT_EQ(0u, image.differingPixels(peerMask)) << "peer";
        EXPECT_EQ(0u, image.differingPixels(engineMask)) << "engine";
        ASSERT_NE(nullptr, pdfPage_->thumbnail);
        const uint64_t tw = (w + 9) / 10, th = (h + 9) / 10;
        auto [peer, engine] =
            DecodeImage(memory_, Bytes(pdfPage_->thumbnail), JPM_CODER_JPEG2000, 1, tw, th, dir);
        EXPECT_LE(MaxDifference(peer, engine), 2);

        // The exported T.6 copy is the mask; the sink served this page only.
        EXPECT_EQ(0u, image.differingPixels(coder_test::LibtiffDecodeG4(exported.sink.bytes, w, h,
                                                                        dir.file("export.tif"))));
        EXPECT_EQ(nullptr, record_->export_sink);
        const uint64_t calls = exported.calls;
        ASSERT_STATUS_OK(JPM_Props_Compress_Set_Mask_Callback(record_, nullptr, nullptr));
        CodeIntoPdfPage(page);
        EXPECT_EQ(calls, exported.calls);
    }
}

}  // namespace
}  // namespace pipeline_test
