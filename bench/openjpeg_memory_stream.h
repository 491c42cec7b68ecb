// An OpenJPEG stream over bytes in memory, so that the benches time the codec
// and not the file system.
#pragma once

#include <openjpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace jp2bench {

struct MemoryStream {
    std::vector<unsigned char> bytes;
    uint64_t position = 0;
};

inline OPJ_SIZE_T writeMemory(void* buffer, OPJ_SIZE_T size, void* user) {
    auto* m = static_cast<MemoryStream*>(user);
    if (m->bytes.size() < m->position + size) m->bytes.resize(m->position + size);
    std::copy_n(static_cast<const unsigned char*>(buffer), size,
                m->bytes.begin() + static_cast<long>(m->position));
    m->position += size;
    return size;
}
inline OPJ_SIZE_T readMemory(void* buffer, OPJ_SIZE_T size, void* user) {
    auto* m = static_cast<MemoryStream*>(user);
    if (m->position >= m->bytes.size()) return static_cast<OPJ_SIZE_T>(-1);
    const uint64_t n = std::min<uint64_t>(size, m->bytes.size() - m->position);
    std::memcpy(buffer, m->bytes.data() + m->position, n);
    m->position += n;
    return n;
}
inline OPJ_OFF_T skipMemory(OPJ_OFF_T n, void* user) {
    auto* m = static_cast<MemoryStream*>(user);
    m->position += static_cast<uint64_t>(n);
    return n;
}
inline OPJ_BOOL seekMemory(OPJ_OFF_T n, void* user) {
    static_cast<MemoryStream*>(user)->position = static_cast<uint64_t>(n);
    return OPJ_TRUE;
}

// A stream reading `m` from its position (input) or writing into it; the
// caller destroys it, `m` outlives it.
inline opj_stream_t* memoryStream(MemoryStream* m, bool input) {
    opj_stream_t* stream = opj_stream_create(1 << 20, input ? OPJ_TRUE : OPJ_FALSE);
    opj_stream_set_user_data(stream, m, nullptr);
    if (input) {
        opj_stream_set_read_function(stream, readMemory);
        opj_stream_set_user_data_length(stream, m->bytes.size());
    } else {
        opj_stream_set_write_function(stream, writeMemory);
    }
    opj_stream_set_skip_function(stream, skipMemory);
    opj_stream_set_seek_function(stream, seekMemory);
    return stream;
}

}  // namespace jp2bench
