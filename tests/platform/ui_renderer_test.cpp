/*
 * Builds small view trees, renders them to OpenCV pictures and compares single pixels or whole
 * regions with the colours expected there. Views are laid out in points and the renderer's scale
 * turns points into pixels, so sample positions are multiplied by that scale. Pictures come back
 * as 8-bit blue, green, red, which is the order of the expected triples. The last test takes the
 * longer way through a window and a PNG on disk, and reads the file back with two independent
 * decoders.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "test_support.h"
#include "ui_fixture.h"

namespace paperon::platform::ui {
namespace {

using testing::UiTest;

// OpenCV takes the row first, so this helper swaps the arguments to let the tests write x, y. Both
// are pixels, not points.
cv::Vec3b at(const cv::Mat& m, int x, int y) { return m.at<cv::Vec3b>(y, x); }

// B, G, R within a small tolerance.
::testing::AssertionResult near(cv::Vec3b got, cv::Vec3b want, int tolerance = 3) {
    // The 8-bit channels are promoted to int before the subtraction, so a value below the wanted
    // one does not wrap round.
    for (int c = 0; c < 3; ++c) {
        if (std::abs(got[c] - want[c]) > tolerance) {
            return ::testing::AssertionFailure() << "got " << got << ", want " << want;
        }
    }
    return ::testing::AssertionSuccess();
}

std::shared_ptr<View> box(Rect r, Color c) {
    auto v = std::make_shared<View>(r);
    v->setBackgroundColor(c);
    return v;
}

TEST_F(UiTest, RendererDrawsBoxesAlphaTransformsAndClipping) {
    auto root = box({0, 0, 200, 100}, Color::white(1));
    root->addSubview(box({10, 10, 20, 20}, Color::rgba(1, 0, 0)));
    // Half-transparent blue on white keeps blue at 255 and brings the other two channels to about
    // 127.
    root->addSubview(box({40, 10, 20, 20}, Color::rgba(0, 0, 1, 0.5)));
    auto faded = box({70, 10, 20, 20}, Color::rgba(0, 0, 1));
    faded->setAlpha(0.5);  // the same through the view's alpha
    root->addSubview(faded);
    auto hidden = box({100, 10, 20, 20}, Color::rgba(1, 0, 0));
    hidden->setHidden(true);
    root->addSubview(hidden);
    // A 60 x 10 bar turned a quarter about its centre (150, 25) stands 10 x 60.
    auto bar = box({120, 20, 60, 10}, Color::rgba(0, 1, 0));
    // The turned bar covers x 145 to 155 and y -5 to 55. The sample at pixel (300, 10) is point
    // (150, 5), inside it, while (330, 50) is point (165, 25), which only the unturned bar would
    // cover.
    bar->setTransform(Transform::rotation(std::numbers::pi / 2));
    root->addSubview(bar);
    // A clipping parent cuts its child at its edge.
    auto clip = box({10, 60, 30, 30}, Color::white(1));
    clip->setClipsToBounds(true);
    // In root coordinates the child covers x 20 to 60 and y 70 to 80, and the parent ends at x =
    // 40. The samples at pixels 70 and 90 are points 35 and 45, one on each side of that edge.
    clip->addSubview(box({10, 10, 40, 10}, Color::rgba(1, 0, 0)));
    root->addSubview(clip);

    const cv::Mat picture = Renderer(2).render(*root);
    ASSERT_EQ(picture.cols, 400);
    ASSERT_EQ(picture.rows, 200);
    // The at helper reads three bytes per pixel, so a different type would make the samples below
    // meaningless.
    ASSERT_EQ(picture.type(), CV_8UC3);
    EXPECT_TRUE(near(at(picture, 40, 40), {0, 0, 255}));
    EXPECT_TRUE(near(at(picture, 100, 40), {255, 127, 127}));
    EXPECT_TRUE(near(at(picture, 160, 40), {255, 127, 127}));
    EXPECT_TRUE(near(at(picture, 220, 40), {255, 255, 255}));  // hidden
    EXPECT_TRUE(near(at(picture, 300, 10), {0, 255, 0}));      // the turned bar, top end
    EXPECT_TRUE(near(at(picture, 330, 50), {255, 255, 255}));  // where it lay unturned
    EXPECT_TRUE(near(at(picture, 70, 145), {0, 0, 255}));      // inside the clip
    EXPECT_TRUE(near(at(picture, 90, 145), {255, 255, 255}));  // cut off
}

// Text stays inside its line: at each size and weight the descenders of
// "gjpqy" end above the line box's bottom, where an underline may sit, and
// the capitals reach into its upper half.
TEST_F(UiTest, RendererKeepsDescendersInsideTheTextLine) {
    for (const Font& font : {Font::system(13), Font::boldSystem(17), Font::system(24)}) {
        SCOPED_TRACE(font.size);
        const double line = font.lineHeight();
        // Leaves 20 points of white above and below the line box, so text that leaves the box is
        // still on the picture and can be detected.
        auto root = box({0, 0, 300, 20 + line + 20}, Color::white(1));
        auto label = std::make_shared<Label>(Rect{10, 20, 280, line});
        label->setFont(font);
        label->setText("Hgjpqy Road trip");
        root->addSubview(label);
        const cv::Mat picture = Renderer(2).render(*root);
        cv::Mat gray;
        cv::cvtColor(picture, gray, cv::COLOR_BGR2GRAY);
        // The start values are out of range on purpose: if no dark pixel is found, bottom stays -1
        // and the check after the loop reports it.
        int top = gray.rows, bottom = -1;
        // Finds the first and last rows holding ink. Pixels of 200 or lighter are passed over, so
        // faint smoothing at the glyph edges does not count.
        for (int y = 0; y < gray.rows; ++y)
            for (int x = 0; x < gray.cols; ++x)
                if (gray.at<uchar>(y, x) < 200) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GE(bottom, 0) << "no text drawn";
        // The box ends at pixel row 2 * (20 + line). The extra 1 keeps its last row free of ink as
        // well.
        EXPECT_LT(bottom, static_cast<int>(2 * (20 + line)) - 1) << "below the line";
        EXPECT_GE(top, 2 * 20) << "above the line";
        // The topmost ink comes from the tall letters and has to start above the middle of the
        // box, so text pushed down to the bottom fails too.
        EXPECT_LT(top, static_cast<int>(2 * (20 + line / 2))) << "capitals too low";
    }
}

// A tinted glyph shows its coverage in the tint, and what it draws black
// inside that coverage white: a check stands out on a tinted disc, whatever
// lies beneath.
TEST_F(UiTest, RendererDrawsATintedGlyphsBlackDetailWhite) {
    // Starts fully transparent, so the alpha channel is the disc alone and the corners count as
    // outside the glyph.
    cv::Mat glyph(40, 40, CV_8UC4, cv::Scalar(0, 0, 0, 0));
    cv::circle(glyph, {20, 20}, 18, cv::Scalar(255, 255, 255, 255), cv::FILLED);
    // Black but opaque: it belongs to the coverage, and just its colour sets it apart from the
    // disc around it.
    cv::rectangle(glyph, cv::Rect(16, 16, 8, 8), cv::Scalar(0, 0, 0, 255), cv::FILLED);
    auto root = box({0, 0, 40, 40}, Color::rgba(0.5, 0.5, 0.5));
    auto view = std::make_shared<ImageView>(Rect{0, 0, 40, 40});
    // The glyph holds only black and white, so its channel order cannot affect the result; the
    // blue tint appears as {255, 0, 0} in the picture.
    view->setImage(Image(PlatformImage(glyph, ColorModel::RGB)).tinted(Color::rgba(0, 0, 1)));
    root->addSubview(view);
    const cv::Mat picture = Renderer(1).render(*root);
    EXPECT_TRUE(near(at(picture, 20, 20), {255, 255, 255}));  // the detail
    // (8, 20) is 12 pixels from the centre, inside the radius of 18 but clear of the square, which
    // starts at x = 16. (1, 1) is about 27 away, so the grey background has to show there
    // unchanged.
    EXPECT_TRUE(near(at(picture, 8, 20), {255, 0, 0}));       // the tinted disc
    EXPECT_TRUE(near(at(picture, 1, 1), {128, 128, 128}));    // outside its coverage
}

TEST_F(UiTest, RendererFillsAndStrokesShapeLayers) {
    auto root = box({0, 0, 100, 100}, Color::white(1));
    auto shape = std::make_shared<ShapeLayer>();
    shape->setFrame({0, 0, 100, 100});
    Path quads;  // two separate squares in one path
    quads.addLines({{10, 10}, {40, 10}, {40, 40}, {10, 40}});
    quads.close();
    quads.addRect({60, 60, 30, 30});
    shape->setPath(quads);
    // Half-transparent black over white gives about 127. The sample at (50, 25) between the
    // squares has to stay white, which shows that the two outlines are not joined.
    shape->setFillColor(Color::black().withAlpha(0.5));
    root->layer().addSublayer(shape);
    auto line = std::make_shared<ShapeLayer>();
    line->setFrame({0, 0, 100, 100});
    Path diagonal;
    diagonal.moveTo({0, 50});
    diagonal.lineTo({100, 50});
    line->setPath(diagonal);
    // Without a fill the layer shows its stroke alone.
    line->setFillColor(std::nullopt);
    line->setStrokeColor(Color::rgba(0, 122.0 / 255, 1));
    line->setLineWidth(2);
    root->layer().addSublayer(line);
    // A child view is drawn above the view's layers.
    root->addSubview(box({80, 45, 20, 10}, Color::rgba(1, 0, 0)));

    const cv::Mat picture = Renderer(1).render(*root);
    EXPECT_TRUE(near(at(picture, 25, 25), {127, 127, 127}));
    EXPECT_TRUE(near(at(picture, 75, 75), {127, 127, 127}));
    EXPECT_TRUE(near(at(picture, 50, 25), {255, 255, 255}));
    // A width of 2 covers y 49 to 51, just two pixel rows at this scale, and the tolerance of 30
    // lets some edge blending pass.
    EXPECT_TRUE(near(at(picture, 20, 50), {255, 122, 0}, 30));
    // The line runs on to x = 100, but the child covers x 80 to 100, so its red has to win here.
    EXPECT_TRUE(near(at(picture, 90, 50), {0, 0, 255}));
    // Opacity 0 hides a layer but keeps its path.
    shape->setOpacity(0);
    // Renders the same tree again, so the changed opacity has to be picked up from the layer's
    // present state.
    const cv::Mat hidden = Renderer(1).render(*root);
    EXPECT_TRUE(near(at(hidden, 25, 25), {255, 255, 255}));
    EXPECT_FALSE(shape->path().empty());
}

TEST_F(UiTest, RendererDrawsPathsReachingFarOffTheCanvas) {
    // Points from outside input can be huge or not numbers at all: the part on
    // the canvas is still drawn, without overflowing integer coordinates.
    auto root = box({0, 0, 100, 100}, Color::white(1));
    auto shape = std::make_shared<ShapeLayer>();
    shape->setFrame({0, 0, 100, 100});
    Path wedge;
    // The corners lie far outside on all sides, so the whole canvas is inside this outline and has
    // to be filled.
    wedge.addLines({{-1e30, -1e30}, {1e30, -1e30}, {1e30, 1e30}, {-1e30, 1e30}});
    wedge.close();
    shape->setPath(wedge);
    shape->setFillColor(Color::black());
    root->layer().addSublayer(shape);
    auto line = std::make_shared<ShapeLayer>();
    line->setFrame({0, 0, 100, 100});
    Path odd;
    // One end is not a number and the other is huge, and the stroke width below is huge as well,
    // so nothing about this line can be converted to pixels directly.
    odd.moveTo({std::nan(""), 50});
    odd.lineTo({1e300, 50});
    line->setPath(odd);
    line->setFillColor(std::nullopt);
    line->setStrokeColor(Color::rgba(1, 0, 0));
    line->setLineWidth(1e300);
    root->layer().addSublayer(line);
    const cv::Mat picture = Renderer(1).render(*root);
    ASSERT_EQ(100, picture.cols);
    // Two results are accepted: black if the odd line is dropped, red if it is drawn over the
    // fill. White would mean that the large outline was lost.
    EXPECT_TRUE(near(at(picture, 10, 10), {0, 0, 0}) || near(at(picture, 10, 10), {0, 0, 255}));
}

TEST_F(UiTest, RendererPlacesARealScanByItsContentMode) {
    const auto path = test::testdata("scans/dev06_clauren_mimil_1815_0023.jpg");
    const Image scan = Image::fromFile(path.string());
    ASSERT_FALSE(scan.empty());
    // White level 0 is black, so parts the scan does not cover can be told from it at the edges.
    auto root = box({0, 0, 300, 300}, Color::white(0));
    auto view = std::make_shared<ImageView>(Rect{0, 0, 300, 300});
    view->setContentMode(ContentMode::ScaleAspectFit);
    view->setImage(scan);
    root->addSubview(view);
    const cv::Mat picture = Renderer(1).render(*root);

    // The drawn region equals the scan resized into the aspect-fit frame.
    const Rect f = view->imageFrame();
    // Shrinks the compared region so that edge pixels blended with the background stay out of it.
    // A frame from 0 to 300 gives a start of 1 and a width of 297, so columns 1 to 297 are
    // compared.
    const cv::Rect region(static_cast<int>(std::ceil(f.minX())) + 1,
                          static_cast<int>(std::ceil(f.minY())) + 1,
                          static_cast<int>(f.width()) - 3, static_cast<int>(f.height()) - 3);
    cv::Mat expected, rgb = scan.platformImage().uprightRgb();
    // The scan is delivered as RGB and the picture is BGR, so without this swap red and blue would
    // be compared with each other.
    cv::cvtColor(rgb, rgb, cv::COLOR_RGB2BGR);
    cv::resize(rgb, expected,
               cv::Size(static_cast<int>(std::lround(f.width())),
                        static_cast<int>(std::lround(f.height()))),
               0, 0, cv::INTER_AREA);
    // The resized scan starts at the frame's corner, not the picture's, so the corner is
    // subtracted. With a frame starting at y = 40 the region starts at 41 in the picture and at 1
    // in the scan.
    const cv::Rect inExpected(region.x - static_cast<int>(std::lround(f.minX())),
                              region.y - static_cast<int>(std::lround(f.minY())), region.width,
                              region.height);
    // A signal-to-noise ratio is used in place of equal pixels, so small differences between two
    // ways of resizing pass while a shifted or wrongly scaled scan scores low.
    const double psnr = cv::PSNR(picture(region), expected(inExpected));
    EXPECT_GT(psnr, 25) << "frame " << f.minX() << "," << f.minY() << " " << f.width() << "x"
                        << f.height();
    // Outside the fitted frame the black background shows.
    if (f.minX() > 2) {
        // An aspect fit leaves bars at the sides or at the top and bottom, not both, so each
        // sample is taken only if its bar is wide enough.
        EXPECT_TRUE(near(at(picture, 0, 150), {0, 0, 0}));
    }
    if (f.minY() > 2) {
        EXPECT_TRUE(near(at(picture, 150, 0), {0, 0, 0}));
    }
}

TEST_F(UiTest, RendererWritesAScreenSizedPngThatPeersOpen) {
    auto controller = std::make_shared<ViewController>();
    app->keyWindow().setRootViewController(controller);
    View& screen = controller->view();
    auto label = std::make_shared<Label>(Rect{20, 40, 335, 30});
    label->setText("kHoldStill");
    label->setTextAlignment(TextAlignment::Center);
    screen.addSubview(label);
    auto button = std::make_shared<Button>(Rect{20, 600, 100, 44});
    button->setTitle("kDone", StateNormal);
    screen.addSubview(button);
    auto slider = std::make_shared<Slider>(Rect{37, 500, 300, 12});
    slider->setValue(0.3);
    screen.addSubview(slider);
    auto field = std::make_shared<TextField>(Rect{20, 450, 335, 30});
    field->setPlaceholder("name");
    screen.addSubview(field);

    // The process id in the name keeps test processes running at the same time out of each other's
    // folder.
    const auto dir =
        std::filesystem::temp_directory_path() / ("ui_render_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "screen.png";
    std::string error;
    ASSERT_TRUE(Renderer(app->screen().scale).writePng(app->keyWindow(), file.string(), &error))
        << error;
    const cv::Mat back = cv::imread(file.string(), cv::IMREAD_UNCHANGED);
    // The size is the 375 x 667 screen at scale 2.
    ASSERT_EQ(back.cols, 750);
    ASSERT_EQ(back.rows, 1334);
    const std::string python = test::pythonWith("PIL");
    ASSERT_FALSE(python.empty()) << "python3-PIL is needed to check the PNG";
    // Pillow's verify() leaves the image unusable, so the script opens the file a second time and
    // load() then decodes the pixels. The mode RGB in the output also shows that no alpha channel
    // was written.
    const auto check = test::runCommand(
        python +
        " -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); im.verify(); "
        "im = Image.open(sys.argv[1]); im.load(); print(im.format, im.size, im.mode)\" " +
        file.string());
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(check.output, "PNG (750, 1334) RGB\n");

    // A folder that does not exist: refused, nothing left behind.
    EXPECT_FALSE(Renderer(2).writePng(*label, (dir / "missing" / "x.png").string(), &error));
    // The message has to contain the path that failed, recognised here by its folder name.
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    size_t files = 0;
    for ([[maybe_unused]] auto const& e : std::filesystem::directory_iterator(dir)) ++files;
    // Only screen.png may be there: the refused write must not create the folder or leave a
    // partial file.
    EXPECT_EQ(files, 1u);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace paperon::platform::ui
