// The streams of the shared jbig2-streams corpus (another decoder's test
// suite, README there) through the public document functions. Every file
// listed in expected.txt must decode to the page of bitmap.bmp, or be
// refused with the message of a feature this decoder leaves out by design
// (the table below says which and why); none may decode to another page.
// The other files (damaged streams and boundary cases) must decode or end in
// a listed status with a message, without leaks; under the sanitizers that
// also means without undefined behaviour.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "region_page_helper.h"
#include "test_support.h"

using namespace jbig2test;

namespace {

std::filesystem::path corpus() { return paperon::test::testdata("jbig2-streams"); }

// Features the design leaves out, each with the report of the check that
// refuses it and the line that names the segment:
// - generic refinement regions (types 40, 42, 43): bitmaps are refined only
//   inside symbol dictionaries and text regions, which is all our encoder
//   writes; the intermediate generic, halftone and text regions (types 36,
//   20 and 4) exist only to be refined so, and are refused alike;
// - symbol dictionaries that reuse or retain the arithmetic contexts of
//   another dictionary;
// - a generic region of unknown length whose row count at the end says it
//   stopped short of its height.
struct LeftOut {
    const char* file;
    const char* report;
    const char* refusal;
};
constexpr const char* kRefinement = "Unsupported generic region segment!";
constexpr const char* kContextReuse = "Context reuse in symbol dictionary not yet supported!";
constexpr const char* kIntermediate1 =
    "Segment 1 is an intermediate generic region (kept to be refined), which this decoder does "
    "not support!";
constexpr const char* kIntermediate2 =
    "Segment 2 is an intermediate generic region (kept to be refined), which this decoder does "
    "not support!";
constexpr const char* kRefinement2 =
    "Segment 2 is a generic refinement region, which this decoder does not support!";
constexpr const char* kReuse4 =
    "Segment 4, a symbol dictionary of text region segment 5, goes on with the coding contexts "
    "of an earlier one, which this decoder does not support!";
const LeftOut kLeftOut[] = {
    {"bitmap-refine.jbig2", kRefinement, kIntermediate1},
    {"bitmap-refine-page.jbig2", kRefinement, kRefinement2},
    {"bitmap-refine-page-subrect.jbig2", kRefinement, kRefinement2},
    {"bitmap-refine-customat.jbig2", kRefinement, kIntermediate1},
    {"bitmap-refine-lossless.jbig2", kRefinement, kIntermediate1},
    {"bitmap-refine-refine.jbig2", kRefinement, kIntermediate1},
    {"bitmap-refine-tpgron.jbig2", kRefinement, kIntermediate1},
    {"bitmap-refine-template1.jbig2", kRefinement, kIntermediate1},
    {"bitmap-refine-template1-tpgron.jbig2", kRefinement, kIntermediate1},
    {"bitmap-composite-and-xnor-refine.jbig2", kRefinement, kIntermediate1},
    {"bitmap-composite-or-xor-replace-refine.jbig2", kRefinement, kIntermediate1},
    {"bitmap-trailing-7fff-stripped-harder-refine.jbig2", kRefinement, kIntermediate2},
    {"bitmap-halftone-refine.jbig2", "Unsupported halftone region segment!",
     "Segment 2 is an intermediate halftone region (kept to be refined), which this decoder "
     "does not support!"},
    {"bitmap-symbol-refine.jbig2", "Unsupported text region segment!",
     "Segment 2 is an intermediate text region (kept to be refined), which this decoder does "
     "not support!"},
    {"bitmap-symbol-context-reuse.jbig2", kContextReuse, kReuse4},
    {"bitmap-symbol-context-reuse-refagg.jbig2", kContextReuse, kReuse4},
    {"bitmap-symbol-context-reuse-huffman-refagg.jbig2", kContextReuse, kReuse4},
    {"bitmap-initially-unknown-size.jbig2",
     " Decoding of incomplete generic regions is currently not supported",
     "Segment 1 is a generic region of initially unknown height (it ends after 400 of the 450 "
     "rows it declares), which this decoder does not support!"},
};

// A 1-bit BMP as a bitmap with 1 for black, whichever palette entry is black.
Bitmap readBmp(const Bytes& file) {
    auto le = [&](size_t at, size_t n) {
        uint32_t v = 0;
        for (size_t i = 0; i < n; ++i) v |= uint32_t{file.at(at + i)} << (8 * i);
        return v;
    };
    const uint32_t offset = le(10, 4), width = le(18, 4);
    const int32_t height = static_cast<int32_t>(le(22, 4));
    EXPECT_EQ(1u, le(28, 2)) << "one bit per pixel";
    const bool zeroIsBlack = le(54, 3) == 0;
    const uint32_t rows = static_cast<uint32_t>(height < 0 ? -height : height);
    const size_t stride = (width + 31) / 32 * 4;
    Bitmap b(width, rows);
    for (uint32_t y = 0; y < rows; ++y) {
        const size_t from = offset + stride * (height < 0 ? y : rows - 1 - y);
        for (uint64_t i = 0; i < b.stride; ++i) {
            unsigned char v = file.at(from + i);
            b.rows[y * b.stride + i] = zeroIsBlack ? static_cast<unsigned char>(~v) : v;
        }
        if (width % 8)
            b.rows[y * b.stride + b.stride - 1] &=
                static_cast<unsigned char>(0xFF << (8 - width % 8));
    }
    return b;
}

std::vector<std::string> expectedFiles() {
    std::ifstream in(corpus() / "expected.txt");
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) names.push_back(line);
    return names;
}

const LeftOut* leftOut(const std::string& name) {
    for (const LeftOut& l : kLeftOut)
        if (name == l.file) return &l;
    return nullptr;
}

bool reported(const ApiPage& page, const std::string& text) {
    return std::find(page.reports.begin(), page.reports.end(), text) != page.reports.end();
}

// The expected files in a few shards, so that none runs long on a slow
// machine; a shard is every fourth file.
class ExpectedStreams : public ::testing::TestWithParam<int> {};

TEST_P(ExpectedStreams, DecodeToTheBitmapOrAreRefusedForALeftOutFeature) {
    const Bitmap expected = readBmp(paperon::test::readFile(corpus() / "bitmap.bmp"));
    ASSERT_EQ(399u, expected.width);
    ASSERT_EQ(400u, expected.height);
    const std::vector<std::string> names = expectedFiles();
    ASSERT_GE(names.size(), 100u);
    for (size_t i = static_cast<size_t>(GetParam()); i < names.size(); i += 4) {
        const std::string& name = names[i];
        SCOPED_TRACE(name);
        const ApiPage page = decodePageWithApi(paperon::test::readFile(corpus() / name));
        if (const LeftOut* l = leftOut(name)) {
            EXPECT_NE(0, page.status) << "decodes now: take it off the left-out list";
            EXPECT_TRUE(reported(page, l->report)) << ::testing::PrintToString(page.reports);
            EXPECT_TRUE(reported(page, l->refusal)) << ::testing::PrintToString(page.reports);
            EXPECT_EQ(l->refusal, page.reports.back()) << "the last word names the segment";
            continue;
        }
        ASSERT_EQ(0, page.status) << ::testing::PrintToString(page.reports);
        EXPECT_EQ(expected.width, page.page.width);
        EXPECT_EQ(expected.height, page.page.height);
        EXPECT_TRUE(expected.rows == page.page.rows) << "decoded to another page";
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, ExpectedStreams, ::testing::Values(0, 1, 2, 3));

// The files without a stated page: a page or a refusal with its reason, at
// the strict and the default tolerance.
TEST(StreamCorpus, OtherFilesDecodeOrAreRefusedWithAReason) {
    const std::vector<std::string> names = expectedFiles();
    const std::set<std::string> listed(names.begin(), names.end());
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus())) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".jbig2" || listed.count(name)) continue;
        ++seen;
        for (unsigned long tolerance : {0ul, 1ul}) {
            SCOPED_TRACE(name + " at tolerance " + std::to_string(tolerance));
            const ApiPage page =
                decodePageWithApi(paperon::test::readFile(entry.path()), {.tolerance = tolerance});
            ExpectStatusOrWholePage(page, name);
            if (page.status != 0) {
                EXPECT_FALSE(page.reports.empty()) << "refused without a reason";
            }
        }
    }
    EXPECT_GE(seen, 5);
}

// The expected files damaged three ways (cut at a half and at three
// quarters, three bytes changed in their second half): each gives a page or
// a refusal with its reason. Flipped bytes in MMR data were refused with
// -500 and no words.
TEST(StreamCorpus, DamagedStreamsAreRefusedWithAReason) {
    struct Damage {
        const char* name;
        Bytes (*apply)(Bytes);
    };
    const Damage damages[] = {
        {"cut at a half", [](Bytes b) { return Bytes(b.begin(), b.begin() + b.size() / 2); }},
        {"cut at three quarters",
         [](Bytes b) { return Bytes(b.begin(), b.begin() + b.size() * 3 / 4); }},
        {"three bytes changed",
         [](Bytes b) {
             for (size_t k : {size_t{3}, size_t{5}, size_t{7}}) b[b.size() * k / 9] ^= 0x55;
             return b;
         }},
    };
    for (const std::string& name : expectedFiles()) {
        const Bytes file = paperon::test::readFile(corpus() / name);
        for (const Damage& d : damages) {
            SCOPED_TRACE(name + ", " + d.name);
            const ApiPage page = decodePageWithApi(d.apply(file));
            ExpectStatusOrWholePage(page, name);
            if (page.status != 0) {
                EXPECT_FALSE(page.reports.empty()) << "refused without a reason";
            }
        }
    }
}

// Each left-out file is in the corpus's expected list, so none hides a file
// that should decode.
TEST(StreamCorpus, LeftOutFilesAreExpectedFiles) {
    const std::vector<std::string> names = expectedFiles();
    for (const LeftOut& l : kLeftOut)
        EXPECT_TRUE(std::find(names.begin(), names.end(), l.file) != names.end()) << l.file;
}

}  // namespace
