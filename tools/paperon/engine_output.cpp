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
    static uint64_t write(const unsigned char* buffer, uint64_t offset, uint64_t length,
                          const char* location, void* param) {
        auto* sink = static_cast<FileSink*>(param);
        if (location != nullptr || sink->failed) return 0;
        uint64_t done = 0;
        while (done < length) {
            const ssize_t n =
                ::pwrite(sink->fd, buffer + done, length - done, static_cast<off_t>(offset + done));
            if (n <= 0) {
                if (n < 0 && errno == EINTR) continue;
                sink->failed = true;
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
    std::ifstream file(path, std::ios::binary);
    if (!file) return fail("cannot open '" + path + "'");
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (file.bad()) return fail("cannot read '" + path + "'");
    return kExitOk;
}

uint64_t EngineInput::read(unsigned char* buffer, uint64_t offset, uint64_t length,
                           const char* location, void* param) {
    const auto* in = static_cast<const EngineInput*>(param);
    if (location != nullptr || offset >= in->bytes.size()) return 0;
    const uint64_t available = in->bytes.size() - offset;
    const uint64_t count = length < available ? length : available;
    std::memcpy(buffer, in->bytes.data() + offset, count);
    return count;
}

int ExportEngineDocument(JPM_Handle_PDF_Document_S* document, const std::string& target,
                         uint64_t* size) {
    TemporaryOutput output;
    if (int code = output.create(target)) return code;
    FileSink sink;
    sink.fd = output.fd();
    const long status = JPM_PDF_Document_Export_Document(document, FileSink::write, &sink);
    struct stat info {};
    if (status != 0 || sink.failed || ::fstat(sink.fd, &info) != 0)
        return fail("cannot write '" + target + "' (engine status " + std::to_string(status) + ")");
    *size = static_cast<uint64_t>(info.st_size);
    return output.commit();
}

}  // namespace paperon::tools
