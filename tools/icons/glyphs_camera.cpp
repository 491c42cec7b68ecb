/*
 * Paints the camera screen's icons and lists them with their names and sizes. Each painter works
 * in points on its own canvas, in layers: later fills cover earlier ones, and a clear cuts a gap
 * that the next fill is drawn into, so the order of calls matters. Switches with two states share
 * one helper or outline and differ mainly in ink, white for off and kActive for on.
 */
#include "glyphs.h"

namespace paperon::icons {
namespace {

// "On" states of the camera's switches are drawn in the camera's yellow.
constexpr Rgba kActive{1.0, 0.8, 0.04};
constexpr double kLine = 1.8;

std::vector<Pt> bolt() {
    return {{16.5, 3}, {7.5, 15.5}, {13.3, 15.5}, {11.5, 25}, {20.5, 12}, {14.7, 12}};
}

// The ring covers radii 25.5 to 28.5 and the disc ends at 22.5, which leaves a clear band of 3
// points between them and half a point to the canvas edge.
void shutter(IconCanvas& c) {
    c.fill(ring({29, 29}, 27, 3), kWhite);
    c.fill(circle({29, 29}, 22.5), kWhite);
}

void flashOff(IconCanvas& c) {
    c.fill(stroke(bolt(), kLine, true), kWhite);
    // Cuts a band wider than the slash drawn next, so (4.5 - 1.8) / 2 = 1.35 points stay
    // transparent on each side of it. Clearing after the slash would erase the slash too.
    c.clear(stroke({{5, 4}, {23, 24}}, 4.5));
    c.fill(stroke({{5, 4}, {23, 24}}, kLine), kWhite);
}

void flashOn(IconCanvas& c) {
    c.fill(polygon(bolt()), kActive);
    // The outline on top of the filled bolt rounds its corners and grows it by half a point.
    c.fill(stroke(bolt(), 1, true), kActive);
}

void pages(IconCanvas& c, Rgba ink) {
    c.fill(roundedFrame(10, 3, 14, 18, 2.5, kLine), ink);
    // Removes the part of the back page that the front one hides, plus a margin of 1.5 points
    // around the front page's box. Without it both outlines would show through each other.
    c.clear(roundedRect(3.5, 6.5, 17, 21, 3.5));
    c.fill(roundedFrame(5, 8, 14, 18, 2.5, kLine), ink);
}
void continuousOff(IconCanvas& c) { pages(c, kWhite); }
void continuousOn(IconCanvas& c) {
    pages(c, kActive);
    // The plus is centred on the front page: 5 + 14 / 2 = 12 across and 8 + 18 / 2 = 17 down.
    c.fill(stroke({{9, 17}, {15, 17}}, kLine), kActive);
    c.fill(stroke({{12, 14}, {12, 20}}, kLine), kActive);
}

void album(IconCanvas& c) { c.fill(photoFrame(3, 5, 22, 18, kLine), kWhite); }

void finder(IconCanvas& c, Rgba ink) {
    const double a = 3, b = 25, l = 6;
    c.fill(stroke({{a, a + l}, {a, a}, {a + l, a}}, kLine), ink);
    c.fill(stroke({{b - l, a}, {b, a}, {b, a + l}}, kLine), ink);
    c.fill(stroke({{b, b - l}, {b, b}, {b - l, b}}, kLine), ink);
    c.fill(stroke({{a + l, b}, {a, b}, {a, b - l}}, kLine), ink);
    c.fill(polygon({{10, 8.5}, {18.5, 10}, {17.5, 19.5}, {9, 18.5}}), ink);
}
void detectOff(IconCanvas& c) { finder(c, kWhite); }
void detectOn(IconCanvas& c) { finder(c, kActive); }

void pageSize(IconCanvas& c) {
    c.fill(stroke({{7, 3}, {16, 3}, {22, 9}, {22, 25}, {7, 25}}, kLine, true), kWhite);
    c.fill(stroke({{16, 3}, {16, 9}, {22, 9}}, kLine), kWhite);
    c.fill(stroke({{10, 17}, {19, 17}}, 1.4), kWhite);
    // Opposite armX signs turn the two heads outwards, making a double arrow of the line.
    c.fill(chevron({10, 17}, 2.5, 2.5, 1.4), kWhite);
    c.fill(chevron({19, 17}, -2.5, 2.5, 1.4), kWhite);
}

// The guides at the preview's corners: an L of 3 points, 22 long.
void guide(IconCanvas& c, Pt corner, double dx, double dy) {
    // dx and dy are 1 or -1 and send the arms from the corner towards the canvas's middle.
    c.fill(stroke({{corner.x, corner.y + 20 * dy}, corner, {corner.x + 20 * dx, corner.y}}, 3),
           kWhite);
}
void leftTop(IconCanvas& c) { guide(c, {2, 2}, 1, 1); }
void rightTop(IconCanvas& c) { guide(c, {22, 2}, -1, 1); }
void leftBottom(IconCanvas& c) { guide(c, {2, 22}, 1, -1); }
void rightBottom(IconCanvas& c) { guide(c, {22, 22}, -1, -1); }

void handle(IconCanvas& c, bool up) {
    // A radius of half the height, 11 of 22, makes the ends full semicircles.
    c.fill(roundedRect(0, 2, 44, 22, 11), {0, 0, 0, 0.6});
    const double y = up ? 10.5 : 15.5, arm = up ? 4 : -4;
    c.fill(stroke({{15, y + arm}, {22, y}, {29, y + arm}}, 2.2), kWhite);
}
void handleUp(IconCanvas& c) { handle(c, true); }
void handleDown(IconCanvas& c) { handle(c, false); }

void splitClose(IconCanvas& c) {
    c.fill(circle({14, 14}, 13), {1, 1, 1, 0.25});
    c.fill(stroke({{9.5, 9.5}, {18.5, 18.5}}, 2), kWhite);
    c.fill(stroke({{18.5, 9.5}, {9.5, 18.5}}, 2), kWhite);
}

void deleteThumbnail(IconCanvas& c) {
    c.fill(circle({12, 12}, 11), {1, 0.23, 0.19});
    c.fill(stroke({{8, 8}, {16, 16}}, 2), kWhite);
    c.fill(stroke({{16, 8}, {8, 16}}, 2), kWhite);
}

}  // namespace

// The sizes must fit the coordinates used by the painter, since what falls outside the canvas is
// lost. The names become the file names.
std::vector<Glyph> cameraGlyphs() {
    return {
        {"scan_take_photo", 58, 58, shutter},
        {"scan_flash_close", 28, 28, flashOff},
        {"scan_flash_open", 28, 28, flashOn},
        {"scan_continuous_shooting_close", 28, 28, continuousOff},
        {"scan_continuous_shooting_open", 28, 28, continuousOn},
        {"scan_pictures_btn_icon", 28, 28, album},
        {"scan_automatic_detection_close", 28, 28, detectOff},
        {"scan_automatic_detection_open", 28, 28, detectOn},
        {"scan_iamge_page_size", 28, 28, pageSize},
        {"scan_left_top", 24, 24, leftTop},
        {"scan_right_top", 24, 24, rightTop},
        {"scan_left_bottom", 24, 24, leftBottom},
        {"scan_right_bottom", 24, 24, rightBottom},
        {"scan_thumb_up", 44, 26, handleUp},
        {"scan_thumb_down", 44, 26, handleDown},
        {"scan_split_close", 28, 28, splitClose},
        {"scan_delete_thumbnail", 24, 24, deleteThumbnail},
    };
}

}  // namespace paperon::icons
