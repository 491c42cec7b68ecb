// What a status of the JPEG 2000 codec means to someone who gave it a file:
// a phrase to follow "FILE is not a readable JPEG 2000 file: ", ending with
// the status itself for a report.
#pragma once

#include <cstddef>
#include <string>

namespace paperon::tools {

// "its codestream ends early (status -50)"; a status without words of its
// own gets "the codec refused it (status N)".
std::string Jp2StatusText(long status);

// "" when `bytes` (the first `size` of a file) begin as a JPEG 2000
// codestream or a JP2-family file does; else the phrase saying it is neither.
// The codec takes any other start for a damaged codestream and answers with
// what it found wrong in it, which misleads about a PNG or a PDF.
std::string Jp2FormatProblem(const unsigned char* bytes, size_t size);

}  // namespace paperon::tools
