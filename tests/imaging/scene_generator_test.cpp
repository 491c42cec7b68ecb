// The scene generator: reproducible photos with corners that describe the
// page that was placed, files a peer tool can read, and the overlap measure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <opencv2/imgproc.hpp>

#include "image_helpers.h"
#include "imaging/Perspective.h"
#include "scene/scene.h"
#include "test_support.h"

using namespace Kelvane::Mobile;
using namespace Kelvane::Mobile::Imaging;
using namespace imaging_test;
using paperon::scene::Corners;

namespace {

// Everything but size and seed keeps its default, including the placement, which gives the centred
// pages of the tests below.
paperon::scene::SceneOptions small(unsigned seed) {
    paperon::scene::SceneOptions options;
    options.width = 640, options.height = 480, options.seed = seed;
    return options;
}

paperon::scene::SceneOptions handHeld(unsigned seed, cv::Size frame) {
    paperon::scene::SceneOptions options;
    options.placement = paperon::scene::Placement::HandHeld;
    options.width = frame.width, options.height = frame.height, options.seed = seed;
    return options;
}

// Takes the options by value and zeroes the lighting, shadow, noise, blur and JPEG settings, so
// that tests can compare single pixels with flat colours. Size, seed, placement and background
// stay as given.
paperon::scene::SceneOptions clean(paperon::scene::SceneOptions options) {
    options.lighting = options.shadow = options.noiseSigma = options.blurSigma = 0;
    options.jpegQuality = 0;
    return options;
}

// The detector's design geometry worked out here from the corners alone:
// every corner within 7.5 degrees of a right angle (from the arc cosine of
// the sides' directions), and each side's two ends inside its half of the
// picture: top above the middle row, bottom at or below it, left before the
// middle column, right at or after it, all within the picture.
struct Expected {
    double largestDeviation = 0;
    bool sidesInHalves = true, cut = false;
    // Both conditions must hold: a perfect rectangle across the middle is outside, and so is a
    // well-placed page with one corner 8 degrees off.
    bool inside() const { return sidesInHalves && largestDeviation <= 7.5; }
};

// Works from the corners alone, in the order top-left, top-right, bottom-right, bottom-left.
// Neighbouring corners must differ, or a side has no direction and the angle no value.
Expected expectedGeometry(Corners const& c, cv::Size size) {
    Expected e;
    const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
    for (int i = 0; i < 4; ++i) {
        // The two sides leaving corner i lead to its previous and next corners; adding 3 instead
        // of subtracting 1 keeps the index from going negative.
        cv::Point2f a = c[(i + 3) % 4] - c[i], b = c[(i + 1) % 4] - c[i];
        double angle = std::acos(a.dot(b) / (cv::norm(a) * cv::norm(b))) * 180.0 / CV_PI;
        e.largestDeviation = std::max(e.largestDeviation, std::fabs(angle - 90.0));
    }
    // The far edges count as inside, so a page with corners at exactly (w, h) is not cut.
    auto inPicture = [&](cv::Point2f p) { return p.x >= 0 && p.y >= 0 && p.x <= w && p.y <= h; };
    for (auto const& p : c) e.cut = e.cut || !inPicture(p);
    // A cut page fails at once. A corner exactly on the middle row or column belongs to the bottom
    // or right half, hence `<` on one side and `>=` on the other.
    e.sidesInHalves = !e.cut && c[0].y < h / 2 && c[1].y < h / 2 && c[2].y >= h / 2 &&
                      c[3].y >= h / 2 && c[0].x < w / 2 && c[3].x < w / 2 && c[1].x >= w / 2 &&
                      c[2].x >= w / 2;
    return e;
}

// A side crosses the middle line it should stay on one side of, though the
// page is wholly in the picture.
bool crossesTheMiddle(Corners const& c, cv::Size size) {
    // Here `w` and `h` are half the picture. The first four comparisons find a side whose ends lie
    // in different halves, the last four a side wholly in the wrong half. Together they are true
    // as soon as one corner leaves its half, so callers must rule out cut pages first.
    const float w = static_cast<float>(size.width) / 2, h = static_cast<float>(size.height) / 2;
    return (c[0].y < h) != (c[1].y < h) || (c[2].y < h) != (c[3].y < h) ||
           (c[0].x < w) != (c[3].x < w) || (c[1].x < w) != (c[2].x < w) || c[0].x >= w ||
           c[1].x < w || c[0].y >= h || c[3].y < h;
}

}  // namespace

TEST(SceneGenerator, SameSeedSamePhotoOtherSeedOtherPhoto) {
    using paperon::scene::Background;
    struct Row {
        paperon::scene::SceneOptions options;
        cv::Size size;
    } rows[] = {
        {small(7), {640, 480}},
        {handHeld(7, {480, 270}), {480, 270}},
        {handHeld(7, {270, 480}), {270, 480}},
    };
    // The third row also gets the white desk, so that background is checked for repeatability too.
    rows[2].options.background = Background::White;
    for (auto const& row : rows) {
        auto other = row.options;
        other.seed += 1;
        auto a = paperon::scene::renderScene(row.options);
        auto b = paperon::scene::renderScene(row.options);
        auto c = paperon::scene::renderScene(other);
        EXPECT_EQ(cv::norm(a.image, b.image, cv::NORM_INF), 0.0) << row.size;
        // A sum of differences above 0 needs just one changed pixel; the other seed only has to
        // give a different photo.
        EXPECT_GT(cv::norm(a.image, c.image, cv::NORM_L1), 0.0) << row.size;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(a.corners[i], b.corners[i]) << row.size;
        EXPECT_EQ(a.geometry.insideDesignGeometry, b.geometry.insideDesignGeometry);
        ASSERT_EQ(a.image.size(), row.size);
        EXPECT_EQ(a.image.type(), CV_8UC3);
    }
}

TEST(SceneGenerator, CornersLieInsideAndFormAPage) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        // A fresh generator per seed lets a failing seed be repeated without running the earlier
        // ones.
        std::mt19937 rng(seed);
        Corners c = paperon::scene::randomCorners(small(seed), rng);
        for (auto const& p : c) {
            EXPECT_GT(p.x, 0.0f);
            EXPECT_GT(p.y, 0.0f);
            EXPECT_LT(p.x, 640.0f);
            EXPECT_LT(p.y, 480.0f);
        }
        // Clockwise from the top-left in image coordinates: positive area.
        std::vector<cv::Point2f> polygon(c.begin(), c.end());
        // The bound is 30720 square pixels, a tenth of the 640 x 480 picture. The signed area also
        // fails when the corners run the other way round.
        EXPECT_GT(cv::contourArea(polygon, true), 0.2 * 640 * 480 * 0.5) << seed;
        EXPECT_LT(c[0].x, c[1].x);
        EXPECT_LT(c[1].y, c[2].y);
    }
}

// The geometry worked out in this file and the flag stored with the scene must both say inside, so
// an error shared by the generator and its own metadata would still show.
TEST(SceneGenerator, CentredPagesLieInsideTheDesignGeometry) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        auto scene = paperon::scene::renderScene(clean(small(seed)));
        Expected expected = expectedGeometry(scene.corners, {640, 480});
        EXPECT_TRUE(expected.inside()) << seed;
        EXPECT_TRUE(scene.geometry.insideDesignGeometry) << seed;
    }
}

// Many hand-held placements in landscape and portrait frames: the metadata
// agrees with the geometry worked out from the drawn corners, and the poses
// cover what phones see: tilts up to 20 degrees, pages off-centre across
// the middle, pages cut by the frame, and still many inside the geometry.
TEST(SceneGenerator, HandHeldPagesCoverTiltsOffCentreAndCutPages) {
    const int count = 300;
    // Declared outside the frame loop, so it adds up over both orientations, 600 placements, while
    // the other counters start again for each frame.
    int acrossTheMiddle = 0;
    for (cv::Size frame : {cv::Size(1920, 1080), cv::Size(1080, 1920)}) {
        int inside = 0, outside = 0, tiltedOnly = 0, offCentre = 0, cut = 0;
        double largest = 0;
        for (unsigned seed = 1; seed <= count; ++seed) {
            std::mt19937 rng(seed);
            Corners c = paperon::scene::handHeldCorners(handHeld(seed, frame), rng);
            Expected e = expectedGeometry(c, frame);
            auto g = paperon::scene::describeGeometry(c, frame);
            // A disagreement here ends the test at once, because the counts below rest on this
            // classification.
            ASSERT_EQ(g.insideDesignGeometry, e.inside()) << frame << " seed " << seed;
            EXPECT_EQ(g.cutByFrame, e.cut) << frame << " seed " << seed;
            EXPECT_NEAR(g.largestCornerDeviationDegrees, e.largestDeviation, 1e-4);
            EXPECT_LE(e.largestDeviation, 20.0 + 1e-4) << frame << " seed " << seed;
            // Still a page: clockwise from the top-left.
            std::vector<cv::Point2f> polygon(c.begin(), c.end());
            EXPECT_GT(cv::contourArea(polygon, true), 0.0) << frame << " seed " << seed;
            largest = std::max(largest, e.largestDeviation);
            (e.inside() ? inside : outside) += 1;
            // Pages that only their angles keep outside: every corner is in its half, but one is
            // more than 7.5 degrees off.
            if (e.sidesInHalves && e.largestDeviation > 7.5) ++tiltedOnly;
            cv::Point2f centre = (c[0] + c[1] + c[2] + c[3]) * 0.25f;
            // Off-centre means more than 15 percent of the frame away along either axis: 288
            // pixels along the 1920 side or 162 along the 1080 side.
            if (std::fabs(centre.x - frame.width / 2.0f) > 0.15f * frame.width ||
                std::fabs(centre.y - frame.height / 2.0f) > 0.15f * frame.height)
                ++offCentre;
            if (!e.cut && crossesTheMiddle(c, frame)) ++acrossTheMiddle;
            if (e.cut) ++cut;
        }
        // With 300 seeds per frame the least counts are more than 60 inside, 60 outside, 6 only
        // tilted, 30 off-centre and 15 cut. A change to the placement ranges can break these
        // without any single page being wrong.
        EXPECT_GT(inside, count / 5) << frame;
        EXPECT_GT(outside, count / 5) << frame;
        EXPECT_GT(tiltedOnly, count / 50) << frame;
        EXPECT_GT(offCentre, count / 10) << frame;
        EXPECT_GT(cut, count / 20) << frame;
        EXPECT_GT(largest, 15.0) << frame;
    }
    // Wholly in the picture, yet a side crosses the middle.
    EXPECT_GT(acrossTheMiddle, count / 20);
}

// Rendered hand-held scenes carry the geometry of their own corners, and the
// page is drawn where those corners say.
TEST(SceneGenerator, HandHeldSceneMetadataMatchesItsCorners) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        // Odd seeds are landscape and even ones portrait, six of each.
        cv::Size frame = seed % 2 ? cv::Size(480, 270) : cv::Size(270, 480);
        auto options = clean(handHeld(seed, frame));
        options.background = paperon::scene::Background::Plain;
        auto scene = paperon::scene::renderScene(options);
        Expected e = expectedGeometry(scene.corners, frame);
        EXPECT_EQ(scene.geometry.insideDesignGeometry, e.inside()) << seed;
        EXPECT_EQ(scene.geometry.sidesInTheirHalves, e.sidesInHalves) << seed;
        EXPECT_EQ(scene.geometry.cutByFrame, e.cut) << seed;
        cv::Point2f centre =
            (scene.corners[0] + scene.corners[1] + scene.corners[2] + scene.corners[3]) * 0.25f;
        for (int i = 0; i < 4; ++i) {
            // The two samples lie 6 percent of the corner's distance to the centre inside and
            // outside the page: for a corner 100 pixels away on each axis, 6 pixels each way.
            cv::Point2f in = scene.corners[i] + (centre - scene.corners[i]) * 0.06f;
            cv::Point2f out = scene.corners[i] - (centre - scene.corners[i]) * 0.06f;
            // Hand-held pages may leave the frame, so a sample can fall outside the image. The 2
            // pixel margin keeps the rounded coordinates valid for `at`, which must not be called
            // out of range.
            cv::Rect picture(2, 2, frame.width - 4, frame.height - 4);
            if (!picture.contains(in) || !picture.contains(out)) continue;
            // Channel 2 is red in BGR. Paper must be above 190 and the desk below 185, so the two
            // ranges cannot overlap.
            EXPECT_GT(scene.image.at<cv::Vec3b>(cvRound(in.y), cvRound(in.x))[2], 190)
                << seed << " corner " << i;
            EXPECT_LT(scene.image.at<cv::Vec3b>(cvRound(out.y), cvRound(out.x))[2], 185)
                << seed << " corner " << i;
        }
    }
}

TEST(SceneGenerator, DesignGeometryOfKnownQuadrilaterals) {
    // The middle lines are x = 200 and y = 150. A left side at 210 or a top side at 160 is
    // therefore in the wrong half, although the whole page is visible.
    const cv::Size frame(400, 300);
    struct Row {
        const char* what;
        Corners corners;
        bool inside, cut;
    } rows[] = {
        {"centred rectangle",
         {cv::Point2f(100, 50), {300, 50}, {300, 250}, {100, 250}},
         true,
         false},
        {"left side across the middle",
         {cv::Point2f(210, 50), {380, 50}, {380, 250}, {210, 250}},
         false,
         false},
        {"top side across the middle",
         {cv::Point2f(100, 160), {300, 160}, {300, 290}, {100, 290}},
         false,
         false},
        // Top-right corner raised by 26 px over 200: about 7.4 degrees off.
        {"7.4 degrees", {cv::Point2f(100, 50), {300, 24}, {300, 250}, {100, 250}}, true, false},
        // Raised by 30 px: about 8.5 degrees off.
        {"8.5 degrees", {cv::Point2f(100, 50), {300, 20}, {300, 250}, {100, 250}}, false, false},
        {"cut by the frame",
         {cv::Point2f(-20, 50), {300, 50}, {300, 250}, {-20, 250}},
         false,
         true},
        {"touching the far edges",
         {cv::Point2f(0, 0), {400, 0}, {400, 300}, {0, 300}},
         true,
         false},
    };
    for (auto const& row : rows) {
        // A corner raised by 26 over a side of 200 is off by atan(0.13), about 7.4 degrees, and
        // one raised by 30 by atan(0.15), about 8.5, so these rows close in on the 7.5 degree
        // limit from both sides.
        auto g = paperon::scene::describeGeometry(row.corners, frame);
        EXPECT_EQ(g.insideDesignGeometry, row.inside) << row.what;
        EXPECT_EQ(g.cutByFrame, row.cut) << row.what;
        // The reference calculation is held to the same known answers, because the other geometry
        // tests trust it to judge the generator.
        EXPECT_EQ(expectedGeometry(row.corners, frame).inside(), row.inside) << row.what;
    }
}

// White on white: the desk is only a few grey levels darker than the paper.
TEST(SceneGenerator, WhiteDeskIsNearlyThePaperColour) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        // Noise, shadow or uneven light could exceed the few grey levels measured here, so they
        // are switched off.
        auto options = clean(small(seed));
        options.background = paperon::scene::Background::White;
        auto scene = paperon::scene::renderScene(options);
        cv::Mat gray;
        cv::cvtColor(scene.image, gray, cv::COLOR_BGR2GRAY);
        cv::Point2f centre =
            (scene.corners[0] + scene.corners[1] + scene.corners[2] + scene.corners[3]) * 0.25f;
        for (int i = 0; i < 4; ++i) {
            cv::Point2f in = scene.corners[i] + (centre - scene.corners[i]) * 0.03f;
            cv::Point2f out = scene.corners[i] - (centre - scene.corners[i]) * 0.03f;
            int paper = gray.at<uchar>(cvRound(in.y), cvRound(in.x));
            int desk = gray.at<uchar>(cvRound(out.y), cvRound(out.x));
            EXPECT_GT(desk, 180) << seed << " corner " << i;
            // The desk may equal the paper but not be lighter, and at most 14 levels darker. With
            // the floor of 180 this keeps the edge faint on a bright desk.
            EXPECT_GE(paper - desk, 0) << seed << " corner " << i;
            EXPECT_LE(paper - desk, 14) << seed << " corner " << i;
        }
    }
}

TEST(SceneGenerator, PageSitsWhereTheCornersSay) {
    // A clean scene: the page's paper colour inside, the desk just outside.
    auto options = small(3);
    // Without these effects the paper and the plain desk keep their own colours, so a fixed
    // threshold can tell them apart at each corner.
    options.lighting = options.shadow = options.noiseSigma = options.blurSigma = 0;
    options.jpegQuality = 0;
    options.background = paperon::scene::Background::Plain;
    auto scene = paperon::scene::renderScene(options);
    cv::Point2f centre =
        (scene.corners[0] + scene.corners[1] + scene.corners[2] + scene.corners[3]) * 0.25f;
    for (int i = 0; i < 4; ++i) {
        cv::Point2f corner = scene.corners[i];
        // Samples 4 percent of the way to the centre on either side of the corner. A page drawn
        // shifted or with its corners in another order would put a sample on the wrong surface.
        cv::Point2f inside = corner + (centre - corner) * 0.04f;
        cv::Point2f outside = corner - (centre - corner) * 0.04f;
        cv::Vec3b paper = scene.image.at<cv::Vec3b>(cvRound(inside.y), cvRound(inside.x));
        cv::Vec3b desk = scene.image.at<cv::Vec3b>(cvRound(outside.y), cvRound(outside.x));
        EXPECT_GT(paper[2], 190) << "corner " << i;
        EXPECT_LT(desk[2], 185) << "corner " << i;
    }
}

TEST(SceneGenerator, FilesRoundTripAndAPeerReadsThePhoto) {
    ASSERT_TRUE(paperon::test::hasTool("identify"))
        << "ImageMagick is installed by scripts/install-deps.sh";
    paperon::test::ScopedTempDir dir;
    auto scene = paperon::scene::renderScene(small(5));
    auto photo = dir.path() / "photo.jpg";
    paperon::scene::writeScene(scene, photo);
    // `writeScene` is given only the photo's path; the corners land beside it under the same name
    // with the extension `.corners`.
    auto corners = paperon::scene::readCorners(dir.path() / "photo.corners");
    ASSERT_TRUE(corners.has_value());
    // The corners pass through a text file, so they are compared within a thousandth of a pixel
    // instead of exactly.
    for (int i = 0; i < 4; ++i) EXPECT_LT(cv::norm((*corners)[i] - scene.corners[i]), 1e-3);
    // The path is quoted for the shell, and the format has no line break, so the output can be
    // compared as a whole.
    auto identified =
        paperon::test::runCommand("identify -format '%w %h %m' '" + photo.string() + "'");
    EXPECT_EQ(identified.exitCode, 0) << identified.output;
    EXPECT_EQ(identified.output, "640 480 JPEG");

    // The third line lacks its second number and the fourth corner is absent. Incomplete and
    // missing files both read as no value, while writing into a folder that does not exist throws.
    std::ofstream(dir.file("short.corners")) << "1 2\n3 4\n5\n";
    EXPECT_FALSE(paperon::scene::readCorners(dir.file("short.corners")).has_value());
    EXPECT_FALSE(paperon::scene::readCorners(dir.file("missing.corners")).has_value());
    EXPECT_THROW(paperon::scene::writeScene(scene, dir.path() / "no-such-folder" / "x.jpg"),
                 std::runtime_error);
}

// The measure is shared area over joint area. The shifted square shares 5 x 10 = 50 with the
// first, and the union is 100 + 100 - 50 = 150, which gives 1/3. A quadrilateral without area
// scores 0.
TEST(JaccardIndex, OverlapOfQuadrilaterals) {
    Corners unit{cv::Point2f(0, 0), {10, 0}, {10, 10}, {0, 10}};
    Corners shifted{cv::Point2f(5, 0), {15, 0}, {15, 10}, {5, 10}};
    Corners apart{cv::Point2f(20, 20), {30, 20}, {30, 30}, {20, 30}};
    Corners flat{cv::Point2f(0, 0), {10, 0}, {10, 0}, {0, 0}};
    EXPECT_NEAR(paperon::scene::jaccardIndex(unit, unit), 1.0, 1e-9);
    EXPECT_NEAR(paperon::scene::jaccardIndex(unit, shifted), 1.0 / 3.0, 1e-6);
    EXPECT_NEAR(paperon::scene::jaccardIndex(unit, apart), 0.0, 1e-9);
    EXPECT_EQ(paperon::scene::jaccardIndex(unit, flat), 0.0);
}

// Ties the generator to `Perspective`: the photo is made by warping a known page, so the
// straightened result can be compared with that page pixel by pixel.
TEST(Perspective, PageWarpedByKnownCornersStraightensBack) {
    // A clean photo of a page at known corners: straightening it with those
    // corners and the page's own aspect ratio gives the page back.
    for (unsigned seed : {11u, 12u, 13u}) {
        auto options = small(seed);
        options.width = 1024, options.height = 768;
        options.lighting = options.shadow = options.noiseSigma = options.blurSigma = 0;
        options.jpegQuality = 0;
        auto scene = paperon::scene::renderScene(options);
        cv::Mat rgb;
        cv::cvtColor(scene.image, rgb, cv::COLOR_BGR2RGB);
        DetectionResult corners;
        for (auto const& p : scene.corners) corners.points().push_back({p.x, p.y});
        // The corners are in pixels of the full photo, so its size is recorded with them.
        corners.setImageWidth(1024);
        corners.setImageHeight(768);
        Perspective perspective;
        perspective.setDetectionResult(corners);
        perspective.setTargetAspectRatio(static_cast<float>(options.pageAspect));
        perspective.setTargetAspectRationMatchThreshold(0.2f);
        auto page = perspective.transform(wrap(rgb, Colorspace::RGB));

        cv::Mat straightened;
        // Back to BGR, the channel order of `scene.page`; otherwise red and blue would be compared
        // with each other.
        cv::cvtColor(mat(page), straightened, cv::COLOR_RGB2BGR);
        double ratio = static_cast<double>(straightened.cols) / straightened.rows;
        EXPECT_NEAR(ratio, options.pageAspect, 0.01) << "seed " << seed;
        cv::Mat source;
        // PSNR needs two pictures of the same size, so the drawn page is brought to the size that
        // straightening chose. Area averaging avoids aliasing in the small text when shrinking.
        cv::resize(scene.page, source, straightened.size(), 0, 0, cv::INTER_AREA);
        // Two linear resamplings soften the small text; a light blur on both
        // sides compares the geometry rather than that softening.
        cv::GaussianBlur(source, source, {0, 0}, 1.0);
        cv::GaussianBlur(straightened, straightened, {0, 0}, 1.0);
        // 25 dB on 8-bit values is a mean squared error of about 206, or some 14 levels per
        // sample. A page that came back turned or displaced would misalign its text and lower the
        // figure.
        EXPECT_GT(cv::PSNR(straightened, source), 25.0) << "seed " << seed;
    }
}
