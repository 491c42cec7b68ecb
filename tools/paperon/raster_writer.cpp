/*
 * Encodes picture rows as PNG through libpng or as plain PNM and collects the bytes in one buffer,
 * which goes to a temporary output in large blocks. open writes the header, writeRow counts and
 * takes the rows, and finish ends the stream, empties the buffer and commits the output, so the
 * calls must come in that order. State carries the shape, the libpng handles and the reason for a
 * failure, which failed turns into the reported message.
 */
#include "raster_writer.h"

#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "commands.h"
#include "temporary_output.h"

namespace paperon::tools {

struct RasterWriter::State {
    RasterShape shape;
    RasterKind kind = RasterKind::kPnm;
    std::string target, error;
    TemporaryOutput output;
    std::vector<unsigned char> buffer;
    png_structp png = nullptr;
    png_infop info = nullptr;
    uint32_t rows = 0;

    ~State() {
        if (png) png_destroy_write_struct(&png, &info);
    }

    // A write may take fewer bytes than offered, so done moves on by what was taken and the rest
    // is offered again.
    bool flush() {
        size_t done = 0;
        while (done < buffer.size()) {
            const ssize_t n = ::write(output.fd(), buffer.data() + done, buffer.size() - done);
            if (n < 0 && errno == EINTR) continue;
            // A result of 0 sets no errno, so it is told as a full disk instead of being tried for
            // ever.
            if (n <= 0) {
                error = std::strerror(n < 0 ? errno : ENOSPC);
                return false;
            }
            done += static_cast<size_t>(n);
        }
        buffer.clear();
        return true;
    }

    // Bytes gather until 128 KiB (131072) are reached, then all go out at once: 100000 held plus
    // 40000 new make 140000 and are flushed.
    bool put(const unsigned char* bytes, size_t length) {
        constexpr size_t kFlushAt = size_t{1} << 17;
        buffer.insert(buffer.end(), bytes, bytes + length);
        return buffer.size() < kFlushAt || flush();
    }
};

namespace {

using State = RasterWriter::State;

void pngWrite(png_structp png, png_bytep data, size_t length) {
    if (!static_cast<State*>(png_get_io_ptr(png))->put(data, length)) png_error(png, "write");
}

// Nothing to do, as finish flushes the buffer; with a null callback libpng would use its own,
// which takes the io pointer for a FILE.
void pngFlush(png_structp) {}

// libpng requires that this does not return. A message already set by flush is kept, so the
// system's reason wins over the bare "write".
void pngError(png_structp png, png_const_charp message) {
    auto* state = static_cast<State*>(png_get_error_ptr(png));
    if (state->error.empty()) state->error = message;
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// libpng reports errors by a long jump: these hold no object with a destructor.
bool pngStart(State* s) {
    s->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, s, pngError, pngWarning);
    if (!s->png || !(s->info = png_create_info_struct(s->png))) {
        s->error = "out of memory";
        return false;
    }
    // Each function that calls libpng sets its own jump target, since jumping into one that has
    // returned is undefined.
    if (setjmp(png_jmpbuf(s->png))) return false;
    png_set_write_fn(s->png, s, pngWrite, pngFlush);
    // Fast settings, as large pictures are written while the user waits.
    png_set_filter(s->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(s->png, Z_BEST_SPEED);
    png_set_compression_strategy(s->png, Z_RLE);
    // Indexed by the channel count, which shapeIsWritable has limited to 1 to 4; slot 0 is filler.
    static const int kColourTypes[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                       PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
    png_set_IHDR(s->png, s->info, s->shape.width, s->shape.height, static_cast<int>(s->shape.depth),
                 kColourTypes[s->shape.channels], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_write_info(s->png, s->info);
    if (s->shape.depth == 1) png_set_invert_mono(s->png);  // PNG grey 0 is black
    return true;
}

bool pngRow(State* s, const unsigned char* row) {
    if (setjmp(png_jmpbuf(s->png))) return false;
    png_write_row(s->png, row);
    return true;
}

bool pngEnd(State* s) {
    if (setjmp(png_jmpbuf(s->png))) return false;
    png_write_end(s->png, s->info);
    return true;
}

// An RGB picture of 640 by 480 at 8 bits gives P6, 640 480 and 255 on lines of their own; P4 has
// no maximum line.
std::string pnmHeader(const RasterShape& shape) {
    const char* magic = shape.depth == 1 ? "P4\n" : shape.channels == 1 ? "P5\n" : "P6\n";
    std::string header =
        magic + std::to_string(shape.width) + " " + std::to_string(shape.height) + "\n";
    if (shape.depth != 1) header += shape.depth == 16 ? "65535\n" : "255\n";
    return header;
}

bool shapeIsWritable(const RasterShape& s, RasterKind kind) {
    if (s.width == 0 || s.height == 0 || s.channels < 1 || s.channels > 4) return false;
    if (s.depth != 1 && s.depth != 8 && s.depth != 16) return false;
    if (s.depth == 1 && s.channels != 1) return false;
    return kind == RasterKind::kPng || s.channels == 1 || s.channels == 3;
}

}  // namespace

RasterWriter::RasterWriter() : state_(std::make_unique<State>()) {}
RasterWriter::~RasterWriter() = default;

// Rounds up to whole bytes: 10 pixels of 1 bit need (10 + 7) / 8 = 2.
size_t RasterWriter::rowBytes() const {
    const RasterShape& s = state_->shape;
    return (size_t{s.width} * s.channels * s.depth + 7) / 8;
}

int RasterWriter::failed() {
    const std::string reason = state_->error.empty() ? "" : ": " + state_->error;
    return fail("cannot write " + state_->target + reason);
}

int RasterWriter::open(const std::string& target, RasterKind kind, const RasterShape& shape) {
    State& s = *state_;
    s.target = target;
    s.kind = kind;
    s.shape = shape;
    if (!shapeIsWritable(shape, kind)) {
        s.error = "the picture has no form this format holds";
        return failed();
    }
    if (int code = s.output.create(target)) return code;
    if (kind == RasterKind::kPng) return pngStart(&s) ? kExitOk : failed();
    const std::string header = pnmHeader(shape);
    return s.put(reinterpret_cast<const unsigned char*>(header.data()), header.size()) ? kExitOk
                                                                                       : failed();
}

int RasterWriter::writeRow(const unsigned char* row) {
    State& s = *state_;
    if (s.rows >= s.shape.height) {
        s.error = "more rows than the picture has";
        return failed();
    }
    ++s.rows;
    const bool written = s.kind == RasterKind::kPng ? pngRow(&s, row) : s.put(row, rowBytes());
    return written ? kExitOk : failed();
}

int RasterWriter::finish() {
    State& s = *state_;
    if (s.rows != s.shape.height) {
        s.error = "the picture ended early";
        return failed();
    }
    if (s.kind == RasterKind::kPng && !pngEnd(&s)) return failed();
    // The end of a PNG may still lie in the buffer, so this flush must come before commit puts the
    // file in place.
    if (!s.flush()) return failed();
    return s.output.commit();
}

}  // namespace paperon::tools
