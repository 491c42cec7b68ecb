// The framework's images as vector glyphs: a name, a size in points and how
// it is drawn. The names are the ones the screens ask the bundle for.
#pragma once

#include <vector>

#include "icon_canvas.h"

namespace paperon::icons {

struct Glyph {
    const char* name;
    double width, height;  // points
    void (*draw)(IconCanvas&);
};

// White glyphs of the camera screen's bars, its corner guides and strip.
std::vector<Glyph> cameraGlyphs();
// The page editing screens: tools, adjust items, colour modes, slider parts.
std::vector<Glyph> editingGlyphs();
// The document screens and the pickers: back, add, more, delete, marks.
std::vector<Glyph> documentGlyphs();

// Shapes several glyphs share.
Shape chevron(Pt tip, double armX, double armY, double width);
Shape checkmark(Pt centre, double size, double width);
Shape trashCan(Pt centre, double height, double width);
Shape photoFrame(double x, double y, double w, double h, double line);
Shape cameraBody(Pt centre, double width, double line);

}  // namespace paperon::icons
