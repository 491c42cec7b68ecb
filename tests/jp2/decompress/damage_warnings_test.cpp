// Damage a decode passes over is told once, through the warning callback,
// and the picture stays what the data gives: a JP2 whose codestream lost its
// end marker (its last byte cut), and a two-layer codestream whose layer-1
// packet headers were written with Lblock started again at 3 for every
// code-block, so that read as the standard says they contradict themselves.
// Their sound twins, made by OpenJPEG, say nothing. How each file was made is
// in tests/data/shapes/README.md.
#include <algorithm>
#include <string>
#include <vector>

#include "byte_source.h"
#include "jp2/jp2.h"
#include "test_support.h"

namespace damage_warnings_test {
namespace {

using Bytes = std::vector<unsigned char>;

struct Decoded {
    long status = 0;
    std::vector<std::string> warnings;
    std::vector<long> statuses;
    unsigned sampleBytes = 1;
    Bytes samples;  // every line's samples, in the order they came
};

void heard(const char* text, long status, void* param) {
    auto* d = static_cast<Decoded*>(param);
    d->warnings.emplace_back(text);
    d->statuses.push_back(status);
}

long kept(const unsigned char* samples, uint16_t, uint64_t, uint64_t, uint64_t count, void* param) {
    auto* d = static_cast<Decoded*>(param);
    d->samples.insert(d->samples.end(), samples, samples + count * d->sampleBytes);
    return 0;
}

Bytes shape(const std::string& name) {
    const Bytes file = paperon::test::readFile(paperon::test::testdata("shapes") / name);
    EXPECT_FALSE(file.empty()) << name;
    return file;
}

Decoded decode(const Bytes& file) {
    Decoded d;
    paperon::test::ByteSource input(file);
    JP2_Decompress_Handle h = nullptr;
    d.status = JP2_Decompress_Start(&h, nullptr, nullptr, nullptr, nullptr,
                                    paperon::test::ByteSource::read, &input);
    if (d.status != JP2_OK) return d;
    JP2_Property_Value depth = 0;
    JP2_Decompress_GetProp(h, JP2_PROP_BIT_DEPTH, &depth, 0, 0);
    d.sampleBytes = depth <= 8 ? 1 : depth <= 16 ? 2 : 4;
    const auto value = [](auto* p) { return reinterpret_cast<JP2_Property_Value>(p); };
    JP2_Decompress_SetProp(h, JP2_PROP_WARNING_CALLBACK, value(&heard));
    JP2_Decompress_SetProp(h, JP2_PROP_MESSAGE_PARAM, value(&d));
    JP2_Decompress_SetProp(h, JP2_PROP_DECODED_LINE_CALLBACK, value(&kept));
    JP2_Decompress_SetProp(h, JP2_PROP_DECODED_LINE_PARAM, value(&d));
    d.status = JP2_Decompress_Image(h);
    JP2_Decompress_End(h);
    return d;
}

TEST(DamageWarnings, EachDamageIsToldOnceAndItsSoundTwinNotAtAll) {
    const struct {
        const char* file;
        const char* said;  // null: no warning
        long status;
    } rows[] = {
        {"last-byte-intact.jp2", nullptr, 0},
        {"last-byte-missing.jp2",
         "the codestream ends at byte 17244, after a whole tile-part, without its end marker "
         "(EOC)",
         JP2_ERR_DATA_ENDED},
        {"lblock-conforming.j2k", nullptr, 0},
        // Layer 1 read with the Lblock layer 0 left: a block claims passes
        // for planes it has not, and the headers stop short of the data.
        {"lblock-restarted-each-layer.j2k",
         "tile 0: the packet headers are inconsistent: code-block 0 of band 2, component 1, "
         "resolution 3, precinct 0, layer 1 (header at byte 14555): 45 coding passes where its "
         "bit-planes allow 25; the tile-part at byte 147 ends 16047 bytes past its packets",
         JP2_ERR_MALFORMED},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const Decoded d = decode(shape(row.file));
        EXPECT_EQ(JP2_OK, d.status);
        if (!row.said) {
            EXPECT_TRUE(d.warnings.empty()) << d.warnings[0];
            continue;
        }
        EXPECT_EQ(1u, d.warnings.size());
        if (d.warnings.empty()) continue;
        EXPECT_EQ(row.said, d.warnings[0]);
        EXPECT_EQ(row.status, d.statuses[0]);
    }
}

// Only the marker is missing: every sample is the intact file's.
TEST(DamageWarnings, ACodestreamWithoutItsEndMarkerDecodesWhole) {
    const Decoded cut = decode(shape("last-byte-missing.jp2"));
    const Decoded whole = decode(shape("last-byte-intact.jp2"));
    ASSERT_EQ(size_t{120} * 120 * 3, whole.samples.size());
    EXPECT_TRUE(cut.samples == whole.samples);
}

// A tile-part whose Psot is 0 runs to the end marker, so the marker is
// looked for where its last packet ends: the sound codestream with its one
// tile-part's Psot set to 0, then without the marker's last byte or both.
TEST(DamageWarnings, ATilePartOfPsotZeroIsFollowedByTheEndMarker) {
    const Bytes sound = shape("lblock-conforming.j2k");
    ASSERT_GT(sound.size(), 30000u);
    const size_t sot = 147;  // its one tile-part
    ASSERT_EQ(0xFF, sound[sot]);
    ASSERT_EQ(0x90, sound[sot + 1]);
    Bytes runs = sound;
    std::fill(runs.begin() + sot + 6, runs.begin() + sot + 10, 0);  // Psot
    const std::string cut = "the codestream ends at byte ";
    const struct {
        size_t dropped;
        std::string said;
    } rows[] = {
        {0, ""},
        {1, cut + std::to_string(sound.size() - 1) + ", after a whole tile-part"},
        {2, cut + std::to_string(sound.size() - 2) + ", after a whole tile-part"},
    };
    const Decoded whole = decode(sound);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.dropped);
        const Decoded d = decode(Bytes(runs.begin(), runs.end() - static_cast<long>(row.dropped)));
        EXPECT_EQ(JP2_OK, d.status);
        EXPECT_TRUE(d.samples == whole.samples);
        EXPECT_EQ(row.said.empty() ? 0u : 1u, d.warnings.size());
        if (!row.said.empty() && !d.warnings.empty())
            EXPECT_EQ(0u, d.warnings[0].find(row.said)) << d.warnings[0];
    }
}

}  // namespace
}  // namespace damage_warnings_test
