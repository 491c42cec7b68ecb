// Renders one page of an engine PDF document into a new Image. Failures do
// not throw: each is logged as one Error line ("Failure in
// PageDecompressor::operator() - ..."), and the caller gets no image (the
// failure came before the page size was known) or the partly decoded one.
// A partly decoded image is white where the engine wrote no rows.
//
// Runs on the caller's thread; the engine document must not be used by
// another thread meanwhile. Its current page is `pageIndex` afterwards.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "common/Image.h"
#include "mrc/handles.h"

namespace Kelvane::Mobile::detail {

class PageDecompressor {
  public:
    // `handle` is not owned and must outlive the call. `source`, the file the
    // document was loaded from (may be empty), and `heard`, the last error
    // the library told of it (may be null; cleared before each engine call),
    // go into the failure text.
    PageDecompressor(JPM_Handle_PDF_Document_S* handle, size_t pageIndex, std::string source = {},
                     std::string* heard = nullptr);

    // Decodes the page once. The image's resolution is the engine's
    // (thousandths of a dpi) over 1000, truncated, on both axes; a page
    // holding only black and white comes back Bitonal.
    std::shared_ptr<Image> operator()();

  private:
    // Each throws Exception "PDFLib error (<status>): NAME: SOURCE, page N"
    // when the engine fails, then ": REASON" when one was told;
    // initDecompress() "Decompress failed. Unsupported colorspace: SOURCE,
    // page N" for a page neither bitonal, grey nor RGB.
    void setActivePage();
    void initDecompress();
    void decompress();
    // Clears what the library told before, so a failure's reason is its own.
    void listen() const;
    std::string place() const;
    std::string failure(long status) const;

    JPM_Handle_PDF_Document_S* handle_;
    size_t pageIndex_;
    std::string source_;
    std::string* heard_;
    std::shared_ptr<Image> image_;
};

}  // namespace Kelvane::Mobile::detail
