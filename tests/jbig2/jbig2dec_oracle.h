// The independent decoder in-process: libjbig2dec decodes a whole JBIG2 file
// (or an embedded page stream) and hands back page 1 as packed rows.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "generic_test_coder.h"

// After the C++ headers: the C header's macros must not reach them.
extern "C" {
#include <jbig2.h>
}
// The C header defines inline away, which would make the helpers below
// clash between the suites that include them.
#undef inline

namespace jbig2test {

// An empty bitmap when libjbig2dec finds no complete page.
inline Bitmap decodeWithLibjbig2dec(const Bytes& file, bool embedded = false) {
    Jbig2Ctx* ctx = jbig2_ctx_new(nullptr, embedded ? JBIG2_OPTIONS_EMBEDDED : (Jbig2Options)0,
                                  nullptr, nullptr, nullptr);
    Bitmap out;
    if (!ctx) return out;
    if (jbig2_data_in(ctx, file.data(), file.size()) == 0) {
        jbig2_complete_page(ctx);
        if (Jbig2Image* image = jbig2_page_out(ctx)) {
            out = Bitmap(image->width, image->height);
            for (uint64_t y = 0; y < image->height; ++y)
                std::memcpy(out.rows.data() + y * out.stride, image->data + y * image->stride,
                            out.stride);
            jbig2_release_page(ctx, image);
        }
    }
    jbig2_ctx_free(ctx);
    // Bits past the width are not ours to compare.
    if (out.width % 8)
        for (uint64_t y = 0; y < out.height; ++y)
            out.rows[y * out.stride + out.stride - 1] &=
                static_cast<unsigned char>(0xFF << (8 - out.width % 8));
    return out;
}

}  // namespace jbig2test
