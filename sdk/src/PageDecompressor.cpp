/*
 * Renders one page of an open PDF document into an Image. The steps run in a fixed order on the
 * same handle: select the page, ask for its size and colour space and allocate the image, then let
 * the engine deliver the pixels through a callback. A failing step throws, and operator() logs
 * that instead of passing it on, so callers have to look at the returned pointer.
 */
#include "sdk/detail/PageDecompressor.h"

#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include "common/Exception.h"
#include "common/LogService.h"
#include "sdk/detail/EngineCallbacks.h"
#include "sdk/detail/PDFLibUtil.h"

namespace Kelvane::Mobile::detail {

namespace {

constexpr unsigned char kWhite = 0xFF;
constexpr uint64_t kThousandths = 1000;

// Clamps where a plain cast could turn negative: 3000000000 becomes INT_MAX.
int toInt(uint64_t value) { return value > INT_MAX ? INT_MAX : static_cast<int>(value); }

// New pixels are not cleared; rows the engine never writes must not show
// whatever the allocation held.
void fillWhite(Image& image) {
    // Counts one byte per channel and leaves out any padding up to the row stride.
    auto rowBytes = static_cast<size_t>(image.width()) * static_cast<size_t>(image.channels());
    for (int row = 0; row < image.height(); ++row)
        std::memset(image.data() + static_cast<size_t>(row) * image.rowStride(), kWhite, rowBytes);
}

}  // namespace

PageDecompressor::PageDecompressor(JPM_Handle_PDF_Document_S* handle, size_t pageIndex,
                                   std::string source, std::string* heard)
    : handle_(handle), pageIndex_(pageIndex), source_(std::move(source)), heard_(heard) {}

std::shared_ptr<Image> PageDecompressor::operator()() {
    try {
        setActivePage();
        initDecompress();
        decompress();
    } catch (Exception const& e) {
        LogService::Log(e, "PageDecompressor", "operator()");
    }
    // Null if a step failed before the image was stored. If only decompress() failed, the image
    // still comes back, white where no rows arrived.
    return std::move(image_);
}

void PageDecompressor::listen() const {
    // Emptied before each engine call, so text found after a failure cannot stem from an earlier
    // call.
    if (heard_ != nullptr) heard_->clear();
}

std::string PageDecompressor::place() const {
    // Index 0 reads as "page 1". SIZE_MAX is kept as an index because adding 1 would wrap to 0.
    std::string page = pageIndex_ < SIZE_MAX ? "page " + std::to_string(pageIndex_ + 1)
                                             : "page index " + std::to_string(pageIndex_);
    return source_.empty() ? page : source_ + ", " + page;
}

// errorMessage's text already holds the status by number and name.
std::string PageDecompressor::failure(long status) const {
    std::string text = errorMessage(status) + ": " + place();
    if (heard_ != nullptr && !heard_->empty()) text += ": " + *heard_;
    return text;
}

void PageDecompressor::setActivePage() {
    listen();
    long status = JPM_PDF_Document_Set_Page(handle_, pageIndex_);
    if (status != 0) throw Exception(failure(status));
}

void PageDecompressor::initDecompress() {
    long engineColourspace = 0;
    uint64_t resolution = 0;
    uint64_t width = 0;
    uint64_t height = 0;
    listen();
    long status = JPM_PDF_Document_Decompress_Page_Init(handle_, &engineColourspace, &resolution,
                                                        &width, &height);
    if (status != 0) throw Exception(failure(status));
    Colorspace colorspace = PDFLibUtil::translateColorspace(engineColourspace);
    if (colorspace == Colorspace::Unknown)
        throw Exception("Decompress failed. Unsupported colorspace: " + place());
    // The image takes int sizes, so larger values must be refused before the casts below.
    if (width == 0 || height == 0 || width > INT_MAX || height > INT_MAX)
        throw Exception("Decompress failed. Unsupported page size: " + place());
    auto image = Image::newImage(static_cast<int>(width), static_cast<int>(height), colorspace);
    fillWhite(*image);
    // The engine's value is in thousandths and the fraction is dropped: 72500 gives 72.
    int dpi = toInt(resolution / kThousandths);
    image->setResolution(dpi, dpi);
    // Stored last, so an exception further up leaves image_ null.
    image_ = std::move(image);
}

void PageDecompressor::decompress() {
    listen();
    long status =
        JPM_PDF_Document_Decompress_Page(handle_, Mobile_ImageOutputCallback, image_.get());
    if (status != 0) throw Exception(failure(status));
    // Reached only after the engine reports success, so a partly filled image is not examined.
    image_->detectBitonal();
}

}  // namespace Kelvane::Mobile::detail
