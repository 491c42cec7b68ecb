// paperon jpm info FILE [--json] | render FILE PAGE OUT.png [--scale N/D]
// [--form colour|grey|bitonal] | to-pdf FILE OUT.pdf: what a JPM file holds
// (brands, pages with their sizes, orientation, colour space, layouts and
// coders, the preview, metadata), one page rendered through its layouts into
// a PNG file, or every page as a PDF page; outputs are written under a
// temporary name and renamed when complete.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <opencv2/core.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "engine_output.h"
#include "file_checks.h"
#include "image_output.h"
#include "jpm_status_text.h"
#include "mrc/jpm.h"
#include "mrc/jpm_document.h"
#include "whole_file.h"

namespace paperon::tools {
namespace {

// Reads a JPM file whole into memory and lets the JPM library fetch from that buffer through
// readBytes. runJpm picks the sub-command: info and render work through an Opened, toPdf through
// the document handles in Handles. info collects its facts before printing; render selects a page,
// checks its size and gathers the rows in a Collector for the PNG; toPdf has the library build a
// PDF document and exports it. Reasons gather in an EngineMessages, which Forget clears so that
// JpmFailure does not quote an earlier call. Buffer and messages must outlive the handles that
// point to them.
const char kInfoUsage[] = "info FILE [--json]";
const char kRenderUsage[] =
    "render FILE PAGE OUT.png [--scale N/D]\n           [--form colour|grey|bitonal]";
const char kToPdfUsage[] = "to-pdf FILE OUT.pdf";

// The library's read callback; param is the vector holding the file. It returns the number of
// bytes copied, which is less than length near the end of the file and 0 past it.
uint64_t readBytes(unsigned char* buffer, uint64_t offset, uint64_t length, const char* location,
                   void* param) {
    // Other files named by the file are not opened.
    if (location != nullptr) return 0;
    const auto* bytes = static_cast<const std::vector<unsigned char>*>(param);
    // This test has to come before the subtraction below, which would wrap around for an offset
    // beyond the end. With 100 bytes held, a request for 20 at offset 90 copies 10.
    if (offset >= bytes->size()) return 0;
    const uint64_t n = std::min<uint64_t>(length, bytes->size() - offset);
    std::memcpy(buffer, bytes->data() + offset, n);
    return n;
}

// What was heard before a call is not that call's reason.
void Forget(EngineMessages* heard) {
    heard->first.clear();
    heard->last.clear();
}

// "WHAT: WORDS (status N)", then what the reader heard in the data when it
// told why; the reason is taken once.
std::string JpmFailure(const std::string& what, long status, EngineMessages* heard) {
    // The status words come first and the reason, which may be absent, last. With no reason heard
    // the line ends after the status.
    std::string line = what + ": " + JpmStatusText(status);
    if (!heard->last.empty()) line += ": " + heard->reason();
    Forget(heard);
    return line;
}

// A file opened with its page object; released on every way out.
struct Opened {
    // The reader is given the address of this vector, so an Opened must not be copied or moved
    // once open has run.
    std::vector<unsigned char> bytes;
    JPM_Memory_S* memory = nullptr;
    JPM_Read_Data_S* readData = nullptr;
    JPM_File_S* file = nullptr;
    JPM_Page_S* page = nullptr;
    // The box whose sub-boxes topLevel searches. It is obtained from file and is not deleted on
    // its own.
    JPM_Box_S* root = nullptr;
    EngineMessages heard;  // the reader's reasons

    // "" when open, else the error line's text.
    std::string open(const std::string& path) {
        if (std::string error = ReadWholeFile(path, &bytes); !error.empty()) return error;
        // The creation calls run only while status is 0, so it ends up holding the first failure.
        // The memory object comes first because the others are created with it.
        long status = JPM_Memory_New(&memory, JPM_Memory_Standard_Callback_Alloc, nullptr,
                                     JPM_Memory_Standard_Callback_Free, nullptr);
        if (status == 0) status = JPM_Read_Data_New(&readData, memory, readBytes, &bytes);
        JPM_Read_Data_Set_Listener(readData, heard.data.message, heard.data.param);
        if (status == 0) status = JPM_File_New(&file, memory);
        if (status == 0) status = JPM_Page_New(&page, memory, readData, file);
        root = JPM_File_Get_Dummy_Box(file);
        return status == 0 ? "" : failure("cannot read " + path + " as a JPM file", status);
    }
    // Uses up the reasons in heard, so a second call for the same failure would give the status
    // words alone.
    std::string failure(const std::string& what, long status) {
        return JpmFailure(what, status, &heard);
    }
    ~Opened() {
        // The reverse of the order of creation: memory goes last because each of the other
        // deletions needs it. bytes and heard are still alive here, since members are destroyed
        // after this body.
        JPM_Page_Delete(&page, memory);
        JPM_File_Delete(&file, memory);
        JPM_Read_Data_Delete(&readData, memory);
        JPM_Memory_Delete(&memory);
    }
};

// Spells a 32-bit code as its four bytes, the highest first: 0x6A703220 gives "jp2 " with its
// trailing space.
std::string fourCC(uint64_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((code >> shift) & 0xFF);
        // Control bytes and bytes from 0x7F up become '?', whether char is signed or not. The text
        // therefore always has four characters and cannot disturb a terminal line.
        text += c >= 32 && c < 127 ? c : '?';
    }
    return text;
}

// A value outside the list gives "unknown" and not an error, so info can still show the rest of
// the page.
const char* spaceName(long space) {
    switch (space) {
        case JPM_COLOURSPACE_BITONAL:
            return "bitonal";
        case JPM_COLOURSPACE_GREY:
            return "grey";
        case JPM_COLOURSPACE_SRGB:
            return "sRGB";
        case JPM_COLOURSPACE_SYCC:
            return "sYCC";
        case JPM_COLOURSPACE_ICC:
            return "ICC";
        case JPM_COLOURSPACE_CIELAB:
            return "CIELab";
        default:
            return "unknown";
    }
}

// Lists the coders whose bits are set in flags, joined by commas in the order of the table, not
// the order of use in the page. No known bit gives an empty string.
std::string coderNames(uint64_t flags, bool mask) {
    const std::pair<long, const char*> coders[] = {
        {JPM_CODER_T4_MH, "MH"},    {JPM_CODER_T4_MR, "MR"},    {JPM_CODER_T6_MMR, "MMR"},
        {JPM_CODER_JPEG, "JPEG"},   {JPM_CODER_JBIG2, "JBIG2"}, {JPM_CODER_JPEG2000, "JPEG2000"},
        {JPM_CODER_FLATE, "Flate"}, {JPM_CODER_RAW, "raw"}};
    std::string names;
    for (const auto& [coder, name] : coders) {
        // Masks and images have separate mappings from coder to bit, so mask has to match the kind
        // of flags passed in. Mixing them up could name the wrong coders.
        const long bit =
            mask ? JPM_Misc_Mask__Coder_To_Bit(coder) : JPM_Misc_Image_Coder_To_Bit(coder);
        // A coder that maps to 0 has no bit to test for this kind and is passed over.
        if (bit != 0 && (flags & static_cast<uint64_t>(bit)) != 0)
            names += std::string(names.empty() ? "" : ",") + name;
    }
    return names;
}

// Finds a box directly under the root by its type: first its index, then the box at that index.
// Null means it was not found or could not be fetched, which the callers take as absent. A failed
// search may leave a reason in o.heard, so callers clear it before their next real call.
JPM_Box_S* topLevel(Opened& o, uint64_t type) {
    uint64_t index = 0;
    JPM_Box_S* box = nullptr;
    if (JPM_Box_Get_Sub_Box_Index(o.root, o.memory, o.readData, 0, type, &index) != 0)
        return nullptr;
    if (JPM_Box_Get_Sub_Box(o.root, o.memory, o.readData, index, &box) != 0) return nullptr;
    return box;
}

// What info prints for one page. The starting values are what is shown when the page has no header
// box to fill them in: size 0x0, orientation 1 and grey.
struct PageInfo {
    uint64_t width = 0, height = 0, orientation = 1, layouts = 0, maskFlags = 0, imageFlags = 0;
    uint64_t xml = 0, uuid = 0, labels = 0;
    long space = JPM_COLOURSPACE_GREY;
};

// Gathers everything first and prints last, so a page that cannot be read ends the command with an
// error and no half-written JSON on the output.
int info(const std::string& path, bool json) {
    Opened o;
    if (std::string error = o.open(path); !error.empty()) return fail(error);
    std::vector<std::string> brands;
    if (JPM_Box_S* ftyp = topLevel(o, JPM_BOX_TYPE('f', 't', 'y', 'p'))) {
        uint64_t brand = 0, count = 0;
        const uint64_t* list = nullptr;
        JPM_Box_ftyp_Get_BR(ftyp, o.memory, o.readData, &brand);
        // The main brand goes first and the compatible ones follow in file order, so a brand
        // present in both places is listed twice.
        brands.push_back(fourCC(brand));
        if (JPM_Box_ftyp_Get_CL(ftyp, o.memory, o.readData, &count, &list) == 0)
            for (uint64_t i = 0; i < count; ++i) brands.push_back(fourCC(list[i]));
    }
    uint64_t pages = 0;
    Forget(&o.heard);  // a probe's reason is not this failure's
    if (const long status = JPM_Page_Get_Count(o.page, o.memory, o.readData, o.file, &pages))
        return fail(o.failure("cannot count the pages of " + path, status));
    // Filled in page order; the printing below derives the page number from the index.
    std::vector<PageInfo> infos;
    for (uint64_t n = 0; n < pages; ++n) {
        Forget(&o.heard);
        // The library counts pages from 0 and the messages from 1, so n = 0 is reported as page 1.
        // The calls below work on the page selected here.
        if (const long status = JPM_Page_Set_To_Num(o.page, o.memory, o.readData, o.file, n))
            return fail(
                o.failure("cannot read page " + std::to_string(n + 1) + " of " + path, status));
        JPM_Box_S* box = JPM_Page_Get_Box(o.page);
        PageInfo p;
        JPM_Box_S* phdr = nullptr;
        // The getter wants a 16-bit value, so it goes through this variable. It starts at 1 to
        // keep the default when there is no header.
        uint16_t orientation = 1;
        if (JPM_Box_page_Get_phdr(box, o.memory, o.readData, &phdr) == 0 && phdr != nullptr) {
            JPM_Box_phdr_Get_Property(phdr, o.memory, o.readData, JPM_PAGE_PROPERTY_WIDTH,
                                      &p.width);
            JPM_Box_phdr_Get_Property(phdr, o.memory, o.readData, JPM_PAGE_PROPERTY_HEIGHT,
                                      &p.height);
            JPM_Box_phdr_Get_OR(phdr, o.memory, o.readData, &orientation);
        }
        p.orientation = orientation;
        // The results of these getters are not checked: one missing detail does not stop the
        // listing of the page.
        JPM_Box_page_Get_Colourspace(box, o.memory, o.readData, &p.space);
        JPM_Box_page_Get_lobj_Num(box, o.memory, o.readData, &p.layouts);
        JPM_Box_page_Get_Coder_Flags(box, o.memory, o.readData, &p.maskFlags, &p.imageFlags);
        JPM_Box_page_Get_Property(box, o.memory, o.readData, JPM_PAGE_PROPERTY_XML, &p.xml);
        JPM_Box_page_Get_Property(box, o.memory, o.readData, JPM_PAGE_PROPERTY_UUID, &p.uuid);
        JPM_Box_page_Get_Property(box, o.memory, o.readData, JPM_PAGE_PROPERTY_LABELS, &p.labels);
        infos.push_back(p);
    }
    bool preview = false;
    uint64_t previewWidth = 0, previewHeight = 0;
    long previewSpace = JPM_COLOURSPACE_GREY;
    // The preview is described by a jp2h box at the top level of the file. It counts as present
    // only when that box also yields an ihdr box, which holds the size.
    if (JPM_Box_S* jp2h = topLevel(o, JPM_BOX_TYPE('j', 'p', '2', 'h'))) {
        JPM_Box_S* ihdr = nullptr;
        if (JPM_Box_jp2h_Get_ihdr(jp2h, o.memory, o.readData, &ihdr) == 0 && ihdr != nullptr) {
            preview = true;
            JPM_Box_ihdr_Get_Width(ihdr, o.memory, o.readData, &previewWidth);
            JPM_Box_ihdr_Get_Height(ihdr, o.memory, o.readData, &previewHeight);
            JPM_Box_jp2h_Get_Colourspace(jp2h, o.memory, o.readData, &previewSpace);
        }
    }
    // Both forms print the same facts. A missing preview is null in the JSON and "none" in the
    // text.
    if (json) {
        std::cout << "{\"brands\": [";
        for (size_t i = 0; i < brands.size(); ++i)
            std::cout << (i ? ", " : "") << '"' << brands[i] << '"';
        std::cout << "], \"pages\": [";
        for (size_t i = 0; i < infos.size(); ++i) {
            const PageInfo& p = infos[i];
            std::cout << (i ? ", " : "") << "{\"width\": " << p.width
                      << ", \"height\": " << p.height << ", \"orientation\": " << p.orientation
                      << ", \"colourspace\": \"" << spaceName(p.space)
                      << "\", \"layouts\": " << p.layouts << ", \"mask_coders\": \""
                      << coderNames(p.maskFlags, true) << "\", \"image_coders\": \""
                      << coderNames(p.imageFlags, false) << "\", \"metadata\": {\"xml\": " << p.xml
                      << ", \"uuid\": " << p.uuid << ", \"labels\": " << p.labels << "}}";
        }
        std::cout << "], \"preview\": ";
        if (preview)
            std::cout << "{\"width\": " << previewWidth << ", \"height\": " << previewHeight
                      << ", \"colourspace\": \"" << spaceName(previewSpace) << "\"}";
        else
            std::cout << "null";
        std::cout << "}\n";
        return kExitOk;
    }
    std::cout << "brands: ";
    for (size_t i = 0; i < brands.size(); ++i) std::cout << (i ? " " : "") << brands[i];
    std::cout << "\npages: " << infos.size() << '\n';
    for (size_t i = 0; i < infos.size(); ++i) {
        const PageInfo& p = infos[i];
        std::cout << "page " << i + 1 << ": " << p.width << "x" << p.height << ", orientation "
                  << p.orientation << ", " << spaceName(p.space) << ", " << p.layouts
                  << " layouts, mask coders [" << coderNames(p.maskFlags, true)
                  << "], image coders [" << coderNames(p.imageFlags, false) << "], metadata "
                  << p.xml << " xml " << p.uuid << " uuid " << p.labels << " labels\n";
    }
    if (preview)
        std::cout << "preview: " << previewWidth << "x" << previewHeight << ' '
                  << spaceName(previewSpace) << '\n';
    else
        std::cout << "preview: none\n";
    return kExitOk;
}

// Gathers the rows the renderer delivers into one image with 8 bits a sample. packed must be set
// before rendering starts, because it decides how the bytes of a line are read.
struct Collector {
    cv::Mat image;
    bool packed = false;
    // Called with one line at a time; param is the Collector. `last` is the index of the last
    // channel, so 2 means three channels, and count is the width in pixels. A result other than 0
    // reports a failure to the renderer.
    static long take(const unsigned char* line, uint64_t, uint64_t last, uint64_t row, uint64_t,
                     uint64_t count, void* param) {
        auto* self = static_cast<Collector*>(param);
        const int channels = self->packed ? 1 : static_cast<int>(last + 1);
        const int width = static_cast<int>(count);
        // The first line fixes width and channel count. The image starts with 0 rows, so its row
        // count is also the number of the row expected next.
        if (self->image.empty()) self->image.create(0, width, CV_8UC(channels));
        // Rows have to come from the top without gaps or repeats, because they are only ever
        // appended. With two rows stored, row 2 is accepted and row 3 is refused.
        if (row != static_cast<uint64_t>(self->image.rows)) return -500;
        cv::Mat out(1, width, CV_8UC(channels));
        if (self->packed) {
            // Eight pixels to a byte, the leftmost in the highest bit; a set bit is black. Pixel
            // 10 is in byte 1 under the mask 0x80 >> 2 = 0x20.
            for (int x = 0; x < width; ++x)
                out.at<unsigned char>(0, x) = (line[x / 8] & (0x80 >> (x % 8))) ? 0 : 255;
        } else {
            // Other forms carry one byte a sample with the channels interleaved, so a line holds
            // count times channels bytes.
            std::memcpy(out.data, line, count * static_cast<uint64_t>(channels));
        }
        self->image.push_back(out);
        return 0;
    }
};

// A page is rendered whole in memory: one whose header claims more samples
// than a real page has at the scale asked for is refused before the work, as
// the picture readers refuse one.
constexpr double kMaxRenderSamples = double(uint64_t{1} << 30);

// Returns "" when the page may be rendered, else the end of an error line. It needs the page to be
// selected already, and numerator and denominator to be other than 0.
std::string checkRenderSize(Opened& o, uint64_t numerator, uint64_t denominator, long form) {
    JPM_Box_S* phdr = nullptr;
    uint64_t width = 0, height = 0;
    if (JPM_Box_page_Get_phdr(JPM_Page_Get_Box(o.page), o.memory, o.readData, &phdr) != 0 ||
        phdr == nullptr)
        return "";  // the renderer reports it
    JPM_Box_phdr_Get_Property(phdr, o.memory, o.readData, JPM_PAGE_PROPERTY_WIDTH, &width);
    JPM_Box_phdr_Get_Property(phdr, o.memory, o.readData, JPM_PAGE_PROPERTY_HEIGHT, &height);
    // Done in double because header sizes are 64-bit values whose product could overflow an
    // integer and slip under the limit.
    const double scale = double(numerator) / double(denominator);
    // The 1 added to each side leaves room for rounding up. A 10000 x 10000 page at 2/1 in colour
    // comes to 20001 * 20001 * 3 = 1200120003 samples, above the limit of 1073741824; in grey it
    // is a third of that and passes. Bitonal counts one sample a pixel as well, since Collector
    // unpacks it to bytes.
    const double samples = (double(width) * scale + 1) * (double(height) * scale + 1) *
                           (form == JPM_PAGE_FORM_COLOUR ? 3 : 1);
    if (samples <= kMaxRenderSamples) return "";
    return "its header gives it " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, more than the 1 GiB of samples a page is rendered in";
}

// Accepts plain decimal digits only, so signs, spaces and fractions are refused. value is left
// alone on failure.
bool parseNumber(const std::string& text, uint64_t* value) {
    // Nine digits are at most 999999999, so the conversion cannot overflow and the callers can do
    // arithmetic on the result in 64 bits.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *value = std::stoull(text);
    return true;
}

// Checks run from cheap to costly: the arguments, the files, the page count, the page size, and
// only then the rendering. The PNG is written after the whole page has been gathered.
int render(const Arguments& args) {
    std::vector<std::string> positional;
    uint64_t numerator = 1, denominator = 1;
    long form = JPM_PAGE_FORM_COLOUR;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // As the last argument --scale has no value, so it falls through to the '-' test and is
        // reported as an unknown option. The same goes for --form.
        if (a == "--scale" && i + 1 < args.size()) {
            const std::string value = args[++i];
            const size_t slash = value.find('/');
            // "3/4" sets both numbers, while "2" sets only the numerator. The split is at the
            // first slash, so "1/2/3" fails on the "2/3" that remains. Zero on either side is
            // refused below, which keeps the later division valid.
            const bool ok = slash == std::string::npos
                                ? parseNumber(value, &numerator)
                                : parseNumber(value.substr(0, slash), &numerator) &&
                                      parseNumber(value.substr(slash + 1), &denominator);
            if (!ok || numerator == 0 || denominator == 0)
                return usageError("jpm", "bad --scale '" + value + "'");
        } else if (a == "--form" && i + 1 < args.size()) {
            const std::string value = args[++i];
            if (value == "colour" || value == "color")
                form = JPM_PAGE_FORM_COLOUR;
            else if (value == "grey" || value == "gray")
                form = JPM_PAGE_FORM_GREY;
            else if (value == "bitonal")
                form = JPM_PAGE_FORM_BITONAL;
            else
                return usageError("jpm", "bad --form '" + value + "'");
        } else if (!a.empty() && a[0] == '-') {
            return usageError("jpm", "unknown option '" + a + "'");
        } else {
            positional.push_back(a);
        }
    }
    uint64_t pageNumber = 0;
    if (positional.size() != 3) return usageError("jpm", "render needs FILE PAGE OUT.png");
    // Refusing 0 here matters further down, where pageNumber - 1 would wrap around.
    if (!parseNumber(positional[1], &pageNumber) || pageNumber == 0)
        return usageError("jpm", "PAGE counts from 1");
    if (int code = CheckInputsAndOutput("jpm render", {positional[0]}, positional[2])) return code;
    const std::string& path = positional[0];
    const std::string page = "page " + std::to_string(pageNumber) + " of " + path;
    Opened o;
    if (std::string error = o.open(path); !error.empty()) return fail(error);
    uint64_t pages = 0;
    Forget(&o.heard);  // a probe's reason is not this failure's
    if (const long status = JPM_Page_Get_Count(o.page, o.memory, o.readData, o.file, &pages))
        return fail(o.failure("cannot count the pages of " + path, status));
    // Told apart from a page that cannot be read, so the user learns how many pages there are.
    if (pageNumber > pages)
        return fail(path + " has " + std::to_string(pages) + (pages == 1 ? " page" : " pages") +
                    "; there is no page " + std::to_string(pageNumber));
    Forget(&o.heard);
    if (const long status =
            JPM_Page_Set_To_Num(o.page, o.memory, o.readData, o.file, pageNumber - 1))
        return fail(o.failure("cannot read " + page, status));
    // Has to follow the selection of the page, whose header it reads, and come before any rows are
    // collected.
    if (std::string error = checkRenderSize(o, numerator, denominator, form); !error.empty())
        return fail("cannot render " + page + ": " + error);
    Collector collector;
    // Only the bitonal form arrives as packed bits, so this has to agree with the form passed to
    // JPM_Page_Merge.
    collector.packed = form == JPM_PAGE_FORM_BITONAL;
    uint64_t region[4] = {0, 0, 0, 0};
    Forget(&o.heard);
    // The rows go through Collector::take into collector during this call. The image is used only
    // when the status is 0, so a page that broke off halfway is not written.
    if (const long status = JPM_Page_Merge(o.page, o.memory, o.readData, numerator, denominator,
                                           region, Collector::take, &collector, form))
        return fail(o.failure("cannot render " + page, status));
    if (int code = WriteRgbImageFile(positional[2], collector.image)) return code;
    std::cout << positional[2] << ' ' << collector.image.cols << 'x' << collector.image.rows
              << '\n';
    return kExitOk;
}

// Both handles ended on every way out; `heard` outlives them.
struct Handles {
    EngineMessages heard;
    JPM_Handle_Document_S* jpm = nullptr;
    JPM_Handle_PDF_Document_S* pdf = nullptr;
    // The PDF document goes first because it was made from the JPM document. A handle that was
    // never set is still null and is skipped.
    ~Handles() {
        if (pdf != nullptr) JPM_PDF_Document_End(&pdf);
        if (jpm != nullptr) JPM_Document_End(&jpm);
    }
};

// Takes no options, so anything that begins with '-' is refused. Objects a PDF cannot hold lead to
// warnings and not to a failure.
int toPdf(const Arguments& args) {
    std::vector<std::string> positional;
    for (size_t i = 1; i < args.size(); ++i) {
        if (!args[i].empty() && args[i][0] == '-')
            return usageError("jpm", "unknown option '" + args[i] + "'");
        positional.push_back(args[i]);
    }
    if (positional.size() != 2) return usageError("jpm", "to-pdf needs FILE OUT.pdf");
    if (int code = CheckInputsAndOutput("jpm to-pdf", {positional[0]}, positional[1])) return code;
    // Declared before h so that it is destroyed after it: the JPM document reads from this vector
    // through readBytes until its handle is ended.
    std::vector<unsigned char> bytes;
    if (std::string error = ReadWholeFile(positional[0], &bytes); !error.empty())
        return fail(error);
    // Pages in other files named by this one are not followed.
    Handles h;
    long status = JPM_Document_Start_Heard(&h.jpm, nullptr, nullptr, nullptr, nullptr, readBytes,
                                           &bytes, &h.heard.data);
    if (status != 0)
        return fail(
            JpmFailure("cannot read " + positional[0] + " as a JPM file", status, &h.heard));
    uint64_t pages = 0;
    JPM_Document_Get_Property(h.jpm, JPM_DOCUMENT_PROP_PAGES, &pages);
    // Filled by the export as a set of bits, so both warnings below can apply to the same file.
    unsigned long unsupported = 0;
    status = JPM_Document_Export_PDF_Document(h.jpm, &h.pdf, &unsupported);
    if (status != 0)
        return fail(JpmFailure("cannot make PDF pages of " + positional[0], status, &h.heard));

    uint64_t size = 0;
    // What was heard while the pages were made does not explain a failure to write them.
    Forget(&h.heard);
    // ExportEngineDocument returns an exit code of its own, which is passed on without a further
    // message here.
    if (int code = ExportEngineDocument(h.pdf, positional[1], &size, &h.heard); code != kExitOk)
        return code;
    // The warnings wait until the file has been written, and the exit code stays kExitOk, so a
    // script has to read the error stream to notice objects left out.
    if ((unsupported & JPM_PDF_UNSUPPORTED_CODER) != 0)
        std::cerr << "warning: objects coded in a way PDF cannot carry were left out\n";
    if ((unsupported & JPM_PDF_UNSUPPORTED_LAYOUT) != 0)
        std::cerr << "warning: layout objects or objects PDF has no form for were left out\n";
    std::cout << positional[1] << ": pages " << pages << "; file " << size << " bytes\n";
    return kExitOk;
}

}  // namespace

// Entry point of the jpm command. args[0] is the sub-command, which is why the loops over
// arguments start at 1.
int runJpm(const Arguments& args) {
    if (args.empty()) return usageError("jpm", "missing sub-command");
    // Help wins wherever it stands: "render --help" prints the usage before missing or wrong
    // arguments are looked at.
    const bool help = std::find(args.begin(), args.end(), "--help") != args.end() ||
                      std::find(args.begin(), args.end(), "-h") != args.end();
    if (args[0] == "--help" || args[0] == "-h" || help) {
        std::cout
            << "usage: paperon jpm " << kInfoUsage << "\n       paperon jpm " << kRenderUsage
            << "\n       paperon jpm " << kToPdfUsage
            << "\n  info    brands, pages (size, orientation, colour space, layouts, coders,\n"
               "          metadata) and the preview of a JPM file\n"
               "  render  page PAGE (from 1) composed through its layouts into a PNG file\n"
               "  to-pdf  every page as a PDF page (its layers as images), written to a\n"
               "          temporary name in OUT.pdf's folder, synced and renamed\n"
               "  --scale N/D  output size N/D of the page (default 1/1)\n"
               "  --form F     colour (the page's own colours), grey or bitonal\n"
               "               (default colour)\n";
        return kExitOk;
    }
    if (args[0] == "info") {
        // --json may stand before or after FILE, and giving it twice changes nothing.
        bool json = false;
        std::vector<std::string> positional;
        for (size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "--json")
                json = true;
            else if (!args[i].empty() && args[i][0] == '-')
                return usageError("jpm", "unknown option '" + args[i] + "'");
            else
                positional.push_back(args[i]);
        }
        if (positional.size() != 1) return usageError("jpm", "info needs one FILE");
        // info writes no file, so the output name is passed as empty.
        if (int code = CheckInputsAndOutput("jpm info", {positional[0]}, "")) return code;
        return info(positional[0], json);
    }
    if (args[0] == "render") return render(args);
    if (args[0] == "to-pdf") return toPdf(args);
    return usageError("jpm", "unknown sub-command '" + args[0] + "'");
}

}  // namespace paperon::tools
