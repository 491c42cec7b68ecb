// Builds small ICC profiles in memory: a header, a tag table and the tags,
// big-endian as on disk. Tags are laid out in the order added; an entry's
// offset and size can be overridden to make hostile tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mrc_test {

class ProfileBuilder {
  public:
    ProfileBuilder(const char* deviceClass, const char* colourSpace, const char* connection)
        : deviceClass_(deviceClass), colourSpace_(colourSpace), connection_(connection) {}

    // A 'curv' tag with the given 16-bit entries.
    ProfileBuilder& Curve(const char* signature, const std::vector<uint16_t>& entries) {
        std::vector<unsigned char> data;
        Put(data, "curv");
        Put32(data, 0);
        Put32(data, static_cast<uint32_t>(entries.size()));
        for (uint16_t e : entries) data.push_back(uint8_t(e >> 8)), data.push_back(uint8_t(e));
        return Tag(signature, data);
    }
    // An 'XYZ ' tag of X, Y, Z in s15.16.
    ProfileBuilder& XYZ(const char* signature, double x, double y, double z) {
        std::vector<unsigned char> data;
        Put(data, "XYZ ");
        Put32(data, 0);
        for (double v : {x, y, z})
            Put32(data, static_cast<uint32_t>(static_cast<int32_t>(v * 65536.0)));
        return Tag(signature, data);
    }
    ProfileBuilder& Tag(const char* signature, const std::vector<unsigned char>& data) {
        tags_.push_back({signature, data, false, 0, 0});
        return *this;
    }
    // Overrides the offset and size written for the last tag added.
    ProfileBuilder& WithEntry(uint32_t offset, uint32_t size) {
        tags_.back().overridden = true;
        tags_.back().offset = offset;
        tags_.back().size = size;
        return *this;
    }
    // The six tags of a matrix profile with sRGB's D50 colorants and gamma curves.
    ProfileBuilder& MatrixTags(uint16_t gamma = 0x0233) {
        Curve("rTRC", {gamma}).Curve("gTRC", {gamma}).Curve("bTRC", {gamma});
        XYZ("rXYZ", 0.4361, 0.2225, 0.0139).XYZ("gXYZ", 0.3851, 0.7169, 0.0971);
        return XYZ("bXYZ", 0.1431, 0.0606, 0.7141);
    }

    std::vector<unsigned char> Build() const {
        std::vector<unsigned char> out(128, 0);
        Put32(out, static_cast<uint32_t>(tags_.size()));
        uint32_t offset = static_cast<uint32_t>(132 + 12 * tags_.size());
        std::vector<unsigned char> body;
        for (const auto& tag : tags_) {
            Put(out, tag.signature.c_str());
            Put32(out, tag.overridden ? tag.offset : offset + static_cast<uint32_t>(body.size()));
            Put32(out, tag.overridden ? tag.size : static_cast<uint32_t>(tag.data.size()));
            body.insert(body.end(), tag.data.begin(), tag.data.end());
            while (body.size() % 4) body.push_back(0);
        }
        out.insert(out.end(), body.begin(), body.end());
        Set32(out, 0, static_cast<uint32_t>(out.size()));
        Set32(out, 8, 0x02100000);
        SetSig(out, 12, deviceClass_);
        SetSig(out, 16, colourSpace_);
        SetSig(out, 20, connection_);
        SetSig(out, 36, "acsp");
        Set32(out, 68, 0x0000F6D6);  // D50 illuminant
        Set32(out, 72, 0x00010000);
        Set32(out, 76, 0x0000D32D);
        return out;
    }

    static void Set32(std::vector<unsigned char>& out, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
    }
    static void SetSig(std::vector<unsigned char>& out, size_t at, const std::string& sig) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<unsigned char>(sig[i]);
    }

  private:
    struct TagData {
        std::string signature;
        std::vector<unsigned char> data;
        bool overridden;
        uint32_t offset;
        uint32_t size;
    };
    static void Put(std::vector<unsigned char>& out, const char* sig) {
        out.insert(out.end(), sig, sig + 4);
    }
    static void Put32(std::vector<unsigned char>& out, uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (24 - 8 * i)));
    }

    std::string deviceClass_, colourSpace_, connection_;
    std::vector<TagData> tags_;
};

// A copy in a heap block of exactly the profile's size, so that the sanitizer
// sees any read past its end.
class ExactBuffer {
  public:
    explicit ExactBuffer(const std::vector<unsigned char>& bytes)
        : size_(bytes.size()), data_(new unsigned char[bytes.size()]) {
        std::copy(bytes.begin(), bytes.end(), data_);
    }
    ~ExactBuffer() { delete[] data_; }
    ExactBuffer(const ExactBuffer&) = delete;
    ExactBuffer& operator=(const ExactBuffer&) = delete;
    const unsigned char* data() const { return data_; }
    uint64_t size() const { return size_; }

  private:
    uint64_t size_;
    unsigned char* data_;
};

}  // namespace mrc_test
