// Starting and ending a transcoder: the input chain, the format and the
// boxes up to the codestream, the main header and the colour label.
#include "boxes/reading_handle.h"
#include "transcode/transcode_handle.h"

namespace {

constexpr uint64_t kCacheBlock = 10240;

// Runs before the image exists, because both JP2_Image_New and JP2_Codestream_Init are given this
// capacity.
long componentCapacity(JP2_Handle_Transcode_S* h) {
    uint64_t count = 0;
    long status = JP2_Codestream_Get_Number_Components(h->cache, &count);
    if (status != JP2_OK) return status;
    h->capacity = static_cast<uint16_t>(count);
    return JP2_OK;
}

long readBoxes(JP2_Handle_Transcode_S* h) {
    uint64_t headerSize = 0;
    uint8_t format = 0;
    long status = JP2_File_Check_Format(&h->file, &headerSize, 0, &format);
    if (status != JP2_OK) return status;
    h->input_wrapper = h->output_wrapper = format;
    h->image->wrapper = format;
    // A bare codestream has no boxes, so the codestream position and box fields keep the values
    // they had when the handle was opened.
    if (format == JP2_FORMAT_CODESTREAM) return JP2_OK;
    uint64_t size = 0;
    status = JP2_File_Read_To_Codestream_Box(&h->file, &size, headerSize);
    if (status != JP2_OK) return status;
    // The box's position and length are kept next to the codestream's own start, which
    // readMainHeader and the header rewrite count from.
    h->codestream_start = h->file.codestream_start;
    h->codestream_box = h->file.box_position;
    h->codestream_box_length = h->file.box_length;
    h->palette = h->file.has_palette;
    return JP2_OK;
}

long readMainHeader(JP2_Handle_Transcode_S* h) {
    JP2_Codestream_Init(&h->cs, h->memory, h->cache, h->image, h->capacity);
    h->cs.limits = &h->limits;
    // Set before the header is read, so that JP2_Transcode_Handle_End frees the codestream state
    // even if reading fails.
    h->cs_ready = 1;
    uint64_t position = h->codestream_start;
    long status = JP2_Codestream_Read_Main_Header(&h->cs, &position);
    // The limits are checked before tile_count is used to size the tile array.
    if (status == JP2_OK) status = JP2_Limits_Check_Image(&h->limits, h->image);
    if (status != JP2_OK) return status;
    // The reader has moved `position` to the end of the main header; the header rewrite stops
    // there and tile-part reading begins there.
    h->first_sot = position;
    h->tiles = jp2::allocArray<JP2_TC_Tile_S>(h->memory, h->image->tile_count);
    if (!h->tiles) return JP2_ERR_MEMORY;
    for (uint64_t t = 0; t < h->image->tile_count; ++t)
        h->tiles[t].requested = JP2_TC_NOT_REQUESTED;
    return JP2_OK;
}

// A file the decoder refuses at its start is refused here too: rewriting it
// would only pass the fault on, or (with the image header taken from the
// codestream) hide it.
long checkInput(JP2_Handle_Transcode_S* h) {
    long status = JP2_Image_Check_Component_Areas(h->image, h->memory);
    // The remaining checks compare boxes with the codestream, so a bare codestream is done here.
    if (status != JP2_OK || h->input_wrapper == JP2_FORMAT_CODESTREAM) return status;
    status = JP2_File_Check_Image_Header(&h->file, h->image);
    if (status == JP2_OK) status = JP2_File_Build_Component_Map(&h->file, h->image);
    return status;
}

// The order is fixed: readBoxes finds where the codestream starts, readMainHeader fills the image
// from there, and checkInput compares the two. The colour label is chosen only after all three
// succeed.
long finishStart(JP2_Handle_Transcode_S* h) {
    long status = readBoxes(h);
    if (status == JP2_OK) status = readMainHeader(h);
    if (status == JP2_OK) status = checkInput(h);
    if (status != JP2_OK) return JP2_Transcode_Map_Read_Status(status);
    // The component transform makes colour only of three or more components.
    if (h->input_wrapper == JP2_FORMAT_CODESTREAM)
        h->colour_label = h->cs.any_mct && h->image->components >= 3 ? JP2_COLOURSPACE_SRGB
                                                                     : JP2_COLOURSPACE_GREY;
    else
        h->colour_label = h->file.colour.colourspace;
    return JP2_OK;
}

}  // namespace

// Failure has two outcomes. If the reading chain can't be built, everything is released here and
// *handle is not set. If the input itself is refused, *handle is set, the error is returned and
// also kept in start_status, and the caller must still end the handle.
long JP2_Transcode_Handle_Start(JP2_Handle_Transcode_S** handle, JP2_Callback_Malloc alloc,
                                void* alloc_param, JP2_Callback_Free free_fn, void* free_param,
                                JP2_Callback_Read read, void* read_param,
                                const JP2_Limits_S* limits, const JP2_Message_S* heard) {
    JP2_Handle_Transcode_S* h = nullptr;
    long status = JP2_Reading_Handle_Open(&h, alloc, alloc_param, free_fn, free_param, read,
                                          read_param, limits, heard);
    if (!h) return status;
    JP2_Memory_S* memory = h->memory;
    if (status == JP2_OK)
        status =
            JP2_Cache_New(&h->cache, memory, h->source, JP2_CACHE_MEMORY, kCacheBlock, nullptr);
    h->file.cache = h->cache;
    if (status == JP2_OK) status = JP2_Read_Bits_New(&h->bits, memory, h->cache);
    if (status == JP2_OK) status = componentCapacity(h);
    if (status == JP2_OK) status = JP2_Image_New(&h->image, memory, h->capacity);
    h->tag = JP2_TAG_TRANSCODE;
    if (status != JP2_OK) {
        // The reason has to be delivered first, since ending the handle deletes the memory object
        // it is delivered through.
        status = jp2::deliverReason(memory, JP2_Transcode_Map_Read_Status(status));
        JP2_Transcode_Handle_End(h);
        return status;
    }
    // From here on the caller owns the handle, also when the file is refused.
    *handle = h;
    h->start_status = jp2::deliverReason(memory, finishStart(h));
    return h->start_status;
}

// Also takes half-built handles, hence the tests before each part is freed. Tiles go before the
// codestream state, bit reader and image, because their packet walkers were made from the first
// two and their release loops over the image's tile count.
long JP2_Transcode_Handle_End(JP2_Handle_Transcode_S* h) {
    // Copied out because h itself is freed through this object, which must therefore go last.
    JP2_Memory_S* memory = h->memory;
    JP2_Transcode_Release_Output_Image(h);
    JP2_Transcode_Release_Tiles(h);
    JP2_Transcode_Free_Boxes(h);
    if (h->cs_ready) JP2_Codestream_Free(&h->cs);
    JP2_File_Reader_Free(&h->file);
    if (h->image) JP2_Image_Delete(&h->image, memory);
    if (h->bits) JP2_Read_Bits_Delete(&h->bits, memory);
    if (h->cache) JP2_Cache_Delete(&h->cache);
    if (h->source) JP2_Read_Data_Delete(&h->source, memory);
    h->tag = 0;
    jp2::freeArray(memory, h);
    JP2_Memory_Delete(&memory);
    return JP2_OK;
}

long JP2_Transcode_Map_Read_Status(long status) {
    // The shared readers report a cut input as -50 (byte read failed).
    return status == JP2_ERR_BYTE_READ ? long{JP2_ERR_SHORT_READ} : status;
}

// `offset` is absolute in the output, and writes don't only move forward: a tile's Psot is filled
// in after its packets. An empty write succeeds even without a callback.
long JP2_Transcode_Write(JP2_Handle_Transcode_S* h, const unsigned char* bytes, uint64_t offset,
                         uint64_t length) {
    if (length == 0) return JP2_OK;
    if (!h->output.write) return JP2_ERR_NO_WRITE_CALLBACK;
    return JP2_Write_Comp_Array(&h->output, bytes, offset, length) == JP2_OK
               ? long{JP2_OK}
               : long{JP2_TC_ERR_WRITE};
}

// All or nothing: fewer bytes than asked for counts as a failure, so on success `out` is
// completely filled. It must have room for `length` bytes.
long JP2_Transcode_Read(JP2_Handle_Transcode_S* h, uint64_t offset, uint64_t length,
                        unsigned char* out) {
    uint64_t got = 0;
    if (JP2_Cache_Read(h->cache, offset, length, &got, out) != JP2_OK || got != length)
        return JP2_ERR_SHORT_READ;
    return JP2_OK;
}
