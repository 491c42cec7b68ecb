// Test-side helpers of the encoder suites: coding a bitmap through the
// public compression functions, the CCITT test pages, and libtiff's group 4
// bits of a page.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "generic_test_coder.h"
#include "jbig2/jbig2.h"

namespace jbig2test {

// `status` keeps the earliest failure and is 0 when every checked call succeeded. `bytes` stays
// empty if coding fails before the export; if the export itself fails, it holds whatever the sink
// had received by then.
struct Encoded {
    long status = 0;  // first failing call
    Bytes bytes;
};

using Properties = std::vector<std::pair<unsigned long, unsigned long>>;

// Codes the bitmap row by row and exports the document in the given format.
inline Encoded encodeWithApi(const Bitmap& bitmap, const Properties& properties,
                             unsigned long format, Messages* messages = nullptr) {
    // The handle and the document get this object's address as their allocator data, so it has to
    // outlive both.
    CountingAllocator allocator;
    Encoded out;
    JB2_Handle_Compress handle = nullptr;
    out.status =
        JB2_Compress_Start(&handle, CountingAllocator::alloc, &allocator, CountingAllocator::free,
                           &allocator, messages ? Messages::callback : nullptr, messages);
    if (out.status != 0) return out;
    JB2_Compress_Set_Property(handle, JB2_PROP_COMPRESS_WIDTH, bitmap.width);
    JB2_Compress_Set_Property(handle, JB2_PROP_COMPRESS_HEIGHT, bitmap.height);
    JB2_Compress_Set_Property(handle, JB2_PROP_COMPRESS_SYMBOL_MATCHING, 0);
    // The caller's properties go in after the defaults above, so a key given in both places is set
    // last to the caller's value.
    for (const auto& [key, value] : properties) {
        out.status = JB2_Compress_Set_Property(handle, key, value);
        if (out.status != 0) break;
    }
    for (uint64_t y = 0; out.status == 0 && y < bitmap.height; ++y)
        out.status = JB2_Compress_Line(handle, bitmap.row(y));
    JB2_Handle_Document document = nullptr;
    // End is called even after a failure, so that the handle is still closed; the null pointer
    // then asks for no document. Its own result counts only if nothing failed earlier.
    long ended = JB2_Compress_End(&handle, out.status == 0 ? &document : nullptr);
    if (out.status == 0) out.status = ended;
    if (out.status == 0) {
        ByteSink sink;
        out.status = JB2_Document_Export_Document(document, ByteSink::write, &sink, format);
        out.bytes = sink.bytes;
    }
    // The document must end before the count below, or its blocks would be reported as leaks.
    if (document) JB2_Document_End(&document);
    EXPECT_EQ(0u, allocator.liveBlocks()) << "blocks left after the document ended";
    return out;
}

inline Bitmap fromPbm(const Pbm& pbm) {
    Bitmap b(pbm.width, pbm.height);
    b.rows = pbm.rows;
    return b;
}

inline void writePbmFile(const Bitmap& b, const std::string& path) {
    std::string header = "P4\n" + std::to_string(b.width) + " " + std::to_string(b.height) + "\n";
    Bytes file(header.begin(), header.end());
    // P4 data is rows padded to whole bytes, so the packed rows can follow the header unchanged.
    file.insert(file.end(), b.rows.begin(), b.rows.end());
    paperon::test::writeFile(path, file);
}

// Each call writes the same `page.pbm` in `dir`, replacing the page before it.
inline Bitmap ccittBitmap(int page, const paperon::test::ScopedTempDir& dir) {
    std::string jbg = "/usr/share/jbigkit-testdata/ccitt" + std::to_string(page) + ".jbg";
    auto result = paperon::test::runCommand("jbgtopbm " + jbg + " " + dir.file("page.pbm"));
    EXPECT_EQ(0, result.exitCode) << result.output;
    Pbm pbm;
    EXPECT_TRUE(parsePbm(paperon::test::readFile(dir.path() / "page.pbm"), &pbm));
    return fromPbm(pbm);
}

inline Bitmap cropBitmap(const Bitmap& page, uint64_t x0, uint64_t y0, uint64_t w, uint64_t h) {
    Bitmap out(w, h);
    // Only set pixels are copied, onto a bitmap that starts clear. With x0 = 8, column 3 of the
    // crop comes from column 11 of the page.
    for (uint64_t y = 0; y < h; ++y)
        for (uint64_t x = 0; x < w; ++x)
            if (page.get(static_cast<int64_t>(x0 + x), static_cast<int64_t>(y0 + y))) out.set(x, y);
    return out;
}

// libtiff's raw group 4 strip of the bitmap (ppm2tiff writes one strip,
// whose place tiffinfo reports).
inline Bytes libtiffGroupFour(const Bitmap& b, const paperon::test::ScopedTempDir& dir) {
    writePbmFile(b, dir.file("g4in.pbm"));
    // A million rows per strip exceeds the page height, which keeps the data in a single strip.
    auto made = paperon::test::runCommand("ppm2tiff -c g4 -r 1000000 " + dir.file("g4in.pbm") +
                                          " " + dir.file("g4.tif"));
    EXPECT_EQ(0, made.exitCode) << made.output;
    auto info = paperon::test::runCommand("tiffinfo -s " + dir.file("g4.tif"));
    unsigned long offset = 0, count = 0;
    // A report of "0: [ 8, 1200]" gives offset 8 and count 1200. Without such an entry the result
    // is empty.
    size_t at = info.output.find("0: [");
    if (at == std::string::npos ||
        std::sscanf(info.output.c_str() + at, "0: [ %lu, %lu]", &offset, &count) != 2)
        return {};
    Bytes tif = paperon::test::readFile(dir.path() / "g4.tif");
    // A strip may end exactly at the file's end: 8 + 1200 fits a file of 1208 bytes, but not one
    // of 1207.
    if (offset + count > tif.size()) return {};
    return Bytes(tif.begin() + static_cast<long>(offset),
                 tif.begin() + static_cast<long>(offset + count));
}

}  // namespace jbig2test
