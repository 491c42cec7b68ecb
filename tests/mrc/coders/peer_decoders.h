// Independent decoders of what the layer coders write: libtiff around a bare
// T.6 strip, jbig2dec, opj_decompress, djpeg and zlib-flate. Each writes the
// bytes to a file in the test's folder and reads the peer's output back.
#pragma once

#include <tiffio.h>

#include <string>
#include <vector>

#include "coder_harness.h"

namespace coder_test {

// Decodes a bare T.6 strip through libtiff (the strip has no EOFB; libtiff
// stops at the row count).
inline Bitmap LibtiffDecodeG4(const std::vector<unsigned char>& strip, uint64_t width,
                              uint64_t height, const std::string& path) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));
    TIFFWriteRawStrip(tif, 0, const_cast<unsigned char*>(strip.data()),
                      static_cast<tmsize_t>(strip.size()));
    TIFFClose(tif);
    tif = TIFFOpen(path.c_str(), "r");
    Bitmap image(width, height);
    for (uint32_t y = 0; y < height; ++y)
        TIFFReadScanline(tif, image.bits.data() + y * image.rowBytes(), y, 0);
    TIFFClose(tif);
    return image;
}

// jbig2dec's page of a JBIG2 file, or of a PDF stream's segments (`embedded`).
inline Bitmap Jbig2dec(const std::vector<unsigned char>& data, bool embedded,
                       const paperon::test::ScopedTempDir& dir) {
    std::string in = dir.file("mask.jb2"), out = dir.file("mask.pbm");
    paperon::test::writeFile(in, data);
    auto run = paperon::test::runCommand(std::string("jbig2dec ") + (embedded ? "-e " : "") +
                                         "-t pbm -o '" + out + "' '" + in + "'");
    EXPECT_EQ(0, run.exitCode) << run.output;
    return run.exitCode == 0 ? ReadNetpbm(out) : Bitmap();
}

// opj_decompress's samples of a JPEG 2000 layer (PGM or PPM body); the
// extension ("j2k", "jp2", "jpx") tells it the form.
inline std::vector<unsigned char> OpjDecompress(const std::vector<unsigned char>& data,
                                                const std::string& extension, int components,
                                                const paperon::test::ScopedTempDir& dir) {
    std::string in = dir.file("layer." + extension);
    std::string out = dir.file(components == 1 ? "layer.pgm" : "layer.ppm");
    paperon::test::writeFile(in, data);
    auto run = paperon::test::runCommand("opj_decompress -quiet -i '" + in + "' -o '" + out + "'");
    EXPECT_EQ(0, run.exitCode) << run.output;
    if (run.exitCode != 0) return {};
    int found = 0;
    std::vector<unsigned char> samples = PnmSamples(out, &found);
    EXPECT_EQ(components, found);
    return samples;
}

// djpeg's samples of a JPEG (PNM body after the header), with its component count.
inline std::vector<unsigned char> Djpeg(const std::vector<unsigned char>& jpeg,
                                        const paperon::test::ScopedTempDir& dir, int* components) {
    std::string in = dir.file("layer.jpg"), out = dir.file("layer.pnm");
    paperon::test::writeFile(in, jpeg);
    auto run = paperon::test::runCommand("djpeg -pnm -outfile '" + out + "' '" + in + "'");
    EXPECT_EQ(0, run.exitCode) << run.output;
    if (run.exitCode != 0) return {};
    return PnmSamples(out, components);
}

// zlib-flate's view of a Flate layer.
inline std::vector<unsigned char> Inflate(const std::vector<unsigned char>& data,
                                          const paperon::test::ScopedTempDir& dir) {
    std::string in = dir.file("layer.zlib"), out = dir.file("layer.raw");
    paperon::test::writeFile(in, data);
    auto run = paperon::test::runCommand("zlib-flate -uncompress < '" + in + "' > '" + out + "'");
    EXPECT_EQ(0, run.exitCode) << run.output;
    return paperon::test::readFile(out);
}

}  // namespace coder_test
