/*
 * Turns a page's image and parameters into an engine document. Construction takes image, text,
 * rotation and parameters from an UncompressedState, opens an engine handle and configures it, so
 * refused settings surface there and not in compress(). compress() then lets the engine pull the
 * image through Mobile_ImageInputCallback and keeps the result in document_. Text and rotation
 * play no part in the compression; they are only carried along, either to the CompressedState that
 * detaches the document or back through uncompressedState().
 */
#include "sdk/detail/CompressingState.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "common/Exception.h"
#include "common/LogService.h"
#include "sdk/detail/PDFLibError.h"
#include "sdk/detail/PDFLibUtil.h"
#include "sdk/detail/QualityTables.h"

namespace Kelvane::Mobile::detail {

namespace {

constexpr long kSegmentationBitonal = 3;
constexpr long kSegmentationColour = 2;
constexpr long kEngineMMR = 3;
constexpr long kEngineJBIG2 = 8;
constexpr long kEngineJPEG = 6;
constexpr long kEngineJPEG2000 = 9;
constexpr int kFractionLimit = 16383;  // numerator and denominator stay below 16384
constexpr int kMetresPerInchTimes10000 = 254;
constexpr int kResolutionExponent = 4;
constexpr double kNumeratorMax = 65535;  // the engine keeps 16-bit fields

// The quality tables hold 11 entries; the parameter's setters clamp to them.
size_t qualityIndex(int quality) { return static_cast<size_t>(std::clamp(quality, 0, 10)); }

// One axis of computeResolution.
void pixelsPerMetre(int dpi, uint16_t& numerator, uint16_t& denominator, int8_t& exponent) {
    // Pixels per metre are dpi / 0.0254, stored as numerator / denominator times 10^4. Doubling
    // both parts keeps the ratio and adds precision for rounding. For 300 dpi the loop doubles six
    // times to scale 64, giving 19200 / 16256 x 10^4, about 11811 pixels per metre. Above 16383
    // dpi the scale stays 1 and the denominator is 254.
    double scale = 1;
    double n = dpi;
    if (dpi <= kFractionLimit) {
        do {
            // Tested before doubling, so the last scale that passes is 64 and the largest
            // denominator is 254 x 128 = 32512, which fits 16 bits. At 72 dpi this check ends the
            // loop, with 9216 / 32512.
            if (kMetresPerInchTimes10000 * scale > kFractionLimit) break;
            scale *= 2;
            n *= 2;
        } while (n < kFractionLimit + 1);
    }
    // Zero or negative dpi gives numerator 0 while the denominator stays nonzero. The cap must
    // come before the cast, because converting a double outside the 16-bit range is undefined.
    double rounded = dpi > 0 ? std::min(std::trunc(n + 0.5), kNumeratorMax) : 0;
    numerator = static_cast<uint16_t>(rounded);
    denominator = static_cast<uint16_t>(kMetresPerInchTimes10000 * scale);
    exponent = kResolutionExponent;
}

}  // namespace

CompressingState::CompressingState(UncompressedState& from)
    : rotation_(from.rotation()),
      image_(from.pageImage()),
      hiddenText_(from.detachHiddenText()),
      parameter_(from.parameter()) {
    try {
        // The handle has to exist before setup(), which stores every setting on it.
        createCompressHandle();
        setup(parameter_);
    } catch (...) {
        // The page keeps `from` as its state: it must still hold the text.
        from.setHiddenText(std::move(hiddenText_));
        throw;
    }
}

// The explicit resets fix the order, the document before the handle that produced it, whatever
// order the members are declared in. If the document was already detached, the first reset does
// nothing.
CompressingState::~CompressingState() {
    document_.reset();
    compressHandle_.reset();
}

void CompressingState::setHiddenText(std::unique_ptr<std::stringstream> hiddenText) {
    hiddenText_ = std::move(hiddenText);
}

std::unique_ptr<std::stringstream> CompressingState::detachHiddenText() {
    return std::move(hiddenText_);
}

// Leaves document_ empty, so a second call, or one before a successful compress(), yields a null
// handle, which the CompressedState constructor rejects with an exception.
DocumentHandle CompressingState::detachDocument() { return std::move(document_); }

// Moves the hidden text into the new state, so this object has none afterwards and a second call
// would build a state without text.
std::unique_ptr<UncompressedState> CompressingState::uncompressedState() {
    return std::make_unique<UncompressedState>(image_, parameter_, rotation_,
                                               std::move(hiddenText_));
}

void CompressingState::compress() {
    LogService::Debug("CompressingState::compress() BEGIN");
    JPM_Handle_PDF_Document_S* result = nullptr;
    long status = JPM_PDF_Compress_Page(compressHandle_.get(), Mobile_ImageInputCallback,
                                        image_.get(), nullptr, nullptr, &result);
    // Ownership is taken before the status is looked at, so a document the engine returned along
    // with an error is released by the reset below instead of leaking.
    document_.reset(result);
    if (status != 0) {
        document_.reset();
        // The number first, as callers know it; the status's name after it.
        std::string text = "Failed to compress page: " + std::to_string(status);
        // A status without a known name is reported by its number alone.
        if (const char* name = compressStatusName(status)) text += std::string(" (") + name + ")";
        LogService::Error(text);
        throw CompressionException(text);
    }
    LogService::Debug("CompressingState::compress() END");
}

void CompressingState::createCompressHandle() {
    JPM_Handle_Compress_S* handle = nullptr;
    long status = JPM_Compress_Start(&handle, Mobile_AllocCallback, nullptr, Mobile_FreeCallback,
                                     nullptr, nullptr, nullptr);
    if (status != 0) {
        // Start may fail and still hand back a handle; this local owner ends it when the exception
        // leaves the block. A null handle is ignored by the deleter.
        CompressHandle discarded(handle);
        LogService::Error("JPM_Compress_Start failed");
        throw Exception(compressFailure("Failed to create compression object", status));
    }
    compressHandle_.reset(handle);
}

void CompressingState::setup(CompressionParameter const& parameter) {
    setupImageParameter(parameter);
    setupCoderParameter(parameter);
    setupPageParameter(parameter);
}

// A nonzero status becomes a CompressionException that begins with the caller's failure text.
// During construction this abandons the new state and returns the hidden text to the old one.
void CompressingState::setProperty(long id, uint64_t value, char const* failure) {
    if (long status = JPM_Compress_Set_Property(compressHandle_.get(), id, value))
        throw CompressionException(compressFailure(failure, status));
}

void CompressingState::setupImageParameter(CompressionParameter const& parameter) {
    Image const& image = *image_;
    // Negative values are raised to 0 before the cast, since -1 would otherwise turn into 2^64 -
    // 1. Whether 0 is acceptable is left to the engine, whose refusal raises the given message.
    setProperty(JPM_COMPRESS_PROP_WIDTH, static_cast<uint64_t>(std::max(image.width(), 0)),
                "Invalid page width");
    setProperty(JPM_COMPRESS_PROP_HEIGHT, static_cast<uint64_t>(std::max(image.height(), 0)),
                "Invalid page height");
    setProperty(JPM_COMPRESS_PROP_BITS, static_cast<uint64_t>(std::max(image.bitsPerChannel(), 0)),
                "Invalid bits per sample");
    setProperty(JPM_COMPRESS_PROP_COLOURSPACE,
                static_cast<uint64_t>(PDFLibUtil::translate(image.colorspace())),
                "Invalid color space");
    if (parameter.extraMaskOutput())
        throw CompressionException(
            "selected extraMaskOutput option not supported due disabled TIFF support");
    JPM_DPM_Resolution resolution{};
    computeResolution(resolution);
    JPM_Compress_Set_Resolution(compressHandle_.get(), &resolution, JPM_RESOLUTION_CAPTURE);
}

void CompressingState::computeResolution(JPM_DPM_Resolution& resolution) const {
    // Each axis is converted on its own, so scans with different horizontal and vertical dpi keep
    // both values.
    auto [horizontal, vertical] = image_->resolution();
    pixelsPerMetre(horizontal, resolution.horizontal_numerator, resolution.horizontal_denominator,
                   resolution.horizontal_exponent);
    pixelsPerMetre(vertical, resolution.vertical_numerator, resolution.vertical_denominator,
                   resolution.vertical_exponent);
}

// Only the segmentation mode depends on the image being bitonal. Mask, foreground and background
// coders are all sent in either case, along with their qualities.
void CompressingState::setupCoderParameter(CompressionParameter const& parameter) {
    bool bitonal = image_->colorspace() == Colorspace::Bitonal;
    setProperty(JPM_COMPRESS_PROP_SEGMENTATION_MODE,
                bitonal ? kSegmentationBitonal : kSegmentationColour, "Invalid segmentation mode");
    setProperty(JPM_COMPRESS_PROP_MASK_CODER,
                static_cast<uint64_t>(translateCoder(parameter.bitonalCoder())),
                "Invald bitonal coder");
    setProperty(JPM_COMPRESS_PROP_FOREGROUND_CODER,
                static_cast<uint64_t>(translateCoder(parameter.foregroundCoder())),
                "Invalid foreground coder");
    setProperty(JPM_COMPRESS_PROP_BACKGROUND_CODER,
                static_cast<uint64_t>(translateCoder(parameter.backgroundCoder())),
                "Invalid background coder");
    setProperty(JPM_COMPRESS_PROP_FOREGROUND_QUALITY,
                static_cast<uint64_t>(foregroundQuality(parameter)), "Invalid foreground quality");
    setProperty(JPM_COMPRESS_PROP_BACKGROUND_QUALITY,
                static_cast<uint64_t>(backgroundQuality(parameter)), "Invalid background quality");
    // The setting selects a table entry and is not sent itself. The index is clamped again here,
    // so 12 would read entry 10 and -3 entry 0.
    setProperty(
        JPM_COMPRESS_PROP_FOREGROUND_FACTOR,
        static_cast<uint64_t>(
            SEGMENTATION_FG_SAMPLE[qualityIndex(parameter.segmentationForegroundQuality())]),
        "Failed to set foreground segmentation samples");
    setProperty(
        JPM_COMPRESS_PROP_BACKGROUND_FACTOR,
        static_cast<uint64_t>(
            SEGMENTATION_BG_SAMPLE[qualityIndex(parameter.segmentationBackgroundQuality())]),
        "Failed to set background segmentation samples");
    LogService::Debug("Text sensitivity = " + std::to_string(parameter.textSensitivity()));
    // A negative sensitivity must not wrap into a huge value the engine might take.
    setProperty(JPM_COMPRESS_PROP_TEXT_SENSITIVITY,
                parameter.textSensitivity() < 0
                    ? UINT64_MAX
                    : static_cast<uint64_t>(parameter.textSensitivity()),
                "Failed to set text sensitivity");
    setProperty(JPM_COMPRESS_PROP_JBIG2_MATCHING, 0, "Failed to disable symbol matching");
    int lossless = parameter.losslessJBIG2() ? 1 : 0;
    LogService::Debug("lossless JBIG = " + std::to_string(lossless));
    // The engine's flag has the opposite sense of the parameter: losslessJBIG2() true sends 0,
    // false sends 1.
    setProperty(JPM_COMPRESS_PROP_JBIG2_LOSSY, lossless ? 0 : 1, "Failed to set lossless jbig2");
}

void CompressingState::setupPageParameter(CompressionParameter const& parameter) {
    long conformance = PDFLibUtil::translate(parameter.version());
    if (long status = JPM_PDF_Compress_Set_PDF_A_Conform_Ex(compressHandle_.get(), conformance))
        throw CompressionException(compressFailure("Invalid parameter for version", status));
    LogService::Debug("layered page = " + std::to_string(parameter.layered() ? 1 : 0));
    // These two properties are touched only for a layered page; otherwise the handle keeps the
    // values it started with.
    if (parameter.layered()) {
        JPM_Compress_Set_Property(compressHandle_.get(), JPM_COMPRESS_PROP_OC_BACKGROUND, 1);
        JPM_Compress_Set_Property(compressHandle_.get(), JPM_COMPRESS_PROP_OC_TEXT_COLOUR, 1);
    }
}

// The switch has no default, so compilers can warn when a new enumerator is not handled. A value
// outside the enum reaches the throw, which happens while setProperty's arguments are evaluated,
// so the engine never sees it.
long CompressingState::translateCoder(BitonalCoder coder) {
    switch (coder) {
        case BitonalCoder::MMR:
            LogService::Debug("translateCoder = cJPM_Coder_T6___MMR");
            return kEngineMMR;
        case BitonalCoder::JBIG2:
            LogService::Debug("translateCoder = cJPM_Coder_T88__JBIG_2");
            return kEngineJBIG2;
    }
    throw Exception("invalid bitonal coder");
}

long CompressingState::translateCoder(ImageCoder coder) {
    switch (coder) {
        case ImageCoder::JPEG:
            LogService::Debug("translateCoder = cJPM_Coder_T81__JPEG");
            return kEngineJPEG;
        case ImageCoder::JPEG2000:
            LogService::Debug("translateCoder = cJPM_Coder_T800_JPEG_2000");
            return kEngineJPEG2000;
    }
    throw Exception("invalid coder");
}

// The same 0 to 10 setting is looked up in a different table per coder, so changing the coder can
// change the number sent even when the quality stays the same.
int64_t CompressingState::foregroundQuality(CompressionParameter const& parameter) const {
    int quality = parameter.foregroundQuality();
    LogService::Debug("foreground quality = " + std::to_string(quality));
    size_t index = qualityIndex(quality);
    return parameter.foregroundCoder() == ImageCoder::JPEG2000 ? JP2_FG_QUALITY[index]
                                                               : JPEG_FG_QUALITY[index];
}

// Follows the background coder, independently of the foreground's, so one page may use the JPEG
// table for one layer and the JPEG 2000 table for the other.
int64_t CompressingState::backgroundQuality(CompressionParameter const& parameter) const {
    int quality = parameter.backgroundQuality();
    LogService::Debug("background quality = " + std::to_string(quality));
    size_t index = qualityIndex(quality);
    return parameter.backgroundCoder() == ImageCoder::JPEG2000 ? JP2_BG_QUALITY[index]
                                                               : JPEG_BG_QUALITY[index];
}

}  // namespace Kelvane::Mobile::detail
