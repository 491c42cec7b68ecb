// The detector's hand-written edge and gradient kernels.
#pragma once

#include <opencv2/core.hpp>

namespace Kelvane::Mobile::Imaging {

namespace Math {
// Shannon entropy (natural log) of the first channel's 256-bin histogram:
// 0 for a flat image, at most ln 256.
double calculateEntropy(cv::Mat const& matrix);
}  // namespace Math

// Edge threshold for a channel of that entropy: 100 down to 70 for flat
// channels (entropy 2 to 4), 30 rising to about 53 for busy ones.
int edgeThresholdForEntropy(float entropy);

// Turns `image` into a binary edge map (0 or 255, thinned, zero border) and
// writes |dx| + |dy| central differences, saturated, into `gradient`.
// Pixels are walked as one row-major array, so row ends see the neighbouring
// rows' end pixels. REQUIRES: both single-channel 8-bit, same size, continuous;
// throws InvalidArgumentException otherwise.
void horizontalVerticalGradient(cv::Mat& image, cv::Mat& gradient, float entropy);

}  // namespace Kelvane::Mobile::Imaging
