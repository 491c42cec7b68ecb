// The page-format screen by taps and typing on the manual clock: the rows and
// the mark, what the custom fields let in, when the custom size is stored,
// and what Done and Close hand back.
#include <gtest/gtest.h>

#include "platform/Defaults.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Window.h"
#include "platform/vp/Controllers.h"
#include "platform/vp/Theme.h"
#include "platform/vp/Utility.h"
#include "screens_test_support.h"
#include "ui/capture/KVPageFormatViewControllerNew.h"

namespace page_format_screen_test {

namespace {

namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;
using namespace Kelvane::Mobile::UI;
using paperon::platform::Defaults;

// One delegate call as it arrived. A null format is the answer Close gives; Done hands over a
// format.
struct Answer {
    KVPageFormatRef format;
    // Sampled inside the callback, so it tells whether the screen was still presented when it
    // answered, not at the end of the test.
    bool screenStillShown;
};

// Records the answers in order and does nothing else: it neither stores the format nor dismisses
// the screen, so what the tests see of either comes from the screen itself. It keeps a reference
// to the root controller, which must outlive it.
class Receiver : public KVPageFormatViewControllerDelegate {
  public:
    explicit Receiver(ui::ViewController& root) : root_(root) {}
    void pageFomatViewController(KVPageFormatViewControllerNew&, KVPageFormatRef format) override {
        answers.push_back({std::move(format), root_.presentedViewController() != nullptr});
    }
    std::vector<Answer> answers;

  private:
    ui::ViewController& root_;
};

class PageFormatScreen : public paperon::test::KitTest {
  protected:
    void SetUp() override {
        app_->keyWindow().setRootViewController(root_);
        root_->view();
    }
    // The theme is shared by the whole process, and one test switches it to Dark; without the
    // reset that style would carry over into the next test.
    void TearDown() override { vp::Theme::reset(); }

    // Builds a new screen on each call, so whatever a test wants it to start from must be in the
    // defaults before this. The screen sits inside a navigation controller, which is therefore
    // what root_->presentedViewController() gives.
    std::shared_ptr<KVPageFormatViewControllerNew> show() {
        auto screen = std::make_shared<KVPageFormatViewControllerNew>();
        screen->setDelegate(receiver_);
        root_->present(std::make_shared<vp::QDNavigationController>(screen), true);
        settle();
        return screen;
    }
    // Moves the manual clock by 1200 in four steps of 300, so that work begun in one step can
    // still finish in a later one.
    void settle() {
        for (int step = 0; step < 4; ++step) advance(300);
    }
    // Looks the row up anew on each call. Tapping a row rebuilds cells, so a reference from here
    // should not be kept across a tapRow.
    KVPageFormatCell& cell(KVPageFormatViewControllerNew& screen, int row) {
        auto* found =
            dynamic_cast<KVPageFormatCell*>(screen.pageFormatListView()->cellForRow({0, row}));
        EXPECT_NE(nullptr, found);
        return *found;
    }
    // Row 1 is the Custom row, whose cell carries the two editable fields.
    ui::TextField& widthField(KVPageFormatViewControllerNew& s) {
        return *cell(s, 1).customWidthValue();
    }
    ui::TextField& heightField(KVPageFormatViewControllerNew& s) {
        return *cell(s, 1).customHeighValue();
    }
    // Deletes what the field holds, then types text, as a finger would.
    void retype(ui::TextField& field, const std::string& text) {
        while (!field.text().empty()) ASSERT_TRUE(field.deleteBackward());
        // An empty text types nothing, so retype(field, "") leaves the field empty. The assertion
        // in the loop keeps a refused deletion from looping forever, but it returns from this
        // helper only, not from the calling test.
        field.typeText(text);
    }
    // Gives the row whose mark has an image, or -1 if there is none. It goes through all eleven
    // rows instead of stopping at the first mark, so that a second one is reported.
    int markedRow(KVPageFormatViewControllerNew& screen) {
        int marked = -1;
        for (int row = 0; row < 11; ++row) {
            if (!cell(screen, row).selectImageView().image().empty()) {
                EXPECT_EQ(-1, marked) << "second mark on row " << row;
                marked = row;
            }
        }
        return marked;
    }
    // Null when the topmost controller is anything but an alert, which is how the tests see that
    // no warning came up.
    ui::AlertController* alert() {
        return dynamic_cast<ui::AlertController*>(vp::currentSceneTopMostViewController());
    }
    static std::string text(const char* key) { return vp::Utility::localizedString(key); }
    static std::shared_ptr<Defaults> defaults() { return Defaults::standard(); }
    // Sets the custom size apart from the chosen format; tests that need a standard choice as well
    // call storeFormat after it.
    void storeCustom(int width, int height) {
        KVPageFormatHelper::storeCustomFormat(KVPageFormat("Custom", width, height));
    }

    std::shared_ptr<ui::ViewController> root_ = std::make_shared<ui::ViewController>();
    // Must stay below root_: members are initialised in the order of declaration, and the receiver
    // takes a reference to *root_.
    std::shared_ptr<Receiver> receiver_ = std::make_shared<Receiver>(*root_);
};

TEST_F(PageFormatScreen, RowsShowTheFormatsTheirSizesAndTheMarkOnTheStoredChoice) {
    auto screen = show();
    ui::TableView& list = *screen->pageFormatListView();
    ASSERT_EQ(11, list.numberOfRows(0));
    EXPECT_EQ(44, list.rectForRow({0, 0}).height());
    EXPECT_EQ(88, list.rectForRow({0, 1}).height());
    for (int row = 2; row < 11; ++row) EXPECT_EQ(60, list.rectForRow({0, row}).height());

    // The style goes with the kind of row: 1 for Original, 2 for Custom, 0 for a standard size
    // such as A4.
    EXPECT_EQ(1, cell(*screen, 0).style());
    EXPECT_EQ(text("kOriginal"), cell(*screen, 0).pageFormatName().text());
    EXPECT_EQ(2, cell(*screen, 1).style());
    EXPECT_EQ(text("kCustom"), cell(*screen, 1).pageFormatName().text());
    EXPECT_EQ("1", widthField(*screen).text());  // nothing stored: 1 by 1
    EXPECT_EQ(4, widthField(*screen).keyboardType);
    KVPageFormatCell& a4 = cell(*screen, 3);
    EXPECT_EQ(0, a4.style());
    EXPECT_EQ("A4", a4.pageFormatName().text());
    EXPECT_EQ((ui::Font{14, true}), a4.pageFormatName().font());
    EXPECT_EQ("210", a4.widthValueLabel()->text());
    EXPECT_EQ("297", a4.heighValueLabel()->text());
    EXPECT_EQ(0, markedRow(*screen));  // nothing stored: Original

    // A stored Custom choice marks the Custom row, whose fields show its size.
    KVPageFormatHelper::storeFormat(KVPageFormat("Custom", 100, 150));
    // The first screen has to be gone before show() presents another. The new one reads the choice
    // stored just above, which the first was built without.
    root_->dismiss(false);
    settle();
    auto again = show();
    EXPECT_EQ(1, markedRow(*again));
    EXPECT_EQ("100", widthField(*again).text());
    EXPECT_EQ("150", heightField(*again).text());
    EXPECT_EQ(vp::Theme::primaryColor(), cell(*again, 1).selectImageView().image().tint());
}

// All rows run on one screen, each making a single edit to the width. The last one pastes a number
// beyond 64 bits, which must count as too large and not wrap round into the range.
TEST_F(PageFormatScreen, FieldsTakeDigitsUpToTheBoundAndWarnOutsideIt) {
    struct Row {
        const char* before;
        const char* replacement;  // pasted at the end; "" deletes the last digit
        // What the edit call returns. It is kept apart from warns because a refusal can be silent:
        // digits out of range bring the alert, other characters do not.
        bool accepted;
        bool warns;
    } const rows[] = {
        {"600", "6", false, true},     // 6006 is above the bound
        {"", "0", false, true},        // 0 is below 1
        {"600", "12a", false, false},  // not digits: refused silently
        {"600", "-1", false, false},
        {"558", "7", true, false},  // 5587 is the bound itself
        {"558", "8", false, true},  // 5588
        {"12", "", true, false},    // deletions are judged on the text
        {"5", "", true, false},     // and may empty the field
        {"1", "99999999999999999999", false, true},
    };
    auto screen = show();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.before) + " + \"" + row.replacement + "\"");
        ui::TextField& field = widthField(*screen);
        field.setText(row.before);
        const size_t end = field.text().size();
        // A paste replaces an empty range at the end in one edit: "600" has end 3, so "6" goes in
        // at 3 and the text to be judged is 6006.
        const bool accepted = row.replacement[0] == '\0' ? field.deleteBackward()
                                                         : field.replace({end, 0}, row.replacement);
        EXPECT_EQ(row.accepted, accepted);
        ui::AlertController* warning = alert();
        ASSERT_EQ(row.warns, warning != nullptr);
        if (warning) {
            EXPECT_EQ(text("kWarning"), warning->alertTitle());
            EXPECT_EQ(text("kOutPageSizeTip"), warning->message());
            EXPECT_EQ(1u, warning->actions().size());
            settle();
            ASSERT_TRUE(warning->choose(0));
            // The alert must be gone before the next row, or alert() would find the old one there
            // and a row without a warning would fail.
            settle();
        }
    }
    EXPECT_TRUE(receiver_->answers.empty());
}

TEST_F(PageFormatScreen, TypedSizeIsStoredWhenAnotherFormatIsTappedAndDoneReturnsThatFormat) {
    auto screen = show();
    retype(widthField(*screen), "123");
    retype(heightField(*screen), "45");
    EXPECT_EQ("123", screen->customWidthText());
    // The tap is what stores the typed size: the width went from 1 to 123 while Custom was not the
    // selection.
    ASSERT_TRUE(screen->pageFormatListView()->tapRow({0, 4}));  // A5

    EXPECT_EQ(123, defaults()->integer("pageFormat.custom.width"));
    EXPECT_EQ(45, defaults()->integer("pageFormat.custom.height"));
    EXPECT_EQ(4, markedRow(*screen));
    EXPECT_EQ("123", widthField(*screen).text());  // the rebuilt row keeps the typing
    EXPECT_EQ("45", heightField(*screen).text());

    root_->presentedViewController()
        ->view()
        .findByIdentifierAs<ui::Button>(KVPageFormatViewControllerNew::kDoneButton)
        ->tap();
    ASSERT_EQ(1u, receiver_->answers.size());
    // The list index is the row number, so entry 4 is the A5 row tapped above.
    const KVPageFormatRef& a5 = screen->sectionContent().begin()->second[4];
    EXPECT_EQ(a5, receiver_->answers[0].format);  // the list entry itself
    EXPECT_EQ("A5", a5->name());
    EXPECT_TRUE(receiver_->answers[0].screenStillShown);  // it never dismisses itself
    // Gives a dismissal time to finish, had one been started, so the check below proves that
    // taking the screen down is left to the delegate.
    settle();
    EXPECT_NE(nullptr, root_->presentedViewController());
}

TEST_F(PageFormatScreen, AHeightOnlyChangeIsStoredOnlyWhenBothSidesAreAtLeastTwo) {
    storeCustom(100, 150);
    // Choosing A4 leaves the stored 100 by 150 alone and keeps Custom unselected, the state in
    // which a tap stores the typed size.
    KVPageFormatHelper::storeFormat(KVPageFormat("A4", 210, 297));
    auto screen = show();
    EXPECT_EQ(3, markedRow(*screen));

    retype(heightField(*screen), "1");
    // Tapping the row that is already marked still runs the storing step. Here the width is still
    // 100 and the height 1 is below 2, so 150 stays.
    ASSERT_TRUE(screen->pageFormatListView()->tapRow({0, 3}));
    EXPECT_EQ(150, defaults()->integer("pageFormat.custom.height"));  // nothing stored

    retype(heightField(*screen), "2");
    // 100 by 2 passes, as 2 is the smallest side allowed when only the height differs.
    ASSERT_TRUE(screen->pageFormatListView()->tapRow({0, 3}));
    EXPECT_EQ(2, defaults()->integer("pageFormat.custom.height"));

    retype(heightField(*screen), "1");
    retype(widthField(*screen), "1");  // a changed width is stored without the test
    ASSERT_TRUE(screen->pageFormatListView()->tapRow({0, 3}));
    EXPECT_EQ(1, defaults()->integer("pageFormat.custom.width"));
    EXPECT_EQ(1, defaults()->integer("pageFormat.custom.height"));
}

TEST_F(PageFormatScreen, ClosingStoresAChangedCustomSizeButReturnsNothing) {
    storeCustom(100, 150);
    KVPageFormatHelper::storeFormat(KVPageFormat("A4", 210, 297));
    auto screen = show();
    retype(widthField(*screen), "");  // emptied: reads as 0
    screen->leftButton()->tap();
    // Close does call the delegate, once, with a null format; silence would be a different result.
    ASSERT_EQ(1u, receiver_->answers.size());
    EXPECT_EQ(nullptr, receiver_->answers[0].format);
    // The raw key holds the 0, while the helper on the next line reads anything below 1 as 1. Both
    // are checked because only the key shows what was written.
    EXPECT_EQ(0, defaults()->integer("pageFormat.custom.width"));
    EXPECT_EQ(1, KVPageFormatHelper::getCustomPageFormat()->width());
    EXPECT_EQ("A4", KVPageFormatHelper::getStoredFormat()->name());  // the choice is the delegate's
}

TEST_F(PageFormatScreen, WithCustomSelectedTheTypedSizeGoesIntoTheSelectionUnstored) {
    auto screen = show();
    // The fields still hold the stored size at this tap, so it only moves the selection to Custom.
    ASSERT_TRUE(screen->pageFormatListView()->tapRow({0, 1}));
    retype(widthField(*screen), "100");
    retype(heightField(*screen), "150");
    screen->leftButton()->tap();  // Close: nothing back, nothing stored
    ASSERT_EQ(1u, receiver_->answers.size());
    EXPECT_EQ(nullptr, receiver_->answers[0].format);
    // Asks for the object and not the integer, so that a key never written is told apart from a
    // stored number.
    EXPECT_FALSE(defaults()->object("pageFormat.custom.width").has_value());

    // The screen is still usable after Close because it does not dismiss itself, so the same typed
    // size can now be handed back by Done as the second answer.
    screen->doneBtnClick();
    ASSERT_EQ(2u, receiver_->answers.size());
    const KVPageFormatRef& custom = receiver_->answers[1].format;
    ASSERT_NE(nullptr, custom);
    EXPECT_EQ("Custom", custom->name());
    EXPECT_EQ(100, custom->width());
    EXPECT_EQ(150, custom->height());
    EXPECT_FALSE(defaults()->object("pageFormat.custom.width").has_value());
    // What the camera screen then does with it stores the size as well.
    KVPageFormatHelper::storeFormat(*custom);
    EXPECT_EQ(100, KVPageFormatHelper::getCustomPageFormat()->width());
    EXPECT_EQ(150, KVPageFormatHelper::getCustomPageFormat()->height());
}

TEST_F(PageFormatScreen, BarAndListFollowTheTheme) {
    auto screen = show();
    ui::View& view = screen->view();
    auto* title = view.findByIdentifierAs<ui::Label>(KVPageFormatViewControllerNew::kTitleLabel);
    EXPECT_EQ(text("kPageSize"), title->text());
    EXPECT_EQ(text("kClose"), screen->leftButton()->currentTitle());
    // Switched while the screen is up: the title and bar already exist and must take the new
    // colours in place. The expected colours are read after the switch too.
    vp::Theme::setStyle(vp::ThemeStyle::Dark);
    EXPECT_EQ(vp::Theme::textColor_T4(), title->textColor());
    EXPECT_EQ(vp::Theme::backgroundColor_B2(),
              view.findByIdentifier(KVPageFormatViewControllerNew::kBar)->backgroundColor());
    EXPECT_EQ(vp::Theme::primaryColor(), screen->leftButton()->currentTitleColor());
    EXPECT_EQ(vp::Theme::backgroundColor_B1(), cell(*screen, 5).backgroundColor());
    // Row 0 carries the mark here because nothing is stored, so its image is the one with a tint
    // to check.
    EXPECT_EQ(vp::Theme::primaryColor(), cell(*screen, 0).selectImageView().image().tint());
}

}  // namespace

}  // namespace page_format_screen_test
