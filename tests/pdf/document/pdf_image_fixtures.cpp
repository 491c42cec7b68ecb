// Test helper beside test_pdf, which does not link the codecs: codes a binary
// PBM page (P4) by symbol matching with our JBIG2 encoder and writes its PDF
// stream (export format 100) and its global segments (none: the encoder keeps
// its symbol dictionaries on the page, so GLOBALS is written empty).
//   pdf_image_fixtures IN.pbm GLOBALS OUT
#include <jbig2/jbig2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Page {
    unsigned long width = 0, height = 0;
    std::vector<unsigned char> rows;
};

bool readPbm(const std::string& path, Page* page) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    in >> magic >> page->width >> page->height;
    if (!in || magic != "P4" || page->width == 0 || page->height == 0 || page->width > 65536 ||
        page->height > 65536)
        return false;
    in.get();
    page->rows.resize((page->width + 7) / 8 * page->height);
    in.read(reinterpret_cast<char*>(page->rows.data()), static_cast<long>(page->rows.size()));
    return static_cast<size_t>(in.gcount()) == page->rows.size();
}

void* allocate(unsigned long size, void*) { return std::malloc(size); }
long release(void* pointer, void*) {
    std::free(pointer);
    return 0;
}
void report(const char* text, long, void*) {
    if (text[0] != '\0') std::cerr << "pdf_image_fixtures: " << text << "\n";
}
unsigned long append(const unsigned char* buffer, unsigned long offset, unsigned long size,
                     void* param) {
    auto* out = static_cast<std::vector<unsigned char>*>(param);
    if (out->size() < offset + size) out->resize(offset + size);
    std::copy(buffer, buffer + size, out->begin() + static_cast<long>(offset));
    return size;
}

bool writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: pdf_image_fixtures IN.pbm GLOBALS OUT\n";
        return 2;
    }
    Page page;
    if (!readPbm(argv[1], &page)) {
        std::cerr << "pdf_image_fixtures: cannot read " << argv[1] << "\n";
        return 1;
    }
    JB2_Handle_Compress handle = nullptr;
    long status = JB2_Compress_Start(&handle, allocate, nullptr, release, nullptr, report, nullptr);
    const std::pair<unsigned long, unsigned long> properties[] = {
        {JB2_PROP_COMPRESS_WIDTH, page.width},
        {JB2_PROP_COMPRESS_HEIGHT, page.height},
        {JB2_PROP_COMPRESS_SYMBOL_MATCHING, JB2_SYMBOL_MATCHING_CLASS_BASED},
        {JB2_PROP_COMPRESS_ENCODING_MODE, JB2_ENCODING_LOSSLESS}};
    for (auto [key, value] : properties)
        if (status == 0) status = JB2_Compress_Set_Property(handle, key, value);
    unsigned long stride = (page.width + 7) / 8;
    for (unsigned long y = 0; status == 0 && y < page.height; ++y)
        status = JB2_Compress_Line(handle, page.rows.data() + y * stride);
    JB2_Handle_Document document = nullptr;
    long ended = JB2_Compress_End(&handle, status == 0 ? &document : nullptr);
    if (status == 0) status = ended;
    std::vector<unsigned char> globals, stream;
    // The encoder keeps its symbol dictionaries with the page, so the global
    // stream is empty unless a later encoder makes global segments.
    if (status == 0)
        status = JB2_Document_Export_Document(document, append, &stream, JB2_EXPORT_STREAM_FOR_PDF);
    if (document) JB2_Document_End(&document);
    if (status != 0) {
        std::cerr << "pdf_image_fixtures: coding failed with " << status << "\n";
        return 1;
    }
    if (!writeFile(argv[2], globals) || !writeFile(argv[3], stream)) return 1;
    return 0;
}
