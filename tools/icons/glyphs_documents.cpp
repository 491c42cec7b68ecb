#include "glyphs.h"

namespace paperon::icons {
namespace {

constexpr double kLine = 1.8;
// The start page's blue, behind which the scan button sits.
constexpr Rgba kStartBlue{0x24 / 255.0, 0x9e / 255.0, 0xd6 / 255.0};

void backOnBlue(IconCanvas& c) { c.fill(chevron({16, 22}, 9, 9, 2.6), kWhite); }
void back(IconCanvas& c) { c.fill(chevron({11, 14}, 8, 8.5, 2.4), kWhite); }

void scanButton(IconCanvas& c) {
    c.fill(circle({35, 36}, 33), {0, 0, 0, 0.12});
    c.fill(circle({35, 35}, 33), kWhite);
    c.fill(cameraBody({35, 35}, 30, 2.4), kStartBlue);
}

void more(IconCanvas& c) {
    for (double x : {8.0, 14.0, 20.0}) c.fill(circle({x, 14}, 1.9), {0.56, 0.56, 0.58});
}

void bin(IconCanvas& c) { c.fill(trashCan({12, 12.5}, 17, 1.6), kBlack); }
void binLarge(IconCanvas& c) { c.fill(trashCan({14, 14.5}, 20, kLine), kWhite); }

void addPage(IconCanvas& c) {
    c.fill(cameraBody({12.5, 15}, 20, kLine), kWhite);
    c.clear(circle({22.5, 7}, 6));
    c.fill(stroke({{22.5, 3}, {22.5, 11}}, kLine), kWhite);
    c.fill(stroke({{18.5, 7}, {26.5, 7}}, kLine), kWhite);
}

void saveAs(IconCanvas& c) {
    c.fill(stroke({{9, 11}, {5, 11}, {5, 25}, {23, 25}, {23, 11}, {19, 11}}, kLine), kWhite);
    c.fill(stroke({{14, 3}, {14, 18}}, kLine), kWhite);
    c.fill(stroke({{9.5, 13.5}, {14, 18}, {18.5, 13.5}}, kLine), kWhite);
}

// Selection marks sit on a picture's top-left corner: a ring over a light
// shade, and a filled disc whose check is drawn black, which the tinted form
// shows white on the tint (a cut-out check would show the picture beneath).
void radioOff(IconCanvas& c) {
    c.fill(circle({15, 15}, 11), {0, 0, 0, 0.2});
    c.fill(ring({15, 15}, 10.5, 1.6), kWhite);
}
void radioOn(IconCanvas& c) {
    c.fill(circle({15, 15}, 11.3), kWhite);
    c.fill(checkmark({15, 15.3}, 11, 2.2), kBlack);
}

void smallCheck(IconCanvas& c) { c.fill(checkmark({19, 19}, 15, 2.3), kWhite); }

void noPhoto(IconCanvas& c) { c.fill(photoFrame(6, 10, 60, 50, 3), kWhite); }

}  // namespace

std::vector<Glyph> documentGlyphs() {
    return {
        {"common_back_white", 44, 44, backOnBlue},
        {"scan_back_white", 28, 28, back},
        {"scan_add", 70, 70, scanButton},
        {"document_cellmore_more", 28, 28, more},
        {"thumb_delete_black", 24, 24, bin},
        {"scan_edit_add", 28, 28, addPage},
        {"scan_edit_save_as", 28, 28, saveAs},
        {"scan_edit_delete", 28, 28, binLarge},
        {"scan_radio_unselected", 40, 40, radioOff},
        {"scan_radio_selected", 40, 40, radioOn},
        {"scan_small_select", 38, 38, smallCheck},
        {"scan_no_photo", 72, 72, noPhoto},
    };
}

}  // namespace paperon::icons
