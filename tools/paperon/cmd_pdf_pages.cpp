// paperon pdf pages FILE [--json] [--repair N] [PASSWORD]: each page's size
// (points and inches), user unit, rotation, and how many images, forms and
// fonts its resources hold.
// PASSWORD is --password-file FILE (its first line), or --password P, which
// every user listing processes can read; without either, the variable
// PAPERON_PDF_PASSWORD when set. The password is never printed.
// Goes through the PDF library's public functions only.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "pdf/pdf.h"

namespace paperon::tools {
namespace {

constexpr const char* kUsage =
    "usage: paperon pdf pages FILE [--json] [--repair N] [--password-file FILE | --password P]\n"
    "  lists each page: size in points (the page's units) and inches, user unit,\n"
    "  rotation in degrees clockwise, and the images, forms and fonts of its resources.\n"
    "  --json          one JSON object with a \"pages\" array\n"
    "  --repair N      0 strict .. 4 tolerant (default 4)\n"
    "  --password-file FILE  the first line of FILE opens an encrypted file\n"
    "  --password P    the same, visible to other users in the process list;\n"
    "                  without either, PAPERON_PDF_PASSWORD when set\n";

constexpr const char* kPasswordVariable = "PAPERON_PDF_PASSWORD";

struct Options {
    std::string path, password, passwordFile;
    bool json = false, hasPassword = false;
    int repair = 4;
};

struct Input {
    std::vector<unsigned char> bytes;
    std::string lastError;
};

void* allocBlock(size_t size, void*) { return std::malloc(size ? size : 1); }
long freeBlock(void* block, void*) {
    std::free(block);
    return 0;
}

size_t readBytes(void* buffer, size_t, uint64_t offset, size_t count, unsigned long, void* user) {
    const auto& bytes = static_cast<Input*>(user)->bytes;
    if (offset >= bytes.size()) return 0;
    size_t n = std::min<size_t>(count, bytes.size() - static_cast<size_t>(offset));
    std::memcpy(buffer, bytes.data() + offset, n);
    return n;
}

// Control bytes of a message shown as escapes, so a file cannot drive the terminal.
void keepError(const char* text, long, long severity, intptr_t user) {
    if (severity == PDF_SEVERITY_WARNING) return;
    std::string clean;
    for (const char* p = text; *p; ++p) {
        auto c = static_cast<unsigned char>(*p);
        clean += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    }
    reinterpret_cast<Input*>(user)->lastError = clean;
}

std::string statusText(long status, const Input& input) {
    std::string reason = input.lastError;
    while (!reason.empty() && (reason.back() == ' ' || reason.back() == '.')) reason.pop_back();
    return (reason.empty() ? "" : reason + " ") + "(status " + std::to_string(status) + ")";
}

int usage(const std::string& message) {
    std::cerr << "paperon pdf pages: " << message << '\n' << kUsage;
    return kExitUsage;
}

int parse(const Arguments& args, Options* options) {
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool hasValue = i + 1 < args.size();
        if (a == "--json") {
            options->json = true;
        } else if (a == "--repair") {
            const std::string value = hasValue ? args[++i] : "";
            if (value.size() != 1 || value[0] < '0' || value[0] > '4')
                return usage("--repair needs a level from 0 to 4");
            options->repair = value[0] - '0';
        } else if (a == "--password" || a == "--password-file") {
            if (!hasValue) return usage(a + " needs a value");
            (a == "--password" ? options->password : options->passwordFile) = args[++i];
            options->hasPassword = options->hasPassword || a == "--password";
        } else if (a.size() > 1 && a[0] == '-') {
            return usage("unknown option '" + a + "'");
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 1) return usage("pages takes one FILE");
    if (options->hasPassword && !options->passwordFile.empty())
        return usage("give --password or --password-file, not both");
    options->path = positional[0];
    return kExitOk;
}

// The password from the file's first line, else the one given, else the environment's.
int choosePassword(Options* options) {
    if (!options->passwordFile.empty()) {
        std::ifstream in(options->passwordFile, std::ios::binary);
        if (!in)
            return fail("cannot open the password file " + options->passwordFile + ": " +
                        std::strerror(errno));
        std::getline(in, options->password);
        if (in.bad()) return fail("cannot read the password file " + options->passwordFile);
        if (!options->password.empty() && options->password.back() == '\r')
            options->password.pop_back();
        options->hasPassword = true;
        return kExitOk;
    }
    const char* variable = std::getenv(kPasswordVariable);
    if (!options->hasPassword && variable)
        options->password = variable, options->hasPassword = true;
    return kExitOk;
}

class Document {
  public:
    ~Document() {
        if (handle_) PDF_Document_End(&handle_);
    }
    int open(const Options& options) {
        std::ifstream in(options.path, std::ios::binary);
        if (!in) return fail("cannot open " + options.path + ": " + std::strerror(errno));
        input_.bytes.assign(std::istreambuf_iterator<char>(in), {});
        if (in.bad()) return fail("cannot read " + options.path);
        long status = PDF_Document_Start(
            &handle_, allocBlock, nullptr, freeBlock, nullptr, readBytes, &input_, keepError,
            reinterpret_cast<intptr_t>(&input_), static_cast<int8_t>(options.repair));
        if (status < 0)
            return fail(options.path +
                        " is not a PDF file we can read: " + statusText(status, input_));
        PDF_Document_Structure_S structure{};
        status = PDF_Document_Get_Structure(handle_, &structure);
        if (status < 0)
            return fail("cannot read " + options.path + ": " + statusText(status, input_));
        if (!structure.encrypted) return kExitOk;
        if (!options.hasPassword)
            return fail(options.path + " is encrypted; give its password to list the pages");
        const auto* bytes = reinterpret_cast<const unsigned char*>(options.password.data());
        status = PDF_Document_Decrypt(handle_, bytes, options.password.size());
        if (status == PDF_ERR_WRONG_PASSWORD)
            return fail("the password does not open " + options.path);
        if (status < 0)
            return fail("cannot decrypt " + options.path + ": " + statusText(status, input_));
        return kExitOk;
    }
    PDF_Document_S* handle() { return handle_; }
    const Input& input() const { return input_; }

  private:
    PDF_Document_S* handle_ = nullptr;
    Input input_;
};

std::string number(double value) {
    std::ostringstream out;
    out.precision(10);
    out << value;
    return out.str();
}

// The page area in the page's own units (the record gives it in inches too).
void printPage(uint64_t index, const PDF_Page_Properties_S& p, bool json, bool first) {
    double width = p.rect[2] - p.rect[0], height = p.rect[3] - p.rect[1];
    int degrees = p.rotation <= 3 ? p.rotation * 90 : -1;  // -1: not a quarter turn
    if (!json) {
        std::cout << "page " << index + 1 << ": " << number(width) << " x " << number(height)
                  << " (" << number(p.width) << " x " << number(p.height) << " in), user unit "
                  << number(p.userUnit) << ", rotation "
                  << (degrees < 0 ? std::string("other") : std::to_string(degrees)) << ", images "
                  << p.imageCount << ", forms " << p.formCount << ", fonts " << p.fontCount << '\n';
        return;
    }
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
    for (const auto& a : args)
        if (a == "--help" || a == "-h") return std::cout << kUsage, kExitOk;
    Options options;
    if (int code = parse(args, &options)) return code;
    if (int code = choosePassword(&options)) return code;
    Document document;
    if (int code = document.open(options)) return code;
    if (options.json) std::cout << "{\"pages\": [";
    uint64_t index = 0;
    for (;; ++index) {
        PDF_Page_Properties_S properties{};
        long status =
            PDF_Document_Get_Page_Properties(document.handle(), index, &properties, nullptr);
        if (status == PDF_ERR_INDEX) break;
        if (status < 0) {
            if (options.json) std::cout << "]}\n";
            std::cout.flush();
            return fail("cannot read page " + std::to_string(index + 1) + " of " + options.path +
                        ": " + statusText(status, document.input()));
        }
        printPage(index, properties, options.json, index == 0);
    }
    if (options.json) std::cout << "]}\n";
    return kExitOk;
}

}  // namespace paperon::tools
