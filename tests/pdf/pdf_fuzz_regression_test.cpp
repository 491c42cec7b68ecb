// Inputs the PDF fuzz target found (tests/fixtures/pdf-fuzz, one README line
// each), walked as the target walks them (fuzz/pdf_fuzz_walk.h) at every
// repair level: each must give its expected start and print statuses and
// leave nothing allocated, without a crash or undefined behaviour (the suite
// runs under the sanitizers).
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "pdf_fuzz_walk.h"
#include "test_support.h"

namespace {

using Printed = std::vector<std::pair<uint64_t, long>>;

std::filesystem::path fixtures() { return paperon::test::fixtures("pdf-fuzz"); }

TEST(PdfFuzzRegression, FoundInputsEndInTheirStatus) {
    const struct {
        const char* file;
        long start;
        Printed printed;  // the same at every repair level
    } rows[] = {
        // The object stream (2) decodes beyond the walk's budget: it and its
        // members are refused with -7; object 0 is the free head of the table.
        {"many-nulls.pdf",
         0,
         {{0, PDF_ERR_NO_OBJECT},
          {1, 0},
          {2, PDF_ERR_OUT_OF_MEMORY},
          {3, PDF_ERR_OUT_OF_MEMORY},
          {4, PDF_ERR_OUT_OF_MEMORY},
          {5, PDF_ERR_OUT_OF_MEMORY},
          {6, PDF_ERR_OUT_OF_MEMORY}}},
    };
    std::set<std::string> listed;
    for (const auto& r : rows) {
        listed.insert(r.file);
        const auto bytes = paperon::test::readFile(fixtures() / r.file);
        for (int8_t level = 0; level <= 4; ++level) {
            const auto outcome =
                paperon::fuzz::pdfWalk(paperon::fuzz::Input{bytes.data(), bytes.size()}, level);
            EXPECT_EQ(r.start, outcome.start) << r.file << " level " << int{level};
            EXPECT_EQ(r.printed, outcome.printed) << r.file << " level " << int{level};
            EXPECT_EQ(0u, outcome.liveAfterEnd) << r.file << " level " << int{level};
        }
    }
    // Every kept input is in the table.
    for (const auto& entry : std::filesystem::directory_iterator(fixtures())) {
        if (entry.path().filename() != "README.md") {
            EXPECT_TRUE(listed.count(entry.path().filename().string())) << entry.path();
        }
    }
}

}  // namespace
