// The page processing screen: one page picture that the user turns, crops
// (on the crop screen), adjusts (colour mode, brightness, contrast) or
// replaces by a new camera shot. A KVImageProcessor made for the picture
// computes the previews and, on Save, the full-resolution result, which goes
// back to the opener through the delegate.
//
// Opened presented (isPresent: leaves by dismissing itself) or pushed (leaves
// by popping its navigation controller). Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/KVImageProcessor.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"
#include "platform/vp/Toolbar.h"
#include "ui/crop/KVImageCropProcessViewController.h"
#include "ui/processing/KVSliderBar.h"
#include "ui/shared/KVPageFormat.h"

namespace Kelvane::Mobile::UI {

class KVImageProcessViewControllerNew;

// What the screen hands back. An empty slot is a delegate that does not
// answer the result method: a changed page's result is computed and the
// screen stays.
struct KVImageProcessViewControllerDelegate {
    // The processed page, or null when nothing was changed.
    std::function<void(KVImageProcessViewControllerNew& screen,
                       const paperon::platform::ui::Image* result)>
        processImageViewDidFinishWithResult;
};

// The zoomable picture area.
class KVImageContentView : public paperon::platform::ui::ScrollView {
  public:
    using Image = paperon::platform::ui::Image;
    KVImageContentView();
    std::string kind() const override { return "KVImageContentView"; }

    void addImageView();
    const std::shared_ptr<paperon::platform::ui::ImageView>& editImageView() const {
        return editImageView_;
    }
    const Image& editImage() const { return editImage_; }
    // Shows the picture at zoom 1.
    void setEditImage(Image image);
    void refreshImage() {}
    // A change of the safe area does not move the picture.
    void safeAreaInsetsDidChange() override {}

  private:
    std::shared_ptr<paperon::platform::ui::ImageView> editImageView_;
    Image editImage_;
};

class KVImageProcessViewControllerNew : public paperon::platform::ui::ViewController,
                                        public paperon::platform::ui::ScrollViewDelegate,
                                        public Kelvane::Mobile::App::KVImageProcessorDelegate,
                                        public KVSliderBarDelegate {
  public:
    using Image = paperon::platform::ui::Image;
    using PlatformImage = paperon::platform::PlatformImage;
    using Button = paperon::platform::ui::Button;
    using QDToolbar = paperon::platform::vp::QDToolbar;
    using QDItem = paperon::platform::vp::QDItem;

    // Below this much physical memory the previews are computed at low
    // resolution.
    static constexpr uint64_t kLowMemoryBytes = 600000000;
    static constexpr double kButtonInset = 14;
    static constexpr double kTopButtonHeight = 49;
    static constexpr double kBottomButtonSize = 40;
    static constexpr double kPanelHeight = 58;
    static constexpr double kImageAboveBottomBar = 63;
    static constexpr double kMarkerOffset = 1.5;

    // The processor and both slider bars exist before the view is loaded.
    static std::shared_ptr<KVImageProcessViewControllerNew> initWithImage(const Image& image,
                                                                          bool isPresent);
    // The same with the processors on the given core instead of the
    // process's own (a host or a test with its own queues).
    static std::shared_ptr<KVImageProcessViewControllerNew> initWithImage(
        const Image& image, bool isPresent, Kelvane::Mobile::App::AppCore* core);
    ~KVImageProcessViewControllerNew() override;

    std::weak_ptr<KVImageProcessViewControllerDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<KVImageProcessViewControllerDelegate> d) {
        delegate_ = std::move(d);
    }
    bool isPresent() const { return isPresent_; }
    const std::shared_ptr<Kelvane::Mobile::App::KVImageProcessor>& imageProcessor() const {
        return imageProcessor_;
    }
    const KVPageFormatRef& pageFormat() const { return pageFormat_; }
    bool isChanged() const { return isChanged_; }
    void setIsChanged(bool changed);
    bool isCroping() const { return isCroping_; }
    const Image& orignalImage() const { return orignalImage_; }
    float orignalBrightnessLevel() const { return orignalBrightnessLevel_; }
    float orignalContrastLevel() const { return orignalContrastLevel_; }
    int orignalColorMode() const { return orignalColorMode_; }

    // Views (after the view has loaded, except the slider bars).
    const std::shared_ptr<KVImageContentView>& contentView() const { return contentView_; }
    const std::shared_ptr<QDToolbar>& topBar() const { return topBar_; }
    const std::shared_ptr<QDToolbar>& bottomBar() const { return bottomBar_; }
    const std::shared_ptr<Button>& cancelBtn() const { return cancelBtn_; }
    const std::shared_ptr<Button>& saveBtn() const { return saveBtn_; }
    const std::shared_ptr<Button>& cancelPropertyBtn() const { return cancelPropertyBtn_; }
    const std::shared_ptr<Button>& doneBtn() const { return doneBtn_; }
    const std::shared_ptr<Button>& replaceBtn() const { return replaceBtn_; }
    const std::shared_ptr<Button>& rotationBtn() const { return rotationBtn_; }
    const std::shared_ptr<Button>& cropBtn() const { return cropBtn_; }
    const std::shared_ptr<Button>& modelBtn() const { return modelBtn_; }
    const std::shared_ptr<QDToolbar>& colorBrightContrastBottomBar() const {
        return colorBrightContrastBottomBar_;
    }
    const std::shared_ptr<QDToolbar>& colorSettingBottomBar() const {
        return colorSettingBottomBar_;
    }
    const std::shared_ptr<QDItem>& changeColorItem() const { return changeColorItem_; }
    const std::shared_ptr<QDItem>& changeBrightnessItem() const { return changeBrightnessItem_; }
    const std::shared_ptr<QDItem>& changeContrastItem() const { return changeContrastItem_; }
    // The colour items in their order on the bar (modes 0, 1, 3, 2) and
    // their markers.
    const std::vector<std::shared_ptr<QDItem>>& colorItems() const { return colorItems_; }
    const std::vector<std::shared_ptr<paperon::platform::ui::ImageView>>& colorMarkers() const {
        return colorMarkers_;
    }
    static const std::vector<int>& colorModesInBarOrder();
    KVSliderBar& brightnessSliderBar();
    KVSliderBar& constrastSliderBar();

    // Lifecycle.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void willRotateToInterfaceOrientation(int to, double duration) override;
    void didRotateFromInterfaceOrientation(int from) override;
    bool prefersStatusBarHidden() const override { return true; }
    paperon::platform::ui::View* viewForZooming(paperon::platform::ui::ScrollView&) override;

    // Buttons.
    void cancelBtnClick();
    void saveBtnClick();
    void rotateBtnClick();
    void cropBtnClick();
    // Opens the camera for a new picture once video access is granted;
    // refused or restricted access shows the denial alert instead.
    void replaceBtnClick();
    // The camera screen the replace button presents, made by the opener
    // (the camera and edit screens hand KVCanmeraViewControllerNew's
    // replacing camera): given the block that takes the new picture, a screen
    // ready to present. None set: the button checks access and opens nothing.
    using ReplacingCamera = std::function<std::shared_ptr<paperon::platform::ui::ViewController>(
        std::function<void(PlatformImage const&)>)>;
    void setReplacingCamera(ReplacingCamera make) { replacingCamera_ = std::move(make); }
    const ReplacingCamera& replacingCamera() const { return replacingCamera_; }
    void modelBtnClick();

    // The body of the replace block the camera screen gets: the new picture
    // becomes the accepted one with a new processor.
    void replaceWithImage(const PlatformImage& image);

    // Processor answers.
    void imageProcessorDidFinishComputingPreviewImage(Kelvane::Mobile::App::KVImageProcessor&,
                                                      PlatformImage const& image) override;
    void imageProcessorDidFinishComputingResultImage(Kelvane::Mobile::App::KVImageProcessor&,
                                                     PlatformImage const& image) override;
    // Crop screen answers.
    void cancelCrop();
    void cropViewChangedDetection(const std::vector<paperon::platform::ui::Point>& points,
                                  int imageWidth, int imageHeight);
    // Slider moves by the user.
    void sliderValueChange(KVSliderBar& bar, float value) override;

    // The adjust mode.
    // Closes it; answers whether it was open.
    bool setColorBrightContrastBottomBarHidden();
    void saveLastTimeValueWithColorSetting();
    void setDefaultItemStateWithColorBarShow();
    void updateTopBarItems();

    // The result handed back: a new picture decoded from PNG data that keeps
    // the resolution and colour-space record of the processed one.
    static PlatformImage pngRoundTrip(const PlatformImage& image);

  private:
    explicit KVImageProcessViewControllerNew(const Image& image, bool isPresent);
    std::shared_ptr<KVImageProcessViewControllerNew> self();
    void resetImageProcessorWithImg(const PlatformImage& image);
    void presentReplacingCamera();
    void setSliderRanges();
    void initSubViews();
    void initTopBar();
    void initBottomBar();
    void initColorBrightContrastBottomBar();
    void initColorSettingBottomBar();
    std::shared_ptr<Button> makeTextButton(const char* identifier, const char* key,
                                           void (KVImageProcessViewControllerNew::*action)());
    std::shared_ptr<Button> makeIconButton(const char* identifier, const char* labelKey,
                                           const char* image, bool selectedState,
                                           void (KVImageProcessViewControllerNew::*action)());
    void layoutViews();
    void leave(std::function<void()> then);
    void showImage(const Image& image);
    void colorItemTapped(size_t index);

    std::weak_ptr<KVImageProcessViewControllerDelegate> delegate_;
    Kelvane::Mobile::App::AppCore* core_ = nullptr;
    bool isPresent_;
    std::shared_ptr<Kelvane::Mobile::App::KVImageProcessor> imageProcessor_;
    KVPageFormatRef pageFormat_;
    bool isChanged_ = false;
    bool isCroping_ = false;
    Image orignalImage_;
    float orignalBrightnessLevel_ = 0;
    float orignalContrastLevel_ = 0;
    int orignalColorMode_ = 0;
    std::shared_ptr<KVImageCropProcessViewDelegate> cropDelegate_;

    std::shared_ptr<KVImageContentView> contentView_;
    std::shared_ptr<paperon::platform::ui::View> imageContainer_;
    std::shared_ptr<QDToolbar> topBar_;
    std::shared_ptr<QDToolbar> bottomBar_;
    std::shared_ptr<Button> cancelBtn_, saveBtn_, cancelPropertyBtn_, doneBtn_;
    std::shared_ptr<Button> replaceBtn_, rotationBtn_, cropBtn_, modelBtn_;
    ReplacingCamera replacingCamera_;
    std::shared_ptr<QDToolbar> colorBrightContrastBottomBar_;
    std::shared_ptr<QDToolbar> colorSettingBottomBar_;
    std::shared_ptr<QDItem> changeColorItem_, changeBrightnessItem_, changeContrastItem_;
    std::vector<std::shared_ptr<QDItem>> colorItems_;
    std::vector<std::shared_ptr<paperon::platform::ui::ImageView>> colorMarkers_;
    std::shared_ptr<KVSliderBar> brightnessSliderBar_;
    std::shared_ptr<KVSliderBar> constrastSliderBar_;
};

}  // namespace Kelvane::Mobile::UI
