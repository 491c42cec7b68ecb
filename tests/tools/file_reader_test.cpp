// The commands' positioned file reader against the file's bytes: reads of
// every size at offsets around its window's edges and the file's end, in
// random order, give what the file holds and stop where it stops.
#include "paperon/file_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using paperon::tools::FileReader;

TEST(FileReader, ReadsWhatTheFileHoldsWhereverAsked) {
    paperon::test::ScopedTempDir dir;
    const std::string path = dir.file("bytes.bin");
    std::mt19937 random(91);
    std::string bytes(200000 + 17, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    paperon::test::writeFile(path, std::vector<unsigned char>(bytes.begin(), bytes.end()));
    FileReader reader;
    ASSERT_TRUE(reader.open(path));
    EXPECT_EQ(bytes.size(), reader.size());
    const uint64_t window = 16 * 1024;
    std::vector<std::pair<uint64_t, size_t>> reads = {
        {0, 1},
        {window - 1, 2},
        {window - 3, 7},
        {window, 4096},
        {bytes.size() - 5, 5},
        {bytes.size() - 5, 100},
        {bytes.size(), 1},
        {bytes.size() + 9, 4},
        {3, 2 * window},
        {0, bytes.size() + 50},
    };
    for (int i = 0; i < 400; ++i)
        reads.emplace_back(random() % (bytes.size() + 10),
                           1 + random() % (i % 4 == 0 ? 70000 : 300));
    for (auto [offset, count] : reads) {
        SCOPED_TRACE(std::to_string(offset) + " +" + std::to_string(count));
        std::string got(count, '\0');
        size_t n = reader.read(got.data(), offset, count);
        std::string expected = offset < bytes.size() ? bytes.substr(offset, count) : "";
        ASSERT_EQ(expected.size(), n);
        ASSERT_EQ(expected, got.substr(0, n));
    }
    FileReader missing;
    EXPECT_FALSE(missing.open(dir.file("absent.bin")));
    char byte = 0;
    EXPECT_EQ(0u, missing.read(&byte, 0, 1));
}

}  // namespace
