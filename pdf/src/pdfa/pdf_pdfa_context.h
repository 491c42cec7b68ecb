// What every PDF/A validator receives: the target level and one 16-bit flag
// word. Bits 0-12 are the fix bits packed from the caller's option word; bits
// 13-15 are set by the validators when they meet device colour, so that the
// catalog can compare them with its output intent at the end.
#pragma once

#include <cstdint>

struct PDF_PdfA_Context_S {
    long conformance;  // PDF_PdfA_Conformance: 1 and 2 are PDF/A-1
    uint16_t fixFlags;
};

enum : uint16_t {
    PDF_PDFA_FIX_ADD_MISSING = 0x01,
    PDF_PDFA_FIX_CORRUPTED = 0x02,
    PDF_PDFA_FIX_SOFT_MASKS = 0x04,
    PDF_PDFA_FIX_CONTENT_OPERANDS = 0x08,
    PDF_PDFA_FIX_BIT4 = 0x10,
    PDF_PDFA_FIX_UNDEFINED = 0x20,
    PDF_PDFA_FIX_INVALID = 0x40,
    PDF_PDFA_FIX_ILLEGAL = 0x80,
    PDF_PDFA_FIX_OPTIONAL = 0x100,
    PDF_PDFA_FIX_UNKNOWN_INSTRUCTIONS = 0x200,
    PDF_PDFA_FIX_CORRUPTED_INSTRUCTIONS = 0x400,
    PDF_PDFA_SEEN_DEVICE_RGB = 0x2000,
    PDF_PDFA_SEEN_DEVICE_GRAY = 0x4000,
    PDF_PDFA_SEEN_DEVICE_CMYK = 0x8000,
};

// Levels 1 and 2 (PDF/A-1a, 1b) follow the older, stricter rules.
inline bool PdfAIsLevel1(const PDF_PdfA_Context_S* context) {
    return context->conformance == 1 || context->conformance == 2;
}
