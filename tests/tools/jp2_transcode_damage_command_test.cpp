// paperon jp2 transcode keeps the picture or says why not: inputs whose
// tile ends before its last packets are rewritten in every order to the
// picture opj_decompress and grk_decompress show of them; an input whose
// packet headers contradict themselves is refused in words; zero bytes a
// tile-part holds past its packets are left out with a warning, other bytes
// there refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace jp2_transcode_damage_command_test {
namespace {

using Bytes = std::vector<unsigned char>;
using paperon::test::readFile;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;
using paperon::test::writeFile;

const std::string kTool = paperon::test::toolPath();
const char* const kOrders[] = {"LRCP", "RLCP", "RPCL", "PCRL", "CPRL"};

Bytes shape(const std::string& name) { return readFile(paperon::test::testdata("shapes/" + name)); }

uint32_t get32(const Bytes& b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

void put32(Bytes* b, size_t at, uint32_t v) {
    for (unsigned i = 0; i < 4; ++i) (*b)[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

size_t find(const Bytes& b, std::initializer_list<unsigned char> what, size_t from = 0) {
    const Bytes w(what);
    auto at = std::search(b.begin() + static_cast<long>(from), b.end(), w.begin(), w.end());
    return at == b.end() ? std::string::npos : static_cast<size_t>(at - b.begin());
}

// The samples a peer decoder writes for `file` (raw planes); empty when it fails.
Bytes peer(const ScopedTempDir& dir, const std::string& tool, const std::string& file) {
    const std::string out = dir.file(tool + ".raw");
    std::filesystem::remove(out);
    auto run = runCommand(tool + " -i " + file + " -o " + out + " >/dev/null 2>&1");
    return run.exitCode == 0 ? readFile(out) : Bytes{};
}

// Transcodes `input` into every order and expects each output to decode in
// both peers as the input does.
void expectEveryOrderKeepsThePicture(const ScopedTempDir& dir, const std::string& input,
                                     const std::string& extension) {
    for (const char* tool : {"opj_decompress", "grk_decompress"}) {
        const Bytes expected = peer(dir, tool, input);
        ASSERT_FALSE(expected.empty()) << tool << " cannot decode " << input;
        for (const char* order : kOrders) {
            const std::string out = dir.file(std::string(order) + "." + extension);
            std::filesystem::remove(out);
            auto run = runCommand(kTool + " jp2 transcode " + input + " " + out +
                                  " --progression " + order + " 2>&1");
            ASSERT_EQ(0, run.exitCode) << order << ": " << run.output;
            EXPECT_EQ(expected, peer(dir, tool, out))
                << tool << " reads another picture of " << input << " in " << order;
        }
    }
}

// A file of another encoder whose tile holds only the first of its two
// layers: the second layer's packets are absent, which the output must
// state by empty packets wherever the new order puts them before others.
TEST(Jp2TranscodeDamage, ATileEndingBeforeItsLastLayerKeepsItsPictureInEveryOrder) {
    ScopedTempDir dir;
    writeFile(dir.file("marrin.jp2"), shape("marrin-two-layers.jp2"));
    expectEveryOrderKeepsThePicture(dir, dir.file("marrin.jp2"), "jp2");
}

// The same in another order: an opj_compress stream (RPCL, 3 layers,
// precincts, SOP markers) cut after two thirds of its packets, its Psot
// shortened and EOC put back.
TEST(Jp2TranscodeDamage, ATileCutAtAPacketKeepsItsPictureInEveryOrder) {
    ScopedTempDir dir;
    Bytes raw;
    for (unsigned c = 0; c < 3; ++c)
        for (unsigned y = 0; y < 64; ++y)
            for (unsigned x = 0; x < 96; ++x)
                raw.push_back(static_cast<unsigned char>(
                    (x * (c + 2) * 7 + y * (5 - c) * 3 + (x * y + c * 11) % 29 * 5 + c * 40) %
                    256));
    writeFile(dir.file("planes.raw"), raw);
    auto made =
        runCommand("opj_compress -i " + dir.file("planes.raw") + " -o " + dir.file("whole.j2k") +
                   " -F 96,64,3,8,u -p RPCL -n 4 -r 20,10,1 -SOP"
                   " -c [32,32],[32,32],[32,32],[32,32] 2>&1");
    ASSERT_EQ(0, made.exitCode) << made.output;
    const Bytes whole = readFile(dir.file("whole.j2k"));
    std::vector<size_t> sops;
    for (size_t at = find(whole, {0xFF, 0x91}); at != std::string::npos;
         at = find(whole, {0xFF, 0x91}, at + 1))
        sops.push_back(at);
    ASSERT_GT(sops.size(), 30u);
    const size_t sot = find(whole, {0xFF, 0x90});
    const size_t cut = sops[sops.size() * 2 / 3];
    Bytes input(whole.begin(), whole.begin() + static_cast<long>(cut));
    input.insert(input.end(), {0xFF, 0xD9});
    put32(&input, sot + 6, static_cast<uint32_t>(cut - sot));
    writeFile(dir.file("cut.j2k"), input);
    expectEveryOrderKeepsThePicture(dir, dir.file("cut.j2k"), "j2k");
}

// One packet header byte set to 0xFF: the headers from there on are read out
// of step (157 coding passes for a block of 34), and other readers part them
// otherwise; what a rewrite wrote of them OpenJPEG refused. The sound twin
// transcodes in every order.
TEST(Jp2TranscodeDamage, PacketHeadersThatContradictThemselvesAreRefusedInWords) {
    ScopedTempDir dir;
    writeFile(dir.file("damaged.j2k"), shape("lblock-conforming-byte335-ff.j2k"));
    for (const char* order : {"LRCP", "RPCL"}) {
        auto run = runCommand(kTool + " jp2 transcode " + dir.file("damaged.j2k") + " " +
                              dir.file("out.j2k") + " --progression " + order + " 2>&1");
        EXPECT_EQ(1, run.exitCode) << run.output;
        EXPECT_EQ("paperon: cannot transcode " + dir.file("damaged.j2k") +
                      ": the codestream is malformed or cannot be rewritten: tile 0: the packet "
                      "headers are inconsistent: code-block 0 of band 1, component 1, resolution "
                      "1, precinct 0, layer 0 (header at byte 330) has 157 coding passes where its "
                      "bit-planes allow 34; the packets cannot be told apart for sure: not "
                      "rewritten\n",
                  run.output);
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.j2k")));
    }
    // Byte 339 set to 0: no block gets too many passes, but the headers end
    // 29,488 bytes short of the tile-part, and what a rewrite wrote of them
    // OpenJPEG refused ("segment too long").
    Bytes cleared = shape("lblock-conforming.j2k");
    cleared[339] = 0;
    writeFile(dir.file("cleared.j2k"), cleared);
    auto run = runCommand(kTool + " jp2 transcode " + dir.file("cleared.j2k") + " " +
                          dir.file("out.j2k") + " 2>&1");
    EXPECT_EQ(1, run.exitCode) << run.output;
    EXPECT_EQ("paperon: cannot transcode " + dir.file("cleared.j2k") +
                  ": the codestream is malformed or cannot be rewritten: tile 0: the packet "
                  "headers are inconsistent: the tile-part at byte 147 ends 29488 bytes past its "
                  "packets, and byte 1227 is no padding; where its packets end is unsure: not "
                  "rewritten\n",
              run.output);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.j2k")));
    writeFile(dir.file("sound.j2k"), shape("lblock-conforming.j2k"));
    expectEveryOrderKeepsThePicture(dir, dir.file("sound.j2k"), "j2k");
}

// last-byte-intact.jp2 with 3,000 bytes after its last packet (Psot and the
// codestream box raised): zero bytes are padding, which the output leaves
// out and says so; other bytes are data the headers do not account for, and
// the input is refused.
TEST(Jp2TranscodeDamage, BytesPastTheLastPacketAreLeftOutWhenPaddingElseRefused) {
    ScopedTempDir dir;
    const Bytes sound = shape("last-byte-intact.jp2");
    writeFile(dir.file("sound.jp2"), sound);
    for (const unsigned char fill : {0x00, 0x5A}) {
        Bytes padded = sound;
        const size_t box = find(padded, {'j', 'p', '2', 'c'}) - 4;
        const size_t sot = find(padded, {0xFF, 0x90});
        put32(&padded, box, get32(padded, box) + 3000);
        put32(&padded, sot + 6, get32(padded, sot + 6) + 3000);
        padded.insert(padded.end() - 2, 3000, fill);
        writeFile(dir.file("padded.jp2"), padded);
        for (const char* order : {"LRCP", "CPRL"}) {
            std::filesystem::remove(dir.file("out.jp2"));
            auto run =
                runCommand("(" + kTool + " jp2 transcode " + dir.file("padded.jp2") + " " +
                           dir.file("out.jp2") + " --progression " + order + " 2>&1 >/dev/null)");
            if (fill == 0) {
                EXPECT_EQ(0, run.exitCode) << run.output;
                EXPECT_EQ("paperon: warning: " + dir.file("padded.jp2") +
                              ": tile 0: the tile-part at byte 210 ends 3000 zero bytes past its "
                              "packets; the output leaves them out\n",
                          run.output);
                EXPECT_EQ(peer(dir, "opj_decompress", dir.file("sound.jp2")),
                          peer(dir, "opj_decompress", dir.file("out.jp2")))
                    << order;
                EXPECT_EQ(sound.size(), readFile(dir.file("out.jp2")).size()) << order;
            } else {
                EXPECT_EQ(1, run.exitCode) << run.output;
                EXPECT_EQ("paperon: cannot transcode " + dir.file("padded.jp2") +
                              ": the codestream is malformed or cannot be rewritten: tile 0: the "
                              "packet headers are inconsistent: the tile-part at byte 210 ends "
                              "3000 bytes past its packets, and byte 17243 is no padding; where "
                              "its packets end is unsure: not rewritten\n",
                          run.output);
                EXPECT_FALSE(std::filesystem::exists(dir.file("out.jp2")));
            }
        }
    }
}

}  // namespace
}  // namespace jp2_transcode_damage_command_test
