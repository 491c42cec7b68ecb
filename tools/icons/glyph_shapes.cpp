/*
 * Builds the compound outlines that several icon painters have in common. Each function turns a
 * position and a size into one Shape and draws nothing itself; the painter picks the colour when
 * it passes the result to fill. Line width is a separate argument, so it doesn't grow with the
 * size.
 */
#include "glyphs.h"

namespace paperon::icons {

// The sign of armX sets the direction: positive arms lie to the right of the tip, so the chevron
// points left, and negative ones make it point right.
Shape chevron(Pt tip, double armX, double armY, double width) {
    return stroke({{tip.x + armX, tip.y - armY}, tip, {tip.x + armX, tip.y + armY}}, width);
}

Shape checkmark(Pt centre, double size, double width) {
    const double s = size / 2;
    return stroke({{centre.x - s, centre.y + 0.05 * size},
                   {centre.x - 0.15 * size, centre.y + 0.38 * size},
                   {centre.x + s, centre.y - 0.38 * size}},
                  width);
}

Shape trashCan(Pt centre, double height, double width) {
    // Height 20 at {14, 14.5} gives w 16, x 6, top 4.5 and lid 8.5.
    const double h = height, w = 0.8 * height, x = centre.x - w / 2, top = centre.y - h / 2;
    const double lid = top + 0.2 * h;
    return all({
        stroke({{x - 0.08 * w, lid}, {x + 1.08 * w, lid}}, width),
        stroke({{x + 0.35 * w, lid}, {x + 0.38 * w, top}, {x + 0.62 * w, top}, {x + 0.65 * w, lid}},
               width),
        stroke({{x + 0.08 * w, lid},
                {x + 0.15 * w, top + h},
                {x + 0.85 * w, top + h},
                {x + 0.92 * w, lid}},
               width),
        stroke({{x + 0.38 * w, lid + 0.2 * h}, {x + 0.4 * w, top + 0.85 * h}}, width * 0.8),
        stroke({{x + 0.62 * w, lid + 0.2 * h}, {x + 0.6 * w, top + 0.85 * h}}, width * 0.8),
    });
}

Shape photoFrame(double x, double y, double w, double h, double line) {
    return all({
        roundedFrame(x, y, w, h, 0.14 * w, line),
        polygon({{x + line, y + h - line},
                 {x + 0.36 * w, y + 0.45 * h},
                 {x + 0.56 * w, y + 0.7 * h},
                 {x + 0.7 * w, y + 0.56 * h},
                 {x + w - line, y + 0.8 * h},
                 {x + w - line, y + h - line}}),
        circle({x + 0.72 * w, y + 0.3 * h}, 0.09 * w),
    });
}

Shape cameraBody(Pt centre, double width, double line) {
    // The body sits 0.06 w low to make up for the hump, which rises 0.13 w above it. Width 30 at
    // {35, 35} spans 22.7 to 47, close to centred on 35.
    const double w = width, h = 0.68 * width, x = centre.x - w / 2, y = centre.y - h / 2 + 0.06 * w;
    return all({
        roundedFrame(x, y, w, h, 0.14 * w, line),
        stroke({{x + 0.3 * w, y},
                {x + 0.36 * w, y - 0.13 * w},
                {x + 0.64 * w, y - 0.13 * w},
                {x + 0.7 * w, y}},
               line),
        ring({centre.x, y + h / 2 + 0.02 * w}, 0.19 * w, line),
    });
}

}  // namespace paperon::icons
