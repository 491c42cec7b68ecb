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
#include <vector>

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

// A staging folder (makeHiddenFolder with kStagingStem, made under a claim)
// removed with all it still holds when this goes. REQUIRES: the thread holds
// no claim.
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

// A series folder's own files are its page images: the items named ".jpg",
// ".jpeg" or ".png" (letters in any case) that are not folders. Whatever else
// it holds (a note, a sub-folder, a folder named like a page) is the user's.
bool isSeriesPage(std::string const& path);
// The names in folder that are not its page images, in byte order; none when
// it cannot be listed.
std::vector<std::string> namesBesidePages(std::string const& folder);
// Unlinks the folder's page images, then the folder when that leaves it
// empty; what else it holds stays. Throws IOException "failed to remove
// <page>: <reason>".
void removeSeriesPages(std::string const& folder);
// Moves the named items of folder `from` into folder `to`, never over anything.
// Throws IOException "failed to keep <item> in <to>: <reason>" at the first
// that does not move.
void moveItems(std::string const& from, std::string const& to,
               std::vector<std::string> const& names);

// The name the list shows for a path of the documents folder: a folder's own
// name, a PDF's or image's name without its extension; "" for anything else.
std::string listedNameOf(std::string const& path, bool isFolder);

// A path in folder that the list would show under listedName, other than
// `own`; "" when there is none.
std::string documentHoldingName(std::string const& folder, std::string const& listedName,
                                std::string const& own);

}  // namespace Kelvane::Mobile::App::detail
