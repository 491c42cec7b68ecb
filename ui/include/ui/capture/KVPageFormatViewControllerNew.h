// The page-format screen: the eleven formats in one list, the chosen one
// marked, and the Custom row's two fields in which the user types a custom
// size in millimetres (1 to 5587).
//
// The camera screen creates it, sets itself as delegate and presents it in a
// QDNavigationController; the screen never dismisses itself. Done reports
// the selected format, Close reports nothing; the delegate dismisses the
// screen and stores what came back. The screen itself writes only the
// custom size: when another format than Custom is tapped or the screen is
// left with a changed custom size. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "ui/shared/KVPageFormat.h"

namespace Kelvane::Mobile::UI {

class KVPageFormatViewControllerNew;

class KVPageFormatViewControllerDelegate {
  public:
    virtual ~KVPageFormatViewControllerDelegate() = default;
    // The format chosen with Done, or null when the user closed the screen.
    virtual void pageFomatViewController(KVPageFormatViewControllerNew& screen,
                                         KVPageFormatRef format) = 0;
};

// A row of the list in one of three styles: 1 the name alone (Original),
// 2 the name and two fields for the custom size (Custom), 0 the name and the
// format's size (every other row). The cell judges what is typed into its
// fields.
class KVPageFormatCell : public paperon::platform::ui::TableViewCell,
                         public paperon::platform::ui::TextFieldDelegate {
  public:
    static constexpr double kMarkSize = 38;
    static constexpr double kMarkRight = 4;
    static constexpr double kLeft = 20;
    static constexpr double kLineGap = 5;
    static constexpr double kLineHeight = 21;
    static constexpr double kMaxLabelWidth = 200;
    static constexpr double kValueWidth = 30;
    static constexpr double kBeforeValue = 10;
    static constexpr double kBeforeUnit = 2;
    static constexpr double kFieldWidth = 80;
    static constexpr double kBeforeField = 20;
    // The largest custom side in millimetres; 1 is the smallest.
    static constexpr long kMaxSide = 5587;

    static std::shared_ptr<KVPageFormatCell> initWithCellStyle(int style);
    std::string kind() const override { return "KVPageFormatCell"; }
    int style() const { return style_; }

    paperon::platform::ui::Label& pageFormatName() const { return *name_; }
    paperon::platform::ui::ImageView& selectImageView() const { return *mark_; }
    // Style 0 only.
    paperon::platform::ui::Label* widthValueLabel() const { return widthValue_.get(); }
    paperon::platform::ui::Label* heighValueLabel() const { return heightValue_.get(); }
    // Style 2 only.
    paperon::platform::ui::TextField* customWidthValue() const { return widthField_.get(); }
    paperon::platform::ui::TextField* customHeighValue() const { return heightField_.get(); }

    void layoutSubviews() override;

    // Digits only (the empty string passes); otherwise the field's text with
    // the replacement appended must read 1..kMaxSide, else the warning alert.
    bool shouldChangeCharacters(paperon::platform::ui::TextField& field,
                                paperon::platform::ui::TextRange range,
                                const std::string& replacement) override;
    static bool validateNumber(const std::string& text);

  private:
    explicit KVPageFormatCell(int style);
    void buildSizeLine(double y, bool fields);
    std::shared_ptr<paperon::platform::ui::Label> addLabel(const std::string& text, double x,
                                                           double y, double width);
    std::shared_ptr<paperon::platform::ui::TextField> addField(double x, double y);

    int style_;
    std::shared_ptr<paperon::platform::ui::Label> name_;
    std::shared_ptr<paperon::platform::ui::ImageView> mark_;
    std::shared_ptr<paperon::platform::ui::Label> widthValue_;
    std::shared_ptr<paperon::platform::ui::Label> heightValue_;
    std::shared_ptr<paperon::platform::ui::TextField> widthField_;
    std::shared_ptr<paperon::platform::ui::TextField> heightField_;
};

class KVPageFormatViewControllerNew : public paperon::platform::ui::ViewController,
                                      public paperon::platform::ui::TableViewDataSource,
                                      public paperon::platform::ui::TableViewDelegate {
  public:
    static constexpr const char* kCloseButton = "pageformat.close";
    static constexpr const char* kDoneButton = "pageformat.done";
    static constexpr const char* kTitleLabel = "pageformat.title";
    static constexpr const char* kBar = "pageformat.bar";
    static constexpr const char* kList = "pageformat.list";
    static constexpr const char* kMarkImageName = "scan_small_select";
    static constexpr double kBarHeight = 44;
    static constexpr double kCloseLeft = 10;
    static constexpr double kRowHeightOriginal = 44;
    static constexpr double kRowHeightCustom = 88;
    static constexpr double kRowHeightOther = 60;
    static constexpr double kNameFontSize = 14;  // bold

    // The stored format selected, the table as it is now.
    KVPageFormatViewControllerNew();

    std::weak_ptr<KVPageFormatViewControllerDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<KVPageFormatViewControllerDelegate> d) {
        delegate_ = std::move(d);
    }
    const KVPageFormatRef& selectedFormat() const { return selectedFormat_; }
    const std::vector<std::string>& headerTitles() const { return headerTitles_; }
    const std::map<std::string, std::vector<KVPageFormatRef>>& sectionContent() const {
        return sectionContent_;
    }
    paperon::platform::ui::TableView* pageFormatListView() const { return list_.get(); }
    paperon::platform::ui::Button* leftButton() const { return leftButton_.get(); }

    // What the Custom row's fields hold (kept while the screen is open, also
    // across reloads); an empty field reads as 0.
    const std::string& customWidthText() const { return widthText_; }
    const std::string& customHeightText() const { return heightText_; }

    void viewDidLoad() override;

    int numberOfRows(paperon::platform::ui::TableView&, int section) override;
    std::shared_ptr<paperon::platform::ui::TableViewCell> cellForRow(
        paperon::platform::ui::TableView&, paperon::platform::ui::IndexPath ip) override;
    std::optional<double> heightForRow(paperon::platform::ui::TableView&,
                                       paperon::platform::ui::IndexPath ip) override;
    void didSelectRow(paperon::platform::ui::TableView&,
                      paperon::platform::ui::IndexPath ip) override;

    void doneBtnClick() { closeWithIsFormat(true); }
    void backBtnClick() { closeWithIsFormat(false); }
    // The custom-size steps of a tap on the selected format, then the
    // delegate's call with the selection (Done) or null (Close).
    void closeWithIsFormat(bool isFormat);
    // The delegate's call with the selection, without the custom-size steps.
    void notifyDelegate();

  private:
    const std::vector<KVPageFormatRef>& formats() const;
    void buildBar();
    void applyCustomSize();
    std::shared_ptr<KVPageFormatViewControllerNew> self();

    std::weak_ptr<KVPageFormatViewControllerDelegate> delegate_;
    KVPageFormatRef selectedFormat_;
    std::vector<std::string> headerTitles_;
    std::map<std::string, std::vector<KVPageFormatRef>> sectionContent_;
    std::string widthText_;
    std::string heightText_;
    std::shared_ptr<paperon::platform::ui::TableView> list_;
    std::shared_ptr<paperon::platform::ui::Button> leftButton_;
};

}  // namespace Kelvane::Mobile::UI
