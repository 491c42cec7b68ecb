/*
 * Keeps a list of known paper sizes in millimetres, stores the chosen one in the user defaults and
 * finds the size that fits a picture. The custom size has its own keys besides those of the
 * current choice, so it survives the choice of another format and reappears in getFormats.
 * evaluateFormat converts pixels to millimetres and searches that same list, so the stored custom
 * size takes part in matching.
 */
#include "ui/shared/KVPageFormat.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "platform/Defaults.h"
#include "platform/vp/Utility.h"

namespace Kelvane::Mobile::UI {
namespace {

using paperon::platform::Defaults;
using paperon::platform::vp::Utility;

constexpr const char* kNameKey = "pageFormat.name";
constexpr const char* kWidthKey = "pageFormat.width";
constexpr const char* kHeightKey = "pageFormat.height";
constexpr const char* kReceiptKey = "pageFormat.receipt";
constexpr const char* kShortcutKey = "pageFormat.shortcut";
constexpr const char* kCustomWidthKey = "pageFormat.custom.width";
constexpr const char* kCustomHeightKey = "pageFormat.custom.height";
constexpr const char* kCustomReceiptKey = "pageFormat.custom.receipt";

// The closest int, so that an absurd stored value cannot overflow a side.
int clampToInt(int64_t value) {
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// Millimetres of a side, truncated toward zero and kept within int.
int millimetres(int pixels, int dpi) {
    // The dpi must not be 0, which evaluateFormat ensures. 1240 pixels at 150 dpi are about 209.97
    // mm and become 209. The limits are tested before the cast, since converting an out-of-range
    // double to int is undefined.
    double mm = static_cast<double>(pixels) * 25.4 / dpi;
    if (mm >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (mm <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(mm);
}

bool within(int value, int64_t centre, int range) {
    // The 64-bit centre keeps the sums from overflowing when a measured side is near INT_MAX.
    return centre - range <= value && value <= centre + range;
}

}  // namespace

KVPageFormat::KVPageFormat(std::string name, int width, int height, bool receipt)
    : receipt_(receipt), width_(width), height_(height), name_(std::move(name)) {}

std::shared_ptr<KVPageFormat> KVPageFormat::pageFormatWith(std::string name, int width, int height,
                                                           bool receipt) {
    return std::make_shared<KVPageFormat>(std::move(name), width, height, receipt);
}

std::string KVPageFormat::shortcutName() const { return shortcut_.empty() ? name_ : shortcut_; }

float KVPageFormat::aspect() const {
    // A side of 0 has no aspect (and must not divide).
    if (receipt_ || height_ == 0 || width_ == 0) return 0.0f;
    // Longer side over shorter, so both orientations give the same result: A4 gives 297 / 210,
    // about 1.41.
    float larger = static_cast<float>(std::max(width_, height_));
    float smaller = static_cast<float>(std::min(width_, height_));
    return larger / smaller;
}

std::map<std::string, std::vector<KVPageFormatRef>> KVPageFormatHelper::getFormats() {
    auto local = [](const char* key) { return Utility::localizedString(key); };
    // The order counts, as formatForRange returns the first match: a custom size close to A4 wins
    // over A4. The original format is 0 by 0 and so also matches a picture measuring at most 2 mm
    // on both sides.
    std::vector<KVPageFormatRef> formats = {
        getOriginalPageFormat(),
        getCustomPageFormat(),
        KVPageFormat::pageFormatWith("A3", 297, 420),
        KVPageFormat::pageFormatWith("A4", 210, 297),
        KVPageFormat::pageFormatWith("A5", 148, 210),
        KVPageFormat::pageFormatWith(local("kEnvelope"), 220, 110),
        KVPageFormat::pageFormatWith(local("kBusinessCard"), 90, 55),
        KVPageFormat::pageFormatWith(local("kExecutive"), 184, 267),
        KVPageFormat::pageFormatWith(local("kLegal"), 216, 356),
        KVPageFormat::pageFormatWith(local("kLetter"), 216, 279),
        KVPageFormat::pageFormatWith(local("kLedger"), 279, 432),
    };
    return {{local("NameSection"), std::move(formats)}};
}

std::vector<std::string> KVPageFormatHelper::getFormatNames() {
    return {Utility::localizedString("NameSection")};
}

// These two names are fixed, not localised, because the name is stored in the defaults and
// storeFormat compares it with the custom one.
std::string KVPageFormatHelper::originalFormatName() { return "Original"; }
std::string KVPageFormatHelper::customFormatName() { return "Custom"; }

KVPageFormatRef KVPageFormatHelper::getOriginalPageFormat() {
    return KVPageFormat::pageFormatWith(originalFormatName(), 0, 0);
}

KVPageFormatRef KVPageFormatHelper::getCustomPageFormat() {
    auto defaults = Defaults::standard();
    int width = clampToInt(defaults->integer(kCustomWidthKey));
    int height = clampToInt(defaults->integer(kCustomHeightKey));
    // Sides of 0 or less become 1, so the custom format has no empty side.
    auto format =
        KVPageFormat::pageFormatWith(customFormatName(), std::max(width, 1), std::max(height, 1),
                                     defaults->boolean(kCustomReceiptKey));
    format->setShortcutName(Utility::localizedString("Custom_short"));
    return format;
}

void KVPageFormatHelper::storeCustomFormat(const KVPageFormat& format) {
    auto defaults = Defaults::standard();
    defaults->setInteger(kCustomWidthKey, format.width());
    defaults->setInteger(kCustomHeightKey, format.height());
    defaults->setBoolean(kCustomReceiptKey, format.receipt());
}

void KVPageFormatHelper::storeFormat(const KVPageFormat& format) {
    // A format named Custom, including one made by evaluateFormat, also replaces the remembered
    // custom size.
    if (format.name() == customFormatName()) storeCustomFormat(format);
    auto defaults = Defaults::standard();
    defaults->setString(kNameKey, format.name());
    defaults->setInteger(kWidthKey, format.width());
    defaults->setInteger(kHeightKey, format.height());
    defaults->setBoolean(kReceiptKey, format.receipt());
    defaults->setString(kShortcutKey, format.shortcutName());
}

KVPageFormatRef KVPageFormatHelper::getStoredFormat() {
    auto defaults = Defaults::standard();
    auto stored = defaults->object(kNameKey);
    // A missing name, or one stored as another type, gives the original format.
    if (!stored || !std::holds_alternative<std::string>(*stored)) return getOriginalPageFormat();
    // Sides are not raised to 1 here, because the original format is stored as 0 by 0.
    auto format = KVPageFormat::pageFormatWith(
        std::get<std::string>(*stored), clampToInt(defaults->integer(kWidthKey)),
        clampToInt(defaults->integer(kHeightKey)), defaults->boolean(kReceiptKey));
    if (auto shortcut = defaults->string(kShortcutKey)) format->setShortcutName(*shortcut);
    return format;
}

KVPageFormatRef KVPageFormatHelper::evaluateFormat(int widthPx, int heightPx, int horDpi,
                                                   int verDpi) {
    // 300 by 300 is also what a picture without a resolution record carries;
    // without a usable resolution there is no size to match either.
    if ((horDpi == 300 && verDpi == 300) || horDpi <= 0 || verDpi <= 0)
        return getOriginalPageFormat();
    int width = millimetres(widthPx, horDpi);
    int height = millimetres(heightPx, verDpi);
    constexpr int kRange = 2;
    if (auto match = formatForRange(kRange, width, height)) return match;
    // Second try with the sides swapped: a picture of 297 by 210 can miss above and find A4 here.
    // The returned format keeps the list's own sides, not the measured ones.
    if (auto match = formatForRange(kRange, height, width)) return match;
    return KVPageFormat::pageFormatWith(customFormatName(), std::max(width, 1),
                                        std::max(height, 1));
}

KVPageFormatRef KVPageFormatHelper::formatForRange(int range, int width, int height) {
    auto formats = getFormats();
    // The map has a single section, so begin() reaches the whole list. The map is held in a local
    // because a reference into a temporary one would dangle during the loop.
    for (auto const& format : formats.begin()->second) {
        if (within(format->width(), width, range) && within(format->height(), height, range))
            return format;
    }
    return nullptr;
}

}  // namespace Kelvane::Mobile::UI
