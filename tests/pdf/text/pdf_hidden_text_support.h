// OCR XML written by the tests from the schema's description: a document in
// one of the accepted namespaces, pages of a pixel size and resolution, and
// lines of words whose characters split each word's box evenly, with blank
// characters spanning the gaps between words.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pdftest {

inline const char* const kOcrNamespace =
    "http://www.paperon.example/FineReader_xml/FineReader10-schema-v1.xml";

// The UTF-8 characters of a text, one string each.
inline std::vector<std::string> Utf8Characters(const std::string& text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

inline std::string XmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '&')
            out += "&amp;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

struct OcrWord {
    std::string text;
    int left, right;  // pixels
};

struct OcrLine {
    int baseline, top, bottom;
    std::vector<OcrWord> words;
    std::string formatting = "ff=\"Arial\" fs=\"12\"";
};

// A line's XML: each word's characters share its box evenly; a blank
// character fills each gap between two words.
inline std::string LineXml(const OcrLine& line) {
    std::string xml = "<line baseline=\"" + std::to_string(line.baseline) + "\" l=\"" +
                      std::to_string(line.words.front().left) + "\" t=\"" +
                      std::to_string(line.top) + "\" r=\"" +
                      std::to_string(line.words.back().right) + "\" b=\"" +
                      std::to_string(line.bottom) + "\"><formatting " + line.formatting + ">";
    auto box = [&](int l, int r) {
        return "l=\"" + std::to_string(l) + "\" t=\"" + std::to_string(line.top) + "\" r=\"" +
               std::to_string(r) + "\" b=\"" + std::to_string(line.bottom) + "\"";
    };
    for (size_t w = 0; w < line.words.size(); ++w) {
        const OcrWord& word = line.words[w];
        if (w > 0)
            xml += "<charParams " + box(line.words[w - 1].right, word.left) + "> </charParams>";
        auto chars = Utf8Characters(word.text);
        int n = static_cast<int>(chars.size());
        for (int i = 0; i < n; ++i) {
            int l = word.left + (word.right - word.left) * i / n;
            int r = word.left + (word.right - word.left) * (i + 1) / n;
            xml += "<charParams " + box(l, r) + ">" + XmlEscape(chars[static_cast<size_t>(i)]) +
                   "</charParams>";
        }
    }
    return xml + "</formatting></line>";
}

inline std::string PageXml(int width, int height, int resolution, const std::vector<OcrLine>& lines,
                           const std::string& pageAttributes = "") {
    std::string xml = "<page width=\"" + std::to_string(width) + "\" height=\"" +
                      std::to_string(height) + "\" resolution=\"" + std::to_string(resolution) +
                      "\"" + pageAttributes + "><block blockType=\"Text\"><text>";
    for (const OcrLine& line : lines) xml += "<par>" + LineXml(line) + "</par>";
    return xml + "</text></block></page>";
}

inline std::string DocumentXml(const std::string& pages, const char* ns = kOcrNamespace) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<document xmlns=\"") + ns +
           "\" version=\"1.0\" producer=\"test\">" + pages + "</document>";
}

// A read callback over a string.
struct XmlSource {
    std::string bytes;
    size_t calls = 0;
    static size_t Read(void* buffer, size_t, uint64_t offset, size_t count, unsigned long,
                       void* user) {
        auto* self = static_cast<XmlSource*>(user);
        ++self->calls;
        if (offset >= self->bytes.size()) return 0;
        size_t n = std::min<size_t>(count, self->bytes.size() - offset);
        std::memcpy(buffer, self->bytes.data() + offset, n);
        return n;
    }
};

}  // namespace pdftest
