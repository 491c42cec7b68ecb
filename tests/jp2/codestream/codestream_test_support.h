// Test helpers for the codestream readers: a reader over bytes in memory,
// a builder of hand-made marker segments, and a parser of opj_dump's main
// header report (the independent oracle for header values).
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "byte_source.h"
#include "codestream/codestream_reader.h"
#include "counting_allocator.h"
#include "test_support.h"

namespace jp2test {

using Bytes = std::vector<unsigned char>;

// Shifts out the top byte first, so be(0xFFD9, 2) gives FF D9. Bits above n bytes are dropped
// without notice, and n must not exceed 8, since a larger shift of a 64-bit value is undefined.
inline Bytes be(uint64_t v, unsigned n) {
    Bytes b;
    for (unsigned i = n; i-- > 0;) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return b;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Marker, Lmar and payload.
inline Bytes seg(uint16_t marker, const Bytes& payload) {
    // The length counts its own two bytes but not the marker: a 3-byte payload gives 00 05. The
    // largest payload that fits is 65533 bytes; one more wraps the field to 0.
    return cat({be(marker, 2), be(payload.size() + 2, 2), payload});
}

// A codestream reader over bytes in memory, sized for `capacity` components,
// allocating through `allocator` when one is given.
class Stream {
  public:
    // Memory comes first because every later object is built with it, then source, cache and
    // image, each needed by a call further down. A given allocator must outlive the Stream, as the
    // destructor still frees through it.
    explicit Stream(Bytes bytes, uint16_t capacity = 400,
                    paperon::test::CountingAllocator* allocator = nullptr)
        : bytes_(std::move(bytes)) {
        using paperon::test::CountingAllocator;
        JP2_Memory_New(&memory, allocator ? CountingAllocator::alloc : nullptr, allocator,
                       allocator ? CountingAllocator::free : nullptr, allocator);
        JP2_Read_Data_New(&source, memory, paperon::test::ByteSource::read, &bytes_);
        JP2_Cache_New(&cache, memory, source, JP2_CACHE_MEMORY, 256, nullptr);
        JP2_Image_New(&image, memory, capacity);
        JP2_File_Reader_Init(&file, memory, cache);
        JP2_Codestream_Init(&cs, memory, cache, image, capacity);
        // Comments met in the codestream go to the file reader's list. These pointers, like the
        // one to bytes_, refer to members of this object, so a Stream must stay where it was
        // built.
        cs.comments = &file.comments;
        cs.comment_owner = &file;
    }
    // Tears down roughly in reverse: cs goes before the file, image and cache it points to, and
    // memory goes last because the other deletes still use it. bytes_ outlives this body, being a
    // member.
    ~Stream() {
        JP2_Codestream_Free(&cs);
        JP2_File_Reader_Free(&file);
        JP2_Image_Delete(&image, memory);
        JP2_Cache_Delete(&cache);
        JP2_Read_Data_Delete(&source, memory);
        JP2_Memory_Delete(&memory);
    }
    // Call this before tileParts, which starts from whatever offset the reader leaves in first.
    long mainHeader(uint64_t start = 0) {
        first = start;
        return JP2_Codestream_Read_Main_Header(&cs, &first);
    }
    // Reads every tile-part header in order, stepping by Psot; the tile
    // indices read, the status of the last read.
    long tileParts(std::vector<uint64_t>* tiles = nullptr) {
        uint64_t at = first;
        for (int guard = 0; guard < 100000; ++guard) {
            uint64_t end = 0, tile = 0;
            long status = JP2_Codestream_Read_Tile_Header(&cs, &end, at, &tile);
            // Tiles read before the failure stay in the caller's list.
            if (status != JP2_OK) return status;
            if (tiles) tiles->push_back(tile);
            // An end of 0 means no following offset to step to, so this tile-part is taken as the
            // last.
            if (end == 0) return JP2_OK;
            uint16_t next = 0;
            // 0xFFD9 is the end-of-codestream marker. Being unable to read two bytes at end also
            // counts as a normal finish, so a stream without that marker still returns JP2_OK.
            if (JP2_Cache_Read_UShort(cache, end, &next) != JP2_OK || next == 0xFFD9) return JP2_OK;
            at = end;
        }
        // Reached only after 100000 headers with no stop, which keeps offsets that never advance
        // from looping forever.
        return -1000;
    }
    // Neither index is checked, and the reference points into image, so it is valid only while the
    // Stream lives.
    const JP2_Tile_Component_S& component(uint64_t tile, uint16_t c) const {
        return image->tiles->tiles[tile].components[c];
    }
    paperon::test::ByteSource bytes_;
    JP2_Memory_S* memory = nullptr;
    JP2_Read_Data_S* source = nullptr;
    JP2_Cache_S* cache = nullptr;
    JP2_Image_S* image = nullptr;
    JP2_File_Reader_S file{};
    JP2_Codestream_S cs{};
    uint64_t first = 0;
};

// opj_dump's "Image info" and "default tile" sections as key=value lists,
// one list per component (index 0 holds the image-wide keys).
struct Dump {
    std::map<std::string, std::string> image, tile;
    // Entries follow the order of the component headings, so index 0 is the first component; keys
    // outside a component go to the maps above.
    std::vector<std::map<std::string, std::string>> imageComponents, tileComponents;
    uint64_t mainHeaderEnd = 0;
};

inline std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    // A blank string has no first character to keep and gives "". Otherwise both ends are
    // inclusive, hence the + 1.
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// A line-by-line state machine: headings set where, and later key=value lines are filed under it.
inline Dump parseDump(const std::string& text) {
    Dump d;
    std::istringstream in(text);
    std::string line;
    enum { None, Image, ImageComp, Tile, TileComp } where = None;
    while (std::getline(in, line)) {
        std::string t = trim(line);
        if (t.rfind("Image info", 0) == 0)
            where = Image;
        else if (t.rfind("default tile", 0) == 0)
            where = Tile;
        else if (t.rfind("component ", 0) == 0 && where != None) {
            where = ImageComp;
            // The fresh map is what put reaches through back() for the lines that follow.
            d.imageComponents.emplace_back();
        } else if (t.rfind("comp ", 0) == 0 && (where == Tile || where == TileComp)) {
            where = TileComp;
            d.tileComponents.emplace_back();
        } else if (t.rfind("Main header end position=", 0) == 0) {
            // 25 is the length of the prefix. This is matched in any state, so it works after
            // "Codestream index" has reset where to None.
            d.mainHeaderEnd = std::stoull(t.substr(25));
        } else if (t.rfind("Codestream index", 0) == 0) {
            where = None;
        }
        size_t eq = t.find('=');
        if (eq == std::string::npos || where == None) continue;
        // "x0=0, y0=0" holds two pairs.
        std::stringstream pairs(t);
        std::string pair;
        auto put = [&](const std::string& k, const std::string& v) {
            switch (where) {
                case Image:
                    d.image[k] = v;
                    break;
                case ImageComp:
                    d.imageComponents.back()[k] = v;
                    break;
                case Tile:
                    d.tile[k] = v;
                    break;
                case TileComp:
                    d.tileComponents.back()[k] = v;
                    break;
                default:
                    break;
            }
        };
        // Lines with a parenthesis are kept whole, so commas inside a value like (1, 2) don't
        // split it.
        if (t.find(", ") != std::string::npos && t.find('(') == std::string::npos) {
            while (std::getline(pairs, pair, ',')) {
                pair = trim(pair);
                size_t e = pair.find('=');
                if (e != std::string::npos) put(pair.substr(0, e), pair.substr(e + 1));
            }
        } else {
            // Splits at the first '=', so any later one stays in the value.
            put(t.substr(0, eq), t.substr(eq + 1));
        }
    }
    return d;
}

}  // namespace jp2test
