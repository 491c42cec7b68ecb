// paperon compress PAGE... -o OUT.pdf: codes each page image through the MRC
// engine's compression handle into a single-page document, collects the pages
// into one document and writes it under a temporary name in the target's
// folder, synced and then renamed, so OUT.pdf is either complete or untouched.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <utility>
#include <vector>

#include "command_help.h"
#include "commands.h"
#include "engine_output.h"
#include "file_checks.h"
#include "mrc/handles.h"
#include "photo_input.h"

namespace paperon::tools {
namespace {

// Turns the command line into an Options record, then codes the pages one at a time in the order
// given. For each page, codePage has loadPage build an 8-bit matrix, configures a fresh
// compression handle from the options, and lets the engine pull the pixels through the pageRows
// callback. The resulting one-page document is measured by printLayers and then added to the
// shared document. Export comes only after the last page, so a failure on any page ends the run
// before OUT.pdf is written. Engine calls report through a status where 0 is success.
const char kCommand[] = "compress";
const char kUsage[] =
    "PAGE... -o OUT.pdf [--quality Q] [--mask mmr|jbig2|flate] [--background jp2|jpeg] "
    "[--pdfa 1a|1b|2a|2u|2b|3a|3u|3b|none] [--dpi D] [--layered]";
// The defaults and ranges quoted here are plain text: they have to be kept in step with the
// initial values in Options and the checks in parse.
const char kHelp[] =
    "Codes each PAGE image (PNG, PNM, JPEG, TIFF) as a mixed raster page: a bitonal\n"
    "text mask, a reduced foreground holding the text colour and a reduced\n"
    "background; a black-and-white page (a 1-bit TIFF) as its mask alone,\n"
    "losslessly. Writes all pages into OUT.pdf and prints each page's layer sizes\n"
    "and the total.\n"
    "  --quality Q      background quality 0..100 (default 35)\n"
    "  --mask C         mask coder: mmr (ITU-T T.6), jbig2 (default), flate\n"
    "  --background C   background and foreground coder: jp2 (JPEG 2000, default),\n"
    "                   jpeg\n"
    "  --pdfa L         PDF/A level to claim (default none); 1a and 1b code with\n"
    "                   JPEG\n"
    "  --dpi D          resolution of the pages, 50..1200 (default: what each\n"
    "                   file states, else 300)\n"
    "  --layered        put text colour and background into optional-content groups\n";

// The initial values are the defaults for options that are not given. When an option is repeated,
// the last one wins.
struct Options {
    std::vector<std::string> pages;
    std::string output;
    uint64_t quality = 35;
    uint64_t mask_coder = JPM_CODER_JBIG2;
    uint64_t image_coder = JPM_CODER_JPEG2000;
    // An index into the level table of conformanceCode; 0 is "none" and claims nothing.
    long conformance = 0;
    // Zero can stand for "not given" because --dpi accepts nothing below 50.
    uint64_t dpi = 0;  // the file's
    bool layered = false;
};

// Takes plain decimal digits only, so a sign, a space or a fraction is refused. The limit of nine
// digits keeps std::stoull from overflowing, which would throw. *value is written even when the
// number is out of range, so callers must go by the result.
bool parseNumber(const std::string& text, uint64_t low, uint64_t high, uint64_t* value) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *value = std::stoull(text);
    return *value >= low && *value <= high;
}

// The position in the table is the code handed to the engine: "1b" gives 2, "2a" gives 3.
// Reordering the names would change the level claimed, and the loop bound has to follow the
// table's length. Codes 1 and 2 are also tested by number in codePage.
long conformanceCode(const std::string& text) {
    static const char* const kLevels[] = {"none", "1a", "1b", "2a", "2u", "2b", "3a", "3u", "3b"};
    for (long i = 0; i < 9; ++i)
        if (text == kLevels[i]) return i;
    return -1;
}

// Returns an empty string on success, else the usage error.
std::string parse(const Arguments& args, Options* options) {
    // Options and pages may be mixed freely; pages keep their order on the command line, which
    // becomes their order in the document.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool has_value = i + 1 < args.size();
        if (a == "-o" || a == "--quality" || a == "--mask" || a == "--background" ||
            a == "--pdfa" || a == "--dpi") {
            if (!has_value) return a + " needs a value";
            // The next argument is the value whatever it looks like: "-o --layered" names an
            // output file "--layered" and does not switch layering on.
            const std::string& v = args[++i];
            if (a == "-o") {
                options->output = v;
            } else if (a == "--quality") {
                if (!parseNumber(v, 0, 100, &options->quality)) return "quality must be 0..100";
            } else if (a == "--dpi") {
                if (!parseNumber(v, 50, 1200, &options->dpi)) return "dpi must be 50..1200";
            } else if (a == "--mask") {
                if (v == "mmr")
                    options->mask_coder = JPM_CODER_T6_MMR;
                else if (v == "jbig2")
                    options->mask_coder = JPM_CODER_JBIG2;
                else if (v == "flate")
                    options->mask_coder = JPM_CODER_FLATE;
                else
                    return "unknown mask coder '" + v + "'";
            } else if (a == "--background") {
                if (v == "jp2")
                    options->image_coder = JPM_CODER_JPEG2000;
                else if (v == "jpeg")
                    options->image_coder = JPM_CODER_JPEG;
                else
                    return "unknown background coder '" + v + "'";
            } else {
                // The last option left in the outer test is --pdfa, so a new option that takes a
                // value needs its own branch before this one.
                options->conformance = conformanceCode(v);
                if (options->conformance < 0) return "unknown PDF/A level '" + v + "'";
            }
        } else if (a == "--layered") {
            options->layered = true;
        } else if (!a.empty() && a[0] == '-') {
            return "unknown option '" + a + "'";
        } else {
            options->pages.push_back(a);
        }
    }
    if (options->pages.empty()) return "no PAGE given";
    if (options->output.empty()) return "no output given (-o OUT.pdf)";
    return {};
}

// A page as the engine takes it: 8-bit grey or RGB rows, or a bitonal page's
// rows of one byte a pixel, 0 white and 1 black; and its resolution.
struct PageImage {
    // Holds one or three channels once loaded, since loadPage drops the alpha channel of a
    // four-channel image.
    cv::Mat pixels;
    bool bitonal = false;
    std::pair<int, int> dpi{300, 300};
};

// Read as every photo command reads it (a 1-bit page stays bitonal, a JPEG is
// turned upright); false with *error naming the file and the reason.
bool loadPage(const std::string& path, PageImage* page, std::string* error) {
    std::shared_ptr<Kelvane::Mobile::Image> image = ReadPhoto(path, error);
    if (!image) return false;
    const int channels = image->channels();
    // Bytes per sample, by whole division: 48 bits over 3 channels gives 48 / 8 / 3 = 2. The
    // std::max avoids dividing by zero when no channels are reported; such an image is then
    // refused below.
    const int bytes = image->bitsPerPixel() / 8 / std::max(channels, 1);
    if ((bytes != 1 && bytes != 2) || (channels != 1 && channels != 3 && channels != 4)) {
        *error = path + ": a page of " + std::to_string(channels) + " channels of " +
                 std::to_string(bytes * 8) + " bits cannot be compressed";
        return false;
    }
    // A header over the image's own memory, with its row stride, and only read from. The
    // conversion that follows puts the samples in memory of their own, so the page outlives the
    // image, which is released on return.
    const cv::Mat view(image->height(), image->width(),
                       CV_MAKETYPE(bytes == 2 ? CV_16U : CV_8U, channels),
                       const_cast<unsigned char*>(image->data()), image->rowStride());
    cv::Mat samples;
    // Dividing by 257 maps the 16-bit range exactly onto 8 bits: 65535 / 257 = 255.
    view.convertTo(samples, CV_8U, bytes == 2 ? 1.0 / 257.0 : 1.0);
    // For a bitonal page the comparison below yields 255 where a sample is 0 (black) and 0
    // elsewhere; dividing by 255 makes that 1 for black and 0 for white.
    page->bitonal = image->colorspace() == Kelvane::Mobile::Colorspace::Bitonal;
    if (page->bitonal)
        page->pixels = cv::Mat(samples == 0) / 255;
    else if (channels == 4)
        cv::cvtColor(samples, page->pixels, cv::COLOR_RGBA2RGB);  // the image model's order
    else
        page->pixels = samples;
    if (!page->pixels.isContinuous()) page->pixels = page->pixels.clone();
    page->dpi = image->resolution();
    return true;
}

// Callback through which the engine fetches count pixels of one row, starting at first_pixel.
// param is the matrix codePage passed along. Only requests for all components together are served,
// with first and last inclusive: 0 to 2 for RGB, 0 to 0 for grey or bitonal. Anything else, or a
// span outside the image, returns -500 without touching line.
long pageRows(unsigned char* line, uint64_t first, uint64_t last, uint64_t row,
              uint64_t first_pixel, uint64_t count, void* param) {
    const cv::Mat& image = *static_cast<const cv::Mat*>(param);
    const uint64_t channels = static_cast<uint64_t>(image.channels());
    if (first != 0 || last + 1 != channels || row >= static_cast<uint64_t>(image.rows) ||
        first_pixel + count > static_cast<uint64_t>(image.cols))
        return -500;
    // Samples are one byte each, so pixel offsets and counts become byte offsets and counts when
    // multiplied by the channels.
    std::memcpy(line, image.ptr(static_cast<int>(row)) + first_pixel * channels, count * channels);
    return 0;
}

// Pixels per metre as a fraction, dpi * 10000 / 254: dpi * 50 / 127 * 10^2,
// or dpi * 5 / 127 * 10^3 where dpi * 50 leaves 16 bits.
void pixelsPerMetre(int dpi, uint16_t* numerator, uint16_t* denominator, int8_t* exponent) {
    // 300 dpi gives 15000 / 127 * 10^2, about 11811 pixels per metre. The finer form fits up to
    // 1310 dpi (65500); 2400 dpi becomes 12000 / 127 * 10^3. As --dpi stops at 1200, the coarser
    // form serves only resolutions stated by a file.
    const bool fine = dpi * 50 <= 65535;
    *numerator = static_cast<uint16_t>(fine ? dpi * 50 : dpi * 5);
    *denominator = 127;
    *exponent = fine ? 2 : 3;
}

// Ends the compression handle on every way out of codePage, including the early returns on errors.
// It must not be copied, or both copies would end the same handle.
struct CompressHandle {
    JPM_Handle_Compress_S* handle = nullptr;
    ~CompressHandle() {
        if (handle != nullptr) JPM_Compress_End(&handle);
    }
};

// The order of the tests matters: one-bit images are named first, so a bitonal page's only layer
// is a mask, then a colour image that has a mask of its own is the foreground, and whatever
// remains is the background.
const char* layerName(const PDF_Image_Properties_S& image) {
    if (image.bitsPerComponent == 1 || image.imageMask) return "mask";
    if (image.maskObjectId != 0) return "foreground";
    return "background";
}

// Prints the coded layers of the single-page document; returns their bytes.
uint64_t printLayers(size_t index, JPM_Handle_PDF_Document_S* page) {
    // If the document or its image count cannot be obtained, nothing is printed and 0 is returned;
    // the page itself does not fail for it.
    PDF_Document_S* pdf = nullptr;
    unsigned long count = 0;
    if (JPM_PDF_Document_Get_Handle(page, &pdf) != 0 ||
        PDF_Document_Get_Property(pdf, 60, &count) != 0)
        return 0;
    uint64_t total = 0;
    std::cout << "page " << index + 1 << ':';
    for (uint64_t n = 0; n < count; ++n) {
        PDF_Image_Properties_S image;
        PDF_Stream_Properties_S stream;
        uint64_t id = 0;
        // An image whose properties cannot be read is left out of both the line and the total.
        if (PDF_Document_Get_Image_Properties(pdf, n, &image, &stream, &id) != 0) continue;
        if (image.width == 1 && image.height == 1) continue;  // group stand-ins
        std::cout << ' ' << layerName(image) << ' ' << image.width << 'x' << image.height << ' '
                  << stream.dataLength << " bytes;";
        // Adds up the coded image streams only, so the totals of all pages come to less than the
        // file size printed at the end.
        total += stream.dataLength;
    }
    std::cout << " total " << total << " bytes\n";
    return total;
}

int codePage(const Options& o, size_t index, JPM_Handle_PDF_Document_S* document) {
    const std::string& path = o.pages[index];
    PageImage loaded;
    std::string error;
    if (!loadPage(path, &loaded, &error)) return fail(error);
    cv::Mat& image = loaded.pixels;
    CompressHandle compress;
    // Carries the first failure through the whole setup: each later step runs only while it is 0,
    // so one check after the page is coded covers them all and reports the earliest error.
    long status =
        JPM_Compress_Start(&compress.handle, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    auto set = [&](long id, uint64_t value) {
        if (status == 0) status = JPM_Compress_Set_Property(compress.handle, id, value);
    };
    // The conformance level goes in before the other properties; the coder chosen further down has
    // to agree with it.
    if (status == 0 && o.conformance != 0)
        status = JPM_PDF_Compress_Set_PDF_A_Conform_Ex(compress.handle, o.conformance);
    set(JPM_COMPRESS_PROP_WIDTH, static_cast<uint64_t>(image.cols));
    set(JPM_COMPRESS_PROP_HEIGHT, static_cast<uint64_t>(image.rows));
    // A bitonal page is its mask alone, coded losslessly, with no colour layers.
    set(JPM_COMPRESS_PROP_COLOURSPACE, loaded.bitonal          ? JPM_COLOURSPACE_BITONAL
                                       : image.channels() == 3 ? JPM_COLOURSPACE_SRGB
                                                               : JPM_COLOURSPACE_GREY);
    // The depth is declared as one bit although pageRows still hands over one byte a pixel.
    if (loaded.bitonal) {
        set(JPM_COMPRESS_PROP_BITS, 1);
        set(JPM_COMPRESS_PROP_SEGMENTATION_MODE, 3);
    }
    set(JPM_COMPRESS_PROP_MASK_CODER, o.mask_coder);
    // PDF/A-1 has no JPEG 2000: the record has turned it into JPEG already.
    const bool pdfa1 = o.conformance == 1 || o.conformance == 2;
    // Levels 1a and 1b override --background without a message. Passing the option's value on
    // would ask for JPEG 2000 again after the level had ruled it out.
    const uint64_t image_coder = pdfa1 ? JPM_CODER_JPEG : o.image_coder;
    set(JPM_COMPRESS_PROP_BACKGROUND_CODER, image_coder);
    set(JPM_COMPRESS_PROP_FOREGROUND_CODER, image_coder);
    set(JPM_COMPRESS_PROP_BACKGROUND_QUALITY, o.quality);
    // Optional content came with PDF 1.5, while PDF/A-1 rests on PDF 1.4, so --layered has no
    // effect at those levels.
    if (o.layered && !pdfa1) {
        set(JPM_COMPRESS_PROP_OC_BACKGROUND, 1);
        set(JPM_COMPRESS_PROP_OC_TEXT_COLOUR, 1);
    }
    // --dpi, else what the file states, else 300.
    const int horizontal = o.dpi != 0 ? static_cast<int>(o.dpi) : loaded.dpi.first;
    const int vertical = o.dpi != 0 ? static_cast<int>(o.dpi) : loaded.dpi.second;
    JPM_DPM_Resolution resolution{};
    pixelsPerMetre(vertical, &resolution.vertical_numerator, &resolution.vertical_denominator,
                   &resolution.vertical_exponent);
    pixelsPerMetre(horizontal, &resolution.horizontal_numerator, &resolution.horizontal_denominator,
                   &resolution.horizontal_exponent);
    if (status == 0)
        status = JPM_Compress_Set_Resolution(compress.handle, &resolution, JPM_RESOLUTION_CAPTURE);
    EngineDocument page;
    if (status == 0)
        status = JPM_PDF_Compress_Page(compress.handle, pageRows, &image, nullptr, nullptr,
                                       &page.handle);
    if (status != 0)
        return fail("cannot compress '" + path + "' (engine status " + std::to_string(status) +
                    ")");
    // Printed before the page joins the document, so a page's sizes may appear even though adding
    // it then fails.
    printLayers(index, page.handle);
    status = JPM_PDF_Document_Add_Page(document, page.handle, 0, index);
    if (status != 0)
        return fail("cannot add '" + path + "' (engine status " + std::to_string(status) + ")");
    return kExitOk;
}

}  // namespace

int runCompress(const Arguments& args) {
    // Looked for ahead of parsing, so help is shown even when the other arguments are wrong or
    // incomplete.
    for (const auto& a : args)
        if (a == "--help" || a == "-h") {
            std::cout << WrapText(std::string("usage: paperon ") + kCommand + ' ' + kUsage, 8)
                      << '\n'
                      << kHelp;
            return kExitOk;
        }
    Options o;
    if (std::string error = parse(args, &o); !error.empty()) return usageError(kCommand, error);
    // Runs before any page is coded, so a problem found with the paths costs no compression work.
    if (int code = CheckInputsAndOutput(kCommand, o.pages, o.output)) return code;

    EngineDocument document;
    // The level is given to the collecting document here and again to each page's compression
    // handle in codePage; both take it from the same option.
    long status = JPM_PDF_Document_Start_Ex(&document.handle, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, o.conformance);
    if (status != 0)
        return fail("cannot start the document (engine status " + std::to_string(status) + ")");
    for (size_t i = 0; i < o.pages.size(); ++i)
        if (int code = codePage(o, i, document.handle); code != kExitOk) return code;

    uint64_t size = 0;
    if (int code = ExportEngineDocument(document.handle, o.output, &size); code != kExitOk)
        return code;
    std::cout << "pages " << o.pages.size() << "; file " << size << " bytes\n";
    return kExitOk;
}

}  // namespace paperon::tools
