// Format detection and the walk over the boxes up to the codestream, with
// the JP2 header's colour, palette, mapping, channel and resolution boxes.
#include <cstdio>
#include <cstring>

#include "boxes/file_reader.h"
#include "support/checked_math.h"
#include "support/limits_record.h"

namespace {

// Compared as one block with the 12 bytes at the given offset. The file type box is then expected
// at once behind it, at offset + 12.
constexpr unsigned char kSignature[12] = {0,    0,    0,    0x0C, 0x6A, 0x50,
                                          0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};

// Positions count from the start of the input, not from the enclosing box, so a box found inside
// another can be read and reported without knowing its parent.
struct Box {
    uint64_t position, length, header;  // length 0: to the end
    uint32_t type;
    uint64_t contents() const { return position + header; }
    // Holds only for a nonzero length, since with length 0 the subtraction wraps to a huge value.
    // The walks below stop at or reject such a box before a reader asks for this.
    uint64_t contentLength() const { return length - header; }
};

using ull = unsigned long long;

// A failed box without a reason of its own gets its type, place and length
// (`inside`: the box it lies in, or null).
long boxFailed(JP2_File_Reader_S* r, long status, const Box& box, const char* inside) {
    // Success passes straight through, so a caller may wrap any status. A failure comes back with
    // its status unchanged, and only the kept reason grows.
    if (status == JP2_OK) return status;
    // A reader that gave its own reason keeps it, and only the box's type and place are added. The
    // length and the general status words are left for the case without one.
    if (jp2::hasReason(r->memory)) {
        jp2::addContext(r->memory, "%s box at byte %llu%s", JP2_Box_Type_Name(box.type).text,
                        ull{box.position}, inside ? inside : "");
        return status;
    }
    return jp2::fail(r->memory, status, "%s box at byte %llu (length %llu)%s: %s",
                     JP2_Box_Type_Name(box.type).text, ull{box.position}, ull{box.length},
                     inside ? inside : "", jp2::statusWords(status));
}

// A damaged box the picture does not need (resolution, metadata): its reason
// becomes a warning and the walk goes on without it.
void skipDamaged(JP2_File_Reader_S* r, long status, const Box& box, const char* inside) {
    // Called for its effect on the reason, not for its status: it makes sure there is a text that
    // the warning can quote.
    boxFailed(r, status, box, inside);
    jp2::warn(r->memory, status, "%s; the box is skipped", jp2::keptReason(r->memory));
    // Without this the old reason would still be kept when a later box fails, and boxFailed()
    // would add that box's place to the wrong text.
    jp2::forgetReason(r->memory);
}

// A box header that cannot be read.
long headerFailed(JP2_File_Reader_S* r, long status, uint64_t at, const char* inside) {
    // Two statuses get words that fit a box header, and the rest fall back on the general ones.
    const char* why = status == JP2_ERR_LIMIT       ? "its 64-bit length is above 2^32"
                      : status == JP2_ERR_MALFORMED ? "its length is shorter than its header"
                                                    : jp2::statusWords(status);
    return jp2::fail(r->memory, status, "the box header at byte %llu%s: %s", ull{at}, inside, why);
}

// Reads a big-endian number of at most 8 bytes, the size of the buffer. The bytes FF 4F give
// 0xFF4F. Callers chain calls with || and so rely on JP2_OK being zero; on failure `value` keeps
// what it held.
long readBig(JP2_Cache_S* cache, uint64_t at, unsigned bytes, uint64_t* value) {
    unsigned char b[8] = {};
    uint64_t got = 0;
    long status = JP2_Cache_Read(cache, at, bytes, &got, b);
    // A read that succeeds but returns fewer bytes counts as a failure, so that a number cut off
    // by the end of the data is not taken for a smaller one.
    if (status != JP2_OK || got != bytes) return JP2_ERR_BOX_READ;
    *value = 0;
    for (unsigned i = 0; i < bytes; ++i) *value = (*value << 8) | b[i];
    return JP2_OK;
}

// True when the last of `count` bytes from `at` can be read.
bool bytesExist(JP2_Cache_S* cache, uint64_t at, uint64_t count) {
    // With no bytes there is no last one, and count - 1 would wrap.
    if (count == 0) return true;
    // For 10 bytes from 100 the probe reads byte 109. A range whose end overflows 64 bits gives no
    // value here and counts as missing.
    auto last = jp2::checkedAdd(at, count - 1);
    unsigned char probe = 0;
    return last && JP2_Cache_Read_UChar(cache, *last, &probe) == JP2_OK;
}

// The contents begin with one byte each for method, precedence and approximation. From offset 3
// follows an ICC profile for methods 2 and 3, or a 4-byte colourspace number for method 1. Either
// way one specification is handed to JP2_File_CSpec_Add().
long readColour(JP2_File_Reader_S* r, const Box& box) {
    uint64_t meth = 0, prec = 0, approx = 0;
    const uint64_t at = box.contents();
    if (readBig(r->cache, at, 1, &meth) || readBig(r->cache, at + 1, 1, &prec) ||
        readBig(r->cache, at + 2, 1, &approx))
        return JP2_ERR_BOX_READ;
    JP2_Colour_Spec_S e{};
    // The precedence is a signed byte, so 0xFF becomes -1 and not 255. The approximation stays
    // unsigned.
    e.precedence = static_cast<int8_t>(static_cast<uint8_t>(prec));
    e.approximation = static_cast<uint8_t>(approx);
    if (meth == 2 || meth == 3) {
        // 11 is an 8-byte box header plus the three one-byte fields. A length of 11 passes with an
        // empty profile; a smaller one would make the subtraction below wrap.
        if (box.length < 11)
            return jp2::fail(r->memory, JP2_ERR_COLOURSPACE,
                             "its length %llu leaves no room for the ICC profile of method %llu",
                             ull{box.length}, ull{meth});
        // A profile cut short by the end of the input fails as a short read.
        const uint64_t length = box.length - 11;
        if (bytesExist(r->cache, at + 3, length) &&
            JP2_Limits_Check_Box(r->limits, length) != JP2_OK)
            return jp2::fail(r->memory, JP2_ERR_DECODE_LIMIT,
                             "its ICC profile of %llu bytes is above the decoder's box limit",
                             ull{length});
        long status = JP2_File_Read_Block(r, at + 3, box.length - 11, &e.icc_profile);
        if (status != JP2_OK) return status;
        e.icc_length = box.length - 11;
        e.colourspace = JP2_COLOURSPACE_ICC;
        status = JP2_File_CSpec_Add(r, &e);
        // When the add runs out of memory the profile read above is released here. After any other
        // status this function does not touch it again.
        if (status == JP2_ERR_MEMORY) jp2::freeArray(r->memory, e.icc_profile);
        return status;
    }
    // Grey is the starting value for whatever is not recognised. A method other than 1, 2 or 3 is
    // added as grey with the precedence and approximation from the file.
    e.colourspace = JP2_COLOURSPACE_GREY;
    if (meth == 1) {
        uint64_t cs = 0;
        if (readBig(r->cache, at + 3, 4, &cs)) return JP2_ERR_BOX_READ;
        switch (cs) {
            case 16:
                e.colourspace = JP2_COLOURSPACE_SRGB;
                break;
            case 17:
                e.colourspace = JP2_COLOURSPACE_GREY;
                break;
            case 18:
                e.colourspace = JP2_COLOURSPACE_SYCC;
                break;
            case 12:
                e.colourspace = JP2_COLOURSPACE_CMYK;
                break;
            case 14:
                e.colourspace = JP2_COLOURSPACE_CIELAB;
                break;
            default:  // loses against every specification of higher precedence
                // -128 is the lowest value the signed byte can hold. The colourspace stays at the
                // grey set before the switch.
                e.precedence = -128;
                e.approximation = 4;
        }
        if (e.colourspace == JP2_COLOURSPACE_CIELAB) {
            // 43 is the length with all parameters present: 8 bytes of header, 3 of fields, 4 of
            // colourspace number and 7 parameters of 4 bytes. With any other length the parameters
            // are not read and the defaults stand in, marked by `lab_default`.
            e.lab_default = box.length == 43 ? 0 : 1;
            if (box.length == 43)
                for (unsigned i = 0; i < 7; ++i) {
                    uint64_t v = 0;
                    // The parameters start at offset 7, behind the three fields and the 4-byte
                    // number. The last one, i = 6, lies at offset 31.
                    if (readBig(r->cache, at + 7 + 4 * i, 4, &v)) return JP2_ERR_BOX_READ;
                    e.lab[i] = static_cast<uint32_t>(v);
                }
            else {
                const uint32_t defaults[7] = {100, 0, 170, 0, 200, 0, 0x00443530};
                std::memcpy(e.lab, defaults,
                            sizeof defaults);  // offsets follow the codestream's depths
            }
        }
    }
    return JP2_File_CSpec_Add(r, &e);
}

// Whole bytes that hold a value of `depth` bits: 8 bits take 1, 9 take 2, 24 take 3 and 25 take 4.
// The result stops at 4, so it fits only depths up to 32, which readPalette() checks before it
// calls this.
unsigned valueBytes(uint8_t depth) { return depth > 24 ? 4u : (depth + 7u) / 8u; }

// The contents are a 2-byte entry count, a 1-byte column count, one depth byte per column and then
// the values. Only the first palette read counts. `has_palette` is set last, so a failure on the
// way never announces a half-filled palette.
long readPalette(JP2_File_Reader_S* r, const Box& box) {
    if (r->has_palette) return JP2_OK;
    if (JP2_Limits_Check_Box(r->limits, box.contentLength()) != JP2_OK)
        return jp2::fail(r->memory, JP2_ERR_DECODE_LIMIT,
                         "its %llu bytes are above the decoder's box limit",
                         ull{box.contentLength()});
    uint64_t ne = 0, npc = 0;
    const uint64_t at = box.contents();
    if (readBig(r->cache, at, 2, &ne) || readBig(r->cache, at + 2, 1, &npc))
        return JP2_ERR_BOX_READ;
    JP2_File_Palette_S& p = r->palette;
    uint64_t rowBytes = 0;
    for (uint64_t k = 0; k < npc; ++k) {
        uint64_t b = 0;
        if (readBig(r->cache, at + 3 + k, 1, &b)) return JP2_ERR_BOX_READ;
        // The low seven bits hold the depth less one and the top bit the sign: 0x87 is a signed
        // column of 8 bits. Depths from 1 to 128 can come out, hence the check below.
        p.depth[k] = static_cast<uint8_t>((b & 0x7F) + 1);
        p.is_signed[k] = (b & 0x80) ? 1 : 0;
        if (p.depth[k] > 32)
            return jp2::fail(r->memory, JP2_ERR_LIMIT,
                             "column %llu has %u bits (B%llu), above the 32 this codec holds",
                             ull{k}, unsigned{p.depth[k]}, ull{k});
        // Adds up to the bytes of one entry across all columns. At most 255 columns of 4 bytes
        // make 1020, and 65535 such entries stay far below 64 bits, so the size sums below cannot
        // overflow.
        rowBytes += valueBytes(p.depth[k]);
    }
    const uint64_t valuesAt = at + 3 + npc;
    // The values must lie inside the box and in the input before any is held.
    if (3 + npc + ne * rowBytes > box.contentLength())
        return jp2::fail(r->memory, JP2_ERR_MALFORMED,
                         "%llu entries of %llu columns need %llu bytes, the box holds %llu",
                         ull{ne}, ull{npc}, ull{3 + npc + ne * rowBytes}, ull{box.contentLength()});
    if (!bytesExist(r->cache, valuesAt, ne * rowBytes))
        return jp2::fail(r->memory, JP2_ERR_BOX_READ, "the data ends inside its values");
    // A palette without entries or columns is accepted: nothing is allocated, yet it still counts
    // as present.
    if (ne > 0 && npc > 0) {
        p.values = jp2::allocArray<int64_t>(r->memory, ne * npc);
        if (!p.values) return JP2_ERR_MEMORY;
    }
    uint64_t pos = valuesAt;
    for (uint64_t e = 0; e < ne; ++e)
        for (uint64_t k = 0; k < npc; ++k) {
            uint64_t v = 0;
            if (readBig(r->cache, pos, valueBytes(p.depth[k]), &v)) return JP2_ERR_BOX_READ;
            // The file goes entry by entry, the array column by column. With 256 entries, entry 3
            // of column 1 lands at index 259. The value is stored without sign extension, so a
            // byte 0xFF is held as 255 and the sign is only noted in `is_signed`.
            p.values[k * ne + e] = static_cast<int64_t>(v);
            pos += valueBytes(p.depth[k]);
        }
    p.entries = static_cast<uint16_t>(ne);
    p.columns = static_cast<uint8_t>(npc);
    r->has_palette = 1;
    return JP2_OK;
}

// Each entry takes 4 bytes: a 2-byte component, a 1-byte mapping type and a 1-byte palette column.
// Only the first mapping box counts.
long readMapping(JP2_File_Reader_S* r, const Box& box) {
    if (r->has_mapping) return JP2_OK;
    if (box.contentLength() > 536870907)
        return jp2::fail(r->memory, JP2_ERR_COMPONENT_MAPPING,
                         "its %llu bytes give more entries than a file has components",
                         ull{box.contentLength()});
    if (JP2_Limits_Check_Box(r->limits, box.contentLength()) != JP2_OK)
        return jp2::fail(r->memory, JP2_ERR_DECODE_LIMIT,
                         "its %llu bytes are above the decoder's box limit",
                         ull{box.contentLength()});
    // The box carries no count, so its size gives it. Bytes left over are ignored: 14 bytes make 3
    // entries.
    const uint64_t count = box.contentLength() / 4;
    if (!bytesExist(r->cache, box.contents(), count * 4))
        return jp2::fail(r->memory, JP2_ERR_BOX_READ, "the data ends inside its %llu entries",
                         ull{count});
    if (count > 0) {
        r->mapping = jp2::allocArray<JP2_Component_Mapping_S>(r->memory, count);
        if (!r->mapping) return JP2_ERR_MEMORY;
    }
    // Set before the entries are read, unlike the palette's flag, so `mapping_count` alone does
    // not say how many are filled; `mapping_read` does.
    r->has_mapping = 1;
    r->mapping_count = count;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t cmp = 0, mtyp = 0, pcol = 0, at = box.contents() + 4 * i;
        if (readBig(r->cache, at, 2, &cmp) || readBig(r->cache, at + 2, 1, &mtyp) ||
            readBig(r->cache, at + 3, 1, &pcol))
            return JP2_ERR_BOX_READ;
        // A component number must be below the entry count. With 3 entries, a component 5 in the
        // second one ends the loop with `mapping_read` at 1 and `mapping_count` at 3, and the box
        // still succeeds.
        if (cmp >= count) break;  // entries from here on are not read
        r->mapping[i] = {static_cast<uint16_t>(cmp), static_cast<uint8_t>(mtyp),
                         static_cast<uint8_t>(pcol)};
        r->mapping_read = i + 1;
    }
    return JP2_OK;
}

// The contents are a 2-byte count N and N records of three 2-byte numbers. The first box read
// counts, and the count and flag are set only once all records are in.
long readDefinitions(JP2_File_Reader_S* r, const Box& box) {
    if (r->has_definitions) return JP2_OK;
    uint64_t n = 0;
    if (readBig(r->cache, box.contents(), 2, &n)) return JP2_ERR_BOX_READ;
    // Three definitions need 2 + 18 = 20 bytes. A longer box is accepted and its tail ignored.
    if (2 + 6 * n > box.contentLength())
        return jp2::fail(r->memory, JP2_ERR_CHANNEL_DEFS,
                         "N is %llu, which needs %llu bytes; the box holds %llu", ull{n},
                         ull{2 + 6 * n}, ull{box.contentLength()});
    if (JP2_Limits_Check_Box(r->limits, 6 * n) != JP2_OK)
        return jp2::fail(r->memory, JP2_ERR_DECODE_LIMIT,
                         "its %llu definitions are above the decoder's box limit", ull{n});
    if (n > 0) {
        r->definitions = jp2::allocArray<JP2_Channel_Definition_S>(r->memory, n);
        if (!r->definitions) return JP2_ERR_MEMORY;
    }
    for (uint64_t i = 0; i < n; ++i) {
        uint64_t v[3] = {};
        // Field f of record i lies at 2 + 6i + 2f, so the last field of the second record is at
        // offset 12.
        for (unsigned f = 0; f < 3; ++f)
            if (readBig(r->cache, box.contents() + 2 + 6 * i + 2 * f, 2, &v[f]))
                return JP2_ERR_BOX_READ;
        r->definitions[i] = {static_cast<uint16_t>(v[0]), static_cast<uint16_t>(v[1]),
                             static_cast<uint16_t>(v[2])};
    }
    r->definition_count = n;
    r->has_definitions = 1;
    return JP2_OK;
}

// Walks the inner boxes and writes each record as soon as it is read, so a failure can leave one
// changed; readResolutionOrSkip() undoes that. Of two inner boxes of one type the later wins.
long readResolution(JP2_File_Reader_S* r, const Box& box) {
    // Nothing but a header: an empty box is accepted and changes nothing.
    if (box.length == 8) return JP2_OK;
    const uint64_t end = box.position + box.length;
    for (uint64_t at = box.contents(); at < end; at += 18) {
        uint64_t length = 0, type = 0, v[6] = {};
        if (readBig(r->cache, at, 4, &length) || readBig(r->cache, at + 4, 4, &type))
            return JP2_ERR_BOX_READ;
        // 18 is a header of 8 bytes, four 2-byte numbers and two single bytes. The fixed step of
        // the loop depends on this exact length.
        if (length != 18 || at + 18 > end)
            return jp2::fail(r->memory, JP2_ERR_RESOLUTION_BOX,
                             "the box at byte %llu inside it gives a length of %llu where a "
                             "capture or display resolution box takes 18 bytes",
                             ull{at}, ull{length});
        JP2_Resolution_Record_S* rec = nullptr;
        if (type == JP2_Box_Type("resc"))
            rec = &r->colour.capture_resolution;
        else if (type == JP2_Box_Type("resd"))
            rec = &r->colour.display_resolution;
        else
            return jp2::fail(r->memory, JP2_ERR_RESOLUTION_BOX,
                             "the box at byte %llu inside it is of type %s, neither 'resc' nor "
                             "'resd'",
                             ull{at}, JP2_Box_Type_Name(static_cast<uint32_t>(type)).text);
        // Fields 0 to 3 are 2 bytes wide at offsets 8, 10, 12 and 14. Fields 4 and 5 are signed
        // single bytes at 16 and 17, which is why the last offset is reduced by one. In the record
        // each single byte follows its pair of numbers.
        for (unsigned f = 0; f < 6; ++f)
            if (readBig(r->cache, at + 8 + 2 * f - (f > 4 ? 1 : 0), f < 4 ? 2 : 1, &v[f]))
                return JP2_ERR_BOX_READ;
        *rec = {1,
                static_cast<uint16_t>(v[0]),
                static_cast<uint16_t>(v[1]),
                static_cast<int8_t>(static_cast<uint8_t>(v[4])),
                static_cast<uint16_t>(v[2]),
                static_cast<uint16_t>(v[3]),
                static_cast<int8_t>(static_cast<uint8_t>(v[5]))};
    }
    return JP2_OK;
}

// A resolution box that cannot be read leaves the resolutions as they were.
long readResolutionOrSkip(JP2_File_Reader_S* r, const Box& box) {
    // Both are saved because a good capture box may be stored before a bad display box behind it
    // fails. The skipped box must leave neither behind.
    const JP2_Resolution_Record_S capture = r->colour.capture_resolution,
                                  display = r->colour.display_resolution;
    long status = readResolution(r, box);
    // Running out of memory is no damage to the box, so it is passed on and not turned into a
    // warning.
    if (status == JP2_OK || status == JP2_ERR_MEMORY) return status;
    r->colour.capture_resolution = capture;
    r->colour.display_resolution = display;
    skipDamaged(r, status, box, ", in the JP2 header box");
    return JP2_OK;
}

// Only the first image header counts, and one too short for its fields is
// passed over as before.
long readImageHeader(JP2_File_Reader_S* r, const Box& box) {
    // The box must hold 14 bytes although only the first ten are read here: height, width and the
    // number of components.
    if (r->has_image_header || box.contentLength() < 14) return JP2_OK;
    uint64_t height = 0, width = 0, components = 0;
    if (readBig(r->cache, box.contents(), 4, &height) ||
        readBig(r->cache, box.contents() + 4, 4, &width) ||
        readBig(r->cache, box.contents() + 8, 2, &components))
        return JP2_ERR_BOX_READ;
    r->has_image_header = 1;
    r->header_height = static_cast<uint32_t>(height);
    r->header_width = static_cast<uint32_t>(width);
    r->header_components = static_cast<uint16_t>(components);
    return JP2_OK;
}

// Hands each inner box to the reader for its type. The caller has already turned away a header box
// of length 0, so `end` is real. `walk_end` is written only on success.
long readHeaderBox(JP2_File_Reader_S* r, const Box& header, uint64_t* walk_end) {
    const uint64_t end = header.position + header.length;
    uint64_t at = header.contents();
    while (at < end) {
        Box sub{at, 0, 0, 0};
        long status = JP2_File_Get_Box_Info(r->cache, at, &sub.length, &sub.type, &sub.header);
        if (status != JP2_OK) return headerFailed(r, status, at, ", in the JP2 header box");
        // An inner box of length 0 ends this walk at its own position. The outer walk then reads
        // the same box again as one of its own: it is taken if it is the codestream box and
        // rejected otherwise.
        if (sub.length == 0) break;
        // Compared with the room left, which the loop keeps above zero, since at + length could
        // overflow.
        if (sub.length > end - at)
            return jp2::fail(r->memory, JP2_ERR_NOT_JP2_FAMILY,
                             "%s box at byte %llu has length %llu and runs past the end of its "
                             "JP2 header box at byte %llu",
                             JP2_Box_Type_Name(sub.type).text, ull{at}, ull{sub.length}, ull{end});
        // A type not named here leaves the status at JP2_OK and is passed over. The readers may
        // come in any order, as none needs another's result.
        if (sub.type == JP2_Box_Type("ihdr"))
            status = readImageHeader(r, sub);
        else if (sub.type == JP2_Box_Type("colr"))
            status = readColour(r, sub);
        else if (sub.type == JP2_Box_Type("pclr"))
            status = readPalette(r, sub);
        else if (sub.type == JP2_Box_Type("cmap"))
            status = readMapping(r, sub);
        else if (sub.type == JP2_Box_Type("cdef"))
            status = readDefinitions(r, sub);
        else if (sub.type == JP2_Box_Type("res "))
            status = readResolutionOrSkip(r, sub);
        if (status != JP2_OK) return boxFailed(r, status, sub, ", in the JP2 header box");
        at += sub.length;
    }
    *walk_end = at;
    return JP2_OK;
}

}  // namespace

// Tells a bare codestream from a boxed file and picks the format. `header_size` is 0 for a
// codestream, otherwise the bytes from `offset` to the first box behind the file type box. The
// reader's format is set only on success.
long JP2_File_Check_Format(JP2_File_Reader_S* r, uint64_t* header_size, uint64_t offset,
                           uint8_t* format) {
    if (!r || !header_size || !format) return JP2_ERR_NULL_ARGUMENT;
    *header_size = 0;
    uint64_t soc = 0;
    // The bare codestream is tried first. A failed read is not reported here, as the signature
    // test below fails on it with a reason.
    if (readBig(r->cache, offset, 2, &soc) == JP2_OK && soc == 0xFF4F) {
        *format = r->format = JP2_FORMAT_CODESTREAM;
        return JP2_OK;
    }
    unsigned char signature[12] = {};
    uint64_t got = 0;
    if (JP2_Cache_Read(r->cache, offset, 12, &got, signature) != JP2_OK || got != 12 ||
        std::memcmp(signature, kSignature, 12) != 0)
        return jp2::fail(r->memory, JP2_ERR_NOT_JP2_FAMILY,
                         "the data at byte %llu begins neither with SOC (0xFF4F) nor with the "
                         "JP2 signature box",
                         ull{offset});
    Box ftyp{offset + 12, 0, 0, 0};
    if (JP2_File_Get_Box_Info(r->cache, ftyp.position, &ftyp.length, &ftyp.type, &ftyp.header) !=
            JP2_OK ||
        ftyp.type != JP2_Box_Type("ftyp") || ftyp.length < 20) {
        // Drops whatever reason reading the box header may have kept, so the one given next stands
        // alone.
        jp2::forgetReason(r->memory);
        return jp2::fail(r->memory, JP2_ERR_NOT_JP2_FAMILY,
                         "the box at byte %llu after the signature is not a file type box "
                         "('ftyp') of at least 20 bytes",
                         ull{ftyp.position});
    }
    uint64_t brand = 0;
    if (readBig(r->cache, ftyp.contents(), 4, &brand))
        return jp2::fail(r->memory, JP2_ERR_NOT_JP2_FAMILY,
                         "the data ends inside the file type box at byte %llu", ull{ftyp.position});
    // 1 stands for the brand 'jp2 ', 2 for 'jpx ' and 0 for one that the compatibility list has to
    // settle.
    uint8_t found = brand == JP2_Box_Type("jp2 ") ? 1 : brand == JP2_Box_Type("jpx ") ? 2 : 0;
    bool jp2 = found == 1, jpx = false, jph = brand == JP2_Box_Type("jph ");
    // The list starts 8 bytes into the contents, behind the brand and four bytes that are not
    // read. The minimum length of 20 leaves room for one entry, and a tail shorter than 4 bytes is
    // ignored.
    for (uint64_t at = ftyp.contents() + 8; at + 4 <= ftyp.position + ftyp.length; at += 4) {
        uint64_t entry = 0;
        if (readBig(r->cache, at, 4, &entry))
            return jp2::fail(r->memory, JP2_ERR_NOT_JP2_FAMILY,
                             "the data ends inside the file type box's brands at byte %llu",
                             ull{at});
        jp2 = jp2 || entry == JP2_Box_Type("jp2 ");
        jpx = jpx || entry == JP2_Box_Type("jpx ");
        jph = jph || entry == JP2_Box_Type("jph ");
    }
    // Refused only if nothing else is offered: a file of brand 'jph ' that also lists 'jp2 ' goes
    // on as format 1.
    if (found == 0 && !jp2 && !jpx && jph)
        return jp2::fail(r->memory, JP2_ERR_HIGH_THROUGHPUT,
                         "the file type box names %s 'jph ' and lists neither 'jp2 ' nor "
                         "'jpx '",
                         brand == JP2_Box_Type("jph ") ? "brand" : "among its brands");
    if (found == 0) {
        if (!jp2 && !jpx)
            return jp2::fail(r->memory, JP2_ERR_NOT_JP2_OR_JPX,
                             "the file type box names brand %s and lists neither 'jp2 ' nor "
                             "'jpx '",
                             JP2_Box_Type_Name(static_cast<uint32_t>(brand)).text);
        // When an unknown brand lists both, 'jpx ' wins.
        found = jpx ? 2 : 1;
    }
    // Kept apart from the format: a file of brand 'jpx ' that lists 'jp2 ' has format 2 and is
    // still marked compatible.
    r->jp2_compatible = jp2 ? 1 : 0;
    *format = r->format = found;
    *header_size = 12 + ftyp.length;
    return JP2_OK;
}

// Walks the top-level boxes from `start`, which must be the first byte of a box, and stops at the
// first codestream box. What the boxes before it hold is stored in the reader on the way.
long JP2_File_Read_To_Codestream_Box(JP2_File_Reader_S* r, uint64_t* size, uint64_t start) {
    if (!r || !size) return JP2_ERR_NULL_ARGUMENT;
    uint64_t at = start;
    for (;;) {
        Box box{at, 0, 0, 0};
        long status = JP2_File_Get_Box_Info(r->cache, at, &box.length, &box.type, &box.header);
        if (status != JP2_OK) return headerFailed(r, status, at, ", before the codestream box");
        // Overwritten for each box, so on success these three fields describe the codestream box.
        r->box_position = at;
        r->box_header_length = box.header;
        r->box_length = box.length;
        // Tested before the length, because the codestream box itself may have length 0 and run to
        // the end. With `start` at 32 and this box at 77 with an 8-byte header, the codestream
        // starts at 85 and `size` is 53.
        if (box.type == JP2_Box_Type("jp2c")) {
            *size = box.contents() - start;
            r->codestream_start = box.contents();
            return JP2_OK;
        }
        if (box.length == 0)  // a box to the end leaves no room for the codestream
            return jp2::fail(r->memory, JP2_ERR_INTERNAL,
                             "%s box at byte %llu runs to the end of the file (length 0), "
                             "before any codestream box ('jp2c')",
                             JP2_Box_Type_Name(box.type).text, ull{at});
        // This sum may wrap for a huge length; the check at the end of the loop catches it. A
        // header box replaces it with the place where its own walk ended.
        uint64_t next = at + box.length;
        if (box.type == JP2_Box_Type("jp2h")) {
            status = readHeaderBox(r, box, &next);
        } else if (box.type == JP2_Box_Type("rreq")) {
            // A later box of this type replaces the earlier one, which must be deleted before its
            // pointer is overwritten.
            if (r->reader_requirements) JP2_Reader_Req_Delete(&r->reader_requirements, r->memory);
            uint64_t ignored = 0;
            // Neither this call nor the read sets `status`, so a requirements box that fails does
            // not stop the walk.
            if (JP2_Reader_Req_New_Create(&r->reader_requirements, r->memory) == JP2_OK)
                JP2_Reader_Req_Read_Box(r->reader_requirements, r->memory, at, r->cache, &ignored);
        } else {
            int64_t entry = -1;
            status =
                JP2_File_Process_Metadata_Box(r, box.type, at, box.header, box.length, -1, &entry);
            // Damaged metadata costs only a warning, while lack of memory ends the walk.
            if (status != JP2_OK && status != JP2_ERR_MEMORY) {
                skipDamaged(r, status, box, "");
                status = JP2_OK;
            }
        }
        if (status != JP2_OK) return boxFailed(r, status, box, "");
        // Each round must move forward. A sum that wrapped past 2^64 would otherwise send the walk
        // back and could keep it looping.
        if (next <= at)
            return jp2::fail(r->memory, JP2_ERR_INTERNAL,
                             "%s box at byte %llu has a length that does not move past it",
                             JP2_Box_Type_Name(box.type).text, ull{at});
        at = next;
    }
}
