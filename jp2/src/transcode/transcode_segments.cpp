// Marker segments rewritten for a level change and a new progression, and
// the main header rebuilt from them.
#include <algorithm>
#include <cstring>

#include "codestream/marker_codes.h"
#include "support/message.h"
#include "transcode/transcode_handle.h"

namespace {

using namespace jp2::marker;

// Segments store numbers most significant byte first, so each new byte pushes the earlier ones up:
// FF 51 reads as 0xFF51.
uint64_t getBig(const unsigned char* p, unsigned bytes) {
    uint64_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

// The inverse of getBig. Bits of v above the given width are dropped silently, so the range has to
// be checked beforehand, as finish does.
void putBig(unsigned char* p, uint64_t v, unsigned bytes) {
    for (unsigned i = bytes; i-- > 0;) p[bytes - 1 - i] = static_cast<unsigned char>(v >> (8 * i));
}

// Segment bytes: 2 marker bytes, 2 length bytes, then the payload.
struct Segment {
    // Both pointers refer to the caller's buffer and size, so a Segment passed by value still
    // edits the same data and the caller sees the new size.
    unsigned char* bytes;
    uint64_t* length;
    unsigned char* payload() const { return bytes + 4; }
    // Below 4 bytes this would wrap to a huge number; JP2_Transcode_Alter_Segment turns such
    // segments away before it builds a Segment.
    uint64_t payloadLength() const { return *length - 4; }
    // Removes `count` bytes at payload offset `at`, or inserts `count` copies of `fill` there.
    void remove(uint64_t at, uint64_t count) {
        std::memmove(payload() + at, payload() + at + count, payloadLength() - at - count);
        *length -= count;
    }
    // Here `count` is in units of `unit` bytes, while remove counts single bytes. The buffer must
    // already have room for count * unit bytes beyond *length.
    void insert(uint64_t at, uint64_t count, const unsigned char* fill, uint64_t unit) {
        std::memmove(payload() + at + count * unit, payload() + at, payloadLength() - at);
        for (uint64_t i = 0; i < count; ++i) std::memcpy(payload() + at + i * unit, fill, unit);
        *length += count * unit;
    }
    // Must run after the last edit, because remove and insert leave the stored length field stale.
    // That field counts itself but not the marker, hence the 2 taken off, and it holds at most
    // 0xFFFF.
    long finish() const {
        if (*length - 2 > 0xFFFF) return JP2_ERR_MALFORMED;
        putBig(bytes + 2, *length - 2, 2);
        return JP2_OK;
    }
};

long alterSiz(const JP2_Handle_Transcode_S* h, Segment s) {
    const JP2_Image_S* img = h->image;
    // The fixed part is 2 capability bytes, eight 4-byte grid values and a 2-byte component count,
    // 36 in all; each component adds 3 bytes. The exact match keeps the writes below inside the
    // payload.
    if (s.payloadLength() != 36 + 3 * uint64_t{img->components}) return JP2_ERR_MALFORMED;
    uint64_t grid[8];
    long status = JP2_Transcode_Output_Grid(h, grid);
    if (status != JP2_OK) return status;
    unsigned char* p = s.payload();
    for (unsigned i = 0; i < 8; ++i) putBig(p + 2 + 4 * i, grid[i], 4);
    for (uint16_t c = 0; c < img->components; ++c) {
        // The first of a component's 3 bytes is its bit depth, which stays; the two after it are
        // the horizontal and vertical subsampling.
        unsigned char* sub = p + 36 + 3 * uint64_t{c} + 1;
        sub[0] = static_cast<unsigned char>(sub[0] << h->levels.sub_shift);
        sub[1] = static_cast<unsigned char>(sub[1] << h->levels.sub_shift);
    }
    // Keep the capability byte true to the new tile size.
    if (img->tile_count > 1) {
        // Entries 4 and 5 are the tile width and height. With 256 x 256 tiles a value of 1 becomes
        // 2, while 0 stays 0; with 128 x 128 tiles the byte is left alone.
        if (grid[4] > 1024 || grid[5] > 1024)
            p[1] = 0;
        else if ((grid[4] != 128 || grid[5] != 128) && p[1] != 0)
            p[1] = 2;
    }
    return JP2_OK;
}

// Decomposition levels at payload offset `at`, precinct bytes after the four
// bytes behind it when `precincts` is set.
long alterLevels(const JP2_Handle_Transcode_S* h, Segment s, uint64_t at, bool precincts) {
    // Five bytes are needed from `at`: the level count, then block width, block height, block
    // style and transform.
    if (s.payloadLength() < at + 5)
        return jp2::fail(h->memory, JP2_ERR_MALFORMED,
                         "a COD or COC segment ends before its coding style");
    const int change = h->levels.change;
    const unsigned levels = s.payload()[at];
    if (levels > JP2_MAX_LEVELS)
        return jp2::fail(h->memory, JP2_ERR_MALFORMED,
                         "a COD or COC segment gives %u decomposition levels, more than %u", levels,
                         unsigned{JP2_MAX_LEVELS});
    const int result = static_cast<int>(levels) + change;
    // The sum is signed so that removing more levels than exist shows as a negative result, not as
    // a wrapped large one.
    if (result < 0 || result > static_cast<int>(JP2_MAX_LEVELS)) return JP2_TC_ERR_LEVELS;
    s.payload()[at] = static_cast<unsigned char>(result);
    if (!precincts) return JP2_OK;
    // The list still has the input's length, one byte per resolution, so the bounds below use the
    // old `levels`, not the value just stored.
    const uint64_t list = at + 5;
    if (s.payloadLength() < list + levels + 1)
        return jp2::fail(h->memory, JP2_ERR_MALFORMED,
                         "a COD or COC segment ends before its %u precinct sizes", levels + 1);
    const uint64_t end = list + levels + 1;
    const unsigned char full = 0xFF;
    // Sizes run from the lowest resolution up, so the highest ones go. With 5 levels and a change
    // of -2, the last 2 of 6 bytes are removed, leaving the 4 that 3 levels need. Added
    // resolutions get 0xFF, the largest precinct size.
    if (change < 0)
        s.remove(end - static_cast<uint64_t>(-change), static_cast<uint64_t>(-change));
    else
        s.insert(end, static_cast<uint64_t>(change), &full, 1);
    return JP2_OK;
}

// Quantisation values at payload offset `at` (the style byte), to the end.
long alterQuantisation(const JP2_Handle_Transcode_S* h, Segment s, uint64_t at) {
    if (s.payloadLength() < at + 1) return JP2_ERR_MALFORMED;
    // The upper three bits hold the guard bit count and play no part in the choice of layout.
    const unsigned style = s.payload()[at] & 0x1F;
    // Style 1 stores one value from which the other bands are derived, so its size doesn't depend
    // on the level count.
    if (style == 1) return JP2_OK;
    if (style != 0 && style != 2) return JP2_ERR_MALFORMED;
    // Without quantisation (style 0) a band takes one byte; with expounded step sizes (style 2) it
    // takes two.
    const uint64_t unit = style == 0 ? 1 : 2;
    const uint64_t first = at + 1, entries = (s.payloadLength() - first) / unit;
    if (entries == 0 || (s.payloadLength() - first) % unit != 0) return JP2_ERR_MALFORMED;
    const int change = h->levels.change;
    if (change < 0) {
        // Each level has three bands, listed from the lowest resolution up. Going from 5 levels to
        // 3 drops 6 of 16 entries from the end and keeps 10. At least one entry must remain for
        // the lowest band.
        const uint64_t drop = 3 * static_cast<uint64_t>(-change);
        if (drop >= entries) return JP2_ERR_MALFORMED;
        s.remove(first + (entries - drop) * unit, drop * unit);
    } else {
        // Added levels have no values in the input, so their bands repeat the last entry; one more
        // level turns 16 entries into 19.
        unsigned char last[2] = {};
        std::memcpy(last, s.payload() + first + (entries - 1) * unit, unit);
        s.insert(first + entries * unit, 3 * static_cast<uint64_t>(change), last, unit);
    }
    return JP2_OK;
}

// Component indices take one byte up to 256 components, since 0 to 255 still fit, and two bytes
// beyond that.
uint64_t componentBytes(const JP2_Handle_Transcode_S* h) {
    return h->image->components > 256 ? 2 : 1;
}

// Copies one segment from input offset `at` to output offset *position by way of h->work. A
// `length` of 0 means a bare marker with no length field. *position moves by the size after
// alteration, and only once the write succeeds.
long writeSegment(JP2_Handle_Transcode_S* h, uint64_t at, uint16_t marker, uint64_t length,
                  uint64_t* position) {
    long status = JP2_OK;
    uint64_t size = 2;
    putBig(h->work, marker, 2);
    if (length != 0) {
        size = 2 + length;
        status = JP2_Transcode_Read(h, at, size, h->work);
    }
    if (status != JP2_OK) return status;
    if (marker == SIZ || marker == COD || marker == COC || marker == QCD || marker == QCC) {
        // The main header's COD takes tile 0's progression; tiles that differ are handled when
        // their own headers are written.
        if ((status = JP2_Transcode_Alter_Segment(h, h->work, &size, h->progression[0])) != JP2_OK)
            return status;
    }
    status = JP2_Transcode_Write(h, h->work, *position, size);
    if (status == JP2_OK) *position += size;
    return status;
}

}  // namespace

long JP2_Transcode_Alter_Segment(const JP2_Handle_Transcode_S* h, unsigned char* bytes,
                                 uint64_t* length, uint8_t progression) {
    // Marker and length field must both be there, or payloadLength would wrap.
    if (*length < 4) return JP2_ERR_MALFORMED;
    Segment s{bytes, length};
    const auto marker = static_cast<uint16_t>(getBig(bytes, 2));
    const bool change = h->levels.change != 0;
    const uint64_t cb = componentBytes(h);
    long status = JP2_OK;
    switch (marker) {
        case SIZ:
            status = change ? alterSiz(h, s) : long{JP2_OK};
            break;
        case COD:
            if (s.payloadLength() < 10) return JP2_ERR_MALFORMED;
            // The progression is stored even when the level count stays the same, so a COD is
            // rewritten in both cases.
            s.payload()[1] = progression;
            if (change) status = alterLevels(h, s, 5, (s.payload()[0] & 1) != 0);
            break;
        case COC:
            if (s.payloadLength() < cb + 1) return JP2_ERR_MALFORMED;
            // The component index comes first, then the style byte at `cb`, whose lowest bit
            // announces precinct sizes, then the level count.
            if (change) status = alterLevels(h, s, cb + 1, (s.payload()[cb] & 1) != 0);
            break;
        case QCD:
            status = change ? alterQuantisation(h, s, 0) : long{JP2_OK};
            break;
        case QCC:
            status = change ? alterQuantisation(h, s, cb) : long{JP2_OK};
            break;
        default:
            return JP2_OK;
    }
    return status != JP2_OK ? status : s.finish();
}

// `at` walks the input and *position the output; they drift apart as segments are dropped or
// change size.
long JP2_Transcode_Write_Main_Header(JP2_Handle_Transcode_S* h, uint64_t* position) {
    unsigned char soc[2] = {0xFF, 0x4F};
    long status = JP2_Transcode_Write(h, soc, *position, 2);
    if (status != JP2_OK) return status;
    *position += 2;
    uint64_t at = h->codestream_start + 2;
    while (at < h->first_sot) {
        uint16_t marker = 0, length = 0;
        if (JP2_Cache_Read_UShort(h->cache, at, &marker) != JP2_OK)
            return jp2::fail(h->memory, JP2_ERR_SHORT_READ,
                             "the main header ends at byte %llu, inside its marker segments",
                             static_cast<unsigned long long>(at));
        // Markers 0xFF30 to 0xFF3F carry no length field, so reading one would take the next
        // marker for a length.
        if (marker >= 0xFF30 && marker <= 0xFF3F) {
            if ((status = writeSegment(h, at, marker, 0, position)) != JP2_OK) return status;
            at += 2;
            continue;
        }
        if (JP2_Cache_Read_UShort(h->cache, at + 2, &length) != JP2_OK) return JP2_ERR_SHORT_READ;
        // The length counts its own two bytes, so anything below 2 is malformed. A segment may not
        // reach past the first SOT either.
        if (length < 2 || at + 2 + length > h->first_sot) return JP2_ERR_MALFORMED;
        // These markers have no place between SOC and the first SOT, so meeting one refuses the
        // input.
        switch (marker) {
            case SOC:
            case PLT:
            case PPT:
            case SOP:
            case SOD:
            case EOC:
            case SOT:
                return JP2_ERR_MALFORMED;
            case TLM:
            case PLM:
            case POC:
            case PPM:
                break;  // they describe the input's layout
            default:
                if ((status = writeSegment(h, at, marker, length, position)) != JP2_OK)
                    return status;
        }
        at += 2 + uint64_t{length};
    }
    return JP2_OK;
}
