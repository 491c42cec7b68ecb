// A file read whole into memory in large blocks, refusing folders.
#pragma once

#include <string>
#include <vector>

namespace paperon::tools {

// "" when read, else the error line's text naming the file and the reason.
std::string ReadWholeFile(const std::string& path, std::vector<unsigned char>* bytes);

}  // namespace paperon::tools
