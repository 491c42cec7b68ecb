// A photograph or page image as the commands that take one read it: PNG and
// JPEG as the platform reads them, a scanner's TIFF, as `scan` reads it, and
// PNM, as the codec commands read and write it.
#pragma once

#include <memory>
#include <string>

#include "common/Image.h"
#include "common/ImageFileFacts.h"
#include "platform/PlatformImage.h"

namespace paperon::tools {

// The image in `path`, or null with `*error` saying why in a sentence that
// names the file.
// A resolution the file states outside the range that is taken is warned of
// on standard error with the resolution used instead.
std::shared_ptr<Kelvane::Mobile::Image> ReadPhoto(const std::string& path, std::string* error);

// The pictures a photo file holds: a multi-page TIFF's pages, 1 for any
// other file; 0 with `*error` saying why when it cannot be read.
int PhotoPageCount(const std::string& path, std::string* error);

// How messages name page `page` (from 0) of a photo of `pages` pages: the
// path alone for a photo of one page.
std::string PhotoPageName(const std::string& path, int page, int pages);

// One photo file's pages as `scan` hands them to the image processor, the
// file read once for all of them: each page upright, transparent parts laid on
// white paper as a viewer shows them, a black-and-white page bitonal, at the
// resolution the file states for that page (warned of as ReadPhoto does when
// it is not taken; x and y swapped on a page turned a quarter). Pages are
// asked for in their order; the file is let go once its last page is read.
class ScanPhoto {
  public:
    explicit ScanPhoto(std::string path);
    ~ScanPhoto();
    ScanPhoto(const ScanPhoto&) = delete;
    ScanPhoto& operator=(const ScanPhoto&) = delete;

    // As PhotoPageCount.
    int pages(std::string* error);
    // Page `page` (from 0); empty with `*error` saying why, without the file's name.
    paperon::platform::PlatformImage read(int page, std::string* error);

  private:
    std::string path_;
    std::unique_ptr<paperon::platform::ImageFilePages> file_;
    Kelvane::Mobile::TiffDirectoryWalk walk_;
    int pages_ = 0;
};

}  // namespace paperon::tools
