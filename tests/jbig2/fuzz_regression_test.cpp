// Inputs the fuzzers found: each decodes to a status, quickly and without
// leaks, at the strict and the default tolerance.
#include <gtest/gtest.h>

#include <filesystem>

#include "region_page_helper.h"
#include "test_support.h"

using namespace jbig2test;

TEST(FuzzRegressions, FoundInputsDecodeToAStatus) {
    const std::filesystem::path folder = std::filesystem::path(PAPERON_FIXTURES_DIR) / "jbig2-fuzz";
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".jb2") continue;
        ++seen;
        const Bytes file = paperon::test::readFile(entry.path());
        for (unsigned long tolerance : {0ul, 1ul, 0x1Ful}) {
            SCOPED_TRACE(entry.path().filename().string() + " at tolerance " + std::to_string(tolerance));
            ApiPage page = decodePageWithApi(file, {.tolerance = tolerance});
            EXPECT_NE(-1000, page.status) << "the page fitted the test's buffer";
        }
    }
    EXPECT_GE(seen, 2);
}
