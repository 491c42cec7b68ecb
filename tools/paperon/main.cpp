// paperon: the command-line host. It drives the same public functions a host
// application would call.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>

#include "command_help.h"
#include "commands.h"
#include "option_checks.h"
#include "printable_text.h"
#include "screens_help.h"
#include "temporary_output.h"

namespace paperon::tools {
namespace {

// One row of the command table. The rows are aggregates in the order of these fields, so a new
// field belongs at the end with a default, as options has; otherwise the existing rows would shift
// or lack a value.
struct Command {
    // Matched exactly against the first argument. The name is also the key for CommandBrief,
    // PrintCommandHelp, hasSubCommands, the list in answerHelp and the option checks, so renaming
    // a row means changing it there too.
    const char* name;
    // CheckOptionValueGiven reads this text as well as the user. An option followed by a space and
    // a character other than '-', '[', ']' or '|' counts as taking a value: "[--mode 0-3]" makes a
    // trailing --mode a usage error, while "[--json]" leaves a trailing --json alone.
    const char* usage;  // arguments after the name
    // Printed by answerHelp when no other help answers; the command list in printHelp takes its
    // short text from CommandBrief instead.
    const char* summary;
    // Receives the words after the command name, and its result becomes the exit status of the
    // process.
    int (*run)(const Arguments& args);
    // Null for a row that gives no fifth value, which answerHelp tests before printing.
    const char* options = nullptr;  // option lines `--help` prints after the summary
};

// To add a command: write cmd_<name>.cpp, declare it in commands.h, add a row here.
const Command kCommands[] = {
    {"info", "IMAGE [--json]",
     "print size, channels, bits per channel, colour space, bitonal and resolution of an image",
     runInfo},
    {"detect", "PHOTO [--json] [--results N]",
     "find the page's corners in a photograph, best first, with the glare flag (exit 3: no page)",
     runDetect},
    {"straighten",
     "PHOTO -o PAGE [--corners x1,y1,...,x4,y4] [--ratio W:H] "
     "[--mode color|balanced|gray|bw] [--brightness B] [--contrast C] [--rotate K]",
     "straighten, balance, adjust, convert and rotate the page of a photograph and write it",
     runStraighten},
    {"jbig2",
     "encode IN.pbm OUT [--format file|pdf-stream|pdf] [--template 0-3] [--mmr] "
     "[--symbols] [--lossy] | decode IN OUT.pbm [--globals FILE]",
     "code a bitonal PBM page as JBIG2 (a generic region, or symbols with --symbols), or decode "
     "a JBIG2 page to PBM",
     runJbig2},
    {"jp2",
     "encode IN OUT [--lossless | --bytes N | --quality Q] [--format j2c|jp2|jpx] "
     "[--progression LRCP|RLCP|RPCL|PCRL|CPRL] [--layers N] [--levels N] [--tiles WxH] "
     "[--codeblock WxH] [--sop] [--eph] | decode IN OUT [--reduce N] [--region x,y,w,h] | "
     "transcode IN OUT [--progression LRCP|RLCP|RPCL|PCRL|CPRL] [--reduce N] [--format "
     "j2c|jp2|jpx]",
     "code a PNG/PNM image as JPEG 2000, decode a JPEG 2000 file to PNG/PNM as a viewer shows it "
     "(colour converted to sRGB; 'paperon jp2 decode --help' says how each precision is written), "
     "or rewrite one in another progression, resolution or format without decoding it",
     runJp2},
    {"pdf",
     "info FILE [--json] [--repair N] [--password-file FILE | --password P] | "
     "show FILE OBJ [--decode] [--repair N] [--password-file FILE | --password P] | "
     "pages FILE [--json] [--repair N] [--password-file FILE | --password P] | "
     "rewrite IN OUT [--compress | --decompress] [--password-file FILE | --password P] "
     "[--encrypt rc4-40|rc4-128 [--user-password U] [--owner-password O]] | "
     "outline IN [--password-file FILE | --password P] | "
     "attachments IN [--password-file FILE | --password P] | "
     "pdfa FILE [--level 1b|2b|2u|3b|3u] [--json] [--convert OUT] "
     "[--password-file FILE | --password P]",
     "how a PDF file reads (version, objects, cross-reference, updates, encryption, repair) and "
     "its document information, or one object in PDF syntax (repair 0 strict .. 4 tolerant, "
     "default 4); an encrypted file opens with the first line of --password-file FILE, or "
     "--password P (which other users can see in the process list), or else the "
     "PAPERON_PDF_PASSWORD environment variable; rewrite writes IN again as OUT, optionally "
     "RC4-encrypted ('paperon pdf rewrite --help'); outline prints the bookmarks as outline XML; "
     "attachments lists the embedded files with their sizes, MIME types and dates; pdfa checks "
     "the file against a PDF/A level and can convert it ('paperon pdf pdfa --help')",
     runPdf},
    {"mrc", "segment PAGE OUTDIR [--dpi N] [--mode M] [--sensitivity S]",
     "split a page into the MRC engine's mask, foreground, background, thumbnail and preview, "
     "written as PNG into OUTDIR (made when missing)",
     runMrc},
    {"jpm",
     "info FILE [--json] | render FILE PAGE OUT.png [--scale N/D] [--form colour|grey|bitonal] "
     "| to-pdf FILE OUT.pdf",
     "what a JPM file holds (brands, pages with size, orientation, colour space, layouts and "
     "coders, preview, metadata), one page composed through its layouts into a PNG file, or "
     "every page as a PDF page",
     runJpm},
    {"compress",
     "PAGE... -o OUT.pdf [--quality Q] [--mask mmr|jbig2|flate] [--background jp2|jpeg] "
     "[--pdfa 1a|1b|2a|2u|2b|3a|3u|3b|none] [--dpi D] [--layered]",
     "code page images as MRC pages (text mask, foreground, background) into one PDF, written "
     "atomically; prints each page's layer bytes and the total",
     runCompress},
    {"render", "IN.pdf PAGE OUT.png [--dpi N] [--gray]",
     "compose the raster images one PDF page paints (through their placements and masks, on "
     "white, page rotation applied) at the resolution they need or N dpi, in colour or grey, and "
     "write a PNG atomically",
     runRender},
    {"recompress",
     "IN.pdf OUT.pdf [--method layered|single] [--coder jp2|jpeg] [--mask mmr|jbig2] "
     "[--quality Q] [--always] [--pdfa 1b|2u|2b|3u|3b]",
     "code the images of a PDF again (one layer, or text mask, foreground and background) and "
     "replace those that shrink; prints each image's bytes before and after or why it was kept, "
     "and writes OUT.pdf atomically",
     runRecompress},
    {"live",
     "--frames DIR|--video FILE [--still FILE] [--motion SCRIPT] [--fps N] "
     "[--format Original|A3|A4|A5|Envelope|BusinessCard|Executive|Legal|Letter|Ledger] "
     "[--mode 0-3] -o DIR",
     "play scene photos (name order, brightness.csv beside them) or a video through the capture "
     "service at N frames a second (default 30) of simulated time, as a landscape camera films "
     "them: prints each evaluation (stable of required frames), trigger, cancel and the still's "
     "corners, and writes each captured page fitted to the format in colour mode 0 (balanced) to 3 "
     "(black and white) into DIR; SCRIPT lines are 't ux uy uz ax ay az' (seconds, g)",
     runLive},
    {"scan",
     "[--name N] [--pdf|--images] "
     "[--format Original|A3|A4|A5|Envelope|BusinessCard|Executive|Legal|Letter|Ledger] [--mode "
     "0-3] "
     "[--detect] [--to PATH.pdf [--force]] PHOTO|FOLDER...",
     "the main job: each photograph, a PNG, JPEG, TIFF or PNM file (a folder gives its .jpg, "
     ".jpeg, .png, .tif and .tiff files, in small or capital letters, in name order) "
     "processed as the camera hands a page over (the whole picture, or the detected page with "
     "--detect; colour mode 0 balanced colour (paper made white and neutral), 1 colour as "
     "photographed, 2 gray or 3 black and white; fitted to the format, or with --format Original "
     "sized by the resolution the file states, else 300 dpi), the pages "
     "collected in a new document session and saved into the documents folder as a PDF/A-2u "
     "file (or as images) under N (default \"Scan \" and the local time), with progress; prints "
     "the saved path. A name another document holds is refused before anything is made. --to saves "
     "the PDF as a host does through the public manager's save-as: "
     "named after PATH's file, then moved to PATH; prints PATH, or why the manager refused it "
     "(the extension must be .pdf, in small letters; the file name must be a document name; the "
     "folder must exist) with the manager's error domain and code; PATH is never one of the "
     "photographs (exit 2)",
     runScan},
    // the saved documents
    {"list", "[--json] [--wait]",
     "the documents of the documents folder in name order: name, type (pdf, image or series), "
     "page count and thumbnail file (known from the metadata cache; --wait first makes the "
     "missing thumbnails)",
     runList},
    {"rename", "OLD NEW",
     "rename a saved document; refuses a name that is not a valid document name or that "
     "another document holds, leaving every file as it was",
     runRename},
    {"delete", "NAME", "delete a saved document with its thumbnail and metadata cache record",
     runDelete},
    {"open", "NAME [--move A:B] [--delete I]... --save N",
     "load a saved document into an edit session (with progress), move page A to place B and "
     "delete page I in the order given (pages numbered from 1, as the progress counts them; "
     "each number as the pages stand at that step), then save it under N as it was (a PDF as a "
     "PDF, images as images) and print the saved path; N may be the document's own name, but "
     "never one another document holds (exit 1); a page number out of range or deleting every "
     "page is refused (exit 2); a refused run writes nothing",
     runOpen},
    // the screens as pictures
    {"screens", kScreensUsage, kScreensSummary, runScreens, kScreensOptions},
};

// Letter case counts and abbreviations don't match. The pointer leads into the static table, so it
// stays valid for the whole run; null means there is no such command, and both dispatch and
// usageError handle that.
const Command* findCommand(const std::string& name) {
    for (const Command& command : kCommands)
        if (name == command.name) return &command;
    return nullptr;
}

// Lists the commands in table order, so the place of a row in kCommands is also its place in the
// help.
void printHelp(std::ostream& out) {
    out << "usage: paperon COMMAND [ARGUMENTS]\n"
           "       paperon --help | --version\n"
           "       paperon COMMAND --help\n\ncommands:\n";
    for (const Command& command : kCommands) {
        const char* brief = CommandBrief(command.name);
        std::string name = command.name;
        // Pads the name to 11 columns so that the descriptions line up: "jp2" gets 8 spaces,
        // "recompress" gets 1. Taking the larger size keeps resize from cutting a name longer than
        // 11 characters.
        name.resize(std::max<size_t>(name.size(), 11), ' ');
        // A command for which CommandBrief gives null is still listed, with an empty description.
        out << "  " << name << ' ' << (brief ? brief : "") << '\n';
    }
    out << "\nexit codes: 0 done, 1 failed, 2 usage error (a bad option, or an output\n"
           "that is an input), 3 no page found (detect, straighten), 4 violates and 5\n"
           "cannot be judged against the PDF/A level (pdf pdfa)\n";
}

// Takes a plain argv word so that any_of in dispatch can use it directly as its predicate. The
// whole word must match: "-h" counts, "-hx" doesn't.
bool isHelp(const char* arg) {
    return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

// The commands whose sub-commands have help of their own.
bool hasSubCommands(const std::string& name) {
    // For these names answerHelp looks up the help under two words, such as "pdf rewrite". A
    // command that gains sub-commands with help of their own must be added here, or its general
    // help would be printed instead.
    return name == "jbig2" || name == "jp2" || name == "pdf" || name == "jpm" || name == "mrc";
}

// `paperon NAME [SUB] ... --help`: the help kept here, else the command's own
// (it answers --help itself), else the table's usage and summary. -1 when the
// command is to run and answer it.
int answerHelp(const Command& command, int argc, char** argv) {
    const std::string name = command.name;
    // Four words are the least that can hold a sub-command and a help option: paperon, pdf,
    // rewrite, --help. With `paperon pdf --help` argc is 3, and with `paperon pdf --help rewrite`
    // the third word starts with a dash, so both go on to the help of the whole command.
    if (argc >= 4 && hasSubCommands(name) && argv[2][0] != '-') {
        if (PrintCommandHelp(name + ' ' + argv[2], std::cout)) return kExitOk;
        // Without help kept for this pair the command runs with --help still among its arguments,
        // and so also gets to answer for a sub-command word that isn't known here.
        return -1;
    }
    if (PrintCommandHelp(name, std::cout)) return kExitOk;
    // These commands answer --help themselves, so the table's text must not be printed in their
    // place. The lookup above comes first: help kept under the bare name wins over the command's
    // own. mrc and jpm get this far only when no sub-command stands in the third word.
    for (const char* own : {"compress", "render", "recompress", "mrc", "jpm"})
        if (name == own) return -1;
    std::cout << WrapText("usage: paperon " + name + ' ' + command.usage, 8) << '\n'
              << WrapText(command.summary, 0);
    // The test is needed because streaming a null const char* is undefined.
    if (command.options) std::cout << '\n' << command.options;
    return kExitOk;
}

// The steps run from the general to the particular: the host's own words, the table lookup, help,
// the option checks, then the command. Help comes before the checks so that a faulty command line
// can still ask for it.
int dispatch(int argc, char** argv) {
    // Must come before argv[1] is read: without arguments that pointer is null, and a std::string
    // can't be built from it.
    if (argc < 2) {
        std::cerr << "paperon: no command given (try 'paperon --help')\n";
        return kExitUsage;
    }
    std::string first = argv[1];
    // The comma operator prints and then yields the exit status. Help that was asked for goes to
    // standard output, while the errors here go to standard error.
    if (first == "--help" || first == "-h" || first == "help") return printHelp(std::cout), kExitOk;
    if (first == "--version") return std::cout << "paperon " << PAPERON_VERSION << '\n', kExitOk;
    const Command* command = findCommand(first);
    if (!command) {
        std::cerr << "paperon: unknown command '" << Printable(first)
                  << "' (try 'paperon --help')\n";
        return kExitUsage;
    }
    // The help option is found wherever it stands after the command name: `paperon delete NAME
    // --help` prints help and deletes nothing. A result of -1 falls through to the checks and the
    // run below.
    if (std::any_of(argv + 2, argv + argc, isHelp))
        if (int code = answerHelp(*command, argc, argv); code >= 0) return code;
    // With the command name alone the range is empty, and the command gets an empty list.
    Arguments args(argv + 2, argv + argc);
    // Both checks print their own error, so a nonzero code only has to be returned. Their order
    // decides which reason is shown: `scan --mode 1 --mode` is reported as given twice, not as
    // lacking a value.
    if (int code = CheckOptionsOnce(command->name, args)) return code;
    // Looks only at the last word: `scan photo.jpg --format` ends here with "--format needs a
    // value", because the usage shows a value after that option.
    if (int code = CheckOptionValueGiven(command->name, command->usage, args)) return code;
    return command->run(args);
}

}  // namespace

// Returns the status so that a command can report and leave in one statement, `return fail(...)`.
// It stands outside the unnamed namespace because code in other source files calls it.
int fail(const std::string& message) {
    std::cerr << "paperon: " << Printable(message) << '\n';
    return kExitFailure;
}

// Returns nothing, since a warning doesn't change the exit status: the command goes on and decides
// its own result.
void warn(const std::string& message) {
    std::cerr << "paperon: warning: " << Printable(message) << '\n';
}

// Called as usageError("scan", "--mode needs a value") it prints "paperon scan: --mode needs a
// value (see 'paperon scan --help')". For a name the table doesn't hold, the hint is left out,
// because that help request would itself be refused.
int usageError(const std::string& command, const std::string& message) {
    const Command* found = findCommand(command);
    std::cerr << "paperon " << command << ": " << Printable(message);
    // The one reason, then where the usage is: the whole usage on the same
    // line would bury the reason.
    if (found) std::cerr << " (see 'paperon " << command << " --help')";
    std::cerr << '\n';
    return kExitUsage;
}

}  // namespace paperon::tools

int main(int argc, char** argv) {
    using namespace paperon::tools;
    // Each failure is reported once, in our words; the image library's and
    // the video decoder's own log lines would come first and name their
    // sources. The settings reach paperon-commands too.
    setenv("OPENCV_LOG_LEVEL", "SILENT", 0);
    // The last argument 0 keeps a value already present in the environment, so a user can still
    // turn these log lines on from outside.
    setenv("OPENCV_FFMPEG_LOGLEVEL", "-8", 0);
    int status = kExitOk;
    try {
        // Where a command is handed over by runInCommandsProgram, a successful execv replaces the
        // process and never returns here; the rest of this function then runs only for a failed
        // hand-over or for work done in this process.
        status = dispatch(argc, argv);
    } catch (const std::exception& e) {
        // An exception derived from std::exception that leaves a command ends as one error line
        // and the failure status, instead of terminating the process.
        status = fail(ExceptionText(e));
    }
    // A signal now would print its word after the command's last line and
    // end the process with another status than the one that line goes with.
    std::cout.flush();
    // Reached after a caught exception as well, so a failure's status is protected in the same way
    // as a success.
    stopAnsweringSignals();
    return status;
}
