// The hint over the camera picture: which hint a result asks for, and how
// proposals replace the shown hint (three differing proposals, at once away
// from glare or darkness), with the label's text and visibility.
#include <gtest/gtest.h>

#include "imaging/DetectionResult.h"
#include "screens_test_support.h"
#include "ui/capture/KVStatusLabelController.h"

namespace {

using Kelvane::Mobile::App::KVDetectionResult;
using Kelvane::Mobile::Imaging::DetectionResult;
using Kelvane::Mobile::UI::KVStatusLabelController;
namespace ui = paperon::platform::ui;

std::unique_ptr<KVDetectionResult> result(bool valid, bool dark, bool large, bool glare) {
    DetectionResult::Points points = {{10, 10}, {90, 12}, {88, 120}, {12, 118}};
    if (!valid) points.pop_back();
    DetectionResult core(points);
    core.setImageWidth(100);
    core.setImageHeight(130);
    core.setIsDark(dark);
    core.setLargeEnough(large);
    core.setHasGlare(glare);
    return std::make_unique<KVDetectionResult>(&core);
}

// A result that asks for the hint code (0: none).
std::unique_ptr<KVDetectionResult> resultFor(int code) {
    switch (code) {
        case 1:
            return result(false, false, true, false);
        case 2:
            return result(true, false, false, false);
        case 3:
            return result(true, false, true, true);
        case 4:
            return result(true, true, true, false);
        case 5:
            return result(true, false, true, false);
        default:
            return nullptr;
    }
}

TEST(StatusHint, DarknessBeforeSizeBeforeGlare) {
    EXPECT_EQ(0, KVStatusLabelController::messageForResult(nullptr));
    for (int bits = 0; bits < 16; ++bits) {
        bool valid = bits & 1, dark = bits & 2, large = bits & 4, glare = bits & 8;
        int expected = !valid ? 1 : dark ? 4 : !large ? 2 : glare ? 3 : 5;
        auto r = result(valid, dark, large, glare);
        EXPECT_EQ(expected, KVStatusLabelController::messageForResult(r.get()))
            << "valid " << valid << " dark " << dark << " large " << large << " glare " << glare;
    }
}

class StatusHints : public paperon::test::KitTest {
  protected:
    std::shared_ptr<ui::Label> label_ = std::make_shared<ui::Label>(ui::Rect(0, 0, 300, 30));
    KVStatusLabelController controller_{label_};

    // Proposes each code; returns the shown code after each.
    std::vector<int> propose(std::vector<int> const& codes) {
        std::vector<int> shown;
        for (int code : codes) {
            auto r = resultFor(code);
            controller_.updateMessage(r.get());
            shown.push_back(controller_.activeMessage());
        }
        return shown;
    }
};

TEST_F(StatusHints, StartsHiddenInWhite) {
    EXPECT_TRUE(label_->isHidden());
    EXPECT_EQ(ui::Color::rgba(1, 1, 1, 1), label_->textColor());
    EXPECT_EQ(0, controller_.activeMessage());
    EXPECT_EQ(0, controller_.changeCandidate());
    EXPECT_EQ(0, controller_.numChangeCandidateOcccurences());
}

TEST_F(StatusHints, ProposalSequences) {
    struct Row {
        const char* what;
        std::vector<int> before;  // brings the controller to its start
        std::vector<int> proposals;
        std::vector<int> shown;  // after each proposal
    } const rows[] = {
        {"three invalid results show the hint at the third", {}, {1, 1, 1}, {0, 0, 1}},
        {"dark gives way at once", {4, 4, 4}, {5, 2}, {5, 5}},
        {"glare gives way at once, also to no result", {3, 3, 3}, {0, 3}, {0, 0}},
        {"one glare proposal among hold-still ones never shows",
         {5, 5, 5},
         {3, 5, 5, 5, 5},
         {5, 5, 5, 5, 5}},
        {"proposals equal to the shown hint neither count nor interrupt",
         {5, 5, 5},
         {2, 5, 2, 5, 2},
         {5, 5, 5, 5, 2}},
        {"a third code restarts the count", {5, 5, 5}, {2, 2, 1, 1, 1}, {5, 5, 5, 5, 1}},
        {"dark replaces glare at once and glare dark", {3, 3, 3}, {4, 3}, {4, 3}},
        {"a switch starts the next count from nothing",
         {5, 5, 5},
         {2, 2, 2, 1, 1, 1},
         {5, 5, 2, 2, 2, 1}},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.what);
        KVStatusLabelController fresh(label_);
        controller_ = fresh;
        propose(row.before);
        EXPECT_EQ(row.shown, propose(row.proposals));
    }
}

TEST_F(StatusHints, ASwitchClearsTheCandidateAndShowsTheLocalisedText) {
    struct Row {
        int code;
        const char* text;  // from the shipped table; null: hidden
    } const rows[] = {
        {1, "No document found"}, {2, "Move closer"}, {3, "Glare on the page"},
        {4, "Too dark"},          {5, "Hold still"},  {0, nullptr},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.code);
        // Darkness is shown first, so every code below it wins at once.
        propose({4, 4, 4});
        propose({row.code});
        if (row.code == 4) continue;
        EXPECT_EQ(row.code, controller_.activeMessage());
        EXPECT_EQ(0, controller_.changeCandidate());
        EXPECT_EQ(0, controller_.numChangeCandidateOcccurences());
        if (row.text) {
            EXPECT_EQ(std::optional<std::string>(row.text), label_->text());
            EXPECT_FALSE(label_->isHidden());
        } else {
            EXPECT_EQ(std::nullopt, label_->text());
            EXPECT_TRUE(label_->isHidden());
        }
    }
}

TEST_F(StatusHints, ShouldUpdateCountsEveryCallItGets) {
    // Called directly, the count does not look at the shown hint.
    EXPECT_FALSE(controller_.shouldUpdate(nullptr, 5));
    EXPECT_FALSE(controller_.shouldUpdate(nullptr, 5));
    EXPECT_EQ(2, controller_.numChangeCandidateOcccurences());
    EXPECT_TRUE(controller_.shouldUpdate(nullptr, 5));
    EXPECT_EQ(5, controller_.activeMessage());
    EXPECT_TRUE(label_->isHidden());  // shouldUpdate alone does not touch the label
}

// Results arriving at 30 frames a second, as the capture service delivers
// them on the main queue: the steady hint shows at the third frame's time.
TEST_F(StatusHints, HintFollowsFramesOnTheClock) {
    auto still = resultFor(5);
    for (int frame = 0; frame < 6; ++frame)
        queue_.postAfter(frame * 33, [&] { controller_.updateMessage(still.get()); });
    advance(0);
    EXPECT_TRUE(label_->isHidden());
    advance(33);
    EXPECT_TRUE(label_->isHidden());
    advance(33);
    EXPECT_FALSE(label_->isHidden());
    EXPECT_EQ(std::optional<std::string>("Hold still"), label_->text());
    advance(100);
    EXPECT_EQ(5, controller_.activeMessage());
}

}  // namespace
