/*
 * Checks a view tree for text that does not fit and controls that overlap, and returns the
 * findings as readable lines. The walk goes parent first and then through subviews in order, so
 * later views count as drawn on top. On the way it checks text, drops controls that a later view
 * covers and collects the visible part of the others. Only when the whole tree has been seen are
 * the remaining controls compared in pairs. Rectangles are compared in root coordinates, except
 * text against its own view's bounds.
 */
#include "platform/ui/LayoutAudit.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"

namespace paperon::platform::ui {
namespace {

// Half a point of slack: frames are placed in halves of points.
constexpr double kSlack = 0.5;
// Controls that share less than this (square points) only touch.
constexpr double kTouchArea = 4;
// A view drawn over controls with at least this much of its colour covers
// them: they are out of sight and out of reach.
constexpr double kCoveringAlpha = 0.85;

// The pointer is borrowed from the tree, so the tree must stay unchanged during the audit.
struct Seen {
    const Control* control;
    Rect visible;  // in root coordinates
};

std::string describe(const View& view) {
    std::string out = view.kind();
    if (!view.accessibilityIdentifier().empty()) out += " '" + view.accessibilityIdentifier() + "'";
    if (auto const* label = dynamic_cast<Label const*>(&view); label && label->text())
        out += " \"" + *label->text() + "\"";
    if (auto const* button = dynamic_cast<Button const*>(&view)) {
        if (auto title = button->currentTitle()) out += " \"" + *title + "\"";
    }
    return out;
}

// The box in root coordinates that holds the view's rectangle r.
Rect inRoot(const View& view, Rect const& r, const View& root) {
    // Starts inside out, so the first corner sets all four limits. All corners are needed because
    // a transform may turn the view.
    double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
    for (Point p : {Point{r.minX(), r.minY()}, Point{r.maxX(), r.minY()}, Point{r.maxX(), r.maxY()},
                    Point{r.minX(), r.maxY()}}) {
        const Point q = view.convertPoint(p, &root);
        x0 = std::min(x0, q.x), y0 = std::min(y0, q.y);
        x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

// Rectangles that only share an edge give an empty result, whose area is zero.
Rect meet(Rect const& a, Rect const& b) {
    const double x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
    const double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

double area(Rect const& r) { return r.width() * r.height(); }

// The text a view draws, as the renderer lays it out in its bounds: the box
// it needs (local coordinates) or nothing.
std::optional<Rect> textBox(const View& view) {
    const Rect b = view.bounds();
    // Centres the text vertically in the box; only the horizontal place follows the alignment.
    auto centred = [&](double width, double height, Rect const& box, TextAlignment align) {
        double x = box.minX();
        if (align == TextAlignment::Center) x = box.midX() - width / 2;
        if (align == TextAlignment::Right) x = box.maxX() - width;
        return Rect{x, box.midY() - height / 2, width, height};
    };
    if (auto const* label = dynamic_cast<Label const*>(&view)) {
        const auto lines = label->wrappedLines(b.width());
        if (lines.empty()) return std::nullopt;
        double width = 0;
        for (const auto& line : lines)
            width = std::max(width, measureText(line, label->font()).width);
        // Glyphs fill about the font's size of each line; the rest is leading.
        const double height =
            label->font().lineHeight() * static_cast<double>(lines.size() - 1) + label->font().size;
        return centred(width, height, b, label->textAlignment());
    }
    if (auto const* button = dynamic_cast<Button const*>(&view)) {
        const auto title = button->currentTitle();
        if (!title || title->empty()) return std::nullopt;
        const Rect inner = button->contentEdgeInsets().inset(b);
        const double image = button->currentImage().size().width;
        // The title is shortened to the room beside the image first, so a long title is measured
        // with its dots.
        const std::string shown = fitText(*title, button->font(), inner.width() - image);
        return centred(measureText(shown, button->font()).width + image, button->font().size, inner,
                       TextAlignment::Center);
    }
    if (auto const* field = dynamic_cast<TextField const*>(&view)) {
        // An empty field draws its placeholder, so that is what must fit.
        const std::string& text = field->text().empty() ? field->placeholder() : field->text();
        if (text.empty()) return std::nullopt;
        return centred(measureText(text, field->font()).width, field->font().size, b.insetBy(4, 0),
                       field->textAlignment());
    }
    return std::nullopt;
}

class Audit {
  public:
    explicit Audit(const View& root) : root_(root) {}

    // scrolled: inside a list, whose rows may lie beyond the screen by design.
    void walk(const View& view, Rect const& visibleArea, bool scrolled = false) {
        // The whole subtree is skipped, as nothing below a hidden or clear view is seen.
        if (view.isHidden() || view.alpha() <= 0) return;
        const Rect frame = inRoot(view, view.bounds(), root_);
        checkText(view, scrolled);
        const Rect visible = meet(frame, visibleArea);
        // Comes before the view itself is recorded, or a control with a solid background would
        // remove itself.
        coverControlsUnder(view, visible);
        if (auto const* control = dynamic_cast<Control const*>(&view); control && area(visible) > 0)
            controls_.push_back({control, visible});
        // Only a clipping view narrows the area for its children; others let them show outside
        // their frame.
        const Rect inside = view.clipsToBounds() ? visible : visibleArea;
        // Once inside a scroll view, all deeper levels count as scrolled.
        const bool scroller = scrolled || dynamic_cast<ScrollView const*>(&view) != nullptr;
        for (auto const& sub : view.subviews()) walk(*sub, inside, scroller);
    }

    // Call once, after the walk: it moves the findings out. Text findings come first, then
    // overlaps, with each pair compared once.
    std::vector<std::string> findings() {
        for (size_t i = 0; i < controls_.size(); ++i)
            for (size_t j = i + 1; j < controls_.size(); ++j) overlap(controls_[i], controls_[j]);
        return std::move(findings_);
    }

  private:
    void coverControlsUnder(const View& view, Rect const& visible) {
        const auto colour = view.backgroundColor();
        // The colour's alpha and the view's alpha multiply: 0.9 times 0.9 is 0.81, too thin to
        // cover.
        if (!colour || colour->alpha * view.alpha() < kCoveringAlpha || area(visible) <= 0) return;
        // Covered controls are dropped so that, say, buttons under a solid sheet are not reported
        // against those on it. A leftover of up to kTouchArea still counts as covered.
        std::erase_if(controls_, [&](Seen const& seen) {
            return area(meet(seen.visible, visible)) >= area(seen.visible) - kTouchArea;
        });
    }

    void checkText(const View& view, bool scrolled) {
        const auto box = textBox(view);
        if (!box) return;
        const Rect b = view.bounds();
        if (box->minX() < b.minX() - kSlack || box->maxX() > b.maxX() + kSlack ||
            box->minY() < b.minY() - kSlack || box->maxY() > b.maxY() + kSlack) {
            findings_.push_back(describe(view) + ": text of " + std::to_string(box->width()) +
                                " x " + std::to_string(box->height()) + " points in " +
                                std::to_string(b.width()) + " x " + std::to_string(b.height()));
            // One finding per text is enough; text outside its own view is not tested against the
            // screen too.
            return;
        }
        if (scrolled) return;
        const Rect shown = inRoot(view, *box, root_);
        const Rect screen = root_.bounds();
        if (shown.minX() < screen.minX() - kSlack || shown.maxX() > screen.maxX() + kSlack ||
            shown.minY() < screen.minY() - kSlack || shown.maxY() > screen.maxY() + kSlack)
            findings_.push_back(describe(view) + ": text off the screen");
    }

    static bool within(const View& inner, const View& outer) {
        for (const View* v = &inner; v; v = v->superview())
            if (v == &outer) return true;
        return false;
    }

    void overlap(Seen const& a, Seen const& b) {
        // A control nested in another shares its area on purpose.
        if (within(*a.control, *b.control) || within(*b.control, *a.control)) return;
        const Rect shared = meet(a.visible, b.visible);
        // A shared strip of 0.5 x 6 points is an area of 3 and passes as touching; 1 x 44 is
        // reported.
        if (area(shared) <= kTouchArea) return;
        findings_.push_back(describe(*a.control) + " and " + describe(*b.control) + " overlap by " +
                            std::to_string(shared.width()) + " x " +
                            std::to_string(shared.height()) + " points");
    }

    const View& root_;
    std::vector<Seen> controls_;
    std::vector<std::string> findings_;
};

}  // namespace

std::vector<std::string> auditLayout(const View& root) {
    requireMainThread("auditLayout");
    Audit audit(root);
    // The root's bounds serve as the screen: they are the first visible area, and text is tested
    // against them.
    audit.walk(root, root.bounds());
    return audit.findings();
}

}  // namespace paperon::platform::ui
