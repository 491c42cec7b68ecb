/*
 * Runs one save of a session: the name is checked, a PDF or image saver is chosen, and the entry
 * it returns becomes the session's edited document. The rest is what both savers share: building
 * paths, copying page files, and moving a finished file or folder from staging to its final name.
 * publish does that move, holding the documents folder while it tests the edited document, places
 * the new one and removes the edited one's other kind. The edited document must be set before the
 * saver runs, since its path and version steer those checks.
 */
#include "session/SaveDocument.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/AppCore.h"
#include "app/DocumentName.h"
#include "app/FileExtensionService.h"
#include "app/ListEntry.h"
#include "common/Exception.h"
#include "list/DocumentsFolderClaim.h"
#include "list/NoReplaceRename.h"

namespace Kelvane::Mobile::App {

std::shared_ptr<ListEntry> DocumentSession::save(std::string name, SaveAs saveAs,
                                                 std::function<void(int, int)> progress,
                                                 NameClaim claim) {
    checkDocumentName(name);
    if (pageCount() == 0) throw InvalidArgumentException("cannot save a session without pages");
    std::unique_ptr<detail::SaveDocument> saver;
    if (saveAs == SaveAsPDF)
        saver = std::make_unique<detail::SavePDF>(name, std::move(progress), core_, claim);
    else
        saver = std::make_unique<detail::SaveImageSeries>(name, std::move(progress), core_, claim);
    // With no edited document the saver's editedPath_ stays empty, and takesEditedName then
    // answers false for any path.
    if (auto edited = editedDocument())
        saver->setEditedDocument(edited->path(), edited->openedVersion());
    std::shared_ptr<ListEntry> entry = saver->save(shared_from_this());
    // Taken while the saver still holds the documents folder: whoever holds
    // it next finds the new document either not yet moved or known here.
    setEditedDocument(entry);
    return entry;
}

namespace detail {

namespace fs = std::filesystem;

namespace {

// Enough for every scan of one second; past it something else is wrong.
constexpr int kMostNumberedNames = 1000;

}  // namespace

SaveDocument::SaveDocument(std::string documentName, std::function<void(int, int)> progress,
                           AppCore* core, NameClaim claim)
    : documentName_(std::move(documentName)),
      progress_(std::move(progress)),
      core_(core),
      claim_(claim) {}

// Defined here, where DocumentsFolderClaim is a complete type; the header only declares it, and
// the unique_ptr needs the full type to delete it.
SaveDocument::~SaveDocument() = default;

void SaveDocument::setEditedDocument(std::string path, FileVersion opened) {
    std::error_code error;
    // The link itself is asked, not what it leads to, so a link to a folder counts as a file and
    // is later removed with unlink alone. A failed status also counts as no folder.
    editedIsFolder_ = fs::is_directory(fs::symlink_status(path, error));
    editedPath_ = std::move(path);
    editedVersion_ = opened;
}

void SaveDocument::holdDocumentsFolder() {
    // A second call keeps the hold already taken.
    if (!hold_) hold_ = std::make_unique<DocumentsFolderClaim>(documentsFolder());
}

bool SaveDocument::takesEditedName(std::string const& path, bool folder) const {
    if (editedPath_.empty()) return false;
    if (path == editedPath_) return true;
    // Covers a change of kind: with A.pdf edited and a series saved as folder A beside it, the
    // paths differ, but equal listed names in the same parent folder still make it a match. An
    // empty listed name matches nothing.
    std::string edited = listedNameOf(editedPath_, editedIsFolder_);
    return !edited.empty() && edited == listedNameOf(path, folder) &&
           fs::path(path).parent_path() == fs::path(editedPath_).parent_path();
}

void SaveDocument::checkEditedUnchanged(std::string const& path, bool folder) const {
    // A save under some other name leaves the edited document alone, so its state does not matter
    // then.
    if (!editedVersion_.exists() || !takesEditedName(path, folder)) return;
    FileVersion now = fileVersionOf(editedPath_);
    if (now == editedVersion_) return;
    if (!now.exists())
        throw IOException("\"" + editedPath_ +
                          "\" is gone: another command renamed or deleted it after it was "
                          "opened; nothing was saved");
    throw IOException("\"" + editedPath_ +
                      "\" changed after it was opened (another command saved it); nothing was "
                      "saved, open it again to edit what is there now");
}

void SaveDocument::removeEditedOtherKind(std::string const& path, bool folder) const {
    // With equal paths the move has already replaced the old document, and removing editedPath_
    // would delete the one just saved.
    if (path == editedPath_ || !takesEditedName(path, folder)) return;
    checkInsideFolder(editedPath_, documentsFolder());
    // A series takes only its pages: what else its folder holds is the user's.
    std::string reason;
    // Failures are gathered as text because the new document is already in place by now, and the
    // error has to say so. A file that is already gone (ENOENT) counts as removed.
    if (editedIsFolder_) {
        try {
            removeSeriesPages(editedPath_);
        } catch (IOException const& e) {
            reason = e.what();
        }
    } else if (::unlink(editedPath_.c_str()) != 0 && errno != ENOENT) {
        reason = std::strerror(errno);
    }
    if (!reason.empty())
        throw IOException("saved \"" + path + "\" but failed to remove \"" + editedPath_ +
                          "\", which held the name before: " + reason);
}

void SaveDocument::progress(int done, int total) const {
    if (progress_) progress_(done, total);
}

std::string SaveDocument::documentsFolder() const {
    return core_->resourceManager()->getDocumentPath();
}

// The savers' early check and each name tried by publish come through here, so a numbered name is
// checked like the first one. An empty extension gives a folder's path.
std::string SaveDocument::pathFor(std::string const& name, std::string const& extension) const {
    std::string path =
        core_->resourceManager()->documentFilename(FileExtensionService()(name, extension));
    checkInsideFolder(path, documentsFolder());
    return path;
}

std::string SaveDocument::filenameWithExtension(std::string const& extension) const {
    return pathFor(documentName_, extension);
}

void SaveDocument::writeFile(ResourceManager* resources, std::string const& source,
                             std::string const& target, bool move) {
    // Beyond saving work, this protects the page: copy_file reports an error for a file copied
    // onto itself, and the cleanup below would then delete the source.
    if (source == target) return;
    bool isFolder = false;
    if (source.empty() || !resources->fileExists(source, &isFolder) || isFolder)
        throw IOException("the page file \"" + source + "\" is missing");
    if (move) {
        resources->moveFile(source, target);
        if (!resources->fileExists(target, nullptr))
            throw IOException("failed to move the page file \"" + source + "\" to \"" + target +
                              "\"");
        return;
    }
    // Copied here, not by the resource manager, whose copies fail silently:
    // the reason (a full disk, a folder it may not write to) goes with the error.
    std::error_code error;
    fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
    if (!error) return;
    // A separate code, so that a failing removal does not overwrite the reason reported below.
    std::error_code ignored;
    fs::remove(target, ignored);
    throw IOException("failed to write the page file \"" + target + "\": " + error.message());
}

// Tries names until one is free: for "Scan" under a Numbered claim these are "Scan", "Scan (2)",
// "Scan (3)" and so on. Only EEXIST leads to another round; other errors end the save.
std::string SaveDocument::publish(std::string const& staged, std::string const& extension,
                                  std::function<void(std::string const&)> const& beforeMove) {
    const bool folder = extension.empty();
    const std::string documents = documentsFolder();
    holdDocumentsFolder();
    for (int number = 1;; ++number) {
        std::string name =
            number == 1 ? documentName_ : documentName_ + " (" + std::to_string(number) + ")";
        std::string target = pathFor(name, extension);
        // Lets a series rename its staged page files to match the name before the folder moves.
        if (beforeMove) beforeMove(name);
        checkEditedUnchanged(target, folder);
        std::string holder;
        int error = 0;
        // The edited document's own path may be replaced under any claim, as the check above has
        // just passed. moveOver throws on failure, so error stays 0 here.
        if (claim_ == NameClaim::Replace || target == editedPath_) {
            moveOver(staged, target, folder);
        } else {
            // A rename notices only the exact path being taken; a document of another kind listed
            // under the same name has to be looked for, and is treated as EEXIST.
            holder = documentHoldingName(documents, listedNameOf(target, folder), editedPath_);
            error = holder.empty() ? renameNoReplace(staged, target) : EEXIST;
        }
        if (error == 0) {
            // Set before returning, because the savers read documentName() afterwards for page
            // file names and the list entry.
            documentName_ = name;
            removeEditedOtherKind(target, folder);
            return target;
        }
        if (error != EEXIST)
            throw IOException("failed to move the saved document to \"" + target +
                              "\": " + std::strerror(error));
        if (claim_ != NameClaim::Numbered || number == kMostNumberedNames)
            throw IOException("another document holds the name \"" + name + "\" (" +
                              (holder.empty() ? target : holder) + ")");
    }
}

void SaveDocument::moveOver(std::string const& staged, std::string const& target,
                            bool folder) const {
    ResourceManager* resources = core_->resourceManager();
    // Reads errno when called, so it has to run before another system call can change it.
    auto failed = [&](std::string const& what) {
        return IOException("failed to " + what + " \"" + target + "\": " + std::strerror(errno));
    };
    bool isFolder = false;
    if (folder && resources->fileExists(target, &isFolder) && !isFolder)
        throw IOException("cannot save the series: \"" + target + "\" is a file");
    // For a file, rename replaces the old one in a single step; for a folder, nothing is in the
    // way here.
    if (!folder || !resources->fileExists(target, nullptr)) {
        if (::rename(staged.c_str(), target.c_str()) != 0) throw failed("move the document to");
        return;
    }
    // What the old folder holds besides its pages is the user's and goes into
    // the new one; a page of the new one may not take such a name. A link in
    // the folder's place is replaced alone: what it leads to stays there.
    std::error_code error;
    const std::vector<std::string> kept = fs::is_symlink(fs::symlink_status(target, error))
                                              ? std::vector<std::string>{}
                                              : namesBesidePages(target);
    // Checked before anything moves, so a clash leaves both the old folder and the staged one as
    // they were.
    for (std::string const& name : kept)
        if (fs::exists(fs::symlink_status(staged + "/" + name, error)))
            throw IOException(
                "cannot save the series: \"" + target + "/" + name +
                "\" is not one of its pages, and a page takes its name; nothing was saved");
    // Exchanged in one step: the folder is never missing and never half new;
    // the old one is left at the staging path for its owner to remove.
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        // After the exchange the old folder lies at the staged path, so the kept items travel from
        // there into target.
        moveItems(staged, target, kept);
        return;
    }
    // File systems without the exchange: the old folder steps aside first.
    std::string old = makeHiddenFolder(documentsFolder(), kSteppedAsideStem);
    if (::rename(target.c_str(), old.c_str()) != 0) {
        resources->deleteFile(old);
        throw failed("replace the series");
    }
    if (::rename(staged.c_str(), target.c_str()) != 0) {
        // The error is built before the old folder is put back, since that rename may change
        // errno.
        IOException error = failed("move the series into");
        ::rename(old.c_str(), target.c_str());
        throw error;
    }
    // The kept items must leave the old folder before it is deleted, or they would go with it.
    moveItems(old, target, kept);
    resources->deleteFile(old);
}

}  // namespace detail
}  // namespace Kelvane::Mobile::App
