// A one-font text view. Text is UTF-8; an empty optional is no text (nil).
#pragma once

#include <optional>
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace paperon::platform::ui {

class Label : public View {
  public:
    using View::View;
    std::string kind() const override { return "Label"; }

    const std::optional<std::string>& text() const { return text_; }
    void setText(std::optional<std::string> t);
    Font font() const { return font_; }
    void setFont(Font f);
    Color textColor() const { return textColor_; }
    void setTextColor(Color c);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a);
    // 0 = as many as needed.
    int numberOfLines() const { return lines_; }
    void setNumberOfLines(int n);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h);

    // The lines drawn in a width (words wrapped, explicit newlines kept,
    // limited by numberOfLines, the last one cut short with "...").
    std::vector<std::string> wrappedLines(double width) const;
    Size sizeThatFits(Size available) const override;

  private:
    std::optional<std::string> text_;
    Font font_;
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Left;
    int lines_ = 1;
    bool enabled_ = true;
    bool highlighted_ = false;
};

}  // namespace paperon::platform::ui
