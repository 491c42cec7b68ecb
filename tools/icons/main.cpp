// paperon-icons OUTDIR: draws the framework's images into its bundle folder
// at the scales screens use, as <name>.png, <name>@2x.png and <name>@3x.png,
// then touches OUTDIR/icons.stamp. Run by the build; the glyphs are ours.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <opencv2/imgcodecs.hpp>
#include <string>

#include "glyphs.h"

namespace {

using paperon::icons::Glyph;

// Writes beside the target and renames, so a stopped build leaves no torn file.
bool writePng(const cv::Mat& bgra, const std::filesystem::path& path) {
    // OpenCV picks the encoder by the extension, so the temporary name keeps it.
    const std::filesystem::path temp =
        path.parent_path() / ("." + path.stem().string() + ".part.png");
    try {
        if (!cv::imwrite(temp.string(), bgra)) return false;
    } catch (const cv::Exception&) {
        return false;
    }
    std::error_code error;
    std::filesystem::rename(temp, path, error);
    return !error;
}

bool drawGlyph(const Glyph& glyph, const std::filesystem::path& folder) {
    for (int scale = 1; scale <= 3; ++scale) {
        paperon::icons::IconCanvas canvas(glyph.width, glyph.height, scale);
        glyph.draw(canvas);
        const std::string suffix = scale == 1 ? ".png" : "@" + std::to_string(scale) + "x.png";
        const std::filesystem::path path = folder / (std::string(glyph.name) + suffix);
        if (!writePng(canvas.bgra(), path)) {
            std::cerr << "paperon-icons: cannot write " << path.string() << '\n';
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: paperon-icons OUTDIR\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::cerr << "paperon-icons: cannot create " << folder.string() << ": " << error.message()
                  << '\n';
        return 1;
    }
    for (auto list : {paperon::icons::cameraGlyphs(), paperon::icons::editingGlyphs(),
                      paperon::icons::documentGlyphs()})
        for (const Glyph& glyph : list)
            if (!drawGlyph(glyph, folder)) return 1;
    std::ofstream(folder / "icons.stamp") << "drawn\n";
    return 0;
}
