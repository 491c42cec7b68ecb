// ResourceManager over the Linux app folders and POSIX file calls.
#pragma once

#include "common/ResourceManager.h"

namespace Kelvane::Mobile::detail {

class iOSResourceManager : public ResourceManager {
  public:
    std::string bundleFile(std::string const& name) const override;
    std::vector<std::string> bundleFilesWithExtension(std::string const& extension) const override;
    void deleteFile(std::string const& path) const override;
    FileInfo fileInfo(std::string const& path) const override;
    std::string mkdir(std::string const& parent, std::string const& name) const override;
    void mkdir(std::string const& path) const override;
    std::string getDocumentPath() const override;
    std::string getTemporaryPath() const override;
    std::string getCachePath() const override;
    std::string getDataPath() const override;
    bool fileExists(std::string const& path, bool* isDirectory) const override;
    void copyFile(std::string const& source, std::string const& target) const override;
    void moveFile(std::string const& source, std::string const& target) const override;
    std::vector<std::string> directoryContents(std::string const& path) const override;
    void markAsDoNotBackup(std::string const& path) const override;

  private:
    // Copies source to a fresh name beside target and renames it over target;
    // false (target untouched) on failure.
    bool copy(std::string const& source, std::string const& target) const;
    bool move(std::string const& source, std::string const& target) const;
};

}  // namespace Kelvane::Mobile::detail
