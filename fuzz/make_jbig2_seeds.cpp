// Writes the starting corpus of the JBIG2 fuzz targets: small pages coded
// through the public compression functions in every mode the encoder has.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "jbig2/jbig2.h"

namespace {

void* allocate(unsigned long size, void*) { return std::malloc(size); }
long release(void* block, void*) {
    std::free(block);
    return 0;
}
// Grows the vector as blocks arrive, at whatever offset, and returns the number of bytes taken,
// which is always the whole block.
unsigned long collect(const unsigned char* b, unsigned long offset, unsigned long size,
                      void* param) {
    auto* out = static_cast<std::vector<unsigned char>*>(param);
    if (out->size() < offset + size) out->resize(offset + size);
    std::copy(b, b + size, out->begin() + static_cast<long>(offset));
    return size;
}

// Letter-like blobs on lines, some repeated exactly, plus noise.
std::vector<unsigned char> page(unsigned long width, unsigned long height, unsigned seed) {
    std::mt19937 random(seed);
    // Rows are padded to whole bytes: 101 pixels take 13 bytes. main works out the same stride
    // when it feeds the lines, so the two must change together.
    const unsigned long stride = (width + 7) / 8;
    std::vector<unsigned char> rows(stride * height, 0);
    // Points outside the page are dropped. The leftmost pixel is the highest bit: x = 10 sets 0x20
    // in the row's second byte.
    auto set = [&](unsigned long x, unsigned long y) {
        if (x < width && y < height)
            rows[y * stride + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
    };
    std::vector<std::vector<unsigned char>> shapes;
    // Six random shapes of 48 cells, each read below as 6 columns by 8 rows.
    for (int s = 0; s < 6; ++s) {
        std::vector<unsigned char> shape(48);
        for (auto& bit : shape) bit = random() % 2;
        shapes.push_back(shape);
    }
    // A 101 x 50 page gets 4 lines of 12 shapes. With 48 places for six shapes some must repeat,
    // which gives symbol matching something to find. The bounds are sums because `height - 8`
    // would wrap round on a small unsigned height.
    for (unsigned long y = 2; y + 8 < height; y += 12)
        for (unsigned long x = 2; x + 6 < width; x += 8) {
            const auto& shape = shapes[random() % shapes.size()];
            for (int k = 0; k < 48; ++k)
                if (shape[static_cast<size_t>(k)])
                    set(x + static_cast<unsigned long>(k % 6),
                        y + static_cast<unsigned long>(k / 6));
        }
    // Noise may land on a shape, so some copies differ by a pixel. Width and height must not be
    // zero here.
    for (int n = 0; n < 20; ++n) set(random() % width, random() % height);
    return rows;
}

bool write(const std::string& path, const std::vector<unsigned char>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a short write, and a failed flush
    // counts as failure too.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_jbig2_seeds DIR\n");
        return 2;
    }
    struct Mode {
        const char* name;
        unsigned long coder, tmpl, matching, lossy;
    };
    const unsigned long mq = JB2_BITMAP_CODER_ARITHMETIC, mmr = JB2_BITMAP_CODER_MMR;
    const unsigned long none = JB2_SYMBOL_MATCHING_NONE, lossless = JB2_ENCODING_LOSSLESS;
    // The first four rows differ only in template; the later ones change the coder, the symbol
    // matching or the lossy setting.
    const Mode modes[] = {{"t0", mq, 0, none, lossless},
                          {"t1", mq, 1, none, lossless},
                          {"t2", mq, 2, none, lossless},
                          {"t3", mq, 3, none, lossless},
                          {"mmr", mmr, 0, none, lossless},
                          {"class", mq, 0, JB2_SYMBOL_MATCHING_CLASS_BASED, lossless},
                          {"seq", mq, 0, JB2_SYMBOL_MATCHING_SEQUENTIAL, lossless},
                          {"lossy", mq, 0, JB2_SYMBOL_MATCHING_CLASS_BASED, JB2_ENCODING_LOSSY}};
    int written = 0;
    for (const Mode& m : modes) {
        for (unsigned seed = 1; seed <= 2; ++seed) {
            // Widths are 101 and 141, neither a multiple of 8, so each row ends in three padding
            // bits. Every mode codes the same two pages.
            const unsigned long width = 61 + seed * 40, height = 50;
            std::vector<unsigned char> rows = page(width, height, seed);
            JB2_Handle_Compress h = nullptr;
            if (JB2_Compress_Start(&h, allocate, nullptr, release, nullptr, nullptr, nullptr) != 0)
                return 1;
            JB2_Compress_Set_Property(h, JB2_PROP_COMPRESS_WIDTH, width);
            JB2_Compress_Set_Property(h, JB2_PROP_COMPRESS_HEIGHT, height);
            JB2_Compress_Set_Property(h, JB2_PROP_COMPRESS_BITMAP_CODER, m.coder);
            JB2_Compress_Set_Property(h, JB2_PROP_COMPRESS_GENERIC_TEMPLATE, m.tmpl);
            JB2_Compress_Set_Property(h, JB2_PROP_COMPRESS_SYMBOL_MATCHING, m.matching);
            JB2_Compress_Set_Property(h, JB2_PROP_COMPRESS_ENCODING_MODE, m.lossy);
            long status = 0;
            for (unsigned long y = 0; y < height && status == 0; ++y)
                status = JB2_Compress_Line(h, rows.data() + y * ((width + 7) / 8));
            JB2_Handle_Document d = nullptr;
            // The compressor is ended even after a failed line, but a document is asked for only
            // if all lines were accepted.
            if (JB2_Compress_End(&h, status == 0 ? &d : nullptr) != 0 || status != 0 || !d)
                continue;
            std::vector<unsigned char> out;
            // The file is opened only after a complete export, so a failed one leaves no partial
            // seed.
            if (JB2_Document_Export_Document(d, collect, &out, JB2_EXPORT_JBIG2_FILE) == 0 &&
                write(std::string(argv[1]) + "/" + m.name + "_" + std::to_string(seed) + ".jb2",
                      out))
                ++written;
            JB2_Document_End(&d);
        }
    }
    std::printf("%d JBIG2 seeds\n", written);
    // One seed out of the possible 16 is enough for success; the printed count shows any
    // shortfall.
    return written > 0 ? 0 : 1;
}
