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

// As above with the codec's own reason after the words: "its codestream is
// damaged: SIZ marker segment at byte 2: ... (status -19)"; an empty reason
// gives the words alone.
std::string Jp2StatusText(long status, const std::string& reason);

// The codec's reason for a failure, heard through a handle's message
// callback (JP2_Callback_Message, param: the Jp2Reason).
struct Jp2Reason {
    std::string text;
    static void heard(const char* text, long status, void* param);
    // The reason heard since the last take, cleared.
    std::string take();
};

// "" when `bytes` (the first `size` of a file; 64 reach the brands of a
// file type box) begin as a JPEG 2000 codestream or a JP2-family file does;
// else the phrase saying it is neither, or that it is a JPM file.
// The codec takes any other start for a damaged codestream and answers with
// what it found wrong in it, which misleads about a PNG or a PDF.
std::string Jp2FormatProblem(const unsigned char* bytes, size_t size);

}  // namespace paperon::tools
