// The scene generator: reproducible photos with corners that describe the
// page that was placed, files a peer tool can read, and the overlap measure.
#include <gtest/gtest.h>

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

paperon::scene::SceneOptions small(unsigned seed) {
    paperon::scene::SceneOptions options;
    options.width = 640, options.height = 480, options.seed = seed;
    return options;
}

}  // namespace

TEST(SceneGenerator, SameSeedSamePhotoOtherSeedOtherPhoto) {
    auto a = paperon::scene::renderScene(small(7));
    auto b = paperon::scene::renderScene(small(7));
    auto c = paperon::scene::renderScene(small(8));
    EXPECT_EQ(cv::norm(a.image, b.image, cv::NORM_INF), 0.0);
    EXPECT_GT(cv::norm(a.image, c.image, cv::NORM_L1), 0.0);
    ASSERT_EQ(a.image.size(), cv::Size(640, 480));
    EXPECT_EQ(a.image.type(), CV_8UC3);
}

TEST(SceneGenerator, CornersLieInsideAndFormAPage) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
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
        EXPECT_GT(cv::contourArea(polygon, true), 0.2 * 640 * 480 * 0.5) << seed;
        EXPECT_LT(c[0].x, c[1].x);
        EXPECT_LT(c[1].y, c[2].y);
    }
}

TEST(SceneGenerator, PageSitsWhereTheCornersSay) {
    // A clean scene: the page's paper colour inside, the desk just outside.
    auto options = small(3);
    options.lighting = options.shadow = options.noiseSigma = options.blurSigma = 0;
    options.jpegQuality = 0;
    options.background = paperon::scene::Background::Plain;
    auto scene = paperon::scene::renderScene(options);
    cv::Point2f centre =
        (scene.corners[0] + scene.corners[1] + scene.corners[2] + scene.corners[3]) * 0.25f;
    for (int i = 0; i < 4; ++i) {
        cv::Point2f corner = scene.corners[i];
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
    auto corners = paperon::scene::readCorners(dir.path() / "photo.corners");
    ASSERT_TRUE(corners.has_value());
    for (int i = 0; i < 4; ++i) EXPECT_LT(cv::norm((*corners)[i] - scene.corners[i]), 1e-3);
    auto identified =
        paperon::test::runCommand("identify -format '%w %h %m' '" + photo.string() + "'");
    EXPECT_EQ(identified.exitCode, 0) << identified.output;
    EXPECT_EQ(identified.output, "640 480 JPEG");

    std::ofstream(dir.file("short.corners")) << "1 2\n3 4\n5\n";
    EXPECT_FALSE(paperon::scene::readCorners(dir.file("short.corners")).has_value());
    EXPECT_FALSE(paperon::scene::readCorners(dir.file("missing.corners")).has_value());
    EXPECT_THROW(paperon::scene::writeScene(scene, dir.path() / "no-such-folder" / "x.jpg"),
                 std::runtime_error);
}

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
        corners.setImageWidth(1024);
        corners.setImageHeight(768);
        Perspective perspective;
        perspective.setDetectionResult(corners);
        perspective.setTargetAspectRatio(static_cast<float>(options.pageAspect));
        perspective.setTargetAspectRationMatchThreshold(0.2f);
        auto page = perspective.transform(wrap(rgb, Colorspace::RGB));

        cv::Mat straightened;
        cv::cvtColor(mat(page), straightened, cv::COLOR_RGB2BGR);
        double ratio = static_cast<double>(straightened.cols) / straightened.rows;
        EXPECT_NEAR(ratio, options.pageAspect, 0.01) << "seed " << seed;
        cv::Mat source;
        cv::resize(scene.page, source, straightened.size(), 0, 0, cv::INTER_AREA);
        // Two linear resamplings soften the small text; a light blur on both
        // sides compares the geometry rather than that softening.
        cv::GaussianBlur(source, source, {0, 0}, 1.0);
        cv::GaussianBlur(straightened, straightened, {0, 0}, 1.0);
        EXPECT_GT(cv::PSNR(straightened, source), 25.0) << "seed " << seed;
    }
}
