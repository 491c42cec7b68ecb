// What the compression record, the page pipeline, the PDF page record and the
// box helpers rely on of the engine's runtime, id tables, number helpers and
// ICC header check, as those callers use them.
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "counting_allocator.h"
#include "mrc/mrc.h"
#include "test_support.h"

namespace {

using paperon::test::CountingAllocator;

struct Location {
    std::vector<std::string> seen;  // "" for the main file
    static uint64_t Read(unsigned char* buffer, uint64_t, uint64_t length, const char* location,
                         void* param) {
        static_cast<Location*>(param)->seen.push_back(location ? location : "");
        std::memset(buffer, 0x5A, length);
        return length - 1;  // short, to see it come back unchanged
    }
    static uint64_t Write(const unsigned char*, uint64_t, uint64_t length, const char* location,
                          void* param) {
        static_cast<Location*>(param)->seen.push_back(location ? location : "");
        return length + 7;  // whatever the callback says
    }
};

TEST(MrcContractRuntime, MemoryContextStringsAndDataWrappers) {
    CountingAllocator allocator;
    JPM_Memory_S* memory = nullptr;
    ASSERT_STATUS_OK(JPM_Memory_New(&memory, CountingAllocator::alloc, &allocator,
                                    CountingAllocator::free, &allocator));
    EXPECT_EQ(1u, allocator.liveBlocks()) << "the context lives in its own allocator";
    EXPECT_EQ(nullptr, JPM_Memory_Alloc(nullptr, 16)) << "no context, no memory";
    void* block = JPM_Memory_Alloc(memory, 16);
    ASSERT_NE(nullptr, block);
    EXPECT_STATUS_OK(JPM_Memory_Free(memory, &block));
    EXPECT_EQ(nullptr, block) << "the caller's pointer is cleared";
    allocator.failAt = allocator.calls + 1;
    EXPECT_EQ(nullptr, JPM_Memory_Alloc(memory, 16)) << "callers turn this into -72";

    // Strings: a copy of the text; an empty text reads as null.
    JPM_String_S* text = nullptr;
    char source[] = "Kopfzeile";
    ASSERT_STATUS_OK(JPM_String_New(&text, memory, source));
    source[0] = 'X';
    EXPECT_STREQ("Kopfzeile", JPM_String_Get(text));
    JPM_String_S* empty = nullptr;
    ASSERT_STATUS_OK(JPM_String_New(&empty, memory, ""));
    EXPECT_EQ(nullptr, JPM_String_Get(empty));
    EXPECT_EQ(nullptr, JPM_String_Get(nullptr));
    allocator.failAt = allocator.calls + 1;
    JPM_String_S* failed = nullptr;
    EXPECT_STATUS(JPM_ERROR_OUT_OF_MEMORY, JPM_String_New(&failed, memory, "x"));
    EXPECT_STATUS_OK(JPM_String_Delete(&text, memory));
    EXPECT_STATUS_OK(JPM_String_Delete(&empty, memory));
    EXPECT_EQ(nullptr, text);

    // Read and write wrappers: null location for the main file, the URL text
    // of a data reference otherwise; the callback's count comes back as it is.
    Location calls;
    JPM_Read_Data_S* reader = nullptr;
    JPM_Write_Data_S* writer = nullptr;
    ASSERT_STATUS_OK(JPM_Read_Data_New(&reader, memory, Location::Read, &calls));
    ASSERT_STATUS_OK(JPM_Write_Data_New(&writer, memory, Location::Write, &calls));
    JPM_URL_S* url = nullptr;
    ASSERT_STATUS_OK(JPM_URL_New(&url, memory, "pages/part2.jpm"));
    JPM_Data_Reference_S* reference = nullptr;
    ASSERT_STATUS_OK(JPM_Data_Reference_New(&reference, memory, url));
    unsigned char buffer[8];
    EXPECT_EQ(7u, JPM_Read_Data_Array(reader, buffer, 100, 8, nullptr));
    EXPECT_EQ(7u, JPM_Read_Data_Array(reader, buffer, 100, 8, reference));
    EXPECT_EQ(15u, JPM_Write_Data_Array(writer, buffer, 0, 8, nullptr));
    EXPECT_EQ(15u, JPM_Write_Data_Array(writer, buffer, 0, 8, reference));
    EXPECT_EQ((std::vector<std::string>{"", "pages/part2.jpm", "", "pages/part2.jpm"}), calls.seen);
    uint16_t index = 9;
    JPM_Data_Reference_Get_Index(reference, &index);
    EXPECT_EQ(0, index) << "no index before it is placed in a Data Reference box";

    // Reference counts: the last delete frees.
    ASSERT_STATUS_OK(JPM_Write_Data_Add_Ref(writer));
    EXPECT_STATUS_OK(JPM_Write_Data_Delete(&writer, memory));
    EXPECT_NE(nullptr, writer);
    EXPECT_STATUS_OK(JPM_Write_Data_Delete(&writer, memory));
    EXPECT_EQ(nullptr, writer);
    EXPECT_STATUS_OK(JPM_Read_Data_Delete(&reader, memory));
    EXPECT_STATUS_OK(JPM_Data_Reference_Delete(&reference, memory));
    ASSERT_STATUS_OK(JPM_Memory_Add_Ref(memory));
    EXPECT_STATUS_OK(JPM_Memory_Delete(&memory));
    EXPECT_NE(nullptr, memory);
    EXPECT_STATUS_OK(JPM_Memory_Delete(&memory));
    EXPECT_EQ(nullptr, memory);
    EXPECT_EQ(0u, allocator.liveBlocks());
}

// The coder and colour-space tables, checked over every id a caller could
// pass against the lists the callers were written for.
TEST(MrcContractRuntime, IdTables) {
    const std::set<long> maskCoders = {1, 2, 3, 8, 9, 100, 101, 200};
    const std::set<long> imageCoders = {6, 9, 100, 101};
    const std::set<long> supportedC = {1, 2, 3, 5, 7, 8};
    const std::map<long, long> maskBits = {{1, 1}, {2, 2}, {3, 4}, {5, 8}, {8, 32}, {9, 16}};
    const std::map<long, long> imageBits = {{4, 4}, {5, 2}, {6, 1}, {7, 8}, {9, 16}};
    const std::map<long, long> coderToC = {{1, 1}, {2, 2}, {3, 3}, {6, 5}, {8, 8}, {9, 7}};
    const std::map<long, uint32_t> enumCS = {{20, 0}, {30, 17}, {40, 16}, {50, 18}, {70, 14}};
    const std::map<uint32_t, long> fromEnumCS = {{0, 20}, {3, 50}, {18, 50}, {14, 70}, {16, 40}};
    auto find = [](const auto& map, auto key, auto none) {
        auto found = map.find(key);
        return found == map.end() ? none : found->second;
    };
    for (long id = -2; id <= 300; ++id) {
        SCOPED_TRACE(id);
        EXPECT_EQ(maskCoders.count(id), static_cast<size_t>(JPM_Misc_Supported_Mask__Coder(id)));
        EXPECT_EQ(imageCoders.count(id), static_cast<size_t>(JPM_Misc_Supported_Image_Coder(id)));
        EXPECT_EQ(supportedC.count(id), static_cast<size_t>(JPM_Misc_Supported_C(id)));
        EXPECT_EQ(find(maskBits, id, 0L), JPM_Misc_Mask__Coder_To_Bit(id));
        EXPECT_EQ(find(imageBits, id, 0L), JPM_Misc_Image_Coder_To_Bit(id));
        EXPECT_EQ(find(coderToC, id, 0L), JPM_Misc_Coder_To_C(id));
        EXPECT_EQ(find(enumCS, id, 0xFFFFFFFFu), JPM_Misc_Colourspace_To_EnumCS(id));
        if (id >= 0) {
            EXPECT_EQ(find(fromEnumCS, static_cast<uint32_t>(id), 30L),
                      JPM_Misc_EnumCS_To_Colourspace(static_cast<uint32_t>(id)));
        }
    }
}

TEST(MrcContractRuntime, ResolutionsAndPowersOfTen) {
    // 300 dpi is 11811.02 pixels per metre: 300 / 254 x 10^4 as the record keeps it.
    const JPM_DPM_Resolution resolution = {300, 254, 4, 600, 254, 4};
    double vertical = 0;
    double horizontal = 0;
    EXPECT_STATUS_OK(JPM_Misc_Resolution_To_DPI(&resolution, &vertical, &horizontal));
    EXPECT_DOUBLE_EQ(300.0, vertical);
    EXPECT_DOUBLE_EQ(600.0, horizontal);
    const JPM_DPM_Resolution odd = {11811, 1, 0, 0, 0, 3};
    EXPECT_STATUS_OK(JPM_Misc_Resolution_To_DPI(&odd, &vertical, &horizontal));
    EXPECT_NEAR(299.9994, vertical, 1e-9);
    EXPECT_EQ(0.0, horizontal) << "a zero denominator gives 0";
    // A null output is skipped (the engine's own rule); a null record gives 0.
    vertical = 7;
    EXPECT_STATUS_OK(JPM_Misc_Resolution_To_DPI(&resolution, &vertical, nullptr));
    EXPECT_DOUBLE_EQ(300.0, vertical);
    EXPECT_STATUS_OK(JPM_Misc_Resolution_To_DPI(nullptr, &vertical, &horizontal));
    EXPECT_EQ(0.0, vertical + horizontal);

    // 10^n by repeated single-precision steps, exactly as a caller computing
    // the same product step by step gets it.
    for (long n = -8; n <= 8; ++n) {
        float expected = 1.0f;
        for (long i = 0; i < (n < 0 ? -n : n); ++i) expected *= n < 0 ? 0.1f : 10.0f;
        EXPECT_EQ(expected, JPM_Misc_Power_10(n)) << n;
    }
    EXPECT_EQ(1.0f, JPM_Misc_Power_10(0));
}

TEST(MrcContractRuntime, IccHeaderCheckGivesTheChannelCount) {
    struct Row {
        const char* path;
        int channels;
    };
    const Row rows[] = {
        {"/usr/share/color/icc/sRGB.icc", 3},
        {"/usr/share/color/icc/Gray.icc", 1},
        {"/usr/share/color/icc/ghostscript/default_cmyk.icc", 4},
        {"/usr/share/color/icc/ghostscript/lab.icc", 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const std::vector<unsigned char> profile = paperon::test::readFile(row.path);
        int restricted = -1;
        int channels = -1;
        EXPECT_STATUS_OK(
            JPM_ICC_Check(nullptr, profile.data(), profile.size(), 1, &restricted, &channels));
        EXPECT_EQ(row.channels, channels);
        // Malformed: too short for a header, a size beyond the bytes given, no 'acsp'.
        EXPECT_STATUS(JPM_ERROR_ICC_PROFILE,
                      JPM_ICC_Check(nullptr, profile.data(), 127, 1, &restricted, &channels));
        EXPECT_STATUS(
            JPM_ERROR_ICC_PROFILE,
            JPM_ICC_Check(nullptr, profile.data(), profile.size() - 1, 1, nullptr, nullptr));
        std::vector<unsigned char> unsigned_ = profile;
        unsigned_[36] ^= 0x20;
        EXPECT_STATUS(JPM_ERROR_ICC_PROFILE, JPM_ICC_Check(nullptr, unsigned_.data(),
                                                           unsigned_.size(), 1, nullptr, nullptr));
    }
    // A display profile is restricted only when the caller does not ask for display use.
    const std::vector<unsigned char> srgb =
        paperon::test::readFile("/usr/share/color/icc/sRGB.icc");
    int restricted = -1;
    EXPECT_STATUS_OK(JPM_ICC_Check(nullptr, srgb.data(), srgb.size(), 0, &restricted, nullptr));
    EXPECT_EQ(1, restricted);
    EXPECT_STATUS_OK(JPM_ICC_Check(nullptr, srgb.data(), srgb.size(), 1, &restricted, nullptr));
    EXPECT_EQ(0, restricted);
}

}  // namespace
