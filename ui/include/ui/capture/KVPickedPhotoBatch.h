// The pictures of one import from the photo picker, held by position.
//
// The picker answers each picture as its data arrive, so the answers come in
// any order, and the one for the last position is not the last to arrive.
// The batch keeps one slot per position of the count, fills the slot of each
// answer whatever the order (a picture whose data were not available stays
// a hole), and is complete only once every position has been answered. The
// import starts from a complete batch and walks it in position order.
//
// Main thread only (the picker's answers arrive there).
#pragma once

#include <optional>
#include <vector>

#include "platform/PlatformImage.h"

namespace Kelvane::Mobile::UI {

class KVPickedPhotoBatch {
  public:
    using PlatformImage = paperon::platform::PlatformImage;

    // What one answer did to the batch.
    enum class Answer {
        Cancelled,  // counts of 0 or less: the picker was left without pictures
        Refused,    // a position outside the count, a count that differs from
                    // the batch's, a position answered before, or a full batch
        Waiting,    // stored; other positions are still missing
        Complete,   // stored, and every position has now been answered
    };

    // The picker's counts never exceed its selection limit; larger ones are refused.
    static constexpr int kMaxCount = 9;

    // Takes one answer of the picker. The first answer sets the count.
    Answer add(std::optional<PlatformImage> const& image, int counts, int currentIndex);

    // The count of the batch (0 before the first answer).
    int count() const { return static_cast<int>(slots_.size()); }
    int answered() const { return answered_; }
    // Answers that came without a picture.
    int nilCount() const { return nilCount_; }
    bool isComplete() const { return !slots_.empty() && answered_ == count(); }
    // Complete, and no picture arrived at all.
    bool allFailed() const { return isComplete() && nilCount_ == count(); }
    // One slot per position; nothing where no picture (yet) arrived.
    const std::vector<std::optional<PlatformImage>>& slots() const { return slots_; }
    // The pictures that arrived, in position order, holes left out.
    std::vector<PlatformImage> photos() const;
    // Empty again, for the next import.
    void reset();

  private:
    std::vector<std::optional<PlatformImage>> slots_;
    std::vector<bool> filled_;
    int answered_ = 0;
    int nilCount_ = 0;
};

}  // namespace Kelvane::Mobile::UI
