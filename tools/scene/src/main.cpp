// paperon-scene: writes a synthetic photo of a page and its true corners.
//   paperon-scene OUT.jpg [--seed N] [--size WxH]
//                 [--background plain|textured|clutter|grid|white] [--hand-held]
//                 [--glare] [--clean]
// The corners go beside the photo as OUT.corners (four lines "x y", top-left
// first). --hand-held places the page as a hand-held phone sees it (tilted,
// off-centre, maybe cut by the frame); the output line says whether the page
// lies inside the detector's design geometry.
#include <cstdlib>
#include <iostream>
#include <string>

#include "scene/scene.h"

namespace {

const char* const kUsage =
    "usage: paperon-scene OUT.jpg [--seed N] [--size WxH]\n"
    "           [--background plain|textured|clutter|grid|white] [--hand-held]\n"
    "           [--glare] [--clean]\n";

// Exit status 2 stands for a command line that was not understood, 1 for a failure while rendering
// or writing.
int usage() {
    std::cerr << kUsage;
    return 2;
}

// Help that was asked for is a success, so it goes to standard output with status 0, while usage()
// writes to standard error.
int help() {
    std::cout << kUsage
              << "\nWrites a synthetic photo of a page and its true corners (OUT.corners,\n"
                 "four lines \"x y\", top-left first).\n"
                 "  --seed N        0..4294967295 (default 1)\n"
                 "  --size WxH      each 64..8000 (default 1280x960)\n"
                 "  --background B  plain, textured, clutter, grid or white (default clutter)\n"
                 "  --hand-held     tilted and off-centre, maybe cut by the frame (default:\n"
                 "                  centred)\n"
                 "  --glare         a glare spot on the page (default none)\n"
                 "  --clean         no lighting, shadow, noise, blur or JPEG loss\n";
    return 0;
}

// Matches the exact lower-case name; for an unknown one it returns false and leaves `kind` as it
// was.
bool parseBackground(std::string const& name, paperon::scene::Background& kind) {
    using paperon::scene::Background;
    if (name == "plain")
        kind = Background::Plain;
    else if (name == "textured")
        kind = Background::Textured;
    else if (name == "clutter")
        kind = Background::Clutter;
    else if (name == "grid")
        kind = Background::Grid;
    else if (name == "white")
        kind = Background::White;
    else
        return false;
    return true;
}

// True when the whole text is one decimal number within [low, high]. `value` is written even when
// the result is false, so callers use it only after true.
bool parseNumber(std::string const& text, long low, long high, long& value) {
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    // strtol stops at the first character it cannot use, so "12x" leaves `end` at the x and is
    // refused. The empty text needs its own test: it would read as 0 with `end` at the terminator,
    // which a range starting at 0 would accept.
    return !text.empty() && end && *end == '\0' && value >= low && value <= high;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h"))
        return help();
    if (argc < 2) return usage();
    paperon::scene::SceneOptions options;
    std::string out = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        // An option given last without its value matches no branch that needs one and ends in
        // usage().
        bool hasValue = i + 1 < argc;
        long number = 0;
        // The number is parsed as part of the condition, so a seed that is malformed or out of
        // range also falls through to usage(). The index moves past the value only once it is
        // accepted.
        if (arg == "--seed" && hasValue && parseNumber(argv[i + 1], 0, 4294967295L, number)) {
            options.seed = static_cast<unsigned>(number), ++i;
        } else if (arg == "--size" && hasValue) {
            std::string size = argv[++i];
            auto x = size.find('x');
            long w = 0, h = 0;
            // For "1280x960" the x is at 4, giving "1280" and "960". The search result is tested
            // first, so the pieces are cut only when there is an x. In "100x200x300" the second
            // piece is "200x300", which parseNumber refuses.
            if (x == std::string::npos || !parseNumber(size.substr(0, x), 64, 8000, w) ||
                !parseNumber(size.substr(x + 1), 64, 8000, h)) {
                std::cerr << "paperon-scene: --size wants WxH, each 64 to 8000\n";
                return 2;
            }
            options.width = static_cast<int>(w), options.height = static_cast<int>(h);
        } else if (arg == "--background" && hasValue) {
            // The index moves on before the parse, so argv[i] in the message below is the rejected
            // name.
            if (!parseBackground(argv[++i], options.background)) {
                std::cerr << "paperon-scene: unknown background " << argv[i] << "\n";
                return 2;
            }
        } else if (arg == "--hand-held") {
            options.placement = paperon::scene::Placement::HandHeld;
        } else if (arg == "--glare") {
            options.glare = true;
        } else if (arg == "--clean") {
            // Only these effects are switched off: the background stays, and --glare still counts
            // whether it comes before or after.
            options.lighting = options.shadow = options.noiseSigma = options.blurSigma = 0.0;
            options.jpegQuality = 0;
        } else {
            return usage();
        }
    }
    try {
        auto scene = paperon::scene::renderScene(options);
        // Throws when the photo or its corners file cannot be written, so the "wrote" line below
        // appears only once both are there.
        paperon::scene::writeScene(scene, out);
        auto const& c = scene.corners;
        std::cout << "wrote " << out << " (" << options.width << "x" << options.height
                  << "), corners";
        for (auto const& p : c) std::cout << ' ' << p.x << ',' << p.y;
        auto const& g = scene.geometry;
        std::cout << ", largest corner deviation " << g.largestCornerDeviationDegrees
                  << " degrees, " << (g.insideDesignGeometry ? "inside" : "outside")
                  << " the detector's design geometry\n";
    } catch (std::exception const& error) {
        // Rendering errors from OpenCV arrive here too, as cv::Exception derives from
        // std::exception.
        std::cerr << "paperon-scene: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
