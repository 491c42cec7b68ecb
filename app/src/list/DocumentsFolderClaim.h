// Taking a name in the documents folder. A saved document is made complete in
// a hidden staging folder first and then moved under its name; the move and
// the look for another document of that name happen while this process holds
// the documents folder, so saves of several processes take names one at a
// time, and a move never replaces what another writer put there meanwhile.
// Renames and deletes of listed documents hold it too, so a save over a
// document sees whether the document is still there as it was opened.
//
// A staging folder is ".saving-XXXXXX" (mkdtemp) in the documents folder; the
// list never shows hidden names, and the start-up of a later run removes those
// a killed run left (InterruptedSaves.h).
#pragma once

#include <string>

namespace Kelvane::Mobile::App::detail {

constexpr const char* kStagingStem = "saving";
constexpr const char* kSteppedAsideStem = "replaced";

// Holds the documents folder against other claims while it lives (an advisory
// lock on the folder itself, so other threads' claims wait too; without one
// the claims still never replace, but two kinds of document could take one
// name). REQUIRES: the thread holds no other claim (a second one would wait
// for the first for ever).
class DocumentsFolderClaim {
  public:
    explicit DocumentsFolderClaim(std::string const& folder);
    ~DocumentsFolderClaim();
    DocumentsFolderClaim(DocumentsFolderClaim const&) = delete;
    DocumentsFolderClaim& operator=(DocumentsFolderClaim const&) = delete;

  private:
    int fd_ = -1;
};

// A new empty folder "." + stem + "-XXXXXX" inside folder. Throws IOException.
std::string makeHiddenFolder(std::string const& folder, std::string const& stem);

// A staging folder (makeHiddenFolder with kStagingStem) removed with all it
// still holds when this goes.
class StagingFolder {
  public:
    explicit StagingFolder(std::string const& documentsFolder);
    ~StagingFolder();
    StagingFolder(StagingFolder const&) = delete;
    StagingFolder& operator=(StagingFolder const&) = delete;
    std::string const& path() const { return path_; }

  private:
    std::string path_;
};

// The name the list shows for a path of the documents folder: a folder's own
// name, a PDF's or image's name without its extension; "" for anything else.
std::string listedNameOf(std::string const& path, bool isFolder);

// A path in folder that the list would show under listedName, other than
// `own`; "" when there is none.
std::string documentHoldingName(std::string const& folder, std::string const& listedName,
                                std::string const& own);

}  // namespace Kelvane::Mobile::App::detail
