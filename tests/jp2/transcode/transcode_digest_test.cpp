// JP2_Transcode_Digest: a transcode's output sums up as its input does,
// reduced alike, in every order; a changed code-block byte changes the one
// resolution that holds it and no other.
#include <gtest/gtest.h>

#include <vector>

#include "transcode/transcode_test_support.h"

namespace {

using jp2tc::Bytes;

// Digest entries, one for a resolution of a tile-component, are gathered through the heard
// callback into a vector, and whole vectors are compared, so the order in which entries arrive
// counts as much as their values. For each file digests() runs one handle from start to end. One
// test sets an input's entries against those of its transcoded output; the other flips one bit and
// asks entry by entry which digests moved.
struct Entry {
    uint64_t tile;
    uint16_t component, resolution;
    uint64_t digest;
    bool operator==(const Entry&) const = default;
};

void heard(uint64_t tile, uint16_t component, uint16_t resolution, uint64_t digest, void* param) {
    static_cast<std::vector<Entry>*>(param)->push_back({tile, component, resolution, digest});
}

std::vector<Entry> digests(const Bytes& file, unsigned reduce = 0, long* status = nullptr) {
    std::vector<Entry> out;
    JP2_Transcode_Handle h = nullptr;
    paperon::test::ByteSource source(file);
    long s = JP2_Transcode_Start(&h, nullptr, nullptr, nullptr, nullptr,
                                 paperon::test::ByteSource::read, &source);
    // The property takes a factor, not a count of levels: reduce 1 passes 1 << 1 = 2, and 0 leaves
    // it unset.
    if (s == 0 && reduce > 0)
        s = JP2_Transcode_SetProp(h, JP2_PROP_REDUCE, JP2_Property_Value{1} << reduce, 0);
    if (s == 0) s = JP2_Transcode_Digest(h, &heard, &out);
    // A handle serves one pass: once the digest has succeeded, a second call on it must be
    // refused.
    if (s == 0) EXPECT_EQ(JP2_ERR_TRANSCODED, JP2_Transcode_Digest(h, &heard, &out));
    if (h) JP2_Transcode_End(h);
    if (status) *status = s;
    EXPECT_EQ(0, s);
    return out;
}

Bytes shape(const char* name) {
    return paperon::test::readFile(paperon::test::testdata(std::string("shapes/") + name));
}

TEST(TranscodeDigest, AnOutputSumsUpAsItsInputInEveryOrderAndReduction) {
    std::string log;
    const Bytes peer = jp2tc::peerEncode(jp2enc::makeImage(96, 64, 3),
                                         "-p RPCL -n 4 -r 20,10,1 -SOP -EPH -t 48,32 -TP R"
                                         " -c [32,32],[32,32],[32,32],[32,32]",
                                         "j2k", &log);
    ASSERT_FALSE(peer.empty()) << log;
    const std::pair<const char*, Bytes> inputs[] = {
        {"opj_compress", peer},
        {"marrin-two-layers.jp2", shape("marrin-two-layers.jp2")},
        {"p1_05",
         paperon::test::readFile(paperon::test::testdata("jpeg2000-conformance/input/p1_01.j2k"))},
    };
    for (const auto& [name, input] : inputs)
        for (unsigned reduce = 0; reduce <= 1; ++reduce) {
            // The input is reduced while it is digested, but the output was already reduced when
            // it was written, so digests() gets no reduce for the output below.
            const std::vector<Entry> expected = digests(input, reduce);
            ASSERT_FALSE(expected.empty()) << name;
            for (long order = 0; order <= 4; ++order) {
                std::vector<std::pair<long, long>> settings{{JP2_PROP_PROGRESSION, order}};
                if (reduce) settings.push_back({JP2_PROP_REDUCE, 2});
                const jp2tc::Transcoded t = jp2tc::transcode(input, jp2tc::props(settings));
                ASSERT_EQ(0, t.status) << name << " order " << order;
                EXPECT_EQ(expected, digests(t.out.bytes))
                    << name << " order " << order << " reduce " << reduce;
            }
        }
}

TEST(TranscodeDigest, ACodeBlockByteChangesOnlyItsResolution) {
    // One layer in LRCP: the last packet, of component 2 at the highest
    // resolution, ends the tile-part with its code-block bytes.
    jp2enc::Settings s;
    s.colourspace = JP2_COLOURSPACE_SRGB;
    s.props = {{JP2_PROP_LEVELS, 3}, {JP2_PROP_PROGRESSION, 0}};
    const Bytes sound = jp2enc::encode(jp2enc::makeImage(64, 48, 3), s).out.bytes;
    ASSERT_GT(sound.size(), 100u);
    Bytes changed = sound;
    // The last two bytes are the end marker, so in a stream of 1000 bytes this flips the low bit
    // of byte 997, the last of the packet data, and leaves the headers as they were.
    changed[changed.size() - 3] ^= 0x01;
    const std::vector<Entry> a = digests(sound), b = digests(changed);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(12u, a.size());  // 3 components of 4 resolutions
    for (size_t i = 0; i < a.size(); ++i) {
        // Checked both ways: the holder's digest must differ and the other eleven must not.
        const bool holder = a[i].component == 2 && a[i].resolution == 3;
        EXPECT_EQ(holder, a[i].digest != b[i].digest)
            << "component " << a[i].component << " resolution " << a[i].resolution;
    }
    long status = 0;
    JP2_Transcode_Handle h = nullptr;
    paperon::test::ByteSource source(sound);
    ASSERT_EQ(0, JP2_Transcode_Start(&h, nullptr, nullptr, nullptr, nullptr,
                                     paperon::test::ByteSource::read, &source));
    // A handle that started well must still turn down a null callback, and End releases it after
    // the refusal.
    status = JP2_Transcode_Digest(h, nullptr, nullptr);
    JP2_Transcode_End(h);
    EXPECT_EQ(JP2_ERR_NULL_ARGUMENT, status);
}

}  // namespace
