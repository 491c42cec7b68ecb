// What the scan tests read of a rendered page: the grey level of its paper.
#pragma once

#include <algorithm>
#include <iterator>
#include <opencv2/imgcodecs.hpp>
#include <string>

namespace paperon::test {

// The commonest grey level of the page rendered into `rendering`: its paper;
// -1 when the file does not read.
inline int paperLevel(std::string const& rendering) {
    cv::Mat page = cv::imread(rendering, cv::IMREAD_GRAYSCALE);
    if (page.empty()) return -1;
    int counts[256] = {};
    for (int y = 0; y < page.rows; ++y)
        for (int x = 0; x < page.cols; ++x) ++counts[page.at<uchar>(y, x)];
    return static_cast<int>(std::max_element(std::begin(counts), std::end(counts)) - counts);
}

}  // namespace paperon::test
