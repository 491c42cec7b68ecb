/*
 * Turns detection results into a hint on a label and damps quick changes. A new message must be
 * reported three times before it replaces the shown one, but glare and dark give way at once. The
 * label is rewritten only after such a switch.
 */
#include "ui/capture/KVStatusLabelController.h"

#include "platform/vp/Utility.h"

namespace Kelvane::Mobile::UI {

namespace ui = paperon::platform::ui;

KVStatusLabelController::KVStatusLabelController(std::shared_ptr<ui::Label> label)
    : label_(std::move(label)) {
    if (!label_) return;
    label_->setTextColor(ui::Color::rgba(1, 1, 1, 1));
    label_->setHidden(true);
}

// The order of the tests is the priority: a result both too dark and too small reads as dark. No
// result gives kNone, which hides the label.
int KVStatusLabelController::messageForResult(const App::KVDetectionResult* result) {
    if (!result) return kNone;
    if (!result->valid()) return kNoDetect;
    if (result->tooDark()) return kDark;
    if (!result->largeEnough()) return kMoveClear;
    if (result->hasGlare()) return kGlare;
    return kHoldStill;
}

void KVStatusLabelController::updateMessage(const App::KVDetectionResult* result) {
    int m = messageForResult(result);
    // A result that matches the shown message skips shouldUpdate and so leaves the candidate's
    // count as it is.
    if (m != activeMessage_ && shouldUpdate(result, m)) updateMessage();
}

bool KVStatusLabelController::shouldUpdate(const App::KVDetectionResult* /*result*/, int m) {
    updateCandidate(m);
    if (count_ >= 3 || activeMessageIsImmediateDiscard()) {
        activeMessage_ = m;
        changeCandidate_ = kNone;
        count_ = 0;
        return true;
    }
    return false;
}

void KVStatusLabelController::updateCandidate(int m) {
    if (m == changeCandidate_) {
        ++count_;
    } else {
        // A different candidate starts again at 1, so this report already counts as the first of
        // three.
        changeCandidate_ = m;
        count_ = 1;
    }
}

bool KVStatusLabelController::activeMessageIsImmediateDiscard() const {
    return activeMessage_ == kGlare || activeMessage_ == kDark;
}

const char* KVStatusLabelController::keyForMessage(int m) {
    switch (m) {
        case kNoDetect:
            return "kNoDetect";
        case kMoveClear:
            return "kMoveClear";
        case kGlare:
            return "kGlareDetect";
        case kDark:
            return "kDark";
        case kHoldStill:
            return "kHoldStill";
        default:
            return nullptr;
    }
}

void KVStatusLabelController::updateMessage() {
    if (!label_) return;
    if (const char* key = keyForMessage(activeMessage_)) {
        label_->setText(paperon::platform::vp::Utility::localizedString(key));
        label_->setHidden(false);
    } else {
        label_->setText(std::nullopt);
        label_->setHidden(true);
    }
}

}  // namespace Kelvane::Mobile::UI
