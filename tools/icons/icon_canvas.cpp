/*
 * Turns shapes given in points into anti-aliased pixels. A Shape is a closure that keeps its
 * geometry and draws it only when called with a mask and a scale, so the same shape serves any
 * resolution. The canvas calls it on an oversized mask, averages that down to a coverage per
 * pixel, and uses the coverage to blend in a colour or to fade out what is there. Colours stay
 * premultiplied until bgra converts them for output.
 */
#include "icon_canvas.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace paperon::icons {
namespace {

// Rasterising this much finer than the output gives 64 coverage levels.
constexpr int kFiner = 8;
constexpr int kShift = 4;  // fixed-point bits handed to OpenCV

// Rounds to sixteenths of a fine pixel. With k = 24, a coordinate of 1.5 points is 36 fine pixels
// and becomes 576. The drawing calls must be given the same kShift to read it back.
cv::Point fixed(Pt p, double k) {
    return {static_cast<int>(std::lround(p.x * k * (1 << kShift))),
            static_cast<int>(std::lround(p.y * k * (1 << kShift)))};
}

void disc(cv::Mat& mask, Pt c, double r, double k) {
    cv::circle(mask, fixed(c, k), static_cast<int>(std::lround(r * k * (1 << kShift))),
               cv::Scalar(255), cv::FILLED, cv::LINE_8, kShift);
}

void segment(cv::Mat& mask, Pt a, Pt b, double width, double k) {
    const double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
    // Two equal points have no direction and would divide by zero. Nothing is lost in a stroke,
    // which puts a disc on each point anyway.
    if (len <= 0) return;
    // (nx, ny) is the normal, half the width long; adding and subtracting it at both ends gives
    // the four corners.
    const double nx = -dy / len * width / 2, ny = dx / len * width / 2;
    const std::vector<cv::Point> quad = {
        fixed({a.x + nx, a.y + ny}, k), fixed({b.x + nx, b.y + ny}, k),
        fixed({b.x - nx, b.y - ny}, k), fixed({a.x - nx, a.y - ny}, k)};
    cv::fillConvexPoly(mask, quad, cv::Scalar(255), cv::LINE_8, kShift);
}

}  // namespace

Shape circle(Pt centre, double radius) {
    return [=](cv::Mat& mask, double k) { disc(mask, centre, radius, k); };
}

Shape ring(Pt centre, double radius, double width) {
    return [=](cv::Mat& mask, double k) {
        // The hole is cut in a scratch mask, because cutting it in the shared one would also erase
        // earlier shapes of the same group.
        cv::Mat band(mask.size(), CV_8UC1, cv::Scalar(0)),
            hole(mask.size(), CV_8UC1, cv::Scalar(0));
        disc(band, centre, radius + width / 2, k);
        // A ring wider than its diameter has no hole and becomes a full disc.
        if (radius > width / 2) disc(hole, centre, radius - width / 2, k);
        band.setTo(0, hole);
        mask |= band;
    };
}

Shape polygon(std::vector<Pt> points) {
    return [points = std::move(points)](cv::Mat& mask, double k) {
        std::vector<cv::Point> pts;
        for (Pt p : points) pts.push_back(fixed(p, k));
        cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{pts}, cv::Scalar(255), cv::LINE_8,
                     kShift);
    };
}

Shape stroke(std::vector<Pt> points, double width, bool closed) {
    return [points = std::move(points), width, closed](cv::Mat& mask, double k) {
        // Written as i + 1 < size because size() - 1 would wrap around for an empty list.
        for (size_t i = 0; i + 1 < points.size(); ++i)
            segment(mask, points[i], points[i + 1], width, k);
        // With two points the closing line would only repeat the first one.
        if (closed && points.size() > 2) segment(mask, points.back(), points.front(), width, k);
        for (Pt p : points) disc(mask, p, width / 2, k);
    };
}

std::vector<Pt> arcPoints(Pt centre, double radius, double from, double to, int steps) {
    std::vector<Pt> pts;
    for (int i = 0; i <= steps; ++i) {
        // As y points down, growing angles run clockwise on screen. Both ends are included, giving
        // steps + 1 points; steps is a divisor and must not be 0.
        const double a = (from + (to - from) * i / steps) * M_PI / 180;
        pts.push_back({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)});
    }
    return pts;
}

Shape arc(Pt centre, double radius, double from, double to, double width) {
    // About one segment per 4 degrees, but at least 8: a sweep of 260 degrees gets 65.
    const int steps = std::max(8, static_cast<int>(std::fabs(to - from) / 4));
    return stroke(arcPoints(centre, radius, from, to, steps), width);
}

Shape roundedRect(double x, double y, double w, double h, double radius) {
    // Limits the radius to half the shorter side, so that opposite corners can't overlap.
    const double r = std::min({radius, w / 2, h / 2});
    std::vector<Pt> pts;
    auto corner = [&](double cx, double cy, double from) {
        for (Pt p : arcPoints({cx, cy}, r, from, from + 90, 12)) pts.push_back(p);
    };
    // The corners go clockwise from the top right, each starting where the side before it ends;
    // the polygon's edges between them form the straight sides. Another order would make the
    // outline cross itself.
    corner(x + w - r, y + r, -90);
    corner(x + w - r, y + h - r, 0);
    corner(x + r, y + h - r, 90);
    corner(x + r, y + r, 180);
    return polygon(std::move(pts));
}

Shape roundedFrame(double x, double y, double w, double h, double radius, double width) {
    const Shape outer = roundedRect(x, y, w, h, radius);
    // The inner radius shrinks by the width to keep the band even around the corners: 7.5 with a
    // width of 2.5 leaves 5.
    const Shape inner = roundedRect(x + width, y + width, w - 2 * width, h - 2 * width,
                                    std::max(0.0, radius - width));
    return [=](cv::Mat& mask, double k) {
        cv::Mat band(mask.size(), CV_8UC1, cv::Scalar(0)),
            hole(mask.size(), CV_8UC1, cv::Scalar(0));
        outer(band, k);
        inner(hole, k);
        band.setTo(0, hole);
        mask |= band;
    };
}

// All parts go into one mask, so where they overlap a translucent colour is still applied just
// once.
Shape all(std::vector<Shape> shapes) {
    return [shapes = std::move(shapes)](cv::Mat& mask, double k) {
        for (const Shape& s : shapes) s(mask, k);
    };
}

IconCanvas::IconCanvas(double widthPoints, double heightPoints, double scale)
    : pixels_(static_cast<int>(std::lround(widthPoints * scale)),
              static_cast<int>(std::lround(heightPoints * scale))),
      scale_(scale),
      premultiplied_(pixels_, CV_32FC4, cv::Scalar(0, 0, 0, 0)) {}

cv::Mat IconCanvas::coverage(const Shape& shape) const {
    cv::Mat fine(pixels_.height * kFiner, pixels_.width * kFiner, CV_8UC1, cv::Scalar(0));
    shape(fine, scale_ * kFiner);
    cv::Mat coarse;
    // Averages each block of 8 x 8 fine pixels; a block with 32 of them set comes out at about
    // 0.5.
    cv::resize(fine, coarse, pixels_, 0, 0, cv::INTER_AREA);
    coarse.convertTo(coarse, CV_32F, 1 / 255.0);
    return coarse;
}

void IconCanvas::fill(const Shape& shape, Rgba colour) {
    const cv::Mat cover = coverage(shape);
    for (int y = 0; y < pixels_.height; ++y) {
        auto* px = premultiplied_.ptr<cv::Vec4f>(y);
        const auto* c = cover.ptr<float>(y);
        for (int x = 0; x < pixels_.width; ++x) {
            const float a = static_cast<float>(colour.a) * c[x];
            const cv::Vec4f over(static_cast<float>(colour.r) * a, static_cast<float>(colour.g) * a,
                                 static_cast<float>(colour.b) * a, a);
            // Puts the new colour over the old in premultiplied form. Opaque white at half
            // coverage over black of alpha 0.6 gives 0.5 for each colour and 0.5 + 0.6 * 0.5 = 0.8
            // for alpha.
            px[x] = over + px[x] * (1 - a);
        }
    }
}

void IconCanvas::clear(const Shape& shape) {
    const cv::Mat cover = coverage(shape);
    for (int y = 0; y < pixels_.height; ++y) {
        auto* px = premultiplied_.ptr<cv::Vec4f>(y);
        const auto* c = cover.ptr<float>(y);
        // Scales colour and alpha together, which keeps the pixel validly premultiplied.
        for (int x = 0; x < pixels_.width; ++x) px[x] *= 1 - c[x];
    }
}

cv::Mat IconCanvas::bgra() const {
    cv::Mat out(pixels_, CV_8UC4);
    for (int y = 0; y < pixels_.height; ++y) {
        const auto* px = premultiplied_.ptr<cv::Vec4f>(y);
        auto* o = out.ptr<cv::Vec4b>(y);
        for (int x = 0; x < pixels_.width; ++x) {
            const float a = px[x][3];
            auto channel = [&](int i) {
                // Divides the alpha back out, so 0.5 at alpha 0.8 becomes 159; fully transparent
                // pixels get 0 instead of a division by zero.
                return cv::saturate_cast<uchar>(a > 0 ? px[x][i] / a * 255 : 0);
            };
            // The canvas stores R, G, B, so the channels are taken in reverse.
            o[x] = cv::Vec4b(channel(2), channel(1), channel(0), cv::saturate_cast<uchar>(a * 255));
        }
    }
    return out;
}

}  // namespace paperon::icons
