// The metadata getters over many boxes behind the codestream: every one is
// indexed and handed out (their time, linear in the count, is measured in
// bench/jp2_boxes_bench.cpp), and the IPTC getters, which search the UUID
// boxes for theirs, hand out the same boxes asked in any order. The files are
// last-byte-intact.jp2 (tests/data/shapes, from OpenJPEG; its codestream box
// has a length) with boxes appended.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byte_source.h"
#include "jp2/jp2.h"
#include "test_support.h"

namespace boxes_behind_codestream_test {
namespace {

using Bytes = std::vector<unsigned char>;

const Bytes kIptc = {0x33, 0xC7, 0xA4, 0xD2, 0xB8, 0x1D, 0x47, 0x23,
                     0xA0, 0xBA, 0xF1, 0xA3, 0xE0, 0x97, 0xAD, 0x38};
const Bytes kOther(16, 0x5A);

void append(Bytes* file, const char* type, const Bytes& head, const std::string& text) {
    const size_t length = 8 + head.size() + text.size();
    for (int i = 3; i >= 0; --i) file->push_back(static_cast<unsigned char>(length >> (8 * i)));
    file->insert(file->end(), type, type + 4);
    file->insert(file->end(), head.begin(), head.end());
    file->insert(file->end(), text.begin(), text.end());
}

struct Opened {
    paperon::test::ByteSource source;
    JP2_Decompress_Handle h = nullptr;
    explicit Opened(Bytes file) : source(std::move(file)) {
        EXPECT_EQ(0, JP2_Decompress_Start(&h, nullptr, nullptr, nullptr, nullptr,
                                          paperon::test::ByteSource::read, &source));
    }
    ~Opened() { JP2_Decompress_End(h); }
    template <typename Get>
    std::string text(Get get, uint64_t index) {
        const unsigned char* data = nullptr;
        uint64_t length = 0;
        const long status = get(h, index, &data, &length);
        if (status != 0) return "status " + std::to_string(status);
        return std::string(reinterpret_cast<const char*>(data), length);
    }
};

Bytes sound() {
    return paperon::test::readFile(paperon::test::testdata("shapes/last-byte-intact.jp2"));
}

TEST(BoxesBehindCodestream, EveryOneOfManyIsIndexed) {
    constexpr uint64_t kCount = 40000;
    Bytes file = sound();
    for (uint64_t i = 0; i < kCount; ++i)
        append(&file, "xml ", {}, "<b n='" + std::to_string(i) + "'/>");
    Opened o(file);
    uint64_t count = 0;
    ASSERT_EQ(0, JP2_Decompress_GetXML_Num(o.h, &count));
    EXPECT_EQ(kCount, count);
    for (uint64_t i : {uint64_t{0}, kCount / 2, kCount - 1})
        EXPECT_EQ("<b n='" + std::to_string(i) + "'/>", o.text(JP2_Decompress_GetXML_Data, i));
    EXPECT_EQ("status " + std::to_string(JP2_ERR_METADATA_INDEX),
              o.text(JP2_Decompress_GetXML_Data, kCount));
}

TEST(BoxesBehindCodestream, IptcBoxesAskedInAnyOrder) {
    Bytes file = sound();
    append(&file, "uuid", kOther, "not 0");
    append(&file, "uuid", kIptc, "iptc 0");
    append(&file, "uuid", kOther, "not 1");
    append(&file, "xml ", {}, "<x/>");
    append(&file, "uuid", kIptc, "iptc 1");
    append(&file, "uuid", kIptc, "iptc 2");
    append(&file, "uuid", kOther, "not 2");
    Opened o(file);
    uint64_t count = 0, uuids = 0;
    ASSERT_EQ(0, JP2_Decompress_GetIPTC_Num(o.h, &count));
    ASSERT_EQ(0, JP2_Decompress_GetUUID_Num(o.h, &uuids));
    EXPECT_EQ(3u, count);
    EXPECT_EQ(6u, uuids);
    const std::string none = "status " + std::to_string(JP2_ERR_METADATA_INDEX);
    // In order, again, backwards, skipping, past the end and back.
    const std::pair<uint64_t, std::string> asked[] = {
        {0, "iptc 0"}, {1, "iptc 1"}, {2, "iptc 2"}, {2, "iptc 2"}, {1, "iptc 1"},
        {0, "iptc 0"}, {2, "iptc 2"}, {3, none},     {0, "iptc 0"}, {9, none}};
    for (const auto& [index, want] : asked)
        EXPECT_EQ(want, o.text(JP2_Decompress_GetIPTC_Data, index)) << "index " << index;
    EXPECT_EQ("not 2", o.text(JP2_Decompress_GetUUID_Data, 5));
}

}  // namespace
}  // namespace boxes_behind_codestream_test
