// Opening whole files through the public entries in the tests: a document over
// bytes in memory with a counting allocator, and the trailer summarised in the
// form qpdf's JSON gives it.
#pragma once

#include <pdf/pdf.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "file/pdf_file.h"
#include "file/pdf_trailer.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_values.h"
#include "pdf_open_document.h"
#include "pdf_test_support.h"
#include "shared_files.h"
#include "support/pdf_misc.h"
#include "test_support.h"

namespace pdftest {

// Bytes as lower-case hex digits.
inline std::string Hex(const std::string& bytes) {
    std::string hex;
    char pair[3];
    for (unsigned char c : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", c);
        hex += pair;
    }
    return hex;
}

// One document started on `bytes`; ended (and its blocks checked) on destruction.
struct OpenedDocument {
    CountingAllocator allocator;
    MessageLog log;
    ByteSource input;
    PDF_Document_S* document = nullptr;
    long status = 0;

    OpenedDocument(const std::string& bytes, int8_t level) {
        input.bytes = pdftest::Bytes(bytes);
        status = PDF_Document_Start(&document, CountingAllocator::alloc, &allocator,
                                    CountingAllocator::free, &allocator, pdftest::ReadBytes, &input,
                                    MessageLog::Callback, reinterpret_cast<intptr_t>(&log), level);
    }
    ~OpenedDocument() {
        if (document) {
            EXPECT_EQ(0L, PDF_Document_End(&document));
        }
        EXPECT_TRUE(allocator.live.empty()) << allocator.live.size() << " blocks never released";
        EXPECT_EQ(0u, allocator.foreignFrees) << "blocks freed that the allocator never handed out";
    }
    PDF_File_S* File() { return PdfDocumentFile(document); }
    PDF_Trailer_S* Trailer() { return File() ? File()->mainSection->trailer : nullptr; }
    PDF_Document_Structure_S Structure() {
        PDF_Document_Structure_S structure{};
        EXPECT_EQ(0L, PDF_Document_Get_Structure(document, &structure));
        return structure;
    }
    bool Logged(const std::string& text) const {
        for (const auto& m : log.messages)
            if (m.text.find(text) != std::string::npos) return true;
        return false;
    }
};

// The statuses the public header lists (PDF_OK, PDF_REPAIRED and every
// PDF_ERR_*), read from the header itself so that a code returned by a public
// function but missing there is caught.
inline const std::set<long>& PublicStatuses() {
    static const std::set<long> statuses = [] {
        std::ifstream in(paperon::test::sourceDir() / "pdf" / "include" / "pdf" / "pdf.h");
        std::stringstream text;
        text << in.rdbuf();
        std::set<long> found;
        std::regex define(R"(#define\s+PDF_(OK|REPAIRED|ERR_\w+)\s+\((-?\d+)L\))");
        std::string all = text.str();
        for (std::sregex_iterator i(all.begin(), all.end(), define), end; i != end; ++i)
            found.insert(std::stol((*i)[2].str()));
        return found;
    }();
    return statuses;
}

inline bool IsPublicStatus(long status) { return PublicStatuses().count(status) != 0; }

// The bytes a string value stands for, as lowercase hex.
inline std::string StringBytesHex(PDF_String_S* string) {
    const unsigned char* buffer = nullptr;
    uint64_t length = 0;
    int32_t kind = 0;
    PDF_String__Get_Buffer(string, &buffer, &length, &kind);
    std::string bytes;
    if (kind == PDF_STRING_HEX) {
        std::string digits;
        for (uint64_t i = 0; i < length; ++i)
            if (std::isxdigit(buffer[i])) digits += static_cast<char>(std::tolower(buffer[i]));
        if (digits.size() % 2) digits += '0';
        return digits;
    }
    PDF_Unescaper decoder{buffer, static_cast<size_t>(length), 0};
    unsigned char byte = 0;
    while (PdfMiscUnescapeNext(&decoder, &byte) == PDF_UNESCAPE_BYTE)
        bytes += static_cast<char>(byte);
    return Hex(bytes);
}

// One trailer entry as qpdf's JSON writes it: "N G R" for references, numbers
// as they are, strings as b:HEX, arrays of those; "?" for other values.
inline std::string JsonLike(PDF_Data_Object_S* value) {
    switch (PDF_Data_Object__Type(value)) {
        case PDF_DATA_REFERENCE: {
            auto* reference = static_cast<PDF_Reference_S*>(PDF_Data_Object__Get_Data(value));
            PDF_Object_S* target = reference->target;
            uint64_t number = target ? PDF_Object__Number(target) : reference->pendingNumber;
            uint64_t generation =
                target ? PDF_Object__Generation(target) : reference->pendingGeneration;
            return "\"" + std::to_string(number) + " " + std::to_string(generation) + " R\"";
        }
        case PDF_DATA_NUMBER: {
            char text[32];
            std::snprintf(text, sizeof text, "%.10g",
                          PDF_Number__Get_Floating(
                              static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data(value))));
            return text;
        }
        case PDF_DATA_STRING:
            return "\"b:" +
                   StringBytesHex(static_cast<PDF_String_S*>(PDF_Data_Object__Get_Data(value))) +
                   "\"";
        case PDF_DATA_ARRAY: {
            auto* array = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data(value));
            std::string out = "[";
            for (uint64_t i = 0; i < PDF_Array__Number_Of_Elements(array); ++i)
                out += (i ? ", " : " ") + JsonLike(PDF_Array__Get_Data(array, i));
            return out + " ]";
        }
        default:
            return "?";
    }
}

// Builds files section by section: objects appended, then classic tables,
// cross-reference streams or both listing chosen entries, each section's
// trailer pointing back at the previous one.
struct FileBuilder {
    struct Entry {
        char type;            // 'n', 'f' or 'c'
        uint64_t field;       // offset ('n'), object stream ('c')
        uint64_t generation;  // generation ('n', 'f'), index ('c')
    };
    std::string bytes = "%PDF-1.5\n%\xe2\xe3\xcf\xd3\n";
    std::map<uint64_t, uint64_t> offsets;  // newest offset of each object written
    uint64_t lastSection = 0;              // offset of the newest section, 0 before the first

    uint64_t Object(uint64_t number, const std::string& value, uint64_t generation = 0) {
        offsets[number] = bytes.size();
        bytes += std::to_string(number) + " " + std::to_string(generation) + " obj\n" + value +
                 "\nendobj\n";
        return offsets[number];
    }
    // The in-use entries of the objects written, numbers as given.
    std::map<uint64_t, Entry> InUse(std::initializer_list<uint64_t> numbers) const {
        std::map<uint64_t, Entry> entries;
        for (uint64_t n : numbers) entries[n] = {'n', offsets.at(n), 0};
        return entries;
    }
    static std::string Line(const Entry& e) {
        char line[21];
        std::snprintf(line, sizeof line, "%010llu %05llu %c \n",
                      static_cast<unsigned long long>(e.field),
                      static_cast<unsigned long long>(e.generation), e.type);
        return line;
    }
    // Consecutive numbers as subsections "first count".
    static std::string Subsections(const std::map<uint64_t, Entry>& entries) {
        std::string out;
        for (auto it = entries.begin(); it != entries.end();) {
            auto end = it;
            uint64_t first = it->first, count = 0;
            while (end != entries.end() && end->first == first + count) ++end, ++count;
            out += std::to_string(first) + " " + std::to_string(count) + "\n";
            for (; it != end; ++it) out += Line(it->second);
        }
        return out;
    }
    std::string Prev() const { return lastSection ? "/Prev " + std::to_string(lastSection) : ""; }
    // A classic section; `trailer` holds the trailer's entries besides Prev.
    uint64_t Table(const std::map<uint64_t, Entry>& entries, const std::string& trailer) {
        uint64_t at = bytes.size();
        bytes += "xref\n" + Subsections(entries) + "trailer\n<<" + trailer + Prev() + ">>\n";
        return Finish(at);
    }
    // A cross-reference stream object `number` (W [1 4 2], Index per run),
    // listing itself too. Returns its offset; `finish` makes it the newest section.
    // `listedAt` replaces the stream's own offset in its entries when non-zero.
    uint64_t Stream(uint64_t number, std::map<uint64_t, Entry> entries,
                    const std::string& dictionary, bool finish = true, uint64_t listedAt = 0) {
        uint64_t at = bytes.size();
        entries[number] = {'n', listedAt ? listedAt : at, 0};
        std::string data, index;
        for (auto it = entries.begin(); it != entries.end();) {
            auto end = it;
            uint64_t first = it->first, count = 0;
            while (end != entries.end() && end->first == first + count) ++end, ++count;
            index += std::to_string(first) + " " + std::to_string(count) + " ";
            for (; it != end; ++it) {
                const Entry& e = it->second;
                uint64_t type = e.type == 'n' ? 1 : e.type == 'c' ? 2 : 0;
                data += static_cast<char>(type);
                for (int shift = 24; shift >= 0; shift -= 8)
                    data += static_cast<char>(e.field >> shift & 0xFF);
                data += static_cast<char>(e.generation >> 8 & 0xFF);
                data += static_cast<char>(e.generation & 0xFF);
            }
        }
        Object(number, "<</Type/XRef/W[1 4 2]/Index[" + index + "]/Length " +
                           std::to_string(data.size()) + dictionary + (finish ? Prev() : "") +
                           ">>stream\n" + data + "\nendstream");
        return finish ? Finish(at) : at;
    }
    uint64_t Finish(uint64_t at) {
        bytes += "startxref\n" + std::to_string(at) + "\n%%EOF\n";
        lastSection = at;
        return at;
    }
};

struct QpdfJson {
    int exitCode = -1;  // 0: read without warnings; 3: read with warnings (maybe reconstructed)
    std::string json;
};

// qpdf's JSON of every corpus file, made by parallel qpdf runs once per build
// tree: the tests that read it run in shards of their own.
inline const std::map<std::string, QpdfJson>& CorpusQpdfJson() {
    static const std::map<std::string, QpdfJson> results = [] {
        std::map<std::string, QpdfJson> out;
        const std::filesystem::path corpus = paperon::test::testdata("pdf-corpus");
        const std::string options = "--json=2 --json-key=qpdf --json-stream-data=none";
        std::string recipe = options + "\n" + paperon::test::runCommand("qpdf --version").output;
        std::set<std::string> files;  // names and sizes, in one order
        for (const auto& entry : std::filesystem::directory_iterator(corpus))
            files.insert(entry.path().filename().string() + " " +
                         std::to_string(entry.is_regular_file() ? entry.file_size() : 0));
        for (const std::string& file : files) recipe += file + "\n";
        std::string failure;
        const std::filesystem::path dir = paperon::test::SharedFiles(
            "qpdf-json", recipe,
            [&](const std::filesystem::path& folder) -> std::string {
                paperon::test::runCommand("cd '" + corpus.string() +
                                          "' && printf '%s\\0' *.pdf | xargs -0 -P 4 -I{} sh -c "
                                          "'qpdf " +
                                          options +
                                          " \"$1\" >\"$2/$1.json\" "
                                          "2>/dev/null; echo $? >\"$2/$1.rc\"' _ {} '" +
                                          folder.string() + "'");
                return "";
            },
            &failure);
        EXPECT_TRUE(failure.empty()) << failure;
        if (dir.empty()) return out;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (entry.path().extension() != ".rc") continue;
            std::string name = entry.path().stem().string();
            std::ifstream rc(entry.path()), json(dir / (name + ".json"));
            std::stringstream text;
            text << json.rdbuf();
            QpdfJson result;
            rc >> result.exitCode;
            result.json = text.str();
            out[name] = result;
        }
        return out;
    }();
    return results;
}

// Distinct object numbers of qpdf's JSON whose value is not null: superseded
// generations and the nulls qpdf lists for dangling references left out.
inline std::set<uint64_t> QpdfObjectNumbers(const std::string& json) {
    std::set<uint64_t> numbers;
    const std::string key = "\n      \"obj:";
    for (size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + 1)) {
        size_t line = json.find('\n', at + 1);
        if (json.compare(line + 1, 22, "        \"value\": null\n") == 0) continue;
        numbers.insert(std::strtoull(json.c_str() + at + key.size(), nullptr, 10));
    }
    return numbers;
}

}  // namespace pdftest
