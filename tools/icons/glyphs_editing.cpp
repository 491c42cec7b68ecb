/*
 * Paints the icons of the editing screens and lists them with their names and sizes. Tool icons
 * are white line drawings on a transparent ground, while the colour modes share one opaque
 * miniature page that is recoloured for each mode. Painters rely on the order of their calls, as a
 * later fill covers what lies below and a clear removes it. Some painters appear under two names
 * and so give identical images.
 */
#include <cmath>

#include "glyphs.h"

namespace paperon::icons {
namespace {

constexpr double kLine = 1.8;

void replace(IconCanvas& c) {
    c.fill(cameraBody({14, 14}, 23, kLine), kWhite);
    c.clear(circle({14, 16}, 3.6));
    // Sweeps 260 degrees clockwise from the lower left over the top to the lower right, leaving a
    // gap of 100 degrees at the bottom of the lens.
    c.fill(arc({14, 16}, 2.6, -200, 60, 1.3), kWhite);
}

void rotate(IconCanvas& c) {
    c.fill(roundedFrame(9, 11, 15, 14, 2, kLine), kWhite);
    // A quarter turn against the clock: an arc from the square's top to the
    // left, ending in an arrowhead.
    c.fill(arc({16, 11}, 9, 180, 270, kLine), kWhite);
    // The head is centred on x = 7, where the arc ends (16 - 9), and its base at 8.6 overlaps the
    // arc so that no gap shows.
    c.fill(polygon({{3.6, 8.6}, {10.4, 8.6}, {7, 13.2}}), kWhite);
}

void crop(IconCanvas& c) {
    // The two angles cross at (8, 8) and (20, 20) and enclose a square between them.
    c.fill(stroke({{8, 2}, {8, 20}, {26, 20}}, kLine), kWhite);
    c.fill(stroke({{2, 8}, {20, 8}, {20, 26}}, kLine), kWhite);
}

void adjust(IconCanvas& c) {
    const double rows[] = {7, 14, 21}, knobs[] = {17, 9, 19};
    for (int i = 0; i < 3; ++i) {
        c.fill(stroke({{3, rows[i]}, {25, rows[i]}}, kLine), kWhite);
        // Breaks the track before the knob is drawn. The ring's outer edge is at 2.7 + 0.9 = 3.6,
        // so 0.7 points stay clear around it, and the track doesn't run through its hollow middle.
        c.clear(circle({knobs[i], rows[i]}, 4.3));
        c.fill(ring({knobs[i], rows[i]}, 2.7, kLine), kWhite);
    }
}

void colour(IconCanvas& c) {
    c.fill(ring({14, 10.5}, 6.3, kLine), kWhite);
    c.fill(ring({10, 17.5}, 6.3, kLine), kWhite);
    c.fill(ring({18, 17.5}, 6.3, kLine), kWhite);
}

void brightness(IconCanvas& c) {
    c.fill(circle({14, 14}, 5), kWhite);
    for (int i = 0; i < 8; ++i) {
        // Eight rays, 45 degrees apart, starting clear of the disc's edge at radius 5.
        const double a = i * M_PI / 4;
        c.fill(stroke({{14 + 8.5 * std::cos(a), 14 + 8.5 * std::sin(a)},
                       {14 + 11.5 * std::cos(a), 14 + 11.5 * std::sin(a)}},
                      kLine),
               kWhite);
    }
}

void contrast(IconCanvas& c) {
    c.fill(ring({14, 14}, 10, kLine), kWhite);
    // The points run from the bottom over the left to the top; the polygon closes itself along the
    // vertical diameter, which fills the left half.
    c.fill(polygon(arcPoints({14, 14}, 10, 90, 270)), kWhite);
}

// The colour modes as small pages: a picture block and lines of text.
void page(IconCanvas& c, Rgba paper, Rgba block, Rgba top, Rgba lines) {
    c.fill(roundedRect(0, 0, 44, 44, 6), paper);
    c.fill(roundedRect(6, 6, 32, 14, 2), block);
    // Painted over the block's upper 6 points, so the block's own colour shows only from y = 12 to
    // 20.
    c.fill(roundedRect(6, 6, 32, 6, 2), top);
    // The last line, at 36, stops at x = 26 like the end of a paragraph; the others reach 37.
    for (double y : {25.0, 30.5, 36.0})
        c.fill(stroke({{7, y}, {y < 35 ? 37.0 : 26.0, y}}, 2.2), lines);
}
void modeAuto(IconCanvas& c) {
    page(c, {1, 1, 1}, {0.3, 0.7, 0.35}, {0.35, 0.65, 0.95}, {0.35, 0.35, 0.38});
    c.fill(circle({31, 10}, 2.5), {1, 0.85, 0.2});
}
void modeColour(IconCanvas& c) {
    page(c, {1, 0.95, 0.85}, {0.93, 0.3, 0.25}, {0.98, 0.75, 0.1}, {0.2, 0.35, 0.85});
}
void modeBlackWhite(IconCanvas& c) { page(c, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}); }
void modeGray(IconCanvas& c) {
    page(c, {0.9, 0.9, 0.9}, {0.45, 0.45, 0.45}, {0.65, 0.65, 0.65}, {0.3, 0.3, 0.3});
}

// Sized 3 points larger than a mode item: it frames the item.
void modeMark(IconCanvas& c) { c.fill(roundedFrame(0, 0, 47, 47, 7.5, 2.5), kWhite); }

// The slider's value bubble: a light rounded box pointing down at the thumb.
void bubble(IconCanvas& c) {
    c.fill(roundedRect(0, 0, 50, 26, 7), {0.96, 0.96, 0.97});
    // Starts one point inside the box, whose bottom is at 26, so no seam shows between them.
    c.fill(polygon({{19, 25}, {31, 25}, {25, 32}}), {0.96, 0.96, 0.97});
}

void sliderThumb(IconCanvas& c) {
    // The shadow reaches down to 27.3, past the white disc's 26, but its top at 2.3 stays hidden
    // under the disc's top at 2.
    c.fill(circle({14, 14.8}, 12.5), {0, 0, 0, 0.18});
    c.fill(circle({14, 14}, 12), kWhite);
}

void listOpen(IconCanvas& c) { c.fill(stroke({{6, 15}, {12, 9}, {18, 15}}, 2), kWhite); }
void listClose(IconCanvas& c) { c.fill(stroke({{6, 9}, {12, 15}, {18, 9}}, 2), kWhite); }

void modeCheck(IconCanvas& c) { c.fill(checkmark({13, 13}, 14, 2.2), kWhite); }

}  // namespace

std::vector<Glyph> editingGlyphs() {
    return {
        {"scan_image_replace", 28, 28, replace},
        {"scan_image_rotate", 28, 28, rotate},
        {"scan_image_crop", 28, 28, crop},
        {"scan_image_color", 28, 28, adjust},
        {"scan_change_color_normal", 28, 28, colour},
        {"scan_change_color_selected", 28, 28, colour},
        {"scan_change_brightness_normal", 28, 28, brightness},
        {"scan_change_brightness_selected", 28, 28, brightness},
        {"scan_change_contrast_normal", 28, 28, contrast},
        {"scan_change_contrast_selected", 28, 28, contrast},
        {"scan_color_none", 44, 44, modeAuto},
        {"scan_color_colorful", 44, 44, modeColour},
        {"scan_color_white_black", 44, 44, modeBlackWhite},
        {"scan_color_gray", 44, 44, modeGray},
        {"scan_color_selected", 47, 47, modeMark},
        {"scan_slider_value_bg", 50, 32, bubble},
        {"sliderThumb", 28, 28, sliderThumb},
        {"scan_image_process_list_open", 24, 24, listOpen},
        {"scan_image_process_list_close", 24, 24, listClose},
        {"select_gray", 26, 26, modeCheck},
    };
}

}  // namespace paperon::icons
