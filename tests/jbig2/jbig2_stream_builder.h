// Builds small JBIG2 files in the tests (file header, page information,
// regions, end of page, end of file) so that an independent decoder can check
// what our context models and coders make of the same data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jbig2test {

using Bytes = std::vector<unsigned char>;

inline void put32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(v >> s));
}

class Jbig2FileBuilder {
  public:
    Jbig2FileBuilder() {
        bytes_ = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01};
        put32(bytes_, 1);  // one page, sequential organisation
    }

    void pageInformation(uint32_t width, uint32_t height, unsigned char flags = 0) {
        Bytes data;
        put32(data, width);
        put32(data, height);
        put32(data, 0);
        put32(data, 0);
        data.push_back(flags);
        data.push_back(0);
        data.push_back(0);
        segment(48, data);
    }

    // Immediate lossless generic region with MQ coding.
    void genericRegion(uint32_t width, uint32_t height, uint32_t x, uint32_t y, unsigned tmpl,
                       bool tpgdon, const std::vector<signed char>& at, const Bytes& coded,
                       unsigned char op = 0) {
        Bytes data = regionInfo(width, height, x, y, op);
        data.push_back(static_cast<unsigned char>((tmpl << 1) | (tpgdon ? 0x08 : 0)));
        for (signed char v : at) data.push_back(static_cast<unsigned char>(v));
        data.insert(data.end(), coded.begin(), coded.end());
        segment(38, data);
    }

    // Immediate lossless refinement of the page area under the region.
    // REQUIRES: page information with flag 0x40 (region operators may differ).
    void refinementRegion(uint32_t width, uint32_t height, uint32_t x, uint32_t y, unsigned tmpl,
                          const std::vector<signed char>& at, const Bytes& coded) {
        Bytes data =
            regionInfo(width, height, x, y, 4);  // the refined bitmap replaces the page area
        data.push_back(static_cast<unsigned char>(tmpl & 1));
        for (signed char v : at) data.push_back(static_cast<unsigned char>(v));
        data.insert(data.end(), coded.begin(), coded.end());
        segment(42, data);
    }

    Bytes finish() {
        segment(49, {});
        segment(51, {}, 0);
        return bytes_;
    }

    // Any segment, referring to up to four earlier segments by number
    // (short form); returns its number.
    uint32_t addSegment(unsigned char type, const Bytes& data,
                        const std::vector<uint32_t>& referred = {}, unsigned char page = 1) {
        uint32_t number = number_++;
        put32(bytes_, number);
        bytes_.push_back(type);
        // Every segment, and every segment it refers to, is marked as retained.
        bytes_.push_back(static_cast<unsigned char>((referred.size() << 5) |
                                                    (((1u << referred.size()) - 1) << 1) | 1));
        for (uint32_t r : referred) {
            if (number <= 256)
                bytes_.push_back(static_cast<unsigned char>(r));
            else if (number <= 65536)
                bytes_.insert(bytes_.end(),
                              {static_cast<unsigned char>(r >> 8), static_cast<unsigned char>(r)});
            else
                put32(bytes_, r);
        }
        bytes_.push_back(page);
        put32(bytes_, static_cast<uint32_t>(data.size()));
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        return number;
    }

  private:
    static Bytes regionInfo(uint32_t w, uint32_t h, uint32_t x, uint32_t y, unsigned char op) {
        Bytes data;
        put32(data, w);
        put32(data, h);
        put32(data, x);
        put32(data, y);
        data.push_back(op);
        return data;
    }

    void segment(unsigned char type, const Bytes& data, unsigned char page = 1) {
        put32(bytes_, number_++);
        bytes_.push_back(type);
        bytes_.push_back(0);  // no referred-to segments
        bytes_.push_back(page);
        put32(bytes_, static_cast<uint32_t>(data.size()));
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }

    Bytes bytes_;
    uint32_t number_ = 0;
};

// Reads a binary PBM (P4) into packed rows.
struct Pbm {
    uint64_t width = 0, height = 0;
    Bytes rows;
};

inline bool parsePbm(const Bytes& file, Pbm* pbm) {
    std::string header;
    size_t pos = 0;
    auto token = [&]() {
        std::string t;
        while (pos < file.size()) {
            char ch = static_cast<char>(file[pos]);
            if (ch == '#') {
                while (pos < file.size() && file[pos] != '\n') ++pos;
            } else if (isspace(static_cast<unsigned char>(ch))) {
                ++pos;
                if (!t.empty()) return t;
            } else {
                t += ch;
                ++pos;
            }
        }
        return t;
    };
    if (token() != "P4") return false;
    pbm->width = std::stoull(token());
    pbm->height = std::stoull(token());
    uint64_t size = (pbm->width + 7) / 8 * pbm->height;
    if (file.size() < pos + size) return false;
    pbm->rows.assign(file.begin() + static_cast<long>(pos),
                     file.begin() + static_cast<long>(pos + size));
    return true;
}

}  // namespace jbig2test
