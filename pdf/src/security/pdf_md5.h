// MD5 message digest (RFC 1321), incremental. Used by the standard security
// handler to derive keys; it is a format requirement, not a security claim.
#pragma once

#include <cstddef>
#include <cstdint>

struct md5_ctx {
    uint32_t state[4];  // A, B, C, D
    uint32_t total[2];  // bytes processed, low half first
    uint32_t buflen;    // bytes waiting in buffer
    unsigned char buffer[128];
};

void md5_init_ctx(md5_ctx* context);
// Any length; bytes that do not fill a 64-byte block wait in the context.
void md5_process_bytes(const void* bytes, size_t length, md5_ctx* context);
// REQUIRES: length is a multiple of 64 and nothing is buffered.
void md5_process_block(const void* bytes, size_t length, md5_ctx* context);
// Pads, finishes and writes the 16-byte digest; the context is spent afterwards.
void md5_finish_ctx(md5_ctx* context, unsigned char digest[16]);
// The current state words as 16 bytes, without padding or finishing.
void md5_read_ctx(const md5_ctx* context, unsigned char digest[16]);
void md5_buffer(const void* bytes, size_t length, unsigned char digest[16]);
