// paperon pdf pdfa FILE [--level L] [--json] [--convert OUT] [password options]:
// checks FILE against the rules of a PDF/A level by running the library's
// conversion on a copy in memory with every repair allowed, so that each rule
// the file breaks is reported once, repaired or not. With --convert the
// converted document is written as OUT (under a temporary name, renamed only
// once complete), unless a finding could not be repaired.
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "pdf/pdf.h"
#include "pdf_input.h"
#include "pdf_output.h"
#include "pdfa_findings.h"

namespace paperon::tools {
namespace {

constexpr int kRepairLevel = 4;
constexpr int kExitNotConformant = 4;

const char* const kUsage =
    "usage: paperon pdf pdfa FILE [--level 1b|2b|2u|3b|3u] [--json] [--convert OUT]\n"
    "           [--password-file FILE | --password P]\n"
    "\n"
    "Checks FILE against the rules of a PDF/A level and prints each finding: the\n"
    "clause area of ISO 19005 it belongs to, whether it could be repaired, and the\n"
    "message. Exits 0 when FILE conforms, 4 when it does not, 1 when it cannot be read.\n"
    "  --level L       the level to check (default: the level FILE claims; the 'a'\n"
    "                  levels are checked as their 'b' level, without the tagging rules)\n"
    "  --json          one JSON object instead of lines\n"
    "  --convert OUT   also converts FILE to the level and writes it as OUT, unless a\n"
    "                  finding cannot be repaired (OUT is then left alone); the repairs\n"
    "                  remove what the check cannot read (vector drawing, form XObjects,\n"
    "                  annotations, forms), so OUT may show less than FILE\n"
    "  --password-file FILE, --password P\n"
    "                  opens an encrypted FILE (first line of FILE; --password is seen by\n"
    "                  other users in the process list; else PAPERON_PDF_PASSWORD, else\n"
    "                  the empty password)\n";

struct Options {
    std::string path, level, convert;
    bool json = false;
    PdfPassword password;
};

int usage(const std::string& message) {
    std::cerr << "paperon pdf pdfa: " << message << "\n" << kUsage;
    return kExitUsage;
}

int parse(const Arguments& args, Options* o) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool hasValue = i + 1 < args.size();
        if (a == "--json")
            o->json = true;
        else if (a == "--level" && hasValue)
            o->level = args[++i];
        else if (a == "--convert" && hasValue)
            o->convert = args[++i];
        else if (a == "--password" && hasValue)
            o->password.text = args[++i], o->password.given = true;
        else if (a == "--password-file" && hasValue)
            o->password.file = args[++i];
        else if (a == "--level" || a == "--convert" || a == "--password" || a == "--password-file")
            return usage(a + " needs a value");
        else if (a.size() > 1 && a[0] == '-')
            return usage("unknown option '" + PdfPrintable(a) + "'");
        else if (o->path.empty())
            o->path = a;
        else
            return usage("pdfa takes one FILE");
    }
    if (o->path.empty()) return usage("pdfa takes one FILE");
    if (o->password.given && !o->password.file.empty())
        return usage("give --password or --password-file, not both");
    if (!o->level.empty() && PdfaLevelCode(o->level) == 0)
        return usage("--level takes 1b, 2b, 2u, 3b or 3u");
    return kExitOk;
}

void print(const Options& o, const std::string& level, const std::vector<PdfaFinding>& findings,
           long status, const std::string& statusText) {
    bool conformant = findings.empty() && status >= 0;
    if (o.json) {
        std::cout << "{\"file\": \"" << PdfPrintable(o.path, true) << "\", \"level\": \"" << level
                  << "\", \"conformant\": " << (conformant ? "true" : "false")
                  << ", \"findings\": [";
        for (size_t i = 0; i < findings.size(); ++i) {
            const PdfaFinding& f = findings[i];
            std::cout << (i ? ", " : "") << "{\"area\": \"" << PdfaClauseArea(f)
                      << "\", \"code\": " << f.code
                      << ", \"repairable\": " << (f.repairable ? "true" : "false")
                      << ", \"message\": \"" << PdfPrintable(f.text, true) << "\"}";
        }
        std::cout << "]";
        if (status < 0) std::cout << ", \"stopped\": \"" << PdfPrintable(statusText, true) << "\"";
        std::cout << "}\n";
        return;
    }
    for (const PdfaFinding& f : findings)
        std::cout << PdfaClauseArea(f) << "\t" << (f.repairable ? "repairable" : "error") << "\t"
                  << PdfPrintable(f.text) << "\n";
    if (status < 0 && findings.empty())
        std::cout << "-\terror\tthe check stopped: " << PdfPrintable(statusText) << "\n";
    std::cout << o.path << ": "
              << (conformant ? "conforms to PDF/A-" : "does not conform to PDF/A-") << level
              << "\n";
}

}  // namespace

int runPdfPdfa(const Arguments& args) {
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") return std::cout << kUsage, kExitOk;
    Options options;
    if (int code = parse(args, &options)) return code;
    if (int code = options.password.resolve()) return code;
    PdfInput document;
    if (int code =
            document.open(options.path, kRepairLevel, options.password, PdfLockedInput::kTryEmpty))
        return code;
    std::string level = options.level;
    if (level.empty()) {
        long part = 0, code = 0;
        char letter = 0;
        long status =
            PDF_Document_Check_PDFA_Notification(document.handle(), &part, &letter, &code);
        if (status < 0 || code <= 0)
            return fail(options.path +
                        (status < 0 ? " has an invalid PDF/A claim" : " claims no PDF/A level") +
                        "; give the level to check with --level");
        level = PdfaCheckedLevel(code);
    }
    std::vector<PdfaFinding> findings;
    long status = PdfaCheck(document.handle(), PdfaLevelCode(level), &findings);
    std::string statusText;
    if (status < 0) {
        for (const PdfaFinding& f : findings)
            if (!f.repairable) statusText = f.text + " ";
        statusText += "(status " + std::to_string(status) + ")";
    }
    print(options, level, findings, status, statusText);
    bool conformant = findings.empty() && status >= 0;
    if (!options.convert.empty()) {
        if (status < 0)
            return fail("not converted: a finding cannot be repaired; " + options.convert +
                        " was not written"),
                   kExitNotConformant;
        int code = kExitOk;
        long written = ExportPdfAtomically(document.handle(), options.convert, &code);
        if (written < 0)
            return fail("cannot write " + options.convert + ": " + document.statusText(written));
        if (code != kExitOk) return code;
    }
    return conformant ? kExitOk : kExitNotConformant;
}

}  // namespace paperon::tools
