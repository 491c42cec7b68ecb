// paperon pdf info FILE [--json] [--repair N] [PASSWORD]: how a PDF file
// was read (version, objects, cross-reference kind, incremental updates,
// encryption, whether it needed repair) and its document information.
// paperon pdf show FILE OBJ [--decode] [--repair N] [PASSWORD]: one object
// in PDF syntax, a stream's data decoded with --decode.
// PASSWORD is --password-file FILE (its first line), or --password P, which
// every user listing processes can read; without either, the variable
// PAPERON_PDF_PASSWORD when set.
// Both go through the PDF library's public functions only. The password is a
// secret: it is never printed.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "pdf/pdf.h"
#include "pdf_input.h"
#include "pdfa_object_reading.h"

namespace paperon::tools {
namespace {

constexpr int kDefaultRepair = 4;
const char* const kEntryNames[8] = {"Title",   "Author",   "Subject",      "Keywords",
                                    "Creator", "Producer", "CreationDate", "ModDate"};

struct Options {
    std::string action, path, object;
    bool json = false, decode = false;
    int repair = kDefaultRepair;
    PdfPassword password;
};

size_t writeOut(const void* buffer, uint64_t, size_t count, void*) {
    return std::fwrite(buffer, 1, count, stdout);
}

bool parseCount(const std::string& text, unsigned long long limit, unsigned long long* value) {
    if (text.empty() || text.size() > 19 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *value = std::strtoull(text.c_str(), nullptr, 10);
    return *value <= limit;
}

int parse(const Arguments& args, Options* options) {
    if (args.empty()) return usageError("pdf", "no action given");
    options->action = args[0];
    if (options->action != "info" && options->action != "show")
        return usageError("pdf", "unknown action '" + PdfPrintable(args[0]) + "'");
    std::vector<std::string> positional;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool hasValue = i + 1 < args.size();
        unsigned long long level = 0;
        if (a == "--json")
            options->json = true;
        else if (a == "--decode")
            options->decode = true;
        else if (a == "--repair" && hasValue && parseCount(args[i + 1], 4, &level))
            options->repair = static_cast<int>(level), ++i;
        else if (a == "--repair")
            return usageError("pdf", "--repair needs a level from 0 to 4");
        else if (a == "--password" && hasValue)
            options->password.text = args[++i], options->password.given = true;
        else if (a == "--password")
            return usageError("pdf", "--password needs a value");
        else if (a == "--password-file" && hasValue)
            options->password.file = args[++i];
        else if (a == "--password-file")
            return usageError("pdf", "--password-file needs a file");
        else if (a.size() > 1 && a[0] == '-')
            return usageError("pdf", "unknown option '" + PdfPrintable(a) + "'");
        else
            positional.push_back(a);
    }
    size_t wanted = options->action == "info" ? 1 : 2;
    if (positional.size() != wanted)
        return usageError(
            "pdf", options->action == "info" ? "info takes one FILE" : "show takes FILE and OBJ");
    options->path = positional[0];
    if (wanted == 2) options->object = positional[1];
    if (options->password.given && !options->password.file.empty())
        return usageError("pdf", "give --password or --password-file, not both");
    return kExitOk;
}

// What the file declares (header or catalog, the later), else the header's code.
std::string versionText(const PDF_Document_Structure_S& s) {
    if (s.declared_version >= 10)
        return std::to_string(s.declared_version / 10) + "." +
               std::to_string(s.declared_version % 10);
    if (s.version >= 1 && s.version <= 7) return "1." + std::to_string(s.version);
    if (s.version == 8) return "2.0";
    return "unknown";
}

std::string kindText(int kind) {
    switch (kind) {
        case PDF_XREF_KIND_TABLE:
            return "table";
        case PDF_XREF_KIND_STREAM:
            return "stream";
        case PDF_XREF_KIND_HYBRID:
            return "hybrid";
        default:
            return "none";
    }
}

// The Info entries as UTF-8; empty texts for absent entries. Fails on -240.
long readInfo(PDF_Document_S* handle, std::vector<std::string>* texts) {
    PDF_Info_Content_S content{};
    content.selection = 0xFF;
    long status = PDF_Document_Get_Info_Content_Lengths(handle, &content, PDF_INFO_UTF8);
    if (status < 0) return status;
    texts->assign(8, std::string());
    for (int i = 0; i < 8; ++i) {
        (*texts)[i].resize(static_cast<size_t>(content.entries[i].length));
        content.entries[i].text = reinterpret_cast<unsigned char*>((*texts)[i].data());
    }
    status = PDF_Document_Get_Info_Content(handle, &content, PDF_INFO_UTF8);
    for (int i = 0; i < 8 && status >= 0; ++i)
        (*texts)[i].resize(static_cast<size_t>(content.entries[i].length));
    return status;
}

void printText(const PDF_Document_Structure_S& s, bool repaired,
               const std::vector<std::string>& info, bool locked) {
    std::cout << "version: " << versionText(s) << "\nobjects: " << s.objects
              << "\ncross-reference: " << kindText(s.cross_reference)
              << "\nincremental updates: " << (s.sections > 1 ? s.sections - 1 : 0)
              << "\nencrypted: " << (s.encrypted ? "yes" : "no")
              << "\nrepaired: " << (repaired ? "yes" : "no") << '\n';
    if (locked) std::cout << "info: not readable while the file is encrypted\n";
    for (size_t i = 0; i < info.size(); ++i)
        if (!info[i].empty()) std::cout << kEntryNames[i] << ": " << PdfPrintable(info[i]) << '\n';
}

void printJson(const PDF_Document_Structure_S& s, bool repaired,
               const std::vector<std::string>& info, bool locked) {
    std::cout << "{\"version\": \"" << versionText(s) << "\", \"objects\": " << s.objects
              << ", \"crossReference\": \"" << kindText(s.cross_reference)
              << "\", \"incrementalUpdates\": " << (s.sections > 1 ? s.sections - 1 : 0)
              << ", \"encrypted\": " << (s.encrypted ? "true" : "false")
              << ", \"repaired\": " << (repaired ? "true" : "false") << ", \"info\": ";
    if (locked) {
        std::cout << "null}\n";
        return;
    }
    std::cout << '{';
    const char* separator = "";
    for (size_t i = 0; i < info.size(); ++i) {
        if (info[i].empty()) continue;
        std::cout << separator << '"' << kEntryNames[i] << "\": \"" << PdfPrintable(info[i], true)
                  << '"';
        separator = ", ";
    }
    std::cout << "}}\n";
}

int runInfoAction(Options& options) {
    PdfInput document;
    if (int code = document.open(options.path, options.repair, options.password,
                                 PdfLockedInput::kKeepLocked))
        return code;
    std::vector<std::string> info;
    long status = readInfo(document.handle(), &info);
    bool locked = status == PDF_ERR_LOCKED;
    if (status < 0 && !locked)
        return fail("cannot read the document information of " + options.path + ": " +
                    document.statusText(status));
    // Objects are read when first used and the page tree when first walked,
    // and damage found then (a stream without a usable Length, a page listed
    // twice) is repaired only then: every object is read and the pages are
    // counted, as `pdf rewrite` reads and walks them, so that "repaired" says
    // what it would warn of. What cannot be read is no repair; the object
    // walk stops there.
    PdfaReadEveryObject(document.handle());
    unsigned long pages = 0;
    PDF_Document_Get_Property(document.handle(), PDF_PROPERTY_PAGES, &pages);
    const bool repaired = document.repairs() != 0;
    if (options.json)
        printJson(document.structure(), repaired, info, locked);
    else
        printText(document.structure(), repaired, info, locked);
    return kExitOk;
}

int runShowAction(Options& options) {
    unsigned long long number = 0;
    if (!parseCount(options.object, UINT64_MAX / 2, &number) || number == 0)
        return usageError("pdf", "OBJ must be an object number from 1");
    PdfInput document;
    if (int code = document.open(options.path, options.repair, options.password,
                                 PdfLockedInput::kKeepLocked))
        return code;
    long status = PDF_Document_Print_Object(
        document.handle(), number, options.decode ? PDF_PRINT_DECODED : 0, writeOut, nullptr);
    std::fflush(stdout);
    document.warnOfRepairs(options.path);
    if (status == PDF_ERR_NO_OBJECT) return fail(options.path + " has no object " + options.object);
    if (status == PDF_ERR_LOCKED)
        return fail(options.path + " is encrypted; its objects cannot be shown");
    if (status < 0)
        return fail("cannot show object " + options.object + " of " + options.path + ": " +
                    document.statusText(status));
    return kExitOk;
}

}  // namespace

int runPdf(const Arguments& args) {
    if (!args.empty() && args[0] == "rewrite")
        return runPdfRewrite(Arguments(args.begin() + 1, args.end()));
    if (!args.empty() && args[0] == "pages")
        return runPdfPages(Arguments(args.begin() + 1, args.end()));
    if (!args.empty() && args[0] == "attachments")
        return runPdfAttachments(Arguments(args.begin() + 1, args.end()));
    if (!args.empty() && args[0] == "outline")
        return runPdfOutline(Arguments(args.begin() + 1, args.end()));
    if (!args.empty() && args[0] == "pdfa")
        return runPdfPdfa(Arguments(args.begin() + 1, args.end()));
    Options options;
    if (int code = parse(args, &options)) return code;
    if (int code = options.password.resolve()) return code;
    return options.action == "info" ? runInfoAction(options) : runShowAction(options);
}

}  // namespace paperon::tools
