// The strip of captured pages: the empty message, the thumbnails' layout,
// the delete button a long press puts on a thumbnail, deleting through it
// and tapping a thumbnail, driven by the gestures and taps a finger makes.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "platform/vp/Images.h"
#include "platform/vp/Theme.h"
#include "screens_test_support.h"
#include "ui/capture/QDCameraThumbnailView.h"

namespace {

using Kelvane::Mobile::UI::QDCameraThumbnailCollectionViewCell;
using Kelvane::Mobile::UI::QDCameraThumbnailView;
using Kelvane::Mobile::UI::QDCameraThumbnailViewDalegate;
namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;

// Records the strip's calls in two separate lists, so a test can compare a list whole: an extra or
// repeated call fails just as a missing one does, and an empty list proves that nothing was
// reported.
class RecordingDelegate : public QDCameraThumbnailViewDalegate {
  public:
    void didSelectItemOfCollectionView(ui::IndexPath ip) override { taps.push_back(ip.row); }
    void deleteItemOfCollectionView(int position) override { deletions.push_back(position); }
    std::vector<int> taps;
    std::vector<int> deletions;
};

// A thumbnail of one grey level, so each page can be told apart.
ui::Image page(int level) {
    // cv::Mat takes rows before columns, so the picture is 30 wide and 40 high.
    cv::Mat pixels(40, 30, CV_8UC3, cv::Scalar(level, level, level));
    return ui::Image(paperon::platform::PlatformImage(pixels, paperon::platform::ColorModel::RGB));
}

std::shared_ptr<QDCameraThumbnailView::Images> pages(int count) {
    auto images = std::make_shared<QDCameraThumbnailView::Images>();
    // Greys run 10, 50, 90, 130 for four pages. Values above 255 saturate, so from the eighth page
    // (290) on the pictures would no longer differ.
    for (int i = 0; i < count; ++i) images->push_back(page(10 + 40 * i));
    return images;
}

class PagesStrip : public paperon::test::KitTest {
  protected:
    // The expected numbers below come from this size: thumbnails 100 high, and the message's
    // middle at 50.
    std::shared_ptr<QDCameraThumbnailView> strip_ =
        QDCameraThumbnailView::initWithFrame({0, 0, 375, 100});
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();

    PagesStrip() {
        strip_->setDelegate(delegate_);
        strip_->layoutIfNeeded();
    }
    ui::CollectionView& collection() { return strip_->collectionView(); }
    QDCameraThumbnailCollectionViewCell* cell(int item) {
        // Gives null when there is no such cell, and the callers dereference the result directly,
        // so set an array that holds the item first.
        return dynamic_cast<QDCameraThumbnailCollectionViewCell*>(
            collection().cellForItem({0, item}));
    }
    // Items whose delete button shows.
    std::vector<int> buttonsShown() {
        std::vector<int> shown;
        // The count is read from the collection rather than from the array, so after a delete this
        // also depends on the collection having been reloaded.
        for (int i = 0; i < collection().numberOfItems(0); ++i)
            if (!cell(i)->deleteBtn().isHidden()) shown.push_back(i);
        return shown;
    }
    // A long press that begins at the centre of an item (or at a point).
    void pressAt(ui::Point p) { ASSERT_TRUE(strip_->longPress().begin(p)); }
    // A failed ASSERT_TRUE leaves only pressAt, so the calling test records the failure and
    // carries on.
    void pressItem(int item) { pressAt(cell(item)->frame().center()); }
};

// The message depends on an array being set, not merely on there being no images: a new strip
// already has an empty array, yet hides the label.
TEST_F(PagesStrip, EmptyArrayShowsTheMessageAndTheFirstImageHidesIt) {
    EXPECT_TRUE(strip_->arrayImages()->empty());
    EXPECT_EQ(vp::Theme::backgroundColor_B5(), strip_->backgroundColor());
    EXPECT_TRUE(strip_->labelNoData().isHidden()) << "hidden at creation";

    strip_->setArrayImages(pages(0));
    ui::Label& message = strip_->labelNoData();
    EXPECT_FALSE(message.isHidden());
    EXPECT_TRUE(collection().isHidden());
    EXPECT_EQ("No pages yet", message.text().value_or(""));
    EXPECT_EQ(0, message.numberOfLines());
    EXPECT_EQ(ui::TextAlignment::Left, message.textAlignment());
    // The frame is read only after a layout pass: 16 in from each side gives 16 to 359 across.
    strip_->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(16, message.frame().minX());
    EXPECT_DOUBLE_EQ(375 - 16, message.frame().maxX());
    EXPECT_DOUBLE_EQ(50, message.frame().midY());

    strip_->setArrayImages(pages(1));
    EXPECT_TRUE(message.isHidden());
    EXPECT_FALSE(collection().isHidden());
    EXPECT_EQ(1, collection().numberOfItems(0));
}

TEST_F(PagesStrip, ThumbnailsStandInOneRowAtTheCreationHeight) {
    strip_->setArrayImages(pages(3));
    // A taller strip later leaves the thumbnails as high as at creation.
    strip_->setFrame({0, 0, 375, 160});
    strip_->layoutIfNeeded();
    strip_->resetSelect();
    for (int i = 0; i < 3; ++i) {
        // Items start at 3 and step by 78 + 2 = 80, so the third starts at 163. The height stays
        // 100 although the strip is now 160 high.
        EXPECT_EQ(ui::Rect(3 + 80.0 * i, 0, 78, 100), cell(i)->frame()) << "item " << i;
        EXPECT_EQ(ui::ContentMode::ScaleAspectFit, cell(i)->imgView().contentMode());
        EXPECT_EQ((*strip_->arrayImages())[static_cast<size_t>(i)], cell(i)->imgView().image());
        EXPECT_EQ(cell(i)->bounds().center(), cell(i)->deleteBtn().center());
        EXPECT_EQ(vp::Images::imageNamed("scan_delete_thumbnail").size(),
                  cell(i)->deleteBtn().frame().size);
    }
    // Three widths, two gaps and 3 points at each end: 234 + 4 + 6 = 244.
    EXPECT_DOUBLE_EQ(3 * 78 + 2 * 2 + 2 * 3, collection().contentSize().width);
}

TEST_F(PagesStrip, WiderThumbnailsOffAPhone) {
    // The screen changes before the strip is made. The fixture's strip_ already exists by then, so
    // the test makes its own.
    app_->setScreen(ui::Screen::pad());
    auto strip = QDCameraThumbnailView::initWithFrame({0, 0, 768, 130});
    strip->setArrayImages(pages(2));
    auto* second = strip->collectionView().cellForItem({0, 1});
    EXPECT_EQ(ui::Rect(3 + 178 + 2, 0, 178, 130), second->frame());
}

TEST_F(PagesStrip, TheArrayIsKeptNotCopied) {
    auto images = pages(2);
    strip_->setArrayImages(images);
    // Compares the two shared pointers, so an equal copy of the array would fail here.
    EXPECT_EQ(images, strip_->arrayImages());
    pressItem(1);
    ASSERT_TRUE(cell(1)->deleteBtn().tap());
    EXPECT_EQ(1u, images->size()) << "the caller's own array lost the thumbnail";
}

TEST_F(PagesStrip, LongPressOnTheThirdThenDeleteReportsPositionTwo) {
    auto images = pages(4);
    // Taken before the delete, because removing index 2 moves this picture from index 3 to index
    // 2.
    const ui::Image fourth = (*images)[3];
    strip_->setArrayImages(images);
    pressItem(2);
    EXPECT_EQ((std::vector<int>{2}), buttonsShown());
    ASSERT_TRUE(strip_->selectPath());
    EXPECT_EQ(2, strip_->selectPath()->row);

    // One tap on the button has to do several things together: report the position the item had
    // before removal, shrink the array, clear the selection and reload the collection. It must not
    // count as a tap on the thumbnail.
    ASSERT_TRUE(cell(2)->deleteBtn().tap());
    EXPECT_EQ((std::vector<int>{2}), delegate_->deletions);
    EXPECT_TRUE(delegate_->taps.empty());
    ASSERT_EQ(3u, images->size());
    EXPECT_EQ(fourth, (*images)[2]);
    EXPECT_FALSE(strip_->selectPath());
    EXPECT_EQ(3, collection().numberOfItems(0));
    EXPECT_TRUE(buttonsShown().empty());
}

TEST_F(PagesStrip, DeletingTheLastThumbnailShowsTheMessage) {
    strip_->setArrayImages(pages(1));
    pressItem(0);
    ASSERT_TRUE(cell(0)->deleteBtn().tap());
    EXPECT_EQ((std::vector<int>{0}), delegate_->deletions);
    EXPECT_FALSE(strip_->labelNoData().isHidden());
    EXPECT_TRUE(collection().isHidden());
}

TEST_F(PagesStrip, LongPressBetweenThumbnailsRemovesTheButton) {
    strip_->setArrayImages(pages(3));
    pressItem(0);
    // The release lies inside the first thumbnail, which spans 3 to 81, and leaves the button
    // showing.
    ASSERT_TRUE(strip_->longPress().end({40, 50}));
    EXPECT_EQ((std::vector<int>{0}), buttonsShown());

    pressAt({3 + 78 + 1, 50});  // the 2-point gap between the first two
    EXPECT_FALSE(strip_->selectPath());
    EXPECT_TRUE(buttonsShown().empty());
}

TEST_F(PagesStrip, OnlyTheBeginningOfALongPressSelects) {
    strip_->setArrayImages(pages(3));
    pressItem(0);
    // Moving onto another thumbnail and letting go there change nothing.
    const ui::Point third = cell(2)->frame().center();
    ASSERT_TRUE(strip_->longPress().change(third));
    ASSERT_TRUE(strip_->longPress().end(third));
    EXPECT_EQ((std::vector<int>{0}), buttonsShown());
    // A press that begins selects at once, so cancelling it does not bring the button back to item
    // 0.
    ASSERT_TRUE(strip_->longPress().begin(third));
    ASSERT_TRUE(strip_->longPress().cancel());
    EXPECT_EQ((std::vector<int>{2}), buttonsShown());
}

// The button's visibility and the selection are separate state: the tap hides the button but
// leaves selectPath set, so a later reload shows it again. Only resetSelect clears both.
TEST_F(PagesStrip, TapHidesTheButtonReportsAndKeepsTheSelection) {
    strip_->setArrayImages(pages(3));
    pressItem(1);
    ASSERT_TRUE(collection().tapItem({0, 1}));
    EXPECT_EQ((std::vector<int>{1}), delegate_->taps);
    EXPECT_TRUE(buttonsShown().empty());
    ASSERT_TRUE(strip_->selectPath());
    EXPECT_EQ(1, strip_->selectPath()->row);

    strip_->setArrayImages(strip_->arrayImages());  // the next reload
    EXPECT_EQ((std::vector<int>{1}), buttonsShown());
    strip_->resetSelect();
    EXPECT_TRUE(buttonsShown().empty());
    EXPECT_FALSE(strip_->selectPath());
    EXPECT_TRUE(delegate_->deletions.empty());
}

TEST_F(PagesStrip, TappingAnotherThumbnailReportsItWithoutDeleting) {
    strip_->setArrayImages(pages(3));
    pressItem(0);
    ASSERT_TRUE(collection().tapItem({0, 2}));
    EXPECT_EQ((std::vector<int>{2}), delegate_->taps);
    // The button goes away when its own thumbnail is tapped, as in the test above, but not when
    // another one is.
    EXPECT_EQ((std::vector<int>{0}), buttonsShown());
    EXPECT_EQ(3u, strip_->arrayImages()->size());
}

TEST_F(PagesStrip, AGoneDelegateIsNotCalled) {
    auto images = pages(2);
    strip_->setArrayImages(images);
    // Drops the fixture's pointer before both paths that report, the delete and the tap. The
    // delete must still shrink the array from 2 to 1, and the tap then lands on what was the
    // second page.
    delegate_.reset();
    pressItem(0);
    ASSERT_TRUE(cell(0)->deleteBtn().tap());
    ASSERT_TRUE(collection().tapItem({0, 0}));
    EXPECT_EQ(1u, images->size());
}

}  // namespace
