// Entries of one file: a PDF or a single image.
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

#include "app/AppCore.h"
#include "app/CompressionSdk.h"
#include "app/DocumentName.h"
#include "app/ListEntry.h"
#include "common/Exception.h"
#include "common/Image.h"
#include "list/DocumentsFolderClaim.h"
#include "list/NoReplaceRename.h"
#include "sdk/Document.h"

namespace Kelvane::Mobile::App {

namespace {

// Guards the loader slot below, because setLoader may run on one thread while document() reads the
// slot on another.
std::mutex loaderMutex;
// The slot is built on first use, so it exists even for a caller that runs during static
// initialisation. Callers hold loaderMutex while they touch the reference.
PDFEntry::Loader& loader() {
    static PDFEntry::Loader installed;
    return installed;
}

// The extension comes back with its dot and its case: "/docs/Scan.v2.PDF" gives ".PDF". A dot
// before the last slash belongs to a folder, so "/docs.old/Scan" gives "".
std::string extensionOf(const std::string& path) {
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return path.substr(dot);
}

}  // namespace

FileEntry::FileEntry(const std::string& path, AppCore* core) : ListEntry(path, core) {
    FileEntry::getFileProperties();
}

// A failed lookup does not throw: getFileInfo logs it and hands back a default FileInfo, whose
// values are then stored. The creation date shown is really the time of the last modification.
void FileEntry::getFileProperties() {
    FileInfo info = getFileInfo(path());
    setCreationDate(static_cast<long>(info.modificationTime));
    // The size is kept as an int, so a file of 3 GB is reported as 2147483647 bytes instead of
    // wrapping to a negative number.
    setFileSize(info.size > INT_MAX ? INT_MAX : static_cast<int>(info.size));
}

// An empty result means that delete and rename may go on; otherwise it is the middle part of their
// error message. stat follows links, so a link to a regular file passes.
std::string FileEntry::notTheKindNamed() const {
    struct stat info {};
    // Gone, or a link that leads nowhere: nothing but the name to remove.
    if (::stat(path().c_str(), &info) != 0 || S_ISREG(info.st_mode)) return "";
    const std::string type = mimeType();
    const std::string kind = type == "application/pdf" ? "a PDF file"
                             : type == "image/png"     ? "a PNG image"
                                                       : "a JPEG image";
    // The stat above described what a link leads to; lstat looks at the link itself, here just to
    // word the message.
    struct stat link {};
    const bool isLink = ::lstat(path().c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    if (S_ISDIR(info.st_mode))
        return std::string(isLink ? "it is a symbolic link to a folder" : "it is a folder") +
               ", not " + kind;
    return "it is not a regular file, so not " + kind;
}

// The file goes before its record and thumbnail, so a refused or failed removal throws with both
// still in place. When the file is already gone, what is left of its metadata is still cleared.
void FileEntry::deleteDocument() {
    detail::DocumentsFolderClaim hold(documentsFolder());
    const std::string p = path();
    if (fileVersionOf(p).exists()) {
        checkDocumentInside(p);
        if (std::string problem = notTheKindNamed(); !problem.empty())
            throw IOException("failed to delete document " + p + ": " + problem +
                              "; nothing was removed");
        // A removal that did not happen is not reported as one.
        removeDocumentFile(p, p);
    }
    deleteMetaData();
}

void FileEntry::rename(const std::string& newName) {
    detail::DocumentsFolderClaim hold(documentsFolder());
    checkDocumentName(newName);
    const std::string from = path();
    if (std::string problem = notTheKindNamed(); !problem.empty())
        throw IOException("cannot rename " + from + ": " + problem + "; nothing was moved");
    const std::string folder = documentsFolder();
    // The extension is carried over, so newName comes without one: "Scan.pdf" renamed to "Bill"
    // becomes "Bill.pdf", while "Bill.pdf" would become "Bill.pdf.pdf".
    const std::string target = folder + "/" + newName + extensionOf(from);
    checkInsideFolder(from, folder);
    checkInsideFolder(target, folder);
    int error = detail::renameNoReplace(from, target);
    // Leaving before setPath keeps the entry, its record and its thumbnail on the old path, where
    // the file still is.
    if (error == EEXIST) return;  // a taken name is kept, silently
    if (error != 0)
        throw IOException("failed to rename " + from + " to " + target + ": " +
                          std::strerror(error));
    // The new path must be set first: moveMetaDataFrom derives both the new thumbnail name and the
    // new cache key from path().
    setPath(target);
    moveMetaDataFrom(from);
}

PDFEntry::PDFEntry(const std::string& path, AppCore* core) : FileEntry(path, core) {}

std::string PDFEntry::mimeType() const { return "application/pdf"; }

// The creator must match one of the supported names exactly, letter case included. The document is
// passed through unchanged or the call throws.
std::shared_ptr<Document> PDFEntry::accept(std::shared_ptr<Document> document) {
    const std::string& creator = document->properties().creator;
    for (const char* supported : SupportedCreatorApps)
        if (creator == supported) return document;
    throw Exception(kUnsupportedPdfMessage);
}

void PDFEntry::setLoader(Loader l) {
    std::lock_guard<std::mutex> lock(loaderMutex);
    loader() = std::move(l);
}

// The loader is copied under the lock and called after its release, so a slow load does not hold
// up setLoader and a loader that calls setLoader does not deadlock.
std::shared_ptr<Document> PDFEntry::document() const {
    Loader load;
    {
        std::lock_guard<std::mutex> lock(loaderMutex);
        load = loader();
    }
    // The factories sessions use too, so a stand-in SDK reaches both.
    return accept(load ? load(path()) : CompressionSdk::current()->loadDocument(path()));
}

void PDFEntry::generateMetaData() {
    try {
        generateMetaData(document());
    } catch (const Exception&) {
        // unreadable or foreign: the entry keeps what it had
    }
}

// The page count is stored even when the first page has no image; the thumbnail then stays as it
// was.
void PDFEntry::generateMetaData(std::shared_ptr<Document> document) {
    const size_t pages = document->pageCount();
    setPageCount(pages > INT_MAX ? INT_MAX : static_cast<int>(pages));
    if (pages > 0) {
        std::shared_ptr<const Image> first = document->page(0)->image();
        // The scaling takes an image it may change, while the page hands out a const one, hence
        // the clone.
        if (first) saveThumbnailAndStoreFilename(scaleToThumbnailSize(first->clone()));
    }
    metaDataUpdateFinished();
}

// setPageCount also writes the cache record. The base constructor has already read the cached
// thumbnail name by then, so the rewritten record keeps it.
ImageEntry::ImageEntry(const std::string& path, AppCore* core) : FileEntry(path, core) {
    setPageCount(1);
}

// Judged by the name's ending in any letter case, not by the content; another ending gives "".
std::string ImageEntry::mimeType() const {
    const std::string p = path();
    if (hasSuffixIgnoringCase(p, ".png")) return "image/png";
    if (isJPEG(p)) return "image/jpeg";
    return "";
}

std::shared_ptr<Image> ImageEntry::image() const { return Image::fromFile(path()); }

void ImageEntry::generateMetaData() {
    try {
        saveThumbnailAndStoreFilename(scaleToThumbnailSize(image()));
        metaDataUpdateFinished();
    } catch (const Exception&) {
        // unreadable: the entry keeps what it had
    }
}

}  // namespace Kelvane::Mobile::App
