// The strip of captured pages under the camera picture: one thumbnail per
// page in page order, scrolling sideways. A tap on a thumbnail reports its
// position; a long press puts a delete button on the pressed thumbnail, and
// that button drops the thumbnail and reports its position. With no pages the
// strip shows the "kNoPhotos" text instead. Main thread only.
//
// The camera screen owns the strip, hands it the page images after every
// change and is its delegate.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/CollectionView.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace Kelvane::Mobile::UI {

// Both calls are required; the strip calls them on the main thread while the
// delegate lives.
class QDCameraThumbnailViewDalegate {
  public:
    virtual ~QDCameraThumbnailViewDalegate() = default;
    // The thumbnail at indexPath (section 0, item in .row) was tapped.
    virtual void didSelectItemOfCollectionView(paperon::platform::ui::IndexPath indexPath) = 0;
    // The thumbnail at `position` was deleted; the strip has already dropped
    // it from its image array, the delegate removes the page itself.
    virtual void deleteItemOfCollectionView(int position) = 0;
};

// One thumbnail: the picture fitted into the cell and a delete button
// centred on it at its image's own size, hidden until the cell is selected.
class QDCameraThumbnailCollectionViewCell : public paperon::platform::ui::CollectionViewCell {
  public:
    static constexpr const char* kReuseIdentifier = "cameraThumbnailCell";
    static constexpr const char* kDeleteImageName = "scan_delete_thumbnail";

    QDCameraThumbnailCollectionViewCell();
    std::string kind() const override { return "QDCameraThumbnailCollectionViewCell"; }
    void layoutSubviews() override;

    paperon::platform::ui::ImageView& imgView() const { return *imgView_; }
    paperon::platform::ui::Button& deleteBtn() const { return *deleteBtn_; }

  private:
    std::shared_ptr<paperon::platform::ui::ImageView> imgView_;
    std::shared_ptr<paperon::platform::ui::Button> deleteBtn_;
};

class QDCameraThumbnailView : public paperon::platform::ui::View,
                              public paperon::platform::ui::CollectionViewDataSource,
                              public paperon::platform::ui::CollectionViewDelegate {
  public:
    using Images = std::vector<paperon::platform::ui::Image>;

    // Item widths on a phone and on every other idiom; gaps and side insets.
    static constexpr double kItemWidthPhone = 78;
    static constexpr double kItemWidthOther = 178;
    static constexpr double kLineSpacing = 2;
    static constexpr double kSideInset = 3;
    static constexpr double kMessageInset = 16;

    // An empty image array, the theme's B5 background, the collection made
    // (items as high as the frame is now) and the empty message hidden.
    static std::shared_ptr<QDCameraThumbnailView> initWithFrame(
        paperon::platform::ui::Rect const& frame);
    std::string kind() const override { return "QDCameraThumbnailView"; }

    // The array itself is kept, not copied: deleting a thumbnail removes it
    // from the caller's array too. Images present: the collection shows and
    // reloads; none (or null): the message shows and the collection hides.
    void setArrayImages(std::shared_ptr<Images> images);
    const std::shared_ptr<Images>& arrayImages() const { return arrayImages_; }

    std::weak_ptr<QDCameraThumbnailViewDalegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<QDCameraThumbnailViewDalegate> d) { delegate_ = std::move(d); }

    // The thumbnail that shows the delete button, if any.
    std::optional<paperon::platform::ui::IndexPath> selectPath() const { return selectPath_; }
    // Clears selectPath and reloads: no delete button shows.
    void resetSelect();

    // Made on first use.
    paperon::platform::ui::CollectionView& collectionView();
    paperon::platform::ui::Label& labelNoData();
    // The recogniser on the collection that drives moveAction.
    paperon::platform::ui::LongPressGestureRecognizer& longPress() const { return *longPress_; }

    // The long press: on Began selects the thumbnail under the touch (none
    // between thumbnails) and reloads; later states do nothing.
    void moveAction(paperon::platform::ui::GestureRecognizer& gesture);
    // The delete button's action: drops the image at the button's tag,
    // clears the selection, reloads, then tells the delegate.
    void deleteItemAction(paperon::platform::ui::Control& sender);

    // Collection data source and delegate.
    int numberOfItems(paperon::platform::ui::CollectionView&, int section) override;
    std::shared_ptr<paperon::platform::ui::CollectionViewCell> cellForItem(
        paperon::platform::ui::CollectionView&, paperon::platform::ui::IndexPath) override;
    std::optional<paperon::platform::ui::Size> sizeForItem(
        paperon::platform::ui::CollectionView&, paperon::platform::ui::IndexPath) override;
    void didSelectItem(paperon::platform::ui::CollectionView&,
                       paperon::platform::ui::IndexPath) override;

    void layoutSubviews() override;
    void safeAreaInsetsDidChange() override { setNeedsLayout(); }

  protected:
    explicit QDCameraThumbnailView(paperon::platform::ui::Rect const& frame);

  private:
    void initSubView();
    void showImages(bool any);

    std::shared_ptr<Images> arrayImages_ = std::make_shared<Images>();
    std::weak_ptr<QDCameraThumbnailViewDalegate> delegate_;
    std::optional<paperon::platform::ui::IndexPath> selectPath_;
    std::shared_ptr<paperon::platform::ui::CollectionView> collectionView_;
    std::shared_ptr<paperon::platform::ui::Label> labelNoData_;
    std::shared_ptr<paperon::platform::ui::LongPressGestureRecognizer> longPress_;
    paperon::platform::ui::Size itemSize_;
};

}  // namespace Kelvane::Mobile::UI
