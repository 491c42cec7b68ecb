// How much decoded data the library holds at once for one consumer. Decoded
// streams come from files, where a megabyte of Flate data can stand for a
// gigabyte; a whole decoded stream is only held up to what its consumer can
// justify, and a consumer that takes pieces (writing, copying) gets pieces.
#pragma once

#include <cstdint>

struct PdfLimits {
    // A page's or form's content, held whole to be parsed or searched. The
    // content of a scanned page is a few kilobytes; this leaves room for
    // dense vector drawing while keeping a parsed list within a few hundred
    // megabytes.
    uint64_t contentStreamBytes;
    // Any stream held whole that is neither content nor an image: fonts,
    // profiles, metadata, attachments, object and cross-reference streams.
    uint64_t streamBytes;
    // What an image's decoded data may exceed its declared samples by (row
    // padding, trailing bytes some writers leave).
    uint64_t imageSlackBytes;
};

inline constexpr PdfLimits kPdfLimits{
    uint64_t{16} << 20,
    uint64_t{64} << 20,
    uint64_t{1} << 20,
};
