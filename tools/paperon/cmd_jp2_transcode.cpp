// paperon jp2 transcode IN OUT [--progression P] [--reduce N] [--format F]:
// rewrites a JPEG 2000 codestream or JP2/JPX file through the codec's
// transcoder, without decoding it: another progression order, the highest N
// resolution levels dropped, another wrapper. The output goes to a new
// temporary file beside OUT that replaces OUT only when the transcoder
// reported success and the decoder reads it back to the input's picture
// (jp2_transcode_check.h), so a failure never leaves a file under OUT's name
// that nothing reads.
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
#include "jp2_transcode_check.h"

namespace paperon::tools {
namespace {

// Turns a command line into one run of the codec's transcoder and puts the result in place only
// once it has been checked. runJp2Transcode parses the options, opens the input and a temporary
// file, and hands both descriptors to transcode, which sets the codec up through configure, runs
// it and ends its handle before returning. The codec reads and writes through callbacks given
// pointers to those descriptors, and reports reasons and warnings into one Heard. parse, configure
// and transcode return an error text, empty on success. After the transcode the order is sync,
// read back, close, rename; an error on the way removes the temporary file.
struct Options {
    std::string input, output;
    // -1 means not asked for. Otherwise it is the position in parse's list, passed to the codec
    // unchanged: LRCP 0, RLCP 1, up to CPRL 4.
    long progression = -1;
    unsigned reduce = 0;
    // 0 is a bare codestream, 1 JP2 and 2 JPX, the same numbers the codec's wrapper property uses.
    // A negative value leaves that property unset.
    long format = -1;
    bool formatAsked = false;  // --format given, rather than taken from IN and OUT's name
};

// Callers store the position itself, so the order of the names carries meaning: reordering {"j2c",
// "jp2", "jpx"} would change which wrapper is written. The match is exact, so "lrcp" gives -1.
long indexOf(const std::string& value, const std::vector<std::string>& names) {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == value) return static_cast<long>(i);
    return -1;
}

// Returns the error text, or "" when both file names were found. On an error o may already be
// partly filled, so the caller must not go on with it. When an option is repeated the last value
// wins.
std::string parse(const Arguments& args, Options* o) {
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Guards the ++i with which an option steps onto its value. That step also keeps the value
        // from being looked at again as an option or a file name.
        const bool hasValue = i + 1 < args.size();
        if (a == "--progression") {
            if (!hasValue ||
                (o->progression = indexOf(args[++i], {"LRCP", "RLCP", "RPCL", "PCRL", "CPRL"})) < 0)
                return "--progression takes LRCP, RLCP, RPCL, PCRL or CPRL";
        } else if (a == "--reduce") {
            // A missing value becomes "", which the test below refuses like an empty one.
            const std::string v = hasValue ? args[++i] : "";
            // The length and digit tests come before std::stoul, so it sees one or two digits and
            // cannot throw. "32" passes, while "33", "032" and "-1" are refused.
            if (v.empty() || v.size() > 2 ||
                v.find_first_not_of("0123456789") != std::string::npos || std::stoul(v) > 32)
                return "--reduce takes a number of levels 0-32";
            o->reduce = static_cast<unsigned>(std::stoul(v));
        } else if (a == "--format") {
            if (!hasValue || (o->format = indexOf(args[++i], {"j2c", "jp2", "jpx"})) < 0)
                return "--format takes j2c, jp2 or jpx";
            o->formatAsked = true;
        } else if (a.rfind("--", 0) == 0) {
            return "unknown option " + a;
        } else {
            // Only a leading "--" marks an option here, so an argument such as "-x" counts as a
            // file name.
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) return "expected IN and OUT";
    o->input = positional[0];
    o->output = positional[1];
    return "";
}

// The codec's write callback: 0 when all of length was written, -1 otherwise. param points to the
// descriptor, which must stay valid as long as the codec may write. Each call names its own
// offset, so the blocks may arrive in any order.
long writeAt(const unsigned char* buffer, uint64_t offset, size_t length, void* param) {
    const int fd = *static_cast<int*>(param);
    size_t done = 0;
    while (done < length) {
        // pwrite may take only a part: with length 100 and 60 bytes written, the next round asks
        // for 40 bytes at offset + 60.
        const ssize_t n =
            ::pwrite(fd, buffer + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 counts as a failure too, because repeating a write that makes no progress
        // could loop without end.
        if (n <= 0) return -1;
        done += static_cast<size_t>(n);
    }
    return 0;
}

// An empty result means this table has no words for the status; statusText then falls back on
// Jp2StatusText.
std::string statusWords(long status) {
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
            return "a palette image cannot change its resolution levels (its indexes would be "
                   "mixed into colours the palette does not have)";
        case JP2_ERR_WRAPPER:
            return "its file type box names neither JP2 nor JPX";
        case JP2_ERR_SIGNATURE:
            return "not a JPEG 2000 codestream or JP2/JPX file";
        case JP2_ERR_LIMIT:
            return "a size or count in it is above the codec's limits";
        default:
            return "";
    }
}

// The status in words, with the codec's reason when it gave one.
std::string statusText(long status, const std::string& reason = "") {
    const std::string words = statusWords(status);
    // Jp2StatusText is handed the reason as well, so nothing is appended to its text here.
    if (words.empty()) return Jp2StatusText(status, reason);
    return reason.empty() ? words : words + ": " + reason;
}

// Without --format a bare codestream becomes JPX, which lists JP2 among its
// brands, under either boxed name; a file keeps its own boxes, under a .jpx
// name always and under a .jp2 name when it is JP2 or a JPX file that lists
// JP2 among its brands.
long chooseWrapper(JP2_Transcode_Handle h, const Options& o) {
    JP2_Property_Value input = 0;
    // The input's own wrapper matters only when the format came from the file name and is not a
    // bare codestream. If the codec cannot name that wrapper, the format stands as it is.
    if (o.formatAsked || o.format == 0 || JP2_Transcode_GetProp(h, JP2_PROP_WRAPPER, &input, 0, 0))
        return o.format;
    if (input == 0) return 2;
    // A JP2 input (1) under a .jpx name (2) gives 1 and stays JP2. A JPX input (2) under a .jp2
    // name gives 1 as well, which the codec may refuse; configure then gets the words from
    // wrapperRefusal.
    return o.format == 1 ? 1 : static_cast<long>(input);
}

// The decoder's channel definitions of IN give a channel another role than
// its place in the component order (alpha, or colours in another order).
bool channelRoles(int in) {
    JP2_Decompress_Handle d = nullptr;
    // Without a decoder the answer is false, and the refusal speaks of the colour specification
    // instead.
    if (JP2_Decompress_Start(&d, nullptr, nullptr, nullptr, nullptr, &ReadDescriptorAt, &in) != 0)
        return false;
    const JP2_Channel_Def_S* definitions = nullptr;
    uint64_t count = 0;
    bool roles = false;
    // Associations count from 1 and the index from 0. Three colour channels associated 1, 2, 3
    // have no special role; 3, 2, 1 do, since the first channel is then compared with 1 and
    // differs.
    if (JP2_Decompress_GetChannelDefs(d, &definitions, &count) == 0 && definitions)
        for (uint64_t i = 0; i < count; ++i)
            roles = roles || definitions[i].type == 1 || definitions[i].type == 2 ||
                    (definitions[i].type == 0 && definitions[i].association != i + 1);
    JP2_Decompress_End(d);
    return roles;
}

// Why the transcoder would not write `format`, in words.
std::string wrapperRefusal(JP2_Transcode_Handle h, long format, int in) {
    JP2_Property_Value input = 0, colour = 0;
    JP2_Transcode_GetProp(h, JP2_PROP_WRAPPER, &input, 0, 0);
    // Reached with an explicit --format jp2, because chooseWrapper turns a bare codestream into
    // JPX when the format came from the name.
    if (format == 1 && input == 0)
        return "a bare codestream becomes a JPX file (which lists JP2 among its brands): "
               "use --format jpx";
    if (format == 1)
        return "its file type box does not list JP2 among its brands, so it stays JPX: "
               "name the output .jpx";
    // Past this line a bare codestream was asked for. It has no boxes, so the rest looks for the
    // box content that would be lost.
    if (format != 0) return "the input cannot be written in that format";
    JP2_Transcode_GetProp(h, JP2_PROP_COLOURSPACE, &colour, 0, 0);
    std::string what =
        channelRoles(in)
            ? "its channel definitions (an alpha channel, or colours in another order)"
            : "its colour specification (a colour space other than greyscale and sRGB)";
    // Tested first, so a palette is named ahead of the colour spaces compared below. A match here
    // or below replaces the general wording chosen above.
    if (colour % 2 == 1)
        what = "its palette";
    else if (colour == JP2_COLOURSPACE_SYCC)
        what = "its sYCC colour space";
    else if (colour == JP2_COLOURSPACE_ICC)
        what = "its ICC profile";
    else if (colour == JP2_COLOURSPACE_CMYK)
        what = "its CMYK colour space";
    else if (colour == JP2_COLOURSPACE_CIELAB)
        what = "its CIELab colour space";
    return "a bare codestream cannot carry " + what +
           ", which a viewer needs to show it: " + "write .jp2 or .jpx";
}

// Must run after the codec has started and before JP2_Transcode_Image. `in` serves only to word a
// refusal. The codec is given the pointer `out` itself, so the int behind it has to live until the
// handle is ended.
std::string configure(JP2_Transcode_Handle h, const Options& o, int in, int* out) {
    long s = 0;
    // Once one property is refused the later calls do nothing, so s keeps the status of the first
    // failure.
    auto set = [&](long id, JP2_Property_Value v, long tile) {
        if (s == 0) s = JP2_Transcode_SetProp(h, id, v, tile);
    };
    if (o.progression >= 0)
        set(JP2_PROP_PROGRESSION, static_cast<JP2_Property_Value>(o.progression), -1);
    // The codec takes the reduction as a power of two: --reduce 3 sets 1 << 3 = 8.
    if (o.reduce > 0) set(JP2_PROP_REDUCE, JP2_Property_Value{1} << o.reduce, 0);
    // Reported before the wrapper is chosen, so a refused progression or reduction is not
    // explained as a wrapper problem.
    if (s != 0) return statusText(s);
    const long format = chooseWrapper(h, o);
    JP2_Property_Value input = 0;
    JP2_Transcode_GetProp(h, JP2_PROP_WRAPPER, &input, 0, 0);
    // Only an explicit --format jpx leads here, since chooseWrapper keeps a JP2 input at 1 when
    // the format came from the name.
    if (format == 2 && input == 1)
        return "a JP2 file stays JP2 (its boxes are copied as they are): leave out --format jpx";
    if (format >= 0) set(JP2_PROP_WRAPPER, static_cast<JP2_Property_Value>(format), 0);
    // The status alone does not say what stands in the way, so wrapperRefusal asks the codec about
    // the input.
    if (s == JP2_ERR_WRAPPER) return wrapperRefusal(h, format, in);
    set(JP2_PROP_WRITE_PARAM, reinterpret_cast<JP2_Property_Value>(out), 0);
    set(JP2_PROP_WRITE_CALLBACK, reinterpret_cast<JP2_Property_Value>(&writeAt), 0);
    return s == 0 ? "" : statusText(s);
}

// A new file beside the target: never an existing one, never followed through a link.
int createTemporary(const std::filesystem::path& target, std::filesystem::path* temporary) {
    // For OUT "a.jp2" and process 4321 the names run from ".a.jp2.4321.0.part" to
    // ".a.jp2.4321.99.part". Staying in OUT's folder keeps the later rename within one directory.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        *temporary = target.parent_path() /
                     ("." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                      std::to_string(attempt) + ".part");
        const int fd =
            ::open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        // Only a name already in use is worth another attempt; any other error would come back for
        // the next name too.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// The codec's failure reasons and the damage it passed over (boxes it left
// out), heard through the one param.
struct Heard {
    Jp2Reason reason;
    std::vector<std::string> warnings;
    static void failed(const char* text, long status, void* param) {
        Jp2Reason::heard(text, status, &static_cast<Heard*>(param)->reason);
    }
    static void warned(const char* text, long, void* param) {
        // The text is copied into a string, so it can still be printed after the codec's handle is
        // gone.
        if (text != nullptr) static_cast<Heard*>(param)->warnings.emplace_back(text);
    }
};

// Returns "" on success, else the whole error line. The codec holds pointers to the parameters in
// and out, so its handle must be ended before this function returns.
std::string transcode(const Options& o, int in, int out, Heard* heard) {
    JP2_Transcode_Handle h = nullptr;
    Jp2Reason& reason = heard->reason;
    long status = JP2_Transcode_StartHeard(&h, nullptr, nullptr, nullptr, nullptr,
                                           &ReadDescriptorAt, &in, nullptr, &Heard::failed, heard);
    const bool started = status == 0;
    if (started)  // warnings of the start were kept for this
        JP2_Transcode_SetProp(h, JP2_PROP_WARNING_CALLBACK,
                              reinterpret_cast<JP2_Property_Value>(&Heard::warned), 0);
    std::string problem = started ? configure(h, o, in, &out) : "";
    // Takes away whatever was heard during setup, so that a reason added after JP2_Transcode_Image
    // belongs to that call.
    if (started) reason.take();
    if (started && problem.empty()) status = JP2_Transcode_Image(h);
    // Tested by handle and not by started, so a handle left behind by a failed start is ended too.
    // The reasons live in heard and remain readable afterwards.
    if (h) JP2_Transcode_End(h);
    if (!started)
        return o.input + " is not a readable JPEG 2000 file: " + statusText(status, reason.take());
    if (problem.empty() && status != 0) problem = statusText(status, reason.take());
    return problem.empty() ? "" : "cannot transcode " + o.input + ": " + problem;
}

}  // namespace

// The first error is the one reported: each later step either runs only while error is empty or
// leaves an earlier text in place.
int runJp2Transcode(const Arguments& args) {
    Options o;
    std::string error = parse(args, &o);
    if (!error.empty()) return usageError("jp2", error);
    if (int code = CheckInputsAndOutput("jp2 transcode", {o.input}, o.output)) return code;
    if (!(error = ChooseJp2Wrapper(o.output, "jp2 transcode", &o.format)).empty())
        return fail(error);
    const int in = ::open(o.input.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail("cannot open " + o.input + ": " + std::strerror(errno));
    unsigned char start[64] = {};
    // A look at the first 64 bytes turns away a wrong file before a temporary file exists. A
    // failed read counts as 0 bytes.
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
    Heard heard;
    error = transcode(o, in, out, &heard);
    // Runs even after a failed transcode, but its own error is used only when there is no earlier
    // one.
    if (::fsync(out) != 0 && error.empty())
        error = "cannot write " + o.output + ": " + std::strerror(errno);
    if (error.empty()) {
        // The check needs a second descriptor, because out was opened for writing only. `in` stays
        // open until then, since the result is compared with the input.
        const int written = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
        const std::string problem =
            written < 0 ? std::strerror(errno) : Jp2TranscodeReadBackProblem(in, written, o.reduce);
        if (written >= 0) ::close(written);
        if (!problem.empty())
            error = "cannot transcode " + o.input +
                    ": what it would write does not read back: " + problem;
    }
    ::close(in);
    // close can report a write error that had not shown up before, so it has to come before the
    // rename.
    if (::close(out) != 0 && error.empty())
        error = "cannot write " + o.output + ": " + std::strerror(errno);
    std::error_code ec;
    if (error.empty()) {
        // The rename replaces OUT in one step: a reader sees the old file or the complete new one.
        std::filesystem::rename(temporary, target, ec);
        if (ec) error = "cannot rename the output to " + o.output + ": " + ec.message();
    }
    if (!error.empty()) {
        // Reached after a failed rename as well. A failure to remove goes into ec and is ignored,
        // so the error already found is the one shown.
        std::filesystem::remove(temporary, ec);
        return fail(error);
    }
    // Damage the codec passed over does not fail the command. It is reported only once the output
    // is in place.
    for (const std::string& w : heard.warnings)
        std::cerr << "paperon: warning: " << o.input << ": " << w << '\n';
    std::cout << o.output << ": " << std::filesystem::file_size(target, ec) << " bytes\n";
    return kExitOk;
}

}  // namespace paperon::tools
