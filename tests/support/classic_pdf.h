// A small PDF written by hand: objects 1..n at their offsets, one classic
// cross-reference table and a trailer naming object 1 as Root.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace pdftest {

// A PDF 1.7 header with the comment of high bytes that marks a binary file.
inline const std::string kBinaryHeader17 = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";

// `trailerExtra` is added inside the trailer dictionary (e.g. " /Info 5 0 R");
// `header` opens the file.
inline std::string ClassicFile(const std::vector<std::string>& objects,
                               const std::string& trailerExtra = "",
                               const std::string& header = "%PDF-1.4\n") {
    std::string pdf = header;
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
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
