// LZW codec: round trips, the decoder's edge cases, and TIFF LZW strips made
// by libtiff's tiffcp as an independent encoder.
#include "streams/pdf_lzw.h"

#include <string>
#include <vector>

#include "pdf_test_support.h"
#include "test_support.h"

using pdftest::PdfTest;

namespace {

// Packs codes of the given widths most significant bit first.
std::string PackCodes(const std::vector<std::pair<unsigned, unsigned>>& codes) {
    std::string out;
    // Between codes fewer than 8 bits wait here, so even a 12-bit code fits easily. Packing 256
    // and 97 at 9 bits gives 0x80 with one bit left over, then 0x18 with two left over. Codes are
    // not masked, so a code must fit its width.
    uint32_t pending = 0;
    unsigned bits = 0;
    for (auto [code, width] : codes) {
        pending = pending << width | code;
        bits += width;
        while (bits >= 8) {
            out += static_cast<char>(pending >> (bits - 8));
            bits -= 8;
            // Drops the bits just written, which would otherwise be shifted up and mix into later
            // bytes.
            pending &= (1u << bits) - 1;
        }
    }
    // The last byte is filled with zero bits at its low end, since codes start at the high end.
    if (bits) out += static_cast<char>(pending << (8 - bits));
    return out;
}

}  // namespace

class PdfLzwTest : public PdfTest {
  protected:
    // On failure out keeps its old content, so the tests check just the status there. The default
    // cap leaves the output size unlimited for the cases that are not about the limit.
    long Decode(const std::string& in, std::string* out, size_t cap = SIZE_MAX) {
        unsigned char* data = nullptr;
        size_t length = 0;
        long status =
            PDF_LZW_Decode_Capped(memory, reinterpret_cast<const unsigned char*>(in.data()),
                                  in.size(), cap, &data, &length);
        if (status == 0) {
            *out = std::string(reinterpret_cast<char*>(data), length);
            // An empty result may come without a buffer, so there is not always something to free.
            if (data) PDF_Memory_Free(memory, &data);
        }
        return status;
    }
    // Copies the coded bytes and frees the encoder's buffer, so callers can compare allocation
    // counts without leftovers from here.
    std::string Encode(const std::string& in) {
        unsigned char* data = nullptr;
        size_t length = 0;
        EXPECT_STATUS_OK(PDF_LZW_Encode(memory, reinterpret_cast<const unsigned char*>(in.data()),
                                        in.size(), &data, &length));
        std::string out(reinterpret_cast<char*>(data), length);
        PDF_Memory_Free(memory, &data);
        return out;
    }
};

TEST_F(PdfLzwTest, EncodeThenDecodeReturnsTheInput) {
    // The AB pattern and the zeros lead to codes that are used right after they are created,
    // before the decoder has completed the entry.
    std::vector<std::string> inputs = {"", "A", "ABABABABABABAB", std::string(100000, '\0')};
    auto noise = paperon::test::randomBytes(70000, 7);  // incompressible: the output outgrows 1.5x
    inputs.emplace_back(noise.begin(), noise.end());
    std::string text;
    // Repeats the same 97 phrases, so the table fills with long matches, in contrast to the noise
    // above.
    for (int i = 0; i < 20000; ++i) text += "stream " + std::to_string(i % 97) + " ";
    inputs.push_back(text);
    for (const auto& in : inputs) {
        std::string out;
        ASSERT_STATUS_OK(Decode(Encode(in), &out)) << in.size();
        EXPECT_EQ(in, out) << in.size();
    }
}

TEST_F(PdfLzwTest, DecoderEdgeCases) {
    // Starts with other content, so that the empty result shows that Decode really wrote it.
    std::string out = "x";
    EXPECT_STATUS_OK(Decode("", &out));
    EXPECT_EQ("", out);
    // The example of the PDF reference: 45 45 45 45 45 65 45 45 45 66.
    EXPECT_STATUS_OK(Decode(std::string("\x80\x0b\x60\x50\x22\x0c\x0c\x85\x01", 9), &out));
    // The codes are 256, 45, 258, 258, 65, 259, 66 and 257. Code 258 stands for two dashes and is
    // first used while it is still being defined; 259 stands for three. That gives 1 + 2 + 2
    // dashes, A, three dashes and B.
    EXPECT_EQ("-----A---B", out);
    // ClearCode followed at once by end-of-data ends with what came before.
    EXPECT_STATUS_OK(
        Decode(PackCodes({{256, 9}, {'h', 9}, {'i', 9}, {256, 9}, {257, 9}, {'x', 9}}), &out));
    // The x behind the end-of-data code must not appear.
    EXPECT_EQ("hi", out);
    // Data that ends without end-of-data keeps what was decoded.
    EXPECT_STATUS_OK(Decode(PackCodes({{256, 9}, {'a', 9}, {258, 9}}), &out));
    // Code 258 is not complete when it arrives. It must be the previous string plus its own first
    // byte, here aa, which follows the single a.
    EXPECT_EQ("aaa", out);
    // A clear code packed from the low bit up gives the bytes 00 01, and this opening is what
    // marks the old kind.
    EXPECT_STATUS(PDF_ERR_LZW_BIT_REVERSED, Decode(std::string("\x00\x01", 2), &out));
    EXPECT_STATUS(PDF_ERR_LZW_CORRUPT,
                  Decode(PackCodes({{256, 9}, {300, 9}}), &out));  // undefined code
    // After a single byte the highest code that can be valid is 258, so 400 is refused although a
    // table may grow that far.
    EXPECT_STATUS(PDF_ERR_LZW_CORRUPT, Decode(PackCodes({{256, 9}, {'a', 9}, {400, 9}}), &out));
}

TEST_F(PdfLzwTest, OutputGrowsPastTwiceTheInputAndStopsAtTheCap) {
    std::string zeros(5000, '\0');
    std::string coded = Encode(zeros);
    // Makes sure that the data expands more than twofold, the case in which an output buffer sized
    // from the input has to grow.
    ASSERT_LT(coded.size() * 2, zeros.size());
    std::string out;
    EXPECT_STATUS_OK(Decode(coded, &out));
    EXPECT_EQ(zeros, out);
    EXPECT_STATUS(PDF_ERR_LZW_CORRUPT,
                  Decode(coded, &out, 4999));  // a bomb beyond its cap is refused
    // Shows that a refusal at the cap also releases the partly filled output, since Decode gets no
    // buffer it could free.
    size_t before = allocator.live.size();
    EXPECT_STATUS(PDF_ERR_LZW_CORRUPT, Decode(coded, &out, 100));
    EXPECT_EQ(before, allocator.live.size());
}

TEST_F(PdfLzwTest, EncoderResetsKeepLongInputsDecodable) {
    // Long varied input crosses the 4094-code reset and the ratio checks.
    auto bytes = paperon::test::randomBytes(300000, 3);
    // Leaves six letters, about 2.6 bits of content per byte. That is varied enough to keep
    // filling the table and still lets the output stay below half the input.
    for (auto& b : bytes) b = static_cast<unsigned char>('a' + b % 6);
    std::string in(bytes.begin(), bytes.end());
    std::string coded = Encode(in);
    EXPECT_LT(coded.size(), in.size() / 2);
    std::string out;
    ASSERT_STATUS_OK(Decode(coded, &out));
    EXPECT_EQ(in, out);
}

namespace {

void Put16(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF), s += static_cast<char>(v >> 8);
}
void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
}
uint32_t Get32(const std::string& s, size_t at) {
    // The cast to unsigned char comes before the widening: where char is signed, a byte such as
    // 0x80 would otherwise set all the higher bits.
    return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}
unsigned Get16(const std::string& s, size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(s[at])) |
           static_cast<unsigned>(static_cast<unsigned char>(s[at + 1])) << 8;
}

// A little-endian, uncompressed, one-strip 8-bit greyscale TIFF.
std::string GreyTiff(unsigned width, unsigned height, const std::string& pixels) {
    std::string t = "II";
    Put16(t, 42);
    Put32(t, 8);
    const unsigned entries = 9;
    // The header, the entry count, nine entries of 12 bytes and the closing offset put the pixels
    // at 8 + 2 + 108 + 4 = 122. The number of entries must match the calls below.
    uint32_t dataAt = 8 + 2 + entries * 12 + 4;
    Put16(t, entries);
    auto entry = [&](unsigned tag, unsigned type, uint32_t value) {
        Put16(t, tag), Put16(t, type), Put32(t, 1);
        // A 16-bit value sits in the first half of the 4-byte field and the rest is filled with
        // zeros, so an entry keeps its 12 bytes.
        if (type == 3)
            Put16(t, value), Put16(t, 0);
        else
            Put32(t, value);
    };
    // TIFF wants its tags in ascending order, so a new entry has to go into its place and not to
    // the end.
    entry(256, 4, width);
    entry(257, 4, height);
    entry(258, 3, 8);
    entry(259, 3, 1);
    entry(262, 3, 1);
    entry(273, 4, dataAt);
    entry(277, 3, 1);
    entry(278, 4, height);
    // Takes the size of the data passed in, not width × height, so the same function can also wrap
    // compressed data.
    entry(279, 4, static_cast<uint32_t>(pixels.size()));
    Put32(t, 0);
    return t + pixels;
}

// The single strip of a little-endian TIFF whose strip tags hold one value.
std::string FirstStrip(const std::string& tiff) {
    size_t ifd = Get32(tiff, 4);
    unsigned count = Get16(tiff, ifd);
    uint32_t offset = 0, size = 0;
    for (unsigned i = 0; i < count; ++i) {
        size_t at = ifd + 2 + 12 * i;
        unsigned tag = Get16(tiff, at), type = Get16(tiff, at + 2);
        // A writer may store the strip tags with 16 or 32 bits, so the type decides how much of
        // the field is read.
        uint32_t value = type == 3 ? Get16(tiff, at + 8) : Get32(tiff, at + 8);
        if (tag == 273) offset = value;
        if (tag == 279) size = value;
    }
    // If the tags are missing, both values stay 0 and the result is empty, which the caller checks
    // for.
    return tiff.substr(offset, size);
}

}  // namespace

TEST_F(PdfLzwTest, DecodesTiffLzwStripsWrittenByTiffcp) {
    // Without the tool the test fails and is not skipped, so a missing installation is noticed.
    ASSERT_TRUE(paperon::test::hasTool("tiffcp"));
    paperon::test::ScopedTempDir dir;
    const unsigned width = 301, height = 97;
    std::string pixels;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            pixels += static_cast<char>((x / 7 + y * 3) % 251 ^ (x * y % 5));
    std::string plain = GreyTiff(width, height, pixels);
    paperon::test::writeFile(dir.file("plain.tif"),
                             std::vector<unsigned char>(plain.begin(), plain.end()));
    // The rows per strip are set to the full height, because FirstStrip reads a single offset and
    // size.
    auto result =
        paperon::test::runCommand("tiffcp -c lzw -r " + std::to_string(height) + " '" +
                                  dir.file("plain.tif") + "' '" + dir.file("lzw.tif") + "'");
    ASSERT_EQ(0, result.exitCode) << result.output;
    auto raw = paperon::test::readFile(dir.file("lzw.tif"));
    std::string strip = FirstStrip(std::string(raw.begin(), raw.end()));
    ASSERT_FALSE(strip.empty());
    // A strip as large as the pixels would suggest that tiffcp had not compressed anything.
    ASSERT_LT(strip.size(), pixels.size());
    std::string out;
    ASSERT_STATUS_OK(Decode(strip, &out));
    EXPECT_EQ(pixels, out);

    // And the other way: our code stream in a TIFF that tiffcp must decompress.
    std::string coded = Encode(pixels);
    std::string ours = GreyTiff(width, height, coded);
    // The header and count take 10 bytes, three entries take 36 and the value starts 8 bytes into
    // the fourth, so this is byte 54, the low byte of tag 259. Inserting an entry before that one
    // in GreyTiff would move it.
    ours[8 + 2 + 3 * 12 + 8] = 5;  // Compression = LZW
    paperon::test::writeFile(dir.file("ours.tif"),
                             std::vector<unsigned char>(ours.begin(), ours.end()));
    result = paperon::test::runCommand("tiffcp -c none '" + dir.file("ours.tif") + "' '" +
                                       dir.file("back.tif") + "'");
    ASSERT_EQ(0, result.exitCode) << result.output;
    auto back = paperon::test::readFile(dir.file("back.tif"));
    // Compares the pixels too, since a successful exit alone would not show that tiffcp read the
    // same image.
    EXPECT_EQ(pixels, FirstStrip(std::string(back.begin(), back.end())));
}
