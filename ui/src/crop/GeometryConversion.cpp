#include "ui/crop/GeometryConversion.h"

#include <algorithm>
#include <cmath>

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;

namespace {

// The row of one content mode: view = image * scale + offset, per axis.
struct Mapping {
    double sx = 1, sy = 1;
    double ox = 0, oy = 0;
    bool identity = true;  // no image, or a mode outside 0..12
};

Mapping mappingOf(const ui::ImageView& view) {
    Mapping m;
    ui::Size image = view.image().empty() ? ui::Size{} : view.image().size();
    double iw = image.width, ih = image.height;
    if (!(iw > 0) || !(ih > 0)) return m;
    double vw = view.bounds().size.width, vh = view.bounds().size.height;
    double dx = vw - iw, dy = vh - ih;
    m.identity = false;
    switch (static_cast<int>(view.contentMode())) {
        case 0:  // scale to fill
        case 3:  // redraw
            m.sx = vw / iw;
            m.sy = vh / ih;
            break;
        case 1:    // aspect fit
        case 2: {  // aspect fill
            double s = static_cast<int>(view.contentMode()) == 1 ? std::min(vw / iw, vh / ih)
                                                                 : std::max(vw / iw, vh / ih);
            m.sx = m.sy = s;
            m.ox = (vw - iw * s) / 2;
            m.oy = (vh - ih * s) / 2;
            break;
        }
        case 4:
            m.ox = dx / 2, m.oy = dy / 2;
            break;  // centre
        case 5:
            m.ox = dx / 2;
            break;  // top
        case 6:
            m.ox = dx / 2, m.oy = dy;
            break;  // bottom
        case 7:
            m.oy = dy / 2;
            break;  // left
        case 8:
            m.ox = dx, m.oy = dy / 2;
            break;  // right
        case 9:
            break;  // top left
        case 10:
            m.ox = dx;
            break;  // top right
        case 11:
            m.oy = dy;
            break;  // bottom left
        case 12:
            m.ox = dx, m.oy = dy;
            break;  // bottom right
        default:
            m.identity = true;
            break;
    }
    return m;
}

ui::Rect rectThrough(ui::Point origin, ui::Point far) {
    return {origin, ui::Size{std::fabs(far.x - origin.x), std::fabs(far.y - origin.y)}};
}

}  // namespace

ui::Point convertPointFromImage(const ui::ImageView& view, ui::Point point) {
    Mapping m = mappingOf(view);
    if (m.identity) return point;
    return {point.x * m.sx + m.ox, point.y * m.sy + m.oy};
}

ui::Point convertPointFromView(const ui::ImageView& view, ui::Point point) {
    Mapping m = mappingOf(view);
    // A view of zero width or height squeezes the image to nothing; no
    // inverse exists, so the point stays.
    if (m.identity || m.sx == 0 || m.sy == 0) return point;
    return {(point.x - m.ox) / m.sx, (point.y - m.oy) / m.sy};
}

ui::Rect convertRectFromImage(const ui::ImageView& view, const ui::Rect& rect) {
    return rectThrough(convertPointFromImage(view, rect.origin),
                       convertPointFromImage(view, {rect.maxX(), rect.maxY()}));
}

ui::Rect convertRectFromView(const ui::ImageView& view, const ui::Rect& rect) {
    return rectThrough(convertPointFromView(view, rect.origin),
                       convertPointFromView(view, {rect.maxX(), rect.maxY()}));
}

}  // namespace Kelvane::Mobile::UI
