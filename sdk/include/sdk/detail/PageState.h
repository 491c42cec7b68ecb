// What a page can do at a given moment. A PDFLibPage owns exactly one state
// object and swaps it, under the page mutex, as the page moves from
// uncompressed to compressing, compressed and into a document. Every call on
// a state object is made under that mutex, except CompressingState::compress().
#pragma once

#include <memory>
#include <sstream>

#include "common/Image.h"
#include "sdk/Types.h"

namespace Kelvane::Mobile::detail {

class PageState {
  public:
    virtual ~PageState() = default;

    virtual PageRotation rotation() const = 0;
    virtual void setRotation(PageRotation rotation) = 0;
    // Takes over a stream holding hidden-text XML (XMLResultTransformation).
    virtual void setHiddenText(std::unique_ptr<std::stringstream> hiddenText) = 0;
    // The page image; compressed states decode it when nobody holds it.
    virtual std::shared_ptr<const Image> image() const = 0;
};

}  // namespace Kelvane::Mobile::detail
