// The core code's door to the file system: the documents, cache, data and
// temporary folders, bundled resource files, listing, file information,
// copy/move/delete, folder creation, the do-not-back-up mark and fresh
// temporary file names.
//
// Instance() creates the single instance on first use (thread-safe). The
// other operations keep no state but the document path, which is set once
// during start-up. Only directoryContents (and documentList) report file
// errors, by IOException; the others leave the file system as it is on failure.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Kelvane::Mobile {

struct FileInfo {
    FileInfo() = default;
    FileInfo(unsigned long size, long modificationTime)
        : size(size), modificationTime(modificationTime) {}

    uint64_t size = 0;             // bytes
    int64_t modificationTime = 0;  // whole seconds since 1970-01-01
};

class ResourceManager {
  public:
    static ResourceManager* Instance();
    static void CreateInstance();
    // Deletes the instance; not synchronised with Instance().
    static void Destroy();

    // Path of a bundled resource "name.ext", or "" when there is none.
    virtual std::string bundleFile(std::string const& name) const = 0;
    virtual std::vector<std::string> bundleFilesWithExtension(
        std::string const& extension) const = 0;
    // Removes a file or a whole folder; nothing for an empty path.
    virtual void deleteFile(std::string const& path) const = 0;
    // Zeros for a missing item.
    virtual FileInfo fileInfo(std::string const& path) const = 0;
    // Creates parent/name and returns it. name must be one path component and
    // parent not empty (InvalidArgumentException otherwise).
    virtual std::string mkdir(std::string const& parent, std::string const& name) const = 0;
    // Creates the folder with all missing parents; failures are ignored.
    virtual void mkdir(std::string const& path) const = 0;
    virtual void setDocumentPath(std::string const& path);
    // The path set at start-up, else the user's documents folder.
    virtual std::string getDocumentPath() const;
    // The private temporary folder (created 0700). Throws IOException when no
    // private folder can be had.
    virtual std::string getTemporaryPath() const = 0;
    virtual std::string getCachePath() const = 0;
    virtual std::string getDataPath() const = 0;
    virtual bool fileExists(std::string const& path, bool* isDirectory) const = 0;
    // Replace the target. Copying or moving an item onto itself does nothing;
    // a failed copy leaves the target, a failed move the source, as it was.
    virtual void copyFile(std::string const& source, std::string const& target) const = 0;
    virtual void moveFile(std::string const& source, std::string const& target) const = 0;
    // The folder's entries joined to path. Throws IOException
    // "failed to get content of directory" when it cannot be listed.
    virtual std::vector<std::string> directoryContents(std::string const& path) const = 0;
    // Marks an existing item so that backups skip it; errors are ignored.
    virtual void markAsDoNotBackup(std::string const& path) const = 0;
    virtual ~ResourceManager();

    // folder + "/" + name, each reading the folder anew.
    std::string temporaryFilename(std::string const& name) const;
    std::string documentFilename(std::string const& name) const;
    std::string cacheFilename(std::string const& name) const;
    std::string dataFilename(std::string const& name) const;

    std::vector<std::string> documentList() const;

    // Reserves and returns a fresh file <tmp>/<unix time>_<counter><suffix>
    // (the first counter whose file could be created exclusively, mode 0600,
    // counting from 0 or from where this process's last search of the same
    // second ended). The file exists, empty, when this returns. The suffix must not
    // hold "/" (InvalidArgumentException); IOException when nothing can be created.
    std::string generateTemporaryFilename(std::string const& suffix) const;
    // One candidate name for the current time.
    static std::string generateTemporaryFilename(std::string const& folder,
                                                 std::string const& suffix, int counter);

  private:
    std::string documentPath_;

    static std::atomic<ResourceManager*> _instance;
    static std::mutex _instMutex;
};

}  // namespace Kelvane::Mobile
