// The hostile files of the repair of a lost last update (tests/data/hostile,
// mutants the PDF document fuzzer found: their repair released object
// records that references still held) walked as the fuzz target walks them,
// at every repair level, under the sanitizers: each starts as listed and
// leaves nothing allocated once its document ends.
#include <string>

#include "pdf_fuzz_walk.h"
#include "pdf_open_support.h"
#include "test_support.h"

namespace {

TEST(PdfCutUpdateWalk, HostileFilesEndInTheirStatusWithNothingLeft) {
    const struct {
        const char* file;
        long start[5];  // by repair level
    } rows[] = {
        // Below level 2 the last section that cannot be read refuses the file
        // (-100); from level 2 on the revision before it is read with the
        // update's objects where they stand.
        {"update-repair-freed-1.pdf", {-100, -100, 0, 0, 0}},
        {"update-repair-freed-2.pdf", {-100, -100, 0, 0, 0}},
        {"update-repair-freed-3.pdf", {-100, -100, 0, 0, 0}},
    };
    for (const auto& row : rows) {
        const auto bytes =
            paperon::test::readFile(paperon::test::testdata("hostile/" + std::string(row.file)));
        ASSERT_FALSE(bytes.empty()) << row.file;
        for (int8_t level = 0; level <= 4; ++level) {
            const auto outcome =
                paperon::fuzz::pdfWalk(paperon::fuzz::Input{bytes.data(), bytes.size()}, level);
            EXPECT_EQ(row.start[level], outcome.start) << row.file << " level " << int{level};
            EXPECT_TRUE(pdftest::IsPublicStatus(outcome.start)) << outcome.start;
            EXPECT_EQ(0u, outcome.liveAfterEnd) << row.file << " level " << int{level};
        }
    }
}

}  // namespace
