// The read-back of a transcode's output: the decoder must open it and give
// the input's samples, reduced alike. Every resolution is judged first
// without decoding: the transcoder reads the packets of both, and each
// resolution's code-blocks must get the same coded data from the output as
// from the input (JP2_Transcode_Digest), which costs a reading of the packet
// headers and code-block bytes. Then both are decoded at their smallest
// resolution, which reads every box and header of the output as a viewer
// does but decodes few code-blocks; only when that decode fails or differs
// are both decoded whole, and the whole pictures judge (a reduced decode may
// differ where the full one does not).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace paperon::tools {

// The codec's read callback over an open file, for the transcode and its
// read-back: `param` points to the descriptor; the bytes read at `offset`,
// fewer at the end of the file or on an error.
size_t ReadDescriptorAt(unsigned char* buffer, uint64_t offset, size_t length, void* param);

// "" when the output (read through `outputFd`) decodes to the samples the
// input (`inputFd`) gives reduced by 2^`reduce`; else why not, in words.
std::string Jp2TranscodeReadBackProblem(int inputFd, int outputFd, unsigned reduce);

}  // namespace paperon::tools
