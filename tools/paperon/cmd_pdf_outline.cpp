// paperon pdf outline IN [--password-file FILE | --password P]: the
// document's outline (bookmarks) as outline XML on standard output. Without
// either option an encrypted file is opened with PAPERON_PDF_PASSWORD when
// set. The password is never printed.
// Goes through the PDF library's public functions only.
#include <iostream>
#include <string>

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

// The text lands at its offset; the export writes in order, so this only appends.
size_t collect(const void* buffer, uint64_t offset, size_t count, void* user) {
    auto* text = static_cast<std::string*>(user);
    if (offset > text->size() || count > text->max_size() - offset) return 0;
    text->resize(static_cast<size_t>(offset));
    text->append(static_cast<const char*>(buffer), count);
    return count;
}

int usage(const std::string& message) {
    std::cerr << "paperon pdf outline: " << message << '\n' << kUsage;
    return kExitUsage;
}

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

    PdfInput input;
    if (int code = input.open(path, 4, password, PdfLockedInput::kRefuse,
                              path + " is encrypted; give its password to read the outline"))
        return code;
    std::string xml;
    long status = PDF_Document_Write_Outlines(input.handle(), collect, &xml);
    input.warnOfRepairs(path);
    if (status == PDF_ERR_ARGUMENT && xml.empty()) return fail(path + " has no outline");
    if (status < 0)
        return fail("cannot write the outline of " + path + ": " + input.statusText(status));
    std::cout << xml;
    std::cout.flush();
    return std::cout ? kExitOk : fail("cannot write the outline to standard output");
}

}  // namespace paperon::tools
