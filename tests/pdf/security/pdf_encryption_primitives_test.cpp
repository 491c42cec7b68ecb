// MD5 and RC4 as the security handler uses them: the RFC 1321 suite, the
// incremental interface split at every kind of boundary, openssl as an oracle
// on random data, and published RC4 vectors.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "security/pdf_md5.h"
#include "security/pdf_rc4.h"
#include "test_support.h"

namespace {

// The high nibble goes first, so the text reads like a published digest. The bytes must be
// unsigned: a negative char would index before the start of digits.
std::string Hex(const unsigned char* bytes, size_t length) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

std::string Md5(const std::string& text) {
    unsigned char digest[16];
    md5_buffer(text.data(), text.size(), digest);
    return Hex(digest, 16);
}

// A fixed seed yields the same bytes on every run, since the standard fixes the output of mt19937,
// so a failure can be repeated. Each byte is the low eight bits of one draw.
std::vector<unsigned char> RandomBytes(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<unsigned char> bytes(count);
    for (auto& b : bytes) b = static_cast<unsigned char>(random());
    return bytes;
}

}  // namespace

TEST(Md5, Rfc1321TestSuite) {
    const struct {
        const char* text;
        const char* digest;
    } rows[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.digest, Md5(row.text)) << '"' << row.text << '"';
    // Lengths around the padding boundary need one or two final blocks.
    EXPECT_EQ("7707d6ae4e027c70eea2a935c2296f21", Md5(std::string(1000000, 'a')));
}

TEST(Md5, IncrementalPiecesGiveTheOneCallDigest) {
    std::vector<unsigned char> bytes = RandomBytes(1000, 7);
    unsigned char whole[16];
    md5_buffer(bytes.data(), bytes.size(), whole);
    // The sizes lie around the 64-byte block. Pieces of 1 and 3 fill a block over many calls, 63
    // and 65 shift the leftover by one byte each time, 64 and 128 leave none, and 999 ends with a
    // piece of a single byte.
    for (size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 127u, 128u, 999u}) {
        md5_ctx context;
        md5_init_ctx(&context);
        for (size_t at = 0; at < bytes.size(); at += piece)
            md5_process_bytes(bytes.data() + at, std::min(piece, bytes.size() - at), &context);
        unsigned char digest[16];
        md5_finish_ctx(&context, digest);
        EXPECT_EQ(Hex(whole, 16), Hex(digest, 16)) << "pieces of " << piece;
    }
    // Whole blocks straight into the state, then the tail.
    md5_ctx context;
    md5_init_ctx(&context);
    // The block call takes whole blocks only: 960 is 15 times 64, which leaves 40 of the 1000
    // bytes. The digests can agree only if this call also counts its 960 bytes towards the length
    // that the padding encodes.
    md5_process_block(bytes.data(), 960, &context);
    md5_process_bytes(bytes.data() + 960, 40, &context);
    unsigned char digest[16];
    md5_finish_ctx(&context, digest);
    EXPECT_EQ(Hex(whole, 16), Hex(digest, 16));
}

TEST(Md5, ReadContextShowsTheStateWithoutFinishing) {
    md5_ctx context;
    md5_init_ctx(&context);
    unsigned char state[16];
    md5_read_ctx(&context, state);
    // These are the four starting words of MD5, each stored low byte first: 0x67452301 comes out
    // as 01 23 45 67.
    EXPECT_EQ("0123456789abcdeffedcba9876543210", Hex(state, 16));
    md5_process_bytes("abc", 3, &context);  // buffered only: the state is unchanged
    md5_read_ctx(&context, state);
    EXPECT_EQ("0123456789abcdeffedcba9876543210", Hex(state, 16));
}

TEST(Md5, AgreesWithOpenssl) {
    if (!paperon::test::hasTool("openssl")) GTEST_SKIP() << "openssl not installed";
    paperon::test::ScopedTempDir dir;
    // Padding adds one byte and an eight-byte length. 119 is the longest input that fits two
    // blocks (119 + 9 = 128), 4096 fills whole blocks and so needs a further one for the padding,
    // and 0 is padding alone.
    for (size_t size : {0u, 119u, 4096u, 100003u}) {
        std::vector<unsigned char> bytes = RandomBytes(size, static_cast<unsigned>(size) + 1);
        std::string path = dir.file("data.bin");
        paperon::test::writeFile(path, bytes);
        // With -r the digest comes before the file name, so the first 32 characters of the output
        // are the digest.
        auto result = paperon::test::runCommand("openssl md5 -r '" + path + "'");
        ASSERT_EQ(0, result.exitCode) << result.output;
        unsigned char digest[16];
        md5_buffer(bytes.data(), bytes.size(), digest);
        EXPECT_EQ(Hex(digest, 16), result.output.substr(0, 32)) << size << " bytes";
    }
}

TEST(Rc4, PublishedVectors) {
    const struct {
        std::string key, plain, cipher;
    } rows[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
    };
    for (const auto& row : rows) {
        // The cipher works in place, so it gets a copy and the row stays as it is.
        std::string buffer = row.plain;
        rc4(reinterpret_cast<const unsigned char*>(row.key.data()), row.key.size(),
            reinterpret_cast<unsigned char*>(buffer.data()), buffer.size());
        EXPECT_EQ(row.cipher,
                  Hex(reinterpret_cast<const unsigned char*>(buffer.data()), buffer.size()))
            << row.key;
    }
    // RFC 6229: the 40-bit key 01 02 03 04 05, keystream from offset 0.
    const unsigned char key[5] = {1, 2, 3, 4, 5};
    // RC4 XORs its keystream into the buffer, so sixteen zero bytes turn into the keystream
    // itself.
    unsigned char stream[16] = {};
    rc4(key, sizeof key, stream, sizeof stream);
    EXPECT_EQ("b2396305f03dc027ccc3524a0a1118a8", Hex(stream, 16));
}

TEST(Rc4, TwiceRestoresTheBuffer) {
    std::vector<unsigned char> bytes = RandomBytes(5000, 3), copy = bytes;
    const unsigned char key[16] = {0xde, 0xad, 0xbe, 0xef, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    rc4(key, sizeof key, bytes.data(), bytes.size());
    // Without this check a cipher that did nothing would pass the round trip.
    EXPECT_NE(copy, bytes);
    // Each call sets up the key afresh, so the same keystream is applied again and the two XORs
    // cancel.
    rc4(key, sizeof key, bytes.data(), bytes.size());
    EXPECT_EQ(copy, bytes);
}
