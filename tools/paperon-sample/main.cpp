// paperon-sample OUT.jpg: draws a synthetic photograph of a printed page lying
// on a darker table, seen slightly in perspective, and writes it as JPEG. The
// page's four corners (top-left, top-right, bottom-right, bottom-left) are
// printed so later steps can be checked against them.
#include <cstring>
#include <iostream>
#include <opencv2/imgproc.hpp>
#include <random>

#include "common/Exception.h"
#include "common/OpenCVImage.h"

namespace {

constexpr int kPhotoWidth = 1600;
constexpr int kPhotoHeight = 1200;
constexpr int kPageWidth = 850;  // A4 proportions
constexpr int kPageHeight = 1202;

// A flat page: white paper with a heading and paragraphs of text-like strokes.
cv::Mat drawPage(std::mt19937& rng) {
    cv::Mat page(kPageHeight, kPageWidth, CV_8UC3, cv::Scalar(246, 244, 240));
    std::uniform_int_distribution<int> wordLength(18, 70);
    std::uniform_int_distribution<int> ink(20, 60);
    int y = 90;
    cv::rectangle(page, cv::Rect(80, y, 420, 26), cv::Scalar(30, 30, 40), cv::FILLED);
    y += 80;
    while (y < kPageHeight - 100) {
        for (int line = 0; line < 6 && y < kPageHeight - 100; ++line, y += 30) {
            int x = 80;
            int end = line == 5 ? 420 : kPageWidth - 80;
            while (x < end) {
                int w = std::min(wordLength(rng), end - x);
                int c = ink(rng);
                cv::rectangle(page, cv::Rect(x, y, w, 12), cv::Scalar(c, c, c + 10), cv::FILLED);
                x += w + 12;
            }
        }
        y += 30;  // paragraph gap
    }
    return page;
}

// A dark wooden-looking table: a vertical gradient with grain and noise.
cv::Mat drawTable() {
    cv::Mat table(kPhotoHeight, kPhotoWidth, CV_8UC3);
    for (int r = 0; r < kPhotoHeight; ++r) {
        double t = double(r) / kPhotoHeight;
        double grain = 8.0 * std::sin(r * 0.09) + 5.0 * std::sin(r * 0.023);
        cv::Scalar colour(70 + 30 * t + grain, 52 + 20 * t + grain, 38 + 12 * t + grain);
        table.row(r).setTo(colour);
    }
    cv::Mat noise(table.size(), CV_8UC3);
    cv::randn(noise, 0, 6);
    cv::add(table, noise, table);
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << "usage: paperon-sample OUT.jpg\n\n"
                     "Draws a synthetic photo of a printed page on a darker table, writes it\n"
                     "as OUT.jpg (or .png, by the extension) and prints the page's corners.\n";
        return 0;
    }
    if (argc != 2 || argv[1][0] == '-') {
        std::cerr << "usage: paperon-sample OUT.jpg\n";
        return 2;
    }
    std::mt19937 rng(20261216);
    cv::Mat page = drawPage(rng);
    cv::Mat photo = drawTable();

    const cv::Point2f pageCorners[4] = {
        {0, 0}, {kPageWidth, 0}, {kPageWidth, kPageHeight}, {0, kPageHeight}};
    const cv::Point2f photoCorners[4] = {{468, 112}, {1148, 158}, {1204, 1090}, {402, 1062}};
    cv::Mat warp = cv::getPerspectiveTransform(pageCorners, photoCorners);
    cv::Mat mask(page.size(), CV_8UC1, cv::Scalar(255)), warpedMask;
    cv::warpPerspective(page, page, warp, photo.size(), cv::INTER_LINEAR);
    cv::warpPerspective(mask, warpedMask, warp, photo.size(), cv::INTER_LINEAR);
    page.copyTo(photo, warpedMask);
    cv::GaussianBlur(photo, photo, cv::Size(3, 3), 0.8);

    try {
        // The picture above is drawn in R, G, B order, as the image model holds it.
        Kelvane::Mobile::detail::OpenCVImage image(photo, Kelvane::Mobile::Colorspace::RGB);
        image.save(argv[1]);
    } catch (const Kelvane::Mobile::Exception& e) {
        std::cerr << "paperon-sample: " << e.what() << '\n';
        return 1;
    } catch (const cv::Exception& e) {
        std::cerr << "paperon-sample: cannot write " << argv[1] << ": " << e.err << '\n';
        return 1;
    }
    std::cout << "wrote " << argv[1] << " (" << kPhotoWidth << " x " << kPhotoHeight
              << ")\ncorners:";
    for (const cv::Point2f& p : photoCorners) std::cout << ' ' << p.x << ',' << p.y;
    std::cout << '\n';
    return 0;
}
