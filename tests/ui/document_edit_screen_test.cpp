// The document edit screen by taps and drags on a session of scene pages
// fitted to A4, Letter and A5: its name and bars, the page count the host
// hears, selection, deleting, replacing, opening a page, adding pages and
// leaving; reordered and thinned documents saved and read back with pdfinfo.
#include <gtest/gtest.h>

#include <regex>

#include "document_edit_support.h"
#include "platform/CameraAuthorization.h"
#include "platform/vp/Utility.h"
#include "ui/KVDocumentSessionRename.h"
#include "ui/capture/KVCanmeraViewControllerNew.h"
#include "ui/processing/KVImageProcessViewControllerNew.h"

namespace document_edit_screen_test {

namespace {

namespace fs = std::filesystem;
namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;
using Kelvane::Mobile::UI::KVCanmeraViewControllerNew;
using Kelvane::Mobile::UI::KVImageProcessViewControllerNew;
using paperon::test::kA4;
using paperon::test::kA5;
using paperon::test::kLetter;
using Screen = Kelvane::Mobile::UI::KVDocumentEditViewControllerNew;

// Builds on the shared fixture, whose session_, screen_ and counts_ these helpers and tests read.
// A test makes a session before it pushes or presents a screen, because the screen is handed
// session_ at that point. The three default formats have different pixel widths at 50 dpi (A4 413,
// Letter 425, A5 291), so a width alone tells which page sits at an index.
class DocumentEditScreen : public paperon::test::DocumentEditTest {
  protected:
    // Looks the button up afresh on each call in the current screen_, so it keeps working after
    // pushScreen or presentScreen has put a new screen there. The identifier is printed when the
    // lookup fails.
    ui::Button& button(const char* id) {
        auto* found = screen_->view().findByIdentifierAs<ui::Button>(id);
        EXPECT_NE(nullptr, found) << id;
        return *found;
    }
    // Page widths in the session's order, from the thumbnails' shapes.
    std::vector<int> thumbnailWidths() {
        // Reads the images the session holds, not the grid's cells, so a match shows that the
        // model itself was reordered. The default session gives 413, 425, 291.
        std::vector<int> widths;
        for (int i = 0; i < session_->pageCount(); ++i)
            widths.push_back(session_->imageForPage(i).width());
        return widths;
    }
    std::string hostFolder() {
        // create_directories accepts a folder that already exists, so calling this twice in one
        // test does no harm.
        const fs::path folder = environment_.home() / "host";
        fs::create_directories(folder);
        return folder.string();
    }
    static void expectSizes(const std::vector<std::pair<double, double>>& expected,
                            const std::vector<std::pair<double, double>>& actual) {
        // The count is checked first because the loop indexes both lists by the expected length.
        // ASSERT leaves this helper alone; the calling test runs on. The sizes are in points, with
        // 0.02 allowed for rounding in the PDF and in the printed text.
        ASSERT_EQ(expected.size(), actual.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_NEAR(expected[i].first, actual[i].first, 0.02) << "page " << i + 1;
            EXPECT_NEAR(expected[i].second, actual[i].second, 0.02) << "page " << i + 1;
        }
    }
};

TEST_F(DocumentEditScreen, NamesANewScanByTheTimeAndOtherwiseByItsPendingName) {
    makeSession({kA4});
    pushScreen(session_);
    // regex_match must cover the whole name, so a suffix or a different separator fails as well as
    // a wrong digit count.
    EXPECT_TRUE(std::regex_match(screen_->documentName(),
                                 std::regex("Scan \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d")))
        << screen_->documentName();
    EXPECT_EQ(screen_->documentName(), button(Screen::kFileNameButton).currentTitle());

    auto renamed = Kelvane::Mobile::App::KVDocumentSession::createNewDocument(core_.get());
    renamed->addPage(pageFor(kA5, 3));
    // The pending name is attached to the session before the screen receives it. This second
    // screen is never pushed, so the test calls view() itself before reading the name.
    Kelvane::Mobile::UI::setRename(renamed, std::string("Tax return"));
    auto second = std::make_shared<Screen>(services());
    second->setDocumentSession(renamed);
    second->view();
    EXPECT_EQ("Tax return", second->documentName());
}

TEST_F(DocumentEditScreen, BarsStartInNormalUseAndSelectAllTakesItsShareOfTheScreen) {
    makeSession();
    pushScreen(session_);
    EXPECT_FALSE(button(Screen::kBackButton).isHidden());
    EXPECT_TRUE(button(Screen::kSelectAllButton).isHidden());
    EXPECT_TRUE(button(Screen::kDoneButton).isHidden());
    EXPECT_TRUE(screen_->selectedNum()->isHidden());
    EXPECT_FALSE(screen_->bottomBar()->toolbar()->isHidden());
    EXPECT_TRUE(screen_->bottomDeleteBar()->isHidden());
    EXPECT_EQ(Screen::kAddPageItem, screen_->addPageItem()->accessibilityIdentifier());
    EXPECT_EQ(Screen::kSaveItem, screen_->saveItem()->accessibilityIdentifier());
    EXPECT_TRUE(screen_->saveItem()->isEnabled());
    // The width is 110/375 of the screen's width, which comes to exactly 110 on a screen 375 wide.
    // The checks after rotation and on the tablet use the same ratio.
    EXPECT_DOUBLE_EQ(110, button(Screen::kSelectAllButton).frame().width());
    // The name stands clear of the back and edit buttons; its line is under it.
    const ui::Rect name = button(Screen::kFileNameButton).frame();
    EXPECT_GE(name.minX(), button(Screen::kBackButton).frame().maxX() + 10);
    EXPECT_LE(name.maxX(), button(Screen::kEditButton).frame().minX() - 10);
    EXPECT_DOUBLE_EQ(1, screen_->fileNameLine()->frame().height());
    // Phone items, inset 24 at the left, three in the first row.
    EXPECT_DOUBLE_EQ(24, cell(0)->frame().minX());
    EXPECT_DOUBLE_EQ(78, cell(0)->frame().width());
    EXPECT_EQ(3, grid().numberOfItems(0));
    // The label counts pages from 1 while items count from 0, so item 1 reads "2".
    EXPECT_EQ("2", cell(1)->contentView().accessibilityLabel());

    ASSERT_TRUE(app_->rotateInterface(3));
    settle();
    // With the rotated width of 667 the share is 667 * 110 / 375, about 195.65, so the button has
    // to be laid out again on rotation and cannot keep its first width.
    EXPECT_NEAR(667 * 110.0 / 375.0, button(Screen::kSelectAllButton).frame().width(), 1e-9);
}

TEST_F(DocumentEditScreen, OnATabletItemsAreLargerAndSaveAsComesAsAFormSheet) {
    // Screen and window are both resized before the edit screen is built, so its first layout
    // already works with tablet dimensions.
    app_->setScreen(ui::Screen::pad());
    app_->keyWindow().setFrame(ui::Screen::pad().bounds());
    makeSession();
    pushScreen(session_);
    EXPECT_DOUBLE_EQ(152, cell(0)->frame().width());
    EXPECT_DOUBLE_EQ(172, cell(0)->frame().height());
    EXPECT_DOUBLE_EQ(24, cell(0)->frame().minX());
    EXPECT_NEAR(768 * 110.0 / 375.0, button(Screen::kSelectAllButton).frame().width(), 1e-9);
    ASSERT_TRUE(screen_->saveItem()->tap());
    settle();
    auto* saveAs = dynamic_cast<Kelvane::Mobile::UI::QDScanSaveAsViewController*>(top());
    ASSERT_NE(nullptr, saveAs);
    ASSERT_NE(nullptr, saveAs->navigationController());
    // top() gives the save-as screen itself, but the presented controller is the navigation stack
    // around it, so the style is read from there.
    EXPECT_EQ(ui::PresentationStyle::FormSheet,
              saveAs->navigationController()->modalPresentationStyle());
    EXPECT_EQ(paperon::platform::documentsFolder() + "/" + screen_->documentName() + ".pdf",
              saveAs->pdfFilePath());
}

TEST_F(DocumentEditScreen, TheHostHearsEveryCountDownToZeroAndAnEmptyGridEndsSelection) {
    makeSession();
    pushScreen(session_);
    ASSERT_FALSE(counts_.empty());
    // counts_ is filled by the callback that SetUp installs on the manager. This is the starting
    // value from which the deletions below count down.
    EXPECT_EQ(3, counts_.back());
    ASSERT_TRUE(button(Screen::kEditButton).tap());
    EXPECT_TRUE(screen_->isEditing());
    EXPECT_FALSE(screen_->deleteItem()->isEnabled());
    const std::vector<int> expected = {2, 1, 0};
    // Edit was tapped once, before the loop, so selection mode has to survive each deletion that
    // leaves pages. Item 0 is tapped every time because the remaining pages move up to fill the
    // gap.
    for (int left : expected) {
        ASSERT_TRUE(tapPage(0));
        ASSERT_TRUE(screen_->deleteItem()->tap());
        settle();
        ASSERT_NE(nullptr, alert());
        EXPECT_EQ(vp::Utility::localizedString("kConfirm"), alert()->alertTitle());
        EXPECT_EQ(vp::Utility::localizedString("kDeleteFileMsg"), alert()->message());
        // Choice 1 carries out the deletion; choice 0 is the cancel answer, used in the two-page
        // deletion test.
        ASSERT_TRUE(alert()->choose(1));
        settle();
        EXPECT_EQ(left, session_->pageCount());
        EXPECT_EQ(left, counts_.back());
    }
    // Every count was heard in turn, and 0 ended selection mode.
    std::vector<int> distinct;
    // Folds runs of equal counts, since the same number may be reported more than once: 3, 3, 2,
    // 1, 1, 0 becomes 3, 2, 1, 0. A skipped count or a jump back up would still show.
    for (int c : counts_)
        if (distinct.empty() || distinct.back() != c) distinct.push_back(c);
    EXPECT_EQ((std::vector<int>{3, 2, 1, 0}), distinct);
    EXPECT_FALSE(screen_->isEditing());
    // The selection is an optional: outside selection mode it holds no value, which differs from
    // holding an empty list.
    EXPECT_FALSE(screen_->selectedArray());
    EXPECT_FALSE(button(Screen::kEditButton).isHidden());
    EXPECT_FALSE(button(Screen::kEditButton).isEnabled());
    EXPECT_FALSE(button(Screen::kSelectAllButton).isEnabled());
    EXPECT_FALSE(screen_->saveItem()->isEnabled());
    auto* empty = grid().findByIdentifierAs<ui::Label>("vp.empty");
    ASSERT_NE(nullptr, empty);
    EXPECT_FALSE(empty->isHidden());
    EXPECT_EQ(vp::Utility::localizedString("kAddNewScanImageTip"), empty->text());
    EXPECT_EQ(0, grid().numberOfItems(0));
}

TEST_F(DocumentEditScreen, SelectAllAndTapsEnableReplaceOnlyForExactlyOnePage) {
    // Each round builds a new session and screen; pushScreen first dismisses the stack left by the
    // round before.
    for (int pages : {1, 2, 3}) {
        SCOPED_TRACE(pages);
        std::vector<paperon::test::PaperSize> sizes(static_cast<size_t>(pages), kA4);
        makeSession(sizes);
        pushScreen(session_);
        ASSERT_TRUE(button(Screen::kEditButton).tap());
        ASSERT_TRUE(button(Screen::kSelectAllButton).tap());
        EXPECT_TRUE(button(Screen::kSelectAllButton).isSelected());
        EXPECT_EQ(vp::Utility::localizedString("kDeselectAll"),
                  button(Screen::kSelectAllButton).currentTitle());
        EXPECT_TRUE(screen_->deleteItem()->isEnabled());
        // Replace needs one target page, so selecting all enables it for a one-page document and
        // leaves it disabled for two or three.
        EXPECT_EQ(pages == 1, screen_->replaceItem()->isEnabled());
        EXPECT_EQ(Screen::selectedCountText(pages), screen_->selectedNum()->currentTitle());
        for (int i = 0; i < pages; ++i) EXPECT_TRUE(cell(i)->isSelected());
        // Clear all, then choose exactly one by a tap.
        ASSERT_TRUE(button(Screen::kSelectAllButton).tap());
        EXPECT_FALSE(screen_->deleteItem()->isEnabled());
        EXPECT_FALSE(screen_->replaceItem()->isEnabled());
        ASSERT_TRUE(tapPage(pages - 1));
        EXPECT_TRUE(screen_->replaceItem()->isEnabled());
        EXPECT_TRUE(cell(pages - 1)->isSelected());
        EXPECT_TRUE(cell(pages - 1)->isEditing());
        // The button's state follows the selection however it was made: in a one-page document a
        // single tap already selects everything, so the button must read as selected without being
        // tapped.
        EXPECT_EQ(pages == 1, button(Screen::kSelectAllButton).isSelected());
        EXPECT_EQ(Screen::selectedCountText(1), screen_->selectedNum()->currentTitle());
    }
}

TEST_F(DocumentEditScreen, DraggingPageOneToTheEndReordersTheSavedPdf) {
    ASSERT_TRUE(paperon::test::hasTool("pdfinfo"));
    makeSession();
    pushScreen(session_);
    const auto before = thumbnailWidths();
    // Refused in selection mode.
    ASSERT_TRUE(button(Screen::kEditButton).tap());
    drag(0, 2);
    EXPECT_EQ(before, thumbnailWidths());
    ASSERT_TRUE(button(Screen::kDoneButton).tap());

    auto& layout = *screen_->gridLayout();
    // The gesture is driven step by step here instead of through drag(), so that the faded cell
    // and the order halfway through can be checked before the page is dropped.
    ASSERT_TRUE(layout.longPressGestureRecognizer()->begin(centreOf(0)));
    EXPECT_DOUBLE_EQ(0.3, cell(0)->alpha());
    layout.longPressGestureRecognizer()->change(centreOf(1));
    // Each place entered reached the session at once.
    EXPECT_EQ((std::vector<int>{before[1], before[0], before[2]}), thumbnailWidths());
    layout.longPressGestureRecognizer()->change(centreOf(2));
    layout.longPressGestureRecognizer()->end(centreOf(2));
    // The widths go from 413, 425, 291 to 425, 413, 291 after the first move and to 425, 291, 413
    // after the second. The pages between shift up by one; the two ends are not swapped.
    EXPECT_EQ((std::vector<int>{before[1], before[2], before[0]}), thumbnailWidths());
    EXPECT_EQ(3, cell(2)->pageIndex());
    EXPECT_DOUBLE_EQ(1, cell(2)->alpha());

    const std::string copy = saveThroughSaveAsScreen(hostFolder());
    ASSERT_NE(nullptr, alert());
    EXPECT_EQ(vp::Utility::localizedString("kSaveSuccess"), alert()->alertTitle());
    // Expected sizes come from whole pixels, not from the nominal paper: A4 is 413 by 585 pixels
    // at 50 dpi, which makes 594.72 by 842.4 points.
    expectSizes(pointsOfAll({kLetter, kA5, kA4}), pdfPageSizes(copy));
}

TEST_F(DocumentEditScreen, DeletingTwoSelectedPagesKeepsTheThirdAsPageOne) {
    ASSERT_TRUE(paperon::test::hasTool("pdfinfo"));
    makeSession();
    pushScreen(session_);
    ASSERT_TRUE(button(Screen::kEditButton).tap());
    ASSERT_TRUE(tapPage(0));
    ASSERT_TRUE(tapPage(1));
    EXPECT_FALSE(screen_->replaceItem()->isEnabled());
    // Cancel keeps everything.
    ASSERT_TRUE(screen_->deleteItem()->tap());
    settle();
    ASSERT_TRUE(alert()->choose(0));
    settle();
    EXPECT_EQ(3, session_->pageCount());
    // Delete is tapped again without choosing pages anew, so this also depends on the selection
    // having survived the cancel.
    ASSERT_TRUE(screen_->deleteItem()->tap());
    settle();
    ASSERT_TRUE(alert()->choose(1));
    settle();
    EXPECT_EQ(1, session_->pageCount());
    // The selection shrinks along with the pages and the survivor starts unselected. value_or
    // turns a missing selection into an empty list, so that case fails the comparison instead of
    // dereferencing an empty optional.
    EXPECT_EQ(std::vector<bool>{false}, screen_->selectedArray().value_or(std::vector<bool>{}));
    EXPECT_TRUE(screen_->isEditing());
    EXPECT_FALSE(screen_->deleteItem()->isEnabled());
    EXPECT_EQ(1, cell(0)->pageIndex());
    EXPECT_EQ(pixelsOf(kA5).width, session_->imageForPage(0).width());

    ASSERT_TRUE(button(Screen::kDoneButton).tap());
    const std::string copy = saveThroughSaveAsScreen(hostFolder());
    expectSizes(pointsOfAll({kA5}), pdfPageSizes(copy));
}

TEST_F(DocumentEditScreen, ReplaceOpensTheCameraWithoutSessionAndReplacesTheChosenPage) {
    makeSession();
    pushScreen(session_);
    ASSERT_TRUE(button(Screen::kEditButton).tap());
    ASSERT_TRUE(tapPage(1));
    ASSERT_TRUE(screen_->replaceItem()->tap());
    settle();
    auto* camera = dynamic_cast<KVCanmeraViewControllerNew*>(top());
    ASSERT_NE(nullptr, camera);
    EXPECT_TRUE(camera->isOpenFromEditor());
    // Without a session the camera has no document to add to; the picture comes back through
    // replaceCallBack and the edit screen puts it in place of the chosen page.
    EXPECT_EQ(nullptr, camera->documentSession());
    ASSERT_TRUE(camera->replaceCallBack());
    camera->replaceCallBack()(paperon::platform::PlatformImage());  // nothing taken
    // An empty image must leave the page alone, so it is still Letter, 425 pixels wide. The real
    // A5 page that follows brings it to 291.
    EXPECT_EQ(pixelsOf(kLetter).width, session_->imageForPage(1).width());
    camera->replaceCallBack()(pageFor(kA5, 40));
    EXPECT_EQ(pixelsOf(kA5).width, session_->imageForPage(1).width());
    EXPECT_EQ(3, session_->pageCount());
    // Selection mode and the choice stay.
    EXPECT_TRUE(screen_->isEditing());
    EXPECT_EQ((std::vector<bool>{false, true, false}), *screen_->selectedArray());
}

TEST_F(DocumentEditScreen, CameraDeniedShowsTheAlertAndOpensNothing) {
    makeSession();
    presentScreen(session_);
    // The status is set before the tap that asks for the camera. It is shared platform state,
    // which the fixture resets in both SetUp and TearDown.
    paperon::platform::CameraAuthorization::setStatusForVideo(
        paperon::platform::CameraAuthorizationStatus::Denied);
    ASSERT_TRUE(screen_->addPageItem()->tap());
    settle();
    ASSERT_NE(nullptr, alert());
    EXPECT_EQ(vp::Utility::localizedString("kNotAllowTakePhoto"), alert()->alertTitle());
    ASSERT_TRUE(alert()->choose(0));
    settle();
    EXPECT_EQ(screen_.get(), top());
}

TEST_F(DocumentEditScreen, AddPresentsTheCameraOnTheSessionInTheDocumentEditModel) {
    makeSession();
    presentScreen(session_);
    ASSERT_TRUE(screen_->addPageItem()->tap());
    settle();
    auto* camera = dynamic_cast<KVCanmeraViewControllerNew*>(top());
    ASSERT_NE(nullptr, camera);
    EXPECT_EQ(session_, camera->documentSession());
    EXPECT_TRUE(camera->isOpenFromEditor());
    // A page the camera added shows once the camera has gone.
    session_->addPage(pageFor(kA4, 50));
    // The test adds the page in the camera's place, then dismisses it. Grid and host are checked
    // after settle(), once the edit screen is back on top.
    camera->dismiss(false);
    settle();
    EXPECT_EQ(4, grid().numberOfItems(0));
    EXPECT_EQ(4, counts_.back());
}

TEST_F(DocumentEditScreen, BackAndAddLeaveByTheWayTheScreenCameIn) {
    makeSession();
    pushScreen(session_);
    ASSERT_TRUE(screen_->addPageItem()->tap());  // normal model: back to the camera
    settle();
    EXPECT_EQ(below_.get(), navigation_->topViewController());
    // Adding in the pushed model returns to the screen below and keeps the scan, so the discard
    // callback must not run. Back, tried next, leaves to the same place but does run it.
    EXPECT_EQ(0, discarded_);

    pushScreen(session_);
    ASSERT_TRUE(button(Screen::kBackButton).tap());
    settle();
    EXPECT_EQ(1, discarded_);
    EXPECT_EQ(below_.get(), navigation_->topViewController());

    presentScreen(session_);
    ASSERT_TRUE(button(Screen::kBackButton).tap());
    settle();
    // In the presented model the screen is the root of its stack with nothing below to pop to, so
    // Back has to dismiss the whole stack.
    EXPECT_EQ(nullptr, root_->presentedViewController());
}

TEST_F(DocumentEditScreen, APageOpensOnTheProcessingScreenAndItsResultReplacesIt) {
    makeSession();
    pushScreen(session_);
    ASSERT_TRUE(tapPage(2));
    settle();
    auto* processing =
        dynamic_cast<KVImageProcessViewControllerNew*>(navigation_->topViewController());
    ASSERT_NE(nullptr, processing);
    EXPECT_FALSE(processing->isPresent());
    EXPECT_TRUE(processing->replacingCamera());  // its replace button opens a camera
    EXPECT_EQ(2, screen_->pageInProcessor());
    auto delegate = processing->delegate().lock();
    // The delegate is held weakly and its handler is an optional function, so both are checked
    // before the call. Calling it directly stands in for finishing on the processing screen.
    ASSERT_TRUE(delegate && delegate->processImageViewDidFinishWithResult);
    delegate->processImageViewDidFinishWithResult(*processing, nullptr);
    // A null result means no change, so page index 2 stays A5 at 291 pixels; the Letter result
    // then makes it 425 while the count stays at three.
    EXPECT_EQ(pixelsOf(kA5).width, session_->imageForPage(2).width());
    const ui::Image result(pageFor(kLetter, 60));
    delegate->processImageViewDidFinishWithResult(*processing, &result);
    EXPECT_EQ(pixelsOf(kLetter).width, session_->imageForPage(2).width());
    EXPECT_EQ(3, session_->pageCount());
}

}  // namespace

}  // namespace document_edit_screen_test
