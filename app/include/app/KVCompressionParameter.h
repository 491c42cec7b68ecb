// The screen-side face of one page's compression settings: the coders as 0
// and 1, the PDF/A version as a number that is 0 unless it names a level, and
// the extra mask path as text where no path reads as empty.
#pragma once

#include <string>

#include "sdk/CompressionParameter.h"

namespace Kelvane::Mobile::App {

class KVCompressionParameter {
  public:
    // The defaults of CompressionParameter: MMR mask, JPEG 2000 layers,
    // PDF/A-2u, qualities 6, text sensitivity 75.
    KVCompressionParameter() = default;

    // Copies of the held value, and its replacement as a whole.
    CompressionParameter compressionParameter() const { return parameter_; }
    CompressionParameter native() const { return parameter_; }
    void setCompressionParameter(CompressionParameter const& parameter) { parameter_ = parameter; }

    // 1 for JBIG2, 0 for MMR.
    int bitonalCoder() const;
    // 1 for JPEG 2000, 0 for JPEG.
    int foregroundCoder() const;
    int backgroundCoder() const;

    // Qualities are clamped to 0..10 by the held value.
    int foregroundQuality() const { return parameter_.foregroundQuality(); }
    void setForegroundQuality(int quality) { parameter_.setForegroundQuality(quality); }
    int backgroundQuality() const { return parameter_.backgroundQuality(); }
    void setBackgroundQuality(int quality) { parameter_.setBackgroundQuality(quality); }
    int segmentationForegroundQuality() const;
    void setSegmentationForegroundQuality(int quality);
    int segmentationBackgroundQuality() const;
    void setSegmentationBackgroundQuality(int quality);

    // 1 (PDF/A-1a) to 8 (PDF/A-3b); 0 for none or anything else.
    int version() const;
    // Values 1..8 are stored, anything else stores 0.
    void setPdfAConformance(int version);

    bool layered() const { return parameter_.layered(); }
    void setLayered(bool layered) { parameter_.setLayered(layered); }
    bool losslessJBIG2() const { return parameter_.losslessJBIG2(); }
    void setLosslessJBIG2(bool lossless) { parameter_.setLosslessJBIG2(lossless); }
    int textSensitivity() const { return parameter_.textSensitivity(); }
    bool extraMaskOutput() const { return parameter_.extraMaskOutput(); }
    void setExtraMaskOutput(bool output) { parameter_.setExtraMaskOutput(output); }

    // UTF-8 text; a null path stores the empty path.
    std::string extraMaskPath() const { return parameter_.extraMaskPath(); }
    void setExtraMaskPath(char const* path);

  private:
    CompressionParameter parameter_;
};

}  // namespace Kelvane::Mobile::App
