/*
 * Shows the photo library as a grid, keeps the user's picks and hands the pictures to the
 * delegate. viewDidLoad fetches the assets, and the first viewWillAppear builds the views, with
 * the controller serving as the grid's data source and delegate. Taps change selection_, a list of
 * index paths in the order of tapping, and a reload redraws the marks from it. Done requests the
 * data for the picks and reports each with the total and its index, while Cancel reports no image
 * with a total of zero. leaving_ lets one of these two exits run, once.
 */
#include "ui/capture/QXUIPickViewController.h"

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/vp/Controllers.h"
#include "platform/vp/Images.h"
#include "platform/vp/Theme.h"
#include "platform/vp/Utility.h"

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;
using paperon::platform::PhotoLibrary;
using paperon::platform::PlatformImage;

// Needs the controller to be owned by a shared_ptr already, because shared_from_this throws
// otherwise. Callers hold the result to keep the controller alive.
std::shared_ptr<QXUIPickViewController> QXUIPickViewController::self() {
    return std::static_pointer_cast<QXUIPickViewController>(shared_from_this());
}

bool QXUIPickViewController::isPhone() const {
    return ui::Application::shared().screen().idiom == ui::Idiom::Phone;
}

double QXUIPickViewController::itemSize() const {
    return isPhone() ? kItemSizePhone : kItemSizeOther;
}

void QXUIPickViewController::viewDidLoad() {
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(true);
    selection_.clear();
    // The theme binding holds the controller weakly, so it does not prolong its life and does
    // nothing once it is gone.
    std::weak_ptr<ViewController> weak = weak_from_this();
    vp::Theme::bind(viewPtr(), "qxpick.background", [weak] {
        if (auto me = weak.lock()) me->view().setBackgroundColor(vp::Theme::backgroundColor_B1());
    });
    // Index paths in selection_ are positions in this list, so replacing or reordering it later
    // would make existing picks point at other photos.
    assets_ = loadData();
}

std::vector<QXUIPickViewController::PhotoAsset> QXUIPickViewController::loadData() {
    // The library is kept in a member because the cells and the Done button request their images
    // from it later. Without a library the grid is simply empty.
    library_ = PhotoLibrary::shared();
    if (!library_) return {};
    return library_->fetchAssets();
}

void QXUIPickViewController::viewWillAppear(bool) {
    // The picker appears once per import; a second appearance keeps its views.
    if (!topBar_) initSubView();
}

void QXUIPickViewController::viewDidLayoutSubviews() {
    // A layout pass can come before viewWillAppear has built the views. topBar_ marks that they
    // exist, and layoutViews dereferences them without checks of its own.
    if (topBar_) layoutViews();
}

std::shared_ptr<ui::Button> QXUIPickViewController::makeBarButton(const std::string& key,
                                                                  const std::string& identifier) {
    auto button = std::make_shared<ui::Button>();
    button->setAccessibilityIdentifier(identifier);
    const std::string title = vp::Utility::localizedString(key);
    button->setTitle(title, ui::StateNormal);
    const ui::Font font = vp::Theme::standardGeneralFont_GF2();
    button->setFont(font);
    // The width follows the localized title within the given limits. layoutViews later keeps this
    // width and replaces the position and height, so a title changed afterwards needs measuring
    // again.
    ui::Size size = vp::Utility::getTextSize(title, font.size, {kMaxButtonWidth, kMaxButtonHeight});
    button->setFrame({0, 0, size.width, vp::QDToolbar::kTopHeight});
    return button;
}

void QXUIPickViewController::initSubView() {
    topBar_ = std::make_shared<vp::QDToolbar>(1);
    view().addSubview(topBar_);

    backBtn_ = makeBarButton("kCancel", kBackIdentifier);
    doneBtn_ = makeBarButton("kDone", kDoneIdentifier);
    // Nothing is selected yet. changedSelectImageIndexs enables the button with the first pick.
    doneBtn_->setEnabled(false);
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The controller owns the buttons and the buttons own their actions, so a strong capture would
    // form a cycle that keeps the picker alive. The lock also holds the picker for the length of
    // the click.
    auto me = [weak] { return std::static_pointer_cast<QXUIPickViewController>(weak.lock()); };
    backBtn_->addAction(ui::EventTouchUpInside, [me](ui::Control&) {
        if (auto picker = me()) picker->backBtnClick();
    });
    doneBtn_->addAction(ui::EventTouchUpInside, [me](ui::Control&) {
        if (auto picker = me()) picker->doneBtnClick();
    });
    topBar_->addSubview(backBtn_);
    topBar_->addSubview(doneBtn_);

    titleLabel_ = std::make_shared<ui::Label>();
    titleLabel_->setText(vp::Utility::localizedString("kConvertPhotos"));
    titleLabel_->setFont(vp::Theme::standardImportantFont_IF3());
    titleLabel_->setTextAlignment(ui::TextAlignment::Center);
    topBar_->addSubview(titleLabel_);

    auto layout = std::make_shared<ui::FlowLayout>();
    layout->scrollDirection = ui::FlowLayout::Direction::Vertical;
    layout->itemSize = {itemSize(), itemSize()};
    layout->minimumInteritemSpacing = isPhone() ? kSpacingPhone : kSpacingOther;
    layout->minimumLineSpacing = isPhone() ? kSpacingPhone : kSpacingOther;
    layout->sectionInset = isPhone() ? kInsetPhone : kInsetOther;
    contentView_ = std::make_shared<ui::CollectionView>(ui::Rect{}, layout);
    contentView_->registerCell(QXImagePickThumbnailCell::kReuseIdentifier,
                               [] { return std::make_shared<QXImagePickThumbnailCell>(); });
    view().addSubview(contentView_);

    noPhotosImgView_ = std::make_shared<ui::ImageView>();
    noPhotosImgView_->setHidden(true);
    // The placeholders are children of the grid, so their frames are relative to the grid's origin
    // below the top bar, not to the whole screen.
    contentView_->addSubview(noPhotosImgView_);
    noPhotosLabel_ = std::make_shared<ui::Label>();
    noPhotosLabel_->setText(vp::Utility::localizedString("kGalleryNoPhotos"));
    noPhotosLabel_->setFont(vp::Theme::standardGeneralFont_GF2());
    noPhotosLabel_->setTextAlignment(ui::TextAlignment::Center);
    noPhotosLabel_->setHidden(true);
    contentView_->addSubview(noPhotosLabel_);

    // The closure touches the bar, grid and placeholder views and ends in layoutViews, so it is
    // bound after all of them have been created. The new layout is needed because the placeholder
    // picture set here determines the frame and the position of the label below it.
    vp::Theme::bind(topBar_, "qxpick.theme", [weak] {
        auto picker = std::static_pointer_cast<QXUIPickViewController>(weak.lock());
        if (!picker) return;
        const ui::Color primary = vp::Theme::primaryColor();
        picker->backBtn_->setTitleColor(primary, ui::StateNormal);
        picker->doneBtn_->setTitleColor(primary, ui::StateNormal);
        picker->doneBtn_->setTitleColor(vp::Theme::textColor_T2(), ui::StateDisabled);
        picker->titleLabel_->setTextColor(vp::Theme::textColor_T4());
        picker->contentView_->setBackgroundColor(vp::Theme::backgroundColor_B1());
        picker->noPhotosImgView_->setImage(vp::Images::imageNamed(kNoPhotoImageName, primary));
        picker->noPhotosLabel_->setTextColor(vp::Theme::textColor_T2());
        picker->layoutViews();
    });

    auto source = self();
    // These pointers share ownership with the controller but point at its data source and delegate
    // bases, so no separate object or second reference count is created.
    contentView_->setDataSource(std::shared_ptr<ui::CollectionViewDataSource>(source, this));
    contentView_->setDelegate(std::shared_ptr<ui::CollectionViewDelegate>(source, this));
    // The grid was created with an empty frame, so it gets its real size before the cells are
    // loaded.
    layoutViews();
    contentView_->reloadData();
    contentView_->layoutIfNeeded();
}

void QXUIPickViewController::layoutViews() {
    const ui::Rect bounds = view().bounds();
    const ui::EdgeInsets safe = view().safeAreaInsets();
    const double barHeight = topBar_->barHeight();
    topBar_->setFrame({0, safe.top, bounds.width(), barHeight});

    ui::Rect back = backBtn_->frame();
    backBtn_->setFrame({vp::ITEM_MARGIN_NORMAL, 0, back.width(), barHeight});
    ui::Rect done = doneBtn_->frame();
    doneBtn_->setFrame(
        {bounds.width() - vp::ITEM_MARGIN_NORMAL - done.width(), 0, done.width(), barHeight});
    titleLabel_->sizeToFit();
    titleLabel_->setCenter({bounds.width() / 2, barHeight / 2});

    const double top = safe.top + barHeight;
    // Clamped so that a very short view gives an empty grid and not a negative height. With a
    // height of 100, a safe bottom of 30 and a top of 90, the difference is -20 and the grid gets
    // 0.
    const double height = std::max(0.0, bounds.height() - safe.bottom - top);
    contentView_->setFrame({0, top, bounds.width(), height});

    const ui::Image picture = noPhotosImgView_->image();
    ui::Size pictureSize = picture.empty() ? ui::Size{0, 0} : picture.size();
    noPhotosImgView_->setFrame({0, 0, pictureSize.width, pictureSize.height});
    // Half the grid's height, not the view's, because the placeholders are positioned inside the
    // grid.
    const ui::Point centre{bounds.width() / 2, height / 2};
    noPhotosImgView_->setCenter({centre.x, centre.y - kNoPhotoRaise});
    noPhotosLabel_->sizeToFit();
    const ui::Rect label = noPhotosLabel_->frame();
    noPhotosLabel_->setFrame({centre.x - label.width() / 2,
                              noPhotosImgView_->frame().maxY() + kNoPhotoGap, label.width(),
                              label.height()});
    contentView_->relayout();
}

int QXUIPickViewController::numberOfItems(ui::CollectionView&, int) {
    const bool empty = assets_.empty();
    // The reload's item count also decides whether the placeholders show, so they follow assets_
    // without a separate update. The checks allow a call before the views exist.
    if (noPhotosImgView_) noPhotosImgView_->setHidden(!empty);
    if (noPhotosLabel_) noPhotosLabel_->setHidden(!empty);
    return static_cast<int>(assets_.size());
}

std::shared_ptr<ui::CollectionViewCell> QXUIPickViewController::cellForItem(
    ui::CollectionView& collection, IndexPath ip) {
    auto cell = std::static_pointer_cast<QXImagePickThumbnailCell>(
        collection.dequeueReusableCell(QXImagePickThumbnailCell::kReuseIdentifier));
    cell->bindTheme();
    if (library_ && ip.row >= 0 && ip.row < static_cast<int>(assets_.size())) {
        const int side = static_cast<int>(itemSize());
        // The image may arrive after the cell has gone, so the request must not keep it alive. An
        // empty answer leaves the cell's current picture in place.
        std::weak_ptr<QXImagePickThumbnailCell> weakCell = cell;
        library_->requestImage(assets_[static_cast<size_t>(ip.row)], side, side,
                               [weakCell](std::optional<PlatformImage> image) {
                                   auto target = weakCell.lock();
                                   if (!target || !image) return;
                                   target->setThumbImage(ui::Image(std::move(*image)));
                               });
    }
    // Cells are reused, so both states are set on each pass from selection_ and nothing carries
    // over from the photo shown before.
    const bool chosen = std::find(selection_.begin(), selection_.end(), ip) != selection_.end();
    cell->setIsHighlight(chosen);
    // Once the limit is reached, the photos not chosen are dimmed, while the chosen ones stay
    // bright because they can still be tapped to deselect them.
    cell->setIsDisable(!chosen && static_cast<int>(selection_.size()) == kSelectionLimit);
    return cell;
}

void QXUIPickViewController::didSelectItem(ui::CollectionView& collection, IndexPath ip) {
    auto* cell = dynamic_cast<QXImagePickThumbnailCell*>(collection.cellForItem(ip));
    if (allowSingleSelect_) {
        // Replaces whatever was chosen, so the list holds exactly one entry and tapping the same
        // photo again keeps it selected.
        selection_.assign(1, ip);
        changedSelectImageIndexs();
        collection.reloadData();
        collection.layoutIfNeeded();
        return;
    }
    bool chosen;
    auto found = std::find(selection_.begin(), selection_.end(), ip);
    if (found != selection_.end()) {
        // A second tap deselects. Later picks move up one place: after tapping A, B and C, tapping
        // B again leaves A and C, delivered with indexes 0 and 1.
        selection_.erase(found);
        chosen = false;
    } else if (static_cast<int>(selection_.size()) >= kSelectionLimit) {
        // The limit refuses the new pick and leaves selection_ as it was, so the Done button needs
        // no update on this path.
        if (cell) cell->setIsHighlight(false);
        collection.reloadData();
        collection.layoutIfNeeded();
        vp::Alerts::alertOK("kWarning", "kImageLimit", {}, vp::currentSceneTopMostViewController());
        return;
    } else {
        selection_.push_back(ip);
        chosen = true;
    }
    changedSelectImageIndexs();
    if (cell) cell->setIsHighlight(chosen);
    // The whole grid is reloaded because reaching or leaving the limit changes the dimming of the
    // other cells too, not just the tapped one.
    collection.reloadData();
    collection.layoutIfNeeded();
}

void QXUIPickViewController::changedSelectImageIndexs() {
    if (doneBtn_) doneBtn_->setEnabled(!selection_.empty());
}

void QXUIPickViewController::deliver(std::optional<PlatformImage> const& image, int counts,
                                     int index) {
    // The delegate is held weakly. If it has gone, the answer is dropped.
    if (auto d = delegate_.lock()) d->QXUIPickViewControllerImage(*this, image, counts, index);
}

// The kit refuses a dismissal while a transition of the chain runs (the
// picker still coming up, an alert going); a refused one never completes,
// so it is tried again once the transition is over, and the last picture is
// handed over regardless when it keeps being refused: the import waits for it.
void QXUIPickViewController::dismissThenDeliver(std::optional<PlatformImage> image, int counts,
                                                int index, int tries) {
    auto picker = self();
    auto deliverIt = [picker, image, counts, index] { picker->deliver(image, counts, index); };
    // An accepted dismissal takes over the delivery as its completion, so returning here keeps the
    // picture from being handed over twice.
    if (dismiss(true, deliverIt)) return;
    // tries counts this attempt too. Starting from 3, there are up to three attempts with two
    // waits between them, and the third refusal delivers without a dismissal.
    if (tries <= 1) return deliverIt();
    // Milliseconds: the length of a transition plus a margin of 50, so a transition of 0.25
    // seconds would give 300.
    const auto delay = static_cast<int64_t>(ui::kTransitionSeconds * 1000) + 50;
    ui::Application::shared().mainQueue().postAfter(delay, [picker, image, counts, index, tries] {
        picker->dismissThenDeliver(image, counts, index, tries - 1);
    });
}

void QXUIPickViewController::backBtnClick() {
    // Set by either button and not cleared here, so a double tap, or Cancel after Done, cannot
    // start a second round of answers.
    if (leaving_) return;
    leaving_ = true;
    // A total of zero marks a cancel. A picture that failed to load also comes without an image,
    // but with a total of at least one.
    deliver(std::nullopt, 0, 0);
    dismiss(true);
}

void QXUIPickViewController::doneBtnClick() {
    if (leaving_ || selection_.empty()) return;
    leaving_ = true;
    const int count = static_cast<int>(selection_.size());
    auto picker = self();  // kept until the last answer has been delivered
    for (int i = 0; i < count; ++i) {
        const IndexPath ip = selection_[static_cast<size_t>(i)];
        if (!library_ || ip.row < 0 || ip.row >= static_cast<int>(assets_.size())) {
            deliver(std::nullopt, count, i);
            continue;
        }
        library_->requestImageData(assets_[static_cast<size_t>(ip.row)],
                                   [picker, count, i](std::optional<PhotoLibrary::Data> data) {
                                       std::optional<PlatformImage> image;
                                       if (data) {
                                           PlatformImage decoded =
                                               paperon::platform::imageWithData(*data);
                                           // Missing data and data that does not decode both leave
                                           // image empty. The delegate is still called for that
                                           // index, so it can count its answers.
                                           if (!decoded.empty()) image = std::move(decoded);
                                       }
                                       // With three picks, indexes 0 and 1 are delivered directly,
                                       // and index 2 goes through the dismissal.
                                       if (i != count - 1) {
                                           picker->deliver(image, count, i);
                                           return;
                                       }
                                       picker->dismissThenDeliver(image, count, i, kDismissTries);
                                   });
    }
}

}  // namespace Kelvane::Mobile::UI
