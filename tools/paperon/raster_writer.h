// A PNG or PNM image file written row by row as the rows are made, so that a
// command never holds a second copy of the picture for its writer. The file
// goes through a temporary file (temporary_output.h): a failure never leaves
// a partial file nor replaces a good one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace paperon::tools {

enum class RasterKind { kPng, kPnm };

struct RasterShape {
    uint32_t width = 0, height = 0;
    // 1 grey, 2 grey and opacity, 3 RGB, 4 RGBA; opacity is PNG only.
    unsigned channels = 1;
    // 1 (grey only, 1 = black as in PBM, rows packed from the high bit),
    // 8, or 16 (big-endian samples).
    unsigned depth = 8;
};

class RasterWriter {
  public:
    RasterWriter();
    ~RasterWriter();
    RasterWriter(const RasterWriter&) = delete;
    RasterWriter& operator=(const RasterWriter&) = delete;

    // Starts `target` (kExitOk, or a failure already reported). A PNM file is
    // PBM, PGM or PPM as the shape says.
    int open(const std::string& target, RasterKind kind, const RasterShape& shape);
    // The next row, top first: width x channels samples, interleaved.
    int writeRow(const unsigned char* row);
    // Completes the file after the last row and renames it over the target.
    int finish();

    size_t rowBytes() const;

    struct State;  // what the file is written with

  private:
    int failed();

    std::unique_ptr<State> state_;
};

}  // namespace paperon::tools
