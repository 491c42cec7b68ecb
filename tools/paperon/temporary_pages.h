// The page files a document session keeps in the app's temporary folder
// ("<seconds>_<counter>.<ext>"), gone with the run that made them: those an
// earlier run left behind when it crashed are removed when no other run uses
// the folder, and an interrupted run (Ctrl-C, a terminal closed, kill)
// removes its own on the way out. Other files in the folder are never touched.
//
// Every run holds a shared lock on the folder's lock file while it lives; only
// a run that finds the lock free takes it alone for a moment to clear the
// folder, so the pages of another run at work are never removed.
#pragma once

#include <string>

namespace paperon::tools {

class TemporaryPages {
  public:
    // Clears what earlier runs left in `folder` when no other run holds it,
    // then holds the folder for this run. REQUIRES: no thread started yet, as
    // interrupting signals are blocked here for the whole process and
    // answered by a thread of this object's.
    explicit TemporaryPages(const std::string& folder);
    TemporaryPages(const TemporaryPages&) = delete;
    TemporaryPages& operator=(const TemporaryPages&) = delete;

    // True when `name` is a page file name of the sessions.
    static bool isPageFileName(const std::string& name);
    // Removes the page files in `folder`; the number removed.
    static int removePageFiles(const std::string& folder);
};

}  // namespace paperon::tools
