// A small marker editor for the codestream-shape tests: a codestream taken
// apart into its main-header segments and its tile-parts (header segments
// and body), edited, and put together again with every Psot recomputed.
// Packets are split at their SOP and EPH markers, so the files edited are
// written with both (opj_compress -SOP -EPH); no packet header is parsed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace paperon::test::jp2edit {

using Bytes = std::vector<unsigned char>;

constexpr uint16_t kSIZ = 0xFF51, kCOD = 0xFF52, kQCD = 0xFF5C, kCOM = 0xFF64, kPPM = 0xFF60,
                   kPPT = 0xFF61;

struct Segment {
    uint16_t marker = 0;
    Bytes data;  // behind Lmar
};

struct TilePart {
    uint16_t tile = 0;
    unsigned char part = 0, parts = 0;  // TPsot, TNsot
    std::vector<Segment> header;        // between SOT and SOD
    Bytes body;                         // behind SOD
};

struct Codestream {
    std::vector<Segment> main;  // between SOC and the first SOT
    std::vector<TilePart> parts;
};

inline unsigned be16(const Bytes& b, size_t at) {
    if (at + 2 > b.size()) throw std::runtime_error("codestream ends early");
    return unsigned{b[at]} << 8 | b[at + 1];
}
inline uint32_t be32(const Bytes& b, size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }
inline void put(Bytes& b, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Segments from `at` up to the first `stop` marker, whose place is returned.
inline size_t readSegments(const Bytes& in, size_t at, uint16_t stop, std::vector<Segment>* out) {
    while (be16(in, at) != stop) {
        const size_t length = be16(in, at + 2);
        if (length < 2 || at + 2 + length > in.size()) throw std::runtime_error("bad segment");
        const auto from = in.begin() + static_cast<std::ptrdiff_t>(at + 4);
        out->push_back({static_cast<uint16_t>(be16(in, at)), Bytes(from, from + (length - 2))});
        at += 2 + length;
    }
    return at;
}

inline Codestream parse(const Bytes& in) {
    Codestream cs;
    size_t at = readSegments(in, 2, 0xFF90, &cs.main);
    while (at + 12 <= in.size() && be16(in, at) == 0xFF90) {
        TilePart p;
        p.tile = static_cast<uint16_t>(be16(in, at + 4));
        const size_t end = at + be32(in, at + 6);
        p.part = in[at + 10];
        p.parts = in[at + 11];
        const size_t sod = readSegments(in, at + 12, 0xFF93, &p.header);
        if (end < sod + 2 || end > in.size()) throw std::runtime_error("bad Psot");
        p.body.assign(in.begin() + static_cast<std::ptrdiff_t>(sod + 2),
                      in.begin() + static_cast<std::ptrdiff_t>(end));
        cs.parts.push_back(std::move(p));
        at = end;
    }
    return cs;
}

inline void writeSegment(Bytes& out, const Segment& s) {
    put(out, s.marker, 2);
    put(out, s.data.size() + 2, 2);
    out.insert(out.end(), s.data.begin(), s.data.end());
}

inline Bytes write(const Codestream& cs) {
    Bytes out{0xFF, 0x4F};
    for (const Segment& s : cs.main) writeSegment(out, s);
    for (const TilePart& p : cs.parts) {
        Bytes header;
        for (const Segment& s : p.header) writeSegment(header, s);
        put(out, 0xFF90, 2);
        put(out, 10, 2);
        put(out, p.tile, 2);
        put(out, 12 + header.size() + 2 + p.body.size(), 4);
        out.push_back(p.part);
        out.push_back(p.parts);
        out.insert(out.end(), header.begin(), header.end());
        put(out, 0xFF93, 2);
        out.insert(out.end(), p.body.begin(), p.body.end());
    }
    put(out, 0xFFD9, 2);
    return out;
}

inline Segment* find(std::vector<Segment>& segments, uint16_t marker) {
    for (Segment& s : segments)
        if (s.marker == marker) return &s;
    return nullptr;
}

// One packet of a body written with SOP and EPH: its header bits without
// the markers, and its data.
struct Packet {
    Bytes header, data;
};

inline size_t markerAt(const Bytes& b, size_t from, unsigned char second) {
    for (size_t i = from; i + 1 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == second) return i;
    return b.size();
}

inline std::vector<Packet> packets(const Bytes& body) {
    std::vector<Packet> list;
    for (size_t at = 0; at < body.size();) {
        if (be16(body, at) != 0xFF91) throw std::runtime_error("packet without SOP");
        const size_t eph = markerAt(body, at + 6, 0x92);
        const size_t next = markerAt(body, eph + 2, 0x91);
        Packet p;
        p.header.assign(body.begin() + static_cast<std::ptrdiff_t>(at + 6),
                        body.begin() + static_cast<std::ptrdiff_t>(eph));
        p.data.assign(body.begin() + static_cast<std::ptrdiff_t>(std::min(eph + 2, next)),
                      body.begin() + static_cast<std::ptrdiff_t>(next));
        list.push_back(std::move(p));
        at = next;
    }
    return list;
}

inline Bytes joinPackets(const std::vector<Packet>& list) {
    Bytes body;
    for (const Packet& k : list) {
        put(body, 0xFF91, 2);
        put(body, 4, 2);
        put(body, 0, 2);  // Nsop is not checked by the readers
        body.insert(body.end(), k.header.begin(), k.header.end());
        put(body, 0xFF92, 2);
        body.insert(body.end(), k.data.begin(), k.data.end());
    }
    return body;
}

// The `which`-th packet header (over all tile-parts) whose last byte is ones
// followed by zeros, those zeros made ones: the byte becomes 0xFF, and the
// byte holding the stuffed bit that must follow it is added. False when
// there are fewer such headers. The zeros may be header bits rather than
// padding: the caller checks the edit with a peer.
inline bool padHeaderWithOnes(Codestream& cs, size_t which) {
    for (TilePart& p : cs.parts) {
        std::vector<Packet> list = packets(p.body);
        for (Packet& k : list) {
            const size_t n = k.header.size();
            if (n == 0 || (n > 1 && k.header[n - 2] == 0xFF)) continue;
            const unsigned zeros = static_cast<unsigned char>(~k.header[n - 1]);
            const bool onesThenZeros = zeros != 0 && zeros != 0xFF && (zeros & (zeros + 1)) == 0;
            if (!onesThenZeros || which-- > 0) continue;
            k.header[n - 1] = 0xFF;
            k.header.push_back(0x00);
            p.body = joinPackets(list);
            return true;
        }
    }
    return false;
}

// COD's Scod without SOP and EPH: the packets are joined without them.
inline void dropPacketMarkers(Codestream& cs) {
    if (Segment* cod = find(cs.main, kCOD)) cod->data[0] &= 0xF9;
    for (TilePart& p : cs.parts) {
        Bytes body;
        for (const Packet& k : packets(p.body)) {
            body.insert(body.end(), k.header.begin(), k.header.end());
            body.insert(body.end(), k.data.begin(), k.data.end());
        }
        p.body = std::move(body);
    }
}

// `data` cut into segments of `marker` of `size` data bytes, Z counted on
// from *z, written in descending Z order when `descending`.
inline std::vector<Segment> gatheredSegments(uint16_t marker, const Bytes& data, size_t size,
                                             unsigned* z, bool descending) {
    std::vector<Segment> list;
    for (size_t at = 0, n = 0; at < data.size(); at += n) {
        if (*z > 255) throw std::runtime_error("more than 256 segments");
        n = std::min(size, data.size() - at);
        // A PPM segment holds at least 4 data bytes (Lppm 7).
        const size_t left = data.size() - at - n;
        if (left > 0 && left < 4 && n > 4) n -= 4 - left;
        Segment s{marker, {static_cast<unsigned char>((*z)++)}};
        s.data.insert(s.data.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                      data.begin() + static_cast<std::ptrdiff_t>(at + n));
        list.push_back(std::move(s));
    }
    if (descending) std::reverse(list.begin(), list.end());
    return list;
}

// Packet headers moved into PPM segments of the main header (each
// tile-part's Nppm and headers in turn) or into PPT segments of each
// tile-part's header, `size` data bytes a segment, so that headers run on
// into the next segment; SOP and EPH are dropped. `descending` writes
// the segments in reverse Z order, which the standard allows. A tile's PPT
// indices run on over its tile-parts.
inline void gatherHeaders(Codestream& cs, bool ppm, size_t size, bool descending) {
    std::vector<Segment> ppmSegments;
    unsigned ppmZ = 0;
    std::vector<unsigned> pptZ(65536, 0);
    for (TilePart& p : cs.parts) {
        Bytes headers, data;
        for (const Packet& k : packets(p.body)) {
            headers.insert(headers.end(), k.header.begin(), k.header.end());
            data.insert(data.end(), k.data.begin(), k.data.end());
        }
        p.body = std::move(data);
        if (ppm) {
            // Each tile-part's Nppm starts a segment, which OpenJPEG needs.
            Bytes chunk;
            put(chunk, headers.size(), 4);
            chunk.insert(chunk.end(), headers.begin(), headers.end());
            for (Segment& s : gatheredSegments(kPPM, chunk, size, &ppmZ, false))
                ppmSegments.push_back(std::move(s));
        } else {
            for (Segment& s : gatheredSegments(kPPT, headers, size, &pptZ[p.tile], descending))
                p.header.push_back(std::move(s));
        }
    }
    if (Segment* cod = find(cs.main, kCOD)) cod->data[0] &= 0xF9;
    if (descending) std::reverse(ppmSegments.begin(), ppmSegments.end());
    for (Segment& s : ppmSegments) cs.main.push_back(std::move(s));
}

}  // namespace paperon::test::jp2edit
