/*
 * Paints a tree of views into a BGR picture with OpenCV and can save it as a PNG. Renderer::render
 * makes the canvas and the map from points to pixels, Drawing walks views and layers while
 * combining maps and opacities, and Painter turns the results into pixels. They all work on one
 * shared canvas, so the order of the calls decides what covers what. Saving goes through a
 * temporary file that is renamed into place.
 */
#include "platform/ui/Renderer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "platform/Codecs.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TextField.h"

namespace paperon::platform::ui {
namespace {

// OpenCV wants blue first, on a 0 to 255 scale. Alpha is not part of the result, so callers have
// to multiply it into their opacity.
cv::Scalar bgr(Color c) {
    return {std::clamp(c.blue, 0.0, 1.0) * 255, std::clamp(c.green, 0.0, 1.0) * 255,
            std::clamp(c.red, 0.0, 1.0) * 255};
}

// Local coordinates of a box whose centre sits at `center` of its parent,
// turned about that centre: local -> parent.
Transform placement(Rect const& bounds, Point center, Transform const& turn) {
    // The box's middle goes to the origin, is turned there and then moved to the centre. With
    // bounds 0,0,100,40, centre (70,30) and no turn, the corner (0,0) goes to (-50,-20) and ends
    // at (20,10).
    return Transform::translation(-bounds.midX(), -bounds.midY())
        .concat(turn)
        .concat(Transform::translation(center.x, center.y));
}

// The square root of the area factor gives one scale for line widths and fonts: factors of 2 and 8
// give 4. fabs keeps it valid for mirrored maps, whose determinant is negative.
double pointScale(Transform const& m) { return std::sqrt(std::fabs(m.a * m.d - m.b * m.c)); }

// Takes coordinates in canvas pixels. It holds the canvas by reference, so the canvas must outlive
// it.
class Painter {
  public:
    explicit Painter(cv::Mat& canvas) : canvas_(canvas) {}

    void polygon(std::vector<cv::Point2d> const& pts, Color c, double alpha) {
        fillPolygons({pts}, c, alpha);
    }

    // All outlines go into one fillPoly call, which fills by the even-odd rule, so an outline
    // inside another cuts a hole.
    void fillPolygons(std::vector<std::vector<cv::Point2d>> const& polys, Color c, double alpha) {
        const double a = alpha * c.alpha;
        if (a <= 0 || polys.empty()) return;
        std::vector<std::vector<cv::Point>> fixed;
        for (auto const& poly : polys) fixed.push_back(toFixed(poly));
        blend(bounds(polys), a, [&](cv::Mat& layer, cv::Point offset) {
            // The points are in sixteenths of a pixel, so the offset needs the same unit: 10
            // pixels become 160.
            cv::fillPoly(layer, fixed, bgr(c), cv::LINE_AA, kShift, -offset * (1 << kShift));
        });
    }

    void stroke(std::vector<std::vector<cv::Point2d>> const& lines, std::vector<bool> const& closed,
                Color c, double alpha, double width) {
        const double a = alpha * c.alpha;
        if (a <= 0 || lines.empty() || width <= 0) return;
        // A thin line still gets one pixel: a width of 0.3 rounds to 0 and is raised to 1.
        const int thickness =
            std::max(1, static_cast<int>(std::lround(std::min(width, kThickest))));
        cv::Rect box = bounds(lines);
        // The box is widened by the full thickness on each side, which leaves room for the half of
        // the line outside the points and its soft edge.
        box.x -= thickness;
        box.y -= thickness;
        box.width += 2 * thickness;
        box.height += 2 * thickness;
        blend(box, a, [&](cv::Mat& layer, cv::Point offset) {
            for (size_t i = 0; i < lines.size(); ++i) {
                std::vector<cv::Point> pts = toFixed(lines[i]);
                // cv::polylines has no offset argument, so the points themselves are moved into
                // the layer's coordinates.
                for (auto& p : pts) p -= offset * (1 << kShift);
                cv::polylines(layer, std::vector<std::vector<cv::Point>>{pts}, closed[i], bgr(c),
                              thickness, cv::LINE_AA, kShift);
            }
        });
    }

    void text(const std::string& s, cv::Point2d origin, double fontScale, bool bold, Color c,
              double alpha) {
        const double a = alpha * c.alpha;
        if (a <= 0 || s.empty() || fontScale <= 0) return;
        const int thickness = bold ? 2 : 1;
        int baseline = 0;
        const cv::Size size =
            cv::getTextSize(s, cv::FONT_HERSHEY_SIMPLEX, fontScale, thickness, &baseline);
        // origin is the left end of the baseline, so the box reaches up by the text height and
        // down by the baseline depth, with 2 pixels to spare on each side.
        const cv::Rect box(static_cast<int>(origin.x) - 2,
                           static_cast<int>(origin.y) - size.height - 2, size.width + 4,
                           size.height + baseline + 4);
        blend(box, a, [&](cv::Mat& layer, cv::Point offset) {
            cv::putText(layer, s,
                        cv::Point(static_cast<int>(origin.x), static_cast<int>(origin.y)) - offset,
                        cv::FONT_HERSHEY_SIMPLEX, fontScale, bgr(c), thickness, cv::LINE_AA);
        });
    }

    // Draws pixels (B, G, R) with an optional coverage mask mapped by `map`
    // (pixel of the picture -> canvas pixel).
    void picture(cv::Mat pixels, cv::Mat coverage, Transform map, double alpha) {
        if (alpha <= 0 || pixels.empty()) return;
        // Shrinking a lot: average first, as sampling alone would alias.
        const double sx = std::hypot(map.a, map.b), sy = std::hypot(map.c, map.d);
        if (sx < 0.5 || sy < 0.5) {
            const int w =
                std::max(1, static_cast<int>(std::lround(pixels.cols * std::min(sx, 1.0))));
            const int h =
                std::max(1, static_cast<int>(std::lround(pixels.rows * std::min(sy, 1.0))));
            const double fx = static_cast<double>(w) / pixels.cols;
            const double fy = static_cast<double>(h) / pixels.rows;
            cv::resize(pixels, pixels, cv::Size(w, h), 0, 0, cv::INTER_AREA);
            if (!coverage.empty())
                cv::resize(coverage, coverage, cv::Size(w, h), 0, 0, cv::INTER_AREA);
            // Uses the ratio really reached after rounding, so the picture keeps its exact place.
            // 101 pixels at 0.3 become 30, and the map is stretched by 101/30 rather than 1/0.3.
            map = Transform::scale(1 / fx, 1 / fy).concat(map);
        }
        const Rect where = map.apply(
            Rect{0, 0, static_cast<double>(pixels.cols), static_cast<double>(pixels.rows)});
        // The 2 extra pixels make up for rounding the start down: a picture from 10.6 to 15.6
        // touches columns 10 to 15, but floor and ceil alone would give only 10 to 14.
        const cv::Rect box = clip(cv::Rect(static_cast<int>(std::floor(where.minX())),
                                           static_cast<int>(std::floor(where.minY())),
                                           static_cast<int>(std::ceil(where.width())) + 2,
                                           static_cast<int>(std::ceil(where.height())) + 2));
        if (box.empty()) return;
        // The translation is taken relative to the box, because the warped result covers just that
        // part of the canvas.
        const cv::Matx23d m(map.a, map.c, map.tx - box.x, map.b, map.d, map.ty - box.y);
        cv::Mat warped, mask;
        cv::warpAffine(pixels, warped, m, box.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        // A picture without coverage gets a full mask. Once warped, it is 0 outside the picture,
        // which keeps the black border of the warped pixels off the canvas.
        const cv::Mat cover =
            coverage.empty() ? cv::Mat(pixels.size(), CV_8UC1, cv::Scalar(255)) : coverage;
        cv::warpAffine(cover, mask, m, box.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                       cv::Scalar(0));
        cv::Mat roi = canvas_(box);
        for (int y = 0; y < roi.rows; ++y) {
            auto* dst = roi.ptr<cv::Vec3b>(y);
            const auto* src = warped.ptr<cv::Vec3b>(y);
            const auto* k = mask.ptr<uchar>(y);
            for (int x = 0; x < roi.cols; ++x) {
                // Opacity and coverage combine into one weight: alpha 0.5 and coverage 128 give
                // about 0.25, so 200 over 100 comes out as 125.
                const double w = alpha * k[x] / 255.0;
                if (w <= 0) continue;
                for (int ch = 0; ch < 3; ++ch) {
                    dst[x][ch] = cv::saturate_cast<uchar>(dst[x][ch] * (1 - w) + src[x][ch] * w);
                }
            }
        }
    }

  private:
    // Coordinates passed to OpenCV carry 4 fractional bits, so 2.25 is stored as 36.
    static constexpr int kShift = 4;
    // Points far off the canvas are pulled in to where integer pixel and
    // fixed-point coordinates cannot overflow; what is drawn stays the same.
    static constexpr double kFar = 1 << 22;
    static constexpr double kThickest = 32767;  // OpenCV's limit on line thickness

    // NaN is handled apart because clamp would pass it on, and converting it to an integer has no
    // defined result.
    static double tame(double v) { return std::isnan(v) ? 0 : std::clamp(v, -kFar, kFar); }

    static std::vector<cv::Point> toFixed(std::vector<cv::Point2d> const& pts) {
        std::vector<cv::Point> out;
        for (auto const& p : pts) {
            out.emplace_back(static_cast<int>(std::lround(tame(p.x) * (1 << kShift))),
                             static_cast<int>(std::lround(tame(p.y) * (1 << kShift))));
        }
        return out;
    }

    cv::Rect bounds(std::vector<std::vector<cv::Point2d>> const& polys) const {
        double x0 = kFar, y0 = kFar, x1 = -kFar, y1 = -kFar;
        for (auto const& poly : polys) {
            for (auto const& p : poly) {
                x0 = std::min(x0, tame(p.x));
                y0 = std::min(y0, tame(p.y));
                x1 = std::max(x1, tame(p.x));
                y1 = std::max(y1, tame(p.y));
            }
        }
        // With no points the limits keep their swapped starting values, and the empty rectangle
        // makes blend return early.
        if (x0 > x1) return {};
        // The margin takes in soft edges: x from 2.5 to 7.5 gives a start of 1 and a width of 8.
        return cv::Rect(static_cast<int>(std::floor(x0)) - 1, static_cast<int>(std::floor(y0)) - 1,
                        static_cast<int>(std::ceil(x1 - x0)) + 3,
                        static_cast<int>(std::ceil(y1 - y0)) + 3);
    }

    cv::Rect clip(cv::Rect r) const { return r & cv::Rect(0, 0, canvas_.cols, canvas_.rows); }

    // Draws into a copy of the region and mixes it back at alpha a.
    template <class Draw>
    void blend(cv::Rect box, double a, Draw draw) {
        box = clip(box);
        if (box.empty()) return;
        cv::Mat roi = canvas_(box);
        // At full opacity the drawing goes straight onto the canvas and needs no copy.
        if (a >= 1) {
            draw(roi, box.tl());
            return;
        }
        cv::Mat layer = roi.clone();
        draw(layer, box.tl());
        // Pixels that draw didn't touch are equal in both pictures, so the mix leaves them as they
        // were. Shapes that overlap within one draw are faded once, not once per shape.
        cv::addWeighted(layer, a, roi, 1 - a, 0, roi);
    }

    cv::Mat& canvas_;
};

// Walks the tree. In its methods m maps local coordinates to canvas pixels, and alpha already
// includes the opacity of the ancestors.
struct Drawing {
    Painter& paint;
    cv::Mat& canvas;
    double scale;

    std::vector<cv::Point2d> corners(Rect const& r, Transform const& m) const {
        std::vector<cv::Point2d> out;
        // The corners go round the rectangle in order, so they can be used directly as an outline.
        for (Point p : {Point{r.minX(), r.minY()}, Point{r.maxX(), r.minY()},
                        Point{r.maxX(), r.maxY()}, Point{r.minX(), r.maxY()}}) {
            const Point q = m.apply(p);
            out.emplace_back(q.x, q.y);
        }
        return out;
    }

    void image(Image const& img, Rect const& frame, Transform const& m, double alpha,
               std::optional<Color> tint = std::nullopt) {
        // The frame test also keeps the scale computed below from being zero.
        if (img.empty() || frame.isEmpty()) return;
        const PlatformImage& source = img.platformImage();
        cv::Mat rgb = source.uprightRgb();
        cv::Mat pixels;
        cv::cvtColor(rgb, pixels, cv::COLOR_RGB2BGR);
        cv::Mat coverage;
        const cv::Mat upright = source.uprightPixels();
        // Four channels alone don't prove that the last one is coverage, so the colour model is
        // checked as well.
        if (source.colorModel() == ColorModel::RGB && upright.channels() == 4) {
            cv::extractChannel(upright, coverage, 3);
        }
        // The image's own tint wins over the one passed in by the view.
        const std::optional<Color> ink = img.tint() ? img.tint() : tint;
        if (img.rendering() == Image::Rendering::Template && ink) {
            const cv::Mat inked(pixels.size(), CV_8UC3, bgr(*ink));
            if (coverage.empty()) {
                cv::Mat gray;
                cv::cvtColor(rgb, gray, cv::COLOR_RGB2GRAY);
                // Without coverage, darkness stands in for it: a black pixel (0) gets 255 and
                // takes the full tint, a white one gets 0 and disappears.
                coverage = 255 - gray;
                pixels = inked;
            } else {
                // Where a glyph with its own coverage is drawn black, the
                // tint gives way to white: the check on a tinted disc.
                cv::Mat light;
                cv::cvtColor(rgb, light, cv::COLOR_RGB2GRAY);
                cv::Mat weight;
                light.convertTo(weight, CV_32F, 1.0 / 255);
                cv::cvtColor(weight, weight, cv::COLOR_GRAY2BGR);
                cv::Mat mixed;
                inked.convertTo(mixed, CV_32FC3);
                // Brightness chooses between tint and white: a white pixel has weight 1 and
                // becomes the tint, a black one has weight 0 and becomes 255.
                mixed = mixed.mul(weight) + (cv::Scalar::all(1.0) - weight) * 255.0;
                mixed.convertTo(pixels, CV_8UC3);
            }
            alpha *= ink->alpha;
        }
        // Pixels are scaled to the frame, moved to its corner and then mapped by m. An image 200
        // pixels wide in a 100 point frame gets a first scale of 0.5.
        const Transform map =
            Transform::scale(frame.width() / pixels.cols, frame.height() / pixels.rows)
                .concat(Transform::translation(frame.minX(), frame.minY()))
                .concat(m);
        paint.picture(pixels, coverage, map, alpha);
    }

    void lines(std::vector<std::string> const& text, Rect const& box, Font const& font,
               TextAlignment align, Color color, Transform const& m, double alpha) {
        const double fontScale = strokeFontScale(font, pointScale(m));
        const double lineHeight = font.lineHeight();
        // Centres the whole block of lines: three lines of height 20 in a box 100 high start 20
        // below its top.
        const double top = box.minY() + (box.height() - lineHeight * text.size()) / 2;
        for (size_t i = 0; i < text.size(); ++i) {
            const double width = measureText(text[i], font).width;
            double x = box.minX();
            if (align == TextAlignment::Center) x = box.midX() - width / 2;
            if (align == TextAlignment::Right) x = box.maxX() - width;
            // baseline: a quarter of the size below the line's middle, so the
            // stroke font's long descenders (0.38 of the 0.7 cap height) end
            // inside the line as the platform's fonts do, clear of a line under it
            const double baseline = top + lineHeight * i + lineHeight / 2 + font.size * 0.25;
            // Layout is done in local units and only the start of the baseline is mapped; the
            // glyph size follows from fontScale.
            const Point p = m.apply(Point{x, baseline});
            std::string ascii;
            for (char ch : text[i]) {
                const auto u = static_cast<unsigned char>(ch);
                // control characters (a title's trailing "\r") have no glyph
                if (u < 0x20) continue;
                // The stroke font covers ASCII only. A UTF-8 lead byte becomes one question mark
                // and its continuation bytes are dropped, so a two-byte "é" shows as a single "?".
                if (u < 0x80)
                    ascii += ch;
                else if ((u & 0xC0) != 0x80)
                    ascii += '?';
            }
            paint.text(ascii, {p.x, p.y}, fontScale, font.bold, color, alpha);
        }
    }

    void layerTree(Layer const& layer, Transform const& parent, double alpha) {
        if (layer.isHidden() || layer.opacity() <= 0) return;
        const Rect f = layer.frame();
        const Transform m =
            placement(layer.bounds(), f.center(), layer.affineTransform()).concat(parent);
        // Opacities multiply down the tree: a sublayer at 0.5 inside a layer at 0.5 is drawn at
        // 0.25.
        const double a = alpha * layer.opacity();
        box(layer, m, a);
        // this-> is needed because the variable shape hides the method of that name.
        if (auto const* shape = dynamic_cast<ShapeLayer const*>(&layer)) this->shape(*shape, m, a);
        for (auto const& sub : layer.sublayersInDrawingOrder()) layerTree(*sub, m, a);
    }

    // Background, contents and border of a layer whose local map is m.
    void box(Layer const& layer, Transform const& m, double alpha) {
        if (auto bg = layer.backgroundColor())
            paint.polygon(corners(layer.bounds(), m), *bg, alpha);
        // No tint is passed, so a template image used as layer contents is coloured only if it has
        // a tint of its own.
        if (!layer.contents().empty()) image(layer.contents(), layer.bounds(), m, alpha);
        if (layer.borderWidth() > 0) {
            paint.stroke({corners(layer.bounds(), m)}, {true}, layer.borderColor(), alpha,
                         layer.borderWidth() * pointScale(m));
        }
    }

    void shape(ShapeLayer const& layer, Transform const& m, double alpha) {
        std::vector<std::vector<cv::Point2d>> polys;
        std::vector<bool> closed;
        for (const Polyline& line : layer.path().polylines()) {
            std::vector<cv::Point2d> pts;
            for (const Point& p : line.points) {
                const Point q = m.apply(p);
                pts.emplace_back(q.x, q.y);
            }
            polys.push_back(std::move(pts));
            closed.push_back(line.closed);
        }
        // The fill comes first so that the stroke covers its edge. Both use the same outlines, but
        // only the stroke cares whether they are closed.
        if (auto fill = layer.fillColor()) paint.fillPolygons(polys, *fill, alpha);
        if (auto strokeColor = layer.strokeColor()) {
            paint.stroke(polys, closed, *strokeColor, alpha, layer.lineWidth() * pointScale(m));
        }
    }

    // Draws what belongs to the kind of view; the first matching cast wins, and a view that
    // matches none has no content of its own.
    void content(View const& view, Transform const& m, double alpha) {
        const Rect b = view.bounds();
        if (auto const* iv = dynamic_cast<ImageView const*>(&view)) {
            image(iv->shownImage(), iv->imageFrame(), m, alpha, view.tintColor());
        } else if (auto const* label = dynamic_cast<Label const*>(&view)) {
            const double a = label->isEnabled() ? alpha : alpha * 0.5;
            lines(label->wrappedLines(b.width()), b, label->font(), label->textAlignment(),
                  label->textColor(), m, a);
        } else if (auto const* button = dynamic_cast<Button const*>(&view)) {
            this->button(*button, m, alpha);
        } else if (auto const* slider = dynamic_cast<Slider const*>(&view)) {
            this->slider(*slider, m, alpha);
        } else if (auto const* field = dynamic_cast<TextField const*>(&view)) {
            const bool empty = field->text().empty();
            const std::string shown =
                empty ? field->placeholder()
                      : (field->secureTextEntry ? std::string(field->text().size(), '*')
                                                : field->text());
            lines({shown}, b.insetBy(4, 0), field->font(), field->textAlignment(),
                  empty ? Color::white(0.7) : field->textColor(), m, alpha);
        }
    }

    void button(Button const& b, Transform const& m, double alpha) {
        const Rect all = b.bounds();
        // dim affects only the button's image. The title fades when the button is disabled, and
        // the background image keeps its full strength.
        const bool dim = (b.isHighlighted() && b.adjustsImageWhenHighlighted) ||
                         (!b.isEnabled() && b.adjustsImageWhenDisabled);
        image(b.currentBackgroundImage(), all, m, alpha);
        const Rect inner = b.contentEdgeInsets().inset(all);
        const Image img = b.currentImage();
        const Size imgSize = img.size();
        // A title longer than its button is cut short, as the platform's buttons do.
        auto title = b.currentTitle();
        // The title gets the width that the insets and the image leave over.
        if (title) title = fitText(*title, b.font(), inner.width() - imgSize.width);
        const double titleWidth = title ? measureText(*title, b.font()).width : 0;
        // Image and title are centred as one run: with 100 points of room, an image of 20 and a
        // title of 40, the image starts at 20 and the title at 40.
        double x = inner.midX() - (imgSize.width + titleWidth) / 2;
        if (!img.empty()) {
            image(img, {x, inner.midY() - imgSize.height / 2, imgSize.width, imgSize.height}, m,
                  dim ? alpha * 0.5 : alpha, b.tintColor());
            x += imgSize.width;
        }
        if (title) {
            lines({*title}, {x, inner.minY(), titleWidth, inner.height()}, b.font(),
                  TextAlignment::Left, b.currentTitleColor(), m,
                  b.isEnabled() ? alpha : alpha * 0.5);
        }
    }

    void slider(Slider const& s, Transform const& m, double alpha) {
        const Rect track = s.trackRectForBounds(s.bounds());
        const Rect thumb = s.thumbRectForBounds(s.bounds(), track, s.value());
        // Clamping keeps both track parts from getting a negative width: on a track from 10 to
        // 110, a thumb centred at 5 gives a split at 10.
        const double split = std::clamp(thumb.midX(), track.minX(), track.maxX());
        paint.polygon(
            corners({track.minX(), track.minY(), split - track.minX(), track.height()}, m),
            s.minimumTrackTintColor().value_or(s.tintColor()), alpha);
        paint.polygon(corners({split, track.minY(), track.maxX() - split, track.height()}, m),
                      s.maximumTrackTintColor().value_or(Color::white(0.85)), alpha);
        const Image img = s.thumbImage(s.state());
        if (!img.empty()) {
            // A thumb image replaces the drawn disc, hence the early return.
            image(img, thumb, m, alpha);
            return;
        }
        Path circle;
        circle.addEllipse(thumb);
        const std::vector<Polyline> outline = circle.polylines(32);
        std::vector<cv::Point2d> pts;
        // A path holding one ellipse yields exactly one outline, so front() is valid.
        for (const Point& p : outline.front().points) {
            const Point q = m.apply(p);
            pts.emplace_back(q.x, q.y);
        }
        paint.polygon(pts, s.thumbTintColor().value_or(Color::white(1)), alpha);
        paint.stroke({pts}, {true}, Color::white(0.7), alpha, 1);
    }

    void viewTree(View const& view, Transform const& m, double alpha) {
        if (view.isHidden() || view.alpha() <= 0) return;
        const double a = alpha * view.alpha();
        if (!view.clipsToBounds()) {
            draw(view, m, a);
            return;
        }
        // Draw the subtree on a copy and keep only what falls inside the bounds.
        cv::Mat saved = canvas.clone();
        draw(view, m, a);
        cv::Mat inside(canvas.size(), CV_8UC1, cv::Scalar(0));
        std::vector<cv::Point> poly;
        for (auto const& p : corners(view.bounds(), m)) {
            poly.emplace_back(static_cast<int>(std::lround(p.x)),
                              static_cast<int>(std::lround(p.y)));
        }
        // fillConvexPoly needs a convex shape; a rectangle under an affine map is a parallelogram,
        // so this holds for turned views too.
        cv::fillConvexPoly(inside, poly, cv::Scalar(255));
        cv::Mat outside = 255 - inside;
        saved.copyTo(canvas, outside);
    }

    // The order gives the stacking: the view's own box, its content, its sublayers, then the
    // subviews on top.
    void draw(View const& view, Transform const& m, double a) {
        box(view.layer(), m, a);
        content(view, m, a);
        for (auto const& sub : view.layer().sublayersInDrawingOrder()) layerTree(*sub, m, a);
        for (auto const& sub : view.subviews()) {
            // A subview's centre is given in this view's coordinates, so its placement is combined
            // with m.
            const Transform child =
                placement(sub->bounds(), sub->center(), sub->transform()).concat(m);
            viewTree(*sub, child, a);
        }
    }
};

}  // namespace

cv::Mat Renderer::render(const View& view) const {
    requireMainThread("Renderer::render");
    const Rect b = view.bounds();
    // At least one pixel each way, so a view without size still yields a valid canvas, which
    // starts out black.
    const int w = std::max(1, static_cast<int>(std::lround(b.width() * scale_)));
    const int h = std::max(1, static_cast<int>(std::lround(b.height() * scale_)));
    cv::Mat canvas(h, w, CV_8UC3, cv::Scalar(0, 0, 0));
    Painter painter(canvas);
    Drawing drawing{painter, canvas, scale_};
    // Moves the bounds origin to pixel 0 before scaling: at scale 2 with an origin of (10,0), the
    // point (15,5) lands on (10,10). The root view's own centre and transform play no part.
    const Transform m =
        Transform::translation(-b.minX(), -b.minY()).concat(Transform::scale(scale_, scale_));
    drawing.viewTree(view, m, 1);
    return canvas;
}

bool Renderer::writePng(const View& view, const std::string& path, std::string* error) const {
    return writePng(render(view), path, error);
}

// Returns false on failure and puts the reason in error, which may be null. The target name
// changes only at the final rename, so a failed write leaves an existing picture in place.
bool Renderer::writePng(const cv::Mat& picture, const std::string& path, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    std::vector<uchar> bytes;
    try {
        if (picture.empty() || !codecs::imencode(".png", picture, bytes)) {
            return fail("cannot encode the picture as PNG");
        }
    } catch (const cv::Exception& e) {
        return fail(std::string("cannot encode the picture as PNG: ") + e.what());
    }
    // The temporary file sits in the target's directory because rename can't cross file systems.
    // mkstemp fills in the X characters in place and creates the file for the owner only, so its
    // mode is widened further down.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return fail("cannot create a file beside " + path + ": " + std::strerror(errno));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A signal can interrupt write before any byte is taken, so the call is repeated. A short
        // write just advances done, and the loop sends the rest.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The reason is saved first because close and unlink may overwrite errno.
            const std::string why = std::strerror(errno);
            ::close(fd);
            ::unlink(temp.c_str());
            return fail("cannot write " + temp + ": " + why);
        }
        done += static_cast<size_t>(n);
    }
    ::fchmod(fd, 0644);
    // The data is flushed before the rename, so the final name doesn't come to refer to bytes not
    // yet stored. close is checked too, since it can report a late write error.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(temp.c_str());
        return fail("cannot finish " + temp);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        return fail("cannot rename " + temp + " to " + path + ": " + why);
    }
    return true;
}

}  // namespace paperon::platform::ui
