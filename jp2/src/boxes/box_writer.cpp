// Serialising the boxes in front of the codestream.
#include "boxes/box_writer.h"

#include <vector>

#include "boxes/reader_requirements.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Appends the low `bytes` bytes of value, most significant first: putBig(c, 0x0102, 2) appends 01
// then 02. Higher bits are dropped without notice, so the caller must choose a field wide enough.
// The 64-bit parameter keeps the shifts valid for up to 8 bytes, which 5-byte palette values rely
// on.
void putBig(Bytes& out, uint64_t value, unsigned bytes) {
    for (unsigned i = bytes; i-- > 0;) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// The array reference accepts only literals of exactly four characters, so a short type such as
// "res " needs its trailing space. The terminating zero is not copied.
void putType(Bytes& out, const char (&type)[5]) { out.insert(out.end(), type, type + 4); }

// Appends a whole box: length, type, contents.
void putBox(Bytes& out, const char (&type)[5], const Bytes& contents) {
    // The length field counts itself and the type as well as the contents, hence the 8: the 14
    // bytes of an image header give a box length of 22.
    putBig(out, contents.size() + 8, 4);
    putType(out, type);
    out.insert(out.end(), contents.begin(), contents.end());
}

// Stores depth minus one, with the top bit marking signed samples, which are held as negative
// depths: 8 gives 0x07 and -8 gives 0x87. A depth of 0 takes the second path and gives 255.
unsigned char depthByte(int8_t d) {
    if (d > 0) return static_cast<unsigned char>(d - 1);
    return static_cast<unsigned char>(0x80 | (-d - 1));
}

// Returns one depth byte for the whole image, or 255 when the components differ or the depth is 0.
// headerContents tests for the same 255 to decide whether a 'bpcc' box follows, so {8, 8, 8} gives
// 7 and no 'bpcc', while {8, 8, -8} gives 255 and one. Component 0 is read without a check, so the
// image needs at least one component.
unsigned char headerBpc(const JP2_Image_S* img) {
    int8_t d = img->bit_depth[0];
    for (uint16_t c = 1; c < img->components; ++c)
        if (img->bit_depth[c] != d) return 255;
    return d == 0 ? 255 : depthByte(d);
}

// Decides whether a JPX file also lists 'jp2 ' as compatible. An unrestricted ICC profile or any
// other colour space qualifies only through an approximation, which colourBoxes places in the
// first 'colr' box.
bool readableAsJp2(const JP2_Comp_Params_S* p) {
    switch (p->colourspace) {
        case JP2_COLOURSPACE_GREY:
        case JP2_COLOURSPACE_SRGB:
        case JP2_COLOURSPACE_SYCC:
            return true;
        case JP2_COLOURSPACE_ICC:
            return p->icc_restricted != 0 || p->approx_present != 0;
        default:
            return p->approx_present != 0;
    }
}

// Adds to *size only after success, so callers can keep passing offset + *size as the next free
// position.
long write(JP2_Write_Comp_S* out, const Bytes& bytes, uint64_t offset, uint64_t* size) {
    long status = JP2_Write_Comp_Array(out, bytes.data(), offset, bytes.size());
    if (status == JP2_OK) *size += bytes.size();
    return status;
}

// Picks the smallest of 1, 2, 4 or 8 bytes that holds one bit per feature: 8 features take 1 byte,
// 9 take 2 and 33 take 8. Beyond 64 the mask stays at 8 bytes.
uint8_t maskLength(uint64_t nsf) {
    if (nsf > 64) return 8;
    for (uint8_t ml : {uint8_t{1}, uint8_t{2}, uint8_t{4}})
        if (nsf <= uint64_t{8} * ml) return ml;
    return 8;
}

// Fills the record in two phases: the feature count and mask length first, then one call per
// feature with a running index. Each condition that adds to nsf must match one that advances
// index, or the count and the entries disagree. A palette, an approximate colour space and 3
// caller features give 1 + 2 + 3 = 6 features and a 1-byte mask.
long buildReaderRequirements(JP2_Handle_Compress_S* h, JP2_Reader_Req_S* r) {
    const JP2_Comp_Params_S& p = h->params;
    const bool approx = p.approx_present != 0;
    uint64_t nsf = (h->image->ipr_flag ? 1u : 0u) + (h->palette ? 1u : 0u) + (approx ? 2u : 1u) +
                   h->feature_count;
    long status = JP2_Reader_Req_Set_NSF(r, h->memory, nsf);
    if (status == JP2_OK) status = JP2_Reader_Req_Set_ML(r, maskLength(nsf));
    uint64_t index = 0;
    if (status == JP2_OK && h->image->ipr_flag)
        status = JP2_Reader_Req_Set_Standard_Feature(r, 35, index++, r->fuam, nullptr);
    if (status == JP2_OK && h->palette)
        status = JP2_Reader_Req_Set_Standard_Feature(r, 42, index++, r->fuam, r->dcm);
    // Without an approximation this single colour feature receives both fuam and dcm. With one, it
    // receives fuam only, and the approximate colour space below receives dcm only.
    if (status == JP2_OK)
        status =
            JP2_Reader_Req_Set_Colorspace_Feature(r, p.colourspace, p.icc_restricted, p.lab_default,
                                                  index++, r->fuam, approx ? nullptr : r->dcm);
    if (status == JP2_OK && approx)
        status = JP2_Reader_Req_Set_Colorspace_Feature(r, p.approx_colourspace, 0, 1, index++,
                                                       nullptr, r->dcm);
    // Stops at index 64, the number of bits in the widest mask, although nsf still counts the
    // features left over.
    for (uint64_t i = 0; status == JP2_OK && i < h->feature_count && index < 64; ++i)
        status = JP2_Reader_Req_Set_Standard_Feature(r, h->features[i], index++, r->fuam, nullptr);
    return status;
}

// Height goes before width, and both are the image extent less its offset: xsiz 1000 with xosiz
// 200 writes 800. The IPR flag must remain the last byte, because headerContents derives its
// position from the end of this box.
Bytes imageHeader(const JP2_Image_S* img) {
    Bytes c;
    putBig(c, img->ysiz - img->yosiz, 4);
    putBig(c, img->xsiz - img->xosiz, 4);
    putBig(c, img->components, 2);
    c.push_back(headerBpc(img));
    c.push_back(7);
    c.push_back(0);
    c.push_back(img->ipr_flag ? 1 : 0);
    return c;
}

// Values take ceil(depth / 8) bytes, as a reader of the box expects; depths
// above 32 therefore take 5 bytes.
Bytes palette(const JP2_Palette_Copy_S* pal) {
    Bytes c;
    putBig(c, pal->entries, 2);
    c.push_back(pal->columns);
    // One byte per column, coded as in depthByte but with the sign held separately: a signed 8-bit
    // column gives 7 | 0x80 = 0x87.
    for (unsigned k = 0; k < pal->columns; ++k)
        c.push_back(
            static_cast<unsigned char>((pal->depth[k] - 1) | (pal->is_signed[k] ? 0x80 : 0)));
    // Values are stored column after column but written entry after entry. With 256 entries and 3
    // columns, entry 2 of column 1 is read from 1 * 256 + 2 = 258. A depth of 12 takes (12 + 7) /
    // 8 = 2 bytes, and a negative value keeps its low two's-complement bytes.
    for (uint64_t e = 0; e < pal->entries; ++e)
        for (uint64_t k = 0; k < pal->columns; ++k)
            putBig(c, static_cast<uint64_t>(pal->values[k * pal->entries + e]),
                   (pal->depth[k] + 7u) / 8u);
    return c;
}

// The position of an entry is its channel number. The palette columns come first, all fed by
// component 0, then components 1 onwards pass through directly. Three columns and two components
// give channels 0 to 2 from the palette and channel 3 from component 1, the same columns +
// components - 1 that JP2_File_Check_Channel_Defs counts.
Bytes componentMapping(const JP2_Palette_Copy_S* pal, uint16_t components) {
    Bytes c;
    for (unsigned k = 0; k < pal->columns; ++k) {
        putBig(c, 0, 2);
        c.push_back(1);
        c.push_back(static_cast<unsigned char>(k));
    }
    for (uint16_t k = 1; k < components; ++k) {
        putBig(c, k, 2);
        c.push_back(0);
        c.push_back(0);
    }
    return c;
}

// The channel number written is the array index, so the order of channel_defs is the channel
// order.
Bytes channelDefinitions(const JP2_Handle_Compress_S* h) {
    Bytes c;
    putBig(c, h->channel_def_count, 2);
    for (uint64_t i = 0; i < h->channel_def_count; ++i) {
        putBig(c, i, 2);
        putBig(c, h->channel_defs[i].type, 2);
        putBig(c, h->channel_defs[i].association, 2);
    }
    return c;
}

// Grey has no case of its own and takes the default, as does any value not listed. ICC must
// therefore be handled before this call, as colourSpec does.
uint64_t enumCs(uint64_t space) {
    switch (space) {
        case JP2_COLOURSPACE_SRGB:
            return 16;
        case JP2_COLOURSPACE_SYCC:
            return 18;
        case JP2_COLOURSPACE_CMYK:
            return 12;
        case JP2_COLOURSPACE_CIELAB:
            return 14;
        default:
            return 17;
    }
}

// The first byte tells which form follows: 2 or 3 for an ICC profile, copied to the end of the
// box, and 1 for an enumerated colour space. CIELAB parameters follow the enumerated value only
// when they are not the defaults.
Bytes colourSpec(const JP2_Comp_Params_S& p, unsigned char prec, unsigned char approx) {
    Bytes c;
    if (p.colourspace == JP2_COLOURSPACE_ICC) {
        c.push_back(p.icc_restricted ? 2 : 3);
        c.push_back(prec);
        c.push_back(approx);
        c.insert(c.end(), p.icc_profile, p.icc_profile + p.icc_length);
        return c;
    }
    c.push_back(1);
    c.push_back(prec);
    c.push_back(approx);
    putBig(c, enumCs(p.colourspace), 4);
    if (p.colourspace == JP2_COLOURSPACE_CIELAB && !p.lab_default)
        for (uint32_t word : p.lab) putBig(c, word, 4);
    return c;
}

// With an approximation, two 'colr' boxes are written, the approximate one first, so a reader that
// uses only the first box gets a colour space it can handle. The exact one follows with precedence
// 1 instead of 0.
void colourBoxes(Bytes& out, const JP2_Comp_Params_S& p, uint8_t wrapper) {
    const unsigned char jpx = wrapper == 2 ? 1 : 0;
    if (p.approx_present) {
        Bytes c;
        c.push_back(1);
        c.push_back(0);
        c.push_back(jpx ? 3 : 0);
        putBig(c, enumCs(p.approx_colourspace), 4);
        putBox(out, "colr", c);
        putBox(out, "colr", colourSpec(p, 1, jpx));
        return;
    }
    putBox(out, "colr", colourSpec(p, 0, jpx));
}

// A record counts as set when either numerator is non-zero; the denominators and exponents are not
// looked at.
bool resolutionSet(const JP2_Resolution_Record_S& r) {
    return r.vertical_numerator != 0 || r.horizontal_numerator != 0;
}

// Always 10 bytes, vertical before horizontal within each pair. Exponents are single
// two's-complement bytes, so -2 is written as 0xFE.
Bytes resolutionRecord(const JP2_Resolution_Record_S& r) {
    Bytes c;
    putBig(c, r.vertical_numerator, 2);
    putBig(c, r.vertical_denominator, 2);
    putBig(c, r.horizontal_numerator, 2);
    putBig(c, r.horizontal_denominator, 2);
    c.push_back(static_cast<unsigned char>(r.vertical_exponent));
    c.push_back(static_cast<unsigned char>(r.horizontal_exponent));
    return c;
}

// The header's sub-boxes; *ipr_at is the IPR byte's offset within them.
Bytes headerContents(const JP2_Handle_Compress_S* h, uint64_t* ipr_at) {
    const JP2_Image_S* img = h->image;
    const JP2_Comp_Params_S& p = h->params;
    Bytes c;
    // The IPR offset must be taken before another box is appended, while the flag is still the
    // last byte: 8 + 14 bytes of 'ihdr' put it at 21.
    putBox(c, "ihdr", imageHeader(img));
    *ipr_at = c.size() - 1;
    if (h->palette) {
        putBox(c, "pclr", palette(h->palette));
        putBox(c, "cmap", componentMapping(h->palette, img->components));
    }
    if (h->channel_defs && h->channel_def_count > 0) putBox(c, "cdef", channelDefinitions(h));
    if (headerBpc(img) == 255) {
        Bytes b;
        for (uint16_t k = 0; k < img->components; ++k) b.push_back(depthByte(img->bit_depth[k]));
        putBox(c, "bpcc", b);
    }
    colourBoxes(c, p, img->wrapper);
    // 'res ' is a box of boxes and is written only when it has something to hold, with the capture
    // record before the display record.
    if (resolutionSet(p.capture_resolution) || resolutionSet(p.display_resolution)) {
        Bytes r;
        if (resolutionSet(p.capture_resolution))
            putBox(r, "resc", resolutionRecord(p.capture_resolution));
        if (resolutionSet(p.display_resolution))
            putBox(r, "resd", resolutionRecord(p.display_resolution));
        putBox(c, "res ", r);
    }
    return c;
}

long writeReaderRequirements(JP2_Handle_Compress_S* h, uint64_t offset, uint64_t* size) {
    JP2_Reader_Req_S* r = nullptr;
    long status = JP2_Reader_Req_New_Create(&r, h->memory);
    if (status != JP2_OK) return status;
    status = buildReaderRequirements(h, r);
    uint64_t written = 0;
    // The written count is added to *size even if the call fails, and the record is deleted on
    // either outcome.
    if (status == JP2_OK) status = JP2_Reader_Req_Write_Box(r, offset, &h->output, &written);
    *size += written;
    JP2_Reader_Req_Delete(&r, h->memory);
    return status;
}

}  // namespace

uint64_t JP2_File_Colour_Channels(uint64_t colourspace, uint64_t icc_channels) {
    switch (colourspace) {
        case JP2_COLOURSPACE_GREY:
            return 1;
        case JP2_COLOURSPACE_SRGB:
        case JP2_COLOURSPACE_SYCC:
        case JP2_COLOURSPACE_CIELAB:
            return 3;
        case JP2_COLOURSPACE_ICC:
            return icc_channels;
        case JP2_COLOURSPACE_CMYK:
            return 4;
        default:
            return 0;
    }
}

long JP2_File_Write_File_Type_Box(JP2_Write_Comp_S* output, const JP2_Image_S* image,
                                  const JP2_Comp_Params_S* colour, uint64_t* size,
                                  uint64_t offset) {
    if (!output || !image || !colour || !size) return JP2_ERR_NULL_ARGUMENT;
    *size = 0;
    Bytes c;
    // A plain JP2 file gets a 20-byte box. JPX gets 20 or, with 'jp2 ' also listed, 24, so later
    // offsets must come from *size and not from a constant.
    if (image->wrapper == 2) {
        putType(c, "jpx ");
        putBig(c, 0, 4);
        putType(c, "jpx ");
        if (readableAsJp2(colour)) putType(c, "jp2 ");
    } else {
        putType(c, "jp2 ");
        putBig(c, 0, 4);
        putType(c, "jp2 ");
    }
    Bytes box;
    putBox(box, "ftyp", c);
    return write(output, box, offset, size);
}

long JP2_File_Write_Buffered_Meta_Data(JP2_Memory_S* memory, JP2_Buffered_Box_S** list,
                                       uint64_t* size, uint64_t offset, JP2_Write_Comp_S* output) {
    if (!list || !size || !output) return JP2_ERR_NULL_ARGUMENT;
    *size = 0;
    // Each box is unlinked only after its write succeeds, and its next pointer is read before it
    // is freed. After a failure *list therefore starts at the box that was not written, and *size
    // covers those before it.
    while (*list) {
        JP2_Buffered_Box_S* box = *list;
        long status = JP2_Write_Comp_Array(output, box->bytes, offset + *size, box->length);
        if (status != JP2_OK) return status;
        *size += box->length;
        *list = box->next;
        jp2::freeArray(memory, box->bytes);
        jp2::freeArray(memory, box);
    }
    return JP2_OK;
}

long JP2_File_Write_Boxes(JP2_Handle_Compress_S* h, uint64_t* size, uint64_t offset,
                          uint64_t codestream_length) {
    if (!h || !size) return JP2_ERR_NULL_ARGUMENT;
    *size = 0;
    static const Bytes kSignature = {0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
    long status = write(&h->output, kSignature, offset, size);
    // A separate counter is needed because the functions it is passed to reset their size to 0,
    // which would lose the bytes already counted in *size.
    uint64_t part = 0;
    if (status == JP2_OK)
        status =
            JP2_File_Write_File_Type_Box(&h->output, h->image, &h->params, &part, offset + *size);
    *size += part;
    if (status == JP2_OK && h->image->wrapper == 2)
        status = writeReaderRequirements(h, offset + *size, size);
    if (status != JP2_OK) return status;
    uint64_t ipr_at = 0;
    Bytes header;
    putBox(header, "jp2h", headerContents(h, &ipr_at));
    // Computed before the write below advances *size. The 8 skips the length and type of 'jp2h'
    // itself. For plain JP2 at offset 0, 12 signature bytes and 20 of 'ftyp' give 32 + 8 + 21 =
    // 61.
    h->image->ipr_offset = offset + *size + 8 + ipr_at;
    status = write(&h->output, header, offset + *size, size);
    // Cleared so that the file type box is not counted again when the header write fails and the
    // metadata call is skipped.
    part = 0;
    if (status == JP2_OK)
        status = JP2_File_Write_Buffered_Meta_Data(h->memory, &h->boxes, &part, offset + *size,
                                                   &h->output);
    *size += part;
    if (status != JP2_OK) return status;
    Bytes jp2c;
    // Only the 8-byte box header is written here, and a known length must include it: a codestream
    // of 1000 bytes gives 1008.
    putBig(jp2c, codestream_length != 0 ? codestream_length + 8 : 0, 4);
    putType(jp2c, "jp2c");
    return write(&h->output, jp2c, offset + *size, size);
}

long JP2_File_Write_Codestream_Length(JP2_Handle_Compress_S* h) {
    if (!h) return JP2_ERR_NULL_ARGUMENT;
    JP2_Image_S* img = h->image;
    if (img->wrapper == 0 || !img->codestream_box_pending) return JP2_OK;
    long status =
        JP2_Write_Comp_Long(&h->output, img->codestream_box_length, img->codestream_box_offset);
    // The flag is cleared only on success, so a failed patch stays pending and a later call tries
    // again.
    if (status == JP2_OK) img->codestream_box_pending = 0;
    return status;
}

long JP2_File_Append_Buffered_Boxes(JP2_Handle_Compress_S* h, uint64_t* size) {
    if (!h || !size) return JP2_ERR_NULL_ARGUMENT;
    *size = 0;
    // The length is patched before anything is appended; if that fails, the buffered boxes stay in
    // the list.
    long status = JP2_File_Write_Codestream_Length(h);
    if (status != JP2_OK) return status;
    return JP2_File_Write_Buffered_Meta_Data(h->memory, &h->boxes, size, h->output.high_water,
                                             &h->output);
}
