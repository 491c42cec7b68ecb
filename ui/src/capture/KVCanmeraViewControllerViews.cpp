// The camera screen's views: the two bars and their buttons, the preview area
// with its corner marks, the hint, the split-screen cover, the strip with its
// handle and badge, and the page count they show.
#include <algorithm>
#include <cstdio>

#include "platform/ui/Application.h"
#include "platform/ui/CapturePreviewHostLayer.h"
#include "platform/vp/Images.h"
#include "platform/vp/Preference.h"
#include "platform/vp/Theme.h"
#include "platform/vp/Utility.h"
#include "ui/capture/KVCanmeraViewControllerNew.h"

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;
using vp::Images;
using vp::Theme;
using vp::Utility;

namespace {

constexpr double kCoverCloseSide = 40;
constexpr double kCoverCloseInset = 10;
constexpr double kCoverTextInset = 50;
// The middle of the cover's text stands this far above the middle of the view.
constexpr double kCoverTextRaise = 104;
// Room added above and below the text; the backdrop is sized from the text's frame, not the other
// way round.
constexpr double kCoverBackdropVertical = 15;
constexpr double kCoverBackdropHorizontal = 20;
constexpr double kHintHeight = 40;
constexpr double kHintSideInset = 20;
constexpr double kHandleWidth = 44;

// The localised format with the count in place of its one number
// conversion. The table's text is data, never handed to printf.
std::string formatCount(const std::string& format, int count) {
    // Walks the text once and copies everything but the conversions. With a count of 3, "%d pages"
    // gives "3 pages" and "100%% of %ld" gives "100% of 3".
    std::string out;
    bool placed = false;
    for (size_t i = 0; i < format.size(); ++i) {
        // A percent sign at the very end has nothing after it to convert, so it is copied like any
        // other character.
        if (format[i] != '%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        // Two percent signs stand for one, and the index skips the second so that it does not
        // start a conversion.
        if (format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // Steps over length letters, so "%ld" and "%zu" are recognised the same way as "%d".
        size_t j = i + 1;
        while (j < format.size() && (format[j] == 'l' || format[j] == 'z')) ++j;
        // Only the first conversion is replaced: with 3, "%d of %d" becomes "3 of %d".
        if (!placed && j < format.size() &&
            (format[j] == 'd' || format[j] == 'i' || format[j] == 'u' || format[j] == '@')) {
            out += std::to_string(count);
            placed = true;
            // Jumps to the conversion letter; the loop's own increment then moves past it.
            i = j;
            continue;
        }
        // An unrecognised or second conversion keeps its percent sign, and the characters after it
        // are copied in the following rounds.
        out += format[i];
    }
    return out;
}

}  // namespace

std::string KVCanmeraViewControllerNew::scansCountText(int count) {
    return formatCount(Utility::localizedString("kScansCountVoiceover"), count);
}

bool KVCanmeraViewControllerNew::isPhone() const {
    return ui::Application::shared().screen().idiom == ui::Idiom::Phone;
}

double KVCanmeraViewControllerNew::topButtonGap() const {
    return isPhone() ? kTopButtonGapPhone : kTopButtonGapOther;
}

// Builds every view before laying any out, because layoutBars uses the buttons, the hint and the
// cover without checking them. Hiding the top buttons needs them to exist, and placing the strip
// needs the bottom bar's final frame, so those steps follow.
void KVCanmeraViewControllerNew::initSubViews() {
    initBottomBar();
    cameraThumbnailContentView();
    initTopBar();
    initPreviewArea();
    initHintAndCover();
    // The last view brought forward ends on top: the cover lies over the top bar, then the bottom
    // bar, then the strip. The strip was added before the preview area and would otherwise be
    // covered by it, and the bottom bar has to hide the strip's closed part.
    view().bringSubviewToFront(cameraThumbnailContentView_.get());
    view().bringSubviewToFront(bottomBar_.get());
    view().bringSubviewToFront(topBar_.get());
    view().bringSubviewToFront(maskView_.get());
    layoutBars();
    applyTopButtonsHidden();
    updateThumbnailViewConstains();
}

void KVCanmeraViewControllerNew::initBottomBar() {
    bottomBar_ = std::make_shared<vp::QDToolbar>(2);
    bottomBar_->setHasDivide(false);
    bottomBar_->setBackgroundColor(Theme::colorWithHexString("#000000FF"));
    view().addSubview(bottomBar_);

    shootBtn_ = std::make_shared<Button>();
    shootBtn_->setBackgroundImage(Images::imageNamed("scan_take_photo"), ui::StateNormal);
    shootBtn_->setAccessibilityLabel(Utility::localizedString("kScan"));
    // The button actions capture the screen as a plain pointer. A shared pointer would form a
    // cycle, as the screen owns the buttons; in return no button may outlive the screen and still
    // be tapped.
    shootBtn_->addAction(ui::EventTouchUpInside, [this](ui::Control&) { shootTap(); });
    bottomBar_->addSubview(shootBtn_);

    const ui::Font font = Theme::standardGeneralFont_GF2();
    // Makes a titled button and adds it to the bar with no frame; layoutBars sets the width from
    // the localised title.
    auto sideButton = [&](const char* identifier, const char* titleKey) {
        auto button = std::make_shared<Button>();
        button->setAccessibilityIdentifier(identifier);
        button->setTitle(Utility::localizedString(titleKey), ui::StateNormal);
        button->setTitleColor(ui::Color::white(1), ui::StateNormal);
        button->setTitleColor(ui::Color::white(1, vp::LABEL_HIGHLIGHTED_ALPHA),
                              ui::StateHighlighted);
        button->setFont(font);
        bottomBar_->addSubview(button);
        return button;
    };
    cancelBtn_ = sideButton("scan_cancel_btn", "kCancel");
    cancelBtn_->addAction(ui::EventTouchUpInside, [this](ui::Control&) { closeCanmeraView(); });
    completeBtn_ = sideButton("scan_done_btn", "kDone");
    completeBtn_->setTitleColor(ui::Color::white(0.5), ui::StateDisabled);
    // Stays disabled until configureAndSetLayoutOfImageCount finds at least one page.
    completeBtn_->setEnabled(false);
    // A screen with a replace callback offers no Done button. It is hidden instead of left out, so
    // the layout and the page count can use it without a check.
    completeBtn_->setHidden(static_cast<bool>(replaceCallBack_));
    completeBtn_->addAction(ui::EventTouchUpInside,
                            [this](ui::Control&) { capturedImagecountBtnTap(); });
}

// Adds the button to topBar_, which must therefore exist already. An empty second name means the
// button has no separate selected picture. The origin given here is provisional, as layoutBars
// places the button in its row.
std::shared_ptr<ui::Button> KVCanmeraViewControllerNew::makeTopButton(const std::string& normal,
                                                                      const std::string& selected) {
    auto button = std::make_shared<Button>(ui::Rect(0, 0, kTopButtonSide, kTopButtonSide));
    button->setImage(Images::imageNamed(normal), ui::StateNormal);
    if (!selected.empty()) button->setImage(Images::imageNamed(selected), ui::StateSelected);
    topBar_->addSubview(button);
    return button;
}

void KVCanmeraViewControllerNew::initTopBar() {
    topBar_ = std::make_shared<vp::QDToolbar>(1);
    topBar_->setHasDivide(false);
    topBar_->setBackgroundColor(Theme::colorWithHexString("#000000FF"));
    view().addSubview(topBar_);

    albumBtn_ = makeTopButton("scan_pictures_btn_icon", "");
    albumBtn_->setAccessibilityLabel(Utility::localizedString("kAddPhotos"));
    albumBtn_->addAction(ui::EventTouchUpInside, [this](ui::Control&) { openAlbumLibraryTap(); });

    singleFrametBtn_ =
        makeTopButton("scan_continuous_shooting_close", "scan_continuous_shooting_open");
    // The stored number counts as on when it is not 0, and 1 is passed as the fallback, so the
    // mode starts switched on when nothing has been stored.
    singleFrametBtn_->setSelected(
        vp::Preference::getIntValue(kPreferenceKey, kSingleFrameType, 1) != 0);
    // The spoken label is chosen from the state just loaded, so VoiceOver and the picture agree
    // from the start.
    singleFrametBtn_->setAccessibilityLabel(Utility::localizedString(
        singleFrametBtn_->isSelected() ? "kContinueScanVoiceover" : "kSingleScanVoiceover"));
    singleFrametBtn_->setIsAccessibilityElement(true);
    singleFrametBtn_->addAction(ui::EventTouchUpInside,
                                [this](ui::Control&) { singleFrametBtnTap(); });

    // Unlike its neighbours, this button takes no state from the preferences here; it starts
    // unselected, and its spoken label says the flash is off.
    flashlightBtn_ = makeTopButton("scan_flash_close", "scan_flash_open");
    flashlightBtn_->setAccessibilityLabel(Utility::localizedString("kFlashOffVoiceover"));
    flashlightBtn_->setIsAccessibilityElement(true);
    flashlightBtn_->addAction(ui::EventTouchUpInside, [this](ui::Control&) { flashlightBtnTap(); });

    detectionBtn_ =
        makeTopButton("scan_automatic_detection_close", "scan_automatic_detection_open");
    // The fallback here is 0, so detection starts switched off. startCameraSession later reads
    // this button's state, not the preference.
    detectionBtn_->setSelected(vp::Preference::getIntValue(kPreferenceKey, kDetectAutoType, 0) !=
                               0);
    detectionBtn_->setAccessibilityLabel(Utility::localizedString(
        detectionBtn_->isSelected() ? "kOpenDetectVoiceover" : "kCloseDetectVoiceover"));
    detectionBtn_->setIsAccessibilityElement(true);
    detectionBtn_->addAction(ui::EventTouchUpInside, [this](ui::Control&) { detectionBtnTap(); });

    formatSizeBtn_ = makeTopButton("scan_iamge_page_size", "");
    formatSizeBtn_->setAccessibilityLabel(Utility::localizedString("kScaneFrameSizeTip"));
    // The page format can be chosen only while detection is on, so the button starts in step with
    // its neighbour.
    formatSizeBtn_->setEnabled(detectionBtn_->isSelected());
    formatSizeBtn_->addAction(ui::EventTouchUpInside, [this](ui::Control&) { formatSizeBtnTap(); });
}

void KVCanmeraViewControllerNew::initPreviewArea() {
    videoPreviewView_ = std::make_shared<View>();
    videoPreviewView_->setBackgroundColor(ui::Color::black());
    view().addSubview(videoPreviewView_);
    // The order of the names matters: layoutBars works out each mark's corner from its index, with
    // the left pair first and the top before the bottom in each pair.
    for (const char* name :
         {"scan_left_top", "scan_left_bottom", "scan_right_top", "scan_right_bottom"}) {
        auto mark = std::make_shared<ui::ImageView>(Images::imageNamed(name));
        videoPreviewView_->addSubview(mark);
        cornerMarks_.push_back(mark);
    }
}

void KVCanmeraViewControllerNew::initHintAndCover() {
    detectionLabel_ = std::make_shared<Label>();
    detectionLabel_->setFont(ui::Font::system(17));
    detectionLabel_->setTextAlignment(ui::TextAlignment::Center);
    detectionLabel_->setBackgroundColor(ui::Color::rgba(0, 0, 0, 0.5));
    // Hidden until showHintLabel is told to show it and there is text to show.
    detectionLabel_->setHidden(true);
    view().addSubview(detectionLabel_);

    maskView_ = std::make_shared<View>();
    maskView_->setBackgroundColor(Theme::dividerColor_P3());
    maskView_->setHidden(true);
    view().addSubview(maskView_);
    // Kept only as a child of the cover, where layoutBars finds it by its identifier; changing the
    // identifier in one place would leave it without a frame. It is added before the label so that
    // it lies behind the text.
    auto backdrop = std::make_shared<View>();
    backdrop->setBackgroundColor(ui::Color::white(0, 0.6));
    backdrop->layer().setCornerRadius(10);
    backdrop->setClipsToBounds(true);
    backdrop->setAccessibilityIdentifier("scan_split_backdrop");
    maskView_->addSubview(backdrop);
    maskLabel_ = std::make_shared<Label>();
    maskLabel_->setText(Utility::localizedString("kNeedFullScreen"));
    maskLabel_->setTextColor(ui::Color::white(1));
    maskLabel_->setFont(Theme::standardImportantFont_IF3());
    maskLabel_->setTextAlignment(ui::TextAlignment::Center);
    // Zero means no limit on lines, so a long translation wraps, and layoutBars measures the
    // height it needs.
    maskLabel_->setNumberOfLines(0);
    maskView_->addSubview(maskLabel_);
    maskCloseBtn_ = std::make_shared<Button>(
        ui::Rect(kCoverCloseInset, kCoverCloseInset, kCoverCloseSide, kCoverCloseSide));
    maskCloseBtn_->setImage(Images::imageNamed("scan_split_close"), ui::StateNormal);
    // Closes the screen the same way as Cancel, which lies under the cover while the cover is
    // shown.
    maskCloseBtn_->addAction(ui::EventTouchUpInside, [this](ui::Control&) { closeCanmeraView(); });
    maskView_->addSubview(maskCloseBtn_);
}

// Frames follow the view's bounds and the screen's safe area: the bars'
// content rows stand inside it, their black reaches the screen's edges.
void KVCanmeraViewControllerNew::layoutBars() {
    const ui::Rect bounds = view().bounds();
    const double W = bounds.width(), H = bounds.height();
    const ui::EdgeInsets safe = view().safeAreaInsets();

    // The bar grows by the safe area's inset. With an inset of 34 it is 34 points taller than its
    // content row and still ends at the view's bottom edge.
    const double bottomHeight = kBarContentHeight + safe.bottom;
    bottomBar_->setFrame({0, H - bottomHeight, W, bottomHeight});
    // Measured from the bar's top without the inset, so the buttons are centred in the content row
    // above the safe area.
    const double barMid = kBarContentHeight / 2;
    shootBtn_->setFrame(
        {(W - kShutterSide) / 2, barMid - kShutterSide / 2, kShutterSide, kShutterSide});
    const double font = cancelBtn_->font().size;
    const ui::Size maxSize{kSideButtonMaxWidth, kSideButtonHeight};
    // The width follows the localised title up to kSideButtonMaxWidth; a button without a title is
    // measured as empty text.
    const double cancelWidth =
        Utility::getTextSize(cancelBtn_->titleForState(ui::StateNormal).value_or(""), font, maxSize)
            .width;
    cancelBtn_->setFrame(
        {kSideButtonInset, barMid - kSideButtonHeight / 2, cancelWidth, kSideButtonHeight});
    const double doneWidth =
        Utility::getTextSize(completeBtn_->titleForState(ui::StateNormal).value_or(""), font,
                             maxSize)
            .width;
    // Placed from the right edge by its own width, so a longer title grows towards the middle.
    completeBtn_->setFrame({W - kSideButtonInset - doneWidth, barMid - kSideButtonHeight / 2,
                            doneWidth, kSideButtonHeight});

    const double topHeight = vp::QDToolbar::kTopHeight + safe.top;
    topBar_->setFrame({0, 0, W, topHeight});
    // Centres the buttons in the bar's content row, which begins below the safe area's top inset.
    const double rowY = safe.top + (vp::QDToolbar::kTopHeight - kTopButtonSide) / 2;
    const double gap = topButtonGap();
    // The album button stands in the middle and the others one or two steps away: flash, single
    // frame, album, detection and format from left to right. The places do not depend on which
    // buttons are hidden, so a hidden one leaves its gap.
    const double libraryX = (W - kTopButtonSide) / 2;
    const double step = kTopButtonSide + gap;
    albumBtn_->setFrame({libraryX, rowY, kTopButtonSide, kTopButtonSide});
    singleFrametBtn_->setFrame({libraryX - step, rowY, kTopButtonSide, kTopButtonSide});
    flashlightBtn_->setFrame({libraryX - 2 * step, rowY, kTopButtonSide, kTopButtonSide});
    detectionBtn_->setFrame({libraryX + step, rowY, kTopButtonSide, kTopButtonSide});
    formatSizeBtn_->setFrame({libraryX + 2 * step, rowY, kTopButtonSide, kTopButtonSide});

    // The preview takes what the bars leave. With a view 800 high, a top bar of 100 and a bottom
    // bar of 150, it starts at 100 and is 550 high.
    videoPreviewView_->setFrame({0, topHeight, W, H - bottomHeight - topHeight});
    const ui::Rect area = videoPreviewView_->bounds();
    for (size_t i = 0; i < cornerMarks_.size(); ++i) {
        const ui::Size s = cornerMarks_[i]->image().size();
        // Relies on the order in which initPreviewArea added the marks: index 1 is left and
        // bottom, 2 is right and top, 3 is right and bottom.
        const bool right = i >= 2, bottom = i == 1 || i == 3;
        cornerMarks_[i]->setFrame({right ? area.width() - s.width : 0,
                                   bottom ? area.height() - s.height : 0, s.width, s.height});
    }

    // Centred in the whole view, not in the preview area. In a view 390 by 800 it starts at x 20
    // and y 380 and is 350 wide.
    detectionLabel_->setFrame(
        {kHintSideInset, (H - kHintHeight) / 2, W - 2 * kHintSideInset, kHintHeight});

    maskView_->setFrame(bounds);
    // Held at 0 for a very narrow view: a width of 80 would otherwise give 80 - 100 = -20.
    const double textWidth = std::max(0.0, W - 2 * kCoverTextInset);
    const double textHeight = maskLabel_->sizeThatFits({textWidth, H}).height;
    // Places the text by its middle. In a view 800 high, a text of height 40 has its middle at 400
    // - 104 = 296 and starts at 276, so extra lines grow equally up and down.
    maskLabel_->setFrame(
        {kCoverTextInset, H / 2 - kCoverTextRaise - textHeight / 2, textWidth, textHeight});
    const ui::Rect text = maskLabel_->frame();
    // The backdrop is the text's frame widened by 20 on each side and 15 above and below. In a
    // view 400 wide the text is 300 wide and the backdrop 340, so this must follow the text's
    // placement.
    if (View* backdrop = maskView_->findByIdentifier("scan_split_backdrop"))
        backdrop->setFrame({text.minX() - kCoverBackdropHorizontal,
                            text.minY() - kCoverBackdropVertical,
                            text.width() + 2 * kCoverBackdropHorizontal,
                            text.height() + 2 * kCoverBackdropVertical});
}

// Applies the caller's map to the buttons. A key whose number matches no button is passed over,
// and a button without an entry keeps the visibility it had.
void KVCanmeraViewControllerNew::applyTopButtonsHidden() {
    for (const auto& [key, hidden] : topButtonsHidden_) {
        Button* button = nullptr;
        switch (leadingInteger(key)) {
            case kTorchButton:
                button = flashlightBtn_.get();
                break;
            case kSingleFrameButton:
                button = singleFrametBtn_.get();
                break;
            case kAlbumButton:
                button = albumBtn_.get();
                break;
            case kDetectionButton:
                button = detectionBtn_.get();
                break;
            case kFormatButton:
                button = formatSizeBtn_.get();
                break;
            default:
                break;
        }
        if (button) button->setHidden(hidden);
    }
}

// Reads the number at the start of the key, after spaces and an optional sign, and ignores the
// rest: "-12abc" gives -12. A key without leading digits gives 0 instead of an error.
int KVCanmeraViewControllerNew::leadingInteger(const std::string& key) {
    size_t i = 0;
    while (i < key.size() && (key[i] == ' ' || key[i] == '\t' || key[i] == '\n')) ++i;
    bool negative = false;
    if (i < key.size() && (key[i] == '+' || key[i] == '-')) negative = key[i++] == '-';
    long long value = 0;
    for (; i < key.size() && key[i] >= '0' && key[i] <= '9'; ++i) {
        value = value * 10 + (key[i] - '0');
        // Stops a long row of digits before it can overflow. The value can reach at most 10000009
        // here, which still fits an int when it is returned.
        if (value > 1000000) break;  // far beyond every button type
    }
    return static_cast<int>(negative ? -value : value);
}

QDCameraThumbnailView& KVCanmeraViewControllerNew::cameraThumbnailView() {
    // The strip is created together with its container, so this call makes sure the pointer below
    // is set.
    cameraThumbnailContentView();
    return *cameraThumbnailView_;
}

// Builds the container with the strip, handle and badge on the first call and returns the same one
// afterwards. Callers can therefore use it freely, but the first call adds a view to the screen.
ui::View& KVCanmeraViewControllerNew::cameraThumbnailContentView() {
    if (cameraThumbnailContentView_) return *cameraThumbnailContentView_;
    const double width = ui::Application::shared().screen().size.width;
    const double height = isPhone() ? kStripContainerHeightPhone : kStripContainerHeightOther;
    const double stripHeight = isPhone() ? kStripHeightPhone : kStripHeightOther;
    auto container = std::make_shared<View>(ui::Rect(0, 0, width, height));
    container->setBackgroundColor(ui::Color::clear());
    cameraThumbnailContentView_ = container;

    // The strip fills the lower part of the container and leaves the rest above it for the handle
    // and the badge.
    cameraThumbnailView_ =
        QDCameraThumbnailView::initWithFrame({0, height - stripHeight, width, stripHeight});
    cameraThumbnailView_->setBackgroundColor(ui::Color::rgba(0, 0, 0, 0.6));
    // shared_from_this throws unless a shared_ptr already owns the screen, so the container must
    // not be built from a constructor. The delegate is held weakly because the screen owns the
    // strip.
    cameraThumbnailView_->setDelegate(std::weak_ptr<QDCameraThumbnailViewDalegate>(
        std::static_pointer_cast<KVCanmeraViewControllerNew>(shared_from_this())));
    container->addSubview(cameraThumbnailView_);

    dragBtn_ = std::make_shared<Button>(
        ui::Rect((width - kHandleWidth) / 2, 0, kHandleWidth, kHandleRowHeight));
    dragBtn_->setImage(Images::imageNamed("scan_thumb_up"), ui::StateNormal);
    dragBtn_->setImage(Images::imageNamed("scan_thumb_down"), ui::StateSelected);
    dragBtn_->addAction(ui::EventTouchUpInside, [this](ui::Control&) { dragBtnClick(); });
    container->addSubview(dragBtn_);

    countLabel_ = std::make_shared<Label>();
    countLabel_->setTextAlignment(ui::TextAlignment::Center);
    countLabel_->setBackgroundColor(ui::Color::rgba(1, 0, 0, 1));
    // A radius of half the side makes the square label a circle, and clipping is needed for its
    // background to follow that shape.
    countLabel_->layer().setCornerRadius(kBadgeSide / 2);
    countLabel_->setClipsToBounds(true);
    countLabel_->setFont(Theme::standardWeakFont_WF2());
    countLabel_->setTextColor(ui::Color::white(1));
    container->addSubview(countLabel_);
    // Needs the handle's frame, so it comes after the handle has been made; there is no count yet,
    // so the text is measured as empty.
    placeBadge();
    view().addSubview(container);
    return *container;
}

// Hangs the badge on the handle's upper right corner: its right edge goes kBadgeOffset beyond the
// handle's and its top the same distance above it.
void KVCanmeraViewControllerNew::placeBadge() {
    const ui::Rect handle = dragBtn_->frame();
    countLabel_->setFrame({handle.maxX() + kBadgeOffset - kBadgeSide, handle.minY() - kBadgeOffset,
                           kBadgeSide, kBadgeSide});
    // The text shrinks to fit the badge, as many pages as there may be.
    ui::Font font = Theme::standardWeakFont_WF2();
    // The loop starts from the theme's full size each time, so the text grows back when the count
    // gets shorter. It goes down a point at a time until the text fits with 2 points to spare, and
    // stops at size 4 even if it does not fit.
    const std::string text = countLabel_->text().value_or("");
    while (font.size > 4 && ui::measureText(text, font).width > kBadgeSide - 2) font.size -= 1;
    countLabel_->setFont(font);
}

// Only the vertical place changes, between open and closed, as chosen by the handle's selected
// state. With a container 150 high, a handle row of 30 and the bar's top at 650, it is at 500 when
// open and at 620 when closed, so just the handle row shows above the bar.
void KVCanmeraViewControllerNew::updateThumbnailViewConstains() {
    View& container = cameraThumbnailContentView();
    const double height = container.frame().height();
    const double barTop = bottomBar_ ? bottomBar_->frame().minY() : view().bounds().height();
    const double open = barTop - height;
    container.setFrame({0, dragBtn_->isSelected() ? open : open + height - kHandleRowHeight,
                        container.frame().width(), height});
}

// Takes the count from the session and sets the strip, the badge, Done and the shutter's spoken
// value from it. No session counts as no pages.
void KVCanmeraViewControllerNew::configureAndSetLayoutOfImageCount() {
    const int pages = documentSession_ ? documentSession_->pageCount() : 0;
    const std::string count = pages < 1 ? "0" : std::to_string(pages);
    View& container = cameraThumbnailContentView();
    if (count == "0") {
        // With no pages the whole container goes, including the handle, so the badge's old text
        // can stay unchanged out of sight.
        container.setHidden(true);
        completeBtn_->setEnabled(false);
    } else {
        completeBtn_->setEnabled(true);
        container.setHidden(false);
        countLabel_->setText(count);
        // Has to follow the new text, because the font size is fitted to it.
        placeBadge();
    }
    shootBtn_->setAccessibilityValue(scansCountText(pages));
}

// Builds a new list from the session and replaces the strip's whole content, so pages that were
// removed or changed need no tracking of their own.
void KVCanmeraViewControllerNew::setCameraThumbnailViewImages() {
    auto images = std::make_shared<QDCameraThumbnailView::Images>();
    if (documentSession_) {
        const int pages = documentSession_->pageCount();
        for (int i = 0; i < pages; ++i) {
            auto page = documentSession_->imageForPage(i);
            // A page without a picture is left out, so the strip can hold fewer pictures than the
            // session has pages.
            if (!page.empty()) images->push_back(Image(std::move(page)));
        }
    }
    // Called with an empty list too, which takes away the pictures of an earlier session state.
    cameraThumbnailView().setArrayImages(images);
}

}  // namespace Kelvane::Mobile::UI
