/*
 * Gathers the answers for a batch of picked photos, which may come in any index order. The first
 * accepted add fixes the batch size, later ones must repeat it, and each index is taken once. A
 * complete batch refuses further answers until reset, and photos returns the pictures in index
 * order.
 */
#include "ui/capture/KVPickedPhotoBatch.h"

#include "platform/ui/Application.h"

namespace Kelvane::Mobile::UI {

KVPickedPhotoBatch::Answer KVPickedPhotoBatch::add(std::optional<PlatformImage> const& image,
                                                   int counts, int currentIndex) {
    paperon::platform::ui::requireMainThread("KVPickedPhotoBatch::add");
    if (counts <= 0) return Answer::Cancelled;
    if (counts > kMaxCount || currentIndex < 0 || currentIndex >= counts) return Answer::Refused;
    if (slots_.empty()) {
        slots_.assign(static_cast<size_t>(counts), std::nullopt);
        filled_.assign(static_cast<size_t>(counts), false);
    } else if (counts != count() || isComplete()) {
        return Answer::Refused;
    }
    const auto at = static_cast<size_t>(currentIndex);
    if (filled_[at]) return Answer::Refused;
    // Kept apart from slots_, since an answer without a picture leaves its slot empty but still
    // counts. Three answers with one empty give two photos.
    filled_[at] = true;
    ++answered_;
    if (image && !image->empty())
        slots_[at] = image;
    else
        ++nilCount_;
    return isComplete() ? Answer::Complete : Answer::Waiting;
}

std::vector<KVPickedPhotoBatch::PlatformImage> KVPickedPhotoBatch::photos() const {
    std::vector<PlatformImage> pictures;
    for (const auto& slot : slots_)
        if (slot) pictures.push_back(*slot);
    return pictures;
}

void KVPickedPhotoBatch::reset() {
    slots_.clear();
    filled_.clear();
    answered_ = 0;
    nilCount_ = 0;
}

}  // namespace Kelvane::Mobile::UI
