// Page records of real files against poppler: every page's MediaBox, its page
// area (CropBox cut to the MediaBox) and its rotation as pdfinfo -box lists
// them, on the corpus files that carry Rotate, CropBox or UserUnit and on a
// fixed sample of the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "document/pdf_page_test_support.h"
#include "test_support.h"

namespace {

struct Listed {
    int rotation = 0;
    double media[4] = {}, crop[4] = {};
};

struct FileListing {
    int pages = -1;
    std::map<int, Listed> page;
};

// pdfinfo -box for all pages of each file, in one shell run; pdfinfo hangs on
// some damaged files, so each run is timed out.
std::map<std::string, FileListing> ListAll(const std::vector<std::string>& names,
                                           const std::filesystem::path& folder) {
    std::string command = "cd '" + folder.string() + "' && for f in";
    for (const auto& name : names) command += " '" + name + "'";
    command +=
        "; do echo \"@@@ $f\"; timeout 10 pdfinfo -box -f 1 -l 100000 \"$f\" 2>/dev/null; done";
    auto run = paperon::test::runCommand(command);
    std::map<std::string, FileListing> listings;
    FileListing* current = nullptr;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("@@@ ", 0) == 0) {
            current = &listings[line.substr(4)];
            continue;
        }
        if (!current) continue;
        std::istringstream fields(line);
        std::string word, what;
        int number = 0;
        if (line.rfind("Pages:", 0) == 0) {
            fields >> word >> current->pages;
        } else if (fields >> word >> number >> what && word == "Page") {
            Listed& listed = current->page[number];
            if (what == "rot:") fields >> listed.rotation;
            double* box = what == "MediaBox:"  ? listed.media
                          : what == "CropBox:" ? listed.crop
                                               : nullptr;
            if (box) fields >> box[0] >> box[1] >> box[2] >> box[3];
        }
    }
    return listings;
}

TEST(PdfPageCorpus, BoxesAndRotationAgreeWithPdfinfo) {
    if (!paperon::test::hasTool("pdfinfo") || !paperon::test::hasTool("timeout"))
        GTEST_SKIP() << "pdfinfo (poppler-utils) or timeout missing";
    auto folder = paperon::test::testdata("pdf-corpus");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".pdf") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> chosen;
    for (size_t i = 0; i < names.size(); ++i) {
        auto bytes = paperon::test::readFile(folder / names[i]);
        std::string text(bytes.begin(), bytes.end());
        bool boxes = text.find("/Rotate") != std::string::npos ||
                     text.find("/CropBox") != std::string::npos ||
                     text.find("/UserUnit") != std::string::npos;
        if (boxes || i % 24 == 0) chosen.push_back(names[i]);
    }
    auto listings = ListAll(chosen, folder);
    size_t files = 0, pages = 0, rotated = 0, cropped = 0;
    for (const auto& name : chosen) {
        SCOPED_TRACE(name);
        const FileListing& listed = listings[name];
        if (listed.pages <= 0) continue;  // poppler refuses it
        auto bytes = paperon::test::readFile(folder / name);
        pdftest::PageFile doc(std::string(bytes.begin(), bytes.end()), 4);
        if (!doc.ok()) continue;
        std::vector<PDF_Object_S*> found = pdftest::TreePages(doc.File());
        // A tree poppler rebuilt or walked differently is not comparable page by page.
        if (found.size() != static_cast<size_t>(listed.pages)) continue;
        ++files;
        for (size_t i = 0; i < found.size(); ++i) {
            SCOPED_TRACE("page " + std::to_string(i + 1));
            auto it = listed.page.find(static_cast<int>(i + 1));
            ASSERT_NE(listed.page.end(), it);
            const Listed& want = it->second;
            PDF_Page_Properties_S p;
            long status = PDF_Page__Get_Properties(found[i], doc.File(), &p);
            // Poppler puts a default letter page where no MediaBox is usable.
            if (status != 0 || !PDF_Page__Get_MediaBox(found[i]) ||
                (p.rect[2] == 0 && p.rect[3] == 0))
                continue;
            double media[4];
            int digits = 0;
            for (uint64_t k = 0; k < 4; ++k)
                ASSERT_STATUS_OK(
                    PDF_Array__Get_Number(PDF_Page__Get_MediaBox(found[i]), k, &media[k], &digits));
            if (media[0] > media[2]) std::swap(media[0], media[2]);
            if (media[1] > media[3]) std::swap(media[1], media[3]);
            for (int k = 0; k < 4; ++k) {
                EXPECT_NEAR(want.media[k], media[k], 0.006) << "MediaBox " << k;
                EXPECT_NEAR(want.crop[k], p.rect[k], 0.006) << "page area " << k;
            }
            // Poppler turns an angle off the quarter turns into 0.
            EXPECT_EQ(want.rotation, p.rotation == 4 ? 0 : p.rotation * 90);
            EXPECT_NEAR((p.rect[2] - p.rect[0]) * p.userUnit / 72, p.width, 1e-9);
            ++pages;
            if (p.rotation != 0) ++rotated;
            if (want.crop[0] != want.media[0] || want.crop[3] != want.media[3]) ++cropped;
        }
    }
    RecordProperty("files", static_cast<int>(files));
    RecordProperty("pages", static_cast<int>(pages));
    std::printf("compared %zu pages of %zu files (%zu turned, %zu cropped)\n", pages, files,
                rotated, cropped);
    EXPECT_GT(files, 60u);
    EXPECT_GT(rotated, 5u);
    EXPECT_GT(cropped, 2u);
}

}  // namespace
