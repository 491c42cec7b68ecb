// Decodes any bytes as a JBIG2 file with our decoder (strict) and with
// libjbig2dec; when both decode the first page without complaint, the
// bitmaps must be equal. One-sided refusals are not compared: the two
// decoders recover from damage differently. Nor are pages whose arithmetic
// data leaves the coding interval (see the end).
#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decode/document_props.h"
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
    JB2_Decode_Counts_S odd{};  // data no encoder writes, met while decoding
};

// Pages larger than this are legal but only cost the fuzzer time.
constexpr unsigned long kMaxArea = 1ul << 22;

using paperon::fuzz::allocate;
using paperon::fuzz::readInput;
using paperon::fuzz::release;

long keepRow(const unsigned char* row, unsigned long, unsigned long width, unsigned long,
             void* param) {
    auto* page = static_cast<Page*>(param);
    page->rows.insert(page->rows.end(), row, row + (width + 7) / 8);
    return 0;
}

bool decodeOurs(paperon::fuzz::Input input, Page* page) {
    JB2_Handle_Document document = nullptr;
    if (JB2_Document_Start(&document, allocate, nullptr, release, nullptr, readInput, &input,
                           nullptr, nullptr) != 0)
        return false;
    JB2_Document_Set_Property(document, JB2_PROP_DOCUMENT_TOLERANCE, 0);
    // Both peers draw a region on the page being decoded whatever page its
    // header names; ours keeps it to the page it names. Files whose segments
    // name more than one page are therefore not compared.
    unsigned long pages = 0;
    bool ok =
        JB2_Document_Get_Property(document, JB2_PROP_DOCUMENT_PAGE_COUNT, &pages) == 0 &&
        pages == 1 &&
        JB2_Document_Get_Property(document, JB2_PROP_DOCUMENT_PAGE_WIDTH, &page->width) == 0 &&
        JB2_Document_Get_Property(document, JB2_PROP_DOCUMENT_PAGE_HEIGHT, &page->height) == 0 &&
        page->width > 0 && page->height <= kMaxArea / page->width &&
        JB2_Document_Decompress_Page(document, 1, 1, keepRow, page, 0, 0, 0, 0) == 0;
    page->odd = document->props->decodeCounts;
    JB2_Document_End(&document);
    return ok;
}

// The peer runs under a leash. It decodes every segment of the file, also
// dictionaries no region of page 1 uses (which our side never decodes), and
// on some damaged dictionaries it loops for minutes.
// Its memory is capped (a page of kMaxArea pixels and its regions a few
// times over), and its first complaint or the end of its time budget ends
// the run at once: a complaint already means no comparison. The run is left
// by longjmp from a callback, through the peer's C frames only, and every
// block it still holds is then freed here.
struct Block {
    Block* prev;
    Block* next;
    size_t size;
    size_t pad;  // keeps the payload 16-byte aligned
};

struct PeerRun {
    Jbig2Allocator base;  // first: the peer hands this pointer back
    size_t used = 0;
    size_t limit = kMaxArea / 2;
    Block live{nullptr, nullptr, 0, 0};  // list head
    std::chrono::steady_clock::time_point deadline;
    std::jmp_buf bail;
};

constexpr auto kPeerBudget = std::chrono::seconds(1);

PeerRun* runOf(Jbig2Allocator* a) { return reinterpret_cast<PeerRun*>(a); }

void checkTime(PeerRun* run) {
    if (std::chrono::steady_clock::now() > run->deadline) std::longjmp(run->bail, 1);
}

void* peerAlloc(Jbig2Allocator* a, size_t size) {
    PeerRun* run = runOf(a);
    checkTime(run);
    if (size > run->limit - run->used) return nullptr;
    auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + size));
    if (!block) return nullptr;
    *block = Block{&run->live, run->live.next, size, 0};
    if (run->live.next) run->live.next->prev = block;
    run->live.next = block;
    run->used += size;
    return block + 1;
}

void peerFree(Jbig2Allocator* a, void* p) {
    if (!p) return;
    Block* block = static_cast<Block*>(p) - 1;
    block->prev->next = block->next;
    if (block->next) block->next->prev = block->prev;
    runOf(a)->used -= block->size;
    std::free(block);
}

void* peerRealloc(Jbig2Allocator* a, void* p, size_t size) {
    if (!p) return peerAlloc(a, size);
    const size_t old = (static_cast<Block*>(p) - 1)->size;
    void* fresh = peerAlloc(a, size);
    if (!fresh) return nullptr;
    std::memcpy(fresh, p, old < size ? old : size);
    peerFree(a, p);
    return fresh;
}

void peerComplaint(void* param, const char*, Jbig2Severity severity, uint32_t) {
    auto* run = static_cast<PeerRun*>(param);
    if (severity >= JBIG2_SEVERITY_WARNING) std::longjmp(run->bail, 1);
    checkTime(run);
}

void copyImage(const Jbig2Image* image, Page* page) {
    page->width = image->width;
    page->height = image->height;
    const unsigned long stride = (image->width + 7) / 8;
    for (unsigned long y = 0; y < image->height; ++y)
        page->rows.insert(page->rows.end(), image->data + y * image->stride,
                          image->data + y * image->stride + stride);
}

// True when the peer decoded a page without complaint within its budget.
bool decodePeer(const uint8_t* data, size_t size, Page* page) {
    PeerRun run;
    run.base = Jbig2Allocator{peerAlloc, peerFree, peerRealloc};
    run.deadline = std::chrono::steady_clock::now() + kPeerBudget;
    if (setjmp(run.bail) != 0) {
        while (Block* block = run.live.next) peerFree(&run.base, block + 1);
        page->rows.clear();
        return false;
    }
    Jbig2Ctx* ctx = jbig2_ctx_new(&run.base, (Jbig2Options)0, nullptr, peerComplaint, &run);
    if (!ctx) return false;
    bool ok = false;
    if (jbig2_data_in(ctx, data, size) == 0) {
        if (Jbig2Image* image = jbig2_page_out(ctx)) {
            copyImage(image, page);
            jbig2_release_page(ctx, image);
            ok = true;
        }
    }
    jbig2_ctx_free(ctx);
    return ok;
}

// A segment header as far as the comparison needs it.
struct Header {
    unsigned type = 0;
    uint64_t page = 0;
    uint64_t dataLength = 0;
};

// Reads the header at *at; false when the bytes end first.
bool readHeader(const uint8_t* data, size_t size, size_t* at, Header* h) {
    auto need = [&](size_t n) { return *at <= size && size - *at >= n; };
    auto be = [&](size_t n) {
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v = v << 8 | data[(*at)++];
        return v;
    };
    if (!need(6)) return false;
    const uint64_t number = be(4);
    const unsigned flags = data[(*at)++];
    uint64_t referred = data[*at] >> 5;
    if (referred == 7) {
        if (!need(4)) return false;
        referred = be(4) & 0x1FFFFFFF;
        if (!need((referred + 8) / 8)) return false;
        *at += (referred + 8) / 8;
    } else {
        ++*at;
    }
    const size_t width = number <= 256 ? 1 : number <= 65536 ? 2 : 4;
    const size_t rest = (flags & 0x40 ? 4 : 1) + 4;
    if (referred > size || !need(referred * width + rest)) return false;
    *at += referred * width;
    h->type = flags & 0x3F;
    h->page = be(rest - 4);
    h->dataLength = be(4);
    return true;
}

bool drawnOnPage(unsigned type) {
    return type == 6 || type == 7 || type == 22 || type == 23 || type == 38 || type == 39 ||
           type == 42 || type == 43;
}

// The segments' headers and where each one's data starts, in file order.
// Unknown-length data ends the walk. end: where the end-of-file segment's
// data ends, or the input's size when the walk does not get that far.
struct Segments {
    std::vector<Header> headers;
    std::vector<size_t> starts;
    size_t end = 0;
};

Segments walkSegments(const uint8_t* data, size_t size) {
    Segments all;
    all.end = size;
    if (size < 9) return all;
    const bool sequential = data[8] & 1;
    size_t at = data[8] & 2 ? 9 : 13;
    Header h;
    while (readHeader(data, size, &at, &h) && h.dataLength != 0xFFFFFFFF) {
        all.headers.push_back(h);
        if (sequential) {
            all.starts.push_back(at);
            if (h.dataLength > size - at) break;
            at += h.dataLength;
        }
        if (h.type == 51) break;
    }
    for (size_t i = 0; !sequential && i < all.headers.size(); ++i) {
        all.starts.push_back(at);
        if (all.headers[i].dataLength > size - at) break;
        at += all.headers[i].dataLength;
    }
    const size_t n = all.starts.size();
    if (n != 0 && n == all.headers.size() && all.headers[n - 1].type == 51 &&
        all.headers[n - 1].dataLength <= size - all.starts[n - 1])
        all.end = all.starts[n - 1] + all.headers[n - 1].dataLength;
    return all;
}

// Both peers draw every region on the page being decoded, with the region's
// own combination operator. Our decoder draws a region only on the page its
// header names (page 0 is none), and where the page information does not let
// regions override the page's operator it combines every region with the
// page's. Files are compared only where the two readings agree: every region
// names page 1 and, where that matters, the page's operator.
bool regionsReadAlike(const Segments& all, const uint8_t* data, size_t size) {
    int pageOperator = -1;  // -1: regions may override
    for (size_t i = 0; i < all.starts.size(); ++i) {
        const Header& h = all.headers[i];
        const size_t flagsAt = all.starts[i] + 16;
        if (h.dataLength < 17 || flagsAt >= size) continue;
        if (h.type == 48 && !(data[flagsAt] & 0x40)) pageOperator = (data[flagsAt] >> 3) & 3;
        if (!drawnOnPage(h.type)) continue;
        if (h.page != 1) return false;
        if (pageOperator >= 0 && (data[flagsAt] & 7) != pageOperator) return false;
    }
    return true;
}

// A halftone region whose HDEFPIXEL is 1 starts from a black bitmap before
// its patterns are drawn with HCOMBOP. libjbig2dec 0.19 draws them on a white
// one: with AND or XNOR its region comes out empty or inverted, and with OR
// it loses the background (tests/fixtures/jbig2-fuzz README). Such pages are
// not compared.
bool halftoneOnBlack(const Segments& all, const uint8_t* data, size_t size) {
    for (size_t i = 0; i < all.starts.size(); ++i) {
        const Header& h = all.headers[i];
        const size_t flagsAt = all.starts[i] + 17;
        if ((h.type == 22 || h.type == 23) && h.dataLength > 17 && flagsAt < size &&
            (data[flagsAt] & 0x80))
            return true;
    }
    return false;
}

// A page information segment of page 1 declaring the height unknown
// (0xFFFFFFFF). The page is then as tall as its last end-of-stripe row
// says, which is what ours gives. libjbig2dec makes such a page as tall as
// its largest stripe, grows it for regions below that and never cuts it to
// the end-of-stripe rows, so only the rows both pages have are compared.
bool heightUnknown(const Segments& all, const uint8_t* data, size_t size) {
    for (size_t i = 0; i < all.starts.size(); ++i) {
        const size_t at = all.starts[i];
        if (all.headers[i].type != 48 || all.headers[i].page != 1 ||
            all.headers[i].dataLength < 8 || at + 8 > size)
            continue;
        return data[at + 4] == 0xFF && data[at + 5] == 0xFF && data[at + 6] == 0xFF &&
               data[at + 7] == 0xFF;
    }
    return false;
}

// Bits past the width are not pixels.
void clearPadding(Page* page) {
    const unsigned long stride = (page->width + 7) / 8;
    if (page->width % 8 == 0 || page->rows.size() != stride * page->height) return;
    for (unsigned long y = 0; y < page->height; ++y)
        page->rows[y * stride + stride - 1] &=
            static_cast<unsigned char>(0xFF << (8 - page->width % 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Page ours, peer;
    const Segments segments = walkSegments(data, size);
    if (!regionsReadAlike(segments, data, size) || halftoneOnBlack(segments, data, size) ||
        !decodeOurs(paperon::fuzz::Input{data, size}, &ours))
        return 0;
    // The end-of-file segment ends the file, and ours reads no further;
    // libjbig2dec reads the bytes after it as more segments and draws their
    // regions on page 1. It is handed the file without them.
    if (!decodePeer(data, segments.end, &peer)) return 0;
    clearPadding(&ours);
    clearPadding(&peer);
    if (heightUnknown(segments, data, size) && ours.width == peer.width) {
        const unsigned long rows = std::min(ours.height, peer.height);
        const unsigned long stride = (ours.width + 7) / 8;
        ours.rows.resize(rows * stride);
        peer.rows.resize(rows * stride);
        ours.height = peer.height = rows;
    }
    if (ours.width == peer.width && ours.height == peer.height && ours.rows == peer.rows) return 0;
    // Arithmetic data that no encoder writes can carry the code value out of
    // its interval (a byte read makes C reach A). Our decoder keeps C as the
    // offset into the interval and libjbig2dec keeps it complemented: the
    // two decide every encoder's data alike, but from such a read on they
    // part, and the standard defines no result for it. Only then is a
    // difference let pass.
    if (ours.odd.mqOutsideInterval != 0) return 0;
    // MMR data whose pass code ends a line at its right edge (no encoder
    // writes it): we read the V0 that follows as this line's, the peer as the
    // next line's.
    if (ours.odd.mmrEdgePasses != 0) return 0;
    // MMR extension codes (uncompressed mode and the undefined ones, which
    // no encoder of ours writes): we draw the rest of the line in the
    // current colour and go on, libjbig2dec ends the region there.
    if (ours.odd.mmrExtensions != 0) return 0;
    // Regions of page 1 after its end-of-page segment (no encoder writes
    // them): the page ends there and we leave them out, libjbig2dec draws
    // them on the finished page.
    if (ours.odd.regionsAfterPageEnd != 0) return 0;
    std::abort();
}
