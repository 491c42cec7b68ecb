// paperon pdf pages FILE [--json] [--repair N] [PASSWORD]: each page's size
// (points and inches), user unit, rotation, and how many images, forms and
// fonts its resources hold.
// PASSWORD is --password-file FILE (its first line), or --password P, which
// every user listing processes can read; without either, the variable
// PAPERON_PDF_PASSWORD when set. The password is never printed.
// Goes through the PDF library's public functions only.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "pdf/pdf.h"
#include "pdf_input.h"

namespace paperon::tools {
namespace {

// Checks the options, opens the PDF and asks the library for page after page until it answers that
// the index is out of range; no page count is fetched first. Each page is printed as soon as it is
// read, as a text line or as an element of a JSON array, so pages before a damaged one still reach
// the output. The JSON brackets are written by runPdfPages around the elements from printPage, and
// each way out after the opening bracket has to close them. Repairs are reported once the reading
// has ended.
constexpr const char* kUsage =
    "usage: paperon pdf pages FILE [--json] [--repair N] [--password-file FILE |\n"
    "           --password P]\n"
    "  lists each page: size in points (the page's units) and inches, user unit,\n"
    "  rotation in degrees clockwise, and the images, forms and fonts of its\n"
    "  resources.\n"
    "  --json          one JSON object with a \"pages\" array\n"
    "  --repair N      0 strict .. 4 tolerant (default 4)\n"
    "  --password-file FILE  the first line of FILE opens an encrypted file\n"
    "  --password P    the same, visible to other users in the process list; without\n"
    "                  either, PAPERON_PDF_PASSWORD when set\n";

// Filled by parse and read by runPdfPages; the initial values are the defaults when an option is
// absent.
struct Options {
    std::string path;
    PdfPassword password;
    bool json = false;
    int repair = 4;
};

int usage(const std::string& message) {
    std::cerr << "paperon pdf pages: " << message << '\n' << kUsage;
    return kExitUsage;
}

// Fills options and returns kExitOk, or prints the problem with the usage text and returns its
// exit code. When an option is repeated, the last value wins. The password is only stored here;
// runPdfPages resolves it afterwards.
int parse(const Arguments& args, Options* options) {
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool hasValue = i + 1 < args.size();
        if (a == "--json") {
            options->json = true;
        } else if (a == "--repair") {
            // A missing value becomes an empty string, which the length test below rejects with
            // the same message as a wrong level.
            const std::string value = hasValue ? args[++i] : "";
            // Exactly one character from '0' to '4' is accepted, so "04" and "5" are both refused
            // and the subtraction below gives 0 to 4.
            if (value.size() != 1 || value[0] < '0' || value[0] > '4')
                return usage("--repair needs a level from 0 to 4");
            options->repair = value[0] - '0';
        } else if (a == "--password" || a == "--password-file") {
            if (!hasValue) return usage(a + " needs a value");
            (a == "--password" ? options->password.text : options->password.file) = args[++i];
            options->password.given = options->password.given || a == "--password";
        } else if (a.size() > 1 && a[0] == '-') {
            return usage("unknown option '" + PdfPrintable(a) + "'");
        } else {
            positional.push_back(a);
        }
    }
    // Counted after the loop, so options may stand before or after FILE.
    if (positional.size() != 1) return usage("pages takes one FILE");
    if (options->password.given && !options->password.file.empty())
        return usage("give --password or --password-file, not both");
    options->path = positional[0];
    return kExitOk;
}

// Up to ten significant digits without trailing zeros: 612.0 prints as "612" and 841.88976378 as
// "841.8897638". The stream's default of six digits would shorten the latter to "841.89".
std::string number(double value) {
    std::ostringstream out;
    out.precision(10);
    out << value;
    return out.str();
}

// The page area in the page's own units (the record gives it in inches too).
void printPage(uint64_t index, const PDF_Page_Properties_S& p, bool json, bool first) {
    // The rectangle holds two corners, x at 0 and 2, y at 1 and 3; a page from (10, 20) to (605,
    // 862) is 595 x 842.
    double width = p.rect[2] - p.rect[0], height = p.rect[3] - p.rect[1];
    // Rotation is stored as a count of quarter turns: 2 gives 180. Other values print as "other"
    // in text and as null in JSON, where the field otherwise holds a number.
    int degrees = p.rotation <= 3 ? p.rotation * 90 : -1;  // -1: not a quarter turn
    if (!json) {
        std::cout << "page " << index + 1 << ": " << number(width) << " x " << number(height)
                  << " (" << number(p.width) << " x " << number(p.height) << " in), user unit "
                  << number(p.userUnit) << ", rotation "
                  << (degrees < 0 ? std::string("other") : std::to_string(degrees)) << ", images "
                  << p.imageCount << ", forms " << p.formCount << ", fonts " << p.fontCount << '\n';
        return;
    }
    // The comma goes before each element but the first, so no trailing comma is left whichever
    // page turns out to be the last.
    std::cout << (first ? "" : ", ") << "{\"page\": " << index + 1
              << ", \"width\": " << number(width) << ", \"height\": " << number(height)
              << ", \"widthInches\": " << number(p.width)
              << ", \"heightInches\": " << number(p.height)
              << ", \"userUnit\": " << number(p.userUnit)
              << ", \"rotation\": " << (degrees < 0 ? std::string("null") : std::to_string(degrees))
              << ", \"images\": " << p.imageCount << ", \"forms\": " << p.formCount
              << ", \"fonts\": " << p.fontCount << '}';
}

}  // namespace

int runPdfPages(const Arguments& args) {
    // Help is looked for before parsing, so it wins over mistakes elsewhere on the command line.
    // It also matches when it stands as the value of another option.
    for (const auto& a : args)
        if (a == "--help" || a == "-h") return std::cout << kUsage, kExitOk;
    Options options;
    if (int code = parse(args, &options)) return code;
    if (int code = options.password.resolve()) return code;
    PdfInput document;
    if (int code =
            document.open(options.path, options.repair, options.password, PdfLockedInput::kRefuse,
                          options.path + " is encrypted; give its password to list the pages"))
        return code;
    if (options.json) std::cout << "{\"pages\": [";
    uint64_t index = 0;
    for (;; ++index) {
        PDF_Page_Properties_S properties{};
        long status =
            PDF_Document_Get_Page_Properties(document.handle(), index, &properties, nullptr);
        // This is the normal end of the loop and must be tested before the general failure check,
        // or running past the last page could be reported as an error.
        if (status == PDF_ERR_INDEX) break;
        if (status < 0) {
            // Closing the array keeps the output well-formed JSON holding the pages read so far.
            // The flush puts them out before the repair warnings and the error message.
            if (options.json) std::cout << "]}\n";
            std::cout.flush();
            document.warnOfRepairs(options.path);
            return fail("cannot read page " + std::to_string(index + 1) + " of " + options.path +
                        ": " + document.statusText(status));
        }
        printPage(index, properties, options.json, index == 0);
    }
    if (options.json) std::cout << "]}\n";
    document.warnOfRepairs(options.path);
    // Silence and success would tell the user the file is fine.
    if (index == 0) return fail(options.path + " has no page that can be read");
    return kExitOk;
}

}  // namespace paperon::tools
