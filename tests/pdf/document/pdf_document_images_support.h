// Documents built through the public entries for the image, profile,
// optional-content and font tests: a handle started empty with one Letter
// page, its export to a file, and the written objects as qpdf's JSON lists
// them (one compact, key-sorted JSON dictionary per object number).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pdf_open_document.h"
#include "pdf_test_support.h"
#include "test_support.h"

namespace pdfimages {

using paperon::test::CountingAllocator;
using paperon::test::runCommand;

struct BuiltDocument {
    CountingAllocator allocator;
    pdftest::MessageLog log;
    PDF_Document_S* document = nullptr;

    BuiltDocument() {
        EXPECT_EQ(0L, PDF_Document_Start(&document, CountingAllocator::alloc, &allocator,
                                         CountingAllocator::free, &allocator, nullptr, nullptr,
                                         pdftest::MessageLog::Callback,
                                         reinterpret_cast<intptr_t>(&log), 0));
        const double letter[4] = {0, 0, 8.5, 11};
        EXPECT_EQ(0L, PDF_Document_Add_Page(document, letter, 0, 0, nullptr, 1.0));
    }
    ~BuiltDocument() {
        if (document) {
            EXPECT_EQ(0L, PDF_Document_End(&document));
        }
        EXPECT_TRUE(allocator.live.empty()) << allocator.live.size() << " blocks never released";
    }
    PDF_File_S* File() { return PdfDocumentFile(document); }

    unsigned long Version() {
        unsigned long version = 0;
        EXPECT_EQ(0L, PDF_Document_Get_Property(document, PDF_PROPERTY_VERSION, &version));
        return version;
    }

    // The image painted on page 0 in a rectangle given in inches.
    void Place(uint64_t imageId, double x, double y, double width, double height) {
        const double rect[4] = {x, y, x + width, y + height};
        EXPECT_EQ(0L, PDF_Page_Place_Image(document, 0, imageId, rect, 0, 0));
    }

    std::vector<unsigned char> Export() {
        pdftest::ByteSink sink;
        EXPECT_EQ(0L, PDF_Document_Export_Document(document, pdftest::WriteBytes, &sink));
        return sink.bytes;
    }
    std::string ExportTo(const std::filesystem::path& path) {
        paperon::test::writeFile(path, Export());
        return path.string();
    }
};

// An uncompressed image: 8 bits per component unless said otherwise.
inline PDF_Image_Properties_S RawImage(uint64_t width, uint64_t height, uint64_t colorSpace,
                                       uint64_t bits = 8) {
    PDF_Image_Properties_S p{};
    p.width = width;
    p.height = height;
    p.bitsPerComponent = bits;
    p.colorSpace = colorSpace;
    p.decodeMaximum = 1.0;
    return p;
}

// Object number -> the object's dictionary (a stream's dictionary) as compact
// key-sorted JSON from qpdf --json=2, e.g. {"/Type":"/OCG","/Name":"u:Text"}.
inline std::map<int, std::string> QpdfObjects(const std::string& pdf) {
    static const char* kScript =
        "import json,sys\n"
        "d=json.load(sys.stdin)['qpdf'][1]\n"
        "for k,v in d.items():\n"
        "  if not k.startswith('obj:'): continue\n"
        "  n=int(k.split(':')[1].split()[0])\n"
        "  o=v['stream']['dict'] if 'stream' in v else v.get('value')\n"
        "  print(n, json.dumps(o,sort_keys=True,separators=(',',':')))\n";
    // Debian's interpreter first: a version manager's shim in PATH costs most of a second a start.
    static const std::string python = paperon::test::pythonWith("json");
    auto result = runCommand("qpdf --json=2 --json-key=qpdf '" + pdf + "' | " + python + " -c \"" +
                             std::string(kScript) + "\"");
    std::map<int, std::string> objects;
    EXPECT_EQ(0, result.exitCode) << result.output;
    size_t start = 0;
    while (start < result.output.size()) {
        size_t end = result.output.find('\n', start);
        if (end == std::string::npos) end = result.output.size();
        std::string line = result.output.substr(start, end - start);
        size_t space = line.find(' ');
        if (space != std::string::npos)
            objects[std::stoi(line.substr(0, space))] = line.substr(space + 1);
        start = end + 1;
    }
    return objects;
}

// Objects whose JSON holds every one of the texts.
inline std::vector<std::string> ObjectsWith(const std::map<int, std::string>& objects,
                                            const std::vector<std::string>& texts) {
    std::vector<std::string> found;
    for (const auto& [number, json] : objects) {
        bool all = true;
        for (const auto& text : texts) all = all && json.find(text) != std::string::npos;
        if (all) found.push_back(json);
    }
    return found;
}

}  // namespace pdfimages
