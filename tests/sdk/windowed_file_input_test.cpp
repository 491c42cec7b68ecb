// The windowed input of loaded documents reads what the file holds for every
// position and length the engine asks, inside the window, across it, past
// the end and larger than it, as the file stream it replaces did.
#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "WindowedFileInput.h"
#include "sdk/detail/EngineCallbacks.h"
#include "test_support.h"

namespace Kelvane::Mobile::detail {
namespace windowed_input {

using paperon::test::ScopedTempDir;

constexpr size_t kSize = 3 * WindowedFileBuffer::kWindowBytes + 1234;

std::vector<unsigned char> fileBytes() {
    std::vector<unsigned char> bytes(kSize);
    std::mt19937 random(7);
    for (auto& byte : bytes) byte = static_cast<unsigned char>(random());
    return bytes;
}

// What a read of count bytes at position must give.
std::vector<unsigned char> expected(std::vector<unsigned char> const& bytes, uint64_t position,
                                    uint64_t count) {
    if (position >= bytes.size()) return {};
    uint64_t end = std::min<uint64_t>(bytes.size(), position + count);
    return {bytes.begin() + static_cast<long>(position), bytes.begin() + static_cast<long>(end)};
}

std::vector<unsigned char> readThroughCallback(WindowedFileInput& input, uint64_t position,
                                               uint64_t count) {
    std::vector<unsigned char> buffer(count + 1, 0xAA);
    uint64_t got = Mobile_StreamInputCallback(buffer.data(), position, count, nullptr, &input);
    EXPECT_LE(got, count);
    buffer.resize(static_cast<size_t>(got));
    return buffer;
}

TEST(WindowedFileInput, EveryReadGivesTheFileBytesAtItsPosition) {
    ScopedTempDir dir;
    const auto bytes = fileBytes();
    paperon::test::writeFile(dir.file("data.bin"), bytes);
    WindowedFileInput input(dir.file("data.bin"));
    ASSERT_TRUE(input.isOpen());
    const uint64_t window = WindowedFileBuffer::kWindowBytes;
    struct Case {
        uint64_t position, count;
    };
    const Case cases[] = {
        {0, 16},
        {5, 10},
        {window - 3, 7},  // across the window's end
        {2, 1},
        {window, 0},
        {window * 2 + 5, 100},  // a jump forward
        {10, 20},
        {0, kSize},
        {kSize - 5, 50},  // larger than the window; past the end
        {kSize, 10},
        {kSize + 100, 10},
        {1, window * 2},  // at and beyond the end
        {window + 1, 3},
        {window - 1, 2},
        {kSize - 1, 1},
    };
    for (Case const& c : cases)
        EXPECT_EQ(expected(bytes, c.position, c.count),
                  readThroughCallback(input, c.position, c.count))
            << c.position << " + " << c.count;
    std::mt19937 random(11);
    for (int i = 0; i < 2000; ++i) {
        uint64_t position = random() % (kSize + 64);
        uint64_t count = i % 50 == 0 ? random() % (2 * window) : random() % 300;
        ASSERT_EQ(expected(bytes, position, count), readThroughCallback(input, position, count))
            << position << " + " << count;
    }
}

TEST(WindowedFileInput, SeeksFromTheEndAndTheCurrentPositionAndReadsByCharacter) {
    ScopedTempDir dir;
    const auto bytes = fileBytes();
    paperon::test::writeFile(dir.file("data.bin"), bytes);
    WindowedFileInput input(dir.file("data.bin"));
    input.seekg(0, std::ios::end);
    EXPECT_EQ(static_cast<std::streamoff>(kSize), static_cast<std::streamoff>(input.tellg()));
    input.seekg(-10, std::ios::cur);
    EXPECT_EQ(bytes[kSize - 10], static_cast<unsigned char>(input.get()));
    EXPECT_EQ(bytes[kSize - 9], static_cast<unsigned char>(input.get()));
    input.seekg(3, std::ios::beg);
    input.seekg(4, std::ios::cur);
    EXPECT_EQ(bytes[7], static_cast<unsigned char>(input.get()));
    input.seekg(0, std::ios::end);
    EXPECT_EQ(std::char_traits<char>::eof(), input.get());
    input.clear();
    input.seekg(-1, std::ios::beg);
    EXPECT_TRUE(input.fail()) << "no position before the start";
}

TEST(WindowedFileInput, AMissingFileIsNotOpenAndSaysWhy) {
    ScopedTempDir dir;
    WindowedFileInput input(dir.file("absent.pdf"));
    EXPECT_FALSE(input.isOpen());
    EXPECT_EQ(ENOENT, input.openError());
    std::vector<unsigned char> buffer(8);
    EXPECT_EQ(0u, Mobile_StreamInputCallback(buffer.data(), 0, 8, nullptr, &input));
}

}  // namespace windowed_input
}  // namespace Kelvane::Mobile::detail
