// paperon list, rename and delete: the saved documents of the documents folder
// through the document list and its bridge, as the recent-documents screen
// sees them. The command's thread is the core's main thread.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "app/AppCore.h"
#include "app/Device.h"
#include "app/DocumentName.h"
#include "app/KVDocumentManager.h"
#include "app/ListEntry.h"
#include "commands.h"
#include "common/Exception.h"
#include "document_reading.h"
#include "document_targets.h"
#include "documents_host.h"
#include "platform/AppFolders.h"
#include "platform/MainQueue.h"
#include "platform/Unicode.h"
#include "printable_text.h"
#include "temporary_pages.h"

namespace paperon::tools {

using Kelvane::Mobile::App::KVDocument;

DocumentsHost::DocumentsHost()
    : core_(std::make_unique<QueueCore>(main_)),
      manager_(Kelvane::Mobile::App::KVDocumentManager::init(core_.get())) {}

DocumentsHost::~DocumentsHost() {
    // Thumbnail tasks not yet started are left for a later run; the running
    // one finishes (its files are written whole or not at all).
    manager_.reset();
    core_->taskQueue()->waitUntilStopped();
    main_.drain();
}

void DocumentsHost::finishTasks() {
    bool done = false;
    core_->taskQueue()->enqueue(
        [this, &done] { core_->callInMainThread([&done] { done = true; }); },
        Kelvane::Mobile::App::Priority2);
    while (!main_.runUntil([&done] { return done; })) {
    }
}

namespace {

const char* typeName(int type) {
    switch (type) {
        case 0:
            return "pdf";
        case 1:
            return "image";
        case 2:
            return "series";
        default:
            return "unknown";
    }
}

// A home or documents folder that cannot hold documents is said to be so
// before anything is made in it; a missing one holds none yet (and is made
// when something is saved).
int refuseUnusableFolders() {
    if (std::string problem = platform::homeProblem(); !problem.empty()) return fail(problem);
    const std::string documents = platform::documentsFolder();
    struct stat info {};
    if (::stat(documents.c_str(), &info) != 0) {
        if (errno == ENOENT) return kExitOk;
        return fail("cannot read the documents folder " + documents + ": " + std::strerror(errno));
    }
    if (!S_ISDIR(info.st_mode))
        return fail("the documents folder " + documents + " is not a folder");
    if (::access(documents.c_str(), R_OK | X_OK) != 0)
        return fail("cannot read the documents folder " + documents + ": " + std::strerror(errno));
    return kExitOk;
}

// Held as scan and open hold it: a run starting meanwhile never clears what
// this one writes (the metadata cache, thumbnails), and this run clears what
// killed runs left. Without a usable temporary folder there is nothing to hold.
std::unique_ptr<TemporaryPages> holdTemporaryFolder() {
    std::string folder, problem;
    if (!platform::privateTemporaryFolder(folder, &problem)) return nullptr;
    return std::make_unique<TemporaryPages>(folder);
}

// Names come from the file system, which takes any bytes: a byte that is not
// part of UTF-8 text becomes U+FFFD, so the output is always JSON.
std::string jsonString(const std::string& s) {
    static const char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (c >= 0x80) {
            std::string_view sequence = std::string_view(s).substr(i, length);
            if (sequence.size() == length && platform::isValidUTF8(sequence))
                out += sequence;
            else
                out += "\\ufffd", length = 1;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
        i += length;
    }
    return out + "\"";
}

// The pages a listed document holds. A PDF whose pages the cache does not know
// (made by another program, or saved by a run killed before its record was
// written) is read: its file's pages where it can be read, and why it cannot
// be opened when it cannot.
StoredPdf whatIsStored(KVDocument const& document) {
    if (document.documentType() != 0 || document.pageCount() > 0)
        return StoredPdf{document.pageCount(), ""};
    return readStoredPdf(document.getEntry()->path());
}

}  // namespace

int runList(const Arguments& args) {
    bool json = false, wait = false;
    for (const std::string& a : args) {
        if (a == "--json")
            json = true;
        else if (a == "--wait")
            wait = true;
        else
            return usageError("list", "unknown argument '" + a + "'");
    }
    if (int status = refuseUnusableFolders()) return status;
    auto held = holdTemporaryFolder();
    DocumentsHost host;
    if (wait) host.finishTasks();
    auto documents = host.manager().documents();
    if (json) std::cout << "[";
    bool first = true;
    for (const auto& d : documents) {
        const std::string thumbnail = d->getEntry()->thumbnailFilename();
        const StoredPdf stored = whatIsStored(*d);
        if (json) {
            std::cout << (first ? "\n  " : ",\n  ")
                      << "{\"name\": " << jsonString(d->documentName()) << ", \"type\": \""
                      << typeName(d->documentType()) << "\", \"pages\": " << stored.pages
                      << ", \"thumbnail\": "
                      << (thumbnail.empty() ? "null" : jsonString(thumbnail));
            if (!stored.problem.empty())
                std::cout << ", \"cannot_be_opened\": " << jsonString(stored.problem);
            std::cout << "}";
        } else {
            std::cout << d->documentName() << '\t' << typeName(d->documentType()) << '\t'
                      << stored.pages << '\t' << (thumbnail.empty() ? "-" : thumbnail);
            if (!stored.problem.empty()) std::cout << "\tcannot be opened: " << stored.problem;
            std::cout << '\n';
        }
        first = false;
    }
    if (json) std::cout << (first ? "]\n" : "\n]\n");
    return kExitOk;
}

int runRename(const Arguments& args) {
    if (args.size() != 2) return usageError("rename", "expected OLD and NEW");
    std::string name;
    if (int status = takeGivenName("rename", "NEW", args[1], &name)) return status;
    if (int status = refuseUnusableFolders()) return status;
    auto held = holdTemporaryFolder();
    DocumentsHost host;
    std::shared_ptr<KVDocument> document = documentNamed(host.manager(), args[0]);
    if (!document) return fail("no document named '" + args[0] + "'");
    if (int status = takeSaveName("rename", "NEW", document->documentType() == 0, &name))
        return status;
    // A series' page files take the new name too.
    if (document->documentType() == 2)
        if (std::string problem =
                Kelvane::Mobile::App::seriesNameProblem(name, document->pageCount());
            !problem.empty())
            return usageError("rename", "NEW: " + problem);
    const std::string taken = "Rename failed: document with name \"" + name + "\" already exists.";
    try {
        if (!host.manager().renameDocument(document, name)) return fail(taken);
    } catch (const Kelvane::Mobile::Exception& e) {
        return fail(e.what());
    } catch (const std::runtime_error& e) {
        // A series refuses a taken name by throwing.
        if (!fileHoldingName(*host.core().resourceManager(), name).empty()) return fail(taken);
        return fail(e.what());
    }
    std::cout << document->getEntry()->path() << '\n';
    return kExitOk;
}

// What a deleted series left in its folder, as the user's: "notes.txt, sub/"
// (the first few names, in byte order); "" when the folder is gone.
std::string keptInSeriesFolder(std::string const& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return "";
    std::vector<std::string> names;
    std::error_code error;
    for (auto const& item : std::filesystem::directory_iterator(folder, error))
        names.push_back(item.path().filename().string() +
                        (item.is_directory(error) && !item.is_symlink(error) ? "/" : ""));
    std::sort(names.begin(), names.end());
    constexpr size_t kShown = 5;
    std::string text;
    for (size_t i = 0; i < names.size() && i < kShown; ++i) text += (i ? ", " : "") + names[i];
    if (names.size() > kShown) text += " and " + std::to_string(names.size() - kShown) + " more";
    return text;
}

// An empty file is no document and is not listed, yet it holds its name: it
// can be deleted by that name. It has no thumbnail, as nothing could be read.
int deleteEmptyFile(DocumentsHost& host, std::string const& given) {
    auto& resources = *host.core().resourceManager();
    std::string path = emptyFileHoldingName(resources, given);
    if (path.empty())
        path = emptyFileHoldingName(resources, Kelvane::Mobile::App::documentNameFromGiven(given));
    if (path.empty()) {
        // A folder whose pages went, or that never had any: the user's, kept.
        std::string held;
        if (Kelvane::Mobile::App::givenNameProblem(given).empty())
            held = fileHoldingName(resources, given);
        if (std::string kept = held.empty() ? "" : keptInSeriesFolder(held); !kept.empty())
            return fail("no document named '" + given + "': " + Printable(held) +
                        " is a folder without page images (it holds " + Printable(kept) +
                        "); nothing was removed");
        return fail("no document named '" + given + "'");
    }
    // Unlinked, never removed as a tree: a folder that took the name meanwhile stays.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return fail("cannot delete the empty file " + path + ": " + std::strerror(errno));
    std::cout << "deleted " << path << " (an empty file)\n";
    return kExitOk;
}

int runDelete(const Arguments& args) {
    if (args.size() != 1) return usageError("delete", "expected NAME");
    if (int status = refuseUnusableFolders()) return status;
    auto held = holdTemporaryFolder();
    DocumentsHost host;
    std::shared_ptr<KVDocument> document = documentNamed(host.manager(), args[0]);
    if (!document) return deleteEmptyFile(host, args[0]);
    const std::string path = document->getEntry()->path();
    const bool series = document->documentType() == 2;
    try {
        if (!host.manager().removeDocument(document)) return fail("nothing was deleted");
    } catch (const Kelvane::Mobile::Exception& e) {
        return fail(e.what());
    }
    // A series takes only its own pages: what else its folder held stays there.
    if (std::string kept = series ? keptInSeriesFolder(path) : ""; !kept.empty()) {
        std::cout << "deleted the page images of " << Printable(path)
                  << "; kept the folder, which holds what is not the series': " << Printable(kept)
                  << '\n';
        return kExitOk;
    }
    std::cout << "deleted " << path << '\n';
    return kExitOk;
}

}  // namespace paperon::tools
