/*
 * Builds one table row for a page format: a bold name, a selection mark and, depending on the
 * style, a size line. Style 1 has the name alone, style 0 adds the width and height as labels, and
 * style 2 puts text fields in their place. The constructor lays everything out from fixed offsets,
 * and layoutSubviews later moves just the mark to suit the row's real size. In style 2 the cell is
 * also the delegate of its fields and judges each edit before the text changes.
 */
#include <algorithm>

#include "platform/vp/Controllers.h"
#include "platform/vp/Theme.h"
#include "platform/vp/Utility.h"
#include "ui/capture/KVPageFormatViewControllerNew.h"

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;
namespace vp = paperon::platform::vp;

namespace {

constexpr int kNumberPad = 4;
constexpr double kHeaderHeightStyle1 = 44;

// Measures with the size of the same font that addLabel and addField set. If one of them changes
// its font, this has to follow, or labels get a width that no longer fits their text.
double textWidth(const std::string& text) {
    return vp::Utility::getTextSize(
               text, vp::Theme::standardGeneralFont_GF3().size,
               {KVPageFormatCell::kMaxLabelWidth, KVPageFormatCell::kLineHeight})
        .width;
}

}  // namespace

// The delegate is set here and not in the constructor, because a weak pointer to the cell can be
// made only once a shared_ptr owns it. Styles without fields leave both pointers null, hence the
// check in the loop.
std::shared_ptr<KVPageFormatCell> KVPageFormatCell::initWithCellStyle(int style) {
    std::shared_ptr<KVPageFormatCell> cell(new KVPageFormatCell(style));
    for (auto* field : {cell->widthField_.get(), cell->heightField_.get()})
        if (field) field->setDelegate(std::weak_ptr<ui::TextFieldDelegate>(cell));
    return cell;
}

KVPageFormatCell::KVPageFormatCell(int style)
    : style_(style),
      name_(std::make_shared<ui::Label>()),
      mark_(std::make_shared<ui::ImageView>()) {
    setBackgroundColor(vp::Theme::backgroundColor_B1());
    name_->setFont({14, true});
    // With nothing below it, the name of style 1 is centred in a height of 44. That height is a
    // constant here, so changing the table's row height does not move the name.
    const double nameY = style == 1 ? (kHeaderHeightStyle1 - kLineHeight) / 2 : kLineGap;
    name_->setFrame({kLeft, nameY, kMaxLabelWidth, kLineHeight});
    contentView().addSubview(name_);
    if (style == 0) {
        buildSizeLine(kLineGap + kLineHeight + kLineGap, false);
    } else if (style == 2) {
        buildSizeLine(kLineGap + kLineHeight + kLineGap, true);
    }
    // Just the size counts at this point, since the row's bounds are not final until
    // layoutSubviews runs.
    mark_->setFrame({0, 0, kMarkSize, kMarkSize});
    contentView().addSubview(mark_);
}

std::shared_ptr<ui::Label> KVPageFormatCell::addLabel(const std::string& text, double x, double y,
                                                      double width) {
    auto label = std::make_shared<ui::Label>(ui::Rect{x, y, width, kLineHeight});
    label->setText(text);
    label->setFont(vp::Theme::standardGeneralFont_GF3());
    contentView().addSubview(label);
    return label;
}

std::shared_ptr<ui::TextField> KVPageFormatCell::addField(double x, double y) {
    auto field = std::make_shared<ui::TextField>(ui::Rect{x, y, kFieldWidth, kLineHeight});
    // The number pad does not stop pasted text, so shouldChangeCharacters still has to check what
    // comes in.
    field->keyboardType = kNumberPad;
    field->setTextAlignment(ui::TextAlignment::Right);
    field->setFont(vp::Theme::standardGeneralFont_GF3());
    field->layerPtr()->setBorderColor(ui::Color::white(0.5));
    field->layerPtr()->setBorderWidth(1);
    field->layerPtr()->setCornerRadius(3);
    contentView().addSubview(field);
    return field;
}

// "kWidth" value "mm" "kHeight" value "mm" on one line (style 0), or one line
// per side with a field in place of the value (style 2).
void KVPageFormatCell::buildSizeLine(double y, bool fields) {
    const std::string width = vp::Utility::localizedString("kWidth");
    const std::string height = vp::Utility::localizedString("kHeight");
    if (fields) {
        // Both fields start after the wider label, so they line up.
        const double fieldX = kLeft + std::max(textWidth(width), textWidth(height)) + kBeforeField;
        for (int line = 0; line < 2; ++line) {
            const std::string& text = line == 0 ? width : height;
            const double lineY = y + line * (kLineHeight + kLineGap);
            addLabel(text, kLeft, lineY, textWidth(text));
            (line == 0 ? widthField_ : heightField_) = addField(fieldX, lineY);
            addLabel("mm", fieldX + kFieldWidth + kBeforeUnit, lineY, kValueWidth);
        }
        return;
    }
    // x is a running left edge: each label advances it by its own width plus a gap, so a longer
    // translation of the first word pushes the rest to the right.
    double x = kLeft;
    for (int side = 0; side < 2; ++side) {
        const std::string& text = side == 0 ? width : height;
        const double labelWidth = textWidth(text);
        addLabel(text, x, y, labelWidth);
        x += labelWidth + kBeforeValue;
        auto value = addLabel("", x, y, kValueWidth);
        value->setTextAlignment(ui::TextAlignment::Right);
        (side == 0 ? widthValue_ : heightValue_) = value;
        x += kValueWidth + kBeforeUnit;
        addLabel("mm", x, y, kValueWidth);
        x += kValueWidth + kBeforeValue;
    }
}

void KVPageFormatCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    const ui::Rect bounds = contentView().bounds();
    mark_->setFrame({bounds.width() - kMarkRight - kMarkSize, (bounds.height() - kMarkSize) / 2,
                     kMarkSize, kMarkSize});
}

// Empty text passes, which lets a deletion, whose replacement is empty, through this check.
bool KVPageFormatCell::validateNumber(const std::string& text) {
    return text.find_first_not_of("0123456789") == std::string::npos;
}

bool KVPageFormatCell::shouldChangeCharacters(ui::TextField& field, ui::TextRange,
                                              const std::string& replacement) {
    // Non-digits are dropped without an alert. This must come before the loop below, where c - '0'
    // makes sense for digits alone.
    if (!validateNumber(replacement)) return false;
    // Judged as if the replacement went at the end, wherever the edit is.
    const std::string judged = field.text() + replacement;
    long value = 0;
    for (char c : judged) {
        value = value * 10 + (c - '0');
        if (value > kMaxSide) break;  // no overflow from a long paste
    }
    // Typing 0 after "21" gives 210, which is compared with kMaxSide, while 0 typed into an empty
    // field gives 0 and is refused with the alert.
    if (value > kMaxSide || value < 1) {
        vp::Alerts::alertOK("kWarning", "kOutPageSizeTip", {},
                            vp::currentSceneTopMostViewController());
        return false;
    }
    return true;
}

}  // namespace Kelvane::Mobile::UI
