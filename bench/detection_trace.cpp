// Replays one detection step by step with the detector's own public pieces
// (entropy, edge kernel, morphology, Hough rows, line groups, box matcher),
// checks that the replay ends where the detector does, and names the first
// step that lost the true page:
//   edges   - a true side has little edge along it (edge threshold vs. step);
//   hough   - no Hough segment lies on a true side;
//   halves  - every segment on a side crosses the middle and is dropped;
//   cap     - the side's segments are not among the heaviest kept per side;
//   corners - no box of true-side lines passes the corner cosine test;
//   score   - a box of the true lines is built but another box scores higher.
#include "detection_trace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/OpenCVImage.h"
#include "imaging/BoxMatcher.h"
#include "imaging/EdgeGradient.h"
#include "imaging/HoughLineDetector.h"
#include "imaging/LineEvaluator.h"
#include "imaging/Morphology.h"

namespace paperon::bench {
namespace {

using Kelvane::Mobile::Colorspace;
using Kelvane::Mobile::detail::OpenCVImage;
using namespace Kelvane::Mobile::Imaging;
using paperon::scene::Corners;

const char* kSideNames[4] = {"top", "right", "bottom", "left"};
const char* kGroupNames[5] = {"top", "bottom", "left", "right", "dropped"};

struct Maps {
    cv::Mat edges, gradients;
};

// The detector's preprocessing with its default settings: per channel, an
// equalisation below entropy 4 (unless `equalise` is off, to see what it
// costs), one 9 x 9 closing, the edge kernel.
Maps edgeMaps(cv::Mat const& scaled, cv::Mat const& truthMask, bool equalise, bool& equalised) {
    Maps maps;
    equalised = false;
    Dilate dilate(9, 1);
    Erode erode(9, 1);
    for (int c = 0; c < std::min(scaled.channels(), 3); ++c) {
        cv::Mat channel;
        cv::extractChannel(scaled, channel, c);
        float entropy = static_cast<float>(Math::calculateEntropy(channel));
        bool equalising = equalise && entropy < 4.0f;
        if (equalising) cv::equalizeHist(channel, channel);
        equalised = equalised || equalising;
        // The grey step across the page's border in this channel.
        cv::Mat ring, inner;
        cv::dilate(truthMask, ring, cv::Mat(), {-1, -1}, 3);
        cv::erode(truthMask, inner, cv::Mat(), {-1, -1}, 3);
        double outside = cv::mean(channel, ring - truthMask)[0];
        double inside = cv::mean(channel, truthMask - inner)[0];
        auto image = std::make_shared<OpenCVImage>(channel.clone(), Colorspace::Gray);
        cv::Mat gradient = image->mat().clone();
        dilate.transform(image);
        erode.transform(image);
        horizontalVerticalGradient(image->mat(), gradient, entropy);
        std::printf(
            "  channel %d: entropy %.2f%s, edge threshold %d (on 2 x step), border step %.1f\n", c,
            entropy, equalising ? " (equalised)" : "", edgeThresholdForEntropy(entropy),
            std::fabs(inside - outside));
        if (c == 0) {
            maps.edges = image->mat().clone();
            maps.gradients = gradient;
        } else {
            cv::add(maps.edges, image->mat(), maps.edges);
            cv::add(maps.gradients, gradient, maps.gradients);
        }
    }
    return maps;
}

double distanceToLine(cv::Point2f p, cv::Point2f a, cv::Point2f b) {
    cv::Point2f d = b - a;
    return std::fabs(d.x * (p.y - a.y) - d.y * (p.x - a.x)) / cv::norm(d);
}

// Share of points along the visible part of a side with an edge pixel
// within 2 pixels.
double edgeCoverage(cv::Mat const& edges, cv::Point2f a, cv::Point2f b) {
    int seen = 0, hit = 0;
    for (int k = 0; k <= 100; ++k) {
        cv::Point2f p = a + (b - a) * (k / 100.0f);
        int x = cvRound(p.x), y = cvRound(p.y);
        if (x < 3 || y < 3 || x >= edges.cols - 3 || y >= edges.rows - 3) continue;
        ++seen;
        bool any = false;
        for (int dy = -2; dy <= 2 && !any; ++dy)
            for (int dx = -2; dx <= 2 && !any; ++dx) any = edges.at<uchar>(y + dy, x + dx) != 0;
        hit += any;
    }
    return seen ? static_cast<double>(hit) / seen : 0.0;
}

// A line lies on a side when it runs within 4 degrees of it and both its
// ends are near the side's line (2 % of the frame's shorter side: marked
// corners of real photos are a few pixels off).
bool onSide(Line_T<float> const& l, cv::Point2f a, cv::Point2f b, double shorter) {
    const double near = std::max(3.0, 0.02 * shorter);
    cv::Point2f u(l.x2 - l.x1, l.y2 - l.y1), v = b - a;
    double cosine = std::fabs(u.dot(v)) / (cv::norm(u) * cv::norm(v));
    return cosine > std::cos(4.0 * CV_PI / 180.0) && distanceToLine({l.x1, l.y1}, a, b) < near &&
           distanceToLine({l.x2, l.y2}, a, b) < near;
}

bool sameLine(Line_T<float> const& a, Line_T<float> const& b) {
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

int groupOf(Line_T<float> const& line, std::vector<Line_T<float>> const* groups) {
    for (int g = 0; g < 4; ++g)
        for (auto const& member : groups[g])
            if (sameLine(member, line)) return g;
    return 4;
}

Corners boxCorners(Box const& box) {
    return {cv::Point2f(box.p0.x, box.p0.y), cv::Point2f(box.p1.x, box.p1.y),
            cv::Point2f(box.p2.x, box.p2.y), cv::Point2f(box.p3.x, box.p3.y)};
}

void printBox(const char* label, Box const& box, Corners const& truth) {
    std::printf(
        "  %s: score %.0f = weight/12 %llu + area %.0f x coverage %.3f; largest corner %.1f deg; "
        "J %.3f; corners (%.0f,%.0f) (%.0f,%.0f) (%.0f,%.0f) (%.0f,%.0f)\n",
        label, BoxMatcher::score(box), static_cast<unsigned long long>(box.weight / 12), box.area,
        box.coverage, box.largestAngleDeviation * 180.0 / CV_PI,
        paperon::scene::jaccardIndex(boxCorners(box), truth), box.p0.x, box.p0.y, box.p1.x,
        box.p1.y, box.p2.x, box.p2.y, box.p3.x, box.p3.y);
}

// Returns the verdict of one Hough pass, or "" when the pass found the page.
std::string tracePass(Maps const& maps, Corners const& truth, int pass,
                      std::optional<Corners>& winner) {
    auto const& row = HoughLineDetector::houghParams[pass];
    double shorter = std::min(maps.edges.cols, maps.edges.rows);
    std::vector<cv::Vec4i> segments;
    cv::HoughLinesP(maps.edges, segments, 1.0, 0.003490658503988659, row.threshold,
                    shorter * row.minLineLengthFactor, shorter * row.maxLineGapFactor);
    std::vector<unsigned long> weights;
    calculateLineGradientWeights(maps.gradients, segments, weights);
    auto lines = detail::convert(segments, weights);
    std::printf("  pass %d: %zu segments\n", pass, lines.size());
    winner.reset();
    if (lines.size() < 4) {
        for (int k = 0; k < 4; ++k)
            if (edgeCoverage(maps.edges, truth[k], truth[(k + 1) % 4]) < 0.5)
                return std::string("edges (") + kSideNames[k] + " side; fewer than 4 segments)";
        return "hough (fewer than 4 segments)";
    }

    auto edgeImage = std::make_shared<OpenCVImage>(maps.edges, Colorspace::Gray);
    LineEvaluator evaluator(edgeImage);
    std::vector<Line_T<float>> groups[4];
    evaluator.categorizeLines(lines, groups[0], groups[1], groups[2], groups[3]);
    BoxMatcher matcher(groups[0], groups[1], groups[2], groups[3]);
    std::printf("  groups: top %zu, bottom %zu, left %zu, right %zu (kept at most %zu each)\n",
                groups[0].size(), groups[1].size(), groups[2].size(), groups[3].size(),
                kMaxLinesPerSide);

    // Side k of the truth: top (0-1), right (1-2), bottom (2-3), left (3-0);
    // its group index in categorizeLines order.
    const int expectedGroup[4] = {0, 3, 1, 2};
    std::vector<Line_T<float>> sideLines[4];
    std::string sideVerdict;
    for (int k = 0; k < 4; ++k) {
        cv::Point2f a = truth[k], b = truth[(k + 1) % 4];
        int counts[5] = {}, all = 0;
        for (auto const& line : lines) {
            if (!onSide(line, a, b, shorter)) continue;
            int g = groupOf(line, groups);
            ++counts[g], ++all;
            if (g == expectedGroup[k]) sideLines[k].push_back(line);
        }
        double coverage = edgeCoverage(maps.edges, a, b);
        std::printf("  %-6s side: edge coverage %.0f%%, %d segments on it", kSideNames[k],
                    100.0 * coverage, all);
        for (int g = 0; g < 5; ++g)
            if (counts[g]) std::printf(", %d %s", counts[g], kGroupNames[g]);
        std::printf("\n");
        if (!sideVerdict.empty()) continue;
        std::string side = std::string(" (") + kSideNames[k] + " side)";
        if (all == 0)
            sideVerdict = (coverage < 0.5 ? "edges" : "hough") + side;
        else if (sideLines[k].empty())
            sideVerdict = "halves" + side;
    }

    auto boxes = matcher.generateBoxes();
    std::vector<size_t> order;
    for (size_t i = 0; i < boxes.size(); ++i)
        if (boxes[i].largestAngleDeviation < kAngleDeviationLimit && boxes[i].cornersNearRight())
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return BoxMatcher::score(boxes[a]) > BoxMatcher::score(boxes[b]);
    });
    std::printf("  boxes: %zu built, %zu pass both angle tests\n", boxes.size(), order.size());
    if (order.empty()) return sideVerdict.empty() ? "corners (no box passes)" : sideVerdict;
    Box const& best = boxes[order[0]];
    winner = boxCorners(best);
    printBox("winner", best, truth);
    if (paperon::scene::jaccardIndex(*winner, truth) >= 0.9) return "";

    // The page among the boxes the matcher built?
    for (size_t rank = 1; rank < order.size(); ++rank) {
        Box const& box = boxes[order[rank]];
        if (paperon::scene::jaccardIndex(boxCorners(box), truth) < 0.9) continue;
        std::printf("  the page ranks %zu of %zu\n", rank + 1, order.size());
        printBox("page", box, truth);
        return box.area < best.area ? "score (a larger box wins)" : "score (a heavier box wins)";
    }
    // Boxes of lines on the true sides, every line of their groups allowed
    // (the matcher keeps only the heaviest of each group).
    size_t combinations = 0;
    std::optional<Box> page;
    for (auto const& t : sideLines[0])
        for (auto const& r : sideLines[1])
            for (auto const& b : sideLines[2])
                for (auto const& l : sideLines[3]) {
                    ++combinations;
                    for (auto const& box : BoxMatcher({t}, {b}, {l}, {r}).generateBoxes())
                        if (box.largestAngleDeviation < kAngleDeviationLimit &&
                            (!page || BoxMatcher::score(box) > BoxMatcher::score(*page)))
                            page = box;
                }
    if (page) {
        printBox("page, uncapped", *page, truth);
        return BoxMatcher::score(*page) > BoxMatcher::score(best)
                   ? "cap (the page's lines are not among the heaviest kept; uncapped it wins)"
                   : "score (uncapped, the page would still lose)";
    }
    if (!sideVerdict.empty()) return sideVerdict;
    if (combinations > 0) return "corners (every box of the page's lines fails the angle tests)";
    return "unexplained";
}

}  // namespace

void traceDetection(cv::Mat const& frame, Corners const& truth, cv::Size photo, int size,
                    std::string const& dumpStem) {
    // Truth in the frame's pixels (the frame is already at the detector's size).
    Corners scaled;
    float fx = static_cast<float>(frame.cols) / static_cast<float>(photo.width);
    float fy = static_cast<float>(frame.rows) / static_cast<float>(photo.height);
    for (int i = 0; i < 4; ++i) scaled[i] = {truth[i].x * fx, truth[i].y * fy};
    cv::Mat mask = cv::Mat::zeros(frame.size(), CV_8UC1);
    std::vector<cv::Point> polygon;
    for (auto const& p : scaled) polygon.push_back({cvRound(p.x), cvRound(p.y)});
    cv::fillConvexPoly(mask, polygon, 255);

    std::printf("  true page: largest corner %.2f deg off a right angle\n",
                paperon::scene::describeGeometry(truth, photo).largestCornerDeviationDegrees);
    bool equalised = false;
    Maps maps = edgeMaps(frame, mask, true, equalised);
    if (!dumpStem.empty()) {
        cv::Mat overlay;
        cv::cvtColor(maps.edges, overlay, cv::COLOR_GRAY2BGR);
        cv::polylines(overlay, polygon, true, {0, 0, 255}, 1);
        cv::imwrite(dumpStem + "-edges.png", overlay);
    }
    std::string verdict;
    std::optional<Corners> winner;
    for (int pass = 0; pass < 2 && !winner; ++pass) verdict = tracePass(maps, scaled, pass, winner);

    // Edges lost on an equalised channel: the same steps without the
    // equalisation show whether it is what lost them.
    if (equalised && verdict.rfind("edges", 0) == 0) {
        std::printf("  counterfactual, no equalisation:\n");
        bool unused = false;
        Maps plain = edgeMaps(frame, mask, false, unused);
        std::optional<Corners> other;
        std::string otherVerdict;
        for (int pass = 0; pass < 2 && !other; ++pass)
            otherVerdict = tracePass(plain, scaled, pass, other);
        std::printf("  without equalisation: %s\n",
                    otherVerdict.empty() ? "found" : ("lost at " + otherVerdict).c_str());
        if (otherVerdict.empty()) verdict += ", lost by the equalisation below entropy 4";
    }

    // The replay must end where the detector does.
    HoughLineDetector detector;
    detector.setResizeDimension(size);
    auto results = detector.detect(std::make_shared<OpenCVImage>(frame, Colorspace::RGB), 1);
    bool agrees = results.empty() == !winner;
    if (winner && !results.empty())
        for (int i = 0; i < 4; ++i)
            agrees = agrees &&
                     cv::norm((*winner)[i] - cv::Point2f(results[0][i].x, results[0][i].y)) < 0.01;
    std::printf("  detector: %s; the replay %s\n", results.empty() ? "no result" : "a result",
                agrees ? "agrees" : "DISAGREES");
    std::printf("  lost at: %s\n", verdict.empty() ? "(found)" : verdict.c_str());
}

}  // namespace paperon::bench
