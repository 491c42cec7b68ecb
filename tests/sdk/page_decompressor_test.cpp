// Decoding a page of an engine document back into an Image: the failures
// logged, the resolution and colour space, partly decoded pages, and pages
// of files the SDK did not write.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "classic_pdf.h"
#include "counting_allocator.h"
#include "page_fixtures.h"
#include "sdk/detail/PageDecompressor.h"
#include "sdk_test_support.h"
#include "test_support.h"

namespace Kelvane::Mobile::detail {
namespace {

using paperon::test::compressedPage;
using paperon::test::drawnPage;
using paperon::test::RecordingLogger;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;

// One page of `pageWidth` x `pageHeight` points showing one image over the
// whole page; `dictionary` holds the image's entries besides its type,
// subtype and length.
std::string onePagePdf(double pageWidth, double pageHeight, std::string const& dictionary,
                       std::string const& data) {
    // The matrix stretches the image's unit square over the whole page, so page size and pixel
    // count together fix the resolution. Four decimals are kept because a page of 72.001 points
    // must not become 72.
    char content[128];
    std::snprintf(content, sizeof content, "q %.4f 0 0 %.4f 0 0 cm /Im0 Do Q", pageWidth,
                  pageHeight);
    char box[96];
    std::snprintf(box, sizeof box, "[0 0 %.4f %.4f]", pageWidth, pageHeight);
    // The order is fixed: objects are numbered from 1 by their position, and the dictionaries
    // refer to each other by these numbers. The image has to stay fifth for /Im0 5 0 R to find it.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        std::string("<< /Type /Page /Parent 2 0 R /MediaBox ") + box +
            " /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>",
        "<< /Length " + std::to_string(std::strlen(content)) + " >>\nstream\n" + content +
            "\nendstream",
        "<< /Type /XObject /Subtype /Image " + dictionary + " /Length " +
            std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream",
    };
    return pdftest::ClassicFile(objects);
}

std::string deflate(std::string const& raw) {
    uLongf size = compressBound(raw.size());
    std::string out(size, '\0');
    EXPECT_EQ(Z_OK, compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                              reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 9));
    out.resize(size);
    return out;
}

// An engine document opened from PDF bytes; the stream lives as long as it.
struct OpenedPdf {
    // Declared before the document so that it is destroyed after it. Held by pointer because the
    // engine keeps the stream's address, which must not change when the struct is moved.
    std::unique_ptr<std::istringstream> stream;
    DocumentHandle document;
};

OpenedPdf openPdf(std::string const& bytes) {
    OpenedPdf opened;
    opened.stream = std::make_unique<std::istringstream>(bytes);
    JPM_Handle_PDF_Document_S* handle = nullptr;
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value. A failed open is recorded and the caller carries on with whatever handle it got.
    EXPECT_EQ(
        0L, JPM_PDF_Document_Start_Ex(&handle, Mobile_AllocCallback, nullptr, Mobile_FreeCallback,
                                      nullptr, Mobile_StreamInputCallback, opened.stream.get(), 0));
    // From here the document owns the handle and closes it.
    opened.document.reset(handle);
    return opened;
}

bool startsWith(std::string const& text, std::string const& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Pages are counted from 0, so index 1 is already past the end of this one-page document. SIZE_MAX
// is the index that would wrap to 0 if 1 were added to it. A refusal must come back as a null
// image, not as an exception.
TEST(PageDecompressor, EngineRefusalGivesNoImageAndOneErrorLine) {
    auto page = compressedPage(drawnPage(Colorspace::Gray, 40, 30, 150), CompressionParameter());
    auto document = page->detachDocument();
    auto& log = RecordingLogger::instance();
    const struct {
        const char* name;
        JPM_Handle_PDF_Document_S* handle;
        size_t page;
        std::string message;  // prefix of the logged message
    } cases[] = {
        {"no document", nullptr, 0, "PDFLib error (-1)"},
        {"page beyond the last", document.get(), 1, "PDFLib error (-"},
        {"far beyond", document.get(), SIZE_MAX, "PDFLib error (-"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops what was logged before, so that the count of one line below concerns this call
        // alone.
        log.take();
        EXPECT_EQ(nullptr, PageDecompressor(c.handle, c.page)());
        auto lines = log.take();
        ASSERT_EQ(1u, lines.size());
        std::string head = "Failure in PageDecompressor::operator() - Exception\n";
        ASSERT_TRUE(startsWith(lines[0], head)) << lines[0];
        // What follows the head is the exception's own message: the status number in brackets,
        // then the status name.
        std::string message = lines[0].substr(head.size());
        EXPECT_TRUE(startsWith(message, c.message)) << message;
        // The engine's name of the status follows its number.
        EXPECT_NE(std::string::npos, message.find("): JPM_ERROR_")) << message;
    }
    // The document's page 0 still decodes afterwards.
    EXPECT_NE(nullptr, PageDecompressor(document.get(), 0)());
}

// The resolution is pixels * 72 / points: 75 pixels over 36 points give 150. For 300 pixels over
// 72.001 points, rounding would give 300, so the expected 299 pins down the truncation.
TEST(PageDecompressor, ResolutionIsTheEngineValueTruncatedOnBothAxes) {
    const struct {
        double pageWidth, pageHeight;  // points
        int pixels;                    // square image
        int dpi;
    } cases[] = {
        {72, 72, 300, 300},
        {72.001, 72.001, 300, 299},  // 299.996 dpi
        {144, 72, 300, 300},         // the engine's one resolution (the finer axis) on both
        {36, 36, 75, 150},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.pageWidth);
        // One byte per pixel without row padding, so the 300 pixel square takes 90,000 bytes.
        std::string raw(static_cast<size_t>(c.pixels * c.pixels), '\x80');
        auto pdf = openPdf(onePagePdf(c.pageWidth, c.pageHeight,
                                      "/Width " + std::to_string(c.pixels) + " /Height " +
                                          std::to_string(c.pixels) +
                                          " /ColorSpace /DeviceGray /BitsPerComponent 8",
                                      raw));
        auto image = PageDecompressor(pdf.document.get(), 0)();
        ASSERT_NE(nullptr, image);
        EXPECT_EQ(c.dpi, image->resolution().first);
        EXPECT_EQ(c.dpi, image->resolution().second);
    }
}

TEST(PageDecompressor, ColourSpaceFollowsTheEngineAndBlackAndWhiteBecomesBitonal) {
    const struct {
        const char* name;
        std::string colourSpace;
        int components;
        unsigned char value;
        Colorspace expected;
    } cases[] = {
        {"grey only black and white", "/DeviceGray", 1, 0, Colorspace::Bitonal},
        {"grey with a middle tone", "/DeviceGray", 1, 0x80, Colorspace::Gray},
        {"rgb", "/DeviceRGB", 3, 0x40, Colorspace::RGB},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Left half `value`, right half white.
        std::string raw;
        // All components of a pixel get the same value, so the RGB page looks grey and still has
        // to come back as RGB. With value 0 the grey page holds only 0 and 255, which makes it
        // Bitonal.
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                raw.append(static_cast<size_t>(c.components),
                           static_cast<char>(x < 10 ? c.value : 0xFF));
        auto pdf = openPdf(onePagePdf(
            14.4, 14.4,
            "/Width 20 /Height 20 /ColorSpace " + c.colourSpace + " /BitsPerComponent 8", raw));
        auto image = PageDecompressor(pdf.document.get(), 0)();
        ASSERT_NE(nullptr, image);
        EXPECT_EQ(c.expected, image->colorspace());
        // 14.4 points are a fifth of an inch, so 20 pixels across give 100 dpi.
        EXPECT_EQ(100, image->resolution().first);
    }
}

TEST(PageDecompressor, PageFailingWhileDecodedComesBackWhiteNotUninitialised) {
    // A dark grey page whose document refuses its Nth allocation, for every
    // N reached while decoding: a refusal before the page size is known
    // gives no image; after it, the image with no row written, which must
    // be white (the page is small enough that the allocator's fill pattern
    // would show through otherwise); with no refusal, the page itself.
    std::string bytes = onePagePdf(28.8, 28.8,
                                   "/Width 40 /Height 40 /ColorSpace /DeviceGray "
                                   "/BitsPerComponent 8",
                                   std::string(1600, '\x30'));
    auto& log = RecordingLogger::instance();
    size_t partial = 0;
    // Each round opens a fresh document and moves the refusal one allocation further into the
    // decoding. The loop normally ends at the break, in the first round that finishes without a
    // refusal; 1000 is only an upper limit.
    for (size_t extra = 1; extra < 1000; ++extra) {
        SCOPED_TRACE(extra);
        // Allocator and stream are declared before the document and so outlive it: closing the
        // document still frees memory through the allocator.
        paperon::test::CountingAllocator allocator;
        std::istringstream stream(bytes);
        JPM_Handle_PDF_Document_S* raw = nullptr;
        ASSERT_EQ(
            0L, JPM_PDF_Document_Start_Ex(&raw, paperon::test::CountingAllocator::alloc, &allocator,
                                          paperon::test::CountingAllocator::free, &allocator,
                                          Mobile_StreamInputCallback, &stream, 0));
        DocumentHandle document(raw);
        // Counted from the calls already made, so opening is never the step that fails. If opening
        // took 50 calls, an extra of 3 refuses call 53.
        allocator.failAt = allocator.calls + extra;
        log.take();
        auto image = PageDecompressor(document.get(), 0)();
        auto lines = log.take();
        // If the count never reached failAt, decoding needed fewer allocations than this round
        // allowed, and the page must be complete.
        bool refused = allocator.calls >= allocator.failAt;
        if (!refused) {
            ASSERT_NE(nullptr, image);
            EXPECT_TRUE(lines.empty());
            // 0x30 is the grey the whole page was filled with.
            EXPECT_EQ(0x30, image->data()[0]);
            break;
        }
        if (lines.empty()) {
            // The engine left the image out (it skips what it cannot decode).
            ASSERT_NE(nullptr, image);
            continue;
        }
        ASSERT_EQ(1u, lines.size());
        EXPECT_TRUE(startsWith(lines[0],
                               "Failure in PageDecompressor::operator() - Exception\n"
                               "PDFLib error (-"))
            << lines[0];
        if (!image) continue;
        // Counts the rounds that gave both an error line and an image, the only ones in which the
        // white check below runs.
        ++partial;
        ASSERT_EQ(40, image->width());
        ASSERT_EQ(40, image->height());
        for (int y = 0; y < image->height(); ++y) {
            const unsigned char* row = image->data() + static_cast<size_t>(y) * image->rowStride();
            // Stops at the last pixel of the row; padding up to rowStride() is not checked.
            for (int x = 0; x < image->width() * image->channels(); ++x)
                ASSERT_EQ(0xFF, row[x]) << x << "," << y;
        }
    }
    // Without this the test would also pass if every refusal gave a null image and no pixel had
    // ever been looked at.
    EXPECT_GT(partial, 0u) << "no refusal came after the page size was known";
}

TEST(PageDecompressor, PagesOfAPeerFileDecodeLikePdftoppmRendersThem) {
    // qpdf's image test file: one 40 x 48 image a page (CMYK, RGB, grey;
    // raw, Flate and JPEG) at 12 x 24 dpi; the engine decodes at the finer.
    auto file = paperon::test::testdata("pdf-corpus/image-streams-small.pdf").string();
    std::ifstream in(file, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    auto pdf = openPdf(bytes);
    ScopedTempDir dir;
    const struct {
        size_t page;
        Colorspace colorspace;
    } cases[] = {
        {3, Colorspace::RGB}, {4, Colorspace::RGB}, {6, Colorspace::Gray}, {7, Colorspace::Gray}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.page);
        auto image = PageDecompressor(pdf.document.get(), c.page)();
        ASSERT_NE(nullptr, image);
        EXPECT_EQ(c.colorspace, image->colorspace());
        int dpi = image->resolution().first;
        EXPECT_EQ(dpi, image->resolution().second);
        // The decoded channel count picks the peer's -gray option, the file extension and the
        // sample count together, so both sides have the same layout.
        bool grey = image->channels() == 1;
        std::string base = dir.file("p" + std::to_string(c.page));
        // pdftoppm counts pages from 1, hence the + 1. Rendering at the decoded resolution makes
        // the sizes comparable, and -singlefile keeps the page number out of the output name, so
        // the path opened below is known.
        auto render =
            runCommand("pdftoppm -f " + std::to_string(c.page + 1) + " -l " +
                       std::to_string(c.page + 1) + " -r " + std::to_string(dpi) +
                       (grey ? " -gray" : "") + " -singlefile '" + file + "' '" + base + "'");
        ASSERT_EQ(0, render.exitCode) << render.output;
        std::ifstream pnm(base + (grey ? ".pgm" : ".ppm"), std::ios::binary);
        std::string magic;
        int width = 0, height = 0, maximum = 0;
        pnm >> magic >> width >> height >> maximum;
        // Exactly one whitespace byte separates the header from the samples. Skipping whitespace
        // in general would swallow leading samples that happen to have such a value.
        pnm.get();
        // One pixel of difference is allowed, as the two programs may round the page size
        // differently.
        EXPECT_LE(std::abs(width - image->width()), 1);
        EXPECT_LE(std::abs(height - image->height()), 1);
        int channels = grey ? 1 : 3;
        std::vector<unsigned char> peer(static_cast<size_t>(width * height * channels));
        pnm.read(reinterpret_cast<char*>(peer.data()), static_cast<std::streamsize>(peer.size()));
        // Fails if the file held fewer samples than its header promised.
        ASSERT_TRUE(pnm);
        double sum = 0;
        // Only the area both images cover is compared, as their sizes may differ by that pixel.
        int w = std::min(width, image->width()), h = std::min(height, image->height());
        // The two buffers step differently: image rows start at multiples of rowStride(), peer
        // rows are packed at width * channels. The peer offset needs its full width, not the
        // common w, or rows would drift apart.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * channels; ++x)
                sum += std::abs(image->data()[static_cast<size_t>(y) * image->rowStride() + x] -
                                peer[static_cast<size_t>((y * width) * channels + x)]);
        // The mean difference per sample has to stay below 8 of 255 levels, about 3 percent. That
        // leaves room for different scaling and colour conversion, but not for a wrong page or
        // swapped tones.
        EXPECT_LT(sum / (double(w) * h * channels), 8.0);
    }
}

}  // namespace
}  // namespace Kelvane::Mobile::detail
