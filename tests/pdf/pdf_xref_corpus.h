// The corpus read along its cross-reference sections (startxref, XRefStm and
// Prev), shared by the tests that compare what we read with qpdf.
#pragma once

#include "pdf_containers.h"
#include "pdf_stream.h"
#include "pdf_test_support.h"
#include "pdf_xref_table.h"
#include "pdf_xref_trailer.h"

#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace pdftest {

// qpdf also lists superseded generations of a number; the newest (highest) one is
// the entry a reader uses.
inline std::string NewestGenerations(const std::string& qpdf) {
    std::vector<std::string> lines;
    std::istringstream in(qpdf);
    for (std::string line; std::getline(in, line);) {
        std::string number = line.substr(0, line.find('/'));
        if (!lines.empty() && lines.back().substr(0, lines.back().find('/')) == number) lines.pop_back();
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
    for (const auto& entry : std::filesystem::directory_iterator(paperon::test::testdata("pdf-corpus"))) {
        std::string name = entry.path().filename().string();
        bool wanted = name.find("xref") != std::string::npos || name.find("objstm") != std::string::npos ||
                      name.find("incremental") != std::string::npos || index++ % 10 == 0;
        if (entry.path().extension() == ".pdf" && wanted) files.push_back(entry.path());
    }
    return files;
}

// The corpus read along startxref, XRefStm and Prev, compared with qpdf's view.
class PdfXrefCorpusTest : public PdfTest {
protected:
    // Reads the sections of `bytes` into the main section's table; null when
    // a section cannot be read.
    PDF_Xref_S* ReadSections(const std::string& bytes) {
        input.bytes = bytes;
        size_t at = bytes.rfind("startxref");
        if (at == std::string::npos) return nullptr;
        uint64_t offset = std::strtoull(bytes.c_str() + at + 9, nullptr, 10);
        PDF_Xref_S* table = nullptr;
        if (PDF_Xref__New_Empty(&table, file, false) != 0) return nullptr;
        file->mainSection->xref = table;
        std::set<uint64_t> visited;
        bool ok = true;
        for (int sections = 0; ok && offset != 0 && sections < 64 && visited.insert(offset).second; ++sections)
            ok = ReadSection(table, &offset, sections == 0);
        return ok ? table : nullptr;
    }

    // Our view in qpdf's --show-xref form; empty when a section cannot be read.
    std::string View(const std::string& bytes) {
        PDF_Xref_S* table = ReadSections(bytes);
        if (!table) return "";
        std::ostringstream view;
        for (auto* s = table->first; s; s = s->next)
            for (auto* e = s->firstEntry; e; e = e->next) {
                uint64_t number = _Xref_Entry_Number(s, e);
                if (e->type == PDF_XREF_IN_USE)
                    view << number << "/" << e->generation << ": uncompressed; offset = " << e->offset << "\n";
                else if (e->type == PDF_XREF_COMPRESSED)
                    view << number << "/0: compressed; stream = " << e->objectStream << ", index = " << e->offset << "\n";
            }
        return view.str();
    }

    // One section at *offset; *offset becomes its Prev (0 when none).
    bool ReadSection(PDF_Xref_S* table, uint64_t* offset, bool newest) {
        PDF_Dictionary_S* trailer = nullptr;
        PDF_Object_S* streamObject = nullptr;
        long key = PDF_Xref__Read_Xref_Key(table, source, *offset);
        if (key > 0) {
            uint64_t at = *offset + static_cast<uint64_t>(key);
            long consumed = newest ? PDF_Xref__Read_Last_Xref(table, file, source, at)
                                   : PDF_Xref__Read_Prev_Xref(table, file, source, at);
            unsigned char word[8];
            size_t length = sizeof word;
            long k = PDF_Read_Data_Element(source, word, &length, at + static_cast<uint64_t>(consumed));
            if (k <= 0 || PDF_Dictionary__New_Read(&trailer, file, source, at + static_cast<uint64_t>(consumed + k)) <= 0)
                return false;
            uint64_t hybrid = 0;
            if (Number(PDF_Dictionary__Get_Value(trailer, "XRefStm"), &hybrid) && !ReadStreamAt(table, hybrid, nullptr)) {
                PDF_Dictionary__Delete(&trailer, file, PDF_DELETE_KEEP);
                return false;
            }
        } else if (!ReadStreamAt(table, *offset, &streamObject)) {
            return false;
        }
        PDF_Dictionary_S* dictionary =
            trailer ? trailer
                    : PDF_Stream__Dictionary(static_cast<PDF_Stream_S*>(
                          PDF_Data_Object__Get_Data(PDF_Object__Get_Data(streamObject))));
        if (!Number(PDF_Dictionary__Get_Value(dictionary, "Prev"), offset)) *offset = 0;
        if (trailer) PDF_Dictionary__Delete(&trailer, file, PDF_DELETE_KEEP);
        if (streamObject) PDF_Object__Delete(&streamObject, file, PDF_DELETE_KEEP);
        return true;
    }

    bool ReadStreamAt(PDF_Xref_S* table, uint64_t offset, PDF_Object_S** keep) {
        PDF_Object_S* object = nullptr;
        if (PDF_Object__New_Read(&object, file, source, offset) <= 0) return false;
        auto* stream = static_cast<PDF_Stream_S*>(
            PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(object), PDF_DATA_STREAM));
        bool ok = stream && PDF_Xref__Read_XrefStream(table, stream, file, source) == 0;
        if (keep && ok) *keep = object;
        else PDF_Object__Delete(&object, file, PDF_DELETE_KEEP);
        return ok;
    }

    static bool Number(PDF_Data_Object_S* value, uint64_t* out) {
        auto* number = static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_NUMBER));
        if (!number || number->value <= 0) return false;
        *out = static_cast<uint64_t>(number->value);
        return true;
    }
};

}  // namespace pdftest
