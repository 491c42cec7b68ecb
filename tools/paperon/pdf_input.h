// What the pdf commands share: the password an encrypted file is opened
// with, and a PDF file read where needed and started as a document through
// the library's public functions. Passwords are secrets: never printed, and
// wiped from this process's copies when they go.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "file_reader.h"
#include "pdf/pdf.h"

namespace paperon::tools {

// The password given for an input file, by option, file or environment.
struct PdfPassword {
    std::string text;
    std::string file;    // --password-file FILE, read by resolve()
    bool given = false;  // a password was given (even an empty one)
    // The environment variable that holds the password when no option does.
    const char* variable = "PAPERON_PDF_PASSWORD";

    PdfPassword() = default;
    PdfPassword(const PdfPassword&) = delete;
    PdfPassword& operator=(const PdfPassword&) = delete;
    ~PdfPassword();

    // Settles the password: the first line of `file` when one was named, else
    // the one given, else `variable` when set. kExitOk or a failure. Once a
    // password is held the process no longer writes core dumps.
    int resolve();
    // Wipes the text once the file it opens is open.
    void forget();
};

// What an encrypted input becomes when it is opened.
enum class PdfLockedInput {
    kKeepLocked,  // decrypted only with a given password, else left locked
    kRefuse,      // a password is required
    kTryEmpty,    // the given password, else the empty one
};

// Library text with control bytes escaped, so a file cannot drive the
// terminal; for JSON, quotes and backslashes are escaped too.
std::string PdfPrintable(const std::string& text, bool json = false);

// Says in one warning line that `path` needed repairs as it was read (how
// many, and the first, then `more` when given), so that nothing a command
// reports or writes from a damaged file differs from it in silence; nothing
// when there were none.
void WarnOfRepairs(const std::string& path, unsigned long repairs, const std::string& first,
                   const std::string& more = std::string());

// A PDF file started as a document, read where the library asks (never held
// whole); ended on every path.
class PdfInput {
  public:
    PdfInput() = default;
    PdfInput(const PdfInput&) = delete;
    PdfInput& operator=(const PdfInput&) = delete;
    ~PdfInput();

    // Reads `path` and starts it at the repair level. An encrypted file is
    // handled as `locked` says; `refusal` is the failure for kRefuse.
    // kExitOk, or a failure already reported on standard error.
    // The password is forgotten once tried.
    int open(const std::string& path, int repairLevel, PdfPassword& password, PdfLockedInput locked,
             const std::string& refusal = std::string());

    PDF_Document_S* handle() { return handle_; }
    const PDF_Document_Structure_S& structure() const { return structure_; }
    // The last error the library reported, with the status: "reason (status N)".
    std::string statusText(long status) const;
    // How many repairs the library reported while reading, and the first of them.
    unsigned long repairs() const { return repairs_; }
    const std::string& firstRepair() const { return firstRepair_; }
    // The objects the tables list that were found nowhere in the file.
    const std::set<uint64_t>& lostObjects() const { return lostObjects_; }
    // WarnOfRepairs for this document, read from `path`.
    void warnOfRepairs(const std::string& path, const std::string& more = std::string()) const {
        WarnOfRepairs(path, repairs_, firstRepair_, more);
    }

  private:
    int unlock(const std::string& path, PdfPassword& password, PdfLockedInput locked);

    PDF_Document_S* handle_ = nullptr;
    PDF_Document_Structure_S structure_{};
    FileReader file_;
    std::string lastError_;
    std::string firstRepair_;
    unsigned long repairs_ = 0;
    std::set<uint64_t> lostObjects_;

    friend struct PdfInputCallbacks;
};

}  // namespace paperon::tools
