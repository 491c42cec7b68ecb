// paperon scan: the road a person walks with the app. Each photograph goes
// through the image processor as the camera screen hands it over (the whole
// picture, or the page's detected corners with --detect), the pages are
// collected in a new document session, and the session is saved into the
// documents folder as a PDF (or as images) with progress. The saved path is
// printed last. With --to the PDF goes where a host asks for it, through the
// public manager's save-as: the manager's answer is printed, the path, or why
// it refused in words with the error's domain and code. A --to path that is
// one of the photographs is a usage error; one that is a document of the
// documents folder is refused as a taken --name is, and another existing file
// is replaced only with --force, as the save-as screen asks before it
// replaces a file.
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>

#include "app/AppCore.h"
#include "app/DocumentName.h"
#include "app/KVDocument.h"
#include "app/KVDocumentManager.h"
#include "app/KVDocumentSession.h"
#include "app/KVImageProcessor.h"
#include "app/ListEntry.h"
#include "commands.h"
#include "common/NativeImage.h"
#include "common/ResourceManager.h"
#include "document_targets.h"
#include "file_checks.h"
#include "photo_input.h"
#include "platform/AppFolders.h"
#include "platform/MainQueue.h"
#include "platform_loop.h"
#include "printable_text.h"
#include "processor_result.h"
#include "queue_core.h"
#include "save_report.h"
#include "temporary_output.h"
#include "temporary_pages.h"
#include "ui/KVDefaultFilenameProvider.h"
#include "ui/manager/PaperonManager.h"

namespace paperon::tools {
namespace {

namespace fs = std::filesystem;
using Kelvane::Mobile::App::KVDetectionResult;
using Kelvane::Mobile::App::KVDocument;
using Kelvane::Mobile::App::KVDocumentSession;
using Kelvane::Mobile::App::KVDocumentSessionDelegate;
using Kelvane::Mobile::App::KVImageProcessor;
using Kelvane::Mobile::UI::PaperonManager;
using paperon::platform::PlatformImage;

struct Format {
    const char* name;
    int width, height;  // millimetres; 0 x 0 keeps the page's own shape
};
const Format kFormats[] = {
    {"Original", 0, 0},     {"A3", 297, 420},         {"A4", 210, 297},        {"A5", 148, 210},
    {"Envelope", 220, 110}, {"BusinessCard", 90, 55}, {"Executive", 184, 267}, {"Legal", 216, 356},
    {"Letter", 216, 279},   {"Ledger", 279, 432},
};
// The camera screen's tolerance for snapping a page to its format.
constexpr float kFormatThreshold = 10.0f;

struct Options {
    std::string name;
    bool images = false;
    Format format = kFormats[0];
    int mode = 0;
    bool detect = false;
    std::vector<std::string> photos;
    std::optional<std::string> to;  // a host's path for the PDF
    bool force = false;             // --to may replace a file that is there
    // A name given is the user's: a document holding it refuses the save. A
    // name made from the time takes a number when another scan has it.
    Kelvane::Mobile::App::NameClaim claim = Kelvane::Mobile::App::NameClaim::Exclusive;
};

bool isPhotoName(fs::path const& path) {
    std::string extension = path.extension().string();
    for (const char* known : {".jpg", ".jpeg", ".png", ".tif", ".tiff"})
        if (strcasecmp(extension.c_str(), known) == 0) return true;
    return false;
}

// A file whose name starts with a dot is hidden: not the user's photograph, but
// what a system keeps beside one (a Mac's "._" file of its attributes).
bool isHidden(fs::path const& path) {
    const std::string name = path.filename().string();
    return !name.empty() && name[0] == '.';
}

// A folder gives its photographs in name order (byte order), hidden files left out;
// a hidden file named alone is read as any other.
int addInput(std::string const& input, std::vector<std::string>& photos) {
    std::error_code error;
    if (fs::is_directory(input, error)) {
        std::vector<std::string> found;
        for (auto const& item : fs::directory_iterator(input, error))
            if (item.is_regular_file() && isPhotoName(item.path()) && !isHidden(item.path()))
                found.push_back(item.path());
        if (error) return fail("cannot list " + input + ": " + error.message());
        std::sort(found.begin(), found.end());
        if (found.empty())
            return fail("no photographs (.jpg, .jpeg, .png, .tif or .tiff, in any case) in " +
                        input);
        photos.insert(photos.end(), found.begin(), found.end());
    } else if (fs::is_regular_file(input, error)) {
        photos.push_back(input);
    } else if (fs::exists(input, error)) {
        return fail(InputProblem(input));  // a pipe, a device: says what it is
    } else {
        return fail("no photograph or folder at " + input);
    }
    return kExitOk;
}

// A --to path in the documents folder makes a document named after its file:
// that name follows the rule for given names, in normalisation form C.
int checkDocumentTarget(std::string& to) {
    if (!Kelvane::Mobile::App::isInsideFolder(to, platform::documentsFolder())) return kExitOk;
    fs::path path(to);
    std::string name;
    if (int status = takeGivenName("scan", "--to", path.stem().string(), &name)) return status;
    to = (path.parent_path() / (name + path.extension().string())).string();
    return kExitOk;
}

int parse(Arguments const& args, Options& o) {
    for (size_t i = 0; i < args.size(); ++i) {
        std::string const& a = args[i];
        bool more = i + 1 < args.size();
        if (a == "--name" && more) {
            if (int status = takeGivenName("scan", "--name", args[++i], &o.name)) return status;
        } else if (a == "--pdf") {
            o.images = false;
        } else if (a == "--images") {
            o.images = true;
        } else if (a == "--format" && more) {
            // "auto" is the word earlier versions used for Original.
            std::string const& wanted =
                strcasecmp(args[++i].c_str(), "auto") == 0 ? "Original" : args[i];
            auto found = std::find_if(std::begin(kFormats), std::end(kFormats), [&](Format f) {
                return strcasecmp(f.name, wanted.c_str()) == 0;
            });
            if (found == std::end(kFormats))
                return usageError("scan", "unknown format '" + wanted + "'");
            o.format = *found;
        } else if (a == "--mode" && more) {
            std::string const& mode = args[++i];
            if (mode.size() != 1 || mode[0] < '0' || mode[0] > '3')
                return usageError("scan",
                                  "--mode wants 0 (balanced colour), 1 (colour), 2 (gray) or 3 "
                                  "(black and white)");
            o.mode = mode[0] - '0';
        } else if (a == "--detect") {
            o.detect = true;
        } else if (a == "--force") {
            o.force = true;
        } else if (a == "--to" && more) {
            // Absolute, as a host hands it over; the manager judges the rest.
            o.to = fs::absolute(args[++i]).lexically_normal().string();
        } else if (!a.empty() && a[0] == '-') {
            return usageError("scan", "unexpected argument '" + a + "'");
        } else if (int status = addInput(a, o.photos); status != kExitOk) {
            return status;
        }
    }
    if (o.photos.empty()) return usageError("scan", "no photographs given");
    if (o.to && o.images) return usageError("scan", "--to saves a PDF; --images cannot go with it");
    if (o.to && !o.name.empty())
        return usageError("scan",
                          "--to names the document after its file; --name cannot go with it");
    if (o.force && !o.to) return usageError("scan", "--force goes only with --to");
    if (o.to)
        if (int status = RefuseOutputOverInput("scan", o.photos, *o.to)) return status;
    if (!o.name.empty())
        if (int status = takeSaveName("scan", "--name", !o.images, &o.name)) return status;
    if (o.to)
        if (int status = checkDocumentTarget(*o.to)) return status;
    if (o.name.empty() && !o.to) {
        using Kelvane::Mobile::UI::KVDefaultFilenameProvider;
        o.name = KVDefaultFilenameProvider::filterFileNameSpecialCharactor(
            "Scan " + KVDefaultFilenameProvider::timeBasedFilename());
        o.claim = Kelvane::Mobile::App::NameClaim::Numbered;
    }
    if (o.images && o.photos.size() >= 2) {
        std::string problem =
            Kelvane::Mobile::App::seriesNameProblem(o.name, static_cast<int>(o.photos.size()));
        if (!problem.empty()) return usageError("scan", "--name: " + problem);
    }
    return kExitOk;
}

// The manager's save-as refuses with a Cocoa file code, or with the file
// system's error once the save is done; the person is told why in words, the
// code after them for whoever reads the manager's answers.
std::string saveAsRefusal(PaperonManager::Error const& error, std::string const& target) {
    std::string why = error.description;
    if (why.empty() && error.code == platform::NSFileNoSuchFileError) why = "no path was given";
    std::error_code missing;
    const fs::path folder = fs::path(target).parent_path();
    if (why.empty() && fs::is_directory(target, missing)) why = "it is a folder";
    if (why.empty() && error.code == platform::NSFileWriteInvalidFileNameError) {
        // As the manager splits the file name: the extension after its last dot.
        std::string file = fs::path(target).filename().string();
        size_t dot = file.rfind('.');
        std::string name = dot == std::string::npos ? file : file.substr(0, dot);
        if (dot == std::string::npos || file.substr(dot + 1) != "pdf")
            why = "the extension must be .pdf, in small letters";
        else
            why = "the file name is no document name: " +
                  Kelvane::Mobile::App::documentNameProblem(name);
    }
    if (why.empty() && error.code == platform::NSFileWriteFileExistsError)
        why = fs::exists(folder, missing) ? folder.string() + " is not a folder"
                                          : "the folder " + folder.string() + " does not exist";
    if (why.empty()) why = "the save-as was refused";
    return "cannot save to " + target + ": " + why + " (" + error.domain + " " +
           std::to_string(error.code) + ")";
}

// An advisory lock on a folder while it lives; other runs that take it wait.
// Without one (a folder that cannot be opened) nothing is held, and the move
// still reports what it finds.
class FolderLock {
  public:
    explicit FolderLock(std::string const& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderLock(FolderLock const&) = delete;
    FolderLock& operator=(FolderLock const&) = delete;

  private:
    int fd_;
};

class ScanRun {
  public:
    ScanRun(Options options, platform::MainQueue& main, QueueCore& core, SaveReport& report)
        : o_(std::move(options)), main_(main), core_(core), report_(report) {}

    int run() {
        // The app asks before a save replaces another document; here the run
        // is refused before any page is made. The save itself claims the name
        // again, against a run that took it meanwhile.
        if (!o_.to && o_.claim == Kelvane::Mobile::App::NameClaim::Exclusive)
            if (int status = checkNameFree(o_.name); status != kExitOk) return status;
        if (o_.to)
            if (int status = checkSaveAsPath(*o_.to); status != kExitOk) return status;
        if (o_.to)
            if (int status = checkTarget(*o_.to); status != kExitOk) return status;
        auto session = KVDocumentSession::createNewDocument(&core_);
        report_.watch(session->session(), o_.to);
        int number = 0;
        for (std::string const& photo : o_.photos)
            if (int status = addPages(*session, photo, number); status != kExitOk) return status;
        // A multi-page TIFF makes a series of more pages than photographs were given.
        if (o_.images && number > static_cast<int>(o_.photos.size()))
            if (std::string problem = Kelvane::Mobile::App::seriesNameProblem(o_.name, number);
                !problem.empty())
                return usageError("scan", "--name: " + problem);
        if (o_.to) return saveTo(session, *o_.to);
        return save(*session, [&] {
            if (o_.images)
                session->saveAsImages(o_.name, o_.claim);
            else
                session->saveAsPDF(o_.name, o_.claim);
            return true;
        });
    }

  private:
    int checkNameFree(std::string const& name) const {
        std::string holder = fileHoldingName(*core_.resourceManager(), name);
        if (holder.empty()) return kExitOk;
        return fail("cannot save as \"" + name + "\": another document holds that name (" + holder +
                    "); rename or delete it first");
    }

    // The manager's own judgement of the path (extension, file name, folder),
    // asked before any page is made: without a session it only checks.
    static int checkSaveAsPath(std::string const& target) {
        PaperonManager& manager = PaperonManager::shareManager();
        std::optional<PaperonManager::Error> refusal;
        PaperonManager::setSaveAsCallBack([&](std::optional<PaperonManager::Error> const& e,
                                              std::optional<std::string> const&) { refusal = e; });
        manager.setDocumentSession(nullptr);
        manager.saveAsPDF(target);
        PaperonManager::setSaveAsCallBack(nullptr);
        return refusal ? usageError("scan", saveAsRefusal(*refusal, target)) : kExitOk;
    }

    // A target in the documents folder is a document of its own: one that a
    // document holds is refused; so is one inside a series folder. Elsewhere
    // an existing file is replaced only with --force, a folder never.
    int checkTarget(std::string const& target) const {
        std::string documents = platform::documentsFolder();
        fs::path file(target);
        if (Kelvane::Mobile::App::isInsideFolder(target, documents)) {
            if (!Kelvane::Mobile::App::isInsideFolder(file.parent_path(), documents))
                return checkNameFree(file.stem().string());
            return fail("cannot save to " + target +
                        ": it lies inside a document of the documents folder");
        }
        std::error_code error;
        fs::file_status status = fs::symlink_status(target, error);
        if (fs::is_directory(fs::status(target, error)))
            return fail("cannot save to " + target + ": it is a folder");
        if (fs::exists(status) && !o_.force)
            return fail("cannot save to " + target +
                        ": a file is there; give --force to replace it");
        return kExitOk;
    }

    std::shared_ptr<KVDetectionResult> cornersOf(PlatformImage const& photo) const {
        int width = photo.width(), height = photo.height();
        if (o_.detect) {
            auto found = findPages(Kelvane::Mobile::iOSImage(photo).image(), 1);
            if (!found.empty()) return std::make_shared<KVDetectionResult>(&found.front());
            std::cout << "  no page found, the whole picture is taken\n";
        }
        using Point = KVDetectionResult::Point;
        auto w = static_cast<double>(width), h = static_cast<double>(height);
        return KVDetectionResult::initWithPoints(
            {Point{0, 0}, Point{w, 0}, Point{w, h}, Point{0, h}}, width, height);
    }

    // Every page of the file, in its order, each read when its turn comes.
    int addPages(KVDocumentSession& session, std::string const& path, int& number) {
        std::string error;
        ScanPhoto file(path);
        const int pages = file.pages(&error);
        if (pages == 0) return fail("cannot read " + path + ": " + error);
        for (int page = 0; page < pages; ++page)
            if (int status = addPhoto(session, file, path, page, pages, ++number);
                status != kExitOk)
                return status;
        return kExitOk;
    }

    int addPhoto(KVDocumentSession& session, ScanPhoto& file, std::string const& path, int page,
                 int pages, int number) {
        std::string error;
        PlatformImage photo = file.read(page, &error);
        const std::string name = PhotoPageName(path, page, pages);
        if (photo.empty()) return fail("cannot read " + name + ": " + error);
        std::cout << "page " << number << ": " << Printable(name) << '\n';
        auto processor = KVImageProcessor::initWithImage(photo, &core_);
        auto waiter = std::make_shared<ProcessorResult>();
        processor->setDelegate(waiter);
        processor->setColorMode(o_.mode);
        processor->setPageFormatWidth(o_.format.width, o_.format.height);
        processor->setPageFormatThreshold(kFormatThreshold);
        processor->setDetectionResult(cornersOf(photo));
        processor->computeResult();
        main_.runUntil([&] { return waiter->done; }, 600000);
        if (!waiter->done || waiter->page.empty())
            return fail("the page of " + name + " could not be processed");
        auto record = waiter->page.metaData();
        std::cout << "  " << waiter->page.width() << " x " << waiter->page.height() << " pixels at "
                  << record.horizontalDpi << " dpi\n";
        session.addPage(waiter->page);
        return kExitOk;
    }

    // The host's road: the manager checks the path and starts the session's
    // save; once it has finished the saved file is handed back to the manager,
    // which moves it to the path. Its callback's answer is the result.
    int saveTo(std::shared_ptr<KVDocumentSession> const& session, std::string const& target) {
        PaperonManager& manager = PaperonManager::shareManager();
        std::optional<PaperonManager::Error> error;
        std::optional<std::string> answer;
        bool answered = false;
        PaperonManager::setSaveAsCallBack([&](std::optional<PaperonManager::Error> const& e,
                                              std::optional<std::string> const& p) {
            error = e;
            answer = p;
            answered = true;
        });
        manager.setDocumentSession(session);
        // The host's list of documents, so the file that moves on leaves it
        // with its thumbnail and cache record.
        manager.setDocumentManager(Kelvane::Mobile::App::KVDocumentManager::init(&core_));
        std::shared_ptr<KVDocument> saved;
        int status = save(
            *session,
            [&] {
                manager.saveAsPDF(target);
                return !answered;  // a refusal answers at once and starts nothing
            },
            &saved);
        if (!answered && status == kExitOk)
            status = handOver(manager, saved, target, [&] { return answered && !error; });
        // The manager outlives this run; it must hold nothing of it.
        manager.setPdfFilePathWithSaveas("");
        manager.setDocumentSession(nullptr);
        manager.setDocumentManager(nullptr);
        PaperonManager::setSaveAsCallBack(nullptr);
        if (status != kExitOk) return status;
        if (!answered) return fail("the save to " + target + " was not answered");
        if (error) return fail(saveAsRefusal(*error, target) + keptScan(saved));
        std::cout << Printable(answer.value_or("")) << '\n';
        return kExitOk;
    }

    // Where a scan that did not reach its target stays, in words ("" when
    // it is not in the documents folder either).
    static std::string keptScan(std::shared_ptr<KVDocument> const& saved) {
        auto entry = saved ? saved->getEntry() : nullptr;
        std::error_code error;
        if (!entry || !fs::exists(fs::symlink_status(entry->path(), error))) return "";
        return "; the scan is saved as " + entry->path();
    }

    // The saved file goes on to the target as the edit screen hands it to
    // the manager, unless what was checked before the scan no longer holds:
    // the target's name taken in the documents folder, or a file put at the
    // target meanwhile. Then the scan stays in the documents folder.
    // An interrupt waits for the move and then tells where the scan is
    // (delivered: the manager's answer says it reached the target).
    int handOver(PaperonManager& manager, std::shared_ptr<KVDocument> const& saved,
                 std::string const& target, std::function<bool()> const& delivered) {
        std::string path = saved->getEntry()->path();
        bool inDocuments =
            Kelvane::Mobile::App::isInsideFolder(target, platform::documentsFolder());
        // Held from the look at the target to the move onto it, so two scans
        // to one host path never both find it free. In the documents folder
        // the save's own claim of the name decided already.
        std::optional<FolderLock> hold;
        if (!inDocuments) hold.emplace(fs::path(target).parent_path().string());
        std::error_code error;
        bool taken = inDocuments ? path != target
                                 : !o_.force && fs::exists(fs::symlink_status(target, error));
        if (taken)
            return fail("cannot save to " + target +
                        ": another command put a file there meanwhile; the scan is saved as " +
                        path);
        report_.handOver([&] {
            manager.documentManager()->addDocument(saved);
            manager.savePDFFlieWithRealFilePath(path);
            return delivered();
        });
        return kExitOk;
    }

    // Reports the save that start begins (start answers whether it began
    // one) with progress; the saved path is printed, or the saved document
    // handed to savedOut when given.
    int save(KVDocumentSession& session, std::function<bool()> const& start,
             std::shared_ptr<KVDocument>* savedOut = nullptr) {
        auto delegate = std::make_shared<KVDocumentSessionDelegate>();
        bool ended = false;
        std::shared_ptr<KVDocument> saved;
        std::string savedPath, error;
        delegate->startedSavingDocumentToFile = [](KVDocumentSession&, std::string const& name) {
            std::cout << "saving \"" << name << "\"\n";
        };
        bool counted = false;
        // A PDF's pages are counted as they are compressed, before its file is
        // written; a series' as their files are written, before the folder
        // takes its name. The lines say which.
        const char* counting = o_.images ? "  wrote page " : "  compressed page ";
        delegate->didFinishSavingPage = [&counted, counting](KVDocumentSession&, int done,
                                                             int total) {
            std::cout << counting << done << " of " << total << '\n';
            counted = true;
        };
        delegate->didFinishSavingDocument = [&](KVDocumentSession&,
                                                std::shared_ptr<KVDocument> document) {
            auto entry = document ? document->getEntry() : nullptr;
            savedPath = entry ? entry->path() : "";
            saved = std::move(document);
            ended = true;
        };
        delegate->didFailSavingDocument = [&](KVDocumentSession&, std::string const&,
                                              std::string const& why) {
            error = why;
            ended = true;
        };
        session.setDelegate(delegate);
        if (!start()) return kExitOk;
        main_.runUntil([&] { return ended; }, 3600000);
        if (!ended) return fail("the save did not finish");
        if (!error.empty()) return fail("saving failed: " + error);
        if (savedPath.empty()) return fail("saving gave no document");
        // A single image is saved without page progress; its one page is told all the same.
        if (!counted) std::cout << "  saved page 1 of 1\n";
        if (savedOut)
            *savedOut = std::move(saved);
        else
            std::cout << Printable(savedPath) << '\n';
        return kExitOk;
    }

    Options o_;
    platform::MainQueue& main_;
    QueueCore& core_;
    SaveReport& report_;
};

}  // namespace

// Where the run's files go is checked before any page is made: the private
// temporary folder and the documents folder.
int checkFolders(std::string& temporary) {
    std::string problem;
    if (!platform::privateTemporaryFolder(temporary, &problem))
        return fail("scan: cannot use the temporary folder " + temporary + ": " + problem);
    if (int code = CheckWritableFolder("scan", platform::documentsFolder(), "the documents folder"))
        return code;
    return kExitOk;
}

int runScan(Arguments const& args) {
    Options options;
    if (int status = parse(args, options); status != kExitOk) return status;
    std::string temporary;
    if (int status = checkFolders(temporary); status != kExitOk) return status;
    TemporaryPages pages(temporary);
    tellWhenInterrupted("scan stopped: nothing was saved");
    // Progress goes out line by line, also into a pipe.
    std::cout << std::unitbuf;
    // Platform pictures are made on the platform's main loop, which runs
    // beside the command's main queue.
    PlatformLoop loop;
    platform::MainQueue main;
    QueueCore core(main);
    SaveReport report("scan stopped", core.resourceManager()->getDocumentPath());
    ScanRun run(std::move(options), main, core, report);
    const int status = run.run();
    // The worker ends first; what it queued for the main thread (the save
    // task's last reference) runs before the core goes.
    core.taskQueue()->waitUntilStopped();
    main.drain();
    return status;
}

}  // namespace paperon::tools
