// Decodes any bytes as a JBIG2 file with our decoder (strict) and with
// libjbig2dec; when both decode the first page without complaint, the
// bitmaps must be equal. One-sided refusals are not compared: the two
// decoders recover from damage differently.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "jbig2/jbig2.h"

extern "C" {
#include <jbig2.h>
}
#undef inline

namespace {

struct Page {
    unsigned long width = 0, height = 0;
    std::vector<unsigned char> rows;
};

// Pages larger than this are legal but only cost the fuzzer time.
constexpr unsigned long kMaxArea = 1ul << 22;

using paperon::fuzz::allocate;
using paperon::fuzz::readInput;
using paperon::fuzz::release;

long keepRow(const unsigned char* row, unsigned long, unsigned long width, unsigned long, void* param) {
    auto* page = static_cast<Page*>(param);
    page->rows.insert(page->rows.end(), row, row + (width + 7) / 8);
    return 0;
}

bool decodeOurs(paperon::fuzz::Input input, Page* page) {
    JB2_Handle_Document document = nullptr;
    if (JB2_Document_Start(&document, allocate, nullptr, release, nullptr, readInput, &input,
                           nullptr, nullptr) != 0)
        return false;
    JB2_Document_Set_Property(document, 81, 0);
    // Both peers draw a region on the page being decoded whatever page its
    // header names; ours keeps it to the page it names. Files whose segments
    // name more than one page are therefore not compared.
    unsigned long pages = 0;
    bool ok = JB2_Document_Get_Property(document, 10, &pages) == 0 && pages == 1 &&
              JB2_Document_Get_Property(document, 11, &page->width) == 0 &&
              JB2_Document_Get_Property(document, 12, &page->height) == 0 && page->width > 0 &&
              page->height <= kMaxArea / page->width &&
              JB2_Document_Decompress_Page(document, 1, 1, keepRow, page, 0, 0, 0, 0) == 0;
    JB2_Document_End(&document);
    return ok;
}

// The peer's memory is capped, as its own command-line tool allows. It
// decodes every segment of the file, also dictionaries no region of page 1
// uses (which our side never decodes), and its time goes with what it may
// allocate: the cap allows a page of kMaxArea pixels and its regions a few
// times over, not the thousands of symbols a dictionary may claim.
struct CappedAllocator {
    Jbig2Allocator base;
    size_t used;
    size_t limit;
};

constexpr size_t kHeader = 16;

void* cappedAlloc(Jbig2Allocator* a, size_t size) {
    auto* c = reinterpret_cast<CappedAllocator*>(a);
    if (size > c->limit - c->used) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block) return nullptr;
    std::memcpy(block, &size, sizeof size);
    c->used += size;
    return block + kHeader;
}

void cappedFree(Jbig2Allocator* a, void* p) {
    if (!p) return;
    auto* block = static_cast<unsigned char*>(p) - kHeader;
    size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    reinterpret_cast<CappedAllocator*>(a)->used -= size;
    std::free(block);
}

void* cappedRealloc(Jbig2Allocator* a, void* p, size_t size) {
    if (!p) return cappedAlloc(a, size);
    size_t old = 0;
    std::memcpy(&old, static_cast<unsigned char*>(p) - kHeader, sizeof old);
    void* fresh = cappedAlloc(a, size);
    if (!fresh) return nullptr;
    std::memcpy(fresh, p, old < size ? old : size);
    cappedFree(a, p);
    return fresh;
}

void noteComplaint(void* param, const char*, Jbig2Severity severity, uint32_t) {
    if (severity >= JBIG2_SEVERITY_WARNING) *static_cast<bool*>(param) = true;
}

bool decodePeer(const uint8_t* data, size_t size, Page* page) {
    bool complained = false;
    CappedAllocator allocator{{cappedAlloc, cappedFree, cappedRealloc}, 0, kMaxArea / 2};
    Jbig2Ctx* ctx = jbig2_ctx_new(&allocator.base, (Jbig2Options)0, nullptr, noteComplaint, &complained);
    if (!ctx) return false;
    bool ok = false;
    if (jbig2_data_in(ctx, data, size) == 0 && !complained) {
        if (Jbig2Image* image = jbig2_page_out(ctx)) {
            page->width = image->width;
            page->height = image->height;
            const unsigned long stride = (image->width + 7) / 8;
            for (unsigned long y = 0; y < image->height; ++y)
                page->rows.insert(page->rows.end(), image->data + y * image->stride,
                                  image->data + y * image->stride + stride);
            jbig2_release_page(ctx, image);
            ok = !complained;
        }
    }
    jbig2_ctx_free(ctx);
    return ok;
}

// Bits past the width are not pixels.
void clearPadding(Page* page) {
    const unsigned long stride = (page->width + 7) / 8;
    if (page->width % 8 == 0 || page->rows.size() != stride * page->height) return;
    for (unsigned long y = 0; y < page->height; ++y)
        page->rows[y * stride + stride - 1] &= static_cast<unsigned char>(0xFF << (8 - page->width % 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Page ours, peer;
    if (!decodeOurs(paperon::fuzz::Input{data, size}, &ours) || !decodePeer(data, size, &peer))
        return 0;
    clearPadding(&ours);
    clearPadding(&peer);
    if (ours.width != peer.width || ours.height != peer.height || ours.rows != peer.rows) std::abort();
    return 0;
}
