/*
 * Keeps the text, look and editing state of a text field and lets calls stand in for typing,
 * deleting and the return key. typeText and deleteBackward go through replace, which starts
 * editing if needed, asks the delegate and then reports the change. setText writes the text
 * directly, so neither the delegate nor the change event sees it. The public calls here require
 * the main thread.
 */
#include "platform/ui/TextField.h"

#include "platform/ui/Application.h"

namespace paperon::platform::ui {
namespace {

// Byte length of the UTF-8 character that starts with `lead`.
size_t charLength(unsigned char lead) {
    // Tested from the highest lead byte down. A stray continuation byte (0x80 to 0xBF) counts as
    // 1, so the loop in typeText still moves forward.
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

void TextField::setText(std::string t) {
    requireMainThread("TextField::setText");
    text_ = std::move(t);
}

void TextField::setPlaceholder(std::string p) {
    requireMainThread("TextField::setPlaceholder");
    placeholder_ = std::move(p);
}

void TextField::setFont(Font f) {
    requireMainThread("TextField::setFont");
    font_ = f;
}

void TextField::setTextColor(Color c) {
    requireMainThread("TextField::setTextColor");
    textColor_ = c;
}

void TextField::setTextAlignment(TextAlignment a) {
    requireMainThread("TextField::setTextAlignment");
    alignment_ = a;
}

// editing_ is set before the callbacks, so a nested call from one of them returns true at once
// instead of starting again.
bool TextField::becomeFirstResponder() {
    requireMainThread("TextField::becomeFirstResponder");
    if (editing_) return true;
    if (!isEnabled()) return false;
    auto d = delegate_.lock();
    if (d && !d->shouldBeginEditing(*this)) return false;
    editing_ = true;
    if (d) d->didBeginEditing(*this);
    sendActions(EventEditingDidBegin);
    return true;
}

bool TextField::resignFirstResponder() {
    requireMainThread("TextField::resignFirstResponder");
    if (!editing_) return true;
    auto d = delegate_.lock();
    if (d && !d->shouldEndEditing(*this)) return false;
    editing_ = false;
    if (d) d->didEndEditing(*this);
    sendActions(EventEditingDidEnd);
    return true;
}

bool TextField::ensureEditing() { return canBeTouched() && becomeFirstResponder(); }

bool TextField::replace(TextRange range, const std::string& replacement) {
    requireMainThread("TextField::replace");
    if (!ensureEditing()) return false;
    // Compares length with the bytes left after location, because location + length could wrap
    // round for a huge length. Offsets are bytes, not characters.
    if (range.location > text_.size() || range.length > text_.size() - range.location) return false;
    auto keep = shared_from_this();
    if (auto d = delegate_.lock(); d && !d->shouldChangeCharacters(*this, range, replacement)) {
        return false;
    }
    text_.replace(range.location, range.length, replacement);
    sendActions(EventEditingChanged);
    return true;
}

bool TextField::typeText(const std::string& text) {
    requireMainThread("TextField::typeText");
    if (!ensureEditing()) return false;
    for (size_t i = 0; i < text.size();) {
        // The minimum guards against text that ends inside a character. For "aé" the steps are 1
        // byte, then 2. A piece the delegate refuses is skipped and the rest still goes in.
        const size_t n = std::min(charLength(static_cast<unsigned char>(text[i])), text.size() - i);
        replace({text_.size(), 0}, text.substr(i, n));
        i += n;
    }
    return true;
}

bool TextField::deleteBackward() {
    requireMainThread("TextField::deleteBackward");
    if (!ensureEditing() || text_.empty()) return false;
    // Steps back over continuation bytes to remove a whole character: in "aé" start goes from 2 to
    // 1, and 2 bytes are deleted.
    size_t start = text_.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text_[start]) & 0xC0) == 0x80) --start;
    return replace({start, text_.size() - start}, "");
}

// Sends the exit event but leaves editing_ as it is; ending the edit takes resignFirstResponder.
bool TextField::pressReturn() {
    requireMainThread("TextField::pressReturn");
    if (!editing_ || !canBeTouched()) return false;
    auto d = delegate_.lock();
    if (d && !d->shouldReturn(*this)) return false;
    sendActions(EventEditingDidEndOnExit);
    return true;
}

}  // namespace paperon::platform::ui
