// A self-contained adjustment panel over an image processor: a dark,
// semi-transparent table with three collapsible sections (colour mode,
// brightness, contrast). Every value shown is read from the processor when a
// row is built; every choice is set on it and a new preview requested. The
// embedding screen sets `imageProcessor`, places the list, forwards rotations
// to it and receives the previews as the processor's delegate (and hides the
// loading indicator the list shows on its superview). Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/KVImageProcessor.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TableView.h"

namespace Kelvane::Mobile::UI {

class KVModeListCell;

// Told of every value change of a slider row's slider. (The single operation
// cannot carry the protocol's own name in C++, where that names the class.)
class KVModeListCellSilderValueChange {
  public:
    virtual ~KVModeListCellSilderValueChange() = default;
    virtual void cellSliderValueChange(KVModeListCell& cell,
                                       paperon::platform::ui::Slider& sliderView) = 0;
};

// A row: type 0 a colour-mode title with a mark, type 1 a slider -4..5.
class KVModeListCell : public paperon::platform::ui::TableViewCell {
  public:
    enum : int { kTypeTitle = 0, kTypeSlider = 1 };
    static constexpr const char* kMarkImageName = "select_gray";
    static constexpr const char* kThumbImageName = "sliderThumb";
    static constexpr float kSliderMinimum = -4;
    static constexpr float kSliderMaximum = 5;

    static std::shared_ptr<KVModeListCell> initWithType(int type);
    std::string kind() const override { return "KVModeListCell"; }

    int type() const { return type_; }
    // Null for the other type.
    paperon::platform::ui::Label* titleLabel() const { return titleLabel_.get(); }
    paperon::platform::ui::ImageView* selectIcon() const { return selectIcon_.get(); }
    paperon::platform::ui::Slider* sliderView() const { return sliderView_.get(); }
    std::weak_ptr<KVModeListCellSilderValueChange> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<KVModeListCellSilderValueChange> d) { delegate_ = std::move(d); }

    // Ignored by the other type.
    void setTitleLableText(const std::string& text);
    void setSliderVlaue(float value);
    // The slider's action: tells the delegate.
    void sliderChange(paperon::platform::ui::Slider& slider);

    void layoutSubviews() override;
    // No selection highlight.
    void setHighlighted(bool) override {}

  protected:
    explicit KVModeListCell(int type);

  private:
    int type_;
    std::shared_ptr<paperon::platform::ui::Label> titleLabel_;
    std::shared_ptr<paperon::platform::ui::ImageView> selectIcon_;
    std::shared_ptr<paperon::platform::ui::Slider> sliderView_;
    std::weak_ptr<KVModeListCellSilderValueChange> delegate_;
};

// A section header: title, a 40 x 40 expand button and a divider at the foot.
class KVModeListHearderView : public paperon::platform::ui::View {
  public:
    static constexpr const char* kCloseImageName = "scan_image_process_list_close";
    static constexpr const char* kOpenImageName = "scan_image_process_list_open";

    KVModeListHearderView();
    static std::shared_ptr<KVModeListHearderView> init();
    std::string kind() const override { return "KVModeListHearderView"; }

    paperon::platform::ui::Label& titleLabel() const { return *titleLabel_; }
    paperon::platform::ui::Button& flexibleBtn() const { return *flexibleBtn_; }
    paperon::platform::ui::View& divider() const { return *divider_; }
    std::function<void()> flexibleBtnClick;
    // The button's action: runs flexibleBtnClick when set.
    void flexibleBtnClickAction();

    void layoutSubviews() override;
    void safeAreaInsetsDidChange() override;

  private:
    std::shared_ptr<paperon::platform::ui::Label> titleLabel_;
    std::shared_ptr<paperon::platform::ui::Button> flexibleBtn_;
    std::shared_ptr<paperon::platform::ui::View> divider_;
};

class KVModeList : public paperon::platform::ui::TableView,
                   public paperon::platform::ui::TableViewDataSource,
                   public paperon::platform::ui::TableViewDelegate,
                   public KVModeListCellSilderValueChange {
  public:
    // Sections: 0 none, 1 colour mode, 2 brightness, 3 contrast.
    enum : int { kSectionColor = 1, kSectionBrightness = 2, kSectionContrast = 3 };
    static constexpr double kHeaderHeight = 60;
    static constexpr double kFirstHeaderHeight = 1;
    static constexpr double kRowHeight = 44;
    static constexpr int kColorRows = 4;

    // Black at alpha 0.6, no separators, every section collapsed.
    static std::shared_ptr<KVModeList> initWithFrame(paperon::platform::ui::Rect const& frame,
                                                     Style style = Style::Plain);
    std::string kind() const override { return "KVModeList"; }

    const std::shared_ptr<App::KVImageProcessor>& imageProcessor() const { return processor_; }
    void setImageProcessor(std::shared_ptr<App::KVImageProcessor> p) { processor_ = std::move(p); }
    // Expanded flags (0 or 1) of the colour, brightness and contrast sections.
    const std::vector<int>& listFlexibleStatus() const { return listFlexibleStatus_; }

    // The colour mode a colour row sets: rows 0..3 give 1, 0, 3, 2.
    static int colorModeForRow(int row);
    static const char* titleKeyForRow(int row);

    // Called by the embedding screen around a rotation; only the one after
    // it acts (a phone with the colour section open gains or loses its rows).
    void willRotateToInterfaceOrientation(int orientation, double duration);
    void didRotateFromInterfaceOrientation(int previousOrientation);

    // Table data source and delegate; the table's own queries stay visible.
    using paperon::platform::ui::TableView::cellForRow;
    using paperon::platform::ui::TableView::numberOfRows;
    using paperon::platform::ui::TableView::numberOfSections;
    int numberOfSections(paperon::platform::ui::TableView&) override { return 4; }
    int numberOfRows(paperon::platform::ui::TableView&, int section) override;
    std::shared_ptr<paperon::platform::ui::TableViewCell> cellForRow(
        paperon::platform::ui::TableView&, paperon::platform::ui::IndexPath) override;
    std::optional<double> heightForRow(paperon::platform::ui::TableView&,
                                       paperon::platform::ui::IndexPath) override;
    std::optional<double> heightForHeader(paperon::platform::ui::TableView&, int section) override;
    std::shared_ptr<paperon::platform::ui::View> viewForHeader(paperon::platform::ui::TableView&,
                                                               int section) override;
    void didSelectRow(paperon::platform::ui::TableView&, paperon::platform::ui::IndexPath) override;
    void cellSliderValueChange(KVModeListCell& cell,
                               paperon::platform::ui::Slider& sliderView) override;

  protected:
    KVModeList(paperon::platform::ui::Rect const& frame, Style style);

  private:
    static double rowsHeight(int section);
    void setHeight(double height);
    bool expanded(int section) const;

    std::shared_ptr<App::KVImageProcessor> processor_;
    std::vector<int> listFlexibleStatus_ = {0, 0, 0};
};

}  // namespace Kelvane::Mobile::UI
