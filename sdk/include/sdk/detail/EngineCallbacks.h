// The callbacks the SDK hands to the MRC engine and the deleters of the two
// engine handles it owns. The callbacks hold no state: each works on the
// user word it is given and runs on the thread that called into the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "mrc/handles.h"
#include "mrc/mrc.h"

namespace Kelvane::Mobile::detail {

struct CompressHandleDeleter {
    void operator()(JPM_Handle_Compress_S* handle) const;
};

// The engine's status is ignored.
struct DocumentHandleDeleter {
    void operator()(JPM_Handle_PDF_Document_S* handle) const;
};

using CompressHandle = std::unique_ptr<JPM_Handle_Compress_S, CompressHandleDeleter>;
using DocumentHandle = std::unique_ptr<JPM_Handle_PDF_Document_S, DocumentHandleDeleter>;

// Process heap; the user word is ignored.
void* Mobile_AllocCallback(size_t size, void* user);
long Mobile_FreeCallback(void* pointer, void* user);

// user: std::ostream*. Writes `count` bytes at the absolute `position` and
// returns how many the stream took: `count`, or 0 when the stream had failed
// before or positioning or writing fails, so the engine sees a short write
// and fails the export. A position past the end of a stream that cannot seek
// there (a string stream) is reached by writing zero bytes up to it.
uint64_t Mobile_WriteCallback(const unsigned char* buffer, uint64_t position, uint64_t count,
                              const char* location, void* user);

// user: std::istream*. Reads up to `count` bytes at the absolute `position`
// and returns how many were read. A short read leaves the stream's error
// state cleared, so later reads at other positions work.
uint64_t Mobile_StreamInputCallback(unsigned char* buffer, uint64_t position, uint64_t count,
                                    const char* location, void* user);

// user: Image*. Fills the engine's row buffer with the whole image row `row`:
// the first three bytes of each pixel for three or four channels (RGBA
// loses its alpha), the byte itself for one channel; a bitonal row is then
// turned into engine samples (below 128, black in the image, becomes 0xFF,
// any other byte 0x00). Returns 0, or JPM_ERROR_INVALID_ARGUMENT when the
// row lies outside the image or the buffer (`count` pixels of the
// components first..last) cannot hold the whole row.
long Mobile_ImageInputCallback(unsigned char* line, uint64_t firstComponent, uint64_t lastComponent,
                               uint64_t row, uint64_t firstPixel, uint64_t count, void* user);

// user: Image* being decoded into. Copies (lastComponent - firstComponent + 1)
// x count bytes to the start of image row `row`. Returns 0, or
// JPM_ERROR_INVALID_ARGUMENT when the row lies outside the image or the bytes
// would run past the row's end.
long Mobile_ImageOutputCallback(const unsigned char* line, uint64_t firstComponent,
                                uint64_t lastComponent, uint64_t row, uint64_t firstPixel,
                                uint64_t count, void* user);

// "PDFLib error (<code>)", then ": NAME" when the engine headers name the code.
std::string errorMessage(long code);

}  // namespace Kelvane::Mobile::detail
