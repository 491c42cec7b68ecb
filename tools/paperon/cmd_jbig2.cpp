// paperon jbig2 encode IN.pbm OUT [--format file|pdf-stream|pdf] [--template 0-3] [--mmr]
// [--symbols] [--lossy]: codes a bitonal page through the JBIG2 codec's public
// functions, as one lossless generic region or, with --symbols, by symbol
// matching (lossy with --lossy), and writes it as a JBIG2 file or a bare PDF
// image stream (OUT.jb2, OUT.jbig2) or a small PDF file (OUT.pdf).
// paperon jbig2 decode IN OUT [--globals FILE]: decodes the first page of
// a JBIG2 file or of a PDF image stream (whose global segments, when the PDF
// keeps them apart, come from FILE) into a binary PBM (OUT.pbm, OUT.pnm) or a
// 1-bit PNG (OUT.png).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "commands.h"
#include "file_checks.h"
#include "jbig2/jbig2.h"
#include "output_format.h"
#include "raster_writer.h"
#include "temporary_output.h"

namespace paperon::tools {
namespace {

struct Page {
    unsigned long width = 0, height = 0;
    std::vector<unsigned char> rows;
};

// A JBIG2 page side is a 32-bit number: larger header numbers are refused
// while they are read.
constexpr unsigned long long kMaxSide = 0xFFFFFFFFull;

bool readToken(const std::vector<unsigned char>& data, size_t* at, unsigned long* value) {
    while (*at < data.size()) {
        if (data[*at] == '#') {
            while (*at < data.size() && data[*at] != '\n') ++*at;
        } else if (std::isspace(data[*at])) {
            ++*at;
        } else {
            break;
        }
    }
    unsigned long long v = 0;
    size_t start = *at;
    while (*at < data.size() && std::isdigit(data[*at]) && v <= kMaxSide)
        v = v * 10 + (data[(*at)++] - '0');
    if (*at == start || v > kMaxSide) return false;
    *value = static_cast<unsigned long>(v);
    return true;
}

// Why the codec would refuse to decode a page of this size, or "" when it
// takes it: the page is held whole, and a row costs (width + 7) / 8 bytes
// however narrow it is. Pages it refuses are neither read nor coded.
std::string pageTooLarge(unsigned long width, unsigned long height) {
    if (JB2_Document_Check_Page_Size(width, height) == JB2_OK) return "";
    const std::string size =
        "its page of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
    if (width > JB2_MAX_PAGE_WIDTH)
        return size + " is wider than a JBIG2 page may be (" + std::to_string(JB2_MAX_PAGE_WIDTH) +
               " pixels)";
    return size + " is too large: it takes " + std::to_string((width + 7ull) / 8 * height) +
           " bytes, more than a JBIG2 page may (" + std::to_string(JB2_MAX_PAGE_BYTES) + ")";
}

// Binary PBM (P4) only; 1 = black as in the codec.
std::string readPbm(const std::string& path, Page* page) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot open " + path;
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), {});
    if (data.size() < 2 || data[0] != 'P' || data[1] != '4')
        return path + " is not a binary PBM (P4) file";
    size_t at = 2;
    if (!readToken(data, &at, &page->width) || !readToken(data, &at, &page->height) ||
        at >= data.size() || page->width == 0 || page->height == 0)
        return path + " has a bad PBM header";
    ++at;  // the single blank after the height
    unsigned long long stride = (page->width + 7ull) / 8;
    std::string tooLarge = pageTooLarge(page->width, page->height);
    if (!tooLarge.empty()) return path + ": " + tooLarge;
    if (data.size() - at < stride * page->height) return path + " ends before its last row";
    page->rows.assign(data.begin() + static_cast<long>(at),
                      data.begin() + static_cast<long>(at + stride * page->height));
    return "";
}

struct Options {
    std::string input, output;
    unsigned long format = JB2_EXPORT_JBIG2_FILE;
    bool formatChosen = false;
    unsigned long tmpl = 0;
    bool mmr = false;
    bool symbols = false;
    bool lossy = false;
};

std::string parseOptions(const Arguments& args, Options* o) {
    std::vector<std::string> positional;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--mmr") {
            o->mmr = true;
        } else if (a == "--symbols") {
            o->symbols = true;
        } else if (a == "--lossy") {
            o->lossy = true;  // lossy coding is symbol coding
            o->symbols = true;
        } else if (a == "--format" || a == "--template") {
            if (i + 1 >= args.size()) return a + " needs a value";
            const std::string& v = args[++i];
            if (a == "--format") {
                o->formatChosen = true;
                if (v == "file")
                    o->format = JB2_EXPORT_JBIG2_FILE;
                else if (v == "pdf-stream")
                    o->format = JB2_EXPORT_STREAM_FOR_PDF;
                else if (v == "pdf")
                    o->format = JB2_EXPORT_PDF_FILE;
                else
                    return "unknown format " + v;
            } else {
                if (v.size() != 1 || v[0] < '0' || v[0] > '3') return "template must be 0 to 3";
                o->tmpl = static_cast<unsigned long>(v[0] - '0');
            }
        } else if (!a.empty() && a[0] == '-') {
            return "unknown option " + a;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) return "expected IN.pbm and OUT";
    o->input = positional[0];
    o->output = positional[1];
    return "";
}

void* allocate(unsigned long size, void*) { return std::malloc(size); }
long release(void* pointer, void*) {
    std::free(pointer);
    return 0;
}
// The codec's error messages. It cuts a long text into pieces at blanks and
// ends a text, or a few that belong together, with an empty one.
struct Reports {
    std::string group, last;  // the group being told, the last one complete
};

// The codec's last error, told in the one line of the failure.
void report(const char* text, long level, void* param) {
    if (level < JB2_MESSAGE_ERROR) return;
    auto* r = static_cast<Reports*>(param);
    if (text[0] == '\0') {
        if (!r->group.empty()) r->last = std::move(r->group);
        r->group.clear();
        return;
    }
    if (!r->group.empty()) r->group += ' ';
    r->group += text;
}

// Why the codec failed: its own message, else the status's meaning.
std::string codecReason(long status, const Reports& reports) {
    const std::string& message = reports.group.empty() ? reports.last : reports.group;
    if (!message.empty()) return message;
    switch (status) {
        case JB2_ERROR_OUT_OF_MEMORY:
            return "out of memory";
        case JB2_ERROR_SHORT_READ:
            return "the data ends early";
        case JB2_ERROR_INVALID_HEADER:
            return "not a JBIG2 file or stream";
        case JB2_ERROR_NOT_SUPPORTED:
            return "a feature this decoder does not support";
        default:
            return "invalid or inconsistent data (status " + std::to_string(status) + ")";
    }
}
unsigned long writeBytes(const unsigned char* buffer, unsigned long offset, unsigned long size,
                         void* param) {
    auto* out = static_cast<std::vector<unsigned char>*>(param);
    if (out->size() < offset + size) out->resize(offset + size);
    std::copy(buffer, buffer + size, out->begin() + static_cast<long>(offset));
    return size;
}

long encode(const Page& page, const Options& o, std::vector<unsigned char>* out, Reports* message) {
    JB2_Handle_Compress handle = nullptr;
    long status = JB2_Compress_Start(&handle, allocate, nullptr, release, nullptr, report, message);
    if (status != 0) return status;
    const std::pair<unsigned long, unsigned long> properties[] = {
        {JB2_PROP_COMPRESS_WIDTH, page.width},
        {JB2_PROP_COMPRESS_HEIGHT, page.height},
        {JB2_PROP_COMPRESS_SYMBOL_MATCHING,
         o.symbols ? JB2_SYMBOL_MATCHING_CLASS_BASED : JB2_SYMBOL_MATCHING_NONE},
        {JB2_PROP_COMPRESS_ENCODING_MODE, o.lossy ? JB2_ENCODING_LOSSY : JB2_ENCODING_LOSSLESS},
        {JB2_PROP_COMPRESS_BITMAP_CODER,
         o.mmr ? JB2_BITMAP_CODER_MMR : JB2_BITMAP_CODER_ARITHMETIC},
        {JB2_PROP_COMPRESS_GENERIC_TEMPLATE, o.tmpl}};
    for (auto [key, value] : properties)
        if (status == 0) status = JB2_Compress_Set_Property(handle, key, value);
    unsigned long stride = (page.width + 7) / 8;
    for (unsigned long y = 0; status == 0 && y < page.height; ++y)
        status = JB2_Compress_Line(handle, page.rows.data() + y * stride);
    JB2_Handle_Document document = nullptr;
    long ended = JB2_Compress_End(&handle, status == 0 ? &document : nullptr);
    if (status == 0) status = ended;
    if (status == 0) status = JB2_Document_Export_Document(document, writeBytes, out, o.format);
    if (document) JB2_Document_End(&document);
    return status;
}

std::string readFile(const std::string& path, std::vector<unsigned char>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot open " + path;
    bytes->assign(std::istreambuf_iterator<char>(in), {});
    return "";
}

struct DecodeOptions {
    std::string input, output, globals;
};

std::string parseDecodeOptions(const Arguments& args, DecodeOptions* o) {
    std::vector<std::string> positional;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--globals") {
            if (i + 1 >= args.size()) return "--globals needs a value";
            o->globals = args[++i];
        } else if (!args[i].empty() && args[i][0] == '-') {
            return "unknown option " + args[i];
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 2) return "expected IN and OUT.pbm";
    o->input = positional[0];
    o->output = positional[1];
    return "";
}

unsigned long readBytes(unsigned char* buffer, unsigned long offset, unsigned long size,
                        void* param) {
    const auto* in = static_cast<const std::vector<unsigned char>*>(param);
    if (offset >= in->size()) return 0;
    unsigned long n = std::min<unsigned long>(size, in->size() - offset);
    std::copy_n(in->begin() + static_cast<long>(offset), n, buffer);
    return n;
}

// What the decoded rows go to, top first.
struct DecodedPage {
    unsigned long width = 0, height = 0;
    std::string output;
    bool png = false;
    std::vector<unsigned char> row;
    RasterWriter writer;
    int written = kExitOk;
    Reports message;
};

// The output file and the row are made at the first row, once the codec has
// accepted the page: a header can declare a page it then refuses.
int openOutput(DecodedPage* page) {
    RasterShape shape;
    shape.width = static_cast<uint32_t>(page->width);
    shape.height = static_cast<uint32_t>(page->height);
    shape.depth = 1;
    page->row.assign((page->width + 7) / 8, 0);
    return page->writer.open(page->output, page->png ? RasterKind::kPng : RasterKind::kPnm, shape);
}

// Each row is (width + 7) / 8 bytes; bits past the width are cleared.
long keepRow(const unsigned char* row, unsigned long index, unsigned long width, unsigned long,
             void* param) {
    auto* page = static_cast<DecodedPage*>(param);
    const unsigned long stride = (width + 7) / 8;
    if (width != page->width || index >= page->height) return 1;
    if (index == 0 && (page->written = openOutput(page)) != kExitOk) return 1;
    std::copy_n(row, stride, page->row.begin());
    if (width % 8) page->row[stride - 1] &= static_cast<unsigned char>(0xFF << (8 - width % 8));
    page->written = page->writer.writeRow(page->row.data());
    return page->written == kExitOk ? 0 : 1;
}

enum DecodedForm { kPbm, kPng };
const std::initializer_list<ExtensionFormat> kDecodedNames = {
    {".pbm", kPbm}, {".pnm", kPbm}, {".png", kPng}};

// The page's rows go straight into the output file, which is opened at the
// first row and replaces OUT only when every row arrived.
int decode(std::vector<unsigned char>& data, const std::string& input, const std::string& output,
           DecodedPage* page) {
    JB2_Handle_Document document = nullptr;
    long status = JB2_Document_Start(&document, allocate, nullptr, release, nullptr, readBytes,
                                     &data, report, &page->message);
    if (status == 0)
        status = JB2_Document_Get_Property(document, JB2_PROP_DOCUMENT_PAGE_WIDTH, &page->width);
    if (status == 0)
        status = JB2_Document_Get_Property(document, JB2_PROP_DOCUMENT_PAGE_HEIGHT, &page->height);
    // A page of no area, or one too large to hold, is the codec's to refuse
    // with its reason, before it allocates the page or a row comes out.
    page->output = output;
    page->png = FormatOfExtension(output, kDecodedNames) == kPng;
    if (status == 0)
        status = JB2_Document_Decompress_Page(document, 1, 1, keepRow, page, 0, 0, 0, 0);
    if (document) JB2_Document_End(&document);
    if (page->written != kExitOk) return kExitFailure;  // reported
    if (status != 0)
        return fail("jbig2 decode: cannot decode " + input + ": " +
                    codecReason(status, page->message));
    if (page->row.empty()) return fail("jbig2 decode: " + input + " gave no rows");
    return page->writer.finish();
}

int runDecode(const Arguments& args) {
    DecodeOptions options;
    std::string problem = parseDecodeOptions(args, &options);
    if (!problem.empty()) return usageError("jbig2", problem);
    if (FormatOfExtension(options.output, kDecodedNames) < 0)
        return fail(UnwritableExtension(options.output, "jbig2 decode", kDecodedNames));
    std::vector<std::string> inputs = {options.input};
    if (!options.globals.empty()) inputs.push_back(options.globals);
    if (int code = CheckInputsAndOutput("jbig2 decode", inputs, options.output)) return code;
    std::vector<unsigned char> data, stream;
    if (!options.globals.empty()) problem = readFile(options.globals, &data);
    if (problem.empty()) problem = readFile(options.input, &stream);
    if (!problem.empty()) return fail(problem);
    // Global segments go first: the codec reads one stream of segments.
    data.insert(data.end(), stream.begin(), stream.end());
    DecodedPage page;
    if (int code = decode(data, options.input, options.output, &page)) return code;
    std::cout << options.output << ": " << page.width << " x " << page.height << "\n";
    return kExitOk;
}

// A JBIG2 file or bare stream under a JBIG2 name, a PDF file under a PDF name.
std::string chooseEncodedForm(Options* o) {
    const std::initializer_list<ExtensionFormat> kNames = {{".jb2", JB2_EXPORT_JBIG2_FILE},
                                                           {".jbig2", JB2_EXPORT_JBIG2_FILE},
                                                           {".pdf", JB2_EXPORT_PDF_FILE}};
    const int named = FormatOfExtension(o->output, kNames);
    if (named < 0) return UnwritableExtension(o->output, "jbig2 encode", kNames);
    const bool pdf = named == JB2_EXPORT_PDF_FILE;
    if (!o->formatChosen)
        o->format = static_cast<unsigned long>(named);
    else if (pdf != (o->format == JB2_EXPORT_PDF_FILE))
        return "cannot write " + o->output + " as " +
               (pdf ? "JBIG2 data: name it .jb2 or .jbig2" : "a PDF file: name it .pdf");
    return "";
}

}  // namespace

int runJbig2(const Arguments& args) {
    if (!args.empty() && args[0] == "decode") return runDecode(args);
    if (args.empty() || args[0] != "encode")
        return usageError("jbig2",
                          args.empty() ? "expected encode or decode" : "unknown action " + args[0]);
    Options options;
    std::string problem = parseOptions(args, &options);
    if (!problem.empty()) return usageError("jbig2", problem);
    if (!(problem = chooseEncodedForm(&options)).empty()) return fail(problem);
    if (int code = CheckInputsAndOutput("jbig2 encode", {options.input}, options.output))
        return code;
    Page page;
    problem = readPbm(options.input, &page);
    if (!problem.empty()) return fail(problem);
    std::vector<unsigned char> coded;
    Reports message;
    long status = encode(page, options, &coded, &message);
    if (status != 0)
        return fail("jbig2 encode: cannot code " + options.input + ": " +
                    codecReason(status, message));
    if (int code = WriteFileAtomically(options.output, coded)) return code;
    std::cout << options.output << ": " << coded.size() << " bytes\n";
    return kExitOk;
}

}  // namespace paperon::tools
