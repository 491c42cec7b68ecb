// paperon jp2 transcode IN OUT [--progression P] [--reduce N] [--format F]:
// rewrites a JPEG 2000 codestream or JP2/JPX file through the codec's
// transcoder, without decoding it: another progression order, the highest N
// resolution levels dropped, another wrapper. The output goes to a new
// temporary file beside OUT that replaces OUT only when the transcoder
// reported success, so a failure never leaves a cut file under OUT's name.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "file_checks.h"
#include "jp2/jp2.h"
#include "jp2_file_names.h"
#include "jp2_status_text.h"

namespace paperon::tools {
namespace {

struct Options {
    std::string input, output;
    long progression = -1;
    unsigned reduce = 0;
    long format = -1;
};

long indexOf(const std::string& value, const std::vector<std::string>& names) {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == value) return static_cast<long>(i);
    return -1;
}

std::string parse(const Arguments& args, Options* o) {
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--progression") {
            if (!hasValue ||
                (o->progression = indexOf(args[++i], {"LRCP", "RLCP", "RPCL", "PCRL", "CPRL"})) < 0)
                return "--progression takes LRCP, RLCP, RPCL, PCRL or CPRL";
        } else if (a == "--reduce") {
            const std::string v = hasValue ? args[++i] : "";
            if (v.empty() || v.size() > 2 ||
                v.find_first_not_of("0123456789") != std::string::npos || std::stoul(v) > 32)
                return "--reduce takes a number of levels 0-32";
            o->reduce = static_cast<unsigned>(std::stoul(v));
        } else if (a == "--format") {
            if (!hasValue || (o->format = indexOf(args[++i], {"j2c", "jp2", "jpx"})) < 0)
                return "--format takes j2c, jp2 or jpx";
        } else if (a.rfind("--", 0) == 0) {
            return "unknown option " + a;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) return "expected IN and OUT";
    o->input = positional[0];
    o->output = positional[1];
    return "";
}

size_t readAt(unsigned char* buffer, uint64_t offset, size_t length, void* param) {
    const int fd = *static_cast<int*>(param);
    size_t done = 0;
    while (done < length) {
        const ssize_t n =
            ::pread(fd, buffer + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

long writeAt(const unsigned char* buffer, uint64_t offset, size_t length, void* param) {
    const int fd = *static_cast<int*>(param);
    size_t done = 0;
    while (done < length) {
        const ssize_t n =
            ::pwrite(fd, buffer + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        done += static_cast<size_t>(n);
    }
    return 0;
}

std::string statusText(long status) {
    switch (status) {
        case JP2_ERR_SHORT_READ:
            return "the input is shorter than its headers say";
        case JP2_ERR_WRITE:
            return "writing the output failed";
        case JP2_ERR_MALFORMED:
            return "the codestream is malformed or cannot be rewritten";
        case JP2_ERR_LEVEL_CHANGE:
            return "the image does not have that many resolution levels to drop";
        case JP2_ERR_PALETTE_LEVELS:
            return "a palette image cannot change its resolution levels";
        case JP2_ERR_WRAPPER:
            return "the input cannot take that format, or is not a JPEG 2000 file";
        case JP2_ERR_SIGNATURE:
            return "not a JPEG 2000 codestream or JP2/JPX file";
        case JP2_ERR_LIMIT:
            return "a JP2 file cannot become JPX, or a size is above the codec's limits";
        default:
            return Jp2StatusText(status);
    }
}

long configure(JP2_Transcode_Handle h, const Options& o, int* out) {
    long s = 0;
    auto set = [&](long id, JP2_Property_Value v, long tile) {
        if (s == 0) s = JP2_Transcode_SetProp(h, id, v, tile);
    };
    if (o.progression >= 0)
        set(JP2_PROP_PROGRESSION, static_cast<JP2_Property_Value>(o.progression), -1);
    if (o.reduce > 0) set(JP2_PROP_REDUCE, JP2_Property_Value{1} << o.reduce, 0);
    if (o.format >= 0) set(JP2_PROP_WRAPPER, static_cast<JP2_Property_Value>(o.format), 0);
    set(JP2_PROP_WRITE_PARAM, reinterpret_cast<JP2_Property_Value>(out), 0);
    set(JP2_PROP_WRITE_CALLBACK, reinterpret_cast<JP2_Property_Value>(&writeAt), 0);
    return s;
}

// A new file beside the target: never an existing one, never followed through a link.
int createTemporary(const std::filesystem::path& target, std::filesystem::path* temporary) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        *temporary = target.parent_path() /
                     ("." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                      std::to_string(attempt) + ".part");
        const int fd =
            ::open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

std::string transcode(const Options& o, int in, int out) {
    JP2_Transcode_Handle h = nullptr;
    long status = JP2_Transcode_Start(&h, nullptr, nullptr, nullptr, nullptr, &readAt, &in);
    std::string where = o.input + " is not a readable JPEG 2000 file";
    if (status == 0) status = configure(h, o, &out), where = "cannot transcode " + o.input;
    if (status == 0) status = JP2_Transcode_Image(h);
    if (h) JP2_Transcode_End(h);
    return status == 0 ? "" : where + ": " + statusText(status);
}

}  // namespace

int runJp2Transcode(const Arguments& args) {
    Options o;
    std::string error = parse(args, &o);
    if (!error.empty()) return usageError("jp2", error);
    if (int code = CheckInputsAndOutput("jp2 transcode", {o.input}, o.output)) return code;
    if (!(error = ChooseJp2Wrapper(o.output, "jp2 transcode", &o.format)).empty())
        return fail(error);
    const int in = ::open(o.input.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail("cannot open " + o.input + ": " + std::strerror(errno));
    unsigned char start[12] = {};
    const ssize_t got = ::pread(in, start, sizeof start, 0);
    if (std::string problem = Jp2FormatProblem(start, got > 0 ? static_cast<size_t>(got) : 0);
        !problem.empty()) {
        ::close(in);
        return fail(o.input + " is not a readable JPEG 2000 file: " + problem);
    }
    const std::filesystem::path target(o.output);
    std::filesystem::path temporary;
    const int out = createTemporary(target, &temporary);
    if (out < 0) {
        ::close(in);
        return fail("cannot create a temporary file beside " + o.output + ": " +
                    std::strerror(errno));
    }
    error = transcode(o, in, out);
    ::close(in);
    if (::fsync(out) != 0 && error.empty())
        error = "cannot write " + o.output + ": " + std::strerror(errno);
    if (::close(out) != 0 && error.empty())
        error = "cannot write " + o.output + ": " + std::strerror(errno);
    std::error_code ec;
    if (error.empty()) {
        std::filesystem::rename(temporary, target, ec);
        if (ec) error = "cannot rename the output to " + o.output + ": " + ec.message();
    }
    if (!error.empty()) {
        std::filesystem::remove(temporary, ec);
        return fail(error);
    }
    std::cout << o.output << ": " << std::filesystem::file_size(target, ec) << " bytes\n";
    return kExitOk;
}

}  // namespace paperon::tools
