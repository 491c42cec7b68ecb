// A page of a scanned document: an image with its compression settings that
// compresses itself once, on a thread of its own, and later lives inside a
// Document. Always held by std::shared_ptr; safe to use from several threads
// (a page locks itself).
#pragma once

#include <future>
#include <memory>

#include "common/Image.h"
#include "sdk/CompressionParameter.h"
#include "sdk/OCRResult.h"
#include "sdk/Types.h"

namespace Kelvane::Mobile {

class Document;

class Page : public std::enable_shared_from_this<Page> {
  public:
    virtual ~Page() = default;

    // Makes sure the page is compressed, starting the compression or waiting
    // for a running one. A failure is not reported here: it shows when the
    // page is needed compressed (inserting it into a document throws), and
    // through the future of compressAsync().
    virtual void compress() = 0;
    // Nothing to finish: the extra mask output is not supported.
    virtual void closeExtraMaskOutput() = 0;
    // Starts the compression on a thread of its own and returns its future,
    // whose get() rethrows a failure. An invalid future when the compression
    // had already been started or done (or the page lies in a document).
    virtual std::future<void> compressAsync() = 0;
    // Read without locking; Compressed also for a page inside a document.
    virtual CompressionState compressionState() const = 0;
    virtual PageRotation rotation() const = 0;
    virtual void setRotation(PageRotation rotation) = 0;
    // The document holding the page, or empty.
    virtual std::shared_ptr<Document> document() const = 0;
    // The page image; a compressed page decodes it when nobody holds it any
    // more (empty, or partly drawn, when decoding fails; the failure is logged).
    virtual std::shared_ptr<const Image> image() const = 0;
    // Attaches an invisible text layer; before or during the compression it
    // waits and is added when the compression ends.
    virtual void setHiddenText(OCRResult const& result) = 0;

    // A new uncompressed page sharing `image` and holding a copy of
    // `parameter`. Throws InvalidArgumentException "image is nullptr".
    static std::shared_ptr<Page> Create(std::shared_ptr<Image> image,
                                        CompressionParameter const& parameter);
};

}  // namespace Kelvane::Mobile
