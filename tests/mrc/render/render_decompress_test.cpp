// The page decompressor on small hand-written PDF pages whose pixels are
// known: placement and rotation, Decode arrays, soft masks and stencils,
// palettes, paints without area, the property table and the region checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "classic_pdf.h"
#include "counting_allocator.h"
#include "handles/handles_internal.h"
#include "jbig2/jbig2.h"
#include "pdfdoc/engine_listeners.h"
#include "render/render_fixtures.h"

namespace {

using render_test::Bytes;

// A PDF file from object bodies (object i + 1 is bodies[i]) with a correct
// cross-reference table.
Bytes MakePdf(const std::vector<std::string>& bodies) {
    const std::string out = pdftest::ClassicFile(bodies, "", "%PDF-1.5\n");
    return Bytes(out.begin(), out.end());
}

std::string Stream(const std::string& dictionary, const std::string& data) {
    return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

constexpr int kW = 8;
constexpr int kH = 6;

// Grey samples with a distinct value per pixel.
std::string GreySamples() {
    std::string s;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) s += static_cast<char>(20 + 30 * x + 5 * y);
    return s;
}

cv::Mat GreyImage() {
    const std::string s = GreySamples();
    cv::Mat m(kH, kW, CV_8UC1);
    std::memcpy(m.data, s.data(), s.size());
    return m;
}

// A page of kW x kH points painting image object 5 (and whatever `extra`
// objects follow it) with `content`.
Bytes Page(const std::string& image, const std::string& content, int rotate = 0,
           const std::vector<std::string>& extra = {}, const std::string& box = "") {
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox " +
            (box.empty() ? "[0 0 " + std::to_string(kW) + " " + std::to_string(kH) + "]" : box) +
            " /Rotate " + std::to_string(rotate) +
            " /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>",
        Stream("", content),
        image,
    };
    bodies.insert(bodies.end(), extra.begin(), extra.end());
    return MakePdf(bodies);
}

const std::string kPaint = "q 8 0 0 6 0 0 cm /Im0 Do Q";

std::string GreyXObject(const std::string& more = "") {
    return Stream(
        "/Type /XObject /Subtype /Image /Width 8 /Height 6 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 " +
            more,
        GreySamples());
}

// Rows of a stencil or 1-bit image: the left half of each row set.
std::string HalfBits() { return std::string(kH, static_cast<char>(0xF0)); }

struct Opened {
    JPM_Handle_PDF_Document_S* handle = nullptr;
    pdfdoc_test::ByteReader reader;
    // `messages`, when given, hears the library and the engine about the file.
    explicit Opened(const Bytes& bytes, const JPM_PDF_Message_Data_S* messages = nullptr)
        : reader{bytes} {
        EXPECT_EQ(0, JPM_PDF_Document_Start_Heard(&handle, nullptr, nullptr, nullptr, nullptr,
                                                  pdfdoc_test::ByteReader::Read, &reader, 0, 20,
                                                  messages));
    }
    ~Opened() {
        if (handle != nullptr) EXPECT_EQ(0, JPM_PDF_Document_End(&handle));
    }
    uint64_t Get(long id) {
        uint64_t v = 0;
        EXPECT_EQ(0, JPM_PDF_Document_Decompress_Get_Property(handle, id, &v)) << id;
        return v;
    }
};

// Pixel by pixel: each page paints a known 8 x 6 image once at 72 dpi (one
// image pixel per output pixel), so the output is the image itself, turned
// by the page's rotation, inverted by a Decode [1 0], or cut by its mask.
TEST(RenderDecompress, KnownPixelsThroughRotationDecodeAndMasks) {
    const cv::Mat grey = GreyImage();
    cv::Mat inverted = 255 - grey;
    cv::Mat r90, r180, r270;
    cv::rotate(grey, r90, cv::ROTATE_90_CLOCKWISE);
    cv::rotate(grey, r180, cv::ROTATE_180);
    cv::rotate(grey, r270, cv::ROTATE_90_COUNTERCLOCKWISE);
    // A soft mask opaque on the left half, clear on the right, and a stencil
    // painting (black) where its bits are 0: the right half.
    cv::Mat softMasked = grey.clone();
    softMasked(cv::Rect(4, 0, 4, kH)).setTo(255);
    cv::Mat stencil(kH, kW, CV_8UC1, cv::Scalar(255));
    stencil(cv::Rect(4, 0, 4, kH)).setTo(0);
    cv::Mat stencilInverted(kH, kW, CV_8UC1, cv::Scalar(255));
    stencilInverted(cv::Rect(0, 0, 4, kH)).setTo(0);
    std::string softMaskSamples;
    for (int y = 0; y < kH; ++y) softMaskSamples += std::string(4, '\xff') + std::string(4, '\0');
    const std::string softMask = Stream(
        "/Type /XObject /Subtype /Image /Width 8 /Height 6 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8",
        softMaskSamples);
    const std::string stencilImage =
        Stream("/Type /XObject /Subtype /Image /Width 8 /Height 6 /ImageMask true", HalfBits());
    // A 1-bit soft mask with Decode [1 0], as our own MRC pages write it: the
    // set bits (left half) are clear.
    const std::string bitMask = Stream(
        "/Type /XObject /Subtype /Image /Width 8 /Height 6 /ColorSpace /DeviceGray "
        "/BitsPerComponent 1 /Decode [1 0]",
        HalfBits());
    cv::Mat bitMasked = grey.clone();
    bitMasked(cv::Rect(0, 0, 4, kH)).setTo(255);

    struct Case {
        const char* name;
        Bytes pdf;
        cv::Mat expected;
    } cases[] = {
        {"plain", Page(GreyXObject(), kPaint), grey},
        {"decode 1 0", Page(GreyXObject("/Decode [1 0]"), kPaint), inverted},
        {"rotate 90", Page(GreyXObject(), kPaint, 90), r90},
        {"rotate 180", Page(GreyXObject(), kPaint, 180), r180},
        {"rotate 270", Page(GreyXObject(), kPaint, -90), r270},
        {"soft mask", Page(GreyXObject("/SMask 6 0 R"), kPaint, 0, {softMask}), softMasked},
        {"1-bit soft mask decode 1 0", Page(GreyXObject("/SMask 6 0 R"), kPaint, 0, {bitMask}),
         bitMasked},
        {"stencil", Page(stencilImage, kPaint), stencil},
        {"stencil decode 1 0",
         Page(Stream("/Type /XObject /Subtype /Image /Width 8 /Height 6 /ImageMask true "
                     "/Decode [1 0]",
                     HalfBits()),
              kPaint),
         stencilInverted},
        {"explicit stencil mask", Page(GreyXObject("/Mask 6 0 R"), kPaint, 0, {stencilImage}),
         [&] {
             cv::Mat m = grey.clone();
             m(cv::Rect(0, 0, 4, kH)).setTo(255);  // set bits mask the image out
             return m;
         }()},
        {"flipped by its matrix", Page(GreyXObject(), "q -8 0 0 6 8 0 cm /Im0 Do Q"),
         [&] {
             cv::Mat m;
             cv::flip(grey, m, 1);
             return m;
         }()},
        {"paint without area skipped", Page(GreyXObject(), "q 0 0 0 6 0 0 cm /Im0 Do Q " + kPaint),
         grey},
        {"outside the page", Page(GreyXObject(), "q 8 0 0 6 100 100 cm /Im0 Do Q"),
         cv::Mat(kH, kW, CV_8UC1, cv::Scalar(255))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The outside case has nothing to fix its resolution by: render at 72.
        const render_test::Rendering r = render_test::RenderOurs(c.pdf, 0, 72, true);
        ASSERT_EQ(0, r.init);
        ASSERT_EQ(0, r.status);
        ASSERT_EQ(c.expected.size(), r.image.size());
        cv::Mat diff;
        cv::absdiff(r.image, c.expected, diff);
        double worst = 0;
        cv::minMaxLoc(diff, nullptr, &worst);
        EXPECT_LE(worst, 1.0) << "ours\n" << r.image << "\nexpected\n" << c.expected;
    }
}

// The resolution is the finest any painted image needs; a paint without
// area does not count; a tiny paint cannot ask for more than the page pixel
// cap; our own layers count by their rectangles.
TEST(RenderDecompress, ResolutionFromThePaintMatrices) {
    // 2480 x 3508 over a whole A4 page: max(2480 x 72 / 595, 3508 x 72 / 842).
    const std::string a4Image =
        Stream("/Type /XObject /Subtype /Image /Width 2480 /Height 3508 /ImageMask true",
               std::string(310 * 3508, '\xff'));
    struct Case {
        const char* name;
        Bytes pdf;
        uint64_t resolution;  // 0: only the cap is checked
        uint64_t painted;
        uint64_t estimated;
    } cases[] = {
        {"A4 at 300", Page(a4Image, "q 595 0 0 842 0 0 cm /Im0 Do Q", 0, {}, "[0 0 595 842]"),
         300101, 1, 1},
        {"without area", Page(GreyXObject(), "q 0 0 0 6 0 0 cm /Im0 Do Q " + kPaint), 72000, 2, 1},
        // The image's 8 columns run along (0, 6): 8 x 72 / 6.
        {"turned paint", Page(GreyXObject(), "q 0 6 -8 0 8 0 cm /Im0 Do Q"), 96000, 1, 1},
        {"tiny paint", Page(GreyXObject(), "q 0.0001 0 0 0.0001 0 0 cm /Im0 Do Q"), 0, 1, 1},
        // Never drawn, so no resolution of its own: a page at the cap would
        // be hundreds of megabytes of white.
        {"an image of more pixels than the decoder takes",
         Page(Stream("/Type /XObject /Subtype /Image /Width 100000 /Height 100000 "
                     "/ColorSpace /DeviceRGB /BitsPerComponent 8",
                     "x"),
              "q 0.01 0 0 0.01 0 0 cm /Im0 Do Q"),
         1000, 1, 0},
        {"an image its stored bytes cannot fill",
         Page(Stream("/Type /XObject /Subtype /Image /Width 800 /Height 600 "
                     "/ColorSpace /DeviceGray /BitsPerComponent 8",
                     std::string(799 * 600, '\x80')),
              "q 0.01 0 0 0.01 0 0 cm /Im0 Do Q"),
         1000, 1, 0},
        {"a mask of more pixels than the decoder takes",
         Page(GreyXObject("/SMask 6 0 R"), kPaint, 0,
              {Stream("/Type /XObject /Subtype /Image /Width 2147483647 /Height 1 "
                      "/ColorSpace /DeviceGray /BitsPerComponent 8",
                      "x")}),
         1000, 1, 0},
        // Our layers lie one grid step (0.01) inside each edge of their
        // rectangles and are measured by the rectangles: by the page's box,
        // or by a whole number of thousandths of a dpi.
        {"ours, inside the page",
         Page(a4Image, "q 594.98 0 0 841.98 0.01 0.01 cm /Im0 Do Q", 0, {}, "[0 0 595 842]"),
         300101, 1, 1},
        // At 350 dpi: the page box keeps three decimals, the paint two.
        {"ours, inside a page box of more decimals",
         Page(a4Image, "q 510.15 0 0 721.63 0.01 0.01 cm /Im0 Do Q", 0, {},
              "[0 0 510.171 721.646]"),
         350000, 1, 1},
        {"ours, inside a rectangle on the page",
         Page(GreyXObject(), "q 7.98 0 0 5.98 2.01 3.01 cm /Im0 Do Q", 0, {}, "[0 0 20 20]"), 72000,
         1, 1},
        // 8 x 72 / 7.96: widened by the inset it would still be no whole
        // number of thousandths.
        {"another writer's paint",
         Page(GreyXObject(), "q 7.96 0 0 6 2 3 cm /Im0 Do Q", 0, {}, "[0 0 20 20]"), 72362, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened doc(c.pdf);
        long space = 0;
        uint64_t resolution = 0, w = 0, h = 0;
        ASSERT_EQ(0,
                  JPM_PDF_Document_Decompress_Page_Init(doc.handle, &space, &resolution, &w, &h));
        if (c.resolution != 0) {
            EXPECT_EQ(c.resolution, resolution);
        } else {
            EXPECT_LE(w * h, JPM_PDF_RENDER_MAX_PAGE_PIXELS);
            EXPECT_GT(w * h, JPM_PDF_RENDER_MAX_PAGE_PIXELS / 2) << "lowered only to the cap";
        }
        EXPECT_EQ(c.painted, doc.Get(JPM_PDF_DECOMPRESS_IMAGES));
        EXPECT_EQ(c.estimated, doc.Get(JPM_PDF_DECOMPRESS_ESTIMATED));
    }
}

// A page without images: 1 dpi, grey, plain colour, white rows of the page.
TEST(RenderDecompress, PageWithoutImagesIsWhiteAtOneDpi) {
    const Bytes pdf =
        MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"});
    Opened doc(pdf);
    long space = 0;
    uint64_t resolution = 0, w = 0, h = 0;
    ASSERT_EQ(0, JPM_PDF_Document_Decompress_Page_Init(doc.handle, &space, &resolution, &w, &h));
    EXPECT_EQ(30, space);
    EXPECT_EQ(1000u, resolution);
    EXPECT_EQ(9u, w);  // 8.5 inches
    EXPECT_EQ(11u, h);
    EXPECT_EQ(1u, doc.Get(JPM_PDF_DECOMPRESS_PLAIN_COLOUR));
    EXPECT_EQ(0u, doc.Get(JPM_PDF_DECOMPRESS_ICC_FLAGS));
    cv::Mat image(11, 9, CV_8UC1, cv::Scalar(0));
    ASSERT_EQ(0, JPM_PDF_Document_Decompress_Page(doc.handle, render_test::TakeRow, &image));
    EXPECT_EQ(0, cv::countNonZero(255 - image));
}

// Colour images make the page sRGB; a palette maps through its colours.
TEST(RenderDecompress, ColourAndPaletteImages) {
    std::string rgb;
    for (int i = 0; i < kW * kH; ++i) rgb += std::string("\xff\x00\x00", 3);
    std::string indices;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) indices += static_cast<char>(x < 4 ? 0 : 1);
    struct Case {
        const char* name;
        std::string image;
        cv::Vec3b left, right;
    } cases[] = {
        {"DeviceRGB",
         Stream("/Type /XObject /Subtype /Image /Width 8 /Height 6 /ColorSpace /DeviceRGB "
                "/BitsPerComponent 8",
                rgb),
         {255, 0, 0},
         {255, 0, 0}},
        {"Indexed",
         Stream("/Type /XObject /Subtype /Image /Width 8 /Height 6 /ColorSpace [/Indexed "
                "/DeviceRGB 1 <00FF0000 00FF>] /BitsPerComponent 8",
                indices),
         {0, 255, 0},
         {0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const render_test::Rendering r = render_test::RenderOurs(Page(c.image, kPaint), 0);
        ASSERT_EQ(0, r.status);
        ASSERT_EQ(3, r.image.channels());
        EXPECT_EQ(72000u, r.resolution);
        EXPECT_EQ(c.left, r.image.at<cv::Vec3b>(3, 1));
        EXPECT_EQ(c.right, r.image.at<cv::Vec3b>(3, 6));
        // In grey: (306 R + 601 G + 117 B) >> 10.
        const render_test::Rendering g = render_test::RenderOurs(Page(c.image, kPaint), 0, 0, true);
        ASSERT_EQ(0, g.status);
        const cv::Vec3b v = c.right;
        EXPECT_EQ((306 * v[0] + 601 * v[1] + 117 * v[2]) >> 10, g.image.at<unsigned char>(3, 6));
    }
}

// The property table and the region checks, through the document handle.
TEST(RenderDecompress, PropertiesAndRegion) {
    Opened doc(Page(GreyXObject(), kPaint, 90));
    JPM_PDF_Decompress_Region_S region{};
    EXPECT_EQ(-312, JPM_PDF_Document_Decompress_Get_Region(doc.handle, &region));
    EXPECT_EQ(-312, JPM_PDF_Document_Decompress_Set_Property(doc.handle, 8205, 0));
    long space = 0;
    uint64_t resolution = 0, w = 0, h = 0;
    ASSERT_EQ(0, JPM_PDF_Document_Decompress_Page_Init(doc.handle, &space, &resolution, &w, &h));
    // Rotated a quarter turn: the region is the page's height across.
    EXPECT_EQ(6u, w);
    EXPECT_EQ(8u, h);
    EXPECT_EQ(8u, doc.Get(JPM_PDF_DECOMPRESS_WIDTH));
    EXPECT_EQ(6u, doc.Get(JPM_PDF_DECOMPRESS_HEIGHT));
    EXPECT_EQ(1u, doc.Get(JPM_PDF_DECOMPRESS_ORIENTATION));
    EXPECT_EQ(2u, doc.Get(JPM_PDF_DECOMPRESS_ICC_MODE));
    EXPECT_EQ(1u, doc.Get(JPM_PDF_DECOMPRESS_SKIP));
    EXPECT_EQ(1u, doc.Get(JPM_PDF_DECOMPRESS_INTERPOLATION));
    struct Set {
        long id;
        uint64_t value;
        long status;
    } sets[] = {
        {8204, 2, -99}, {8204, 3, -4}, {8204, 1, 0},  {8204, 0, 0},  {8202, 50, -4},
        {8202, 40, 0},  {8202, 30, 0}, {8203, 4, -4}, {8205, 2, -4}, {8213, 2, -4},
        {8213, 0, 0},   {8206, 1, -3}, {8210, 1, -3}, {8214, 0, -3}, {8200, 0, -3},
    };
    for (const Set& s : sets)
        EXPECT_EQ(s.status, JPM_PDF_Document_Decompress_Set_Property(doc.handle, s.id, s.value))
            << s.id << " = " << s.value;
    uint64_t value = 0;
    EXPECT_EQ(-3, JPM_PDF_Document_Decompress_Get_Property(doc.handle, 8214, &value));
    EXPECT_EQ(0u, doc.Get(JPM_PDF_DECOMPRESS_ICC_MODE));

    const JPM_PDF_Decompress_Region_S whole{0, 6, 0, 8};
    const JPM_PDF_Decompress_Region_S refused[] = {
        {0, 7, 0, 8},  // x1 beyond the turned page's width
        {0, 6, 0, 9},  // y1 beyond
        {4, 4, 0, 8},  // empty
        {5, 2, 0, 8},  // reversed
    };
    for (const auto& bad : refused) {
        EXPECT_EQ(-19, JPM_PDF_Document_Decompress_Set_Region(doc.handle, &bad));
        ASSERT_EQ(0, JPM_PDF_Document_Decompress_Get_Region(doc.handle, &region));
        EXPECT_EQ(whole.x1, region.x1) << "the old region stays";
        EXPECT_EQ(whole.y1, region.y1);
    }
    // A part of the page renders as the same part of the whole rendering.
    const JPM_PDF_Decompress_Region_S part{1, 5, 2, 7};
    ASSERT_EQ(0, JPM_PDF_Document_Decompress_Set_Region(doc.handle, &part));
    ASSERT_EQ(0, JPM_PDF_Document_Decompress_Set_Property(doc.handle, 8202, 30));
    cv::Mat image(5, 4, CV_8UC1);
    ASSERT_EQ(0, JPM_PDF_Document_Decompress_Page(doc.handle, render_test::TakeRow, &image));
    cv::Mat turned;
    cv::rotate(GreyImage(), turned, cv::ROTATE_90_CLOCKWISE);
    cv::Mat diff;
    cv::absdiff(image, turned(cv::Rect(1, 2, 4, 5)), diff);
    double worst = 0;
    cv::minMaxLoc(diff, nullptr, &worst);
    EXPECT_LE(worst, 1.0) << image << "\n" << turned;
    EXPECT_EQ(1u, doc.Get(JPM_PDF_DECOMPRESS_DRAWN));
    EXPECT_EQ(-85, JPM_PDF_Document_Decompress_Page(doc.handle, nullptr, nullptr));
    // A page change drops the decompressor.
    ASSERT_EQ(0, JPM_PDF_Document_Set_Page(doc.handle, 0));
    EXPECT_EQ(nullptr, doc.handle->decompressor);
    EXPECT_EQ(-312, JPM_PDF_Document_Decompress_Page(doc.handle, render_test::TakeRow, &image));
}

// With the skip flag an image that cannot be decoded is left out (white);
// without it the rendering ends with the decoder's status.
TEST(RenderDecompress, SkipFlagAndUndecodableImages) {
    const Bytes cmyk =
        Page(Stream("/Type /XObject /Subtype /Image /Width 8 /Height 6 /ColorSpace /DeviceCMYK "
                    "/BitsPerComponent 8",
                    std::string(8 * 6 * 4, '\x40')),
             kPaint);
    const Bytes damaged =
        Page(Stream("/Type /XObject /Subtype /Image /Width 8 /Height 6 /ColorSpace /DeviceGray "
                    "/BitsPerComponent 8 /Filter /FlateDecode",
                    "not zlib data"),
             kPaint);
    for (const Bytes* pdf : {&cmyk, &damaged}) {
        Opened doc(*pdf);
        long space = 0;
        uint64_t resolution = 0, w = 0, h = 0;
        ASSERT_EQ(0,
                  JPM_PDF_Document_Decompress_Page_Init(doc.handle, &space, &resolution, &w, &h));
        cv::Mat image(static_cast<int>(h), static_cast<int>(w), CV_8UC1, cv::Scalar(0));
        ASSERT_EQ(0, JPM_PDF_Document_Decompress_Page(doc.handle, render_test::TakeRow, &image));
        EXPECT_EQ(0, cv::countNonZero(255 - image)) << "left out: white";
        EXPECT_EQ(0u, doc.Get(JPM_PDF_DECOMPRESS_DRAWN));
        ASSERT_EQ(0, JPM_PDF_Document_Decompress_Set_Property(doc.handle, 8205, 0));
        EXPECT_NE(0, JPM_PDF_Document_Decompress_Page(doc.handle, render_test::TakeRow, &image));
    }
}

}  // namespace

namespace {

using engine_test::LastError;

// Images whose sizes, data or palettes do not hold together end the
// rendering with a clear status (skip flag off), told to the listener with
// the image and what in it is wrong, and allocate nothing huge.
TEST(RenderDecompress, UntrustedImagesAreRefused) {
    const std::string image = "/Type /XObject /Subtype /Image ";
    struct Case {
        const char* name;
        std::string xobject;
        long status;
        const char* told;
    } cases[] = {
        {"10^10 pixels declared",
         Stream(image + "/Width 100000 /Height 100000 /ColorSpace /DeviceGray /BitsPerComponent 8",
                GreySamples()),
         JPM_ERROR_IMAGE_TOO_LARGE,
         "Image 5: its 100000 x 100000 pixels are more than the engine decodes (at most "
         "268435456 pixels)."},
        {"data shorter than the image",
         Stream(image + "/Width 8 /Height 6 /ColorSpace /DeviceGray /BitsPerComponent 8",
                "0123456789"),
         -27, "Page 1: image 5 cannot be drawn: its data is shorter than its rows."},
        {"palette index above the highest",
         Stream(image + "/Width 8 /Height 6 /ColorSpace [/Indexed /DeviceGray 1 <00FF>] "
                        "/BitsPerComponent 8",
                std::string(48, '\x05')),
         -13, "Page 1: image 5 cannot be drawn: a sample of it lies beyond its palette."},
        {"LZW",
         Stream(image + "/Width 8 /Height 6 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                        "/Filter /LZWDecode",
                GreySamples()),
         -324,
         "Page 1: image 5 cannot be drawn: its filters are not ones the engine decodes, or its "
         "stream is empty."},
        {"ASCIIHex before Flate",
         Stream(image + "/Width 8 /Height 6 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                        "/Filter [/ASCIIHexDecode /FlateDecode]",
                "00>"),
         -324,
         "Page 1: image 5 cannot be drawn: its filters are not ones the engine decodes, or its "
         "stream is empty."},
        {"4 bits",
         Stream(image + "/Width 8 /Height 6 /ColorSpace /DeviceGray /BitsPerComponent 4",
                std::string(24, '\x12')),
         -322,
         "Page 1: image 5 cannot be drawn: its colour space or bit depth is not one the engine "
         "decodes."},
        {"damaged Flate",
         Stream(image + "/Width 8 /Height 6 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                        "/Filter /FlateDecode",
                "x\x9c garbage"),
         -52, "Page 1: image 5 cannot be drawn: its data is damaged and does not decode."},
        {"Indexed with an inverted Decode",
         Stream(image + "/Width 8 /Height 6 /ColorSpace [/Indexed /DeviceGray 1 <00FF>] "
                        "/BitsPerComponent 8 /Decode [1 0]",
                std::string(48, '\x01')),
         -40,
         "Page 1: image 5 cannot be drawn: it is an Indexed image with a Decode array other "
         "than the palette's own."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LastError heard;
        Opened doc(Page(c.xobject, kPaint), &heard.data);
        long space = 0;
        uint64_t resolution = 0, w = 0, h = 0;
        ASSERT_EQ(0,
                  JPM_PDF_Document_Decompress_Page_Init(doc.handle, &space, &resolution, &w, &h));
        ASSERT_EQ(0, JPM_PDF_Document_Decompress_Set_Property(doc.handle, 8205, 0));
        ASSERT_EQ(0, JPM_PDF_Document_Decompress_Set_Property(doc.handle, 8201, 72000));
        const JPM_PDF_Decompress_Region_S region{0, 8, 0, 6};
        ASSERT_EQ(0, JPM_PDF_Document_Decompress_Set_Region(doc.handle, &region));
        cv::Mat out(6, 8, space == 40 ? CV_8UC3 : CV_8UC1);
        EXPECT_EQ(c.status,
                  JPM_PDF_Document_Decompress_Page(doc.handle, render_test::TakeRow, &out));
        EXPECT_EQ(c.told, heard.text);
        EXPECT_EQ(c.status, heard.status);
    }
}

// A page the page tree counts but whose Kids do not lead to it fails with the
// index status, told with its number; a page beyond the count stays silent,
// as callers end their loops on it.
TEST(RenderDecompress, APageCountedButNotReachableIsToldWithItsNumber) {
    const Bytes pdf = MakePdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids 7 /Count 1 >>",
    });
    for (uint64_t page : {0u, 1u}) {
        SCOPED_TRACE(page);
        LastError heard;
        Opened doc(pdf, &heard.data);
        ASSERT_EQ(0, JPM_PDF_Document_Set_Page(doc.handle, page));
        long space = 0;
        uint64_t resolution = 0, w = 0, h = 0;
        EXPECT_EQ(-5,
                  JPM_PDF_Document_Decompress_Page_Init(doc.handle, &space, &resolution, &w, &h));
        EXPECT_EQ(page == 0 ? "Page 1: the page tree's Count is 1, but its Kids entries do not "
                              "lead to this page."
                            : "",
                  heard.text);
    }
}

// Every allocation of opening, preparing and rendering a page with a soft
// mask and an explicit stencil is refused in turn: each run fails with a
// status and leaves nothing allocated.
TEST(RenderDecompress, RefusedAllocationsLeaveNothingBehind) {
    std::string softMask;
    for (int y = 0; y < kH; ++y) softMask += std::string(4, '\xff') + std::string(4, '\0');
    const Bytes pdf = MakePdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 8 6] /Resources << /XObject << /Im0 5 0 R "
        "/Im1 7 0 R >> >> /Contents 4 0 R >>",
        Stream("", kPaint + " q 8 0 0 6 0 0 cm /Im1 Do Q"),
        GreyXObject("/SMask 6 0 R"),
        Stream("/Type /XObject /Subtype /Image /Width 8 /Height 6 /ColorSpace /DeviceGray "
               "/BitsPerComponent 8",
               softMask),
        GreyXObject("/Mask 8 0 R"),
        Stream("/Type /XObject /Subtype /Image /Width 8 /Height 6 /ImageMask true", HalfBits()),
    });
    paperon::test::SweepAllocationFailures([&](paperon::test::CountingAllocator& allocator) {
        pdfdoc_test::ByteReader reader{pdf};
        JPM_Handle_PDF_Document_S* handle = nullptr;
        long status =
            JPM_PDF_Document_Start_Ext(&handle, paperon::test::CountingAllocator::alloc, &allocator,
                                       paperon::test::CountingAllocator::free, &allocator,
                                       pdfdoc_test::ByteReader::Read, &reader, 20);
        if (status == 0 && handle == nullptr) status = -72;
        long space = 0;
        uint64_t resolution = 0, w = 0, h = 0;
        if (status == 0)
            status = JPM_PDF_Document_Decompress_Page_Init(handle, &space, &resolution, &w, &h);
        if (status == 0) status = JPM_PDF_Document_Decompress_Set_Property(handle, 8205, 0);
        cv::Mat out(6, 8, CV_8UC1);
        if (status == 0)
            status = JPM_PDF_Document_Decompress_Page(handle, render_test::TakeRow, &out);
        if (handle != nullptr) JPM_PDF_Document_End(&handle);
        return status;
    });
}

}  // namespace

namespace {

unsigned long CollectJbig2(const unsigned char* buffer, unsigned long offset, unsigned long size,
                           void* param) {
    auto* out = static_cast<Bytes*>(param);
    if (out->size() < offset + size) out->resize(offset + size);
    std::memcpy(out->data() + offset, buffer, size);
    return size;
}

// A text page coded by the JBIG2 codec with a symbol dictionary into a PDF
// of its own (an image with JBIG2Globals) renders bit for bit as the page
// that was coded, and as mutool draws it.
TEST(RenderDecompress, Jbig2PageWithSymbolDictionary) {
    cv::Mat grey =
        cv::imread(paperon::test::testdata("scans/dev03_kant_aufklaerung_1784_0017.tif").string(),
                   cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(grey.empty());
    const cv::Mat text = grey(cv::Rect(200, 300, 640, 400)) < 128;  // 255 where black
    const unsigned long width = static_cast<unsigned long>(text.cols);
    const unsigned long stride = (width + 7) / 8;
    std::vector<unsigned char> rows(stride * static_cast<size_t>(text.rows), 0);
    for (int y = 0; y < text.rows; ++y)
        for (int x = 0; x < text.cols; ++x)
            if (text.at<unsigned char>(y, x) != 0) rows[y * stride + x / 8] |= 0x80 >> (x % 8);
    auto allocate = [](unsigned long size, void*) -> void* { return std::malloc(size); };
    auto release = [](void* pointer, void*) -> long {
        std::free(pointer);
        return 0;
    };
    JB2_Handle_Compress compress = nullptr;
    ASSERT_EQ(0,
              JB2_Compress_Start(&compress, allocate, nullptr, release, nullptr, nullptr, nullptr));
    ASSERT_EQ(0, JB2_Compress_Set_Property(compress, JB2_PROP_COMPRESS_WIDTH, width));
    ASSERT_EQ(0, JB2_Compress_Set_Property(compress, JB2_PROP_COMPRESS_HEIGHT,
                                           static_cast<unsigned long>(text.rows)));
    ASSERT_EQ(0, JB2_Compress_Set_Property(compress, JB2_PROP_COMPRESS_SYMBOL_MATCHING,
                                           JB2_SYMBOL_MATCHING_CLASS_BASED));
    for (int y = 0; y < text.rows; ++y)
        ASSERT_EQ(0, JB2_Compress_Line(compress, rows.data() + y * stride));
    JB2_Handle_Document document = nullptr;
    ASSERT_EQ(0, JB2_Compress_End(&compress, &document));
    Bytes pdf;
    ASSERT_EQ(0, JB2_Document_Export_Document(document, CollectJbig2, &pdf, JB2_EXPORT_PDF_FILE));
    JB2_Document_End(&document);

    paperon::test::ScopedTempDir dir;
    const std::string path = dir.file("jbig2.pdf");
    paperon::test::writeFile(path, pdf);
    // The codec writes the globals stream even when it is empty, which the
    // decoder once refused.
    ASSERT_NE(std::string::npos,
              pdfdoc_test::RunTool("qpdf --qdf '" + path + "' - | grep -a JBIG2Globals")
                  .find("JBIG2Globals"));
    const render_test::Rendering r = render_test::RenderOurs(pdf, 0);
    ASSERT_EQ(0, r.status);
    EXPECT_EQ(1u, r.drawn);
    ASSERT_EQ(text.size(), r.image.size());
    EXPECT_EQ(0, cv::countNonZero(r.image != (255 - text))) << "the coded page, bit for bit";
    const cv::Mat mupdf = render_test::RenderPeer("mutool", path, 1, 72, dir.file("m"), r.image);
    EXPECT_EQ(99.0, render_test::Measure(r.image, mupdf).exact);
}

}  // namespace
