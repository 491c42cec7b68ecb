// What a document command says when a signal stops it while it saves (the
// line after "paperon: ", temporary_output.h). Until the saved document is
// in place nothing was saved, and what the save began is removed on the way
// out; from that moment on the document is named, with its path.
//
// The moment is the save's move of the complete document under its name,
// which the save makes while the process holds the documents folder, and the
// session knows its new document before the save lets the folder go
// (DocumentSession::save). The report takes the folder too before
// it looks, and keeps it, so it never finds a move half told and no move
// follows its word. A document the command hands on elsewhere (scan --to) is
// told where it is once the hand-over has ended; the report waits for that.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/DocumentSession.h"
#include "app/ListEntry.h"

namespace paperon::tools {

class SaveReport {
  public:
    // `stopped` begins the line ("scan stopped"). From now until the object
    // goes, an interrupt asks it what is in place (setInterruptionReport).
    // REQUIRES: one at a time.
    SaveReport(std::string stopped, std::string documentsFolder);
    ~SaveReport();
    SaveReport(const SaveReport&) = delete;
    SaveReport& operator=(const SaveReport&) = delete;

    // The session whose save is told: its document is in place once its
    // edited document is another than the one it edits now. With a target,
    // the document is to be handed on there (handOver).
    void watch(std::shared_ptr<const Kelvane::Mobile::App::DocumentSession> session,
               std::optional<std::string> target = std::nullopt);
    // Runs `move`, which hands the saved document on to the target and
    // answers whether it is there, so that an interrupt waits for its end.
    bool handOver(std::function<bool()> const& move);

  private:
    // The line for an interrupt, "" when nothing is in place. Holds the
    // hand-over and the documents folder for good: the process ends after it.
    std::string settle();
    // REQUIRES: mutex_ and the documents folder held.
    std::string line() const;

    std::string stopped_, documents_;
    std::mutex mutex_;  // the hand-over; taken before the documents folder
    std::shared_ptr<const Kelvane::Mobile::App::DocumentSession> session_;
    std::shared_ptr<const Kelvane::Mobile::App::ListEntry> before_;
    std::optional<std::string> target_;
    bool handedOver_ = false;  // the document is at target_
};

}  // namespace paperon::tools
