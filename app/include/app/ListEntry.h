// List entries: one saved document of the documents folder each, a PDF file,
// a single image file, or an image series (a folder of page images). An entry
// carries the path, size, date, page count and thumbnail path; it takes count
// and thumbnail from the metadata cache when made and writes them back when
// they change. generateMetaData() reads the document, counts its pages and
// writes its thumbnail into the thumbnails folder ("<file name>_thumb.jpg",
// "<folder name>_thumb.png" for a series, longer side 192; a name too long
// for that keeps its start and a hash of the whole), with the document's
// read and write permissions.
//
// Held through std::shared_ptr by the document list, sessions and bridge
// objects; destroying an entry touches no file.
//
// Safety: rename checks the new name with the document-name validator and
// moves with a rename that never replaces (a taken name is kept, nothing is
// overwritten); delete and rename act only on paths inside the documents
// folder, thumbnails only inside the thumbnails folder. Delete removes only
// the document's own files, never a tree: a series' page images, a file's
// file; what else is there is the user's.
//
// Threads: generateMetaData() runs on the task queue's worker, the rest on the
// main thread. The entry's mutex guards path and thumbnail path: path() hands
// out a copy taken under it, so a rename on the main thread never tears a read
// on the worker. Page count, size and date are atomics. The entry never calls
// the cache while holding its own mutex (lock order: cache, then entry).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/ResourceManager.h"

namespace Kelvane::Mobile {
class Document;
class Image;
}  // namespace Kelvane::Mobile

namespace Kelvane::Mobile::App {

class AppCore;

// Creator texts of the PDF files accepted as the system's own, compared byte
// for byte.
extern const char* const SupportedCreatorApps[3];
// The refusal of a PDF of another creator.
extern const char* const kUnsupportedPdfMessage;

// Name ends with ".jpg" or ".jpeg", letters in any case.
bool isJPEG(const std::string& name);
// Name ends with suffix (given in lower case), letters in any case.
bool hasSuffixIgnoringCase(const std::string& name, const char* lowerSuffix);

// One state of a document's file or folder. A save puts a new file or folder
// in its place and a change in place moves its modification time, so two
// versions differ whenever someone changed the document between them.
struct FileVersion {
    unsigned long long device = 0, inode = 0, size = 0;
    long long modifiedNanoseconds = 0;
    bool exists() const { return inode != 0; }
    bool operator==(const FileVersion&) const = default;
};
// The version of what is at path (the link itself for a symbolic link); all
// zero when nothing is there.
FileVersion fileVersionOf(const std::string& path);

class ListEntry {
  public:
    // Stores the path without a trailing "/", then takes page count and
    // thumbnail from the cache when core is set.
    ListEntry(const std::string& path, AppCore* core);
    virtual ~ListEntry();
    ListEntry(const ListEntry&) = delete;
    ListEntry& operator=(const ListEntry&) = delete;

    // Page count and thumbnail brought up to date; never throws the
    // framework's exceptions (a document that cannot be read keeps its state).
    virtual void generateMetaData() = 0;
    // Removes the document's files, its thumbnail and its cache record, and
    // nothing else: see FileEntry and CollectionEntry. A document that is gone
    // already loses only thumbnail and record.
    virtual void deleteDocument() = 0;
    // newName is the document name without extension; see FileEntry and
    // CollectionEntry. Throws InvalidArgumentException "invalid document
    // name: ..." for a name the validator refuses, before anything changes.
    virtual void rename(const std::string& newName) = 0;
    // Null in, null out; else scaled so the longer side is the configured
    // document thumbnail size.
    virtual std::shared_ptr<Image> scaleToThumbnailSize(std::shared_ptr<Image> image) const;
    // Null: nothing. Else writes the thumbnail file and stores its path.
    virtual void saveThumbnailAndStoreFilename(std::shared_ptr<const Image> image);
    // Drops the cache record, writes the cache file and deletes the thumbnail.
    virtual void deleteMetaData();
    // Writes the cache file.
    virtual void metaDataUpdateFinished();
    virtual std::string thumbnailExtension() const;

    AppCore* core() const { return core_; }
    // A copy, taken under the entry's mutex.
    std::string path() const;
    std::string thumbnailFilename() const;
    // The last path component without its extension: A.pdf gives A,
    // a.b.jpg gives a.b; a series folder's whole name: C gives C, v1.2 v1.2.
    std::string documentName() const;
    int fileSize() const { return fileSize_.load(); }
    int pageCount() const { return pageCount_.load(); }
    long creationDate() const { return creationDate_.load(); }
    // The document's version when the entry was made: what a session loaded
    // from it, so a save over the document can tell that someone else
    // changed, renamed or deleted it since.
    const FileVersion& openedVersion() const { return openedVersion_; }

    void setThumbnailFilename(std::string filename);
    void setPageCount(int count);
    void setFileSize(int size) { fileSize_.store(size); }
    void setCreationDate(long date) { creationDate_.store(date); }
    void updateDataInCache();
    std::string createThumbnailFileName(const std::string& path) const;

  protected:
    // False for a folder, whose whole name is the document name ("v1.2").
    virtual bool nameHasExtension() const { return true; }
    void getMetaDataFromCache();
    // Size and modification time; zeros (logged) when they cannot be had.
    FileInfo getFileInfo(const std::string& path) const;
    // Removes a file or folder; an empty path does nothing. Refuses (logged)
    // a path outside folder.
    void deleteFile(const std::string& path, const std::string& folder) const;
    // Throws IOException "failed to delete document <path>: <reason>" when
    // path leads out of the documents folder (a link that leads out, say).
    void checkDocumentInside(const std::string& path) const;
    // Unlinks the file or symbolic link at path, never a folder; a name that
    // is gone already counts as removed. Throws IOException "failed to delete
    // document <document>: <reason>" when it is still there.
    void removeDocumentFile(const std::string& path, const std::string& document) const;
    void setPath(std::string path);
    // After the document moved from oldPath to path(): the cache record and
    // the thumbnail file follow it, and the cache file is written.
    void moveMetaDataFrom(const std::string& oldPath);
    std::string documentsFolder() const;
    std::string thumbnailFolder() const;
    // The core's resource manager (the process's one without a core).
    ResourceManager* resources() const;

  private:
    mutable std::mutex mutex_;
    std::string path_;
    std::string thumbnailFilename_;
    std::atomic<int> fileSize_{0};
    std::atomic<int> pageCount_{0};
    std::atomic<long> creationDate_{0};
    AppCore* core_;
    FileVersion openedVersion_;
};

class FileEntry : public ListEntry {
  public:
    FileEntry(const std::string& path, AppCore* core);
    // Removes the file (a symbolic link itself, not what it leads to). What
    // is not a file of the kind its name says (a folder named "A.pdf", a link
    // to one) is the user's, not a document: IOException "failed to delete
    // document <path>: it is a folder, not a PDF file", nothing removed.
    void deleteDocument() override;
    // Moves the file to "<documents folder>/<newName><old extension>". When
    // that name is taken nothing happens and nothing is reported (renaming to
    // the same name does nothing). The thumbnail and the cache record stay.
    // What deleteDocument refuses is refused here too, with IOException
    // "cannot rename <path>: it is a folder, not a PDF file", nothing moved.
    void rename(const std::string& newName) override;
    virtual std::string mimeType() const = 0;
    virtual void getFileProperties();

  protected:
    // "" when path() holds or leads to a regular file (or nothing any more);
    // else why it is not the document its name says.
    std::string notTheKindNamed() const;
};

class PDFEntry : public FileEntry {
  public:
    PDFEntry(const std::string& path, AppCore* core);
    void generateMetaData() override;
    std::string mimeType() const override;
    // Page count, thumbnail of page 0 (when there is one), cache written.
    virtual void generateMetaData(std::shared_ptr<Document> document);
    // The loaded PDF when its creator is one of SupportedCreatorApps. Load
    // errors pass through; another creator throws Kelvane::Mobile::Exception
    // "Currently only Tarvo Europe mobile PDFs can be opened".
    std::shared_ptr<Document> document() const;
    // The creator test alone: document when accepted, else the exception above.
    static std::shared_ptr<Document> accept(std::shared_ptr<Document> document);

    // How document() opens a file: the session layer's CompressionSdk
    // (Document::Load unless a stand-in is installed there), unless a loader
    // is set here (an empty function restores the default).
    using Loader = std::function<std::shared_ptr<Document>(const std::string& path)>;
    static void setLoader(Loader loader);
};

class ImageEntry : public FileEntry {
  public:
    // Always one page (the cache is written).
    ImageEntry(const std::string& path, AppCore* core);
    void generateMetaData() override;
    // "image/png", "image/jpeg" or "".
    std::string mimeType() const override;
    std::shared_ptr<Image> image() const;
};

class CollectionEntry : public ListEntry {
  public:
    // Lists the page images (sorted by name, byte order), sums their sizes,
    // takes the newest date, and sets the page count to their number.
    CollectionEntry(const std::string& path, AppCore* core);
    // Removes the series' own files: its page images as the folder holds them
    // now, then the folder when that leaves it empty. Anything else in it (a
    // note, a sub-folder, a folder named like a page) is the user's and stays
    // with the folder. A symbolic link to a series folder is removed itself,
    // not the pages where it leads. Throws IOException "failed to delete
    // document <path>: <reason>" for a page that cannot be removed.
    void deleteDocument() override;
    // Same name: nothing. A taken name throws std::runtime_error "Rename
    // failed: document with name <newName> already exists." with nothing
    // changed, and so does a name too long for the page files
    // (InvalidArgumentException "invalid document name: ..."). Otherwise
    // moves the folder (never over anything), names the page files the
    // series saved ("<old>_page_<n>") as a new series of that name would
    // ("<newName>_page_<n>"), other page images keeping theirs, and carries
    // the thumbnail along; count, size and date are kept.
    void rename(const std::string& newName) override;
    virtual std::string mimeType(int page) const = 0;
    // Full paths of the page images, in name order.
    std::vector<std::string> filenames() const;

  protected:
    bool nameHasExtension() const override { return false; }
    void getFilenamesFromPath();
    void getFileMetaData();

  private:
    // After the folder took the name newName: its page files named after oldName follow.
    void renamePageFiles(const std::string& oldName, const std::string& newName);

  private:
    mutable std::mutex filenamesMutex_;
    std::vector<std::string> filenames_;
};

class ImageSeriesEntry : public CollectionEntry {
  public:
    using CollectionEntry::CollectionEntry;
    void generateMetaData() override;
    std::string thumbnailExtension() const override;
    // REQUIRES: 0 <= page < filenames().size().
    std::string mimeType(int page) const override;
    // Up to three pages stacked on a transparent RGBA canvas: tiles of
    // (1 - 0.1 t) * T pixels, page i at (i d, (t - i) d), page 0 on top;
    // cropped to what is drawn. Throws when a page image cannot be read.
    std::shared_ptr<Image> generateThumbnail() const;
};

class DocumentListEntryFactory {
  public:
    // Throws InvalidArgumentException "core cannot be nullptr".
    explicit DocumentListEntryFactory(AppCore* core);
    virtual ~DocumentListEntryFactory() = default;

    std::shared_ptr<ListEntry> fromFilename(const std::string& path) const;
    // By suffix, letters in any case: ".pdf" a PDFEntry; ".jpg", ".jpeg",
    // ".png" an ImageEntry; an existing folder an ImageSeriesEntry; else null.
    std::shared_ptr<ListEntry> createEntry(const std::string& path) const;
    std::shared_ptr<ListEntry> createNew(std::shared_ptr<Document> document,
                                         const std::string& path, const std::string& name) const;
    std::shared_ptr<ListEntry> createNew(const std::string& path, const std::string& name) const;

    AppCore* core() const { return core_; }

  private:
    AppCore* core_;
};

}  // namespace Kelvane::Mobile::App
