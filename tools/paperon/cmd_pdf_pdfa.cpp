// paperon pdf pdfa FILE [--level L] [--json] [--convert OUT] [password options]:
// checks FILE against the rules of a PDF/A level by running the library's
// conversion on a copy in memory with every repair allowed, so that each rule
// the file breaks is reported once, repaired or not. Each finding is judged:
// a rule the check covers was broken, or the file uses something the check
// does not read, which leaves it unjudged. With --convert the converted
// document is written as OUT only when the conversion keeps everything a
// reader sees and the written file is judged to conform.
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "commands.h"
#include "file_checks.h"
#include "pdf/pdf.h"
#include "pdf_input.h"
#include "pdf_output.h"
#include "pdfa_findings.h"
#include "pdfa_object_reading.h"
#include "pdfa_report.h"
#include "pdfa_syntax.h"
#include "same_file.h"
#include "temporary_output.h"

namespace paperon::tools {
namespace {

// Control runs one way from runPdfPdfa: the options are parsed, OUT and the password are settled,
// the document is opened, a level is chosen, and PdfaCheckDocument fills a PdfaReport that the
// printing and the conversion then share. The check works on the open document itself, so a
// conversion exports that same PdfInput and can only come after the check. A document that cannot
// be opened or read in full goes to unreadable(), which may still find violations in the raw
// bytes. Without a conversion the report's answer is the exit code.
constexpr int kRepairLevel = 4;

const char* const kUsage =
    "usage: paperon pdf pdfa FILE [--level 1b|2b|2u|3b|3u] [--json] [--convert OUT]\n"
    "           [--password-file FILE | --password P]\n"
    "\n"
    "Checks FILE against the rules of a PDF/A level and prints each finding with the\n"
    "level's clause of ISO 19005, the page it was found on and what it means: a\n"
    "'violation' of a rule the check covers, or 'not judged' for what the check does\n"
    "not read (form XObjects, visible text, vector drawing, annotations, name trees,\n"
    "colour spaces or filters it does not know...). A rule broken in an object the\n"
    "document does not hold (marked free in the cross-reference table, or replaced\n"
    "by an update) is a 'note' naming the object, and decides nothing. A stop of\n"
    "the check is printed with its reason. Exit codes:\n"
    "  0  FILE conforms\n"
    "  4  FILE violates a rule the check covers (the violations are listed)\n"
    "  5  FILE cannot be judged: it uses something the check does not read (listed),\n"
    "     or, without --level, it claims no PDF/A level or one that cannot be read\n"
    "  1  FILE cannot be read; 2 a usage error\n"
    "  --level L       the level to check (default: the level FILE claims; the 'a'\n"
    "                  levels are checked as their 'b' level, without the tagging\n"
    "                  rules)\n"
    "  --json          one JSON object instead of lines\n"
    "  --convert OUT   also converts FILE to the level and writes it as OUT, only\n"
    "                  when the conversion removes or changes nothing a reader sees\n"
    "                  (text, drawing, images, annotations, form fields) and OUT\n"
    "                  then conforms: exit 0 when written; otherwise OUT is left\n"
    "                  alone and the exit is 4 (a violation cannot be repaired) or 5\n"
    "                  (what would be removed, by page, or what cannot be judged).\n"
    "                  OUT may not be FILE.\n"
    "  --password-file FILE, --password P\n"
    "                  opens an encrypted FILE (first line of FILE; --password is\n"
    "                  seen by other users in the process list; else\n"
    "                  PAPERON_PDF_PASSWORD, else the empty password)\n";

// An empty string stands for an option that was not given: without a level the claim in FILE
// decides, and without convert the command only checks.
struct Options {
    std::string path, level, convert;
    bool json = false;
    PdfPassword password;
};

// Returns the exit code so that parse() can print and leave in one statement. The text goes to
// standard error, while the help that was asked for goes to standard output.
int usage(const std::string& message) {
    std::cerr << "paperon pdf pdfa: " << message << "\n" << kUsage;
    return kExitUsage;
}

// The caller tests the result as a condition, so success has to be zero and each refusal nonzero.
int parse(const Arguments& args, Options* o) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The last argument has no value after it, so a trailing "--level" passes by its own
        // branch and reaches the one that says it needs a value. A value is taken whatever it
        // looks like: "--convert --json" names an OUT called "--json".
        bool hasValue = i + 1 < args.size();
        // The order of the tests matters: the options are matched before the general test for a
        // leading dash, which would otherwise call them unknown. A lone "-" is too short for that
        // test and is taken as FILE. A repeated option keeps its last value.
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
    // These checks wait for the end of the loop because options and FILE may come in any order.
    if (o->path.empty()) return usage("pdfa takes one FILE");
    // The given flag is needed beside the text because an empty password is a valid one:
    // --password "" still counts as given.
    if (o->password.given && !o->password.file.empty())
        return usage("give --password or --password-file, not both");
    // An empty level passes, since the level is then read from the document once it is open.
    if (!o->level.empty() && PdfaLevelCode(o->level) == 0)
        return usage("--level takes 1b, 2b, 2u, 3b or 3u");
    return kExitOk;
}

// The file's bytes as stored, for the rules on how it is written.
std::string FileText(const std::string& path) {
    // Binary mode keeps line ends and byte offsets as they are stored, which rules on how a file
    // is written depend on.
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string and no error, so callers first make sure
    // that it can be read.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Page 0 means that a finding belongs to no page: where(0) is "document" and where(3) is "page 3".
std::string where(uint64_t page) { return page ? "page " + std::to_string(page) : "document"; }

// An Allowed verdict would come out as "not judged" here, so both printers drop those before they
// call this.
const char* kindName(const PdfaVerdict& verdict) {
    if (verdict.judgement == PdfaJudgement::Outside) return "note";
    return verdict.judgement == PdfaJudgement::Violation ? "violation" : "not judged";
}

// Keeps notes out of the JSON findings, where they have a list of their own; the plain lines show
// both together.
bool isFinding(const PdfaJudged& j) {
    return j.verdict.judgement != PdfaJudgement::Allowed &&
           j.verdict.judgement != PdfaJudgement::Outside;
}

// What stands in the file outside the objects the document holds.
void printJsonNotes(const PdfaReport& r) {
    // Written even when there are no notes, so a program reading the JSON finds the key in each
    // report. The leading comma relies on the findings array standing before it.
    std::cout << ", \"notes\": [";
    const char* separator = "";
    for (const PdfaJudged& j : r.findings) {
        if (j.verdict.judgement != PdfaJudgement::Outside) continue;
        std::cout << separator << "{\"area\": \"" << j.verdict.clause << "\", \"message\": \""
                  << PdfPrintable(PdfaMessage(j), true) << "\"}";
        separator = ", ";
    }
    std::cout << "]";
}

// The phrases end in "PDF/A-" so that the level can follow at once, as in "conforms to PDF/A-2b".
// Whatever is neither of the two named answers reads as not judged.
const char* answerText(int answer) {
    if (answer == kPdfaConforms) return "conforms to PDF/A-";
    if (answer == kPdfaViolates) return "does not conform to PDF/A-";
    return "cannot be judged by this check for PDF/A-";
}

// "conformant" is false both for a violation and for a file that cannot be judged; "answer" tells
// the two apart.
void printJson(const Options& o, const PdfaReport& r) {
    std::cout << "{\"file\": \"" << PdfPrintable(o.path, true) << "\", \"level\": \"" << r.level
              << "\", \"conformant\": " << (r.answer == kPdfaConforms ? "true" : "false")
              << ", \"answer\": " << r.answer << ", \"findings\": [";
    const char* separator = "";
    for (const PdfaJudged& j : r.findings) {
        if (!isFinding(j)) continue;
        std::cout << separator;
        separator = ", ";
        std::cout << "{\"area\": \"" << j.verdict.clause << "\", \"kind\": \""
                  << kindName(j.verdict) << "\", \"page\": " << j.finding.page
                  << ", \"code\": " << j.finding.code
                  << ", \"repairable\": " << (j.finding.repairable ? "true" : "false")
                  << ", \"message\": \"" << PdfPrintable(PdfaMessage(j), true) << "\"}";
    }
    std::cout << "]";
    printJsonNotes(r);
    // The two stop keys are present only when the check stopped, so their absence means that it
    // ran to its end.
    if (!r.stop.empty())
        std::cout << ", \"stopped\": \"" << PdfPrintable(r.stop, true)
                  << "\", \"stopped_page\": " << r.stopPage;
    std::cout << "}\n";
}

// Each finding is one line of four tab-separated fields: clause, kind, place and message. The
// verdict on the whole file comes last and is printed even when nothing was found.
void print(const Options& o, const PdfaReport& r) {
    if (o.json) return printJson(o, r);
    for (const PdfaJudged& j : r.findings)
        if (j.verdict.judgement != PdfaJudgement::Allowed)
            std::cout << j.verdict.clause << "\t" << kindName(j.verdict)
                      << (j.finding.repairable ? ", repairable" : "") << "\t"
                      << where(j.finding.page) << "\t" << PdfPrintable(PdfaMessage(j)) << "\n";
    // The "-" fills the clause field, so a stop has the same four fields as a finding.
    if (!r.stop.empty())
        std::cout << "-\tstopped\t" << where(r.stopPage)
                  << "\tthe check stopped: " << PdfPrintable(r.stop) << "\n";
    std::cout << o.path << ": " << answerText(r.answer) << r.level << "\n";
}

// The map lists the pages in rising order, with page 0, the document, first, and the set names
// each change once per page. It goes to standard error, so a JSON report on standard output stays
// one object.
int refuseVisible(const Options& o, const std::map<uint64_t, std::set<std::string>>& changes) {
    std::cerr << "paperon: not converted: the conversion would remove or change what a reader "
                 "sees; "
              << o.convert << " was not written\n";
    for (const auto& [page, what] : changes) {
        std::cerr << "  " << where(page) << ":";
        // Gives lines such as "page 2: first change; second change".
        const char* separator = " ";
        for (const std::string& w : what)
            std::cerr << separator << PdfPrintable(w), separator = "; ";
        std::cerr << "\n";
    }
    return kPdfaNotJudged;
}

// Writes the converted document beside OUT, checks the written file and
// puts it in place only when it conforms.
int writeChecked(const Options& o, PdfInput& converted, const std::string& level) {
    // OUT is replaced only by commit() at the end, so each earlier return leaves an existing OUT
    // as it was.
    TemporaryOutput output;
    if (int code = output.create(o.convert)) return code;
    PdfFileSink sink;
    sink.fd = output.fd();
    long status = PDF_Document_Export_Document(converted.handle(), PdfFileSink::write, &sink);
    // The sink may still hold bytes after the export. A failed flush is turned into an error
    // status so that the next test covers both, and it is tried only after a good export so that
    // the first error is kept.
    if (status >= 0 && !sink.flush()) status = PDF_ERR_SHORT_WRITE;
    if (status < 0) return fail("cannot write " + o.convert + ": " + converted.statusText(status));
    // The file is read back from disk as a new document, so the second verdict rests on the bytes
    // written and not on the document in memory.
    PdfInput written;
    PdfPassword none;
    if (written.open(output.path(), kRepairLevel, none, PdfLockedInput::kRefuse) != kExitOk)
        return fail("not converted: the converted file cannot be read back; " + o.convert +
                    " was not written");
    PdfaReport again = PdfaCheckDocument(written.handle(), FileText(output.path()), level);
    // An answer of "cannot be judged" is refused like a violation: only a clear yes lets OUT be
    // replaced.
    if (again.answer != kPdfaConforms) {
        // One reason is enough for the message: the stop if there is one, else the first message
        // among the findings.
        std::string reason = again.stop;
        for (const PdfaJudged& j : again.findings)
            reason = reason.empty() ? PdfaMessage(j) : reason;
        // The result of fail() is dropped on purpose: the exit code is the "not judged" one
        // returned below.
        fail("not converted: the converted file is not judged to conform (" + reason + "); " +
             o.convert + " was not written");
        return kPdfaNotJudged;
    }
    return output.commit();
}

// `document` is the checked one: the check is the conversion itself.
int convert(const Options& o, PdfInput& document, const PdfaReport& report) {
    // The comma expression prints the failure and then returns the report's answer. A check that
    // stopped is a conversion that stopped, so there is nothing complete to write.
    if (!report.stop.empty())
        return fail("not converted: the check stopped: " + report.stop + "; " + o.convert +
                    " was not written"),
               report.answer;
    // Asked before a temporary file is created, since a visible change rules the conversion out
    // whatever the result would look like.
    auto changes = PdfaVisibleChanges(report);
    if (!changes.empty()) return refuseVisible(o, changes);
    // The level comes from the report because the one in the options is empty when FILE's own
    // claim was used.
    return writeChecked(o, document, report.level);
}

// A file the library cannot read may still break the rules on how a file is
// written, which decides the check at a given level. A missing, empty or
// unopenable file has no such rules to break, and an unreadable one cannot
// be converted: both are the failure the open reported.
int unreadable(const Options& o, int code) {
    if (o.level.empty() || !o.convert.empty() || !InputProblem(o.path).empty()) return code;
    PdfaReport report;
    report.level = o.level;
    // Only violations count here. A point left unjudged proves nothing about a file that could not
    // be read, and with no violation the original failure code stands.
    for (const auto& [finding, verdict] : PdfaCheckSyntax(FileText(o.path), PdfaLevelCode(o.level)))
        if (verdict.judgement == PdfaJudgement::Violation)
            report.findings.push_back({finding, verdict});
    if (report.findings.empty()) return code;
    report.answer = kPdfaViolates;
    print(o, report);
    return kPdfaViolates;
}

}  // namespace

int runPdfPdfa(const Arguments& args) {
    // Looked for before parsing, so a help option works beside arguments that parse() would
    // refuse.
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") return std::cout << kUsage, kExitOk;
    Options options;
    if (int code = parse(args, &options)) return code;
    // OUT is checked before the document is opened, so a bad name costs no full check.
    if (!options.convert.empty()) {
        if (int code = RefuseOutputOverInput(options.path, options.convert)) return code;
        if (std::string problem = OutputProblem(options.convert); !problem.empty())
            return fail(problem);
    }
    if (int code = options.password.resolve()) return code;
    PdfInput document;
    if (int code =
            document.open(options.path, kRepairLevel, options.password, PdfLockedInput::kTryEmpty))
        return unreadable(options, code);
    // What a rewrite cannot write is not judged as if it were absent.
    if (long status = PdfaReadEveryObject(document.handle()); status < 0)
        return unreadable(
            options,
            fail(options.path + " is not a PDF file we can read: " + document.statusText(status)));
    std::string level = options.level;
    if (level.empty()) {
        // A positive code is a level that can be checked, zero means no claim, and a negative code
        // or status means a claim that is invalid. With status 0 and code 0 the message is "claims
        // no PDF/A level".
        long part = 0, code = 0;
        char letter = 0;
        long status =
            PDF_Document_Check_PDFA_Notification(document.handle(), &part, &letter, &code);
        if (status < 0 || code <= 0) {
            fail(options.path + " cannot be judged: it " +
                 (status < 0 || code < 0 ? "has an invalid PDF/A claim" : "claims no PDF/A level") +
                 "; give the level to check with --level");
            return kPdfaNotJudged;
        }
        level = PdfaCheckedLevel(code);
    }
    PdfaReport report = PdfaCheckDocument(document.handle(), FileText(options.path), level);
    // rfind with position 0 tests for a prefix. A stop that starts with "(status" is replaced by
    // the document's words for that status, before print() and convert() quote it.
    if (report.status < 0 && report.stop.rfind("(status", 0) == 0)
        report.stop = document.statusText(report.status);
    // Printed before the conversion, so the findings describe FILE and are shown even when OUT is
    // then refused.
    print(options, report);
    // With --convert the conversion's result replaces the answer: a FILE with violations that were
    // all repaired ends with 0 once OUT is in place.
    const int code = options.convert.empty() ? report.answer : convert(options, document, report);
    document.warnOfRepairs(options.path);
    return code;
}

}  // namespace paperon::tools
