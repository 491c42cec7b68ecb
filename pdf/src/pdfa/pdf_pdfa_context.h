// What every PDF/A validator receives: the target level and one 16-bit flag
// word. Bits 0-12 are the fix bits packed from the caller's option word; bits
// 13-15 are set by the validators when they meet device colour, so that the
// catalog can compare them with its output intent at the end.
#pragma once

#include <cstdint>

struct PDF_Message_S;

// A dictionary or array whose entries a check is stepping through, innermost
// first. Checks remove entries of what they walk, releasing their values; a
// file can give one container two roles (a page naming its page tree node as
// its Font dictionary), so a container met again while it is held is refused
// instead of being walked, and changed, under an outer walk's feet.
struct PdfAHeld {
    const void* container;
    const PdfAHeld* outer;
};

struct PDF_PdfA_Context_S {
    long conformance;  // PDF_PdfA_Conformance: 1 and 2 are PDF/A-1
    uint16_t fixFlags;
    const PdfAHeld* held = nullptr;
    // Called before each page is checked with its 1-based number; may be null.
    void (*onPage)(uint64_t page, intptr_t user) = nullptr;
    intptr_t onPageUser = 0;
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

inline bool PdfAIsHeld(const PDF_PdfA_Context_S* context, const void* container) {
    for (const PdfAHeld* h = context->held; h; h = h->outer)
        if (h->container == container) return true;
    return false;
}

// Holds a container for the lifetime of a walk over it. `taken()` is false
// when an outer walk holds it already: the caller refuses it with
// PdfARefuseHeld and changes nothing.
class PdfAHold {
  public:
    PdfAHold(PDF_PdfA_Context_S* context, const void* container)
        : context_(context),
          frame_{container, context->held},
          taken_(container && !PdfAIsHeld(context, container)) {
        if (taken_) context_->held = &frame_;
    }
    ~PdfAHold() {
        if (taken_) context_->held = frame_.outer;
    }
    PdfAHold(const PdfAHold&) = delete;
    PdfAHold& operator=(const PdfAHold&) = delete;
    bool taken() const { return taken_ || !frame_.container; }

  private:
    PDF_PdfA_Context_S* context_;
    PdfAHeld frame_;
    bool taken_;
};

// Reports `label` as a container the check is walking already (-135).
long PdfARefuseHeld(PDF_Message_S* sink, const char* label);
