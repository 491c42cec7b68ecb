// The vp kit: preferences kept in the user defaults, theme bindings rerun on
// every change, bundle images or placeholders and their tinting, text sizes,
// bars laying items out by position, items with state images and tap blocks.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "platform/Defaults.h"
#include "platform/Plist.h"
#include "platform/vp/Images.h"
#include "platform/vp/Preference.h"
#include "platform/vp/Theme.h"
#include "platform/vp/Toolbar.h"
#include "platform/vp/Utility.h"
#include "test_support.h"
#include "ui_fixture.h"

namespace {

using namespace paperon::platform;
using ui::testing::UiTest;

// A fresh home and bundle folder, the defaults and theme read again.
class VpTest : public UiTest {
  protected:
    void SetUp() override {
        if (const char* old = std::getenv("PAPERON_BUNDLE_DIR")) saved_ = old;
        setenv("PAPERON_BUNDLE_DIR", bundle_.path().c_str(), 1);
        Defaults::resetStandard();
        vp::Theme::reset();
    }
    void TearDown() override {
        if (saved_)
            setenv("PAPERON_BUNDLE_DIR", saved_->c_str(), 1);
        else
            unsetenv("PAPERON_BUNDLE_DIR");
        Defaults::resetStandard();
        vp::Theme::reset();
    }

    paperon::test::ScopedPaperonHome home_;
    paperon::test::ScopedTempDir bundle_;
    std::optional<std::string> saved_;
};

TEST_F(VpTest, PreferencesAreIntegersUnderKeyDotTypeKeptAcrossLaunches) {
    EXPECT_EQ(1, vp::Preference::getIntValue("DoduvErARA", "singleFrame", 1));
    EXPECT_EQ(0, vp::Preference::getIntValue("DoduvErARA", "detectAuto", 0));
    ASSERT_TRUE(vp::Preference::setIntValue("DoduvErARA", "singleFrame", 0));
    ASSERT_TRUE(vp::Preference::setIntValue("DoduvErARA", "detectAuto", 1));
    Defaults::resetStandard();  // as a new launch reads the file
    EXPECT_EQ(0, vp::Preference::getIntValue("DoduvErARA", "singleFrame", 1));
    EXPECT_EQ(1, vp::Preference::getIntValue("DoduvErARA", "detectAuto", 0));
    PlistValue root;
    std::string error;
    ASSERT_TRUE(
        readPlistFile(home_.path().string() + "/Library/Preferences/paperon.plist", root, &error))
        << error;
    ASSERT_NE(nullptr, root.find("DoduvErARA.singleFrame"));
    EXPECT_EQ(PlistValue::integer(0), *root.find("DoduvErARA.singleFrame"));
    // A text under the key is no integer: the default answers.
    Defaults::standard()->setString("DoduvErARA.other", "7");
    EXPECT_EQ(3, vp::Preference::getIntValue("DoduvErARA", "other", 3));
}

TEST_F(VpTest, ThemeBindingsRunAtOnceAndAfterEachChangeWhileTheirOwnerLives) {
    auto owner = std::make_shared<int>(0);
    std::vector<ui::Color> seen;
    vp::Theme::bind(owner, "setLineColor:", [&] { seen.push_back(vp::Theme::primaryColor()); });
    ASSERT_EQ(1u, seen.size());
    vp::Theme::setStyle(vp::ThemeStyle::Dark);
    vp::Theme::setStyle(vp::ThemeStyle::Light);
    ASSERT_EQ(3u, seen.size());
    EXPECT_NE(seen[0], seen[1]);  // the dark look has its own primary colour
    EXPECT_EQ(seen[0], seen[2]);
    // Binding the same key again replaces the block; another key adds one.
    int replaced = 0, other = 0;
    vp::Theme::bind(owner, "setLineColor:", [&] { ++replaced; });
    vp::Theme::bind(owner, "setTintColor:", [&] { ++other; });
    EXPECT_EQ(2u, vp::Theme::bindingCount());
    vp::Theme::setStyle(vp::ThemeStyle::Dark);
    EXPECT_EQ(3u, seen.size());
    EXPECT_EQ(2, replaced);
    EXPECT_EQ(2, other);
    owner.reset();
    vp::Theme::setStyle(vp::ThemeStyle::Light);
    EXPECT_EQ(2, replaced);
    EXPECT_EQ(0u, vp::Theme::bindingCount());
}

TEST_F(VpTest, HexColours) {
    struct Row {
        const char* text;
        ui::Color color;
    } const rows[] = {
        {"#000000FF", ui::Color::rgba(0, 0, 0, 1)},
        {"#FF0000", ui::Color::rgba(1, 0, 0, 1)},
        {"0x249ed6", ui::Color::rgba(0x24 / 255.0, 0x9e / 255.0, 0xd6 / 255.0, 1)},
        {"00ff0080", ui::Color::rgba(0, 1, 0, 128 / 255.0)},
        {"#12345", ui::Color::clear()},
        {"#GG0000", ui::Color::clear()},
        {"", ui::Color::clear()},
    };
    for (auto const& row : rows)
        EXPECT_EQ(row.color, vp::Theme::colorWithHexString(row.text)) << row.text;
}

TEST_F(VpTest, BundleImagesOrSizedPlaceholders) {
    cv::Mat icon(60, 80, CV_8UC4, cv::Scalar(10, 20, 30, 255));
    ASSERT_TRUE(cv::imwrite(bundle_.file("scan_add@2x.png"), icon));
    ASSERT_TRUE(cv::imwrite(bundle_.file("plain.png"), icon));
    vp::Images::setBundleForClass("SomeHostClass");
    EXPECT_FALSE(vp::Images::bundleHas("scan_add"));  // not the framework's bundle
    vp::Images::setBundleForClass("PaperonMenuViewManager");
    ASSERT_TRUE(vp::Images::bundleHas("scan_add"));
    EXPECT_EQ((ui::Size{40, 30}), vp::Images::imageNamed("scan_add").size());
    EXPECT_EQ((ui::Size{80, 60}), vp::Images::imageNamed("plain").size());
    for (const char* missing : {"no_such_icon", "../scan_add", "", "sub/plain"}) {
        SCOPED_TRACE(missing);
        ui::Image placeholder = vp::Images::imageNamed(missing);
        ASSERT_FALSE(placeholder.empty());
        EXPECT_EQ((ui::Size{24, 24}), placeholder.size());
    }
    auto tinted = vp::Images::imageNamed("scan_add", vp::Theme::iconColor_I3());
    EXPECT_EQ(vp::Theme::iconColor_I3(), tinted.tint());
    EXPECT_EQ((ui::Size{40, 30}), tinted.size());
}

// The picture drawn for the screen's scale is taken first, the nearest
// other one when it is missing; every name that fell back to the
// placeholder is remembered until forgotten.
TEST_F(VpTest, BundleImagesAtTheScreensScaleAndMissingNamesRemembered) {
    // One picture of 30 x 20 points drawn at each scale, marked by its colour.
    for (int scale = 1; scale <= 3; ++scale) {
        cv::Mat icon(20 * scale, 30 * scale, CV_8UC4, cv::Scalar(scale, 0, 0, 255));
        const std::string suffix = scale == 1 ? ".png" : "@" + std::to_string(scale) + "x.png";
        ASSERT_TRUE(cv::imwrite(bundle_.file("mark" + suffix), icon));
    }
    cv::Mat only(40, 40, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    ASSERT_TRUE(cv::imwrite(bundle_.file("lone@3x.png"), only));
    vp::Images::setBundleForClass("PaperonMenuViewManager");
    vp::Images::forgetMissing();
    struct Row {
        double screenScale;
        const char* name;
        double imageScale;
        ui::Size size;
    };
    const Row rows[] = {
        {2, "mark", 2, {30, 20}},
        {3, "mark", 3, {30, 20}},
        {1, "mark", 1, {30, 20}},
        {2, "lone", 3, {40.0 / 3, 40.0 / 3}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(row.screenScale));
        ui::Screen screen = ui::Screen::phone();
        screen.scale = row.screenScale;
        app->setScreen(screen);
        const ui::Image image = vp::Images::imageNamed(row.name);
        EXPECT_EQ(row.imageScale, image.scale());
        EXPECT_EQ(row.size, image.size());
    }
    EXPECT_EQ(std::vector<std::string>{}, vp::Images::missing());
    vp::Images::imageNamed("scan_nothing");
    vp::Images::imageNamed("scan_nothing", vp::Theme::primaryColor());
    vp::Images::imageNamed("another_nothing");
    EXPECT_EQ((std::vector<std::string>{"another_nothing", "scan_nothing"}), vp::Images::missing());
    vp::Images::forgetMissing();
    EXPECT_EQ(std::vector<std::string>{}, vp::Images::missing());
}

TEST_F(VpTest, UnableImageKeepsColourAtTheDisabledAlpha) {
    cv::Mat rgba(4, 4, CV_8UC4, cv::Scalar(200, 100, 50, 255));
    ui::Image image(PlatformImage(rgba, ColorModel::RGB), 2);
    ui::Image unable = vp::Images::unableImage(image);
    ASSERT_FALSE(unable.empty());
    EXPECT_EQ(image.size(), unable.size());
    cv::Mat pixels = unable.platformImage().pixels();
    ASSERT_EQ(4, pixels.channels());
    cv::Vec4b p = pixels.at<cv::Vec4b>(1, 1);
    EXPECT_EQ(200, p[0]);
    EXPECT_EQ(100, p[1]);
    EXPECT_EQ(50, p[2]);
    EXPECT_NEAR(255 * vp::LABEL_DISABLED_ALPHA, p[3], 1);
    EXPECT_TRUE(vp::Images::unableImage(ui::Image()).empty());
}

TEST_F(VpTest, TextSizesAreMeasuredAndCappedAtTheBox) {
    ui::Size free = vp::Utility::getTextSize("Hold still", 17, {1000, 1000});
    EXPECT_EQ(ui::measureText("Hold still", ui::Font::system(17)), free);
    EXPECT_GT(free.width, 0);
    ui::Size capped = vp::Utility::getTextSize("Hold still", 17, {20, 5});
    EXPECT_EQ((ui::Size{20, 5}), capped);
    EXPECT_LT(vp::Utility::getTextSize("Hold", 17, {1000, 1000}).width, free.width);
    EXPECT_EQ(0.5, vp::Utility::realPX(1));  // one pixel of a scale-2 screen
}

TEST_F(VpTest, BarsHaveTheirOwnHeightAndLayItemsOutByPosition) {
    vp::QDToolbar top(1), bottom(2);
    EXPECT_EQ((ui::Rect{0, 0, 375, 49}), top.frame());
    EXPECT_EQ((ui::Rect{0, 0, 375, 58}), bottom.frame());
    auto box = [](double w, double h) { return std::make_shared<ui::View>(ui::Rect(0, 0, w, h)); };
    auto l1 = box(30, 20), l2 = box(40, 20), c1 = box(40, 40), c2 = box(40, 40), r1 = box(50, 10);
    bottom.addItem(l1, 0);
    bottom.addItem(c1, 20, 1);
    bottom.addItem(l2, 8, 0);
    bottom.addItem(c2, 20, 1);
    bottom.addItem(r1, 2);
    const double m = vp::ITEM_MARGIN_NORMAL;
    EXPECT_EQ((ui::Rect{m, 19, 30, 20}), l1->frame());
    EXPECT_EQ((ui::Rect{m + 30 + 8, 19, 40, 20}), l2->frame());
    // 40 + 20 + 40 = 100 wide, centred in 375.
    EXPECT_EQ((ui::Rect{137.5, 9, 40, 40}), c1->frame());
    EXPECT_EQ((ui::Rect{197.5, 9, 40, 40}), c2->frame());
    EXPECT_EQ((ui::Rect{375 - m - 50, 24, 50, 10}), r1->frame());
    EXPECT_EQ((std::vector<std::shared_ptr<ui::View>>{l1, l2}), bottom.itemsAtPosition(0));
    EXPECT_TRUE(bottom.hasDivide());
    bottom.setHasDivide(false);
    EXPECT_FALSE(bottom.hasDivide());
}

TEST_F(VpTest, ItemsShowTheirStateImagesAndRunTheirTapBlock) {
    auto image = [](int w) {
        return ui::Image(PlatformImage(cv::Mat(w, w, CV_8UC3, cv::Scalar(w)), ColorModel::RGB), 2);
    };
    auto normal = image(40), selected = image(42), disabled = image(44);
    auto item = vp::QDItem::createItemWithImage(normal, selected, disabled);
    EXPECT_EQ((ui::Size{20, 20}), item->bounds().size);
    EXPECT_EQ(normal, item->currentImage());
    item->setSelected(true);
    EXPECT_EQ(selected, item->currentImage());
    item->setSelected(false);
    item->setEnabled(false);
    EXPECT_EQ(disabled, item->currentImage());
    std::vector<vp::QDItem*> taps;
    item->setOnTapClick([&](vp::QDItem& tapped) { taps.push_back(&tapped); });
    EXPECT_FALSE(item->tap());
    item->setEnabled(true);
    EXPECT_TRUE(item->tap());
    EXPECT_TRUE(item->tap());
    EXPECT_EQ((std::vector<vp::QDItem*>{item.get(), item.get()}), taps);
    // A block may replace itself while it runs.
    int second = 0;
    item->setOnTapClick(
        [&](vp::QDItem& tapped) { tapped.setOnTapClick([&](vp::QDItem&) { ++second; }); });
    item->tap();
    item->tap();
    EXPECT_EQ(1, second);

    auto text = vp::QDItem::createItemWithTitle("Done");
    EXPECT_EQ(std::optional<std::string>("Done"), text->currentTitle());
    EXPECT_GT(text->bounds().width(), 0);
    auto both = vp::TbBaseItem::createItemWithImageAndTitle("Delete", normal, normal, normal,
                                                            ui::Image(), 3);
    EXPECT_EQ(3, both->imageTextRelation());
    EXPECT_EQ(std::optional<std::string>("Delete"), both->currentTitle());
}

TEST_F(VpTest, MainToolbarFindsItemsByType) {
    vp::QDMainToolbar bar(2);
    auto first = std::make_shared<vp::QDMainToolbarItem>(vp::QDItem::createItemWithTitle("A"));
    auto second = std::make_shared<vp::QDMainToolbarItem>(vp::QDItem::createItemWithTitle("B"));
    auto again = std::make_shared<vp::QDMainToolbarItem>(vp::QDItem::createItemWithTitle("C"));
    first->setItemType(1);
    second->setItemType(2);
    again->setItemType(1);
    for (auto const& item : {first, second, again}) bar.addItem(item, 1);
    EXPECT_EQ(first, bar.getToolbarItemForItemType(1));  // the first of a type
    EXPECT_EQ(second, bar.getToolbarItemForItemType(2));
    EXPECT_EQ(nullptr, bar.getToolbarItemForItemType(0));
    EXPECT_EQ(3u, bar.toolbar()->itemsAtPosition(1).size());
    EXPECT_EQ(bar.toolbar().get(), first->item()->superview());
}

}  // namespace
