// paperon open: a saved document edited as the document screen edits it. The
// listed document is loaded into an edit session (with progress), its pages
// are moved and deleted in the order given, and the session is saved under a
// name as the session saves: a PDF again as a PDF, images again as images,
// unless --pdf or --images asks for the other kind, as the save-as screen's
// format choice does. A save name never makes one kind look like the other.
//
// Every check that can refuse the run (the name, the arguments, a name that
// another document holds, the indices) comes before the save, so a refused
// run leaves every document as it was. Page numbers are 1-based, as the
// progress lines count them.
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/DocumentName.h"
#include "app/KVDocument.h"
#include "app/KVDocumentManager.h"
#include "app/KVDocumentSession.h"
#include "app/ListEntry.h"
#include "commands.h"
#include "common/ResourceManager.h"
#include "document_reading.h"
#include "document_targets.h"
#include "documents_host.h"
#include "file_checks.h"
#include "platform/AppFolders.h"
#include "platform_loop.h"
#include "save_report.h"
#include "temporary_output.h"
#include "temporary_pages.h"

namespace paperon::tools {
namespace {

namespace fs = std::filesystem;
using Kelvane::Mobile::App::KVDocument;
using Kelvane::Mobile::App::KVDocumentSession;
using Kelvane::Mobile::App::KVDocumentSessionDelegate;

struct Edit {
    bool move = false;
    int first = 0, second = 0;  // 1-based: move first to second, or delete first
    std::string text;           // as given, for messages
};

struct Options {
    std::string name;
    std::string saveAs;
    std::vector<Edit> edits;
    std::optional<bool> pdf;  // the kind to save; unset keeps the document's
};

std::optional<int> pageNumber(std::string const& text) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoi(text);
}

int parse(Arguments const& args, Options& o) {
    bool saveGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string const& a = args[i];
        bool more = i + 1 < args.size();
        if (a == "--move" && more) {
            std::string const& value = args[++i];
            size_t colon = value.find(':');
            auto from = pageNumber(value.substr(0, colon));
            auto to =
                colon == std::string::npos ? std::nullopt : pageNumber(value.substr(colon + 1));
            if (!from || !to) return usageError("open", "--move wants A:B, two page numbers");
            o.edits.push_back({true, *from, *to, "--move " + value});
        } else if (a == "--delete" && more) {
            std::string const& value = args[++i];
            auto page = pageNumber(value);
            if (!page) return usageError("open", "--delete wants a page number");
            o.edits.push_back({false, *page, 0, "--delete " + value});
        } else if (a == "--save" && more) {
            if (int status = takeGivenName("open", "--save", args[++i], &o.saveAs)) return status;
            saveGiven = true;
        } else if (a == "--pdf" || a == "--images") {
            o.pdf = a == "--pdf";
        } else if (!a.empty() && a[0] == '-') {
            return usageError("open", "unexpected argument '" + a + "'");
        } else if (o.name.empty()) {
            o.name = a;
        } else {
            return usageError("open", "more than one document named");
        }
    }
    if (o.name.empty()) return usageError("open", "no document named");
    if (!saveGiven) return usageError("open", "--save N is required");
    return kExitOk;
}

// The edits replayed on the page count alone: the first that names a page
// outside the pages of its moment, or one that would leave no page, is refused.
int checkEdits(std::vector<Edit> const& edits, int pages) {
    for (Edit const& e : edits) {
        auto outside = [pages](int page) { return page < 1 || page > pages; };
        if (outside(e.first) || (e.move && outside(e.second)))
            return usageError("open", e.text + ": the document has pages 1 to " +
                                          std::to_string(pages) + " at that point");
        if (!e.move && --pages == 0)
            return usageError("open", e.text + ": no page would be left to save");
    }
    return kExitOk;
}

// A save must not replace another document: the app would ask first, here the
// run is refused. The opened document's own name is free (a re-save).
int checkNameFree(DocumentsHost& host, KVDocument const& opened, std::string const& name,
                  bool pdf) {
    std::string own = opened.getEntry()->path();
    for (auto const& [path, listed] : documentTargets(*host.core().resourceManager(), name, pdf)) {
        std::shared_ptr<KVDocument> holder = host.manager().documentByName(listed);
        std::error_code error;
        bool taken = (holder && !holder->isEqual(&opened)) ||
                     (path != own && fs::exists(fs::symlink_status(path, error)));
        if (taken)
            return fail("cannot save as \"" + name + "\": another document holds that name (" +
                        (holder && !holder->isEqual(&opened) ? holder->getEntry()->path() : path) +
                        "); rename or delete it first");
    }
    return kExitOk;
}

class OpenRun {
  public:
    OpenRun(Options options, DocumentsHost& host, SaveReport& report)
        : o_(std::move(options)), host_(host), report_(report) {}

    int run() {
        std::shared_ptr<KVDocument> document = documentNamed(host_.manager(), o_.name);
        if (!document) return fail("no document named '" + o_.name + "'");
        bool pdf = o_.pdf.value_or(document->documentType() == 0);
        if (int status = takeSaveName("open", "--save", pdf, &o_.saveAs); status != kExitOk)
            return status;
        if (int status = checkNameFree(host_, *document, o_.saveAs, pdf); status != kExitOk)
            return status;
        auto session = KVDocumentSession::createSessionForEdit(&host_.core());
        auto delegate = std::make_shared<KVDocumentSessionDelegate>();
        session->setDelegate(delegate);
        int status = load(*session, *delegate, document);
        if (status == kExitOk) status = checkEdits(o_.edits, session->pageCount());
        if (status == kExitOk) {
            for (Edit const& e : o_.edits) {
                if (e.move) {
                    session->movePage(e.first - 1, e.second - 1);
                    std::cout << "moved page " << e.first << " to " << e.second << '\n';
                } else {
                    session->removePage(e.first - 1);
                    std::cout << "deleted page " << e.first << '\n';
                }
            }
            report_.watch(session->session());
            status = save(*session, *delegate, pdf);
        }
        // Compression passes and the new document's thumbnail finish before
        // the session goes, so the cache knows the saved document.
        host_.finishTasks();
        return status;
    }

  private:
    int load(KVDocumentSession& session, KVDocumentSessionDelegate& delegate,
             std::shared_ptr<KVDocument> const& document) {
        bool ended = false;
        std::string error;
        delegate.didStartLoadingDocument = [](KVDocumentSession&, std::shared_ptr<KVDocument> d) {
            std::cout << "loading \"" << d->documentName() << "\"\n";
        };
        delegate.didLoadPage = [](KVDocumentSession&, int done, int total) {
            std::cout << "  loaded page " << done << " of " << total << '\n';
        };
        delegate.didFinishLoadingDocument = [&](KVDocumentSession&, std::shared_ptr<KVDocument>) {
            ended = true;
        };
        delegate.didCancelLoadingDocument = [&](KVDocumentSession&, std::shared_ptr<KVDocument>) {
            error = "the load was canceled";
            ended = true;
        };
        delegate.didFailLoadingDocument = [&](KVDocumentSession&, std::shared_ptr<KVDocument>,
                                              std::string const& why) {
            error = why;
            ended = true;
        };
        path_ = document->getEntry()->path();
        session.loadDocument(document);
        host_.mainQueue().runUntil([&] { return ended; }, 3600000);
        if (!ended) return fail("the load did not finish");
        if (!error.empty()) return fail("loading \"" + o_.name + "\" failed: " + loadReason(error));
        return kExitOk;
    }

    int save(KVDocumentSession& session, KVDocumentSessionDelegate& delegate, bool pdf) {
        bool ended = false;
        std::shared_ptr<KVDocument> saved;
        std::string error;
        delegate.startedSavingDocumentToFile = [](KVDocumentSession&, std::string const& name) {
            std::cout << "saving \"" << name << "\"\n";
        };
        // Counted as a PDF's pages are compressed (its file is written after
        // them) or as a series' page files are written; the lines say which.
        const char* counting = pdf ? "  compressed page " : "  wrote page ";
        delegate.didFinishSavingPage = [counting](KVDocumentSession&, int done, int total) {
            std::cout << counting << done << " of " << total << '\n';
        };
        delegate.didFinishSavingDocument = [&](KVDocumentSession&,
                                               std::shared_ptr<KVDocument> document) {
            saved = std::move(document);
            ended = true;
        };
        delegate.didFailSavingDocument = [&](KVDocumentSession&, std::string const&,
                                             std::string const& why) {
            error = why;
            ended = true;
        };
        // Claimed again by the save, against a run that took the name meanwhile.
        using Kelvane::Mobile::App::NameClaim;
        if (pdf)
            session.saveAsPDF(o_.saveAs, NameClaim::Exclusive);
        else
            session.saveAsImages(o_.saveAs, NameClaim::Exclusive);
        host_.mainQueue().runUntil([&] { return ended; }, 3600000);
        if (!ended) return fail("the save did not finish");
        if (!error.empty()) return fail("saving failed: " + error);
        if (!saved || !saved->getEntry()) return fail("saving gave no document");
        // Listed as the documents screen lists a saved document; a re-save of
        // a series as one image takes the place of the series.
        host_.manager().addDocument(saved);
        std::cout << saved->getEntry()->path() << '\n';
        return kExitOk;
    }

    // A file the load refused is named; the refusal of another program's PDF names none.
    std::string loadReason(std::string const& why) const {
        if (why == Kelvane::Mobile::App::kUnsupportedPdfMessage) return path_ + ": " + why;
        return loadFailureText(path_, why);
    }

    Options o_;
    DocumentsHost& host_;
    SaveReport& report_;
    std::string path_;  // of the document loaded
};

}  // namespace

int runOpen(Arguments const& args) {
    Options options;
    if (int status = parse(args, options); status != kExitOk) return status;
    // Where the run's files go is checked before the document is loaded, as scan checks it.
    std::string temporary, problem;
    if (!platform::privateTemporaryFolder(temporary, &problem))
        return fail("open: cannot use the temporary folder " + temporary + ": " + problem);
    if (int code = CheckWritableFolder("open", platform::documentsFolder(), "the documents folder"))
        return code;
    TemporaryPages pages(temporary);
    tellWhenInterrupted("open stopped: nothing was saved");
    std::cout << std::unitbuf;
    // Pictures are made on the platform's main loop, beside the command's queue.
    PlatformLoop loop;
    DocumentsHost host;
    SaveReport report("open stopped", host.core().resourceManager()->getDocumentPath());
    return OpenRun(std::move(options), host, report).run();
}

}  // namespace paperon::tools
