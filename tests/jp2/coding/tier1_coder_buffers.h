// The buffers a tier-1 tile coder works in, sized for blocks up to
// maxWidth x maxHeight, and a coder over them without rate control. Neither
// copied nor moved: the coder points into the buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "coding/tier1_block.h"

namespace jp2test {

class Tier1CoderBuffers {
  public:
    Tier1CoderBuffers(uint32_t maxWidth, uint32_t maxHeight, size_t scratchBytes)
        : state_(JP2_T1_State_Words(maxWidth, maxHeight)),
          magnitudes_(uint64_t{maxWidth} * maxHeight),
          passes_(3 * 32),
          scratch_(scratchBytes) {}
    Tier1CoderBuffers(const Tier1CoderBuffers&) = delete;
    Tier1CoderBuffers& operator=(const Tier1CoderBuffers&) = delete;

    // REQUIRES: the buffers outlive the coder.
    JP2_T1_Tile_Coder_S coder(JP2_Cache_S* cache, const JP2_MSE_Tables_S* mse,
                              const JP2_Image_S* image) {
        return {cache,
                scratch_.data(),
                scratch_.size(),
                {state_.data(), state_.size()},
                magnitudes_.data(),
                magnitudes_.size(),
                passes_.data(),
                mse,
                image,
                false,
                nullptr,
                nullptr};
    }

  private:
    std::vector<uint16_t> state_;
    std::vector<uint32_t> magnitudes_;
    std::vector<JP2_Pass_Record_S> passes_;
    std::vector<unsigned char> scratch_;
};

}  // namespace jp2test
