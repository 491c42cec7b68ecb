// A one-line text field. Text is UTF-8 and ranges count bytes of it; the
// typing drivers hand over whole characters. Typing begins editing first.
// Each accepted change sends EditingChanged; a refused one changes nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Control.h"

namespace paperon::platform::ui {

class TextField;

struct TextRange {
    size_t location = 0;
    size_t length = 0;
    bool operator==(TextRange const&) const = default;
};

// Every method is optional; the defaults allow everything.
class TextFieldDelegate {
  public:
    virtual ~TextFieldDelegate() = default;
    virtual bool shouldBeginEditing(TextField&) { return true; }
    virtual void didBeginEditing(TextField&) {}
    virtual bool shouldChangeCharacters(TextField&, TextRange, const std::string& /*replacement*/) {
        return true;
    }
    virtual bool shouldReturn(TextField&) { return true; }
    virtual bool shouldEndEditing(TextField&) { return true; }
    virtual void didEndEditing(TextField&) {}
};

class TextField : public Control {
  public:
    using Control::Control;
    std::string kind() const override { return "TextField"; }

    void setDelegate(std::weak_ptr<TextFieldDelegate> d) { delegate_ = std::move(d); }
    const std::string& text() const { return text_; }
    // By code: no delegate call and no event.
    void setText(std::string t);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string p);
    Font font() const { return font_; }
    void setFont(Font f);
    Color textColor() const { return textColor_; }
    void setTextColor(Color c);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a);
    bool secureTextEntry = false;
    int keyboardType = 0;  // the platform's number; 4 is the number pad

    bool isEditing() const { return editing_; }
    // Begins editing when the delegate allows: didBeginEditing, EditingDidBegin.
    bool becomeFirstResponder();
    // Ends editing when the delegate allows: didEndEditing, EditingDidEnd.
    bool resignFirstResponder();

    // Typing drivers; false when the field cannot be touched.
    // One character at a time at the end, each asked for separately.
    bool typeText(const std::string& text);
    // One replacement (a paste or an edit at `range`), asked for once;
    // true when it was accepted. A range outside the text is refused.
    bool replace(TextRange range, const std::string& replacement);
    // Deletes the last character (asked for like any change).
    bool deleteBackward();
    // The return key: shouldReturn, then EditingDidEndOnExit when it says yes.
    bool pressReturn();

  private:
    bool ensureEditing();
    std::weak_ptr<TextFieldDelegate> delegate_;
    std::string text_;
    std::string placeholder_;
    Font font_{17, false};
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Left;
    bool editing_ = false;
};

}  // namespace paperon::platform::ui
