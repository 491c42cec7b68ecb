/*
 * Gathers the library's positional writes in memory and passes them to a temporary file, which is
 * committed as the target once the export has succeeded. The sink holds one unbroken run of bytes
 * beginning at start_; a write that does not continue the run flushes it first. Destroying the
 * sink flushes nothing, so the exporter must flush before it commits.
 */
#include "pdf_output.h"

#include <unistd.h>

#include <cerrno>

#include "commands.h"

namespace paperon::tools {

size_t PdfFileSink::write(const void* bytes, uint64_t offset, size_t count, void* user) {
    auto* self = static_cast<PdfFileSink*>(user);
    if (self->failed_) return 0;
    if (offset != self->start_ + self->buffer_.size() || self->buffer_.size() >= kFlushAt) {
        if (!self->flush()) return 0;
        self->start_ = offset;
    }
    const auto* data = static_cast<const unsigned char*>(bytes);
    // A large write (a stream's whole data) is not copied first.
    if (count >= kFlushAt) {
        if (!self->flush()) return 0;
        size_t done = 0;
        while (done < count) {
            ssize_t n =
                pwrite(self->fd, data + done, count - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                self->failed_ = true;
                return 0;
            }
            done += static_cast<size_t>(n);
        }
        // The buffer is empty here, so moving start_ lets the next write continue right behind
        // this one.
        self->start_ = offset + count;
        return count;
    }
    self->buffer_.insert(self->buffer_.end(), data, data + count);
    return count;
}

bool PdfFileSink::flush() {
    size_t done = 0;
    while (done < buffer_.size()) {
        ssize_t n = pwrite(fd, buffer_.data() + done, buffer_.size() - done,
                           static_cast<off_t>(start_ + done));
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 counts as failure too, or the loop could spin without progress.
        if (n <= 0) return !(failed_ = true);
        done += static_cast<size_t>(n);
    }
    buffer_.clear();
    return true;
}

long ExportPdfAtomically(PDF_Document_S* document, const std::string& out, int* exitCode) {
    TemporaryOutput output;
    *exitCode = output.create(out);
    // The returned status is 0 although nothing was exported, so callers must look at exitCode as
    // well.
    if (*exitCode != kExitOk) return 0;
    PdfFileSink sink;
    sink.fd = output.fd();
    long status = PDF_Document_Export_Document(document, PdfFileSink::write, &sink);
    if (status >= 0 && !sink.flush()) status = PDF_ERR_SHORT_WRITE;
    if (status >= 0) *exitCode = output.commit();
    return status;
}

}  // namespace paperon::tools
