/*
 * Holds a label's text and style and breaks the text into lines for a given width. wrappedLines()
 * does the layout, and sizeThatFits() measures its result, so both agree on the line count.
 */
#include "platform/ui/Label.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "platform/ui/Application.h"

namespace paperon::platform::ui {

void Label::setText(std::optional<std::string> t) {
    requireMainThread("Label::setText");
    text_ = std::move(t);
}

void Label::setFont(Font f) {
    requireMainThread("Label::setFont");
    font_ = f;
}

void Label::setTextColor(Color c) {
    requireMainThread("Label::setTextColor");
    textColor_ = c;
}

void Label::setTextAlignment(TextAlignment a) {
    requireMainThread("Label::setTextAlignment");
    alignment_ = a;
}

void Label::setNumberOfLines(int n) {
    requireMainThread("Label::setNumberOfLines");
    // Zero means no limit on lines; negative values are treated the same.
    lines_ = std::max(n, 0);
}

void Label::setEnabled(bool e) {
    requireMainThread("Label::setEnabled");
    enabled_ = e;
}

void Label::setHighlighted(bool h) {
    requireMainThread("Label::setHighlighted");
    highlighted_ = h;
}

// A final newline adds no extra line, while blank lines in the middle are kept as empty strings.
static std::vector<std::string> splitParagraphs(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) out.push_back(line);
    if (out.empty()) out.emplace_back();
    return out;
}

std::vector<std::string> Label::wrappedLines(double width) const {
    if (!text_ || text_->empty()) return {};
    std::vector<std::string> lines;
    for (const std::string& paragraph : splitParagraphs(*text_)) {
        // A single-line label is not wrapped. Further paragraphs still count as lines, so they
        // bring on the cut below.
        if (lines_ == 1) {
            lines.push_back(paragraph);
            continue;
        }
        std::istringstream words(paragraph);
        std::string word, current;
        while (words >> word) {
            const std::string trial = current.empty() ? word : current + " " + word;
            // A word wider than the width still gets a line of its own, because an empty line is
            // never pushed out to make room for it.
            if (!current.empty() && measureText(trial, font_).width > width) {
                lines.push_back(current);
                current = word;
            } else {
                current = trial;
            }
        }
        lines.push_back(current);
    }
    const bool cut = lines_ > 0 && lines.size() > static_cast<size_t>(lines_);
    if (cut) lines.resize(static_cast<size_t>(lines_));
    std::string& last = lines.back();
    // Dropped lines are marked with dots even if the last kept line fits; otherwise dots appear
    // only when that line is too wide.
    if (cut || measureText(last, font_).width > width) {
        while (!last.empty() && measureText(last + "...", font_).width > width) last.pop_back();
        last += "...";
    }
    return lines;
}

Size Label::sizeThatFits(Size available) const {
    if (!text_ || text_->empty()) return {0, 0};
    // An unbounded width becomes a huge finite one, so only line breaks in the text split it.
    const double limit = std::isfinite(available.width) ? available.width : 1e9;
    double w = 0;
    const auto lines = wrappedLines(limit);
    for (const auto& line : lines) w = std::max(w, measureText(line, font_).width);
    // Rounded up so the text is not squeezed: two lines of 20.3 give 41.
    return {std::ceil(w), std::ceil(font_.lineHeight() * static_cast<double>(lines.size()))};
}

}  // namespace paperon::platform::ui
