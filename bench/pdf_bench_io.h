// What the PDF benches hand the document functions: plain malloc and free, a
// file held whole in memory to read from, the output gathered in memory, and
// the user password a corpus file's name gives.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace pdfbench {

inline void* Alloc(size_t size, void*) { return std::malloc(size ? size : 1); }
inline long Free(void* block, void*) {
    std::free(block);
    return 0;
}

// The user word is the std::string holding the file.
inline size_t Read(void* buffer, size_t, uint64_t offset, size_t count, unsigned long, void* user) {
    const std::string& data = *static_cast<const std::string*>(user);
    if (offset >= data.size()) return 0;
    size_t n = std::min<size_t>(count, data.size() - static_cast<size_t>(offset));
    std::memcpy(buffer, data.data() + offset, n);
    return n;
}

// The output in memory, written to the file in one go, as the command
// gathers the library's token-sized writes. The user word is the std::string.
inline size_t Write(const void* buffer, uint64_t offset, size_t count, void* user) {
    auto* out = static_cast<std::string*>(user);
    if (out->size() < offset + count) out->resize(static_cast<size_t>(offset + count));
    std::memcpy(out->data() + offset, buffer, count);
    return count;
}

// The file's bytes, as many as could be read.
inline std::string ReadWhole(const std::filesystem::path& path) {
    std::string data;
    std::ifstream in(path, std::ios::binary);
    data.resize(static_cast<size_t>(std::filesystem::file_size(path)));
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<size_t>(in.gcount()));
    return data;
}

// Encrypted corpus files carry their user password in the name (U=...).
inline std::string PasswordOf(const std::filesystem::path& path) {
    std::smatch match;
    std::string name = path.filename().string();
    return std::regex_search(name, match, std::regex("U=([^,.]+)")) ? match[1].str() : "";
}

}  // namespace pdfbench
