// paperon pdf outline IN [--password-file FILE | --password P]: the
// document's outline (bookmarks) as outline XML on standard output. Without
// either option an encrypted file is opened with PAPERON_PDF_PASSWORD when
// set. The password is never printed.
// Goes through the PDF library's public functions only.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "commands.h"
#include "pdf/pdf.h"
#include "pdf_input.h"

namespace paperon::tools {
namespace {

constexpr const char* kUsage =
    "usage: paperon pdf outline IN [--password-file FILE | --password P]\n"
    "  prints the outline (bookmarks) of IN as outline XML: titles, target pages and\n"
    "  views, styles, colours and open states.\n"
    "  --password-file FILE  opens an encrypted IN with the first line of FILE\n"
    "  --password P          the same, but visible to other users in the process\n"
    "                        list; without either, PAPERON_PDF_PASSWORD when set\n";

struct Input {
    std::vector<unsigned char> bytes;
    std::string lastError;
};

void* allocBlock(size_t size, void*) { return std::malloc(size ? size : 1); }
long freeBlock(void* block, void*) {
    std::free(block);
    return 0;
}

size_t readBytes(void* buffer, size_t, uint64_t offset, size_t count, unsigned long, void* user) {
    const auto& bytes = static_cast<Input*>(user)->bytes;
    if (offset >= bytes.size()) return 0;
    size_t n = std::min<size_t>(count, bytes.size() - static_cast<size_t>(offset));
    std::memcpy(buffer, bytes.data() + offset, n);
    return n;
}

// The text lands at its offset; the export writes in order, so this only appends.
size_t collect(const void* buffer, uint64_t offset, size_t count, void* user) {
    auto* text = static_cast<std::string*>(user);
    if (offset > text->size() || count > text->max_size() - offset) return 0;
    text->resize(static_cast<size_t>(offset));
    text->append(static_cast<const char*>(buffer), count);
    return count;
}

// Control bytes of a message shown as escapes, so a file cannot drive the terminal.
void keepError(const char* text, long, long severity, intptr_t user) {
    if (severity == PDF_SEVERITY_WARNING) return;
    std::string clean;
    for (const char* p = text; *p; ++p) {
        auto c = static_cast<unsigned char>(*p);
        clean += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    }
    reinterpret_cast<Input*>(user)->lastError = clean;
}

std::string statusText(long status, const Input& input) {
    std::string reason = input.lastError;
    while (!reason.empty() && (reason.back() == ' ' || reason.back() == '.')) reason.pop_back();
    return (reason.empty() ? "" : reason + " ") + "(status " + std::to_string(status) + ")";
}

int usage(const std::string& message) {
    std::cerr << "paperon pdf outline: " << message << '\n' << kUsage;
    return kExitUsage;
}

struct Handle {
    PDF_Document_S* document = nullptr;
    ~Handle() {
        if (document) PDF_Document_End(&document);
    }
};

}  // namespace

int runPdfOutline(const Arguments& args) {
    std::string path;
    PdfPassword password;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") return std::cout << kUsage, kExitOk;
        if (a == "--password" || a == "--password-file") {
            if (i + 1 >= args.size()) return usage(a + " needs a value");
            (a == "--password" ? password.text : password.file) = args[++i];
            password.given = password.given || a == "--password";
        } else if (a.size() > 1 && a[0] == '-') {
            return usage("unknown option '" + a + "'");
        } else if (path.empty()) {
            path = a;
        } else {
            return usage("outline takes one IN");
        }
    }
    if (path.empty()) return usage("outline takes one IN");
    if (password.given && !password.file.empty())
        return usage("give --password or --password-file, not both");
    if (int resolved = password.resolve(); resolved != kExitOk) return resolved;

    Input input;
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot open " + path + ": " + std::strerror(errno));
    input.bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) return fail("cannot read " + path);
    Handle handle;
    long status =
        PDF_Document_Start(&handle.document, allocBlock, nullptr, freeBlock, nullptr, readBytes,
                           &input, keepError, reinterpret_cast<intptr_t>(&input), 4);
    if (status < 0)
        return fail(path + " is not a PDF file we can read: " + statusText(status, input));
    PDF_Document_Structure_S structure{};
    status = PDF_Document_Get_Structure(handle.document, &structure);
    if (status < 0) return fail("cannot read " + path + ": " + statusText(status, input));
    if (structure.encrypted) {
        if (!password.given)
            return fail(path + " is encrypted; give its password to read the outline");
        status = PDF_Document_Decrypt(handle.document,
                                      reinterpret_cast<const unsigned char*>(password.text.data()),
                                      password.text.size());
        if (status == PDF_ERR_WRONG_PASSWORD) return fail("the password does not open " + path);
        if (status < 0) return fail("cannot decrypt " + path + ": " + statusText(status, input));
    }
    std::string xml;
    status = PDF_Document_Write_Outlines(handle.document, collect, &xml);
    if (status == PDF_ERR_ARGUMENT && xml.empty()) return fail(path + " has no outline");
    if (status < 0)
        return fail("cannot write the outline of " + path + ": " + statusText(status, input));
    std::cout << xml;
    std::cout.flush();
    return std::cout ? kExitOk : fail("cannot write the outline to standard output");
}

}  // namespace paperon::tools
