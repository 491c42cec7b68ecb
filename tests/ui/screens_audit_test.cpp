// Every screen `paperon screens` draws, looked at as a person would: no image
// falls back to the placeholder square, no text runs outside the view that
// draws it or off the screen, no two controls lie over each other, and the
// command's help names every picture. Where a page belongs the picture is the
// straightened page, camera screens keep their bars where the others have
// them, selection checks stand out on their disc, the mode list has no empty
// band and the document's name stays clear of its underline. The screens
// are drawn once for the suite, with the bundle the build makes (its string
// table and icons).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/MainQueue.h"
#include "platform/Strings.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/LayoutAudit.h"
#include "platform/ui/Renderer.h"
#include "platform/vp/Images.h"
#include "screens_gallery.h"
#include "screens_help.h"
#include "screens_test_support.h"

namespace {

namespace ui = paperon::platform::ui;
using paperon::test::ScopedVariable;

struct Picture {
    std::vector<std::string> faults;
    int width = 0, height = 0;  // pixels
    cv::Mat drawn;              // B, G, R
    // Where pictures larger than icons show their image, in pixels.
    std::vector<cv::Rect> photos;
    // Highlighted selection marks, in pixels.
    std::vector<cv::Rect> marks;
    // Buttons by identifier or label, in points of the picture.
    std::map<std::string, ui::Rect> buttons;
    // The document name's underline, in pixels, when there is one.
    std::optional<cv::Rect> nameLine;
};

cv::Rect pixels(ui::Rect r, double scale) {
    return cv::Rect(cv::Point(static_cast<int>(std::lround(r.minX() * scale)),
                              static_cast<int>(std::lround(r.minY() * scale))),
                    cv::Point(static_cast<int>(std::lround(r.maxX() * scale)),
                              static_cast<int>(std::lround(r.maxY() * scale))));
}

// Notes where the views a test looks at were drawn.
void survey(ui::View& view, ui::View& picture, double scale, Picture& seen) {
    if (view.isHidden() || view.alpha() <= 0) return;
    if (auto* image = dynamic_cast<ui::ImageView*>(&view)) {
        const ui::Rect frame = view.convertRect(image->imageFrame(), &picture);
        const bool mark = image->isHighlighted() && !image->highlightedImage().empty();
        if (mark) seen.marks.push_back(pixels(frame, scale));
        if (!mark && !image->image().empty() && frame.width() > 50 && frame.height() > 50)
            seen.photos.push_back(pixels(frame, scale));
    }
    if (auto* button = dynamic_cast<ui::Button*>(&view)) {
        const std::string key = !view.accessibilityIdentifier().empty()
                                    ? view.accessibilityIdentifier()
                                    : view.accessibilityLabel();
        if (!key.empty()) seen.buttons[key] = view.convertRect(view.bounds(), &picture);
        if (key == "scan_pdf_name" && !view.subviews().empty()) {
            ui::View& line = *view.subviews().front();
            seen.nameLine = pixels(line.convertRect(line.bounds(), &picture), scale);
        }
    }
    for (const auto& sub : view.subviews()) survey(*sub, picture, scale, seen);
}

// Looks at each screen and draws it, keeping what it found.
class AuditSink : public paperon::tools::ScreenSink {
  public:
    using ScreenSink::take;
    bool take(ui::View& picture, ui::View& shown, const std::string& name, std::string&) override {
        shown.layoutIfNeeded();
        picture.layoutIfNeeded();
        Picture& seen = pictures[name];
        seen.faults = ui::auditLayout(shown);
        const double scale = ui::Application::shared().screen().scale;
        const cv::Mat drawn = ui::Renderer(scale).render(picture);
        seen.width = drawn.cols;
        seen.height = drawn.rows;
        seen.drawn = drawn;
        survey(shown, picture, scale, seen);
        order.push_back(name);
        return true;
    }
    std::map<std::string, Picture> pictures;
    std::vector<std::string> order;
};

struct Drawing {
    bool drawn = false;
    std::string error;
    AuditSink sink;
    std::vector<std::string> missingImages;
};

class ScreensAudit : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The bundle beside the build's programs: where the icons are drawn.
        ScopedVariable bundle("PAPERON_BUNDLE_DIR",
                              (paperon::test::buildDir() / "share" / "paperon").string());
        paperon::test::ScopedPaperonHome home;
        paperon::platform::Defaults::resetStandard();
        paperon::platform::Strings::resetShared();
        paperon::platform::vp::Images::forgetMissing();
        drawing_ = new Drawing;
        {
            paperon::platform::ManualClock clock(0);
            paperon::platform::MainQueue queue(clock);
            ui::Application app(queue);
            drawing_->drawn = paperon::tools::drawAllScreens(
                app, clock, paperon::tools::scenePhoto(), "", drawing_->sink, drawing_->error);
            drawing_->missingImages = paperon::platform::vp::Images::missing();
        }
        paperon::platform::Defaults::resetStandard();
        paperon::platform::Strings::resetShared();
    }
    static void TearDownTestSuite() {
        delete drawing_;
        drawing_ = nullptr;
    }
    static Drawing* drawing_;
};
Drawing* ScreensAudit::drawing_ = nullptr;

TEST_F(ScreensAudit, DrawsEveryScreenItNamesAtTheScreenSize) {
    ASSERT_TRUE(drawing_->drawn) << drawing_->error;
    EXPECT_EQ(paperon::tools::screenPictureNames(), drawing_->sink.order);
    for (const auto& [name, picture] : drawing_->sink.pictures) {
        SCOPED_TRACE(name);
        const bool tablet = name == "camera-tablet-cover.png";
        EXPECT_EQ(tablet ? 1024 : 750, picture.width);
        EXPECT_EQ(tablet ? 2048 : 1334, picture.height);
    }
}

TEST_F(ScreensAudit, EveryImageComesFromTheBundle) {
    ASSERT_TRUE(drawing_->drawn) << drawing_->error;
    EXPECT_EQ(std::vector<std::string>{}, drawing_->missingImages)
        << "drawn as placeholder squares";
}

TEST_F(ScreensAudit, NoTextOutsideItsViewAndNoControlsOverEachOther) {
    ASSERT_TRUE(drawing_->drawn) << drawing_->error;
    for (const auto& [name, picture] : drawing_->sink.pictures)
        EXPECT_EQ(std::vector<std::string>{}, picture.faults) << name;
}

// The mean B, G, R of a region of a drawn screen.
cv::Scalar meanOf(const cv::Mat& drawn, cv::Rect region) {
    return cv::mean(drawn(region & cv::Rect(0, 0, drawn.cols, drawn.rows)));
}

double lightness(cv::Scalar c) { return (c[0] + c[1] + c[2]) / 3; }
double chroma(cv::Scalar c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }

// Where the screens show a page, the straightened page fills the picture:
// near its left and right edges lies the page's neutral paper (chroma below
// 5 in the scene), not the pink desk around it in the photo (lightness
// about 100, chroma above 30). The road's camera shots are left out: a shot's
// page is the whole still until the user moves its corners on the crop screen.
TEST_F(ScreensAudit, ScreensOfAPageShowTheStraightenedPage) {
    ASSERT_TRUE(drawing_->drawn) << drawing_->error;
    const struct Row {
        const char* screen;
        size_t pages;
    } rows[] = {
        {"processing.png", 1},  {"processing-colors.png", 1}, {"processing-bright.png", 1},
        {"edit-screen.png", 4}, {"page-grid.png", 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.screen);
        const Picture& picture = drawing_->sink.pictures.at(row.screen);
        ASSERT_EQ(row.pages, picture.photos.size());
        for (const cv::Rect& page : picture.photos) {
            SCOPED_TRACE(::testing::Message() << "page at " << page);
            for (double from : {0.03, 0.93}) {
                const cv::Rect strip(page.x + static_cast<int>(from * page.width),
                                     page.y + page.height * 3 / 10, std::max(1, page.width / 25),
                                     page.height * 4 / 10);
                const cv::Scalar paper = meanOf(picture.drawn, strip);
                EXPECT_GT(lightness(paper), 110) << "at " << from << ": " << paper;
                EXPECT_LT(chroma(paper), 20) << "at " << from << ": " << paper;
            }
        }
    }
}

// The three-page camera screens keep the bars, their buttons and the frame
// marks where the camera has them before a page was taken: the picker's
// return lays the camera out again in the window's safe area.
TEST_F(ScreensAudit, CameraScreensWithPagesKeepTheirBarsInPlace) {
    ASSERT_TRUE(drawing_->drawn) << drawing_->error;
    const std::pair<const char*, const char*> pairs[] = {
        {"road-camera.png", "road-three-pages.png"},
        {"road-camera.png", "road-two-shots.png"},
        {"camera-first-start.png", "camera-three-pages.png"},
    };
    for (const auto& [before, after] : pairs) {
        SCOPED_TRACE(after);
        const auto& first = drawing_->sink.pictures.at(before).buttons;
        const auto& later = drawing_->sink.pictures.at(after).buttons;
        for (const char* name : {"scan_cancel_btn", "scan_done_btn"})
            ASSERT_EQ(1u, first.count(name));
        int compared = 0;
        for (const auto& [name, frame] : first) {
            if (!later.count(name)) continue;  // labels that follow a button's state
            EXPECT_EQ(frame, later.at(name)) << name;
            ++compared;
        }
        EXPECT_GE(compared, 5);
        // The top bar with its icons is drawn alike (raised, it showed the
        // frame marks and the photo in its lowest 40 pixels).
        const cv::Rect bar(0, 0, 750, 168);
        cv::Mat difference;
        cv::absdiff(drawing_->sink.pictures.at(before).drawn(bar),
                    drawing_->sink.pictures.at(after).drawn(bar), difference);
        EXPECT_LT(cv::mean(difference)[1], 2) << "the top bar moved";
    }
}

// A chosen page's mark is a primary-coloured disc whose check is white:
// light pixels (the check, about 120 of the mark's 6400) and the disc's blue
// both fill a share of it. A check that shows the picture through the disc
// has no such light pixels.
TEST_F(ScreensAudit, SelectionChecksStandOutOnTheirDisc) {
    ASSERT_TRUE(drawing_->drawn) << drawing_->error;
    const std::pair<const char*, size_t> rows[] = {
        {"edit-selecting.png", 2}, {"page-grid-selecting.png", 2}, {"photo-picker.png", 9}};
    for (const auto& [screen, count] : rows) {
        SCOPED_TRACE(screen);
        const Picture& picture = drawing_->sink.pictures.at(screen);
        ASSERT_EQ(count, picture.marks.size());
        for (const cv::Rect& mark : picture.marks) {
            SCOPED_TRACE(::testing::Message() << "mark at " << mark);
            const cv::Mat area =
                picture.drawn(mark & cv::Rect(0, 0, picture.width, picture.height));
            int white = 0, blue = 0;
            for (int y = 0; y < area.rows; ++y)
                for (int x = 0; x < area.cols; ++x) {
                    const cv::Vec3b p = area.at<cv::Vec3b>(y, x);
                    if (std::min({p[0], p[1], p[2]}) > 235) ++white;
                    if (p[0] > 200 && p[2] < 60) ++blue;
                }
            EXPECT_GT(white, area.total() / 100) << "check pixels";
            EXPECT_GT(blue, area.total() / 5) << "disc pixels";
        }
    }
}

// The mode list's screen shows its picture from the top: no empty black
// band above it.
TEST_F(ScreensAudit, TheModeListHasNoEmptyBandAtItsTop) {
    ASSERT_TRUE(drawing_->drawn) << drawing_->error;
    const Picture& picture = drawing_->sink.pictures.at("mode-list.png");
    for (int y = 0; y < 160; y += 20) {
        SCOPED_TRACE(y);
        EXPECT_GT(lightness(meanOf(picture.drawn, cv::Rect(0, y, picture.width, 20))), 40);
    }
}

// The document's name stands whole above its underline: the row right above
// the line holds none of the name's ink (a descender reaching into the line
// looks cut off).
TEST_F(ScreensAudit, TheDocumentNameStaysClearOfItsUnderline) {
    ASSERT_TRUE(drawing_->drawn) << drawing_->error;
    for (const char* screen : {"road-edit.png", "road-reopened.png", "edit-screen.png"}) {
        SCOPED_TRACE(screen);
        const Picture& picture = drawing_->sink.pictures.at(screen);
        ASSERT_TRUE(picture.nameLine.has_value());
        const cv::Rect line = *picture.nameLine;
        const cv::Mat above = picture.drawn(cv::Rect(line.x, line.y - 1, line.width, 1));
        cv::Mat gray;
        cv::cvtColor(above, gray, cv::COLOR_BGR2GRAY);
        double darkest = 0;
        cv::minMaxLoc(gray, &darkest);
        EXPECT_GT(darkest, 200) << "ink right above the underline";
    }
}

TEST_F(ScreensAudit, HelpNamesEveryPicture) {
    const std::string help = paperon::tools::kScreensSummary;
    for (const std::string& name : paperon::tools::screenPictureNames()) {
        // The hints are named as a range.
        if (name.rfind("status-hint-", 0) == 0 && name != "status-hint-1.png" &&
            name != "status-hint-5.png")
            continue;
        EXPECT_NE(std::string::npos, help.find(name)) << name;
    }
}

}  // namespace
