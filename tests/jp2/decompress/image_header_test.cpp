// A JP2 file's image header box and its codestream must describe one image.
// The fixture wraps a 3 x 5 one-component codestream in a header claiming
// 3 x 65280; its variants patch the header's fields (height at byte 48,
// width at 52, component count at 56). A mismatch is refused at the start,
// before anything is sized from either; OpenJPEG refuses the size
// mismatches too and decodes the consistent file alike.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "byte_source.h"
#include "jp2/jp2.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr size_t kHeightAt = 48, kWidthAt = 52, kComponentsAt = 56;

Bytes fixture() {
    return paperon::test::readFile(
        paperon::test::fixtures("jp2-header/ihdr-taller-than-codestream.jp2"));
}

void put(Bytes* file, size_t at, uint32_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i)
        (*file)[at + i] = static_cast<unsigned char>(value >> (8 * (bytes - 1 - i)));
}

long startStatus(const Bytes& file) {
    JP2_Decompress_Handle h = nullptr;
    paperon::test::ByteSource source(file);
    long status = JP2_Decompress_Start(&h, nullptr, nullptr, nullptr, nullptr,
                                       paperon::test::ByteSource::read, &source);
    if (status == JP2_OK) {
        EXPECT_NE(nullptr, h);
        EXPECT_EQ(0, JP2_Decompress_End(h));
    } else {
        EXPECT_EQ(nullptr, h);
    }
    return status;
}

TEST(Jp2ImageHeader, HeaderAndCodestreamMustAgree) {
    struct Case {
        const char* name;
        uint32_t height, width, components;
        long status;
        bool peerRefuses;
    };
    const Case cases[] = {
        {"as in the fixture", 65280, 3, 1, JP2_ERR_HEADER_MISMATCH, true},
        {"consistent", 5, 3, 1, JP2_OK, false},
        {"one row fewer", 4, 3, 1, JP2_ERR_HEADER_MISMATCH, true},
        {"one column more", 5, 4, 1, JP2_ERR_HEADER_MISMATCH, true},
        // OpenJPEG takes the codestream's count here; three channels of a
        // one-component image cannot be delivered either way.
        {"three components", 5, 3, 3, JP2_ERR_HEADER_MISMATCH, false},
    };
    ASSERT_TRUE(paperon::test::hasTool("opj_decompress"));
    const auto dir = std::filesystem::temp_directory_path() /
                     ("paperon-jp2-header-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = fixture();
        put(&file, kHeightAt, c.height, 4);
        put(&file, kWidthAt, c.width, 4);
        put(&file, kComponentsAt, c.components, 2);
        EXPECT_EQ(c.status, startStatus(file));
        const auto in = dir / "in.jp2";
        paperon::test::writeFile(in, file);
        auto peer = paperon::test::runCommand("opj_decompress -quiet -i " + in.string() + " -o " +
                                              (dir / "out.pgm").string());
        EXPECT_EQ(c.peerRefuses, peer.exitCode != 0) << peer.output;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
