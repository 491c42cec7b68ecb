// The compression settings copied into every page, and the properties of a
// document. Plain values: copy freely, no locking.
#pragma once

#include <string>

#include "sdk/Types.h"

namespace Kelvane::Mobile {

class CompressionParameter {
  public:
    BitonalCoder bitonalCoder() const { return bitonalCoder_; }
    ImageCoder foregroundCoder() const { return foregroundCoder_; }
    ImageCoder backgroundCoder() const { return backgroundCoder_; }
    // Logs Debug "version = PDFA_2U" when the conformance is PDF/A-2u.
    PDFAVersion version() const;
    int foregroundQuality() const { return foregroundQuality_; }
    int backgroundQuality() const { return backgroundQuality_; }
    int segmentationForegroundQuality() const { return segmentationForegroundQuality_; }
    int segmentationBackgroundQuality() const { return segmentationBackgroundQuality_; }
    int textSensitivity() const { return textSensitivity_; }
    bool layered() const { return layered_; }
    bool losslessJBIG2() const { return losslessJBIG2_; }
    // Not supported: a page asking for it fails to compress.
    bool extraMaskOutput() const { return extraMaskOutput_; }
    std::string extraMaskPath() const { return extraMaskPath_; }

    // Quality indexes are clamped to 0..10.
    void setForegroundQuality(int quality);
    void setBackgroundQuality(int quality);
    void setSegmentationForegroundQuality(int quality);
    void setSegmentationBackgroundQuality(int quality);
    // Stored as given; a page refuses conformances outside 1..8 when it compresses.
    void setPdfAConformance(PDFAVersion version) { version_ = version; }
    void setLayered(bool layered) { layered_ = layered; }
    void setLosslessJBIG2(bool lossless) { losslessJBIG2_ = lossless; }
    void setExtraMaskOutput(bool output) { extraMaskOutput_ = output; }
    void setExtraMaskPath(std::string const& path) { extraMaskPath_ = path; }

    // The coders and the text sensitivity have no setters: they keep these.
  private:
    BitonalCoder bitonalCoder_ = BitonalCoder::MMR;
    ImageCoder foregroundCoder_ = ImageCoder::JPEG2000;
    ImageCoder backgroundCoder_ = ImageCoder::JPEG2000;
    PDFAVersion version_ = PDFAVersion::PDFA_2U;
    int foregroundQuality_ = 6;
    int backgroundQuality_ = 6;
    int segmentationForegroundQuality_ = 6;
    int segmentationBackgroundQuality_ = 6;
    int textSensitivity_ = 75;
    bool layered_ = false;
    bool losslessJBIG2_ = true;
    bool extraMaskOutput_ = false;
    std::string extraMaskPath_;
};

struct DocumentProperties {
    PDFAVersion version = PDFAVersion::PDFA_2U;
    // Written into the Creator entry every time the document is saved.
    std::string creator = "Kelvane Quillmark SDK";
};

}  // namespace Kelvane::Mobile
