// MMR (T.6) coding of bitonal masks: the engine's fax encoder against
// libtiff's group 4 writer, both in memory, on the shared scans thresholded
// at 300 dpi and doubled to 600 dpi. Streams are checked equal (up to the
// EOFB libtiff adds) before anything is timed.
//
// Usage: mrc_mmr_bench [testdata folder] (default: tests/data)
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "mrc/coders.h"

namespace {

// A bitonal image whose rows each start on a byte boundary, the leftmost pixel in the highest bit.
// Threshold fills it, and both encoders read the same bits.
struct Mask {
    uint32_t width = 0, height = 0;
    std::vector<unsigned char> bits;  // packed rows, 1 = black
    // Rounds up to whole bytes: 10 pixels take 2, the last 6 bits being padding.
    size_t rowBytes() const { return (width + 7) / 8; }
};

// Grey 127 becomes black and 128 stays white. The bits start at zero, so just the black pixels
// have to be set.
Mask Threshold(const cv::Mat& grey) {
    Mask mask;
    mask.width = static_cast<uint32_t>(grey.cols);
    mask.height = static_cast<uint32_t>(grey.rows);
    mask.bits.assign(mask.rowBytes() * mask.height, 0);
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x)
            if (grey.at<unsigned char>(y, x) < 128)
                mask.bits[static_cast<size_t>(y) * mask.rowBytes() + static_cast<size_t>(x) / 8] |=
                    static_cast<unsigned char>(0x80 >> (x % 8));
    return mask;
}

// --- the engine --------------------------------------------------------
struct EngineRun {
    // Borrowed, not copied: the mask must outlive the encode call. The input callback reads from
    // it, and the write callback fills out.
    const Mask* mask;
    std::vector<unsigned char> out;
};

std::vector<unsigned char> EncodeEngine(const Mask& mask) {
    EngineRun run{&mask, {}};
    // A quarter of the raw size is a starting capacity, not a limit; the write callback grows the
    // vector when needed.
    run.out.reserve(mask.bits.size() / 4);
    JPM_Fax_Params_S params{};
    params.width = mask.width;
    params.height = mask.height;
    params.resolution = 300;
    params.buffer_size = 2048;
    params.fax_type = JPM_FAX_TYPE_T6;
    // Copies whole packed rows, found by row number. The lambda captures nothing, so it converts
    // to a plain function pointer and gets its state through p.
    params.input = [](unsigned char* row, uint64_t y, uint64_t, void* p) {
        auto* r = static_cast<EngineRun*>(p);
        std::memcpy(row, r->mask->bits.data() + y * r->mask->rowBytes(), r->mask->rowBytes());
        return 0L;
    };
    params.input_param = &run;
    // Output is placed by offset instead of appended, so the order of the writes does not matter.
    params.write = [](const unsigned char* b, uint64_t offset, uint64_t n, void* p) {
        auto* r = static_cast<EngineRun*>(p);
        if (r->out.size() < offset + n) r->out.resize(offset + n);
        std::memcpy(r->out.data() + offset, b, n);
        return 0L;
    };
    params.write_param = &run;
    params.alloc = JPM_Memory_Standard_Callback_Alloc;
    params.free = JPM_Memory_Standard_Callback_Free;
    // A failure is only printed, and whatever was written is still returned; main then compares it
    // with libtiff's stream.
    if (JPM_Fax_Encode_Image(&params) != 0) std::fprintf(stderr, "engine encode failed\n");
    return run.out;
}

// --- libtiff in memory --------------------------------------------------
struct MemoryFile {
    // The vector stands for the file's contents and pos for the file position. Both belong to the
    // caller and outlive the TIFF handle.
    std::vector<unsigned char> bytes;
    toff_t pos = 0;
};

// Past the end, avail is 0 instead of wrapping around, and a short count tells libtiff that the
// data has ended.
tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n) {
    auto* f = static_cast<MemoryFile*>(h);
    size_t avail = f->pos < f->bytes.size() ? f->bytes.size() - f->pos : 0;
    size_t count = std::min(static_cast<size_t>(n), avail);
    std::memcpy(buf, f->bytes.data() + f->pos, count);
    f->pos += count;
    return static_cast<tmsize_t>(count);
}
// Overwrites or extends at pos. Overwriting is needed because libtiff goes back to fill in the
// directory offset in the header once the directory is written.
tmsize_t MemWrite(thandle_t h, void* buf, tmsize_t n) {
    auto* f = static_cast<MemoryFile*>(h);
    if (f->bytes.size() < f->pos + static_cast<size_t>(n))
        f->bytes.resize(f->pos + static_cast<size_t>(n));
    std::memcpy(f->bytes.data() + f->pos, buf, static_cast<size_t>(n));
    f->pos += static_cast<toff_t>(n);
    return n;
}
// Seeking past the end is allowed and leaves the size alone; the vector grows at the next write.
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    if (whence == SEEK_SET) f->pos = off;
    if (whence == SEEK_CUR) f->pos += off;
    if (whence == SEEK_END) f->pos = f->bytes.size() + off;
    return f->pos;
}
// Closing leaves the bytes in place, which lets EncodeLibtiff reopen the same MemoryFile for
// reading.
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
// Returning 0 says that mapping is not available, so libtiff uses the read callback instead.
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

// Writes the G4 TIFF into memory and returns the strip's bytes.
std::vector<unsigned char> EncodeLibtiff(const Mask& mask, MemoryFile& file) {
    // clear() keeps the capacity, so repeated runs on the same MemoryFile need not grow it again.
    file.bytes.clear();
    file.pos = 0;
    TIFF* tif = TIFFClientOpen("mem", "w", &file, MemRead, MemWrite, MemSeek, MemClose, MemSize,
                               MemMap, MemUnmap);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, mask.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, mask.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    // In this photometric a 0 bit is white, which agrees with the mask's 1 = black.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    // One strip for the whole page. Each strip is coded as a stream of its own, so several would
    // not match the engine's single stream.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, mask.height);
    std::vector<unsigned char> row(mask.rowBytes());
    for (uint32_t y = 0; y < mask.height; ++y) {
        // TIFFWriteScanline takes a non-const buffer, so each row is copied and the mask stays
        // untouched.
        std::memcpy(row.data(), mask.bits.data() + y * mask.rowBytes(), row.size());
        TIFFWriteScanline(tif, row.data(), y, 0);
    }
    // Closing flushes the strip and writes the directory, without which the file could not be
    // opened again below.
    TIFFClose(tif);
    file.pos = 0;
    tif = TIFFClientOpen("mem", "r", &file, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap,
                         MemUnmap);
    // Raw size and raw read deliver the compressed strip as stored, with no decoding. The
    // reopening and this read are part of libtiff's timed run.
    std::vector<unsigned char> strip(static_cast<size_t>(TIFFRawStripSize(tif, 0)));
    TIFFReadRawStrip(tif, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
    TIFFClose(tif);
    return strip;
}

// libtiff's strip without its EOFB (two EOL codes) and with the last byte padded.
std::vector<unsigned char> CutBeforeEofb(const std::vector<unsigned char>& strip) {
    // The EOFB is 24 bits long and ends in a 1, so the last set bit of the strip is its final bit,
    // and the zeros after it are padding. The scan runs backwards and stops at the first 1.
    int64_t last = -1;
    for (int64_t bit = static_cast<int64_t>(strip.size()) * 8 - 1; bit >= 0 && last < 0; --bit)
        if ((strip[static_cast<size_t>(bit / 8)] >> (7 - bit % 8)) & 1) last = bit;
    // If the last set bit is 76, 77 - 24 = 53 bits remain. They need 7 bytes, and the mask 0xF8
    // clears all but the top 5 bits of the last. An empty or all-zero strip gives -24 and hence an
    // empty result.
    int64_t keep = last + 1 - 24;
    if (keep <= 0) return {};
    std::vector<unsigned char> cut(strip.begin(), strip.begin() + (keep + 7) / 8);
    if (keep % 8) cut.back() &= static_cast<unsigned char>(0xFF << (8 - keep % 8));
    return cut;
}

// Keeps the shortest run, the one least disturbed by other activity on the machine. The result of
// f is discarded.
template <typename F>
double BestMilliseconds(F&& f, int runs) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        f();
        std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    std::string data = argc > 1 ? argv[1] : std::string(PAPERON_SOURCE_DIR) + "/tests/data";
    // Silences libtiff's warnings, which would otherwise mix with the table.
    TIFFSetWarningHandler(nullptr);
    const char* scans[] = {"dev01_linnsequencer_brochure.jpg",
                           "dev05_receipt_mediamarkt_14052020.jpg",
                           "dev02_ruempler_gartenbau_1882_0018.jpg"};
    std::printf("%-40s %5s %11s %9s %9s %9s %6s\n", "mask", "dpi", "pixels", "bytes", "engine",
                "libtiff", "ratio");
    double engineTotal = 0, tiffTotal = 0;
    for (const char* name : scans) {
        cv::Mat grey = cv::imread(data + "/scans/" + name, cv::IMREAD_GRAYSCALE);
        if (grey.empty()) {
            std::fprintf(stderr, "cannot read %s/scans/%s\n", data.c_str(), name);
            return 1;
        }
        for (int scale : {1, 2}) {
            cv::Mat page = grey;
            // page shares grey's pixels until here. The doubled size makes resize allocate a new
            // buffer, so grey itself is not overwritten.
            if (scale == 2) cv::resize(grey, page, cv::Size(), 2, 2, cv::INTER_LINEAR);
            Mask mask = Threshold(page);
            MemoryFile file;
            std::vector<unsigned char> ours = EncodeEngine(mask);
            // Times are only comparable if both coders produce the same bits, so a difference ends
            // the program before this mask is timed.
            if (ours != CutBeforeEofb(EncodeLibtiff(mask, file))) {
                std::fprintf(stderr, "%s: streams differ\n", name);
                return 1;
            }
            const int runs = 7;
            double engine = BestMilliseconds([&] { EncodeEngine(mask); }, runs);
            double tiff = BestMilliseconds([&] { EncodeLibtiff(mask, file); }, runs);
            engineTotal += engine;
            tiffTotal += tiff;
            // The ratio is libtiff's time over the engine's: 6 ms against 3 ms prints 2.00, and
            // values above 1 mean that the engine is faster.
            std::printf("%-40s %5d %11llu %9zu %7.2fms %7.2fms %6.2f\n", name, 300 * scale,
                        static_cast<unsigned long long>(mask.width) * mask.height, ours.size(),
                        engine, tiff, tiff / engine);
        }
    }
    // This ratio is taken from the summed best times, not averaged over the rows, so masks that
    // take longer weigh more.
    std::printf("total: engine %.2f ms, libtiff %.2f ms (libtiff / engine = %.2f)\n", engineTotal,
                tiffTotal, tiffTotal / engineTotal);
    return 0;
}
