#include "pdf_input.h"

#include <fcntl.h>
#include <string.h>  // explicit_bzero
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands.h"
#include "file_checks.h"

namespace paperon::tools {

namespace {

void wipe(std::string* secret) { explicit_bzero(secret->data(), secret->size()); }

// What a status means when the library gave no sentence of its own. A status
// may mean different things for different calls: these are what it means
// when reading, changing and writing a whole file.
const char* generalReason(long status) {
    switch (status) {
        case PDF_ERR_OUT_OF_MEMORY:
            return "There is not enough memory.";
        case PDF_ERR_SHORT_WRITE:
            return "The output could not be written as planned.";
        case PDF_ERR_NUMBER_RANGE:
            return "A number lies outside the range a file may hold.";
        case PDF_ERR_NO_OBJECT:
            return "An object the file refers to does not exist.";
        case PDF_ERR_FILTER_UNSUPPORTED:
            return "A stream uses a filter this program does not decode.";
        case PDF_ERR_NO_ROOT:
            return "The trailer names no document catalog that can be read.";
        case PDF_ERR_NO_PAGE_TREE:
            return "The document catalog has no usable page tree.";
        case PDF_ERR_NO_FIRST_PAGE:
            return "The document has no page.";
        case PDF_ERR_XMP_PARSE:
            return "The XMP metadata cannot be parsed.";
        case PDF_ERR_LOCKED:
            return "The file is encrypted and was not opened with its password.";
        case -76:  // the library's own code for a page it cannot use
            return "A page of the document cannot be read.";
        case -82:  // the library's own code for a damaged ICC profile
            return "An ICC profile is not a valid profile stream.";
        case PDF_ERR_XREF_SECTION:
            return "An object or cross-reference section of the file cannot be read.";
        case PDF_ERR_XREF_OBJECT:
            return "An object or object stream cannot be read.";
        case PDF_ERR_FLATE_DATA:
            return "Compressed data in the file is corrupt.";
        default:
            return "The PDF library refused the request.";
    }
}

}  // namespace

struct PdfInputCallbacks {
    static void* alloc(size_t size, void*) { return std::malloc(size ? size : 1); }
    static long release(void* block, void*) {
        std::free(block);
        return 0;
    }
    static size_t read(void* buffer, size_t, uint64_t offset, size_t count, unsigned long,
                       void* user) {
        return static_cast<PdfInput*>(user)->file_.read(buffer, offset, count);
    }
    static void message(const char* text, long, long severity, intptr_t user) {
        auto* input = reinterpret_cast<PdfInput*>(user);
        if (severity != PDF_SEVERITY_WARNING) {
            input->lastError_ = text;
            return;
        }
        if (input->repairs_++ == 0) input->firstRepair_ = text;
        unsigned long long number = 0;
        char rest[2] = {};
        // The library's words for an object its table lists and the file lacks.
        if (std::sscanf(text, "Unable to read object %llu (invalid offset in cross reference %1s",
                        &number, rest) == 2)
            if (number != 0) input->lostObjects_.insert(number);  // 0 is never an object
    }
};

PdfPassword::~PdfPassword() { wipe(&text); }

namespace {

// A crash while a password is held must not leave it in a core file: the
// process stays out of core dumps from here on (the keys made from the
// password stay in memory as long as the document is open).
void keepOutOfCoreDumps() { prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

// The first line of the file, read without a stream's buffer and without
// reallocating, so no copy of it stays behind in freed memory.
bool readFirstLine(int fd, std::string* line) {
    char block[256];
    for (;;) {
        ssize_t got = read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        const char* end = static_cast<const char*>(std::memchr(block, '\n', size_t(got)));
        size_t take = end ? size_t(end - block) : size_t(got);
        if (line->size() + take > line->capacity()) {
            std::string larger;
            larger.reserve(2 * (line->size() + take));
            larger = *line;
            wipe(line);
            line->swap(larger);
        }
        line->append(block, take);
        explicit_bzero(block, sizeof block);
        if (end || got == 0) return true;
    }
}

}  // namespace

void PdfPassword::forget() {
    wipe(&text);
    text.clear();
}

int PdfPassword::resolve() {
    if (!file.empty()) {
        keepOutOfCoreDumps();
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return fail("cannot open the password file " + file + ": " + std::strerror(errno));
        forget();
        text.reserve(128);
        bool whole = readFirstLine(fd, &text);
        ::close(fd);
        if (!whole) return fail("cannot read the password file " + file);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        given = true;
        return kExitOk;
    }
    const char* value = std::getenv(variable);
    if (!given && value) text = value, given = true;
    if (given) keepOutOfCoreDumps();
    return kExitOk;
}

std::string PdfPrintable(const std::string& text, bool json) {
    std::string out;
    for (unsigned char c : text) {
        if (json && (c == '"' || c == '\\')) {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, json ? "\\u%04x" : "\\x%02x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void WarnOfRepairs(const std::string& path, unsigned long repairs, const std::string& first,
                   const std::string& more) {
    if (repairs == 0) return;
    warn(path + " is damaged and was repaired as it was read (" + std::to_string(repairs) +
         (repairs == 1 ? " repair" : " repairs") + ", the first: " + first + ")" +
         (more.empty() ? "" : "; " + more));
}

PdfInput::~PdfInput() {
    if (handle_) PDF_Document_End(&handle_);
}

std::string PdfInput::statusText(long status) const {
    std::string reason = lastError_;
    while (!reason.empty() && std::strchr(" .\r\n", reason.back())) reason.pop_back();
    reason = reason.empty() ? generalReason(status) : PdfPrintable(reason) + ".";
    return reason + " (status " + std::to_string(status) + ")";
}

int PdfInput::open(const std::string& path, int repairLevel, PdfPassword& password,
                   PdfLockedInput locked, const std::string& refusal) {
    if (std::string problem = InputProblem(path); !problem.empty()) return fail(problem);
    if (!file_.open(path)) return fail("cannot open " + path + ": " + std::strerror(errno));
    long status =
        PDF_Document_Start(&handle_, PdfInputCallbacks::alloc, nullptr, PdfInputCallbacks::release,
                           nullptr, PdfInputCallbacks::read, this, PdfInputCallbacks::message,
                           reinterpret_cast<intptr_t>(this), static_cast<int8_t>(repairLevel));
    if (status < 0) return fail(path + " is not a PDF file we can read: " + statusText(status));
    status = PDF_Document_Get_Structure(handle_, &structure_);
    if (status < 0) return fail("cannot read the structure of " + path + ": " + statusText(status));
    if (!structure_.encrypted) return kExitOk;
    switch (locked) {
        case PdfLockedInput::kKeepLocked:
            return password.given ? unlock(path, password, locked) : kExitOk;
        case PdfLockedInput::kRefuse:
            return password.given ? unlock(path, password, locked) : fail(refusal);
        case PdfLockedInput::kTryEmpty:
            return unlock(path, password, locked);
    }
    return kExitOk;
}

// The password opens the file as user or owner password. It never goes into a
// message; the library's messages do not hold it either.
int PdfInput::unlock(const std::string& path, PdfPassword& password, PdfLockedInput locked) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(password.text.data());
    long status = PDF_Document_Decrypt(handle_, bytes, password.given ? password.text.size() : 0);
    password.forget();
    if (status == PDF_ERR_WRONG_PASSWORD && !password.given && locked == PdfLockedInput::kTryEmpty)
        return fail(path + " is encrypted: give its password with --password-file or --password");
    if (status == PDF_ERR_WRONG_PASSWORD) return fail("the password does not open " + path);
    if (status < 0) return fail("cannot decrypt " + path + ": " + statusText(status));
    return kExitOk;
}

}  // namespace paperon::tools
