// Every screen `paperon screens` draws, looked at as a person would: no image
// falls back to the placeholder square, no text runs outside the view that
// draws it or off the screen, no two controls lie over each other, and the
// command's help names every picture. The screens are drawn once for the
// suite, with the bundle the build makes (its string table and icons).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/MainQueue.h"
#include "platform/Strings.h"
#include "platform/ui/Application.h"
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
};

// Looks at each screen and draws it, keeping what it found.
class AuditSink : public paperon::tools::ScreenSink {
  public:
    using ScreenSink::take;
    bool take(ui::View& picture, ui::View& shown, const std::string& name, std::string&) override {
        shown.layoutIfNeeded();
        picture.layoutIfNeeded();
        Picture& seen = pictures[name];
        seen.faults = ui::auditLayout(shown);
        const cv::Mat drawn =
            ui::Renderer(ui::Application::shared().screen().scale).render(picture);
        seen.width = drawn.cols;
        seen.height = drawn.rows;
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
