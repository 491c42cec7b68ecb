// The hint over the camera picture: turns the stream of live detection
// results into one short text on a label (no document, move closer, glare,
// too dark, hold still). A different hint replaces the shown one only after
// it has been proposed three times in a row of differing proposals, except
// that a shown glare or darkness hint gives way at once. Main thread only.
#pragma once

#include <memory>

#include "app/KVDetectionResult.h"
#include "platform/ui/Label.h"

namespace Kelvane::Mobile::UI {

class KVStatusLabelController {
  public:
    // Hint codes.
    enum : int {
        kNone = 0,       // no result: the label is hidden
        kNoDetect = 1,   // result not valid
        kMoveClear = 2,  // not large enough
        kGlare = 3,      // glare
        kDark = 4,       // too dark
        kHoldStill = 5,  // good
    };

    // Makes the label's text white and hides it.
    explicit KVStatusLabelController(std::shared_ptr<paperon::platform::ui::Label> label);

    // The code for a result (null: kNone); darkness is tested before size,
    // size before glare.
    static int messageForResult(const App::KVDetectionResult* result);
    // Proposes the result's hint; shows it when it wins.
    void updateMessage(const App::KVDetectionResult* result);
    // Counts m as a proposal; true (and m becomes the shown code) after three
    // proposals of m, or at once when glare or darkness is shown. The result
    // is not read.
    bool shouldUpdate(const App::KVDetectionResult* result, int m);
    void updateCandidate(int m);
    bool activeMessageIsImmediateDiscard() const;
    // Shows the localised text of the shown code, or hides the label.
    void updateMessage();

    int activeMessage() const { return activeMessage_; }
    void setActiveMessage(int m) { activeMessage_ = m; }
    int changeCandidate() const { return changeCandidate_; }
    void setChangeCandidate(int m) { changeCandidate_ = m; }
    int numChangeCandidateOcccurences() const { return count_; }
    void setNumChangeCandidateOcccurences(int n) { count_ = n; }
    const std::shared_ptr<paperon::platform::ui::Label>& label() const { return label_; }
    void setLabel(std::shared_ptr<paperon::platform::ui::Label> label) {
        label_ = std::move(label);
    }

    // The text key of a code, or null for codes without text.
    static const char* keyForMessage(int m);

  private:
    int activeMessage_ = kNone;
    int changeCandidate_ = kNone;
    int count_ = 0;
    std::shared_ptr<paperon::platform::ui::Label> label_;
};

}  // namespace Kelvane::Mobile::UI
