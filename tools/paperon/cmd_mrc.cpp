// paperon mrc segment PAGE OUTDIR [--dpi N] [--mode M] [--sensitivity S]:
// streams a page image through the MRC engine's segmentation and writes its
// five outputs as PNG for a person to look at: mask.png (black text on white),
// foreground.png and background.png (reduced by 3), thumbnail.png and
// preview.png. Each file is written under a temporary name and renamed when
// complete.
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "commands.h"
#include "file_checks.h"
#include "image_output.h"
#include "mrc/segmentation.h"
#include "platform/Codecs.h"

namespace paperon::tools {
namespace {

const char kUsage[] = "segment PAGE OUTDIR [--dpi N] [--mode M] [--sensitivity S]";
// Parallel to names and ids in segment(), where one index selects the file, its label and the
// engine output, so the three lists must keep the same order.
const char* const kOutputNames[] = {"mask.png", "foreground.png", "background.png", "thumbnail.png",
                                    "preview.png"};

struct Options {
    std::string page, outdir;
    // All three are uint64_t so that runMrc can fill any of them through one pointer and segment
    // can pass them on as engine properties.
    uint64_t dpi = 300, mode = 2, sensitivity = 50;
};

// Digits only, because stoull itself would take a sign or leading blanks; at most nine of them, so
// it cannot overflow and throw. A number over the limit has already been stored when false comes
// back, so callers must give up then.
bool parseNumber(const std::string& text, uint64_t limit, uint64_t* value) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *value = std::stoull(text);
    return *value <= limit;
}

// One output image, assembled row by row from the segmentation's callback.
struct Collector {
    cv::Mat image;
    uint64_t rows = 0;
    // Runs once per finished row, with param pointing at the Collector registered for that output.
    // The channel count is last + 1, so a last of 2 means three channels; count is the width in
    // pixels.
    static long take(const unsigned char* line, uint64_t, uint64_t last, uint64_t row, uint64_t,
                     uint64_t count, void* param) {
        auto* self = static_cast<Collector*>(param);
        const int channels = static_cast<int>(last + 1);
        // The first row fixes width and channel count; the matrix starts with no rows and grows by
        // one per call.
        if (self->image.empty()) self->image.create(0, static_cast<int>(count), CV_8UC(channels));
        // A skipped or repeated row, or one of another shape, would shear the picture, so it is
        // answered with an error status instead of being stored.
        if (row != self->rows || static_cast<int>(count) != self->image.cols ||
            channels != self->image.channels())
            return -500;
        // The Mat header merely borrows the caller's line, so the pixels are cloned; nothing is
        // written through the const_cast.
        self->image.push_back(
            cv::Mat(1, static_cast<int>(count), CV_8UC(channels), const_cast<unsigned char*>(line))
                .clone());
        ++self->rows;
        return 0;
    }
};

// Decodes the page to 8-bit grey or RGB, pushes it through the engine row by row while the
// collectors gather the outputs in memory, and writes files only once the whole pass has
// succeeded.
int segment(const Options& o) {
    cv::Mat page = platform::codecs::imread(o.page, cv::IMREAD_UNCHANGED);
    if (page.empty()) {
        std::string reason = platform::codecs::lastImageError();
        return fail("cannot read the page image " + o.page + ": " +
                    (reason.empty() ? "it cannot be decoded" : reason));
    }
    // 65535 / 257 is exactly 255, so the full 16-bit range maps onto the full 8-bit one.
    if (page.depth() == CV_16U) page.convertTo(page, CV_8U, 1.0 / 257.0);
    if (page.depth() != CV_8U) return fail("unsupported sample type in " + o.page);
    const bool grey = page.channels() == 1;
    // OpenCV's channel order is BGR, while the engine is told sRGB below. Alpha is dropped, not
    // blended.
    if (page.channels() == 4)
        cv::cvtColor(page, page, cv::COLOR_BGRA2RGB);
    else if (page.channels() == 3)
        cv::cvtColor(page, page, cv::COLOR_BGR2RGB);
    else if (!grey)
        return fail("unsupported channel count in " + o.page);

    const auto width = static_cast<uint64_t>(page.cols), height = static_cast<uint64_t>(page.rows);
    const uint64_t side = std::max(width, height);
    // Rounded up so that the longer side fits in 256 pixels: 3508 gives 3763 / 256 = 14, about 251
    // pixels. The preview does the same for 1024, and a small page gets factor 1.
    const uint64_t thumbnail_factor = std::max<uint64_t>(1, (side + 255) / 256);
    const uint64_t preview_factor = std::max<uint64_t>(1, (side + 1023) / 1024);

    JPM_Memory_S* memory = nullptr;
    // From here each step runs only while status is 0, so the first failure is kept and control
    // still reaches the deletes below.
    long status = JPM_Memory_New(&memory, JPM_Memory_Standard_Callback_Alloc, nullptr,
                                 JPM_Memory_Standard_Callback_Free, nullptr);
    JPM_Segmentation_S* seg = nullptr;
    if (status == 0) status = JPM_Segmentation_New(&seg, memory);
    // The engine is handed pointers to these elements, so they must stay in place until the last
    // row has been pushed.
    Collector outputs[5];
    const char* names[5] = {"mask", "foreground", "background", "thumbnail", "preview"};
    const long ids[5] = {JPM_SEGMENTATION_OUTPUT_MASK, JPM_SEGMENTATION_OUTPUT_FOREGROUND,
                         JPM_SEGMENTATION_OUTPUT_BACKGROUND, JPM_SEGMENTATION_OUTPUT_THUMBNAIL,
                         JPM_SEGMENTATION_OUTPUT_PREVIEW};
    const std::pair<long, uint64_t> properties[] = {
        {JPM_SEGMENTATION_WIDTH, width},
        {JPM_SEGMENTATION_HEIGHT, height},
        {JPM_SEGMENTATION_RESOLUTION, o.dpi},
        {JPM_SEGMENTATION_COLOURSPACE, grey ? JPM_COLOURSPACE_GREY : JPM_COLOURSPACE_SRGB},
        {JPM_SEGMENTATION_BITS, 8},
        {JPM_SEGMENTATION_MODE, o.mode},
        {JPM_SEGMENTATION_SENSITIVITY, o.sensitivity},
        {JPM_SEGMENTATION_THUMBNAIL_FACTOR, thumbnail_factor},
        {JPM_SEGMENTATION_PREVIEW_FACTOR, preview_factor}};
    for (const auto& [id, value] : properties)
        if (status == 0) status = JPM_Segmentation_Set_Property(seg, id, value);
    // Mode 4 registers no foreground callback; that collector stays empty and is skipped when
    // writing.
    for (int i = 0; i < 5 && status == 0; ++i)
        if (!(o.mode == 4 && ids[i] == JPM_SEGMENTATION_OUTPUT_FOREGROUND))
            status =
                JPM_Segmentation_Set_Output_Callback(seg, ids[i], Collector::take, &outputs[i]);
    // Rows past the page are pushed as null to flush what the engine holds back: with height 100
    // and a delay of 8, rows 100 to 107 are null and the loop ends at 108. The delay is first
    // asked for after row 0 has gone in.
    for (uint64_t row = 0; status == 0; ++row) {
        if (row > 0 && row >= height + JPM_Segmentation_Get_Delay(seg)) break;
        status = JPM_Segmentation_Image(
            seg, memory, row < height ? page.ptr<unsigned char>(static_cast<int>(row)) : nullptr,
            nullptr);
    }
    // The segmentation was created from this memory object, so it goes first. Status is checked
    // afterwards, so a failed run releases both too.
    JPM_Segmentation_Delete(&seg, memory);
    JPM_Memory_Delete(&memory);
    if (status != 0) return fail("segmentation failed with status " + std::to_string(status));
    // Made only now, so a page that cannot be read leaves nothing behind.
    const std::filesystem::path folder(o.outdir);
    std::error_code made;
    // A folder that already exists is no error here.
    std::filesystem::create_directories(folder, made);
    if (made)
        return fail("mrc segment: cannot create the output folder " + o.outdir + ": " +
                    made.message());
    for (int i = 0; i < 5; ++i) {
        if (outputs[i].image.empty()) continue;
        if (int code = WriteRgbImageFile((folder / kOutputNames[i]).string(), outputs[i].image))
            return code;
        std::cout << names[i] << ".png " << outputs[i].image.cols << "x" << outputs[i].image.rows
                  << '\n';
    }
    return kExitOk;
}

}  // namespace

int runMrc(const Arguments& args) {
    if (args.empty()) return usageError("mrc", "missing sub-command");
    if (args[0] == "--help" || args[0] == "-h") {
        std::cout
            << "usage: paperon mrc " << kUsage
            << "\n  splits a page into mask, foreground and background layers (reduced by 3),\n"
               "  a thumbnail and a preview, written as PNG into OUTDIR (made when missing)\n"
               "  --dpi N          page resolution (default 300; used as 75..1200)\n"
               "  --mode M         1 or 2 regions, 3 dark pixels, 4 no segmentation (default 2)\n"
               "  --sensitivity S  0..100 (default 50)\n";
        return kExitOk;
    }
    if (args[0] != "segment") return usageError("mrc", "unknown sub-command '" + args[0] + "'");
    Options o;
    std::vector<std::string> positional;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Help ends parsing wherever it stands, unless an earlier argument was already refused.
        if (a == "--help" || a == "-h") return runMrc({"--help"});
        uint64_t* target = a == "--dpi"           ? &o.dpi
                           : a == "--mode"        ? &o.mode
                           : a == "--sensitivity" ? &o.sensitivity
                                                  : nullptr;
        if (target != nullptr) {
            // Zero is refused for --dpi and --mode but is a valid sensitivity; --mode 5 fails on
            // the limit.
            const uint64_t limit = a == "--dpi" ? 100000 : a == "--mode" ? 4 : 100;
            if (i + 1 >= args.size() || !parseNumber(args[i + 1], limit, target) ||
                (a != "--sensitivity" && *target == 0))
                return usageError("mrc", "bad value for " + a);
            ++i;
        } else if (!a.empty() && a[0] == '-') {
            // A path that begins with a dash has to be given as ./-name.
            return usageError("mrc", "unknown option " + a);
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) return usageError("mrc", "expected PAGE and OUTDIR");
    o.page = positional[0];
    o.outdir = positional[1];
    if (int code = CheckInputsAndOutput("mrc segment", {o.page}, "")) return code;
    std::error_code error;
    if (std::filesystem::exists(o.outdir, error) && !std::filesystem::is_directory(o.outdir, error))
        return fail("mrc segment: the output " + o.outdir + " is not a folder");
    // PAGE may itself lie in OUTDIR under one of these names, as with out/mask.png and out; all
    // five are checked before any work, whatever the mode.
    for (const char* name : kOutputNames)
        if (int code = RefuseOutputOverInput("mrc segment", {o.page},
                                             (std::filesystem::path(o.outdir) / name).string()))
            return code;
    return segment(o);
}

}  // namespace paperon::tools
