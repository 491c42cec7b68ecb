/*
 * Keeps one scanned page in up to three forms, a decoded picture, an image file and a PDF page,
 * and makes the missing one when it is asked for. Unloading writes the picture to its file before
 * dropping it from memory, and reloading reads it back. fileCurrent_ tells whether the file holds
 * the present picture, and fileOwnership_ whether the page may overwrite or delete that file. The
 * accessors lock mutex_ and call the underscore helpers, which do not lock; a helper calling an
 * accessor would deadlock.
 */
#include "app/SessionPage.h"

#include <algorithm>
#include <cctype>

#include "app/AppCore.h"
#include "app/CompressionSdk.h"
#include "common/Exception.h"
#include "common/ResourceManager.h"
#include "imaging/Resize.h"

namespace Kelvane::Mobile::App {
namespace {

bool endsWithNoCase(std::string const& text, std::string const& ending) {
    // Keeps the backward comparison from running past the start of a shorter text. "SCAN.JPG"
    // against ".jpg" then compares G with g, P with p, J with j and the dots.
    if (text.size() < ending.size()) return false;
    return std::equal(ending.rbegin(), ending.rend(), text.rbegin(), [](char a, char b) {
        // tolower is undefined for negative values, which bytes of a non-ASCII name can be where
        // char is signed.
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

bool isJPEGName(std::string const& name) {
    return endsWithNoCase(name, ".jpg") || endsWithNoCase(name, ".jpeg");
}

std::string extensionFor(Colorspace colorspace) {
    return colorspace == Colorspace::Bitonal ? ".png" : ".jpg";
}

}  // namespace

SessionPage::SessionPage(std::shared_ptr<Image> image, AppCore* core, std::string fileName,
                         std::shared_ptr<CompressionParameter> parameter)
    : fileName_(std::move(fileName)),
      compressionParameter_(std::move(parameter)),
      resourceManager_(core->resourceManager()),
      core_(core) {
    if (!image) throw InvalidArgumentException("image is nullptr");
    // Must come before _createThumbnail, which uses the colour space taken here.
    _takeImage(std::move(image));
    // A given file is a stored page that already holds this picture.
    fileCurrent_ = !fileName_.empty();
    _createThumbnail(image_, core->configuration()->pageThumbnailSize());
}

// A null picture is passed on as null, so the constructor above reports it instead of a crash
// here.
SessionPage::SessionPage(std::shared_ptr<NativeImage> image, AppCore* core, std::string fileName,
                         std::shared_ptr<CompressionParameter> parameter)
    : SessionPage(image ? image->image() : nullptr, core, std::move(fileName),
                  std::move(parameter)) {}

// Builds a page from an existing PDF page. It owns the file named here from the start, so the file
// may be overwritten, or deleted for one with a fitting extension. The page ends up unloaded, with
// its picture in the file.
SessionPage::SessionPage(std::shared_ptr<Page> page, AppCore* core, std::string fileName,
                         std::shared_ptr<CompressionParameter> parameter)
    : fileName_(std::move(fileName)),
      fileOwnership_(true),
      compressionParameter_(std::move(parameter)),
      pdf_(std::move(page)),
      resourceManager_(core->resourceManager()),
      core_(core) {
    if (!pdf_) throw InvalidArgumentException("page is nullptr");
    std::shared_ptr<const Image> decoded = pdf_->image();
    if (!decoded) throw CompressionException("the page has no picture");
    std::shared_ptr<Image> picture = decoded->clone();
    _takeImage(picture);
    // Has to precede the reset of image_ below: _reload can only bring back what is in the file.
    _writeTempFile(true);
    _createThumbnail(picture, core->configuration()->pageThumbnailSize());
    image_.reset();
}

SessionPage::~SessionPage() {
    // After a save as images the savers turn ownership off, so the saved document's files outlive
    // the page.
    if (!fileOwnership_ || fileName_.empty()) return;
    try {
        if (resourceManager_->fileExists(fileName_, nullptr))
            resourceManager_->deleteFile(fileName_);
    } catch (Exception const&) {
        // The temporary folder is private; a file left there harms no one.
    }
}

std::shared_ptr<Image> SessionPage::image() {
    std::lock_guard<std::mutex> lock(mutex_);
    return _image();
}

std::shared_ptr<Page> SessionPage::pdf() {
    std::lock_guard<std::mutex> lock(mutex_);
    return _pdf();
}

std::shared_ptr<NativeImage> SessionPage::thumbnail() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A thumbnail kept in coded form is decoded again at each call, and gives null when that
    // fails.
    return thumbnail_.image();
}

void SessionPage::unload() {
    std::lock_guard<std::mutex> lock(mutex_);
    _unload();
}

// Reads the file even when a picture is loaded, and replaces that picture.
void SessionPage::reload() {
    std::lock_guard<std::mutex> lock(mutex_);
    _reload();
}

std::string SessionPage::getImageFileName() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Asking for the name can write the file and change the name, so that a saver gets a path with
    // the present picture in it. With no picture in memory the name is returned as it is, even if
    // its file is missing.
    _writeTempFile(false);
    return fileName_;
}

void SessionPage::setImageFileName(std::string const& fileName) {
    std::lock_guard<std::mutex> lock(mutex_);
    fileName_ = fileName;
    // Only the file's existence is tested; the caller vouches that it holds this page's picture.
    // The former file and the ownership are left to the caller too.
    fileCurrent_ = !fileName_.empty() && resourceManager_->fileExists(fileName_, nullptr);
}

void SessionPage::setFileOwnership(bool owned) {
    std::lock_guard<std::mutex> lock(mutex_);
    fileOwnership_ = owned;
}

bool SessionPage::getFileOwnership() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fileOwnership_;
}

bool SessionPage::fileIsCurrent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return _cacheFileExists();
}

bool SessionPage::isLoaded() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return image_ != nullptr;
}

Colorspace SessionPage::colorspace() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return colorspace_;
}

std::pair<int, int> SessionPage::resolution() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return resolution_;
}

bool SessionPage::isCompressed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pdf_ != nullptr;
}

void SessionPage::replaceImage(std::shared_ptr<Image> image) {
    if (!image) throw InvalidArgumentException("image is nullptr");
    std::lock_guard<std::mutex> lock(mutex_);
    // The PDF page was made from the old picture; the next pdf() builds one from the new.
    pdf_.reset();
    int size = core_->configuration()->pageThumbnailSize();
    // Keeps the size in use: a thumbnail of 150 by 200 gives 200. The configured size serves when
    // there is none.
    if (thumbnail_.longerSide() > 0) size = thumbnail_.longerSide();
    _takeImage(std::move(image));
    _createThumbnail(image_, size);
    // Forced, because fileCurrent_ may still be true for the old picture, and a later reload would
    // bring that one back.
    _writeTempFile(true);
}

// Deletes the owned file and returns a new name without storing it; the caller assigns it to
// fileName_. Takes no lock, as _writeTempFile calls it with mutex_ held.
std::string SessionPage::changeTempFilename(std::string const& newExtension) {
    if (fileOwnership_ && !fileName_.empty()) resourceManager_->deleteFile(fileName_);
    fileCurrent_ = false;
    return resourceManager_->generateTemporaryFilename(newExtension);
}

std::shared_ptr<Image> SessionPage::_image() {
    if (!image_) _reload();
    return image_;
}

std::shared_ptr<Page> SessionPage::_pdf() {
    if (pdf_) return pdf_;
    // A picture loaded just for this is dropped again afterwards, while one that was in memory
    // stays. compressionParameter_ must not be null here.
    bool reloaded = !image_;
    if (reloaded) _reload();
    pdf_ = CompressionSdk::current()->createPage(image_, *compressionParameter_);
    if (reloaded) image_.reset();
    return pdf_;
}

void SessionPage::_reload() {
    if (!_cacheFileExists())
        throw IOException("the page's picture is neither in memory nor in its file \"" + fileName_ +
                          "\"");
    std::shared_ptr<Image> loaded = Image::fromFile(fileName_);
    // The page's own resolution and colour space win over what the file yields, so a reloaded
    // picture matches the one unloaded. Unknown is not imposed.
    loaded->setResolution(resolution_.first, resolution_.second);
    if (loaded->colorspace() != colorspace_ && colorspace_ != Colorspace::Unknown)
        loaded->setColorspace(colorspace_);
    image_ = std::move(loaded);
}

void SessionPage::_unload() {
    // Written first, so that a save that throws leaves the picture in memory.
    _writeTempFile(false);
    image_.reset();
}

void SessionPage::_writeTempFile(bool force) {
    if (!image_) return;
    if (!force && _cacheFileExists()) return;
    if (!fileOwnership_) {
        // Never write over a file the page does not own (a stored document's
        // page): the picture goes to a temporary file of the page's own.
        fileName_.clear();
        fileOwnership_ = true;
    }
    // Keeps the extension in step with the colour space: a bitonal picture named "p.jpg" moves to
    // a new .png name, a colour one named "p.PNG" to a new .jpg name, and a colour one named
    // "p.jpeg" stays.
    if (fileName_.empty()) {
        fileName_ = resourceManager_->generateTemporaryFilename(extensionFor(colorspace_));
        fileOwnership_ = true;
    } else if (colorspace_ == Colorspace::Bitonal && isJPEGName(fileName_)) {
        fileName_ = changeTempFilename(".png");
    } else if (colorspace_ != Colorspace::Bitonal && endsWithNoCase(fileName_, ".png")) {
        fileName_ = changeTempFilename(".jpg");
    }
    image_->save(fileName_);
    fileCurrent_ = true;
}

bool SessionPage::_cacheFileExists() const {
    // The flag alone is not enough, since the file may have been deleted from outside since it was
    // written.
    return fileCurrent_ && !fileName_.empty() && resourceManager_->fileExists(fileName_, nullptr);
}

void SessionPage::_createThumbnail(std::shared_ptr<Image> const& image, int size) {
    // A configured size of zero or less would ask for a picture without pixels.
    if (size <= 0) size = 1;
    std::shared_ptr<Image> scaled = Image::newImage(size, size, colorspace_);
    Imaging::Resize(size, size, true).transformToOutput(image, scaled);
    thumbnail_ = PageThumbnail(NativeImageConverter::fromImage(scaled.get()));
}

void SessionPage::_takeImage(std::shared_ptr<Image> image) {
    image_ = std::move(image);
    // Copied out of the picture so that both can be answered while it is unloaded, and restored by
    // _reload.
    resolution_ = image_->resolution();
    colorspace_ = image_->colorspace();
}

}  // namespace Kelvane::Mobile::App
