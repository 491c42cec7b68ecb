// Inputs the JPEG 2000 fuzz targets found (tests/fixtures/jp2-fuzz, one
// README line each), run through the public decompressor as the targets run
// them and under the same limits: every metadata getter, then the whole
// image and a reduced one. Each must end in its expected status without a
// crash, a leak or undefined behaviour (the suite runs under the sanitizers).
#include <filesystem>
#include <set>
#include <string>

#include "byte_source.h"
#include "jp2/jp2.h"
#include "jp2_fuzz_limits.h"
#include "test_support.h"

namespace fuzz_regression_test {
namespace {

using Bytes = std::vector<unsigned char>;

long ignoreLine(const unsigned char*, uint16_t, uint64_t, uint64_t, uint64_t, void*) { return 0; }

struct Outcome {
    long start = 0, decode = 0, reduced = 0;
};

void askMetadata(JP2_Decompress_Handle h) {
    const unsigned char* data = nullptr;
    uint64_t count = 0, length = 0;
    if (JP2_Decompress_GetXML_Num(h, &count) == 0)
        for (uint64_t i = 0; i < count && i < 16; ++i)
            JP2_Decompress_GetXML_Data(h, i, &data, &length);
    if (JP2_Decompress_GetUUID_Num(h, &count) == 0)
        for (uint64_t i = 0; i < count && i < 16; ++i)
            JP2_Decompress_GetUUID_Data(h, i, &data, &length);
    const int64_t* specs = nullptr;
    if (JP2_Decompress_GetColorSpec(h, &count, &specs) == 0)
        for (uint64_t i = 0; i < count && i < 16; ++i) JP2_Decompress_SetColorSpec(h, i);
    const JP2_Palette_S* palette = nullptr;
    JP2_Decompress_GetPalette(h, &palette);
    const JP2_Channel_Def_S* definitions = nullptr;
    JP2_Decompress_GetChannelDefs(h, &definitions, &count);
}

Outcome run(const Bytes& file) {
    const JP2_Limits_S limits = paperon::fuzz::jp2FuzzLimits();
    Outcome o;
    JP2_Decompress_Handle h = nullptr;
    paperon::test::ByteSource fileSource(file);
    o.start = JP2_Decompress_StartWithLimits(&h, nullptr, nullptr, nullptr, nullptr,
                                             paperon::test::ByteSource::read, &fileSource, &limits);
    if (o.start != 0) return o;
    askMetadata(h);
    JP2_Decompress_SetProp(h, JP2_PROP_DECODED_LINE_CALLBACK,
                           reinterpret_cast<JP2_Property_Value>(&ignoreLine));
    o.decode = JP2_Decompress_Image(h);
    o.reduced = JP2_Decompress_SetProp(h, JP2_PROP_REDUCE, 4);
    if (o.reduced == 0) o.reduced = JP2_Decompress_Image(h);
    EXPECT_EQ(0, JP2_Decompress_End(h));
    return o;
}

std::filesystem::path fixtures() { return paperon::test::fixtures("jp2-fuzz"); }

TEST(Jp2FuzzRegression, FoundInputsEndInTheirStatus) {
    const struct {
        const char* file;
        long start, decode, reduced;
    } rows[] = {
        // 884 bytes declaring a 50M x 49 image in tiles 16M samples wide.
        {"huge-tiling.j2k", JP2_ERR_DECODE_LIMIT, 0, 0},
    };
    std::set<std::string> listed;
    for (const auto& r : rows) {
        listed.insert(r.file);
        const Outcome o = run(paperon::test::readFile(fixtures() / r.file));
        EXPECT_EQ(r.start, o.start) << r.file;
        EXPECT_EQ(r.decode, o.decode) << r.file;
        EXPECT_EQ(r.reduced, o.reduced) << r.file;
    }
    // Every kept input is in the table.
    for (const auto& entry : std::filesystem::directory_iterator(fixtures())) {
        if (entry.path().filename() != "README.md") {
            EXPECT_TRUE(listed.count(entry.path().filename().string())) << entry.path();
        }
    }
}

// Under the default limits too: its lines of 50M samples are refused at the
// header instead of decoding for minutes through gigabytes of strips.
TEST(Jp2FuzzRegression, HugeTilingIsRefusedUnderTheDefaults) {
    const Bytes file = paperon::test::readFile(fixtures() / "huge-tiling.j2k");
    JP2_Decompress_Handle h = nullptr;
    paperon::test::ByteSource source(file);
    EXPECT_EQ(JP2_ERR_DECODE_LIMIT, JP2_Decompress_Start(&h, nullptr, nullptr, nullptr, nullptr,
                                                         paperon::test::ByteSource::read, &source));
    EXPECT_EQ(nullptr, h);
    JP2_Transcode_Handle t = nullptr;
    paperon::test::ByteSource again(file);
    EXPECT_EQ(JP2_ERR_DECODE_LIMIT, JP2_Transcode_Start(&t, nullptr, nullptr, nullptr, nullptr,
                                                        paperon::test::ByteSource::read, &again));
    // The transcoder hands out a handle that holds the refusal.
    if (t) {
        EXPECT_EQ(0, JP2_Transcode_End(t));
    }
}

}  // namespace
}  // namespace fuzz_regression_test
