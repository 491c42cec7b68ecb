// Everything in front of the output codestream. A bare codestream gets new
// boxes; a file keeps its own boxes, with the image size and resolutions
// following the level change, any boxes behind its codestream moved in
// front, and the buffered metadata last. The codestream box then runs to
// the end of the output (length 0).
#include <algorithm>
#include <cstring>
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

// Boxes inside [from, to): calls fn(type, contents offset, contents length).
template <typename Fn>
long eachBox(JP2_Handle_Transcode_S* h, uint64_t from, uint64_t to, Fn fn) {
    for (uint64_t at = from; at < to;) {
        uint64_t length = 0, header = 0;
        uint32_t type = 0;
        long status = JP2_File_Get_Box_Info(h->cache, at, &length, &type, &header);
        if (status != JP2_OK) return JP2_Transcode_Map_Read_Status(status);
        if (length == 0) length = to - at;
        if (length < header || length > to - at) return JP2_ERR_MALFORMED;
        if ((status = fn(type, at + header, length - header)) != JP2_OK) return status;
        at += length;
    }
    return JP2_OK;
}

long headerPatches(JP2_Handle_Transcode_S* h, uint64_t at, uint64_t length,
                   std::vector<Patch>& patches) {
    return eachBox(
        h, at, at + length, [&](uint32_t type, uint64_t contents, uint64_t size) -> long {
            Patch p{contents, {}, 0};
            if (type == JP2_Box_Type("ihdr")) {
                if (size < 14) return JP2_ERR_MALFORMED;
                const JP2_Image_S* img = h->out_image;
                const uint64_t hw[2] = {img->ysiz - img->yosiz, img->xsiz - img->xosiz};
                for (unsigned i = 0; i < 8; ++i)
                    p.bytes[i] = static_cast<unsigned char>(hw[i / 4] >> (8 * (3 - i % 4)));
                p.length = 8;
                patches.push_back(p);
                if (h->ipr) patches.push_back(Patch{contents + 13, {1}, 1});
                return JP2_OK;
            }
            if (type != JP2_Box_Type("res ") || h->levels.change == 0) return JP2_OK;
            return eachBox(h, contents, contents + size,
                           [&](uint32_t inner, uint64_t value, uint64_t bytes) -> long {
                               if (inner != JP2_Box_Type("resc") && inner != JP2_Box_Type("resd"))
                                   return JP2_OK;
                               if (bytes < 10) return JP2_ERR_MALFORMED;
                               Patch r{value, {}, 8};
                               if (long s = JP2_Transcode_Read(h, value, 8, r.bytes); s != JP2_OK)
                                   return s;
                               resolutionValue(r.bytes, h->levels.change);
                               resolutionValue(r.bytes + 4, h->levels.change);
                               patches.push_back(r);
                               return JP2_OK;
                           });
        });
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

long copyFileBoxes(JP2_Handle_Transcode_S* h, uint64_t* position) {
    std::vector<Patch> patches;
    long status = eachBox(
        h, 0, h->codestream_box, [&](uint32_t type, uint64_t contents, uint64_t size) -> long {
            return type == JP2_Box_Type("jp2h") ? headerPatches(h, contents, size, patches)
                                                : long{JP2_OK};
        });
    if (status == JP2_OK) status = copyRange(h, 0, h->codestream_box, patches, position);
    if (status == JP2_OK && h->codestream_box_length != 0)
        status = copyRange(h, h->codestream_box + h->codestream_box_length, 0, {}, position);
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
