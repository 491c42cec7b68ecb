/*
 * Connects the engine's callbacks to files and turns its failures into one-line errors. The engine
 * pulls its input through a read callback and pushes an export through a write callback into a
 * temporary file, which is committed only after the export, the writes and the size query have all
 * succeeded. Messages heard while a document is in use are collected beside its handle and later
 * supply the reason in a failure line.
 */
#include "engine_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "commands.h"
#include "file_checks.h"
#include "temporary_output.h"

namespace paperon::tools {
namespace {

// Positional writes into the temporary file; the first failed one fails the
// rest, so the export reports a short write.
struct FileSink {
    int fd = -1;
    bool failed = false;
    int error = 0;  // errno of the failed write, 0 for a short one
    static uint64_t write(const unsigned char* buffer, uint64_t offset, uint64_t length,
                          const char* location, void* param) {
        auto* sink = static_cast<FileSink*>(param);
        if (location != nullptr || sink->failed) return 0;
        uint64_t done = 0;
        while (done < length) {
            // pwrite may take only part of the data, so the loop goes on from `done`: after 3000
            // of 8000 bytes it asks for the remaining 5000 at offset + 3000.
            const ssize_t n =
                ::pwrite(sink->fd, buffer + done, length - done, static_cast<off_t>(offset + done));
            if (n <= 0) {
                if (n < 0 && errno == EINTR) continue;
                sink->failed = true;
                // errno means something only when pwrite returned a negative value; a return of 0
                // is recorded as error 0 and reported as a full disk.
                sink->error = n < 0 ? errno : 0;
                return done;
            }
            done += static_cast<uint64_t>(n);
        }
        return done;
    }
};

}  // namespace

int EngineInput::load(const std::string& path) {
    if (std::string problem = InputProblem(path); !problem.empty()) return fail(problem);
    if (!file.open(path)) return fail("cannot open '" + path + "': " + std::strerror(errno));
    return kExitOk;
}

uint64_t EngineInput::read(unsigned char* buffer, uint64_t offset, uint64_t length,
                           const char* location, void* param) {
    auto* in = static_cast<EngineInput*>(param);
    if (location != nullptr) return 0;
    uint64_t done = 0;
    // The engine may ask for more than one call of the reader takes.
    while (done < length) {
        const uint64_t rest = length - done;
        // Each call asks for at most 1 GiB, so a request for 2.5 GiB takes three reads: 1, 1 and
        // 0.5.
        const size_t want = rest > (size_t{1} << 30) ? size_t{1} << 30 : static_cast<size_t>(rest);
        const size_t got = in->file.read(buffer + done, offset + done, want);
        done += got;
        // A short read ends the loop, and the engine gets the count that did arrive.
        if (got < want) break;
    }
    return done;
}

long EngineMessages::heard(long level, long, const char* text, void* param) {
    auto* self = static_cast<EngineMessages*>(param);
    // Warnings tell of repairs that worked; only an error explains a failure.
    if (level == 2 && text != nullptr && *text != '\0') {
        if (self->first.empty()) self->first = text;
        self->last = text;
    }
    // Every level 1 message is counted, even one without text, but only the first can set
    // firstRepair.
    if (level == 1 && self->repairs++ == 0 && text != nullptr) self->firstRepair = text;
    return 0;
}

// A single error is both first and last, so it is printed once; with none heard the result is "".
std::string EngineMessages::reason() const { return first == last ? last : first + " " + last; }

namespace {

// Statuses that name a limit of the file's numbers, for a failure the
// library told nothing of.
const char* LimitWords(long status) {
    switch (status) {
        case JPM_ERROR_IMAGE_TOO_LARGE:
            return "an image is declared larger than the engine decodes";
        case JPM_ERROR_PLACEMENT_RANGE:
            return "an image is placed beyond the coordinates the engine can place";
        default:
            return nullptr;
    }
}

}  // namespace

// Errors heard from the library come before the words for a limit, and the status code is added in
// every case.
std::string EngineMessages::failure(const std::string& what, long status) const {
    const std::string code = "(engine status " + std::to_string(status) + ")";
    if (!last.empty()) return what + ": " + reason() + " " + code;
    const char* words = LimitWords(status);
    return words != nullptr ? what + ": " + words + " " + code : what + " " + code;
}

// The library is given the addresses of `input` and of `messages`, so both must stay in place
// while the handle is open.
long EngineDocument::start(EngineInput* input, long open_type) {
    return JPM_PDF_Document_Start_Heard(&handle, nullptr, nullptr, nullptr, nullptr,
                                        EngineInput::read, input, 0, open_type, &messages.data);
}

int ExportEngineDocument(JPM_Handle_PDF_Document_S* document, const std::string& target,
                         uint64_t* size, const EngineMessages* messages,
                         const std::string& source) {
    TemporaryOutput output;
    if (int code = output.create(target)) return code;
    FileSink sink;
    sink.fd = output.fd();
    const long status = JPM_PDF_Document_Export_Document(document, FileSink::write, &sink);
    struct stat info {};
    // A failed write counts even if the engine returns status 0. The size is taken from the
    // descriptor while the file is still the temporary one.
    if (status != 0 || sink.failed || ::fstat(sink.fd, &info) != 0) {
        const std::string what =
            "cannot write '" + target + "'" + (source.empty() ? "" : " from '" + source + "'");
        // The sink's own error goes first because it names the cause, where the engine saw only a
        // short write.
        if (sink.failed)
            return fail(what + ": " +
                        (sink.error != 0 ? std::strerror(sink.error) : "the disk took no more") +
                        " (engine status " + std::to_string(status) + ")");
        if (messages != nullptr) return fail(messages->failure(what, status));
        return fail(what + " (engine status " + std::to_string(status) + ")");
    }
    *size = static_cast<uint64_t>(info.st_size);
    return output.commit();
}

}  // namespace paperon::tools
