// Everything in front of the output codestream. A bare codestream gets new
// boxes; a file keeps its own boxes, with the image size and resolutions
// following the level change, the whole boxes behind its codestream moved in
// front (bytes there that are no box are left out, with a warning), and the
// buffered metadata last. The codestream box then runs to the end of the
// output (length 0).
#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "boxes/reader_requirements.h"
#include "transcode/transcode_handle.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr uint64_t kPiece = 10240;

void putBig(Bytes& out, uint64_t value, unsigned bytes) {
    for (unsigned i = bytes; i-- > 0;) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void putBox(Bytes& out, const char (&type)[5], const Bytes& contents) {
    putBig(out, contents.size() + 8, 4);
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), contents.begin(), contents.end());
}

long writeBytes(JP2_Handle_Transcode_S* h, const Bytes& bytes, uint64_t* position) {
    long status = JP2_Transcode_Write(h, bytes.data(), *position, bytes.size());
    if (status == JP2_OK) *position += bytes.size();
    return status;
}

uint64_t enumeratedSpace(uint64_t label) {
    switch (label) {
        case JP2_COLOURSPACE_SRGB:
            return 16;
        case JP2_COLOURSPACE_SYCC:
            return 18;
        default:
            return 17;
    }
}

Bytes readerRequirements(JP2_Handle_Transcode_S* h, long* status) {
    JP2_Reader_Req_S* r = nullptr;
    Bytes box;
    *status = JP2_Reader_Req_New_Create(&r, h->memory);
    const uint64_t features = h->ipr ? 2 : 1;
    if (*status == JP2_OK) *status = JP2_Reader_Req_Set_NSF(r, h->memory, features);
    if (*status == JP2_OK) *status = JP2_Reader_Req_Set_ML(r, 1);
    uint64_t index = 0;
    if (*status == JP2_OK && h->ipr)
        *status = JP2_Reader_Req_Set_Standard_Feature(r, 35, index++, r->fuam, nullptr);
    if (*status == JP2_OK)
        *status = JP2_Reader_Req_Set_Colorspace_Feature(r, h->colour_label, 0, 1, index++, r->fuam,
                                                        r->dcm);
    if (*status == JP2_OK) {
        JP2_Write_Comp_S collect{[](const unsigned char* b, uint64_t, size_t n, void* p) -> long {
                                     static_cast<Bytes*>(p)->insert(static_cast<Bytes*>(p)->end(),
                                                                    b, b + n);
                                     return 0;
                                 },
                                 &box, 0};
        uint64_t size = 0;
        *status = JP2_Reader_Req_Write_Box(r, 0, &collect, &size);
    }
    if (r) JP2_Reader_Req_Delete(&r, h->memory);
    return box;
}

Bytes headerBox(const JP2_Handle_Transcode_S* h) {
    const JP2_Image_S* img = h->out_image;
    Bytes ihdr, contents;
    putBig(ihdr, img->ysiz - img->yosiz, 4);
    putBig(ihdr, img->xsiz - img->xosiz, 4);
    putBig(ihdr, img->components, 2);
    bool same = true;
    for (uint16_t c = 1; c < img->components; ++c)
        same = same && img->bit_depth[c] == img->bit_depth[0];
    auto depthByte = [](int8_t d) {
        return static_cast<unsigned char>(d < 0 ? 0x80 | (-d - 1) : d - 1);
    };
    ihdr.push_back(same ? depthByte(img->bit_depth[0]) : 255);
    ihdr.push_back(7);
    ihdr.push_back(0);
    ihdr.push_back(h->ipr ? 1 : 0);
    putBox(contents, "ihdr", ihdr);
    if (!same) {
        Bytes bpcc;
        for (uint16_t c = 0; c < img->components; ++c) bpcc.push_back(depthByte(img->bit_depth[c]));
        putBox(contents, "bpcc", bpcc);
    }
    Bytes colr = {1, 0, static_cast<unsigned char>(h->output_wrapper == JP2_FORMAT_JPX ? 1 : 0)};
    putBig(colr, enumeratedSpace(h->colour_label), 4);
    putBox(contents, "colr", colr);
    Bytes box;
    putBox(box, "jp2h", contents);
    return box;
}

long writeNewBoxes(JP2_Handle_Transcode_S* h, uint64_t* position) {
    Bytes out = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    Bytes ftyp;
    const bool jpx = h->output_wrapper == JP2_FORMAT_JPX;
    ftyp.insert(ftyp.end(), {'j', 'p', static_cast<unsigned char>(jpx ? 'x' : '2'), ' '});
    putBig(ftyp, 0, 4);
    if (jpx) ftyp.insert(ftyp.end(), {'j', 'p', 'x', ' '});
    ftyp.insert(ftyp.end(), {'j', 'p', '2', ' '});
    putBox(out, "ftyp", ftyp);
    long status = JP2_OK;
    if (jpx) {
        Bytes rreq = readerRequirements(h, &status);
        if (status != JP2_OK) return status;
        out.insert(out.end(), rreq.begin(), rreq.end());
    }
    Bytes header = headerBox(h);
    out.insert(out.end(), header.begin(), header.end());
    return writeBytes(h, out, position);
}

// A change of a few input bytes, applied while they are copied.
struct Patch {
    uint64_t offset;
    unsigned char bytes[10];
    unsigned length;
};

// Input bytes [from, to) left out of the copy.
struct Cut {
    uint64_t from, to;
};

// What the copy of the input's boxes changes.
struct Changes {
    std::vector<Patch> patches;
    std::vector<Cut> cuts;  // in input order
};

using ull = unsigned long long;

void resolutionValue(unsigned char* p, int change) {
    uint64_t numerator = (uint64_t{p[0]} << 8) | p[1], denominator = (uint64_t{p[2]} << 8) | p[3];
    for (int i = 0; i < -change; ++i) {
        if (denominator * 2 <= 32767)
            denominator *= 2;
        else
            numerator /= 2;
    }
    for (int i = 0; i < change; ++i) {
        if (numerator * 2 <= 32767)
            numerator *= 2;
        else
            denominator = std::max<uint64_t>(1, denominator / 2);
    }
    p[0] = static_cast<unsigned char>(numerator >> 8), p[1] = static_cast<unsigned char>(numerator);
    p[2] = static_cast<unsigned char>(denominator >> 8),
    p[3] = static_cast<unsigned char>(denominator);
}

// Boxes inside [from, to): calls fn(type, box offset, header length, box length).
template <typename Fn>
long eachBox(JP2_Handle_Transcode_S* h, uint64_t from, uint64_t to, Fn fn) {
    for (uint64_t at = from; at < to;) {
        uint64_t length = 0, header = 0;
        uint32_t type = 0;
        long status = JP2_File_Get_Box_Info(h->cache, at, &length, &type, &header);
        if (status != JP2_OK) return JP2_Transcode_Map_Read_Status(status);
        if (length == 0) length = to - at;
        if (length < header || length > to - at) return JP2_ERR_MALFORMED;
        if ((status = fn(type, at, header, length)) != JP2_OK) return status;
        at += length;
    }
    return JP2_OK;
}

// A resolution box as the decoder reads it: empty, or capture and display
// boxes of 18 bytes each.
bool resolutionBoxSound(JP2_Handle_Transcode_S* h, uint64_t contents, uint64_t size) {
    if (size % 18 != 0) return false;
    for (uint64_t at = contents; at < contents + size; at += 18) {
        unsigned char b[8] = {};
        if (JP2_Transcode_Read(h, at, 8, b) != JP2_OK) return false;
        const uint32_t length =
            uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
        const uint32_t type =
            uint32_t{b[4]} << 24 | uint32_t{b[5]} << 16 | uint32_t{b[6]} << 8 | b[7];
        if (length != 18 || (type != JP2_Box_Type("resc") && type != JP2_Box_Type("resd")))
            return false;
    }
    return true;
}

// Capture and display resolutions follow the level change.
long resolutionPatches(JP2_Handle_Transcode_S* h, uint64_t contents, uint64_t size,
                       Changes* changes) {
    for (uint64_t value = contents + 8; value < contents + size; value += 18) {
        Patch r{value, {}, 8};
        if (long s = JP2_Transcode_Read(h, value, 8, r.bytes); s != JP2_OK) return s;
        resolutionValue(r.bytes, h->levels.change);
        resolutionValue(r.bytes + 4, h->levels.change);
        changes->patches.push_back(r);
    }
    return JP2_OK;
}

// The JP2 header box at `at`: the image size and IPR flag of its image
// header, its resolutions, and a resolution box the decoder cannot read left
// out (the picture does not need it), the header's length shortened to match.
long headerChanges(JP2_Handle_Transcode_S* h, uint64_t at, uint64_t header, uint64_t length,
                   Changes* changes) {
    uint64_t removed = 0;
    long status = eachBox(
        h, at + header, at + length,
        [&](uint32_t type, uint64_t box, uint64_t boxHeader, uint64_t boxLength) -> long {
            const uint64_t contents = box + boxHeader, size = boxLength - boxHeader;
            if (type == JP2_Box_Type("ihdr")) {
                if (size < 14) return JP2_ERR_MALFORMED;
                const JP2_Image_S* img = h->out_image;
                const uint64_t hw[2] = {img->ysiz - img->yosiz, img->xsiz - img->xosiz};
                Patch p{contents, {}, 8};
                for (unsigned i = 0; i < 8; ++i)
                    p.bytes[i] = static_cast<unsigned char>(hw[i / 4] >> (8 * (3 - i % 4)));
                changes->patches.push_back(p);
                if (h->ipr) changes->patches.push_back(Patch{contents + 13, {1}, 1});
                return JP2_OK;
            }
            if (type != JP2_Box_Type("res ")) return JP2_OK;
            if (!resolutionBoxSound(h, contents, size)) {
                jp2::warn(h->memory, JP2_ERR_RESOLUTION_BOX,
                          "'res ' box at byte %llu, in the JP2 header box: its capture and display "
                          "resolution boxes cannot be read; the box is left out",
                          ull{box});
                changes->cuts.push_back(Cut{box, box + boxLength});
                removed += boxLength;
                return JP2_OK;
            }
            return h->levels.change == 0 ? long{JP2_OK}
                                         : resolutionPatches(h, contents, size, changes);
        });
    if (status != JP2_OK || removed == 0) return status;
    // LBox, or the low half of XLBox (a length beyond 32 bits is refused before).
    const uint64_t shorter = length - removed;
    Patch p{header == 16 ? at + 12 : at, {}, 4};
    for (unsigned i = 0; i < 4; ++i)
        p.bytes[i] = static_cast<unsigned char>(shorter >> (24 - 8 * i));
    changes->patches.push_back(p);
    return JP2_OK;
}

void applyPatches(const std::vector<Patch>& patches, uint64_t from, uint64_t length,
                  unsigned char* piece) {
    for (const Patch& p : patches)
        for (unsigned i = 0; i < p.length; ++i)
            if (p.offset + i >= from && p.offset + i < from + length)
                piece[p.offset + i - from] = p.bytes[i];
}

// Input bytes [from, to) to the output; `to` 0 copies to the end of the input.
long copyRange(JP2_Handle_Transcode_S* h, uint64_t from, uint64_t to,
               const std::vector<Patch>& patches, uint64_t* position) {
    while (to == 0 || from < to) {
        const uint64_t want = to == 0 ? kPiece : std::min(kPiece, to - from);
        uint64_t got = 0;
        if (JP2_Cache_Read(h->cache, from, want, &got, h->work) != JP2_OK ||
            (got < want && to != 0))
            return jp2::fail(h->memory, JP2_ERR_SHORT_READ,
                             "the data ends at byte %llu, inside the boxes copied around the "
                             "codestream",
                             static_cast<unsigned long long>(from + got));
        applyPatches(patches, from, got, h->work);
        long status = JP2_Transcode_Write(h, h->work, *position, got);
        if (status != JP2_OK) return status;
        *position += got;
        from += got;
        if (got < want) return JP2_OK;
    }
    return JP2_OK;
}

bool byteExists(JP2_Handle_Transcode_S* h, uint64_t at) {
    unsigned char probe = 0;
    return JP2_Cache_Read_UChar(h->cache, at, &probe) == JP2_OK;
}

// Boxes that a file holds once, or only in their own place, or whose offsets
// point into the input: none of them may move in front of the new codestream.
bool placedBox(uint32_t type) {
    constexpr uint32_t kPlaced[] = {
        JP2_Box_Type("jP  "), JP2_Box_Type("ftyp"), JP2_Box_Type("rreq"),
        JP2_Box_Type("jp2h"), JP2_Box_Type("jp2c"), JP2_Box_Type("jp2p"),
        JP2_Box_Type("ftbl"), JP2_Box_Type("jpch"), JP2_Box_Type("jplh")};
    return std::find(std::begin(kPlaced), std::end(kPlaced), type) != std::end(kPlaced);
}

// A box of length 0 (to the end of the input) gets its length written, since
// it no longer stands last: in LBox, or in XLBox after an LBox of 1.
long copyBoxToEnd(JP2_Handle_Transcode_S* h, uint64_t at, uint64_t header, uint64_t* position) {
    const uint64_t start = *position;
    long status = copyRange(h, at, 0, {}, position);
    const uint64_t length = *position - start;
    if (status != JP2_OK) return status;
    if (header == 8 && length > UINT32_MAX) return JP2_ERR_LIMIT;
    unsigned char field[8] = {};
    const unsigned bytes = header == 8 ? 4 : 8;
    for (unsigned i = 0; i < bytes; ++i)
        field[i] = static_cast<unsigned char>(length >> (8 * (bytes - 1 - i)));
    return JP2_Transcode_Write(h, field, header == 8 ? start : start + 8, bytes);
}

// The boxes behind the input's codestream box, moved in front of the new
// one: only whole boxes the decoder reads as it reads them there. The walk
// ends at the first bytes that are no box; what is left out is told.
long copyTrailingBoxes(JP2_Handle_Transcode_S* h, uint64_t* position) {
    if (h->codestream_box_length == 0) return JP2_OK;
    for (uint64_t at = h->codestream_box + h->codestream_box_length; byteExists(h, at);) {
        uint64_t length = 0, header = 0;
        uint32_t type = 0;
        const bool readable =
            JP2_File_Get_Box_Info(h->cache, at, &length, &type, &header) == JP2_OK;
        if (!readable || !JP2_Box_Type_Printable(type) ||
            (length != 0 && !byteExists(h, at + length - 1))) {
            jp2::warn(h->memory, JP2_ERR_MALFORMED,
                      "the bytes from byte %llu, behind the codestream box, are not a whole box; "
                      "they are left out",
                      ull{at});
            return JP2_OK;
        }
        int64_t entry = -1;
        if (placedBox(type) || JP2_File_Process_Metadata_Box(&h->file, type, at, header, length, -1,
                                                             &entry) != JP2_OK) {
            jp2::forgetReason(h->memory);
            jp2::warn(
                h->memory, JP2_ERR_MALFORMED,
                "%s box at byte %llu, behind the codestream box, %s; it is left out",
                JP2_Box_Type_Name(type).text, ull{at},
                placedBox(type) ? "cannot stand in front of the new codestream" : "cannot be read");
        } else {
            long status = length == 0 ? copyBoxToEnd(h, at, header, position)
                                      : copyRange(h, at, at + length, {}, position);
            if (status != JP2_OK) return status;
        }
        if (length == 0) return JP2_OK;
        at += length;
    }
    return JP2_OK;
}

long copyFileBoxes(JP2_Handle_Transcode_S* h, uint64_t* position) {
    Changes changes;
    long status = eachBox(
        h, 0, h->codestream_box,
        [&](uint32_t type, uint64_t at, uint64_t header, uint64_t length) -> long {
            return type == JP2_Box_Type("jp2h") ? headerChanges(h, at, header, length, &changes)
                                                : long{JP2_OK};
        });
    uint64_t from = 0;
    for (const Cut& cut : changes.cuts) {
        if (status == JP2_OK) status = copyRange(h, from, cut.from, changes.patches, position);
        from = cut.to;
    }
    if (status == JP2_OK) status = copyRange(h, from, h->codestream_box, changes.patches, position);
    if (status == JP2_OK) status = copyTrailingBoxes(h, position);
    return status;
}

}  // namespace

long JP2_Transcode_Write_File_Side(JP2_Handle_Transcode_S* h, uint64_t* position) {
    if (h->output_wrapper == JP2_FORMAT_CODESTREAM) return JP2_OK;
    long status = h->input_wrapper == JP2_FORMAT_CODESTREAM ? writeNewBoxes(h, position)
                                                            : copyFileBoxes(h, position);
    for (const JP2_Buffered_Box_S* box = h->boxes; status == JP2_OK && box; box = box->next) {
        status = JP2_Transcode_Write(h, box->bytes, *position, box->length);
        if (status == JP2_OK) *position += box->length;
    }
    const unsigned char codestream[8] = {0, 0, 0, 0, 'j', 'p', '2', 'c'};
    if (status == JP2_OK) status = JP2_Transcode_Write(h, codestream, *position, 8);
    if (status == JP2_OK) *position += 8;
    return status;
}
