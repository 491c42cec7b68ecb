// Starting and ending a decompressor: the input chain, the boxes up to the
// codestream, the main header, the component map and the decoded sizes.
#include <cstring>

#include "boxes/reading_handle.h"
#include "coding/tier1_decoder.h"
#include "decompress/decompress_handle.h"
#include "support/checked_math.h"

namespace {

constexpr uint64_t kCacheBlock = 10240;

// Builds the chain from the source upwards: the cache reads from the source and the bit reader
// from the cache, so the reader is created only if the cache was.
long makeInput(JP2_Handle_Decompress_S* h, uint8_t style) {
    long status = JP2_Cache_New(&h->cache, h->memory, h->source,
                                style ? JP2_CACHE_MEMORY : JP2_CACHE_NONE, kCacheBlock, nullptr);
    if (status == JP2_OK) status = JP2_Read_Bits_New(&h->bits, h->memory, h->cache);
    h->cache_style = style;
    // The file reader and the codestream hold their own copies of the cache pointer. Both must be
    // refreshed after a rebuild, or they would go on using the cache that releaseInput deleted.
    h->file.cache = h->cache;
    h->cs.cache = h->cache;
    return status;
}

// The bit reader goes before the cache it was built on. The null tests let a half-built chain be
// released as well.
void releaseInput(JP2_Handle_Decompress_S* h) {
    if (h->bits) JP2_Read_Bits_Delete(&h->bits, h->memory);
    if (h->cache) JP2_Cache_Delete(&h->cache);
}

// Looks up the component count ahead of the real header read, because JP2_Image_New needs a
// capacity. The narrowed count is meaningful only with JP2_OK, and the caller stops using it
// otherwise.
long componentCapacity(JP2_Handle_Decompress_S* h, uint16_t* capacity) {
    uint64_t count = 0;
    long status = JP2_Codestream_Get_Number_Components(h->cache, &count);
    if (status == JP2_OK && (count < 1 || count > JP2_MAX_CODESTREAM_COMPONENTS))
        status = JP2_ERR_COMPONENT_COUNT;
    *capacity = static_cast<uint16_t>(count);
    return status;
}

long readBoxes(JP2_Handle_Decompress_S* h) {
    uint64_t headerSize = 0;
    uint8_t format = 0;
    long status = JP2_File_Check_Format(&h->file, &headerSize, 0, &format);
    if (status != JP2_OK) return status;
    h->image->wrapper = format;
    // A bare codestream has no boxes to walk, so it starts at byte 0. For a wrapped file the
    // header size found by the format check is where the search for the codestream box goes on.
    if (format == JP2_FORMAT_CODESTREAM) {
        h->codestream_start = 0;
        return JP2_OK;
    }
    uint64_t size = 0;
    status = JP2_File_Read_To_Codestream_Box(&h->file, &size, headerSize);
    h->codestream_start = h->file.codestream_start;
    return status;
}

long finishStart(JP2_Handle_Decompress_S* h) {
    long status = readBoxes(h);
    if (status == JP2_OK) status = JP2_Decomp_Read_Main_Header(h);
    if (status == JP2_OK) status = JP2_File_Check_Image_Header(&h->file, h->image);
    if (status != JP2_OK) return status;
    // A bare codestream has no colour box, so the colourspace is inferred: sRGB if a colour
    // transform is used and there are at least three components, grey otherwise. Three components
    // without a transform therefore count as grey.
    if (h->image->wrapper == JP2_FORMAT_CODESTREAM)
        h->file.colour.colourspace = h->cs.any_mct && h->image->components >= 3
                                         ? JP2_COLOURSPACE_SRGB
                                         : JP2_COLOURSPACE_GREY;
    h->colourspace = h->file.colour.colourspace;
    if ((status = JP2_Image_Check_Component_Areas(h->image, h->memory)) != JP2_OK) return status;
    if ((status = JP2_File_Build_Component_Map(&h->file, h->image)) != JP2_OK) return status;
    h->components = jp2::allocArray<JP2_Decomp_Component_S>(h->memory, h->image->components);
    if (!h->components) return JP2_ERR_MEMORY;
    if ((status = JP2_T1_Decoder_New(&h->t1, h->memory)) != JP2_OK) return status;
    // Writes into the component array, so it must follow the allocation. The factors 1 and 1 match
    // what the start function stored in reduce and enlarge.
    return JP2_Decomp_Compute_Component_Sizes(h, 1, 1);
}

}  // namespace

// May be called again on the same handle: the previous codestream state and TLM table are dropped,
// then the header is read afresh from codestream_start.
long JP2_Decomp_Read_Main_Header(JP2_Handle_Decompress_S* h) {
    if (h->cs_ready) JP2_Codestream_Free(&h->cs);
    JP2_TLM_Table_Delete(&h->tlm, h->memory);
    // Must be taken before cs_ready is set below, since that flag is what tells a first read from
    // a repeated one.
    const bool first = !h->cs_ready;
    JP2_Codestream_Init(&h->cs, h->memory, h->cache, h->image, h->capacity);
    h->cs.limits = &h->limits;
    // Set before the header is read, so that the end function frees the codestream state even when
    // the read fails.
    h->cs_ready = 1;
    // COM markers are listed once, by the first read.
    h->cs.comments = first ? &h->file.comments : nullptr;
    h->cs.comment_owner = &h->file;
    h->cs.tlm = JP2_TLM_Read_And_Add_Marker;
    h->cs.tlm_param = h;
    // The read advances a local copy. codestream_start keeps its value for a later read, and the
    // position reached becomes the start of the first tile-part.
    uint64_t position = h->codestream_start;
    long status = JP2_Codestream_Read_Main_Header(&h->cs, &position);
    h->first_tile_part = position;
    return status;
}

long JP2_Decomp_Set_Cache_Style(JP2_Handle_Decompress_S* h, uint8_t style) {
    // Styles are compared as on or off, so asking for the current one keeps the existing chain.
    if ((style != 0) == (h->cache_style != 0)) return JP2_OK;
    releaseInput(h);
    return makeInput(h, style ? 1 : 0);
}

// Turns the image area into each component's decoded origin and size. With xosiz 5, xsiz 100 and
// subsampling 2, the columns run from 3 to 50; reducing by 4 gives origin 1 and width 13 - 1 = 12,
// while enlarging by 2 gives origin 6 and width 94.
long JP2_Decomp_Compute_Component_Sizes(JP2_Handle_Decompress_S* h, uint64_t reduce,
                                        uint64_t enlarge) {
    const JP2_Image_S* img = h->image;
    for (uint16_t c = 0; c < img->components; ++c) {
        const uint64_t x0 = jp2::ceilDiv(img->xosiz, img->xrsiz[c]),
                       x1 = jp2::ceilDiv(img->xsiz, img->xrsiz[c]);
        const uint64_t y0 = jp2::ceilDiv(img->yosiz, img->yrsiz[c]),
                       y1 = jp2::ceilDiv(img->ysiz, img->yrsiz[c]);
        JP2_Decomp_Component_S& d = h->components[c];
        if (enlarge > 1) {
            d.origin_x = x0 * enlarge;
            d.origin_y = y0 * enlarge;
            d.width = (x1 - x0) * enlarge;
            d.height = (y1 - y0) * enlarge;
        } else {
            d.origin_x = jp2::ceilDiv(x0, reduce);
            d.origin_y = jp2::ceilDiv(y0, reduce);
            d.width = jp2::ceilDiv(x1, reduce) - d.origin_x;
            d.height = jp2::ceilDiv(y1, reduce) - d.origin_y;
        }
        // Both edges are rounded up, so a small component can vanish: columns 1 to 4 reduced by 4
        // become 1 to 1. Earlier components have been overwritten by then, which is why the
        // property setters recompute on failure.
        if (d.width == 0 || d.height == 0) return JP2_ERR_SCALING;
    }
    return JP2_OK;
}

// Without a map, or past its end, a channel stands for the component of the same number. The
// result is not checked against the image here.
uint16_t JP2_Decomp_Map_Component(const JP2_Handle_Decompress_S* h, uint64_t component) {
    if (h->file.component_map && component < h->file.component_map_count)
        return h->file.component_map[component];
    return static_cast<uint16_t>(component);
}

long JP2_Decompress_Handle_Start(JP2_Handle_Decompress_S** handle, JP2_Callback_Malloc alloc,
                                 void* alloc_param, JP2_Callback_Free free_fn, void* free_param,
                                 JP2_Callback_Read read, void* read_param,
                                 const JP2_Limits_S* limits, const JP2_Message_S* heard) {
    JP2_Handle_Decompress_S* h = nullptr;
    long status = JP2_Reading_Handle_Open(&h, alloc, alloc_param, free_fn, free_param, read,
                                          read_param, limits, heard);
    // No handle means there is nothing to release. From here on a failure skips the remaining
    // steps and reaches the shared cleanup below.
    if (!h) return status;
    h->reduce = h->enlarge = 1;
    if (status == JP2_OK) status = makeInput(h, 1);
    if (status == JP2_OK) status = componentCapacity(h, &h->capacity);
    if (status == JP2_OK) status = JP2_Image_New(&h->image, h->memory, h->capacity);
    h->tag = JP2_TAG_DECOMPRESS;
    if (status == JP2_OK) status = finishStart(h);
    if (status != JP2_OK) {
        // The reason must be delivered before the handle is ended, because ending it deletes the
        // memory object the reason is taken from.
        jp2::deliverReason(h->memory, status);
        JP2_Decompress_Handle_End(h);
        return status;
    }
    jp2::forgetReason(h->memory);
    *handle = h;
    return JP2_OK;
}

long JP2_Decompress_Handle_End(JP2_Handle_Decompress_S* h) {
    // Kept in a local because the handle itself is freed through this object, which therefore has
    // to be deleted last.
    JP2_Memory_S* memory = h->memory;
    if (h->t1) JP2_T1_Decoder_Delete(&h->t1);
    JP2_TLM_Table_Delete(&h->tlm, memory);
    if (h->cs_ready) JP2_Codestream_Free(&h->cs);
    JP2_File_Reader_Free(&h->file);
    jp2::freeArray(memory, h->components);
    jp2::freeArray(memory, h->metadata);
    jp2::freeArray(memory, h->palette_columns);
    if (h->image) JP2_Image_Delete(&h->image, memory);
    // Comes after the file reader and the codestream, which hold the cache pointer, and before the
    // source the cache reads from.
    releaseInput(h);
    if (h->source) JP2_Read_Data_Delete(&h->source, memory);
    h->tag = 0;
    jp2::freeArray(memory, h);
    JP2_Memory_Delete(&memory);
    return JP2_OK;
}
