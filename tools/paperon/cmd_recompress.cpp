// paperon recompress IN.pdf OUT.pdf: the images of an existing PDF coded
// again through the MRC engine (one layer, or mask, foreground and
// background) and replaced where that makes them smaller. OUT.pdf is written
// under a temporary name in its folder, synced and renamed.

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "command_help.h"
#include "commands.h"
#include "engine_output.h"
#include "engine_password.h"
#include "file_checks.h"
#include "mrc/handles.h"
#include "pdfa_findings.h"

namespace paperon::tools {
namespace {

// Loads the input, hands the options to the engine as recoding properties, lets the engine go
// through the images and exports the result. The engine calls decide() before an image is coded
// and report() with its outcome; both reach one Tally through their void pointer, so it has to
// outlive the recoding call. decide() leaves a flag there that report() reads and clears. The
// properties and the report callback must be set before recoding starts, and a negative status
// from it ends the run before anything is exported.
const char kCommand[] = "recompress";
// Holds only what follows the command's name; runRecompress puts "usage: paperon recompress" in
// front and wraps the whole.
const char kUsage[] =
    "IN.pdf OUT.pdf [--method layered|single] [--coder jp2|jpeg] [--mask mmr|jbig2] "
    "[--quality Q] [--always] [--pdfa 1b|2u|2b|3u|3b] [--password-file FILE | --password P]";
// The limit of 51201 bytes is also written out in keptReason(), so the two texts have to change
// together.
const char kHelp[] =
    "Decodes every image of IN.pdf, codes it again and replaces it when the result\n"
    "is smaller (Flate and LZW images: by more than 20 %, and only from 51201 bytes\n"
    "on). Prints each image's bytes before and after, or why it was kept, and writes\n"
    "OUT.pdf.\n"
    "  --method M   single (default): one layer; layered: text mask, foreground and\n"
    "               background for images that cover whole editable pages\n"
    "  --coder C    coder of colour and grey layers: jp2 (JPEG 2000, default), jpeg\n"
    "  --mask C     coder of bitonal layers: mmr (ITU-T T.6, default), jbig2\n"
    "  --quality Q  quality of a single colour or grey layer, 0..100 (default 50)\n"
    "  --always     replace every recoded image, even when it grows\n"
    "  --pdfa L     convert the result to PDF/A level L after recoding\n";

// The method number goes to the engine and is also compared in decide() with
// JPM_RECODE_METHOD_LAYERED, so the 10 and 20 used here must equal the engine's own values. A
// level of 0 means no PDF/A conversion.
struct Options {
    std::string input;
    std::string output;
    uint64_t method = 20;
    uint64_t coder = JPM_CODER_JPEG2000;
    uint64_t mask_coder = JPM_CODER_T6_MMR;
    uint64_t quality = 50;
    // Without --quality the property is not set at all, so the engine keeps its own setting.
    bool quality_given = false;
    bool always = false;
    long level = 0;
    PdfPassword password;
};

// Returns the complaint for the caller to print, or an empty string when the arguments are good.
std::string parse(const Arguments& args, Options* o) {
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string problem;
        // Handles the password options and may move the index past a value. It can take an
        // argument and still report a problem, so the problem is looked at inside this branch.
        if (TakePasswordOption(args, &i, &o->password, &problem)) {
            if (!problem.empty()) return problem;
        } else if (a == "--method" || a == "--coder" || a == "--mask" || a == "--quality" ||
                   a == "--pdfa") {
            // Has to stand before args[++i], which would otherwise read past the end when the
            // option comes last.
            if (i + 1 >= args.size()) return a + " needs a value";
            const std::string& v = args[++i];
            if (a == "--method") {
                if (v == "layered")
                    o->method = 10;
                else if (v == "single")
                    o->method = 20;
                else
                    return "unknown method '" + v + "'";
            } else if (a == "--coder") {
                if (v == "jp2")
                    o->coder = JPM_CODER_JPEG2000;
                else if (v == "jpeg")
                    o->coder = JPM_CODER_JPEG;
                else
                    return "unknown coder '" + v + "'";
            } else if (a == "--mask") {
                if (v == "mmr")
                    o->mask_coder = JPM_CODER_T6_MMR;
                else if (v == "jbig2")
                    o->mask_coder = JPM_CODER_JBIG2;
                else
                    return "unknown mask coder '" + v + "'";
            } else if (a == "--quality") {
                // The length and digit tests come first so that std::stoul can neither throw nor
                // overflow. "100" passes, "101" fails on its value, "1000" on its length and "-5"
                // on its sign.
                if (v.empty() || v.size() > 3 ||
                    v.find_first_not_of("0123456789") != std::string::npos || std::stoul(v) > 100)
                    return "quality must be 0..100";
                o->quality = std::stoul(v);
                o->quality_given = true;
            } else {
                // An unknown level gives 0, which in the options means no conversion, so it must
                // be refused here or the request would be dropped in silence.
                o->level = PdfaLevelCode(v);
                if (o->level == 0) return "unknown PDF/A level '" + v + "'";
            }
        } else if (a == "--always") {
            o->always = true;
        } else if (!a.empty() && a[0] == '-') {
            // A lone "-" is refused here too, and a file whose name starts with a dash has to be
            // given with a folder, as in "./-a.pdf".
            return "unknown option '" + a + "'";
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) return "give IN.pdf and OUT.pdf";
    o->input = files[0];
    o->output = files[1];
    return {};
}

// State shared by the two callbacks and the closing summary, which prints the counts.
struct Tally {
    uint64_t images = 0;
    uint64_t replaced = 0;
    uint64_t method = JPM_RECODE_METHOD_SINGLE;  // what the options ask of every image
    // The image now being recoded was kept because it cannot be split into layers.
    bool notPageImage = false;
    // The library's errors, where the engine tells why it kept an image.
    EngineMessages* messages = nullptr;
};

// Asked before each image: the method the options ask for, except that an
// image which is no whole editable page (the foreground or mask of a page
// already in layers, a thumbnail, a masked image) cannot be split into layers
// and is kept. The engine keeps the method it is given for the images after.
long decide(JPM_Handle_PDF_Document_S* handle, JPM_Handle_PDF_Image_S* image, void* param) {
    auto* tally = static_cast<Tally*>(param);
    uint64_t pageImage = 0;
    if (long status = JPM_PDF_Image_Get_Property(image, JPM_PDF_IMAGE_PROP_PAGE_IMAGE, &pageImage))
        return status;
    // Worked out afresh for each image. With the single method it is false throughout, since only
    // layering needs a whole page.
    tally->notPageImage = tally->method == JPM_RECODE_METHOD_LAYERED && pageImage == 0;
    // Set for each image, even when the method has not changed: after a thumbnail was given KEEP,
    // the next whole page would be kept as well if its layered method were not put back.
    return JPM_PDF_Document_Set_Recode_Property(
        handle, JPM_COMPRESS_PROP_RECODE_TREATMENT,
        tally->notPageImage ? JPM_RECODE_METHOD_KEEP : tally->method);
}

const char* keptReason(long outcome) {
    switch (outcome) {
        case JPM_RECODE_KEPT_UNDECODABLE:
            return "filters, colour space, depth or data not decodable";
        case JPM_RECODE_KEPT_TINY:
            return "stream of at most 99 bytes";
        case JPM_RECODE_KEPT_COLOUR_KEY:
            return "colour-key mask";
        case JPM_RECODE_KEPT_METHOD:
            return "method keep";
        case JPM_RECODE_KEPT_SMALL_FLATE:
            return "Flate or LZW stream under 51201 bytes";
        case JPM_RECODE_KEPT_NO_GAIN:
            return "recoded image not smaller";
        default:
            return "kept";
    }
}

// The engine's last sentence when it is about this image, without the image
// number the line already starts with; else empty.
std::string imageReason(uint64_t image_id, const std::string& told) {
    // The colon belongs to the prefix so that image 1 does not match a sentence about image 12.
    // For image 12, "Image 12: bad data" gives "bad data".
    const std::string prefix = "Image " + std::to_string(image_id) + ": ";
    return told.rfind(prefix, 0) == 0 ? told.substr(prefix.size()) : std::string();
}

void report(uint64_t image_id, long outcome, uint64_t old_size, uint64_t new_size, uint64_t layers,
            void* param) {
    auto* tally = static_cast<Tally*>(param);
    ++tally->images;
    const bool notPageImage = tally->notPageImage;
    // Cleared once read, so that the reason cannot stick to a later image.
    tally->notPageImage = false;
    // What the engine told of a kept image is said here; a later failure of
    // the run must not be blamed on it.
    std::string told;
    if (tally->messages != nullptr && outcome == JPM_RECODE_KEPT_UNDECODABLE)
        told = imageReason(image_id, tally->messages->last);
    // The messages are cleared only when the sentence was about this image; others stay for the
    // failure text at the end of the run.
    if (!told.empty()) {
        tally->messages->first.clear();
        tally->messages->last.clear();
    }
    std::cout << "image " << image_id << ": ";
    if (outcome == JPM_RECODE_REPLACED) {
        ++tally->replaced;
        std::cout << old_size << " -> " << new_size << " bytes (" << layers
                  << (layers == 1 ? " layer)\n" : " layers)\n");
        return;
    }
    // The most exact reason wins: first that the image is no whole page, then the engine's own
    // sentence, then the general words for the outcome.
    std::cout << old_size << " bytes kept: "
              << (outcome == JPM_RECODE_KEPT_METHOD && notPageImage
                      ? "not a whole editable page (a layer or mask of another image, a "
                        "thumbnail, a masked image, or on a page whose content cannot be "
                        "rewritten), which layered recoding splits"
                  : !told.empty() ? told
                                  : keptReason(outcome));
    // Shows how far the attempt missed, as in "5000 bytes kept: recoded image not smaller (5200
    // bytes)".
    if (outcome == JPM_RECODE_KEPT_NO_GAIN) std::cout << " (" << new_size << " bytes)";
    std::cout << '\n';
}

// Words for the statuses the recoding returns of itself, for a failure the
// engine told nothing of.
const char* recodingWords(long status) {
    // A null result tells the caller to add no words of its own, leaving the failure text to the
    // engine's messages and status.
    switch (status) {
        case JPM_ERROR_OUT_OF_MEMORY:
            return "out of memory";
        case JPM_ERROR_RECODE_SHORT_LAYER:
            return "a coded layer read back shorter than it was written";
        case JPM_ERROR_RECODE_NOT_PAGE_IMAGE:
            return "an image that is no whole editable page cannot be split into layers";
        default:
            return nullptr;
    }
}

// Messages below level 2 are dropped; the rest go to standard error, apart from the image lines on
// standard output.
long message(long level, long code, const char* text, void*) {
    if (level >= 2) std::cerr << "paperon recompress: PDF/A: " << text << " (" << code << ")\n";
    return 0;
}

}  // namespace

int runRecompress(const Arguments& args) {
    for (const auto& a : args)
        if (a == "--help" || a == "-h") {
            std::cout << WrapText(std::string("usage: paperon ") + kCommand + ' ' + kUsage, 8)
                      << '\n'
                      << kHelp << kEnginePasswordHelp;
            return kExitOk;
        }
    Options o;
    if (std::string error = parse(args, &o); !error.empty()) return usageError(kCommand, error);
    if (int code = CheckInputsAndOutput(kCommand, {o.input}, o.output)) return code;
    // Declared before the document so that it is destroyed after it, as the document is started
    // with a pointer to it. Its size is needed again for the last line.
    EngineInput input;
    if (int code = input.load(o.input)) return code;
    if (int code = o.password.resolve()) return code;
    EngineDocument document;
    long status = document.start(&input, JPM_PDF_OPEN_TYPE_TOLERANT);
    // A zero status with no handle also counts as a failure, since everything after this uses the
    // handle.
    if (status != 0 || document.handle == nullptr)
        return fail(
            document.messages.failure(o.input + " is not a PDF file that can be read", status));
    if (int code = UnlockEngineDocument(document.handle, o.input, o.password)) return code;
    // Rows that are not wanted are skipped, which leaves the engine's setting in place. In the
    // option row, 20 replaces images even when they grow and 10 only when they shrink.
    const struct {
        long id;
        uint64_t value;
        bool wanted;
    } settings[] = {
        {JPM_COMPRESS_PROP_RECODE_TREATMENT, o.method, true},
        {JPM_COMPRESS_PROP_RECODE_OPTION, o.always ? 20u : 10u, true},
        {JPM_COMPRESS_PROP_RECODE_CODER, o.coder, true},
        {JPM_COMPRESS_PROP_MASK_CODER, o.mask_coder, true},
        {JPM_COMPRESS_PROP_RECODE_QUALITY, o.quality, o.quality_given},
    };
    // The document's own conformance counts beside the level asked for: with a value of 1 here,
    // the default JPEG 2000 coder becomes JPEG even without --pdfa.
    const long conformance = JPM_PDF_Document_Get_PDF_A_Conform(document.handle);
    for (const auto& s : settings) {
        if (!s.wanted) continue;
        // A copy, because the table is constant. The test below also looks at the id, so that an
        // equal number in another property is not changed.
        uint64_t value = s.value;
        // PDF/A-1 documents take no JPEG 2000 (the engine codes JPEG there).
        if (value == JPM_CODER_JPEG2000 && s.id == JPM_COMPRESS_PROP_RECODE_CODER &&
            (conformance == 1 || conformance == 2 || o.level == 2))
            value = JPM_CODER_JPEG;
        status = JPM_PDF_Document_Set_Recode_Property(document.handle, s.id, value);
        if (status != 0)
            return fail("recoding property " + std::to_string(s.id) + " refused (engine status " +
                        std::to_string(status) + ")");
    }
    Tally tally;
    tally.method = o.method;
    tally.messages = &document.messages;
    // Registered before either recoding call, as the report lines and the counts come from this
    // callback alone.
    JPM_PDF_Document_Set_Recode_Report_Callback(document.handle, report, &tally);
    // Both calls ask decide() with the same tally; only the PDF/A one takes the message callback
    // and the level.
    if (o.level != 0)
        status = JPM_PDF_Document_Recode_Images_To_PDF_A(document.handle, decide, &tally, message,
                                                         nullptr, 0xfffff, o.level);
    else
        status = JPM_PDF_Document_Recode_Images(document.handle, decide, &tally);
    // Only a negative status is a failure here, unlike the setup calls above, where anything but
    // zero is.
    if (status < 0) {
        std::string what = "recoding '" + o.input + "' failed";
        const char* words = recodingWords(status);
        // The general words are added only when the engine left no message. report() has already
        // cleared those about images that were merely kept, so they do not hide the words.
        if (document.messages.last.empty() && words != nullptr) what += std::string(": ") + words;
        return fail(document.messages.failure(what, status));
    }
    uint64_t size = 0;
    if (int code =
            ExportEngineDocument(document.handle, o.output, &size, &document.messages, o.input);
        code != kExitOk)
        return code;
    WarnOfRepairs(o.input, document.messages.repairs, document.messages.firstRepair);
    // The image count includes those that were kept. The sizes are those of the whole files, so
    // the second can be the larger one, for instance with --always.
    std::cout << "images " << tally.images << ", replaced " << tally.replaced << "; file "
              << input.file.size() << " -> " << size << " bytes\n";
    return kExitOk;
}

}  // namespace paperon::tools
