// Page formats: the paper size a scanned page is fitted to, the table of
// eleven formats offered to the user, the chosen format and the user's own
// custom size kept in the user defaults, and the rule that picks the format
// matching a picture from its pixel size and resolution.
//
// Main thread only (all callers are screens). Formats are mutable and passed
// by shared pointer; changing one touches the defaults only through
// storeFormat() / storeCustomFormat().
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Kelvane::Mobile::UI {

class KVPageFormat {
  public:
    // Width and height in millimetres; 0 by 0 stands for the page's own size.
    KVPageFormat(std::string name, int width, int height, bool receipt = false);
    static std::shared_ptr<KVPageFormat> pageFormatWith(std::string name, int width, int height,
                                                        bool receipt = false);

    bool receipt() const { return receipt_; }
    void setReceipt(bool receipt) { receipt_ = receipt; }
    int width() const { return width_; }
    void setWidth(int width) { width_ = width; }
    int height() const { return height_; }
    void setHeight(int height) { height_ = height; }
    // The name identifies the format (screens and the stored choice compare names).
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    // The short name for buttons; the name when none (or an empty one) is set.
    std::string shortcutName() const;
    void setShortcutName(std::string shortcut) { shortcut_ = std::move(shortcut); }

    // The larger side over the smaller; 0 for a receipt or when a side is 0.
    float aspect() const;

  private:
    bool receipt_;
    int width_;
    int height_;
    std::string name_;
    std::string shortcut_;
};

using KVPageFormatRef = std::shared_ptr<KVPageFormat>;

// Class operations over the table and the standard user defaults
// (paperon::platform::Defaults::standard()); texts come from the shared
// string table.
class KVPageFormatHelper {
  public:
    // The one section, keyed by the localised "NameSection", holding eleven
    // fresh formats: Original, Custom (the stored custom size), A3, A4, A5,
    // Envelope, Business card, Executive, Legal, Letter, Ledger.
    static std::map<std::string, std::vector<KVPageFormatRef>> getFormats();
    static std::vector<std::string> getFormatNames();
    static std::string originalFormatName();  // "Original", never localised
    static std::string customFormatName();    // "Custom", never localised

    static KVPageFormatRef getOriginalPageFormat();
    // The stored custom size (a stored side of 0 or less, or none, reads as 1)
    // and receipt flag, short name the localised "Custom_short".
    static KVPageFormatRef getCustomPageFormat();
    // Writes the custom keys from the format as they are (0 stays 0).
    static void storeCustomFormat(const KVPageFormat& format);
    // Stores the choice (and, for a format named "Custom", its size as the
    // custom size first).
    static void storeFormat(const KVPageFormat& format);
    // The stored choice as stored (sides not clamped), or Original.
    static KVPageFormatRef getStoredFormat();

    // The format that fits a picture of the given pixels and resolution; never
    // null. 300 by 300 dpi, and any resolution of 0 or less, give Original.
    static KVPageFormatRef evaluateFormat(int widthPx, int heightPx, int horDpi, int verDpi);
    // The first table entry whose sides lie within range millimetres of the
    // given ones (bounds included), or null.
    static KVPageFormatRef formatForRange(int range, int width, int height);
};

}  // namespace Kelvane::Mobile::UI
