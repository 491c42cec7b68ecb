/*
 * Supplies the colours and fonts of the interface for a light or dark style, and repaints what
 * depends on them when the style changes. The colour getters read one shared current style at the
 * time of the call, so a colour already handed out does not follow a later change. Code that must
 * follow registers a block with bind, which runs at once and again on each setStyle. Bindings last
 * as long as their owner, and dead ones are swept out whenever the list is used.
 */
#include "platform/vp/Theme.h"

#include <cctype>
#include <cstdlib>
#include <vector>

#include "platform/ui/Application.h"

namespace paperon::platform::vp {
namespace {

using ui::Color;

// The weak owner tells whether the binding still counts, while the raw address serves only for
// comparison and is never dereferenced.
struct Binding {
    std::weak_ptr<const void> owner;
    const void* ownerAddress;
    std::string key;
    std::function<void()> block;
};

ThemeStyle currentStyle = ThemeStyle::Light;
std::vector<Binding> bindings;

bool dark() { return currentStyle == ThemeStyle::Dark; }

// Takes 0xRRGGBB: 0x007AFF gives red 0, green 122/255 and blue 1.
Color hex(unsigned rgb, double alpha = 1) {
    return Color::rgba(((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                       (rgb & 0xFF) / 255.0, alpha);
}

void dropDeadBindings() {
    std::erase_if(bindings, [](Binding const& b) { return b.owner.expired(); });
}

}  // namespace

ThemeStyle Theme::style() { return currentStyle; }

void Theme::setStyle(ThemeStyle style) {
    ui::requireMainThread("Theme::setStyle");
    // Set before the blocks run, since the getters they call read it.
    currentStyle = style;
    dropDeadBindings();
    // A block may bind or unbind; run over a copy of what is bound now.
    std::vector<Binding> now = bindings;
    // The lock keeps the owner alive while its block runs, and skips an owner that died through an
    // earlier block.
    for (auto const& binding : now)
        if (auto alive = binding.owner.lock()) binding.block();
}

Color Theme::primaryColor() { return dark() ? hex(0x0A84FF) : hex(0x007AFF); }
Color Theme::whiteColor() { return Color::white(1); }
Color Theme::backgroundColor_B1() { return dark() ? hex(0x1C1C1E) : hex(0xFFFFFF); }
Color Theme::backgroundColor_B2() { return dark() ? hex(0x2C2C2E) : hex(0xF2F2F7); }
Color Theme::backgroundColor_B5() { return dark() ? hex(0x000000) : hex(0x1B1B1B); }
Color Theme::backgroundColor_B8() { return dark() ? hex(0x1C1C1E) : hex(0xFFFFFF); }
Color Theme::backgroundColor_B9() { return dark() ? hex(0x000000) : hex(0xF2F2F7); }
Color Theme::iconColor_I2() { return dark() ? hex(0x5A5A5E) : hex(0xBDBDC2); }
Color Theme::iconColor_I3() { return dark() ? hex(0xE5E5EA) : hex(0x3A3A3C); }
Color Theme::textColor_T2() { return dark() ? hex(0x8E8E93) : hex(0x8A8A8E); }
Color Theme::textColor_T4() { return dark() ? hex(0xF2F2F7) : hex(0x1C1C1E); }
Color Theme::textColor_T8() { return dark() ? hex(0x8E8E93) : hex(0x9B9BA1); }
Color Theme::dividerColor_P1() { return dark() ? hex(0x3A3A3C) : hex(0xE5E5EA); }
Color Theme::dividerColor_P2() { return dark() ? hex(0x48484A) : hex(0xC7C7CC); }
// Covers a screen that cannot be used: nearly opaque, so nothing beneath
// seems to be in reach.
Color Theme::dividerColor_P3() { return dark() ? hex(0x000000, 0.94) : hex(0x000000, 0.9); }

Color Theme::colorWithLightDark(Color light, Color darkColor) { return dark() ? darkColor : light; }

// Accepts six digits, or eight with alpha last, after an optional # or 0x. "#FF000080" gives red
// with alpha 128/255; anything else gives the clear colour.
Color Theme::colorWithHexString(const std::string& text) {
    std::string digits = text;
    if (digits.rfind("#", 0) == 0)
        digits.erase(0, 1);
    else if (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0)
        digits.erase(0, 2);
    if (digits.size() != 6 && digits.size() != 8) return Color::clear();
    // Checked by hand because strtoul would accept a sign or leading blanks and stop quietly at
    // the first bad character.
    for (char c : digits)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return Color::clear();
    unsigned long value = std::strtoul(digits.c_str(), nullptr, 16);
    if (digits.size() == 6) return hex(static_cast<unsigned>(value));
    return hex(static_cast<unsigned>(value >> 8), (value & 0xFF) / 255.0);
}

ui::Font Theme::standardGeneralFont_GF1() { return ui::Font::boldSystem(17); }
ui::Font Theme::standardGeneralFont_GF2() { return ui::Font::system(16); }
ui::Font Theme::standardGeneralFont_GF3() { return ui::Font::system(14); }
ui::Font Theme::standardWeakFont_WF1() { return ui::Font::system(13); }
ui::Font Theme::standardWeakFont_WF2() { return ui::Font::system(12); }
ui::Font Theme::standardImportantFont_IF3() { return ui::Font::boldSystem(17); }

// One block is kept per owner and key; binding again replaces the old one. The block should not
// hold its owner strongly, or the owner would never expire.
void Theme::bind(const std::shared_ptr<const void>& owner, const std::string& key,
                 std::function<void()> block) {
    ui::requireMainThread("Theme::bind");
    if (!owner || !block) return;
    // Must come before the address comparison: a new object can get the address of a dead owner
    // and would otherwise match its binding.
    dropDeadBindings();
    auto same = [&](Binding const& b) { return b.ownerAddress == owner.get() && b.key == key; };
    std::erase_if(bindings, same);
    bindings.push_back({owner, owner.get(), key, block});
    block();
}

size_t Theme::bindingCount() {
    dropDeadBindings();
    return bindings.size();
}

// Runs no blocks, so what is already painted keeps its colours.
void Theme::reset() {
    bindings.clear();
    currentStyle = ThemeStyle::Light;
}

}  // namespace paperon::platform::vp
