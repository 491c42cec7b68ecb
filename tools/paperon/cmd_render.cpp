// paperon render IN.pdf PAGE OUT.png [--dpi N] [--gray]: the raster images of
// one PDF page composed by the engine's page decompressor (at the resolution
// its images need, or N dpi) and written as a PNG under a temporary name that
// is synced and renamed over OUT only when complete.

#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "engine_output.h"
#include "engine_password.h"
#include "file_checks.h"
#include "image_output.h"
#include "mrc/handles.h"
#include "mrc/pdf_render.h"

namespace paperon::tools {
namespace {

// Turns one page of a PDF into a PNG of the raster images it paints. The arguments are parsed into
// Options, the document is opened and unlocked, and the page is selected before the decompressor
// is prepared. Resolution and colour choices must be settled next, because they fix the size and
// channel count of the Raster. The decompressor then hands lines to Raster::take, which copies
// them into that buffer. The output file is written only after the decompression has succeeded and
// at least one image was drawn, so an earlier refusal leaves it untouched.
constexpr const char* kCommand = "render";
// Above this a page of any size would exceed the decompressor's pixel cap.
constexpr uint64_t kMaxDpi = 4800;

struct Options {
    std::string input;
    uint64_t page = 0;  // 1-based
    std::string output;
    // Zero is free to mean "not given" because parse refuses --dpi 0.
    uint64_t dpi = 0;  // 0: what the images need
    bool grey = false;
    PdfPassword password;
};

// Accepts plain decimal digits only, so signs, spaces and "0x" forms fail. The limit of nine
// digits keeps the value at 999999999 or less, so std::stoull cannot throw out of range. Leading
// zeros pass: "007" gives 7. On failure *value is left as it was.
bool parseNumber(const std::string& text, uint64_t* value) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *value = std::stoull(text);
    return true;
}

// Returns an empty string on success, otherwise the text of the first problem met; the caller
// turns that into a usage error. Options may stand before, between or after the three positional
// arguments, since those are counted only once the loop is done.
std::string parse(const Arguments& args, Options* o) {
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string problem;
        // The index goes in by address so that an option's separate value can be consumed with it.
        // A true result with a problem set means the option was recognised but cannot be used.
        if (TakePasswordOption(args, &i, &o->password, &problem)) {
            if (!problem.empty()) return problem;
        } else if (a == "--gray") {
            o->grey = true;
        } else if (a == "--dpi") {
            if (i + 1 >= args.size()) return "--dpi needs a number";
            // The value is taken by advancing i, so the loop does not see it again as a positional
            // argument. When --dpi is repeated the last one wins.
            if (!parseNumber(args[++i], &o->dpi) || o->dpi == 0 || o->dpi > kMaxDpi)
                return "--dpi takes 1 to " + std::to_string(kMaxDpi);
        } else if (a.size() > 1 && a[0] == '-') {
            return "unknown option '" + a + "'";
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 3) return "give IN.pdf, PAGE and OUT.png";
    o->input = positional[0];
    if (!parseNumber(positional[1], &o->page) || o->page == 0)
        return "PAGE is a page number from 1";
    o->output = positional[2];
    // The comparison is case-sensitive: "page.PNG" is refused.
    if (std::filesystem::path(o->output).extension() != ".png") return "OUT must end in .png";
    return {};
}

struct Raster {
    cv::Mat image;
    // Receives one line of samples; param is the Raster given to the decompress call. The index of
    // the last component gives the channel count, so last = 2 means 3 channels. A line that does
    // not fit the prepared image is answered with -500 instead of being copied.
    static long take(const unsigned char* line, uint64_t, uint64_t last, uint64_t row, uint64_t,
                     uint64_t count, void* param) {
        auto* self = static_cast<Raster*>(param);
        const int channels = static_cast<int>(last + 1);
        // Compared as 64-bit values before row is narrowed to int, so an oversized row cannot wrap
        // into the image.
        if (row >= static_cast<uint64_t>(self->image.rows) ||
            count != static_cast<uint64_t>(self->image.cols) || channels != self->image.channels())
            return -500;
        // The row's address comes from ptr because a cv::Mat may pad its rows. Samples are one
        // byte each: 2480 pixels of 3 channels copy 7440 bytes.
        std::memcpy(self->image.ptr(static_cast<int>(row)), line,
                    count * static_cast<uint64_t>(channels));
        return 0;
    }
};

}  // namespace

int runRender(const Arguments& args) {
    // Help is looked for ahead of parsing, so it is shown even when the other arguments are
    // incomplete or wrong.
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") {
            std::cout << "usage: paperon render IN.pdf PAGE OUT.png [--dpi N] [--gray]\n"
                         "           [--password-file FILE | --password P]\n\n"
                         "Composes the raster images page PAGE (from 1) of IN.pdf paints, "
                         "each through\nits placement and mask, on white, the page's rotation "
                         "applied (text and vector\ngraphics are not drawn), and writes "
                         "OUT.png atomically.\nA page that paints no raster image, or none "
                         "that can be drawn, is refused.\n"
                         "  --dpi N      resolution, 1..4800 (default: the finest the page's "
                         "images need)\n"
                         "  --gray       grey (default: colour when an image has colour)\n"
                      << kEnginePasswordHelp;
            return kExitOk;
        }
    Options o;
    if (std::string error = parse(args, &o); !error.empty()) return usageError(kCommand, error);
    if (int code = CheckInputsAndOutput(kCommand, {o.input}, o.output)) return code;
    // Declared before the document, which is started with its address: locals are destroyed in
    // reverse order, so the input outlives the document.
    EngineInput input;
    if (int code = input.load(o.input)) return code;
    if (int code = o.password.resolve()) return code;
    EngineDocument document;
    long status = document.start(&input, JPM_PDF_OPEN_TYPE_TOLERANT);
    const auto engineError = [&document](const std::string& what, long code) {
        return document.messages.failure(what, code);
    };
    // A null handle is refused even with status 0, since the calls below work on it.
    if (status != 0 || document.handle == nullptr)
        return fail(engineError(o.input + " is not a PDF file that can be read", status));
    if (int code = UnlockEngineDocument(document.handle, o.input, o.password)) return code;
    uint64_t pages = 0;
    if ((status = JPM_PDF_Document_Get_Property(document.handle, 8070, &pages)) != 0)
        return fail(engineError("cannot count the pages of '" + o.input + "'", status));
    if (o.page > pages)
        return fail("'" + o.input + "' has " + std::to_string(pages) +
                    (pages == 1 ? " page" : " pages") + "; there is no page " +
                    std::to_string(o.page));
    // The engine counts pages from 0, so page 3 becomes index 2. parse has refused page 0, so the
    // subtraction cannot wrap.
    JPM_PDF_Document_Set_Page(document.handle, o.page - 1);
    long space = 0;
    uint64_t resolution = 0, width = 0, height = 0;
    status = JPM_PDF_Document_Decompress_Page_Init(document.handle, &space, &resolution, &width,
                                                   &height);
    if (status != 0)
        return fail(engineError("cannot prepare page " + std::to_string(o.page) + " of " + o.input,
                                status));
    // Text and vector graphics are not drawn: without an image there is
    // nothing to write but a blank page.
    uint64_t images = 0;
    JPM_PDF_Document_Decompress_Get_Property(document.handle, JPM_PDF_DECOMPRESS_IMAGES, &images);
    if (images == 0)
        return fail("render: page " + std::to_string(o.page) + " of " + o.input +
                    " paints no raster image; " + o.output + " was not written");
    // The engine takes thousandths of a dpi, so 300 is passed as 300000. The size has to be read
    // back afterwards, as the one from the preparation belongs to the default resolution.
    if (o.dpi != 0) {
        status = JPM_PDF_Document_Decompress_Set_Property(
            document.handle, JPM_PDF_DECOMPRESS_RESOLUTION, o.dpi * 1000);
        uint64_t w = 0, h = 0, orientation = 0;
        // Each step runs only while status is 0, so the first failure is the one reported below.
        if (status == 0)
            status = JPM_PDF_Document_Decompress_Get_Property(document.handle,
                                                              JPM_PDF_DECOMPRESS_WIDTH, &w);
        if (status == 0)
            status = JPM_PDF_Document_Decompress_Get_Property(document.handle,
                                                              JPM_PDF_DECOMPRESS_HEIGHT, &h);
        if (status == 0)
            status = JPM_PDF_Document_Decompress_Get_Property(
                document.handle, JPM_PDF_DECOMPRESS_ORIENTATION, &orientation);
        // A quarter turn swaps the sides: w = 2480 and h = 3508 give a region 3508 wide and 2480
        // high.
        const bool turned = orientation == 1 || orientation == 3;
        JPM_PDF_Decompress_Region_S region{0, turned ? h : w, 0, turned ? w : h};
        if (status == 0) status = JPM_PDF_Document_Decompress_Set_Region(document.handle, &region);
        if (status != 0)
            return fail(engineError(
                "cannot render " + o.input + " at " + std::to_string(o.dpi) + " dpi", status));
        // The raster is sized from these, and take refuses lines of another width.
        width = region.x1;
        height = region.y1;
    }
    if (o.grey) {
        status = JPM_PDF_Document_Decompress_Set_Property(document.handle,
                                                          JPM_PDF_DECOMPRESS_COLOURSPACE, 30);
        // Kept in step with the engine, because space picks the raster's channel count below.
        space = 30;
    }
    if (status != 0) return fail(engineError("cannot render " + o.input + " in grey", status));
    // Checked before the casts to int and the allocation that follow.
    if (width == 0 || height == 0 || width > 1000000 || height > 1000000)
        return fail("page " + std::to_string(o.page) + " of " + o.input +
                    " has no renderable size");
    Raster raster;
    // Allocated up front, since take only copies into an existing image. Space 40 gets three
    // channels, others one.
    raster.image.create(static_cast<int>(height), static_cast<int>(width),
                        space == 40 ? CV_8UC3 : CV_8UC1);
    status = JPM_PDF_Document_Decompress_Page(document.handle, Raster::take, &raster);
    if (status != 0)
        return fail(
            engineError("cannot render page " + std::to_string(o.page) + " of " + o.input, status));
    uint64_t drawn = 0;
    JPM_PDF_Document_Decompress_Get_Property(document.handle, JPM_PDF_DECOMPRESS_DRAWN, &drawn);
    // A blank page would stand for images that are there but could not be drawn.
    if (drawn == 0)
        return fail("render: page " + std::to_string(o.page) + " of " + o.input + " paints " +
                    std::to_string(images) + (images == 1 ? " raster image" : " raster images") +
                    " and none can be drawn (filters, colour space, depth or data not "
                    "decodable" +
                    (document.messages.last.empty() ? "" : ": " + document.messages.reason()) +
                    "); " + o.output + " was not written");
    if (int code = WriteRgbImageFile(o.output, raster.image)) return code;
    WarnOfRepairs(o.input, document.messages.repairs, document.messages.firstRepair);
    std::cout << o.output << ": " << width << "x" << height << ' ' << (space == 40 ? "rgb" : "gray")
              << " at " << (o.dpi != 0 ? o.dpi * 1000 : resolution) / 1000.0 << " dpi, " << drawn
              << " images drawn\n";
    return kExitOk;
}

}  // namespace paperon::tools
