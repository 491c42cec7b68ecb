/*
 * Keeps the help of the paperon commands in one constant table and prints it on request.
 * CommandBrief and PrintCommandHelp both look a name up through find: the first hands back the
 * one-line summary, the second builds the usage line, has WrapText fit it to 80 columns and writes
 * it ahead of the description. Passages shared by several commands stand apart from the table and
 * are added at the end, chosen by the command's name or by an option its usage mentions. Nothing
 * here changes at run time, so the calls need no particular order.
 */
#include "command_help.h"

#include <cstring>
#include <vector>

#include "common/ImageFileFacts.h"

namespace paperon::tools {
namespace {

// One row of the table. usage and text are either both set or both null. A row with nulls is there
// for its brief alone, and PrintCommandHelp returns false for it. Keep the two together, because
// that function tests usage only before it prints text.
struct Help {
    // The key of the lookup. A sub-command is stored under both words with one space between them,
    // as in "jbig2 encode", and the caller must pass exactly that.
    const char* name;
    const char* brief;  // for the command list; null for a sub-command
    // Written as one long line, since WrapText places the breaks. The square brackets matter: they
    // hold an option and its value together when the line is broken.
    const char* usage;  // after "paperon NAME "
    // Printed as it stands, without wrapping, so a row sets its own line breaks. It must end with
    // a newline, or a passage added after it would start in the middle of its last line.
    const char* text;   // description and option lines, within 80 columns
};

// Follows directly after the option lines of "pdf info" and "pdf show", so it uses their layout:
// two blanks before the option and the description from the 26th column on. A change of the
// columns there has to be made here too.
const char* const kPdfPassword =
    "  --password-file FILE   opens an encrypted FILE with the first line of FILE\n"
    "  --password P           the same, seen by other users in the process list\n"
    "                         (default: PAPERON_PDF_PASSWORD, else the empty one)\n";

// Printed after the help of every command that reads or writes the documents folder.
const char* const kDocumentsFolder =
    "The documents folder is $PAPERON_HOME/Documents when PAPERON_HOME is set, else\n"
    "$XDG_DATA_HOME/paperon/Documents (by default ~/.local/share/paperon/Documents);\n"
    "thumbnails and the metadata cache are in $PAPERON_HOME/Caches, else\n"
    "$XDG_CACHE_HOME/paperon (by default ~/.cache/paperon).\n";

// Printed after the help of every command that takes the resolution a picture states.
std::string statedResolution() {
    // Put together at each call from the limits themselves, so the help follows when they change.
    // The line break is fixed: the first line has 68 characters besides the two numbers, which
    // leaves room for 12 digits within 80 columns.
    return "A resolution the picture states from " +
           std::to_string(Kelvane::Mobile::kMinStatedDpi) + " to " +
           std::to_string(Kelvane::Mobile::kMaxStatedDpi) +
           " dpi is taken; any other is\nwarned of, and 300 dpi is used.\n";
}

// The ranges and defaults in these texts are written by hand and do not follow the parsers. Those
// of straighten, for example, repeat the limits tested by parse in cmd_straighten.cpp (brightness
// -255 to 255, contrast 0.01 to 10, rotate 0 to 3), so a limit changed there must be changed here
// as well. Names should be unique, as find stops at the first match.
const Help kHelp[] = {
    {"info", "size, channels, depth, colour space and resolution of an image", "IMAGE [--json]",
     "Prints what the image model sees in a PNG, JPEG, TIFF or PNM image (of a\n"
     "multi-page TIFF its first page), and how many pages the file holds.\n"
     "  --json     one JSON object instead of lines (default: lines)\n"},
    {"detect", "find the page's corners in a photograph (exit 3: no page)",
     "PHOTO [--json] [--results N]",
     "Finds the page in a PNG, JPEG, TIFF or PNM photograph: corners, best first,\n"
     "with the glare flag. When none is found it says so on standard error, exit 3.\n"
     "  --json         one JSON object instead of lines (default: lines)\n"
     "  --results N    at most N pages, 1..10 (default 1)\n"},
    {"straighten", "straighten the page of a photograph and write it",
     "PHOTO -o PAGE [--corners x1,y1,...,x4,y4] [--ratio W:H] "
     "[--mode color|balanced|gray|bw] [--brightness B] [--contrast C] [--rotate K]",
     "Straightens, balances, adjusts, converts and rotates the page of a PNG, JPEG,\n"
     "TIFF or PNM photograph and writes PAGE (.png, .jpg, .jpeg, .tif or .tiff).\n"
     "  -o PAGE            the output file; never the photo itself\n"
     "  --corners ...      the page's corners in photo pixels (default: detected)\n"
     "  --ratio W:H        the page's shape, two numbers from 0.001 to 1000000\n"
     "                     (default: as measured)\n"
     "  --mode M           color, balanced, gray or bw (default color)\n"
     "  --brightness B     -255..255 (default 0)\n"
     "  --contrast C       gain 0.01..10 (default 1)\n"
     "  --rotate K         quarter turns counter-clockwise, 0..3 (default 0)\n"},
    {"jbig2", "code a PBM page as JBIG2, or decode a JBIG2 page",
     "encode IN.pbm OUT [OPTIONS] | decode IN OUT.pbm [--globals FILE]",
     "  encode   codes a bitonal PBM page as JBIG2 ('paperon jbig2 encode --help')\n"
     "  decode   decodes the first page of a JBIG2 file or PDF image stream to PBM\n"
     "           ('paperon jbig2 decode --help')\n"},
    {"jbig2 encode", nullptr,
     "IN.pbm OUT [--format file|pdf-stream|pdf] [--template 0-3] [--mmr] "
     "[--symbols] [--lossy]",
     "Codes a binary PBM (P4) page as one lossless generic region, or by symbol\n"
     "matching, and writes OUT atomically; OUT is never IN.\n"
     "  --format F     file (a JBIG2 file), pdf-stream (a PDF image stream) or pdf\n"
     "                 (a one-page PDF) (default file)\n"
     "  --template T   generic region template, 0..3 (default 0)\n"
     "  --mmr          MMR instead of arithmetic coding (default arithmetic)\n"
     "  --symbols      symbol matching, lossless (default: one generic region)\n"
     "  --lossy        symbol matching that may merge near-identical symbols\n"},
    {"jbig2 decode", nullptr, "IN OUT.pbm [--globals FILE]",
     "Decodes the first page of a JBIG2 file or PDF image stream to a binary PBM,\n"
     "written atomically; OUT is never IN.\n"
     "  --globals FILE   the PDF's global segments kept apart from the stream\n"
     "                   (default: none)\n"},
    {"jp2", "code an image as JPEG 2000, decode one, or transcode one",
     "encode IN OUT [OPTIONS] | decode IN OUT [OPTIONS] | transcode IN OUT [OPTIONS]",
     "  encode     codes a PNG or PNM image ('paperon jp2 encode --help')\n"
     "  decode     decodes to PNG or PNM as a viewer shows it\n"
     "             ('paperon jp2 decode --help')\n"
     "  transcode  another progression, fewer levels or another wrapper, without\n"
     "             decoding ('paperon jp2 transcode --help')\n"},
    {"jp2 encode", nullptr,
     "IN OUT [--lossless | --bytes N | --quality Q] [--format j2c|jp2|jpx] "
     "[--progression LRCP|RLCP|RPCL|PCRL|CPRL] [--layers N] [--levels N] "
     "[--tiles WxH] [--codeblock WxH] [--sop] [--eph]",
     "Codes a PNG or PNM image (grey or RGB, 8 or 16 bits; alpha is dropped) as\n"
     "JPEG 2000 and writes OUT atomically; OUT is never IN. A PNG's ICC profile\n"
     "goes into a JP2 or JPX file as its colour when it is a restricted one (a grey\n"
     "or matrix-based RGB input profile); any other is left out with a warning.\n"
     "  --lossless        reversible coding (the default)\n"
     "  --bytes N         irreversible, at most N bytes, 1 or more\n"
     "  --quality Q       irreversible at quality 1..100; one of the three only\n"
     "  --format F        j2c (codestream), jp2 or jpx (default jp2)\n"
     "  --progression P   LRCP, RLCP, RPCL, PCRL or CPRL (default LRCP)\n"
     "  --layers N        quality layers, 1..31 (default 1)\n"
     "  --levels N        decomposition levels, 0..16 (default 5)\n"
     "  --tiles WxH       tile size in pixels, 1 or more, at most 65535 tiles\n"
     "                    (default: one tile)\n"
     "  --codeblock WxH   code-block size, powers of two 4..1024, W x H at most\n"
     "                    4096 (default 64x64)\n"
     "  --sop, --eph      start-of-packet and end-of-header markers (default none)\n"},
    {"jp2 transcode", nullptr,
     "IN OUT [--progression LRCP|RLCP|RPCL|PCRL|CPRL] [--reduce N] "
     "[--format j2c|jp2|jpx]",
     "Rewrites a JPEG 2000 file without decoding it and writes OUT atomically; OUT\n"
     "is never IN.\n"
     "  --progression P   LRCP, RLCP, RPCL, PCRL or CPRL (default: IN's)\n"
     "  --reduce N        resolution levels dropped, 0..32 (default 0)\n"
     "  --format F        j2c, jp2 or jpx (default: IN's; a codestream named .jp2\n"
     "                    or .jpx becomes JPX, which lists JP2 among its brands)\n"},
    {"pdf", "read, show, check, convert and rewrite PDF files",
     "info|show|pages|rewrite|outline|attachments|pdfa FILE ...",
     "  info         version, objects, cross-reference, updates, encryption, repair\n"
     "               and document information ('paperon pdf info --help')\n"
     "  show         one object in PDF syntax ('paperon pdf show --help')\n"
     "  pages        the page tree ('paperon pdf pages --help')\n"
     "  rewrite      IN written again as OUT ('paperon pdf rewrite --help')\n"
     "  outline      the bookmarks as outline XML ('paperon pdf outline --help')\n"
     "  attachments  the embedded files ('paperon pdf attachments --help')\n"
     "  pdfa         a PDF/A check and conversion ('paperon pdf pdfa --help')\n"
     "An encrypted file opens with --password-file FILE (its first line), or\n"
     "--password P (which other users can see in the process list), or else the\n"
     "PAPERON_PDF_PASSWORD environment variable.\n"},
    {"pdf info", nullptr, "FILE [--json] [--repair N] [--password-file FILE | --password P]",
     "How a PDF file reads: version, objects, cross-reference, incremental updates,\n"
     "encryption, repair, and its document information.\n"
     "  --json                 one JSON object instead of lines (default: lines)\n"
     "  --repair N             0 strict .. 4 tolerant (default 4)\n"},
    {"pdf show", nullptr, "FILE OBJ [--decode] [--repair N] [--password-file FILE | --password P]",
     "Prints object OBJ (a number from 1) of a PDF file in PDF syntax.\n"
     "  --decode               a stream's data decoded (default: as stored)\n"
     "  --repair N             0 strict .. 4 tolerant (default 4)\n"},
    {"mrc", "split a page into the MRC engine's layers, written as PNG", nullptr, nullptr},
    {"jpm", "what a JPM file holds, one page rendered, or the file as PDF", nullptr, nullptr},
    {"compress", "code page images as MRC pages into one PDF", nullptr, nullptr},
    {"render", "compose the raster images of one PDF page into a PNG", nullptr, nullptr},
    {"recompress", "code the images of a PDF again where they shrink", nullptr, nullptr},
    {"live", "play scene photos or a video through the capture service",
     "--frames DIR|--video FILE -o DIR [--still FILE] [--motion SCRIPT] [--fps N] "
     "[--format Original|A3|A4|A5|Envelope|BusinessCard|Executive|Legal|"
     "Letter|Ledger] [--mode 0-3]",
     "Plays scene photos or a video through the capture service as a landscape\n"
     "camera films them: prints each evaluation, trigger, cancel and the still's\n"
     "corners, and writes each captured page into DIR. A shot is taken after the\n"
     "steady frames the frame rate asks (9 at 30 fps) of a page spanning more than\n"
     "three quarters of the frame's width or height, without glare, in enough\n"
     "light; a run without one says what the frames showed. The page is the one\n"
     "found in the still, or the whole still when none is found (the camera screen\n"
     "takes every shot whole, for the person to crop).\n"
     "  --frames DIR     photos in name order, brightness.csv beside them\n"
     "  --video FILE     a video file instead; one of the two\n"
     "  -o DIR           where the pages go\n"
     "  --still FILE     the photo the shot takes (default: the current frame)\n"
     "  --motion SCRIPT  lines 't ux uy uz ax ay az' (seconds, g) (default: still)\n"
     "  --fps N          frames a second of simulated time, 1..240 (default 30)\n"
     "  --format F       page format: the page takes its shape and the dpi that\n"
     "                   prints it at its size; Original keeps the page's shape\n"
     "                   (default Original)\n"
     "  --mode M         0 balanced colour, 1 colour as photographed, 2 gray,\n"
     "                   3 black and white (default 0)\n"},
    {"scan", "photographs to a saved document: the main job",
     "[--name N] [--pdf|--images] [--format Original|A3|A4|A5|Envelope|"
     "BusinessCard|Executive|Legal|Letter|Ledger] [--mode 0-3] [--detect] "
     "[--to PATH.pdf [--force]] PHOTO|FOLDER...",
     "Processes each photograph, a PNG, JPEG, TIFF or PNM file (a folder gives its\n"
     ".jpg, .jpeg, .png, .tif and .tiff files, in small or capital letters, in\n"
     "name order, and no hidden file, whose name starts with a dot; a multi-page\n"
     "TIFF gives each of its pages, in order), as the camera hands a page over:\n"
     "turned upright as a JPEG's EXIF orientation or a TIFF page's Orientation\n"
     "tag says, transparent parts laid on white. Collects the pages in a new\n"
     "document and saves it into the documents folder; prints progress and the\n"
     "saved path. A name another document holds is refused before any work.\n"
     "  --name N     the document's name, at most 251 bytes of UTF-8, no blank at\n"
     "               either end, none of \\ / : * ? < > | (refused, exit 2); an\n"
     "               ending .pdf is dropped (with --images .jpg and .png are,\n"
     "               and .pdf is refused) (default \"Scan \" and the local time,\n"
     "               numbered \" (2)\", \" (3)\"... when taken)\n"
     "  --pdf        save a PDF/A-2u file (the default)\n"
     "  --images     save the pages as images\n"
     "  --format F   page format; Original keeps the page's shape (default\n"
     "               Original)\n"
     "  --mode M     0 balanced colour, 1 colour as photographed, 2 gray,\n"
     "               3 black and white (default 0). Mode 0 makes the grey of what\n"
     "               is taken neutral: the whole picture unless --detect is given,\n"
     "               so a photo with a coloured background around the page comes\n"
     "               out tinted (--detect or --mode 1 keeps the paper white)\n"
     "  --detect     the detected page (default: the whole picture)\n"
     "  --to PATH    save the PDF through the manager's save-as, then move it to\n"
     "               PATH (extension exactly .pdf; its folder must exist; a refusal\n"
     "               says which, with the manager's error code). A PATH that is\n"
     "               one of the photographs is refused (exit 2), one that is a\n"
     "               document of the documents folder as a taken --name is; another\n"
     "               file at PATH is refused before any work unless --force is\n"
     "               given (default: refused)\n"
     "  --force      with --to: replace the file at PATH\n"},
    {"list", "the saved documents", "[--json] [--wait]",
     "The documents of the documents folder in name order: name, type (pdf, image\n"
     "or series), page count and thumbnail file; a PDF that cannot be opened\n"
     "(another program's, encrypted, damaged) adds why, after \"cannot be opened: \".\n"
     "  --json     one JSON array instead of lines (default: lines)\n"
     "  --wait     make the missing thumbnails first (default: as cached)\n"},
    {"rename", "rename a saved document", "OLD NEW",
     "Renames a saved document; a name that is no valid document name or that\n"
     "another document holds is refused and every file stays as it was. NEW\n"
     "follows the rule of scan --name (exit 2 before any work).\n"},
    {"delete", "delete a saved document", "NAME",
     "Deletes a saved document with its thumbnail and metadata cache record; an\n"
     "empty file of the name, which the list skips, is deleted too. A series takes\n"
     "only its page images: what else its folder holds stays, with the folder, and\n"
     "is named. A folder named like a PDF or an image is no document and is kept.\n"},
    {"open", "edit a saved document's pages and save it",
     "NAME [--move A:B] [--delete I]... [--pdf|--images] --save N",
     "Loads a saved document, moves and deletes pages in the order given\n"
     "(pages numbered from 1 as they stand at that step) and saves it under N as it\n"
     "was: a PDF as a PDF, images as images. The save is refused when another\n"
     "command changed, renamed or deleted the document after it was loaded.\n"
     "  --move A:B   page A to place B\n"
     "  --delete I   page I (deleting every page is refused, exit 2)\n"
     "  --pdf        save it as a PDF (default: as it was)\n"
     "  --images     save it as images (default: as it was)\n"
     "  --save N     the name to save under; the document's own or a free one,\n"
     "               by the rule of scan --name for the kind saved\n"},
    {"screens", "draw the phone screens as PNG files", nullptr, nullptr},
};

// Compares whole names and respects case, so "jp2" does not match "jp2 encode". The pointer leads
// into the constant table and stays valid for the whole run; null means there is no such row.
const Help* find(const std::string& name) {
    for (const Help& help : kHelp)
        if (name == help.name) return &help;
    return nullptr;
}

// Selects the commands whose help ends with kDocumentsFolder. A new command that works on saved
// documents has to be added to this list, for nothing in its table row brings the passage in.
bool usesDocumentsFolder(const std::string& name) {
    for (const char* command : {"scan", "list", "rename", "delete", "open"})
        if (name == command) return true;
    return false;
}

}  // namespace

// Null has two meanings here: the name is unknown, or it is a sub-command, whose row has no brief.
// A caller must test the result before printing it.
const char* CommandBrief(const std::string& name) {
    const Help* help = find(name);
    return help ? help->brief : nullptr;
}

// Writes the wrapped usage, a blank line, the description and then the shared passages. On false
// nothing has been written to out, so the caller is free to print something else instead.
bool PrintCommandHelp(const std::string& name, std::ostream& out) {
    const Help* help = find(name);
    // Covers an unknown name as well as a row without usage. Past this line both usage and text
    // can be used without another test.
    if (!help || !help->usage) return false;
    std::string usage = std::string("usage: paperon ") + name + ' ' + help->usage;
    // Folds a line break and the blanks after it into one space, because WrapText splits at spaces
    // only and would count a newline as part of a word. In "A\n   B" the break is at 1 and B at 5,
    // so 5 - 1 - 1 = 3 characters go and "A B" is left. Each round removes one newline, so the
    // loop ends.
    for (size_t at; (at = usage.find("\n ")) != std::string::npos;)
        usage.erase(at, usage.find_first_not_of(' ', at + 1) - at - 1), usage[at] = ' ';
    // WrapText already ends its last line, so this second newline makes the blank line between
    // usage and description. The 8 is the indent of the continued lines.
    out << WrapText(usage, 8) << '\n' << help->text;
    // Looks in the usage and not in the description. The "pdf" row names the option only in its
    // description, where it explains it as well, and so does not get the passage a second time.
    if (std::strstr(help->usage, "--password-file")) out << kPdfPassword;
    if (usesDocumentsFolder(name)) out << kDocumentsFolder;
    // Independent of the test above: scan passes both and prints the documents folder first, then
    // the resolution rule.
    if (name == "info" || name == "scan") out << statedResolution();
    return true;
}

// Works in two passes: the text is cut into units, then the units are laid out line by line. The
// first line starts at the left edge, later ones after indent blanks. Runs of spaces outside
// brackets shrink to one. A single word wider than the line is not cut and sticks out. The result
// ends with a newline, even for an empty text.
std::string WrapText(const std::string& text, size_t indent) {
    constexpr size_t kColumns = 80;
    // Units are split at spaces outside brackets, so "[--mode 0-3]" stays whole
    // where it fits.
    std::vector<std::string> units;
    // How many square brackets are open at the current character. Spaces split only at 0, so "A
    // [--b 1]" gives the two units "A" and "[--b 1]".
    int depth = 0;
    std::string unit;
    for (char c : text) {
        if (c == ' ' && depth == 0) {
            // The unit is empty after a leading space or a second space in a row; skipping it
            // keeps empty units out of the layout.
            if (!unit.empty()) units.push_back(unit);
            unit.clear();
            continue;
        }
        // A closing bracket without an opening one leaves the depth at 0, so it cannot go negative
        // and stop the splitting for the rest of the text. An opening bracket that is never closed
        // makes all that follows one unit, which is split into words below if it is too wide.
        depth += c == '[' ? 1 : c == ']' && depth > 0 ? -1 : 0;
        unit += c;
    }
    // The last unit has no space after it to end it, so it is stored here.
    if (!unit.empty()) units.push_back(unit);
    std::string out, line;
    // Appends one word or unit to the current line, starting a new line first when it would not
    // fit. It shares out and line with the code below, and only finished lines move to out.
    auto add = [&](const std::string& word) {
        // The 1 is the space between. With 70 characters on the line, a word of 9 gives exactly 80
        // and stays, while one of 10 gives 81 and moves to the next line.
        if (!line.empty() && line.size() + 1 + word.size() > kColumns) {
            out += line + '\n';
            // The indent now makes up the whole line, and the word goes right behind it with no
            // space added, so continued lines start in the same column.
            line = std::string(indent, ' ');
        } else if (!line.empty() && line.find_first_not_of(' ') != std::string::npos) {
            line += ' ';
        }
        line += word;
    };
    for (const std::string& u : units) {
        // Asks whether the unit would fit on a fresh, indented line. If so, add can keep it whole,
        // moving it down when the current line is too full.
        if (indent + u.size() <= kColumns) {
            add(u);
            continue;
        }
        // Wider than a line: its own words, then.
        size_t start = 0;
        // The --format option of scan is such a unit: 80 characters, 88 with the indent of 8. It
        // is handed over as "[--format" and a list of 70 characters. The first still fits behind
        // the options before it, the list goes on the next line and fills 78 columns.
        while (start <= u.size()) {
            size_t space = u.find(' ', start);
            // The last word ends at the end of the unit. start then becomes one more than the
            // size, which ends the loop.
            if (space == std::string::npos) space = u.size();
            add(u.substr(start, space - start));
            start = space + 1;
        }
    }
    // The line being filled has not been moved to out yet, so it is added here.
    return out + line + '\n';
}

}  // namespace paperon::tools
