// A small PDF written by hand: objects 1..n at their offsets, one classic
// cross-reference table and a trailer naming object 1 as Root.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pdftest {

// A classic cross-reference section (from "xref" to the last entry) for
// objects placed at offsets: number -> (offset, generation). Numbers not
// placed below the highest are free entries.
inline std::string XrefSection(const std::map<uint64_t, std::pair<size_t, uint64_t>>& placed) {
    const uint64_t size = placed.empty() ? 1 : placed.rbegin()->first + 1;
    std::string xref = "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
    for (uint64_t n = 1; n < size; ++n) {
        const auto found = placed.find(n);
        const bool used = found != placed.end();
        char line[32];
        std::snprintf(line, sizeof line, "%010zu %05llu %c \n", used ? found->second.first : 0,
                      used ? static_cast<unsigned long long>(found->second.second) : 0ull,
                      used ? 'n' : 'f');
        xref += line;
    }
    return xref;
}

// A PDF 1.7 header with the comment of high bytes that marks a binary file.
inline const std::string kBinaryHeader17 = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";

// `trailerExtra` is added inside the trailer dictionary (e.g. " /Info 5 0 R");
// `header` opens the file.
inline std::string ClassicFile(const std::vector<std::string>& objects,
                               const std::string& trailerExtra = "",
                               const std::string& header = "%PDF-1.4\n") {
    std::string pdf = header;
    std::map<uint64_t, std::pair<size_t, uint64_t>> placed;
    for (size_t i = 0; i < objects.size(); ++i) {
        placed[i + 1] = {pdf.size(), 0};
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += XrefSection(placed);
    return pdf + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R" +
           trailerExtra + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// A stream object's body: Length and `extra` (e.g. "/Filter/DCTDecode") in
// its dictionary, then the data.
inline std::string StreamObject(const std::string& data, const std::string& extra = "") {
    return "<</Length " + std::to_string(data.size()) + extra + ">>\nstream\n" + data +
           "\nendstream";
}

}  // namespace pdftest
