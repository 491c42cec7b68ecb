// Damaged JPEG 2000 files through the library and the command line: each
// failure returns its status and hands the message callback one text that
// says what in the codestream or boxes is wrong and where; `paperon jp2
// decode` and `paperon jp2 transcode` print that text in one line naming the
// file, before any status.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "jp2/jp2.h"
#include "test_support.h"

namespace failure_messages_test {
namespace {

using paperon::test::hasTool;
using paperon::test::readFile;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;
using paperon::test::writeFile;
using Bytes = std::vector<unsigned char>;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

size_t readBytes(unsigned char* buffer, uint64_t offset, size_t length, void* param) {
    const auto& data = *static_cast<const Bytes*>(param);
    if (offset >= data.size()) return 0;
    const size_t n = std::min<size_t>(length, data.size() - static_cast<size_t>(offset));
    std::memcpy(buffer, data.data() + offset, n);
    return n;
}

struct Heard {
    std::vector<std::string> texts;
    std::vector<long> statuses;
    static void take(const char* text, long status, void* param) {
        auto* h = static_cast<Heard*>(param);
        h->texts.push_back(text);
        h->statuses.push_back(status);
    }
};

// Starts a decompressor on `data` and decodes the whole image.
long decode(const Bytes& data, Heard* heard) {
    JP2_Decompress_Handle h = nullptr;
    long status =
        JP2_Decompress_StartHeard(&h, nullptr, nullptr, nullptr, nullptr, readBytes,
                                  const_cast<Bytes*>(&data), nullptr, &Heard::take, heard);
    if (status != 0) return status;
    JP2_Decompress_SetProp(
        h, JP2_PROP_DECODED_LINE_CALLBACK,
        reinterpret_cast<JP2_Property_Value>(+[](const unsigned char*, uint16_t, uint64_t, uint64_t,
                                                 uint64_t, void*) -> long { return 0; }));
    status = JP2_Decompress_Image(h);
    JP2_Decompress_End(h);
    return status;
}

// The position of the first `a b` pair at or after `from`.
size_t find(const Bytes& data, unsigned char a, unsigned char b, size_t from = 0) {
    for (size_t i = from; i + 1 < data.size(); ++i)
        if (data[i] == a && data[i + 1] == b) return i;
    return std::string::npos;
}

size_t findBox(const Bytes& data, const char* type) {
    for (size_t i = 4; i + 4 <= data.size(); ++i)
        if (std::memcmp(&data[i], type, 4) == 0) return i - 4;
    return std::string::npos;
}

struct Case {
    const char* name;
    const char* file;  // "j2k": conformance p0_01; "jp2", "tlm": opj_compress's files
    void (*damage)(Bytes&);
    long status;
    const char* reason;  // words the codec's text holds
};

// p0_01.j2k: SIZ at byte 2 (Lsiz at 4, Csiz at 40, XRsiz at 43), QCD at 45
// (Sqcd at 49), COD at 60 (progression order at 65), SOT at 74 (Isot at 78).
const Case kCases[] = {
    {"marker length", "j2k", [](Bytes& d) { d[4] = d[5] = 0x77; }, JP2_ERR_MALFORMED,
     "SIZ marker segment at byte 2: Lsiz is 30583, but 1 components (Csiz) need 41"},
    {"SIZ component count", "j2k", [](Bytes& d) { d[40] = d[41] = 0; }, JP2_ERR_COMPONENT_COUNT,
     "SIZ (Csiz, at byte 40) gives 0 components"},
    {"SIZ sampling step", "j2k", [](Bytes& d) { d[43] = 0; }, JP2_ERR_ZERO_SUBSAMPLING,
     "component 0 has XRsiz 0 and YRsiz 1"},
    {"COD progression order", "j2k", [](Bytes& d) { d[65] = 9; }, JP2_ERR_MALFORMED,
     "COD marker segment at byte 60: progression order 9"},
    {"QCD style", "j2k", [](Bytes& d) { d[49] = 0x47; }, JP2_ERR_MALFORMED,
     "QCD marker segment at byte 45: quantisation style 7"},
    {"tile index", "j2k", [](Bytes& d) { d[78] = 0, d[79] = 5; }, JP2_ERR_MALFORMED,
     "SOT marker segment at byte 74: Isot is 5, but the image has 1 tiles"},
    {"cut stream", "j2k", [](Bytes& d) { d.resize(30); }, JP2_ERR_SHORT_READ,
     "the data ends before byte 42"},
    {"cut inside the main header", "j2k", [](Bytes& d) { d.resize(70); }, JP2_ERR_DATA_ENDED,
     "COD marker segment at byte 60"},
    {"box length", "jp2",
     [](Bytes& d) {
         const size_t colr = findBox(d, "colr");
         d[colr + 2] = 0x7F;
     },
     JP2_ERR_SIGNATURE, "'colr' box at byte"},
    {"file type brand", "jp2",
     [](Bytes& d) {
         const size_t ftyp = findBox(d, "ftyp");
         std::memset(&d[ftyp + 8], 'x', 12);  // brand, version and the one compatible brand
     },
     JP2_ERR_WRAPPER, "lists neither 'jp2 ' nor 'jpx '"},
    {"image header size", "jp2",
     [](Bytes& d) {
         const size_t ihdr = findBox(d, "ihdr");
         d[ihdr + 11] ^= 1;  // the low byte of the height
     },
     JP2_ERR_HEADER_MISMATCH, "the image header box ('ihdr') gives"},
    {"ICC profile", "jp2",
     [](Bytes& d) {
         // The colour specification becomes an ICC profile without the signature 'acsp'.
         Bytes profile(132, 0);
         profile[3] = 132;
         std::memcpy(&profile[16], "RGB XYZ ", 8);
         std::memcpy(&profile[36], "xxxx", 4);
         const size_t colr = findBox(d, "colr"), jp2h = findBox(d, "jp2h");
         const size_t old = d[colr + 3];  // a method-1 box: 15 bytes
         Bytes box = {0, 0, 0, static_cast<unsigned char>(11 + profile.size()), 'c', 'o', 'l', 'r',
                      2, 0, 0};
         box.insert(box.end(), profile.begin(), profile.end());
         d.erase(d.begin() + static_cast<long>(colr), d.begin() + static_cast<long>(colr + old));
         d.insert(d.begin() + static_cast<long>(colr), box.begin(), box.end());
         d[jp2h + 3] = static_cast<unsigned char>(d[jp2h + 3] + box.size() - old);
     },
     JP2_ERR_ICC, "'colr' box at byte 62, in the JP2 header box: the ICC profile"},
    {"TLM field", "tlm",
     [](Bytes& d) {
         const size_t tlm = find(d, 0xFF, 0x55);
         d[tlm + 5] = 0x30;  // Stlm: tile indices of 3 bytes
     },
     JP2_ERR_MALFORMED, "TLM marker segment at byte"},
    {"packet beyond its tile-part", "jp2",
     [](Bytes& d) {
         // A Psot shorter than the tile-part: its packets run past the end.
         const size_t sot = find(d, 0xFF, 0x90, findBox(d, "jp2c"));
         d[sot + 6] = d[sot + 7] = 0, d[sot + 8] = 0, d[sot + 9] = 40;
     },
     JP2_ERR_ZERO_STEP, "past the end of its tile-part"},
};

class FailureMessages : public ::testing::Test {
  protected:
    void SetUp() override {
        j2k = readFile(paperon::test::testdata("jpeg2000-conformance/input/p0_01.j2k").string());
        ASSERT_FALSE(j2k.empty());
        if (!hasTool("opj_compress")) GTEST_SKIP() << "opj_compress comes from install-deps.sh";
        std::string head = "P6\n40 24\n255\n";
        Bytes ppm(head.begin(), head.end());
        for (unsigned i = 0; i < 40 * 24 * 3; ++i) ppm.push_back(static_cast<unsigned char>(i * 5));
        writeFile(dir.file("in.ppm"), ppm);
        auto made =
            runCommand("opj_compress -n 3 -i " + dir.file("in.ppm") + " -o " + dir.file("o.jp2"));
        ASSERT_EQ(0, made.exitCode) << made.output;
        jp2 = readFile(dir.file("o.jp2"));
        made = runCommand("opj_compress -n 3 -TLM -t 16,16 -i " + dir.file("in.ppm") + " -o " +
                          dir.file("t.j2k"));
        ASSERT_EQ(0, made.exitCode) << made.output;
        tlm = readFile(dir.file("t.j2k"));
    }
    const Bytes& of(const char* kind) const {
        const std::string k = kind;
        return k == "j2k" ? j2k : k == "jp2" ? jp2 : tlm;
    }
    ScopedTempDir dir;
    Bytes j2k, jp2, tlm;
};

TEST_F(FailureMessages, EachDamageGivesItsStatusAndOneReason) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Bytes data = of(c.file);
        c.damage(data);
        Heard heard;
        EXPECT_EQ(c.status, decode(data, &heard));
        ASSERT_EQ(1u, heard.texts.size());
        EXPECT_EQ(c.status, heard.statuses[0]);
        EXPECT_NE(std::string::npos, heard.texts[0].find(c.reason)) << heard.texts[0];
    }
}

TEST_F(FailureMessages, TheCommandLineNamesTheFileAndTheCodecsReason) {
    const std::string tool = paperon::test::toolPath();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Bytes data = of(c.file);
        c.damage(data);
        const std::string in = dir.file(std::string("damaged.") + c.file);
        writeFile(in, data);
        auto run = runCommand(tool + " jp2 decode " + in + " " + dir.file("out.png"));
        const std::string name = c.name;
        // A broken RGB profile leaves RGB samples, which jp2 decode writes
        // unconverted, saying why in a warning.
        const bool warned = name == "ICC profile";
        EXPECT_EQ(warned, run.exitCode == 0);
        const auto lines = linesOf(run.output);
        ASSERT_EQ(warned ? 2u : 1u, lines.size()) << run.output;
        const std::string& line = lines[0];
        EXPECT_EQ(0u, line.find(warned ? "paperon: warning: " : "paperon: ")) << line;
        EXPECT_NE(std::string::npos, line.find(in)) << line;
        const size_t reason = line.find(c.reason);
        const size_t status = line.find("(status " + std::to_string(c.status) + ")");
        EXPECT_NE(std::string::npos, reason) << line;
        EXPECT_NE(std::string::npos, status) << line;
        EXPECT_LT(reason, status) << line;
        // The transcoder reads the same headers at its start (TLM lengths it
        // does not need, tile-parts later).
        if (name == "tile index" || name == "packet beyond its tile-part" || name == "TLM field")
            continue;
        run = runCommand(tool + " jp2 transcode " + in + " " + dir.file("out.j2k"));
        EXPECT_NE(0, run.exitCode);
        const auto rewritten = linesOf(run.output);
        ASSERT_EQ(1u, rewritten.size()) << run.output;
        EXPECT_NE(std::string::npos, rewritten[0].find(in)) << rewritten[0];
        EXPECT_NE(std::string::npos, rewritten[0].find(c.reason)) << rewritten[0];
    }
}

// Once the codec has said why, the transcoder's refusal and a later call on
// a sound file say nothing more: one text per failing call, none on success.
TEST_F(FailureMessages, TheTranscoderIsHeardAndSuccessIsSilent) {
    Bytes damaged = j2k;
    damaged[65] = 9;
    Heard heard;
    JP2_Transcode_Handle t = nullptr;
    EXPECT_EQ(JP2_ERR_MALFORMED,
              JP2_Transcode_StartHeard(&t, nullptr, nullptr, nullptr, nullptr, readBytes, &damaged,
                                       nullptr, &Heard::take, &heard));
    if (t) JP2_Transcode_End(t);
    ASSERT_EQ(1u, heard.texts.size());
    EXPECT_NE(std::string::npos, heard.texts[0].find("progression order 9")) << heard.texts[0];

    Heard quiet;
    EXPECT_EQ(0, decode(j2k, &quiet));
    JP2_Decompress_Handle d = nullptr;
    ASSERT_EQ(0, JP2_Decompress_StartHeard(&d, nullptr, nullptr, nullptr, nullptr, readBytes, &j2k,
                                           nullptr, &Heard::take, &quiet));
    // A caller's own mistake has its status and no text.
    EXPECT_EQ(JP2_ERR_UNKNOWN_PROPERTY, JP2_Decompress_SetProp(d, 9999, 0));
    JP2_Decompress_End(d);
    EXPECT_TRUE(quiet.texts.empty());
}

// The compressor takes the callback as a property, like its other callbacks.
TEST(FailureMessagesCompressor, TakesTheMessageCallbackAsAProperty) {
    JP2_Compress_Handle h = nullptr;
    ASSERT_EQ(0, JP2_Compress_Start(&h, nullptr, nullptr, nullptr, nullptr, 1));
    Heard heard;
    EXPECT_EQ(0, JP2_Compress_SetProp(h, JP2_PROP_MESSAGE_PARAM,
                                      reinterpret_cast<JP2_Property_Value>(&heard), -1, -1));
    EXPECT_EQ(0, JP2_Compress_SetProp(h, JP2_PROP_MESSAGE_CALLBACK,
                                      reinterpret_cast<JP2_Property_Value>(&Heard::take), 3, 7));
    EXPECT_EQ(JP2_ERR_COMPONENT_INDEX, JP2_Compress_SetProp(h, JP2_PROP_WIDTH, 8, -1, 4));
    JP2_Compress_End(h);
    EXPECT_TRUE(heard.texts.empty());
}

}  // namespace
}  // namespace failure_messages_test
