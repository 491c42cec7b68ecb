// MD5 (RFC 1321): the plain round structure of the RFC, little-endian words.
#include "security/pdf_md5.h"

#include <cstring>

namespace {

// Computes the digest over data given in arbitrary portions. md5_process_bytes tops up the
// context's buffer first, sends whole 64-byte blocks through md5_process_block to transform, and
// keeps the remainder buffered. Only whole blocks are counted in total, so md5_finish_ctx adds
// buflen to get the message length before it pads. A context must go through md5_init_ctx first,
// and md5_buffer shows the full order of calls for data held in one piece.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must stay between 1 and 31, since a shift by 32 is undefined; kShift holds 4 to 23.
uint32_t rotate(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

uint32_t load(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void Store(uint32_t word, unsigned char* p) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(word >> (8 * i));
}

// One 64-byte block into the state.
void transform(uint32_t state[4], const unsigned char* block) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = load(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    // Each 16-step round reads all sixteen words once, in its own order: step 16 takes word (5 *
    // 16 + 1) % 16 = 1 and step 17 takes word 6.
    for (int i = 0; i < 64; ++i) {
        int round = i / 16;
        uint32_t f = 0;
        int k = 0;
        switch (round) {
            case 0:
                f = (b & c) | (~b & d), k = i;
                break;
            case 1:
                f = (d & b) | (~d & c), k = (5 * i + 1) % 16;
                break;
            case 2:
                f = b ^ c ^ d, k = (3 * i + 5) % 16;
                break;
            default:
                f = c ^ (b | ~d), k = (7 * i) % 16;
                break;
        }
        uint32_t next = b + rotate(a + f + kSine[i] + x[k], kShift[round][i % 4]);
        a = d, d = c, c = b, b = next;
    }
    // The block's result is added to the old state, not stored over it, so every block depends on
    // those before it.
    state[0] += a, state[1] += b, state[2] += c, state[3] += d;
}

void AddToCount(md5_ctx* context, size_t length) {
    // The two halves are joined so that a carry out of the low word reaches the high one.
    uint64_t total = (static_cast<uint64_t>(context->total[1]) << 32 | context->total[0]) + length;
    context->total[0] = static_cast<uint32_t>(total);
    context->total[1] = static_cast<uint32_t>(total >> 32);
}

}  // namespace

void md5_init_ctx(md5_ctx* context) {
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
    context->total[0] = context->total[1] = 0;
    context->buflen = 0;
}

void md5_process_block(const void* bytes, size_t length, md5_ctx* context) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    AddToCount(context, length - length % 64);
    for (size_t done = 0; done + 64 <= length; done += 64) transform(context->state, p + done);
}

// With 60 bytes waiting and 100 arriving, 4 complete the buffered block, 64 are hashed straight
// from the input and 32 wait for the next call.
void md5_process_bytes(const void* bytes, size_t length, md5_ctx* context) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    if (length == 0) return;
    if (context->buflen) {
        size_t take = 64 - context->buflen < length ? 64 - context->buflen : length;
        std::memcpy(context->buffer + context->buflen, p, take);
        context->buflen += static_cast<uint32_t>(take);
        p += take, length -= take;
        if (context->buflen < 64) return;
        // This call also counts the 64 buffered bytes, which were left out of total while they
        // waited.
        md5_process_block(context->buffer, 64, context);
        context->buflen = 0;
    }
    size_t whole = length - length % 64;
    md5_process_block(p, whole, context);
    if (length > whole) std::memcpy(context->buffer, p + whole, length - whole);
    context->buflen = static_cast<uint32_t>(length - whole);
}

void md5_read_ctx(const md5_ctx* context, unsigned char digest[16]) {
    for (int i = 0; i < 4; ++i) Store(context->state[i], digest + 4 * i);
}

// With 3 bytes waiting, the padding ends at 64 and the bit count sits at offset 56. With 60
// waiting there is no room for the count, so padding runs to 128, which is why the buffer holds
// two blocks.
void md5_finish_ctx(md5_ctx* context, unsigned char digest[16]) {
    uint64_t bits =
        (static_cast<uint64_t>(context->total[1]) << 32 | context->total[0]) + context->buflen;
    bits <<= 3;
    uint32_t used = context->buflen;
    // Padding: 0x80, zeros up to 56 mod 64, then the bit count; one or two blocks.
    uint32_t padded = used < 56 ? 64 : 128;
    // Clearing comes before the 0x80 marker and the count, which it would otherwise wipe out.
    std::memset(context->buffer + used, 0, padded - used);
    context->buffer[used] = 0x80;
    Store(static_cast<uint32_t>(bits), context->buffer + padded - 8);
    Store(static_cast<uint32_t>(bits >> 32), context->buffer + padded - 4);
    for (uint32_t done = 0; done < padded; done += 64)
        transform(context->state, context->buffer + done);
    md5_read_ctx(context, digest);
}

void md5_buffer(const void* bytes, size_t length, unsigned char digest[16]) {
    md5_ctx context;
    md5_init_ctx(&context);
    md5_process_bytes(bytes, length, &context);
    md5_finish_ctx(&context, digest);
}
