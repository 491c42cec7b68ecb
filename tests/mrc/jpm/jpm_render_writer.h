// A small JPM writer for one-page files whose layouts hold given
// codestreams (T.6 masks, JPEG 2000 images) or flat black objects, and the
// TIFF pieces that carry a bitonal image to libtiff's coder and its T.6 data
// back: for the rendering tests and the rendering bench.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace jpm_render_test {

using Bytes = std::vector<unsigned char>;

// Appends the low `bytes` bytes of value, highest first: Be(out, 0x1234, 4) adds 00 00 12 34. Bits
// above that width are dropped, so a value has to fit its field.
inline void Be(Bytes* out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out->push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// A box to write: data or sub-boxes, and pointer fields (OFF, LEN, DR) to
// other boxes, filled once every box has its place.
struct Box {
    // Four characters, padded with spaces as in "res ", since Length counts the length field and
    // the type as a fixed 8 bytes.
    std::string type;
    Bytes data;
    std::vector<Box*> children;
    // Each pair is a position in data and the box it points to. data must already hold 12
    // placeholder bytes from that position, because Write overwrites them in place and the box
    // keeps its length.
    std::vector<std::pair<size_t, const Box*>> pointers;
    uint64_t offset = 0;

    uint64_t Length() const {
        uint64_t length = 8 + data.size();
        for (const Box* c : children) length += c->Length();
        return length;
    }
    // Gives this box its absolute file offset, then lays the children one after another behind its
    // own data. Write emits header, data and children in the same order, and the offsets are right
    // only while the two agree.
    void Place(uint64_t at) {
        offset = at;
        at += 8 + data.size();
        for (Box* c : children) {
            c->Place(at);
            at += c->Length();
        }
    }
    // Fills the pointer fields, then emits the box and its children. Place must have run on the
    // whole file first: a target may lie further on, as the codestream boxes do, and its offset
    // would still be 0.
    void Write(Bytes* out) {
        for (auto& [at, target] : pointers) {
            Bytes field;
            Be(&field, target->offset, 8);
            Be(&field, target->Length(), 4);
            std::copy(field.begin(), field.end(), data.begin() + static_cast<long>(at));
        }
        Be(out, Length(), 4);
        out->insert(out->end(), type.begin(), type.end());
        out->insert(out->end(), data.begin(), data.end());
        for (Box* c : children) c->Write(out);
    }
};

// The codestream is not owned and must live until WriteJpm returns. For a flat object only objType
// and enumCS reach the file.
struct Object {
    unsigned char objType;
    const Bytes* codestream;  // null: a flat black object
    uint64_t width, height;
    unsigned char components, depthByte, c;
    uint32_t enumCS;
};

struct Layout {
    uint16_t id;
    uint64_t x, y, width, height;
    unsigned char style;
    std::vector<Object> objects;
};

// One page of `width` x `height` with `layouts`; codestreams are shared by
// the objects that name the same bytes. A non-zero `dpi` gives the page a
// capture resolution.
inline Bytes WriteJpm(uint64_t width, uint64_t height, const std::vector<Layout>& layouts,
                      uint64_t dpi = 0) {
    // Owns the boxes; the plain pointers in children, pointers and streams stay valid as this
    // vector grows, since only the unique_ptrs move.
    std::vector<std::unique_ptr<Box>> all;
    auto make = [&all](const std::string& type, Bytes data = {}) {
        all.push_back(std::make_unique<Box>());
        all.back()->type = type;
        all.back()->data = std::move(data);
        return all.back().get();
    };
    std::vector<Box*> top;
    top.push_back(make("jP  ", {0x0D, 0x0A, 0x87, 0x0A}));
    top.push_back(make("ftyp", {'j', 'p', 'm', ' ', 0, 0, 0, 0, 'j', 'p', 'm', ' '}));
    Box* mhdr = make("mhdr");
    Be(&mhdr->data, 1, 4);
    mhdr->data.push_back(1);
    mhdr->data.push_back(1);
    mhdr->data.resize(mhdr->data.size() + 12);
    mhdr->data.push_back(0);
    mhdr->data.push_back(0);
    mhdr->data.push_back(0);
    top.push_back(mhdr);
    Box* pcol = make("pcol");
    Box* pagt = make("pagt");
    Be(&pagt->data, 1, 4);
    // A 4-byte count and one 15-byte entry: the pointer to the page at 4 to 15, two zero bytes,
    // and the last byte at 18.
    pagt->data.resize(4 + 15);
    pagt->data[18] = 1;
    pcol->children.push_back(pagt);
    // Position 6 follows the 4-byte number and two single bytes; the 12 zero bytes reserved there
    // take the offset and the length.
    mhdr->pointers.push_back({6, pcol});
    top.push_back(pcol);
    Box* page = make("page");
    Bytes phdr;
    Be(&phdr, layouts.size(), 2);
    Be(&phdr, height, 4);
    Be(&phdr, width, 4);
    Be(&phdr, 1, 2);
    Be(&phdr, 0, 2);
    page->children.push_back(make("phdr", phdr));
    Box* ppcl = make("ppcl", Bytes(18, 0));
    ppcl->pointers.push_back({0, pcol});
    page->children.push_back(ppcl);
    if (dpi != 0) {
        // dpi / 0.0254 pixels a metre: dpi x 5000 / 127 x 10^0.
        Bytes resc;
        for (int i = 0; i < 2; ++i) {
            // The power of ten is the 2 pushed after the loop: 300 dpi gives 15000 / 127 x 10^2,
            // about 11811 pixels a metre. Multiplying by 50 and not by 5000 keeps the numerator
            // within two bytes up to 1310 dpi.
            Be(&resc, dpi * 50, 2);
            Be(&resc, 127, 2);
        }
        resc.push_back(2);
        resc.push_back(2);
        Box* res = make("res ");
        res->children.push_back(make("resc", resc));
        page->children.push_back(res);
    }
    pagt->pointers.push_back({4, page});
    top.push_back(page);
    // Codestream boxes made so far, in order of first use. The key is the address of the bytes, so
    // equal bytes in two vectors give two boxes.
    std::vector<std::pair<const Bytes*, Box*>> streams;
    for (const Layout& l : layouts) {
        Box* lobj = make("lobj");
        Bytes lhdr;
        Be(&lhdr, l.id, 2);
        // Height goes before width and y before x, unlike the order in Layout.
        Be(&lhdr, l.height, 4);
        Be(&lhdr, l.width, 4);
        Be(&lhdr, l.y, 4);
        Be(&lhdr, l.x, 4);
        lhdr.push_back(l.style);
        lobj->children.push_back(make("lhdr", lhdr));
        for (const Object& o : l.objects) {
            Box* objc = make("objc");
            Bytes ohdr = {o.objType, static_cast<unsigned char>(o.codestream ? 0 : 1)};
            // Two set bytes, eight zeros, the pointer at 10 to 21 and two more zeros make 24. A
            // flat object leaves the pointer zero.
            ohdr.resize(24);
            Box* header = make("ohdr", ohdr);
            objc->children.push_back(header);
            Bytes colr = {1, 0, 0};
            Be(&colr, o.enumCS, 4);
            if (o.codestream == nullptr) {
                Box* bclr = make("bclr");
                bclr->children.push_back(make("colr", colr));
                Bytes bcvl;
                Be(&bcvl, 1, 2);
                bcvl.push_back(7);
                Be(&bcvl, 0, 2);
                bclr->children.push_back(make("bcvl", bcvl));
                objc->children.push_back(bclr);
            } else {
                Box* stream = nullptr;
                for (auto& [bytes, box] : streams)
                    if (bytes == o.codestream) stream = box;
                if (stream == nullptr) {
                    stream = make("jp2c", *o.codestream);
                    streams.push_back({o.codestream, stream});
                }
                header->pointers.push_back({10, stream});
                Bytes ihdr;
                Be(&ihdr, o.height, 4);
                Be(&ihdr, o.width, 4);
                Be(&ihdr, o.components, 2);
                ihdr.push_back(o.depthByte);
                ihdr.push_back(o.c);
                ihdr.push_back(0);
                ihdr.push_back(0);
                Box* jp2h = make("jp2h");
                jp2h->children.push_back(make("ihdr", ihdr));
                jp2h->children.push_back(make("colr", colr));
                objc->children.push_back(jp2h);
            }
            lobj->children.push_back(objc);
        }
        page->children.push_back(lobj);
    }
    for (auto& [bytes, box] : streams) top.push_back(box);
    uint64_t at = 0;
    for (Box* b : top) {
        b->Place(at);
        at += b->Length();
    }
    Bytes out;
    for (Box* b : top) b->Write(&out);
    return out;
}

// An uncompressed one-strip bilevel TIFF (1 = black), for tiffcp to code.
inline Bytes BilevelTiff(const std::vector<Bytes>& packedRows, uint64_t width) {
    Bytes pixels;
    for (const Bytes& row : packedRows) pixels.insert(pixels.end(), row.begin(), row.end());
    Bytes out = {'M', 'M', 0, 42};
    Be(&out, 8, 4);
    // Tags stand in ascending order, as TIFF requires. The zeros of 256, 257, 273, 278 and 279 are
    // placeholders that the loop replaces; the 0 of 262 is meant, making 0 bits white and 1 bits
    // black.
    const uint16_t tags[][2] = {{256, 0}, {257, 0}, {258, 1}, {259, 1}, {262, 0},
                                {273, 0}, {277, 1}, {278, 0}, {279, 0}};
    // Header, entry count, nine entries and the next-directory offset: 8 + 2 + 108 + 4 = 122.
    // Another tag would change the 9 here and in the count below.
    const uint64_t dataAt = 8 + 2 + 9 * 12 + 4;
    Be(&out, 9, 2);
    for (const auto& t : tags) {
        uint64_t value = t[1];
        if (t[0] == 256) value = width;
        if (t[0] == 257 || t[0] == 278) value = packedRows.size();
        if (t[0] == 273) value = dataAt;
        if (t[0] == 279) value = pixels.size();
        Be(&out, t[0], 2);
        Be(&out, 4, 2);  // LONG
        Be(&out, 1, 4);
        Be(&out, value, 4);
    }
    Be(&out, 0, 4);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

// Reads back what Be writes: n bytes from `at`, highest first. The range must lie within b.
inline uint64_t U(const Bytes& b, uint64_t at, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | b[at + static_cast<uint64_t>(i)];
    return v;
}

// The T.6 data of a one-strip big-endian TIFF written by tiffcp.
inline Bytes StripOf(const Bytes& tiff) {
    if (tiff.size() < 8 || tiff[0] != 'M') return {};
    const uint64_t ifd = U(tiff, 4, 4);
    const uint64_t count = U(tiff, ifd, 2);
    uint64_t offset = 0, length = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t e = ifd + 2 + 12 * i;
        const uint64_t tag = U(tiff, e, 2);
        // Type 3 is SHORT, which sits in the first two bytes of the 4-byte value field: 01 F4 00
        // 00 is 500, and reading all four would give 32768000.
        const uint64_t value = U(tiff, e + 2, 2) == 3 ? U(tiff, e + 8, 2) : U(tiff, e + 8, 4);
        if (tag == 273) offset = value;
        if (tag == 279) length = value;
    }
    if (offset + length > tiff.size()) return {};
    return Bytes(tiff.begin() + static_cast<long>(offset),
                 tiff.begin() + static_cast<long>(offset + length));
}

}  // namespace jpm_render_test
