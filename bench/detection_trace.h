// Step-by-step account of one detection, for the benchmark's --trace.
#pragma once

#include <opencv2/core.hpp>
#include <string>

#include "scene/scene.h"

namespace paperon::bench {

// `frame` is the RGB frame handed to the detector (already scaled to a
// longer side of `size`); `truth` the page's corners in a photo of `photo`
// pixels. Prints, to standard output, what each step kept of the true page.
// With a `dumpStem`, the edge map with the true page drawn over it in red is
// written to dumpStem + "-edges.png".
void traceDetection(cv::Mat const& frame, paperon::scene::Corners const& truth, cv::Size photo,
                    int size, std::string const& dumpStem = "");

}  // namespace paperon::bench
