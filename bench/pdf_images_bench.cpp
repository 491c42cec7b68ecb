// Building image documents through the document handle: N Letter pages, each
// holding a colour JPEG, a CCITT G4 strip (tiffcp) and a JBIG2 page (our
// encoder) made from the shared real scans, every image distinct, added,
// placed and exported to a file.
// Against img2pdf making a PDF of the same N JPEG pages. The inputs are made
// once before timing; each side keeps its best of three runs, in CPU seconds
// (user and system, img2pdf's as a child process). Runs for 50, 100
// and 200 pages show whether the time per page stays flat.
//   pdf_images_bench [PAGES...]
#include <jbig2/jbig2.h>
#include <pdf/pdf.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

// Colour is half the bitonal resolution in each direction. A bitonal row of 2550 pixels takes 319
// bytes, the last 2 bits being padding.
constexpr uint32_t kColourWidth = 1275, kColourHeight = 1650;    // 150 dpi Letter
constexpr uint32_t kBitonalWidth = 2550, kBitonalHeight = 3300;  // 300 dpi Letter

// A file that cannot be opened gives an empty result rather than an error.
Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}
void WriteAll(const fs::path& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}
// Goes through the shell and waits for the command to finish. The waiting matters for timing:
// CpuSeconds sees a child's time only once it has been waited for.
bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

// The real scans, grey, at Letter size: page p takes scan p % 7 moved by a
// few pixels per page, so no two pages are equal but every page looks like
// print.
std::vector<cv::Mat> LoadScans() {
    std::vector<cv::Mat> scans;
    for (const auto& entry :
         fs::directory_iterator(fs::path(PAPERON_SOURCE_DIR) / "tests" / "data" / "scans")) {
        std::string extension = entry.path().extension().string();
        if (extension != ".jpg" && extension != ".tif") continue;
        // Kept in three channels because MakeInputs also codes a colour JPEG from it; Bitonal does
        // its own conversion to grey.
        cv::Mat scan = cv::imread(entry.path().string(), cv::IMREAD_COLOR);
        if (scan.empty()) continue;
        cv::Mat sized;
        // Every scan is stretched to the same 2550 x 3300 pixels whatever its proportions, which
        // Bitonal relies on when it walks rows of fixed width.
        cv::resize(scan, sized, cv::Size(kBitonalWidth, kBitonalHeight), 0, 0, cv::INTER_AREA);
        scans.push_back(sized);
    }
    return scans;
}

// Moves the scan right and down, leaving white at the left and top and cutting off what passes the
// other edges. Page 10 moves by 70 % 61 = 9 and 130 % 67 = 63 pixels. As 61 and 67 are both prime,
// a pair of shifts returns only after 4087 pages, beyond the 2000 that main accepts.
cv::Mat Shifted(const cv::Mat& scan, size_t p) {
    int dx = static_cast<int>(p * 7 % 61), dy = static_cast<int>(p * 13 % 67);
    cv::Mat out(scan.size(), scan.type(), cv::Scalar::all(255));
    scan(cv::Rect(0, 0, scan.cols - dx, scan.rows - dy))
        .copyTo(out(cv::Rect(dx, dy, scan.cols - dx, scan.rows - dy)));
    return out;
}

// Packed rows, 1 = black, of a grey page thresholded at its mean.
Bytes Bitonal(const cv::Mat& colour) {
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    // The cut lies at three quarters of the mean, so a page with mean 200 turns black below 150.
    // Following the mean lets light and dark scans share one rule, and the margin keeps paper
    // slightly darker than average white.
    double threshold = cv::mean(grey)[0] * 0.75;
    uint32_t stride = (kBitonalWidth + 7) / 8;
    Bytes rows(size_t{stride} * kBitonalHeight, 0);
    for (uint32_t y = 0; y < kBitonalHeight; ++y) {
        const unsigned char* line = grey.ptr<unsigned char>(static_cast<int>(y));
        for (uint32_t x = 0; x < kBitonalWidth; ++x)
            if (line[x] < threshold)
                rows[y * stride + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
    }
    return rows;
}

// Wraps the packed rows in a minimal little-endian, uncompressed TIFF for tiffcp to read: an
// 8-byte header, one directory, then the pixels as a single strip.
Bytes Tiff(const Bytes& rows) {
    Bytes out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&](uint32_t v) {
        out.push_back(static_cast<unsigned char>(v));
        out.push_back(static_cast<unsigned char>(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    // The pixels start right after the directory: 8 for the header, 2 for the entry count, 9 * 12
    // for the entries and 4 for the next-directory link make 122. Adding a tag means raising
    // `entries`, which moves this offset with it.
    const uint32_t entries = 9, dataOffset = 8 + 2 + entries * 12 + 4;
    // Each row is tag, field type (3 is 16-bit, 4 is 32-bit) and value. TIFF wants the tags in
    // ascending order. Tag 262 is 0, meaning zero is white, to match rows where 1 is black.
    const uint32_t tags[entries][3] = {{256, 4, kBitonalWidth},
                                       {257, 4, kBitonalHeight},
                                       {258, 3, 1},
                                       {259, 3, 1},
                                       {262, 3, 0},
                                       {273, 4, dataOffset},
                                       {277, 3, 1},
                                       {278, 4, kBitonalHeight},
                                       {279, 4, static_cast<uint32_t>(rows.size())}};
    put16(entries);
    for (const auto& tag : tags) {
        put16(tag[0]);
        put16(tag[1]);
        put32(1);
        // A 16-bit value sits in the first two bytes of the 4-byte value field and the rest is
        // filled with zeros, so every entry stays 12 bytes long.
        if (tag[1] == 3) {
            put16(tag[2]);
            put16(0);
        } else {
            put32(tag[2]);
        }
    }
    // A zero link ends the chain of directories.
    put32(0);
    out.insert(out.end(), rows.begin(), rows.end());
    return out;
}

// The single strip of a TIFF tiffcp wrote.
Bytes TiffStrip(const Bytes& tiff) {
    // Reads little-endian values only; `at` throws if an offset points past the end of the file.
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(tiff.at(at) | tiff.at(at + 1) << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    size_t ifd = u32(4);
    uint32_t offset = 0, length = 0;
    for (uint32_t i = 0, count = u16(ifd); i < count; ++i) {
        size_t entry = ifd + 2 + i * 12;
        uint32_t tag = u16(entry), type = u16(entry + 2);
        // The value field holds the number itself only when the entry has a count of one. That is
        // true of the strip offset (273) and length (279) here because tiffcp is told to write a
        // single strip.
        uint32_t value = type == 3 ? u16(entry + 8) : u32(entry + 8);
        if (tag == 273) offset = value;
        if (tag == 279) length = value;
    }
    return Bytes(tiff.begin() + offset, tiff.begin() + offset + length);
}

// A request for zero bytes still gets a real block, since malloc(0) may return null and that could
// pass for running out of memory.
void* Alloc(size_t size, void*) { return std::malloc(size ? size : 1); }
long Free(void* block, void*) {
    std::free(block);
    return 0;
}
// A second pair for the JBIG2 library, whose callback takes the size as unsigned long.
void* JbigAlloc(unsigned long size, void*) { return std::malloc(size ? size : 1); }
long JbigFree(void* block, void*) {
    std::free(block);
    return 0;
}
void JbigReport(const char*, long, void*) {}
unsigned long JbigAppend(const unsigned char* buffer, unsigned long offset, unsigned long size,
                         void* user) {
    auto* out = static_cast<Bytes*>(user);
    // The buffer grows only when a write passes its end, so a write at an earlier offset
    // overwrites bytes in place.
    if (out->size() < offset + size) out->resize(offset + size);
    std::memcpy(out->data() + offset, buffer, size);
    return size;
}

// Codes the packed rows losslessly, one line at a time, and returns a stream in the form meant for
// embedding in a PDF. After the first error the remaining steps are skipped and the result is
// empty, which MakeInputs treats as failure.
Bytes Jbig2(const Bytes& rows) {
    JB2_Handle_Compress handle = nullptr;
    long status =
        JB2_Compress_Start(&handle, JbigAlloc, nullptr, JbigFree, nullptr, JbigReport, nullptr);
    const std::pair<unsigned long, unsigned long> properties[] = {
        {JB2_PROP_COMPRESS_WIDTH, kBitonalWidth},
        {JB2_PROP_COMPRESS_HEIGHT, kBitonalHeight},
        {JB2_PROP_COMPRESS_SYMBOL_MATCHING, JB2_SYMBOL_MATCHING_CLASS_BASED},
        {JB2_PROP_COMPRESS_ENCODING_MODE, JB2_ENCODING_LOSSLESS}};
    for (auto [key, value] : properties)
        if (status == 0) status = JB2_Compress_Set_Property(handle, key, value);
    uint32_t stride = (kBitonalWidth + 7) / 8;
    for (uint32_t y = 0; status == 0 && y < kBitonalHeight; ++y)
        status = JB2_Compress_Line(handle, rows.data() + size_t{y} * stride);
    JB2_Handle_Document document = nullptr;
    // Called even after an error so that the compressor is always ended; a document is asked for
    // only if every line went in.
    long ended = JB2_Compress_End(&handle, status == 0 ? &document : nullptr);
    Bytes stream;
    if (status == 0 && ended == 0)
        status =
            JB2_Document_Export_Document(document, JbigAppend, &stream, JB2_EXPORT_STREAM_FOR_PDF);
    if (document) JB2_Document_End(&document);
    // A failed export may already have appended bytes, so they are dropped rather than returned as
    // a stream.
    if (status != 0 || ended != 0) stream.clear();
    return stream;
}

// Coded images for one page. The JPEG is held both in memory, for BuildOurs, and as a file at
// jpegPath, for img2pdf, with the same bytes in each.
struct PageInputs {
    Bytes jpeg, g4, jbig2;
    fs::path jpegPath;
};

// Makes the three images of every page before anything is timed. Any failure returns an empty
// list, which is how main learns of it, so a partly filled list never gets out.
std::vector<PageInputs> MakeInputs(const fs::path& dir, size_t pages) {
    std::vector<cv::Mat> scans = LoadScans();
    if (scans.empty()) return {};
    std::vector<PageInputs> inputs(pages);
    for (size_t p = 0; p < pages; ++p) {
        cv::Mat page = Shifted(scans[p % scans.size()], p);
        cv::Mat colour;
        // Exactly half of 2550 x 3300, so each colour pixel averages a 2 x 2 block.
        cv::resize(page, colour, cv::Size(kColourWidth, kColourHeight), 0, 0, cv::INTER_AREA);
        std::vector<unsigned char> jpeg;
        if (!cv::imencode(".jpg", colour, jpeg, {cv::IMWRITE_JPEG_QUALITY, 75})) return {};
        inputs[p].jpeg = jpeg;
        inputs[p].jpegPath = dir / ("page" + std::to_string(p) + ".jpg");
        WriteAll(inputs[p].jpegPath, jpeg.data(), jpeg.size());

        Bytes rows = Bitonal(page);
        Bytes tiff = Tiff(rows);
        fs::path raw = dir / "raw.tif", g4 = dir / "g4.tif";
        WriteAll(raw, tiff.data(), tiff.size());
        // The -r option puts all 3300 rows in one strip, as TiffStrip expects. Both files are
        // overwritten for each page, so the strip has to be read back before the next one.
        if (!Run("tiffcp -c g4 -r " + std::to_string(kBitonalHeight) + " '" + raw.string() + "' '" +
                 g4.string() + "'"))
            return {};
        inputs[p].g4 = TiffStrip(ReadAll(g4));
        // The JBIG2 page is another scan's text, so the two bitonal images differ.
        inputs[p].jbig2 = Jbig2(Bitonal(Shifted(scans[(p + 3) % scans.size()], p + 1)));
        if (inputs[p].g4.empty() || inputs[p].jbig2.empty()) return {};
    }
    return inputs;
}

// Fields not set here stay zero; the CCITT filter gets its extra parameters in BuildOurs.
PDF_Filter_S Filter(uint8_t code) {
    PDF_Filter_S f{};
    f.filter = code;
    f.colorTransform = 255;
    return f;
}

PDF_Image_Properties_S Image(uint32_t width, uint32_t height, uint64_t colourSpace, uint64_t bits) {
    PDF_Image_Properties_S p{};
    p.width = width;
    p.height = height;
    p.bitsPerComponent = bits;
    p.colorSpace = colourSpace;
    p.decodeMaximum = 1.0;
    return p;
}

size_t WriteOut(const void* buffer, uint64_t offset, size_t count, void* user) {
    auto* out = static_cast<std::string*>(user);
    if (out->size() < offset + count) out->resize(static_cast<size_t>(offset + count));
    std::memcpy(out->data() + offset, buffer, count);
    return count;
}

// Builds and exports the document; returns the file size, 0 on failure.
// With `leaveStreams` the coded images are written as they came; by default
// the export puts Flate over JPEG and G4 data too.
size_t BuildOurs(const std::vector<PageInputs>& inputs, size_t pages, bool leaveStreams,
                 const fs::path& out) {
    PDF_Document_S* document = nullptr;
    // Everything from here to the written file falls inside the time main measures.
    if (PDF_Document_Start(&document, Alloc, nullptr, Free, nullptr, nullptr, nullptr, nullptr, 0,
                           0) != 0)
        return 0;
    if (leaveStreams && PDF_Document_Set_Property(document, PDF_PROPERTY_LEAVE_STREAMS, 1) != 0) {
        // This early return bypasses the common cleanup below, so the document has to be ended
        // here.
        PDF_Document_End(&document);
        return 0;
    }
    // Letter size in inches; each image is later placed over this same full rectangle.
    const double letter[4] = {0, 0, 8.5, 11};
    PDF_Filter_S dct = Filter(15), jbig2 = Filter(14), ccitt = Filter(13);
    // In PDF a negative K means pure two-dimensional Group 4 coding. The width has to be stated
    // because the format's default is 1728 columns, not 2550.
    ccitt.k = -1;
    ccitt.columns = kBitonalWidth;
    ccitt.rows = kBitonalHeight;
    auto colour = Image(kColourWidth, kColourHeight, PDF_COLORSPACE_DEVICE_RGB, 8);
    auto bitonal = Image(kBitonalWidth, kBitonalHeight, PDF_COLORSPACE_DEVICE_GRAY, 1);
    long status = 0;
    for (size_t p = 0; status == 0 && p < pages; ++p) {
        const PageInputs& in = inputs[p];
        // Add_Image fills these in. Placement below is skipped once status is nonzero, so an id
        // left at 0 by a failed call is not used.
        uint64_t jpegId = 0, g4Id = 0, jbig2Id = 0;
        status = PDF_Document_Add_Page(document, letter, 0, p, nullptr, 1.0);
        if (status == 0)
            status = PDF_Document_Add_Image(document, &colour, in.jpeg.data(), in.jpeg.size(), &dct,
                                            1, &jpegId);
        if (status == 0)
            status = PDF_Document_Add_Image(document, &bitonal, in.g4.data(), in.g4.size(), &ccitt,
                                            1, &g4Id);
        if (status == 0)
            status = PDF_Document_Add_Image(document, &bitonal, in.jbig2.data(), in.jbig2.size(),
                                            &jbig2, 1, &jbig2Id);
        const double full[4] = {0, 0, 8.5, 11};
        // All three images cover the whole page, placed in the order JPEG, G4, JBIG2.
        for (uint64_t id : {jpegId, g4Id, jbig2Id})
            if (status == 0) status = PDF_Page_Place_Image(document, p, id, full, 0, 0);
    }
    std::string bytes;
    if (status == 0) status = PDF_Document_Export_Document(document, WriteOut, &bytes);
    // Ended whether or not the export worked, and before the status is looked at, so no failure in
    // the loop can leave the document open.
    PDF_Document_End(&document);
    if (status != 0) {
        std::fprintf(stderr, "pdf_images_bench: building failed with %ld\n", status);
        return 0;
    }
    WriteAll(out, bytes.data(), bytes.size());
    return bytes.size();
}

// CPU seconds (user and system) of this process and of the children it
// waited for: the machine is shared, and wall time under load says little.
double CpuSeconds() {
    // The total only grows, so a single reading means little and callers take differences. That
    // also cancels the tiffcp runs, which finished before any timing began.
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        total += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return total;
}
double Seconds(double since) { return CpuSeconds() - since; }

}  // namespace

int main(int argc, char** argv) {
    std::vector<size_t> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::strtoul(argv[i], nullptr, 10));
    if (counts.empty()) counts = {50, 100, 200};
    // Inputs are made once for the largest count; smaller counts use the first pages of the same
    // set, so rows of the table differ in length and not in content.
    size_t most = *std::max_element(counts.begin(), counts.end());
    if (most == 0 || most > 2000) {
        std::fprintf(stderr, "usage: pdf_images_bench [PAGES...] (1..2000 each)\n");
        return 2;
    }
    // The process id keeps runs going on at the same time from sharing files.
    fs::path dir = fs::temp_directory_path() / ("pdf_images_bench." + std::to_string(getpid()));
    fs::create_directories(dir);
    std::printf("making %zu pages of inputs (JPEG %ux%u, G4 and JBIG2 %ux%u)...\n", most,
                kColourWidth, kColourHeight, kBitonalWidth, kBitonalHeight);
    std::vector<PageInputs> inputs = MakeInputs(dir, most);
    if (inputs.empty()) {
        std::fprintf(stderr, "pdf_images_bench: making the inputs failed (cjpeg, tiffcp?)\n");
        fs::remove_all(dir);
        return 1;
    }
    // Without img2pdf the benchmark still runs and prints n/a in its columns.
    bool img2pdf = Run("command -v img2pdf >/dev/null");
    // img2pdf's interpreter start, taken off its times: one page, best of three.
    double start = 1e9;
    for (int run = 0; img2pdf && run < 3; ++run) {
        double at = CpuSeconds();
        img2pdf = Run("img2pdf '" + inputs[0].jpegPath.string() + "' -o '" +
                      (dir / "peer.pdf").string() + "'");
        start = std::min(start, Seconds(at));
    }
    if (img2pdf) std::printf("img2pdf on one page (its start): %.3f s\n", start);
    std::printf(
        "\n| pages | ours: 3 images/page, streams as given | ms/page | file | ours, Flate over "
        "JPEG "
        "and G4 (default) | file | img2pdf: JPEG pages, less start | ms/page |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (size_t pages : counts) {
        // Starting values larger than any real time, so the first run always replaces them.
        double ours = 1e9, flate = 1e9, peer = 1e9;
        size_t size = 0, flateSize = 0;
        std::string list;
        // Joined before the clock starts, each path quoted for the shell.
        for (size_t p = 0; p < pages; ++p) list += " '" + inputs[p].jpegPath.string() + "'";
        for (int run = 0; run < 3; ++run) {
            // Hides the outer `start`, which holds img2pdf's start-up time and is needed again
            // when the row is printed. Renaming or moving either one must keep the two apart.
            double start = CpuSeconds();
            size = BuildOurs(inputs, pages, true, dir / "ours.pdf");
            ours = std::min(ours, Seconds(start));
            start = CpuSeconds();
            flateSize = BuildOurs(inputs, pages, false, dir / "flate.pdf");
            flate = std::min(flate, Seconds(start));
            // Leaves only the loop over runs; the same test after it stops the table before a row
            // with missing figures is printed.
            if (size == 0 || flateSize == 0) break;
            if (img2pdf) {
                start = CpuSeconds();
                if (!Run("img2pdf" + list + " -o '" + (dir / "peer.pdf").string() + "'")) {
                    // One failure switches img2pdf off for this row and for all larger tables that
                    // follow, even if an earlier run of this row had succeeded.
                    img2pdf = false;
                } else {
                    peer = std::min(peer, Seconds(start));
                }
            }
        }
        if (size == 0 || flateSize == 0) break;
        // Times are the best of three, sizes those of the last run, in units of 10^6 bytes. Half a
        // second for 50 pages shows as 10.00 ms per page.
        std::printf("| %zu | %.3f s | %.2f | %.1f MB | %.3f s | %.1f MB | ", pages, ours,
                    ours * 1000 / pages, size / 1e6, flate, flateSize / 1e6);
        // The start-up time is subtracted before dividing: 1.2 s less a start of 0.2 s over 100
        // pages gives 10 ms per page. The start was measured on one page, so that page's own work
        // is taken off too.
        if (img2pdf)
            std::printf("%.3f s | %.2f |\n", peer - start, (peer - start) * 1000 / pages);
        else
            std::printf("n/a | n/a |\n");
    }
    fs::remove_all(dir);
    return 0;
}
