// The corpus read along its cross-reference sections (startxref, XRefStm and
// Prev) by the library's reader, shared by the tests that compare what we
// read with qpdf.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_containers.h"
#include "pdf_test_support.h"
#include "streams/pdf_stream.h"
#include "test_support.h"

namespace pdftest {

// qpdf also lists superseded generations of a number; the newest (highest) one is
// the entry a reader uses.
inline std::string NewestGenerations(const std::string& qpdf) {
    std::vector<std::string> lines;
    std::istringstream in(qpdf);
    for (std::string line; std::getline(in, line);) {
        std::string number = line.substr(0, line.find('/'));
        if (!lines.empty() && lines.back().substr(0, lines.back().find('/')) == number)
            lines.pop_back();
        lines.push_back(line);
    }
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

// qpdf's JSON keeps the written form of reals ("612.0000"); ours is canonical
// ("612"). Numbers outside JSON strings are compared by value.
inline std::string NormaliseNumbers(const std::string& json) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::string out;
    for (size_t i = 0; i < json.size();) {
        char c = json[i];
        if (c == '"') {
            size_t j = i + 1;
            while (j < json.size() && json[j] != '"') j += json[j] == '\\' ? 2 : 1;
            out.append(json, i, j + 1 - i);
            i = j + 1;
        } else if (digit(c) || (c == '-' && i + 1 < json.size() && digit(json[i + 1]))) {
            size_t j = i + 1;
            while (j < json.size() && (digit(json[j]) || json[j] == '.')) ++j;
            char text[64];
            std::snprintf(text, sizeof text, "%.10g", std::stod(json.substr(i, j - i)));
            out += text;
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// Corpus files whose cross-reference sections the qpdf comparisons read: every
// file named for its cross-reference form, object streams or updates, and every
// tenth of the rest.
inline std::vector<std::filesystem::path> XrefCorpusFiles() {
    std::vector<std::filesystem::path> files;
    size_t index = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(paperon::test::testdata("pdf-corpus"))) {
        std::string name = entry.path().filename().string();
        bool wanted = name.find("xref") != std::string::npos ||
                      name.find("objstm") != std::string::npos ||
                      name.find("incremental") != std::string::npos || index++ % 10 == 0;
        if (entry.path().extension() == ".pdf" && wanted) files.push_back(entry.path());
    }
    return files;
}

// The corpus read along startxref, XRefStm and Prev, compared with qpdf's view.
class PdfXrefCorpusTest : public PdfTest {
  protected:
    // Reads the sections of `bytes` through the library's reader into the main
    // section's table; null when they cannot be read.
    PDF_Xref_S* ReadSections(const std::string& bytes) {
        input.bytes = pdftest::Bytes(bytes);
        if (file->mainSection) PDF_Xref_Trailer__Delete(&file->mainSection, file);
        if (PDF_Xref_Trailer__New_Read(&file->mainSection, file, source, 0) != 0) return nullptr;
        return file->mainSection->xref;
    }

    // Our view in qpdf's --show-xref form; empty when a section cannot be read.
    std::string View(const std::string& bytes) {
        PDF_Xref_S* table = ReadSections(bytes);
        if (!table) return "";
        std::ostringstream view;
        for (auto* s = table->first; s; s = s->next)
            for (auto* e = s->firstEntry; e; e = e->next) {
                uint64_t number = PdfXrefEntryNumber(s, e);
                if (e->type == PDF_XREF_IN_USE)
                    view << number << "/" << e->generation
                         << ": uncompressed; offset = " << e->offset << "\n";
                else if (e->type == PDF_XREF_COMPRESSED)
                    view << number << "/0: compressed; stream = " << e->objectStream
                         << ", index = " << e->offset << "\n";
            }
        return view.str();
    }
};

}  // namespace pdftest
