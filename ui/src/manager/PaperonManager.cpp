#include "ui/manager/PaperonManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "app/AppFrameworkSdk.h"
#include "app/DocumentName.h"
#include "app/ListEntry.h"
#include "platform/AppFolders.h"
#include "platform/SystemLog.h"
#include "shared/ReplaceFile.h"

namespace Kelvane::Mobile::UI {

using paperon::platform::Error;

namespace {

// Class-level state: plain statics, set and read on the main thread.
PaperonManager::SaveAsCallBack& saveAsSlot() {
    static PaperonManager::SaveAsCallBack slot;
    return slot;
}
PaperonManager::DoneCallBack& doneSlot() {
    static PaperonManager::DoneCallBack slot;
    return slot;
}
PaperonManager::PageCountCallBack& pageCountSlot() {
    static PaperonManager::PageCountCallBack slot;
    return slot;
}

// The path without trailing separators, as the platform's path operations see it.
std::string trimmedPath(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string lastComponent(std::string const& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "" for a bare name, "/" for a file in the root.
std::string folderOf(std::string const& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A leading dot alone makes no extension (".pdf" is a name).
std::string extensionOf(std::string const& component) {
    size_t dot = component.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    return component.substr(dot + 1);
}

std::string withoutExtension(std::string const& component) {
    size_t dot = component.rfind('.');
    if (dot == std::string::npos || dot == 0) return component;
    return component.substr(0, dot);
}

bool isFolder(std::string const& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

PaperonManager& PaperonManager::shareManager() {
    static PaperonManager* shared = [] {
        auto* manager = new PaperonManager();
        manager->menuViewManager_ = std::make_shared<PaperonMenuViewManager>();
        return manager;
    }();
    return *shared;
}

std::shared_ptr<PaperonToolbarManager> PaperonManager::toolbarManager() const {
    if (!toolbarManagerMade_) {
        toolbarManager_ = std::make_shared<PaperonToolbarManager>();
        toolbarManagerMade_ = true;
    }
    return toolbarManager_;
}

void PaperonManager::initializeFramework() {
    PaperonManager& manager = shareManager();
    AppFrameworkConfiguration configuration;
    std::string library = paperon::platform::libraryFolder();
    if (!library.empty()) configuration.documentsDirectory = library + "/InternalDocuments";
    manager.documentPath_ = configuration.documentsDirectory;
    AppFrameworkSdk_InitEx(&configuration);
    manager.documentManager_ = App::KVDocumentManager::init();
}

void PaperonManager::setSaveAsCallBack(SaveAsCallBack callBack) {
    saveAsSlot() = std::move(callBack);
}
PaperonManager::SaveAsCallBack PaperonManager::saveAsCallBack() { return saveAsSlot(); }
void PaperonManager::setDoneCallBack(DoneCallBack callBack) { doneSlot() = std::move(callBack); }
PaperonManager::DoneCallBack PaperonManager::doneCallBack() { return doneSlot(); }
void PaperonManager::setPageCountCallBack(PageCountCallBack callBack) {
    pageCountSlot() = std::move(callBack);
}
PaperonManager::PageCountCallBack PaperonManager::pageCountCallBack() { return pageCountSlot(); }

std::string PaperonManager::keyForItemType(unsigned long type) {
    char key[32];
    std::snprintf(key, sizeof key, "%lud", type);
    return key;
}

void PaperonManager::setItemHiddenWithType(unsigned long type, bool hidden) {
    topButtonsHidden_[keyForItemType(type)] = hidden;
}

void PaperonManager::fail(long code) const {
    // A copy, so a callback that replaces itself runs to its end.
    if (SaveAsCallBack callBack = saveAsCallBack())
        callBack(Error{paperon::platform::NSCocoaErrorDomain, code, ""}, std::nullopt);
}

void PaperonManager::saveAsPDF(std::optional<std::string> const& path) {
    if (!path) return fail(paperon::platform::NSFileNoSuchFileError);
    std::string target = trimmedPath(*path);
    std::string component = lastComponent(target);
    // The file name becomes a document name, which names files in the
    // documents folder: one the core refuses is no valid file name here.
    std::string name = withoutExtension(component);
    if (extensionOf(component) != "pdf" || !App::isValidDocumentName(name))
        return fail(paperon::platform::NSFileWriteInvalidFileNameError);
    if (!isFolder(folderOf(target))) return fail(paperon::platform::NSFileWriteFileExistsError);
    // Without a session nothing would ever complete the request, and a later
    // save of some screen would be taken for it.
    if (!documentSession_) return;
    pdfFilePathWithSaveas_ = target;
    // The documents folder only passes the file on to the target, so a
    // document there that holds the name stays: the file takes a number.
    documentSession_->saveAsPDF(name, App::NameClaim::Numbered);
}

bool PaperonManager::savePDFFlieWithRealFilePath(std::string const& realPath) {
    if (pdfFilePathWithSaveas_.empty()) return false;
    std::string target = pdfFilePathWithSaveas_;
    pdfFilePathWithSaveas_.clear();
    // Two spellings of one file are the same file only when the file system
    // says so; letter case alone names two files here.
    if (isSameFile(realPath, target)) {
        if (SaveAsCallBack callBack = saveAsCallBack()) callBack(std::nullopt, realPath);
        return true;
    }
    std::optional<Error> error = replaceTarget(realPath, target);
    if (!error) error = removeSaved(realPath);
    if (SaveAsCallBack callBack = saveAsCallBack()) callBack(error, target);
    return true;
}

std::optional<Error> PaperonManager::replaceTarget(std::string const& realPath,
                                                   std::string const& target) {
    ReplaceFailure failure = replaceFileWithCopy(realPath, target);
    if (failure.stage == ReplaceFailure::None) return std::nullopt;
    Error error = Error::fromErrno(failure.number, failure.what);
    if (failure.stage == ReplaceFailure::Replacing)
        paperon::platform::writeSystemLog("Could not remove old files. Error:" + describe(error));
    return error;
}

std::optional<Error> PaperonManager::removeSaved(std::string const& realPath) {
    // The list must not go on showing a file that is gone: a listed R leaves
    // through the document manager, with its thumbnail and cache record.
    if (documentManager_) {
        for (auto const& document : documentManager_->documents()) {
            auto entry = document->getEntry();
            if (!entry || !isSameFile(entry->path(), realPath)) continue;
            try {
                if (documentManager_->removeDocument(document)) return std::nullopt;
            } catch (std::exception const& e) {
                return Error{paperon::platform::NSCocoaErrorDomain,
                             paperon::platform::NSFileWriteUnknownError,
                             "remove " + realPath + ": " + e.what()};
            }
            break;
        }
    }
    const std::string removing = "remove " + realPath;
    if (::unlink(realPath.c_str()) != 0) return Error::fromErrno(errno, removing);
    return std::nullopt;
}

}  // namespace Kelvane::Mobile::UI
