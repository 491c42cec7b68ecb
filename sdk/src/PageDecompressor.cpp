#include "sdk/detail/PageDecompressor.h"

#include <climits>
#include <cstring>

#include "common/Exception.h"
#include "common/LogService.h"
#include "sdk/detail/EngineCallbacks.h"
#include "sdk/detail/PDFLibUtil.h"

namespace Kelvane::Mobile::detail {

namespace {

constexpr unsigned char kWhite = 0xFF;
constexpr uint64_t kThousandths = 1000;

int toInt(uint64_t value) { return value > INT_MAX ? INT_MAX : static_cast<int>(value); }

// New pixels are not cleared; rows the engine never writes must not show
// whatever the allocation held.
void fillWhite(Image& image) {
    auto rowBytes = static_cast<size_t>(image.width()) * static_cast<size_t>(image.channels());
    for (int row = 0; row < image.height(); ++row)
        std::memset(image.data() + static_cast<size_t>(row) * image.rowStride(), kWhite, rowBytes);
}

}  // namespace

PageDecompressor::PageDecompressor(JPM_Handle_PDF_Document_S* handle, size_t pageIndex)
    : handle_(handle), pageIndex_(pageIndex) {}

std::shared_ptr<Image> PageDecompressor::operator()() {
    try {
        setActivePage();
        initDecompress();
        decompress();
    } catch (Exception const& e) {
        LogService::Log(e, "PageDecompressor", "operator()");
    }
    return std::move(image_);
}

void PageDecompressor::setActivePage() {
    long status = JPM_PDF_Document_Set_Page(handle_, pageIndex_);
    if (status != 0) throw Exception(errorMessage(status));
}

void PageDecompressor::initDecompress() {
    long engineColourspace = 0;
    uint64_t resolution = 0;
    uint64_t width = 0;
    uint64_t height = 0;
    long status = JPM_PDF_Document_Decompress_Page_Init(handle_, &engineColourspace, &resolution,
                                                        &width, &height);
    if (status != 0) throw Exception(errorMessage(status));
    Colorspace colorspace = PDFLibUtil::translateColorspace(engineColourspace);
    if (colorspace == Colorspace::Unknown)
        throw Exception("Decompress failed. Unsupported colorspace");
    if (width == 0 || height == 0 || width > INT_MAX || height > INT_MAX)
        throw Exception("Decompress failed. Unsupported page size");
    auto image = Image::newImage(static_cast<int>(width), static_cast<int>(height), colorspace);
    fillWhite(*image);
    int dpi = toInt(resolution / kThousandths);
    image->setResolution(dpi, dpi);
    image_ = std::move(image);
}

void PageDecompressor::decompress() {
    long status =
        JPM_PDF_Document_Decompress_Page(handle_, Mobile_ImageOutputCallback, image_.get());
    if (status != 0) throw Exception(errorMessage(status));
    image_->detectBitonal();
}

}  // namespace Kelvane::Mobile::detail
