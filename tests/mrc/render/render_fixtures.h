// What the rendering tests share: a PDF rendered through the document
// handle's decompressor, a peer's rendering, and the distance between two
// renderings that tolerates the peers' resampling.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "mrc/handles.h"
#include "mrc/pdf_render.h"
#include "pdfdoc/engine_listeners.h"
#include "pdfdoc/pdfdoc_fixtures.h"
#include "test_support.h"

namespace render_test {

using pdfdoc_test::Bytes;

struct Rendering {
    long status = 0;
    long init = 0;
    cv::Mat image;  // RGB or grey
    uint64_t resolution = 0;
    uint64_t drawn = 0;
};

inline long TakeRow(const unsigned char* line, uint64_t, uint64_t last, uint64_t row, uint64_t,
                    uint64_t count, void* param) {
    auto* image = static_cast<cv::Mat*>(param);
    if (row >= static_cast<uint64_t>(image->rows) || count != static_cast<uint64_t>(image->cols) ||
        static_cast<int>(last + 1) != image->channels())
        return -1000;
    std::memcpy(image->ptr(static_cast<int>(row)), line, count * (last + 1));
    return 0;
}

// Page `page` (0-based) of the file through the document handle; dpi 0 keeps
// the resolution the decompressor chose.
inline Rendering RenderOurs(const Bytes& file, uint64_t page, uint64_t dpi = 0, bool grey = false) {
    Rendering r;
    pdfdoc_test::ByteReader reader{file};
    JPM_Handle_PDF_Document_S* handle = nullptr;
    r.init = JPM_PDF_Document_Start_Ext(&handle, nullptr, nullptr, nullptr, nullptr,
                                        pdfdoc_test::ByteReader::Read, &reader, 20);
    if (r.init != 0) return r;
    long space = 0;
    uint64_t w = 0, h = 0;
    JPM_PDF_Document_Set_Page(handle, page);
    r.init = JPM_PDF_Document_Decompress_Page_Init(handle, &space, &r.resolution, &w, &h);
    // A failing image fails the rendering instead of leaving a white page.
    if (r.init == 0)
        r.init = JPM_PDF_Document_Decompress_Set_Property(handle, JPM_PDF_DECOMPRESS_SKIP, 0);
    if (r.init == 0 && dpi != 0) {
        r.resolution = dpi * 1000;
        r.init = JPM_PDF_Document_Decompress_Set_Property(handle, JPM_PDF_DECOMPRESS_RESOLUTION,
                                                          r.resolution);
        uint64_t pw = 0, ph = 0, orientation = 0;
        JPM_PDF_Document_Decompress_Get_Property(handle, JPM_PDF_DECOMPRESS_WIDTH, &pw);
        JPM_PDF_Document_Decompress_Get_Property(handle, JPM_PDF_DECOMPRESS_HEIGHT, &ph);
        JPM_PDF_Document_Decompress_Get_Property(handle, JPM_PDF_DECOMPRESS_ORIENTATION,
                                                 &orientation);
        const bool turned = orientation == 1 || orientation == 3;
        w = turned ? ph : pw;
        h = turned ? pw : ph;
        JPM_PDF_Decompress_Region_S region{0, w, 0, h};
        if (r.init == 0) r.init = JPM_PDF_Document_Decompress_Set_Region(handle, &region);
    }
    if (r.init == 0 && grey) {
        r.init =
            JPM_PDF_Document_Decompress_Set_Property(handle, JPM_PDF_DECOMPRESS_COLOURSPACE, 30);
        space = 30;
    }
    if (r.init == 0) {
        r.image.create(static_cast<int>(h), static_cast<int>(w), space == 40 ? CV_8UC3 : CV_8UC1);
        r.status = JPM_PDF_Document_Decompress_Page(handle, TakeRow, &r.image);
        JPM_PDF_Document_Decompress_Get_Property(handle, JPM_PDF_DECOMPRESS_DRAWN, &r.drawn);
    }
    JPM_PDF_Document_End(&handle);
    return r;
}

// Page 1 of `pdf` drawn with undecodable images ending the page (the skip
// flag off), which must fail; `texts` hears the document's errors.
inline void DrawFailingPage(const std::string& pdf, engine_test::HeardTexts* texts) {
    Bytes bytes(pdf.begin(), pdf.end());
    pdfdoc_test::ByteReader reader{bytes};
    JPM_Handle_PDF_Document_S* handle = nullptr;
    ASSERT_EQ(0, JPM_PDF_Document_Start_Heard(&handle, nullptr, nullptr, nullptr, nullptr,
                                              pdfdoc_test::ByteReader::Read, &reader, 0, 20,
                                              &texts->data));
    long space = 0;
    uint64_t resolution = 0, w = 0, h = 0;
    EXPECT_EQ(0, JPM_PDF_Document_Decompress_Page_Init(handle, &space, &resolution, &w, &h));
    EXPECT_EQ(0, JPM_PDF_Document_Decompress_Set_Property(handle, 8205, 0));
    cv::Mat out(static_cast<int>(h), static_cast<int>(w), space == 40 ? CV_8UC3 : CV_8UC1);
    EXPECT_NE(0, JPM_PDF_Document_Decompress_Page(handle, TakeRow, &out));
    EXPECT_EQ(0, JPM_PDF_Document_End(&handle));
}

// A peer's rendering of page `page` (1-based) at `dpi` in the colours of
// `like` (RGB or grey). `tool` is "pdftoppm", "mutool" or "gs".
inline cv::Mat RenderPeer(const std::string& tool, const std::string& pdf, int page, double dpi,
                          const std::string& stem, const cv::Mat& like) {
    const std::string png = stem + ".png";
    char r[32];
    std::snprintf(r, sizeof r, "%.4f", dpi);
    if (tool == "pdftoppm") {
        pdfdoc_test::RunTool("pdftoppm -r " + std::string(r) + " -f " + std::to_string(page) +
                             " -l " + std::to_string(page) + " -png -singlefile '" + pdf + "' '" +
                             stem + "'");
    } else if (tool == "gs") {
        pdfdoc_test::RunTool("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r" + std::string(r) +
                             " -dFirstPage=" + std::to_string(page) + " -dLastPage=" +
                             std::to_string(page) + " -sOutputFile='" + png + "' '" + pdf + "'");
    } else {
        pdfdoc_test::RunTool("mutool draw -q -r " + std::string(r) + " -o '" + png + "' '" + pdf +
                             "' " + std::to_string(page));
    }
    cv::Mat bgr = cv::imread(png, cv::IMREAD_COLOR);
    EXPECT_FALSE(bgr.empty()) << tool << " drew nothing for " << pdf;
    cv::Mat out;
    if (!bgr.empty())
        cv::cvtColor(bgr, out, like.channels() == 3 ? cv::COLOR_BGR2RGB : cv::COLOR_BGR2GRAY);
    return out;
}

// How far our rendering is from a peer's. pdftoppm resamples an image that
// covers a page of fractional pixel size with its own filter (about half a
// pixel of shift and a 2 x 2 average at one image pixel per output pixel),
// which on text at full resolution alone costs 20 dB. Both renderings are
// therefore compared after a Gaussian blur of sigma 1.5 pixels: a half-pixel
// shift of a black-white edge then moves a sample by at most about 35 levels
// and a one-pixel line by a little more, while a flip, inversion, wrong
// colour, misplacement by a few pixels or a missing mask moves large areas
// by far more. `psnr` and `worst` (the largest difference of one sample) are
// taken after the blur; `exact` is the plain PSNR, for mutool, which samples
// an image at one pixel per output pixel as we do.
struct Distance {
    double psnr = 0;
    int worst = 255;
    double exact = 0;
};

inline double Psnr(const cv::Mat& a, const cv::Mat& b) {
    const double n = cv::norm(a, b, cv::NORM_L2SQR) / static_cast<double>(a.total() * a.channels());
    return n == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / n);
}

inline Distance Measure(const cv::Mat& ours, const cv::Mat& peer) {
    Distance d;
    // Sizes may differ by the peer's rounding of the page's last pixel.
    const int rows = std::min(ours.rows, peer.rows);
    const int cols = std::min(ours.cols, peer.cols);
    EXPECT_LE(std::abs(ours.rows - peer.rows), 1);
    EXPECT_LE(std::abs(ours.cols - peer.cols), 1);
    if (rows < 3 || cols < 3 || ours.type() != peer.type()) return d;
    const cv::Mat a = ours(cv::Rect(0, 0, cols, rows));
    const cv::Mat b = peer(cv::Rect(0, 0, cols, rows));
    d.exact = Psnr(a, b);
    cv::Mat ba, bb, diff;
    cv::GaussianBlur(a, ba, cv::Size(0, 0), 1.5);
    cv::GaussianBlur(b, bb, cv::Size(0, 0), 1.5);
    d.psnr = Psnr(ba, bb);
    cv::absdiff(ba, bb, diff);
    double worst = 0;
    cv::minMaxLoc(diff.reshape(1), nullptr, &worst);
    d.worst = static_cast<int>(worst);
    return d;
}

}  // namespace render_test
