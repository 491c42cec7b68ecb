// A page on its way through the MRC engine. The constructor opens an engine
// compression handle and sets every compression property from the image and
// the page's settings; compress() then lets the engine pull the image rows
// and build a single-page engine PDF document, which CompressedState takes.
//
// Threading: built and replaced under the page mutex on the compression
// thread; compress() runs without it, and touches only the handle, the
// result document and the image's pixels, so rotation, hidden text and the
// image pointer may be used by other threads (under the mutex) meanwhile.
#pragma once

#include <memory>
#include <sstream>

#include "common/Image.h"
#include "mrc/handles.h"
#include "sdk/CompressionParameter.h"
#include "sdk/detail/EngineCallbacks.h"
#include "sdk/detail/PageState.h"
#include "sdk/detail/UncompressedState.h"

namespace Kelvane::Mobile::detail {

class CompressingState : public PageState {
  public:
    // Takes the rotation, image, settings and pending hidden text of `from`,
    // then createCompressHandle() and setup(). When either throws, the
    // hidden text is given back to `from` (which the page keeps as its
    // state) and the exception leaves the constructor.
    explicit CompressingState(UncompressedState& from);
    // Ends the result document (if still held), then the compression handle.
    ~CompressingState() override;

    PageRotation rotation() const override { return rotation_; }
    void setRotation(PageRotation rotation) override { rotation_ = rotation; }
    void setHiddenText(std::unique_ptr<std::stringstream> hiddenText) override;
    std::shared_ptr<const Image> image() const override { return image_; }

    std::shared_ptr<Image> const& pageImage() const { return image_; }
    CompressionParameter const& parameter() const { return parameter_; }
    // Hands the pending text out (empty when there is none) and forgets it.
    std::unique_ptr<std::stringstream> detachHiddenText();
    // The single-page document compress() made; empty before or after a
    // failure, and once handed out.
    DocumentHandle detachDocument();
    // The state a page whose compression failed goes back to, so that the
    // compression may be retried: image, settings, rotation and the pending
    // hidden text (which this state no longer holds afterwards).
    std::unique_ptr<UncompressedState> uncompressedState();

    // Runs the engine over the image rows. Throws CompressionException
    // "Failed to compress page: <status>"; the handle stays, the result
    // document is empty then.
    void compress();

    // The steps of the constructor, and what they compute.
    // Throws Exception "Failed to create compression object".
    void createCompressHandle();
    // Image, coder and page properties, in this order; each refusal throws
    // CompressionException with the property's own text (the bitonal coder's
    // is "Invald bitonal coder"), a coder value the SDK does not know throws
    // Exception "invalid bitonal coder" or "invalid coder".
    void setup(CompressionParameter const& parameter);
    void setupImageParameter(CompressionParameter const& parameter);
    void setupCoderParameter(CompressionParameter const& parameter);
    void setupPageParameter(CompressionParameter const& parameter);
    // The image's dpi as pixels per metre: numerator / denominator x 10^4
    // for each axis, the denominator 254 times the largest power of two that
    // keeps it below 16384 and the numerator below 16384 too where it can
    // (300 dpi: 19200 / 16256). Above 16383 dpi: dpi / 254, the numerator
    // held to 65535. A dpi of 0 or below gives numerator 0, which the engine
    // refuses (the page then has no capture resolution).
    void computeResolution(JPM_DPM_Resolution& resolution) const;
    // Engine coders: MMR 3, JBIG2 8; JPEG 6, JPEG 2000 9.
    static long translateCoder(BitonalCoder coder);
    static long translateCoder(ImageCoder coder);
    // Engine quality 0..100 for the parameter's quality index and coder.
    int64_t foregroundQuality(CompressionParameter const& parameter) const;
    int64_t backgroundQuality(CompressionParameter const& parameter) const;

    // The engine handle, for reading back what was set; null before
    // createCompressHandle().
    JPM_Handle_Compress_S* compressHandle() const { return compressHandle_.get(); }

  private:
    void setProperty(long id, uint64_t value, char const* failure);

    PageRotation rotation_ = PageRotation::Rotate0;
    std::shared_ptr<Image> image_;
    CompressHandle compressHandle_;
    DocumentHandle document_;
    std::unique_ptr<std::stringstream> hiddenText_;
    // Kept so that a failed compression can give the page back its settings.
    CompressionParameter parameter_;
};

}  // namespace Kelvane::Mobile::detail
