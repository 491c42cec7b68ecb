// The page files a document session keeps in the app's temporary folder
// ("<seconds>_<counter>.<ext>", and the side file "....tmp-XXXXXX" of one
// being written), gone with the run that made them: those an earlier run left
// behind when it crashed or was killed are removed when no other run uses the
// folder, with what its interrupted saves left in the documents and caches
// folders (app/InterruptedSaves.h); an interrupted run (Ctrl-C, a terminal
// closed, kill) removes its own on the way out, with the outputs being written,
// and prints the line given to tellWhenInterrupted or the one its interruption
// report gives (temporary_output.h), asked before anything is removed. Other
// files are never touched.
//
// Every run that works on documents holds a shared lock on the folder's lock
// file while it lives; only a run that finds the lock free takes it alone for
// a moment to clear the folders, so the files of another run at work are
// never removed.
#pragma once

#include <string>

namespace paperon::tools {

class TemporaryPages {
  public:
    // Clears what earlier runs left in `folder` and in this host's documents
    // and caches folders (platform/AppFolders.h) when no other run holds
    // `folder`, then holds it for this run. REQUIRES: no thread started yet,
    // as interrupting signals are blocked here for the whole process and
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
