// Helpers for the tests that run the command-line host: its output as lines,
// the names a folder holds, small copies of the shared real scans to feed it,
// and what pdfinfo and pikepdf read in the PDFs it writes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace paperon::test {

inline std::vector<std::string> linesOf(std::string const& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// The names of the folder's entries, sorted; none when the folder is missing.
inline std::vector<std::string> namesIn(std::filesystem::path const& folder) {
    std::vector<std::string> names;
    if (!std::filesystem::exists(folder)) return names;
    for (auto const& item : std::filesystem::directory_iterator(folder))
        names.push_back(item.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The temporary folder's entries but the lock file every paperon run holds there while it works.
inline std::vector<std::string> temporaryFilesIn(std::filesystem::path const& folder) {
    std::vector<std::string> names = namesIn(folder);
    std::erase(names, ".paperon-pages.lock");
    return names;
}

// pdfinfo's fields of the PDF, by name.
inline std::map<std::string, std::string> pdfInfoFields(std::string const& pdf) {
    std::map<std::string, std::string> info;
    for (auto const& line : linesOf(runCommand("pdfinfo '" + pdf + "'").output)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        size_t value = line.find_first_not_of(' ', colon + 1);
        info[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
    }
    return info;
}

// The PDF/A claim pikepdf reads in the PDF's metadata ("2U" and a line break),
// through `python`, an interpreter that has pikepdf.
inline std::string pdfaClaim(std::string const& python, std::string const& pdf) {
    return runCommand(python +
                      " -c \"import pikepdf,sys; p=pikepdf.open(sys.argv[1]); "
                      "print(p.open_metadata().pdfa_status)\" '" +
                      pdf + "'")
        .output;
}

// Writes the shared real scans, shrunk to `width` pixels across so a run stays
// short under the sanitizers, into `folder`: the first scan under the first of
// `files`, and so on (three at the most; the third is a TIFF).
inline void writeSmallScans(ScopedTempDir const& folder, int width,
                            std::vector<std::string> const& files) {
    const char* scans[] = {"dev01_linnsequencer_brochure.jpg",
                           "dev02_ruempler_gartenbau_1882_0018.jpg",
                           "dev03_kant_aufklaerung_1784_0017.tif"};
    ASSERT_LE(files.size(), std::size(scans));
    for (size_t i = 0; i < files.size(); ++i) {
        cv::Mat full = cv::imread(testdata("scans/" + std::string(scans[i])).string());
        ASSERT_FALSE(full.empty()) << scans[i];
        cv::Mat small;
        cv::resize(full, small, cv::Size(width, full.rows * width / full.cols), 0, 0,
                   cv::INTER_AREA);
        ASSERT_TRUE(cv::imwrite(folder.file(files[i]), small));
    }
}

}  // namespace paperon::test
