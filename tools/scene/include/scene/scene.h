// Synthetic photographs of a paper page with known corners, for tests, the
// detection benchmark and the demo. A page (margins, text lines, a photo
// block) is warped by a chosen homography onto a plain, textured, cluttered,
// tiled or pale background, then lit unevenly, shadowed, optionally given a
// glare spot, noised, blurred and JPEG-compressed. The page is either placed
// near the middle as a near-rectangle, or seen as a hand-held phone sees it:
// tilted in depth, off-centre, sometimes cut by the frame. Everything is drawn
// here from a seed; nothing is downloaded. Images are 8-bit B, G, R (OpenCV
// order).
#pragma once

#include <array>
#include <filesystem>
#include <opencv2/core.hpp>
#include <optional>
#include <random>
#include <string>

namespace paperon::scene {

// Top-left, top-right, bottom-right, bottom-left, in the photo's pixels.
using Corners = std::array<cv::Point2f, 4>;

// White: a pale desk only a few grey levels away from the paper.
enum class Background { Plain, Textured, Clutter, Grid, White };

// Centred: the page near the middle of the photo, fully inside it, every
// corner within about 6 degrees of a right angle.
// HandHeld: the page as a pinhole camera held over it sees it: turned, tilted
// in depth (every corner up to maxCornerDeviationDegrees off a right angle),
// anywhere in the frame and up to 30 % of it outside the frame.
enum class Placement { Centred, HandHeld };

struct SceneOptions {
    int width = 1280;
    int height = 960;
    unsigned seed = 1;
    Background background = Background::Clutter;
    double pageAspect = 210.0 / 297.0;  // width over height of the flat page
    double pageFill = 0.72;             // page height over photo height, before tilt
    Placement placement = Placement::Centred;
    double maxRotationDegrees = 10.0;         // in-plane turn, both placements
    double perspective = 0.04;                // Centred: corner jitter as a share of the page size
    double maxCornerDeviationDegrees = 20.0;  // HandHeld: largest corner off a right angle
    double lighting = 0.25;                   // strength of the uneven light, 0..1
    double shadow = 0.3;                      // darkening inside the shadow, 0..1
    bool glare = false;
    double noiseSigma = 3.0;  // gray levels
    double blurSigma = 0.6;   // pixels; 0 for none
    int jpegQuality = 90;     // 1..100; 0 keeps the image uncompressed
    // When set, the page is placed exactly here instead of at random.
    std::optional<Corners> corners;
};

// Where a page lies against the geometry the page detector is built for: each
// side of the page wholly inside its half of the picture (top side in the
// upper half, left side in the left half, and so on; a side running out of
// the frame is not inside) and every corner within 7.5 degrees of a right
// angle.
struct PageGeometry {
    double largestCornerDeviationDegrees = 0;
    bool sidesInTheirHalves = false;
    bool cutByFrame = false;  // some corner lies outside the picture
    bool insideDesignGeometry = false;
};

inline constexpr double kDesignCornerDeviationDegrees = 7.5;

PageGeometry describeGeometry(Corners const& corners, cv::Size picture);

struct Scene {
    cv::Mat image;  // the photo
    cv::Mat page;   // the flat page that was placed in it
    Corners corners;
    PageGeometry geometry;  // of the corners in the photo
};

// A flat page of the given size: off-white paper with margins, a heading,
// lines of words and a photo block.
cv::Mat renderPage(cv::Size size, std::mt19937& rng);

// A background of the given kind and size. `paper` (B, G, R) is the page's
// paper colour, which only the White desk follows.
cv::Mat renderBackground(cv::Size size, Background kind, std::mt19937& rng,
                         cv::Scalar paper = cv::Scalar::all(215));

// Random corners of a page of that aspect in a photo of that size: rotated,
// slightly tilted, every corner within a few degrees of a right angle and
// fully inside the photo.
Corners randomCorners(SceneOptions const& options, std::mt19937& rng);

// Random corners of a page of that aspect as a hand-held camera sees it (see
// Placement::HandHeld). Corners may lie outside the photo.
Corners handHeldCorners(SceneOptions const& options, std::mt19937& rng);

Scene renderScene(SceneOptions const& options);

// Writes the photo to `imagePath` (format from its extension) and its corners
// beside it, in the same folder under the same stem with ".corners".
// Throws std::runtime_error when either file cannot be written.
void writeScene(Scene const& scene, std::filesystem::path const& imagePath);
// Corners file beside an image: four lines "x y", top-left first.
std::filesystem::path cornersPathFor(std::filesystem::path const& imagePath);
void writeCorners(Corners const& corners, std::filesystem::path const& path);
// std::nullopt when the file is missing or malformed.
std::optional<Corners> readCorners(std::filesystem::path const& path);

// Intersection over union of two convex quadrilaterals (0 when either is degenerate).
double jaccardIndex(Corners const& a, Corners const& b);

}  // namespace paperon::scene
