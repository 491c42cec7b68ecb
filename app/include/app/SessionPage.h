// One page of a document session: the page picture, the file in the private
// temporary folder that backs it while it is out of memory, a thumbnail for
// the screens and, once made, its compressed page.
//
// The picture is dropped (unload) once it is written to the backing file and
// read back (reload) when needed. A page owns its backing file when the
// session made it; an owned file is deleted with the page. A page over a
// stored file (a document loaded for editing) never writes to that file: an
// edit moves the page to a file of its own first.
//
// Threads: every operation locks the page; image, load, unload, compression
// set-up and replacement are serialised.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "app/PageThumbnail.h"
#include "common/Image.h"
#include "common/NativeImage.h"
#include "sdk/CompressionParameter.h"
#include "sdk/Page.h"

namespace Kelvane::Mobile {
class ResourceManager;
}

namespace Kelvane::Mobile::App {

class AppCore;

class SessionPage {
  public:
    // A page over a picture in memory and the given file, which it does not
    // own (setFileOwnership) and, unowned, never writes: a stored file holds
    // the picture already. With an empty name the page reserves a temporary
    // file of its own when it first needs one. The thumbnail's longer side is
    // the core's page thumbnail size.
    SessionPage(std::shared_ptr<Image> image, AppCore* core, std::string fileName,
                std::shared_ptr<CompressionParameter> parameter);
    SessionPage(std::shared_ptr<NativeImage> image, AppCore* core, std::string fileName,
                std::shared_ptr<CompressionParameter> parameter);
    // A page over an already compressed page: its picture is decoded once,
    // written to fileName (which the page then owns) and shrunk to the
    // thumbnail, then dropped.
    SessionPage(std::shared_ptr<Page> page, AppCore* core, std::string fileName,
                std::shared_ptr<CompressionParameter> parameter);
    // Deletes the backing file when the page owns it; failures are ignored.
    virtual ~SessionPage();
    SessionPage(const SessionPage&) = delete;
    SessionPage& operator=(const SessionPage&) = delete;

    // The picture, read back from the backing file when unloaded.
    std::shared_ptr<Image> image();
    // The compressed page, made (not yet compressed) on first use.
    std::shared_ptr<Page> pdf();
    // A new picture each call (the page keeps its thumbnail coded).
    std::shared_ptr<NativeImage> thumbnail() const;

    // Writes the backing file when it does not hold the picture yet, then
    // drops the picture.
    void unload();
    void reload();
    // The backing file, written first when it does not hold the picture yet.
    std::string getImageFileName();
    void setImageFileName(std::string const& fileName);
    void setFileOwnership(bool owned);
    bool getFileOwnership() const;
    // The backing file holds the current picture.
    bool fileIsCurrent() const;
    // The picture is in memory.
    bool isLoaded() const;

    Colorspace colorspace() const;
    std::pair<int, int> resolution() const;
    bool isCompressed() const;

    // A new picture: the compressed page is dropped, the thumbnail remade at
    // the previous thumbnail's size and the backing file rewritten (".png"
    // for a bitonal picture, ".jpg" otherwise). A page over a stored file
    // gets a temporary file of its own first, so the stored file stays.
    void replaceImage(std::shared_ptr<Image> image);
    // Deletes the owned backing file and reserves a fresh temporary file with
    // the given extension (".png", ".jpg"), which it returns. A fresh name,
    // not the old one with another ending: that one may be another page's.
    std::string changeTempFilename(std::string const& newExtension);

  private:
    std::shared_ptr<Image> _image();
    std::shared_ptr<Page> _pdf();
    void _reload();
    void _unload();
    void _writeTempFile(bool force);
    bool _cacheFileExists() const;
    void _createThumbnail(std::shared_ptr<Image> const& image, int size);
    void _takeImage(std::shared_ptr<Image> image);

    std::pair<int, int> resolution_{300, 300};
    Colorspace colorspace_ = Colorspace::Unknown;
    mutable std::mutex mutex_;
    std::shared_ptr<Image> image_;
    std::string fileName_;
    bool fileOwnership_ = false;
    // The backing file holds the picture (a reserved file is empty until written).
    bool fileCurrent_ = false;
    std::shared_ptr<CompressionParameter> compressionParameter_;
    std::shared_ptr<Page> pdf_;
    PageThumbnail thumbnail_;
    ResourceManager* resourceManager_;
    AppCore* core_;
};

}  // namespace Kelvane::Mobile::App
