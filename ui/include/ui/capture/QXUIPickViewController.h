// The photo picker: a full-screen grid of the photo library (newest first)
// from which the user picks up to nine pictures, or exactly one, to import as
// pages. It reads the library through paperon::platform::PhotoLibrary::shared()
// (no library: an empty grid) and does not ask for permission itself.
//
// The camera screen creates it, sets itself as delegate (and
// setAllowSingleSelect(true) when it replaces a page), wraps it in a
// QDNavigationController and presents it; the picker dismisses itself.
// Main thread only; the library's answers reach it on the main queue.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/PhotoLibrary.h"
#include "platform/PlatformImage.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "platform/vp/Toolbar.h"

namespace Kelvane::Mobile::UI {

class QXUIPickViewController;

// The picker's one call, made once per picked picture and once on Back.
//   image: the picture, or nothing;
//   counts: the number of pictures picked (0 when the user went back);
//   currentIndex: this picture's position in the selection, 0-based.
// Nothing with counts 0 means the user went back; nothing with counts above
// 0 means that picture's data were not available. Calls arrive in the order
// the library answers, not by position: receivers go by currentIndex and
// counts (KVPickedPhotoBatch). The call for position counts - 1 comes after
// the picker has been dismissed, the others whenever their data arrive.
class IQXUIPickViewControllerDelegate {
  public:
    virtual ~IQXUIPickViewControllerDelegate() = default;
    virtual void QXUIPickViewControllerImage(
        QXUIPickViewController& picker,
        std::optional<paperon::platform::PlatformImage> const& image, int counts,
        int currentIndex) = 0;
};

// One thumbnail of the grid: the picture filling the cell and the selection
// mark at its top-left corner.
class QXImagePickThumbnailCell : public paperon::platform::ui::CollectionViewCell {
  public:
    static constexpr const char* kReuseIdentifier = "cellid";
    static constexpr const char* kAccessibilityIdentifier = "item_selected_name";
    static constexpr const char* kUnselectedImageName = "scan_radio_unselected";
    static constexpr const char* kSelectedImageName = "scan_radio_selected";
    static constexpr double kMarkSize = 40;
    static constexpr double kDisabledAlpha = 0.4;

    QXImagePickThumbnailCell();
    std::string kind() const override { return "QXImagePickThumbnailCell"; }
    void layoutSubviews() override;

    const paperon::platform::ui::Image& thumbImage() const { return thumbImage_; }
    void setThumbImage(paperon::platform::ui::Image image);
    // Selected: the mark shows its highlighted (chosen) image.
    bool isHighlight() const { return isHighlight_; }
    void setIsHighlight(bool highlight);
    // No further selection possible: the thumbnail at alpha 0.4.
    bool isDisable() const { return isDisable_; }
    void setIsDisable(bool disable);

    paperon::platform::ui::ImageView& thumbnailImageView() const { return *thumbnailImageView_; }
    paperon::platform::ui::ImageView& selectImageBGView() const { return *selectImageBGView_; }
    paperon::platform::ui::ImageView& selectImageView() const { return *selectImageView_; }

    // Keeps background and chosen mark in the theme's colours. REQUIRES: the
    // cell is owned by a shared pointer.
    void bindTheme();

  private:
    paperon::platform::ui::Image thumbImage_;
    bool isHighlight_ = false;
    bool isDisable_ = false;
    bool themeBound_ = false;
    std::shared_ptr<paperon::platform::ui::ImageView> thumbnailImageView_;
    std::shared_ptr<paperon::platform::ui::ImageView> selectImageBGView_;
    std::shared_ptr<paperon::platform::ui::ImageView> selectImageView_;
};

class QXUIPickViewController : public paperon::platform::ui::ViewController,
                               public paperon::platform::ui::CollectionViewDataSource,
                               public paperon::platform::ui::CollectionViewDelegate {
  public:
    using PhotoAsset = paperon::platform::PhotoAsset;
    using IndexPath = paperon::platform::ui::IndexPath;

    static constexpr const char* kBackIdentifier = "gallery_cancel";
    static constexpr const char* kDoneIdentifier = "gallery_done";
    static constexpr const char* kNoPhotoImageName = "scan_no_photo";
    // At most this many pictures can be picked.
    static constexpr int kSelectionLimit = 9;
    // Cell (and requested thumbnail) side, spacing between items and lines,
    // and section insets: on a phone and on every other idiom.
    static constexpr double kItemSizePhone = 78;
    static constexpr double kItemSizeOther = 132;
    static constexpr double kSpacingPhone = 2;
    static constexpr double kSpacingOther = 20;
    static constexpr paperon::platform::ui::EdgeInsets kInsetPhone{0, 0, 0, 0};
    static constexpr paperon::platform::ui::EdgeInsets kInsetOther{20, 14, 0, 14};
    // The largest button: its title's width and the bar's height within it.
    static constexpr double kMaxButtonWidth = 150;
    static constexpr double kMaxButtonHeight = 44;
    // The empty-library picture's centre above the grid's centre, and the
    // gap between it and the text under it.
    static constexpr double kNoPhotoRaise = 40;
    static constexpr double kNoPhotoGap = 10;

    QXUIPickViewController() = default;  // isInDocument NO, multiple selection

    std::weak_ptr<IQXUIPickViewControllerDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<IQXUIPickViewControllerDelegate> d) { delegate_ = std::move(d); }
    bool allowSingleSelect() const { return allowSingleSelect_; }
    void setAllowSingleSelect(bool single) { allowSingleSelect_ = single; }
    // For the presenter; the picker does not read it.
    bool isInDocument() const { return isInDocument_; }
    void setIsInDocument(bool inDocument) { isInDocument_ = inDocument; }

    // Fetched once when the view loads.
    const std::vector<PhotoAsset>& assetsFetchResults() const { return assets_; }
    // The selection in the order of the taps.
    const std::vector<IndexPath>& selectImageIndexs() const { return selection_; }

    // The views exist once the picker is about to appear.
    paperon::platform::vp::QDToolbar* topBar() const { return topBar_.get(); }
    paperon::platform::ui::CollectionView* contentView() const { return contentView_.get(); }
    paperon::platform::ui::Button* backBtn() const { return backBtn_.get(); }
    paperon::platform::ui::Button* doneBtn() const { return doneBtn_.get(); }
    paperon::platform::ui::Label* titleLabel() const { return titleLabel_.get(); }
    paperon::platform::ui::Label* noPhotosLabel() const { return noPhotosLabel_.get(); }
    paperon::platform::ui::ImageView* noPhotosImgView() const { return noPhotosImgView_.get(); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

    // The library's pictures, newest first (none without a library).
    std::vector<PhotoAsset> loadData();

    int numberOfItems(paperon::platform::ui::CollectionView&, int section) override;
    std::shared_ptr<paperon::platform::ui::CollectionViewCell> cellForItem(
        paperon::platform::ui::CollectionView&, IndexPath ip) override;
    void didSelectItem(paperon::platform::ui::CollectionView&, IndexPath ip) override;

    // Back: the delegate's call with nothing, 0, 0, then the dismissal.
    void backBtnClick();
    // Done: one call per picked picture (nothing with an empty selection).
    void doneBtnClick();
    // Done is enabled exactly while something is picked.
    void changedSelectImageIndexs();

  private:
    bool isPhone() const;
    double itemSize() const;
    void initSubView();
    void layoutViews();
    std::shared_ptr<paperon::platform::ui::Button> makeBarButton(const std::string& key,
                                                                 const std::string& identifier);
    void deliver(std::optional<paperon::platform::PlatformImage> const& image, int counts,
                 int index);
    // Dismisses the picker, then delivers; see the source for refusals.
    void dismissThenDeliver(std::optional<paperon::platform::PlatformImage> image, int counts,
                            int index, int tries);
    static constexpr int kDismissTries = 8;
    std::shared_ptr<QXUIPickViewController> self();

    std::weak_ptr<IQXUIPickViewControllerDelegate> delegate_;
    bool allowSingleSelect_ = false;
    bool isInDocument_ = false;
    bool leaving_ = false;  // Back or Done was tapped: further taps do nothing
    std::shared_ptr<paperon::platform::PhotoLibrary> library_;
    std::vector<PhotoAsset> assets_;
    std::vector<IndexPath> selection_;
    std::shared_ptr<paperon::platform::vp::QDToolbar> topBar_;
    std::shared_ptr<paperon::platform::ui::CollectionView> contentView_;
    std::shared_ptr<paperon::platform::ui::Button> backBtn_;
    std::shared_ptr<paperon::platform::ui::Button> doneBtn_;
    std::shared_ptr<paperon::platform::ui::Label> titleLabel_;
    std::shared_ptr<paperon::platform::ui::Label> noPhotosLabel_;
    std::shared_ptr<paperon::platform::ui::ImageView> noPhotosImgView_;
};

}  // namespace Kelvane::Mobile::UI
