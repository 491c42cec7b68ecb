// paperon info IMAGE [--json]: what the image model sees in an image file, and
// how many pages it holds.
#include <iostream>
#include <sstream>

#include "commands.h"
#include "common/Exception.h"
#include "common/Image.h"
#include "photo_input.h"
#include "printable_text.h"

namespace paperon::tools {
namespace {

using Kelvane::Mobile::Colorspace;
using Kelvane::Mobile::Image;

// Maps the enum to the fixed words that both the text and the JSON report print. A value outside
// the four named cases becomes "unknown", so the field is never left empty.
const char* colorspaceName(Colorspace colorspace) {
    switch (colorspace) {
        case Colorspace::Bitonal:
            return "bitonal";
        case Colorspace::Gray:
            return "gray";
        case Colorspace::RGB:
            return "RGB";
        case Colorspace::RGBA:
            return "RGBA";
        default:
            return "unknown";
    }
}

std::string jsonString(const std::string& text) {
    std::ostringstream out;
    out << '"';
    // The unsigned type matters: as a signed char, a byte above 0x7F would be negative, pass the <
    // 0x20 test and index before the start of the hex table.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\')
            out << '\\' << c;
        else if (c < 0x20) {
            static const char* hex = "0123456789abcdef";
            out << "\\u00" << hex[c >> 4] << hex[c & 0xF];
        } else
            out << c;
    }
    out << '"';
    return out.str();
}

// The first page is described; `pages` counts them all (a multi-page TIFF's).
void printText(const std::string& path, const Image& image, int pages) {
    auto [dpiX, dpiY] = image.resolution();
    std::cout << "file: " << Printable(path) << '\n'
              << "width: " << image.width() << '\n'
              << "height: " << image.height() << '\n'
              << "channels: " << image.channels() << '\n'
              << "bits per channel: " << image.bitsPerChannel() << '\n'
              << "colour space: " << colorspaceName(image.colorspace()) << '\n'
              << "bitonal: " << (image.colorspace() == Colorspace::Bitonal ? "yes" : "no") << '\n'
              << "resolution: " << dpiX << " x " << dpiY << " dpi\n"
              << "pages: " << pages << '\n';
}

// Writes one object on a single line. Only the path goes through jsonString, as the other values
// are numbers, booleans or colour space names that need no escaping.
void printJson(const std::string& path, const Image& image, int pages) {
    auto [dpiX, dpiY] = image.resolution();
    std::cout << "{\"file\": " << jsonString(path) << ", \"width\": " << image.width()
              << ", \"height\": " << image.height() << ", \"channels\": " << image.channels()
              << ", \"bitsPerChannel\": " << image.bitsPerChannel() << ", \"colorspace\": \""
              << colorspaceName(image.colorspace()) << "\", \"bitonal\": "
              << (image.colorspace() == Colorspace::Bitonal ? "true" : "false")
              << ", \"resolution\": [" << dpiX << ", " << dpiY << "], \"pages\": " << pages
              << "}\n";
}

}  // namespace

// Checks the whole command line before the image is opened, and prints the report only once both
// the image and its page count are known, so a failure in either leaves no partial report.
int runInfo(const Arguments& args) {
    std::string path;
    bool json = false;
    for (const std::string& arg : args) {
        // The flag may stand before or after the image, and repeating it changes nothing. A lone
        // "-" counts as an unknown option.
        if (arg == "--json")
            json = true;
        else if (!arg.empty() && arg[0] == '-')
            return usageError("info", "unknown option '" + arg + "'");
        else if (path.empty())
            path = arg;
        else
            return usageError("info", "more than one image given");
    }
    // An empty argument also ends here, since it leaves the path empty.
    if (path.empty()) return usageError("info", "no image given");
    std::string problem;
    std::shared_ptr<Image> image = ReadPhoto(path, &problem);
    if (!image) return fail("info: " + problem);
    const int pages = PhotoPageCount(path, &problem);
    // A count of 0 is the failure signal, with the reason in the same string that ReadPhoto was
    // given.
    if (pages == 0) return fail("info: " + path + ": " + problem);
    if (json)
        printJson(path, *image, pages);
    else
        printText(path, *image, pages);
    return kExitOk;
}

}  // namespace paperon::tools
