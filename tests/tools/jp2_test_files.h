// JP2 files written by hand around codestreams from peers or from our own
// coder, and the comparison of our decode with opj_decompress's, for the
// `paperon jp2 decode` tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "test_support.h"

namespace paperon::test::jp2files {

using Bytes = std::vector<unsigned char>;

// A table of shapes judged against OpenJPEG; its tools come from the install
// script, so without them the table is skipped in words.
template <typename Row>
class OpenJpegTable : public ::testing::TestWithParam<Row> {
  protected:
    void SetUp() override {
        if (!hasTool("opj_compress") || !hasTool("opj_decompress"))
            GTEST_SKIP() << "OpenJPEG tools come from scripts/install-deps.sh";
    }
};

inline void put16(Bytes* b, unsigned v) {
    b->push_back(static_cast<unsigned char>(v >> 8));
    b->push_back(static_cast<unsigned char>(v));
}

inline void put32(Bytes* b, uint32_t v) {
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}

inline Bytes box(const char* type, const Bytes& payload) {
    Bytes b;
    put32(&b, static_cast<uint32_t>(8 + payload.size()));
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

inline Bytes colourEnumerated(uint32_t space) {
    Bytes p{1, 0, 0};
    put32(&p, space);
    return box("colr", p);
}

inline Bytes colourIcc(const Bytes& profile) {
    Bytes p{2, 0, 0};
    p.insert(p.end(), profile.begin(), profile.end());
    return box("colr", p);
}

// One (channel, type, association) triple per channel.
inline Bytes channelDefinitions(const std::vector<std::array<unsigned, 3>>& entries) {
    Bytes p;
    put16(&p, static_cast<unsigned>(entries.size()));
    for (const auto& e : entries)
        for (unsigned v : e) put16(&p, v);
    return box("cdef", p);
}

// Signature, file type, header boxes around an image header, codestream.
inline Bytes jp2File(unsigned width, unsigned height, unsigned components, unsigned char bpc,
                     const std::vector<Bytes>& headerBoxes, const Bytes& codestream) {
    Bytes ihdr;
    put32(&ihdr, height);
    put32(&ihdr, width);
    put16(&ihdr, components);
    ihdr.insert(ihdr.end(), {bpc, 7, 0, 0});
    Bytes header = box("ihdr", ihdr);
    for (const Bytes& b : headerBoxes) header.insert(header.end(), b.begin(), b.end());
    Bytes file = box("jP  ", {0x0D, 0x0A, 0x87, 0x0A});
    for (const Bytes& b : {box("ftyp", {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '}),
                           box("jp2h", header), box("jp2c", codestream)})
        file.insert(file.end(), b.begin(), b.end());
    return file;
}

struct Outcome {
    cv::Mat ours, peer;
    std::string output;  // ours, standard output and error
    int exitCode = 0;    // ours
};

// Decodes `file` with paperon and with opj_decompress; both PNGs read
// unchanged. `name` is the input's file name in `dir`.
inline Outcome decodeBoth(const ScopedTempDir& dir, const Bytes& file,
                          const std::string& name = "in.jp2") {
    writeFile(dir.file(name), file);
    Outcome o;
    auto ours =
        runCommand(toolPath() + " jp2 decode " + dir.file(name) + " " + dir.file("ours.png"));
    o.output = ours.output;
    o.exitCode = ours.exitCode;
    auto peer = runCommand("opj_decompress -i " + dir.file(name) + " -o " + dir.file("peer.png"));
    if (peer.exitCode == 0) o.peer = cv::imread(dir.file("peer.png"), cv::IMREAD_UNCHANGED);
    if (ours.exitCode == 0) o.ours = cv::imread(dir.file("ours.png"), cv::IMREAD_UNCHANGED);
    return o;
}

// The largest difference of any sample, or -1 when the pictures differ in shape.
inline double largestDifference(const cv::Mat& a, const cv::Mat& b) {
    if (a.empty() || a.size() != b.size() || a.type() != b.type()) return -1;
    cv::Mat d;
    cv::absdiff(a, b, d);
    double most = 0;
    cv::minMaxLoc(d.reshape(1), nullptr, &most);
    return most;
}

inline std::string shape(const cv::Mat& m) {
    if (m.empty()) return "none";
    return std::to_string(m.cols) + "x" + std::to_string(m.rows) + "x" +
           std::to_string(m.channels()) + (m.depth() == CV_16U ? " 16-bit" : " 8-bit");
}

}  // namespace paperon::test::jp2files
