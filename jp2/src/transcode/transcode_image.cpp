// The whole transcoding run: read every tile-part, fix each tile's written
// progression, then write the file side, the main header, every tile with
// data in index order and EOC. Any failure is returned as it happens; the
// output is then incomplete and must not be used.
#include "transcode/transcode_handle.h"

namespace {

constexpr uint64_t kStoreBlock = 10240;

long sinkWrite(const unsigned char* buffer, uint64_t offset, size_t length, void* param) {
    auto* h = static_cast<JP2_Handle_Transcode_S*>(param);
    long status = h->output.write(buffer, offset, length, h->output.param);
    if (status != 0) h->write_failed = 1;
    return status;
}

// Every tile-component of every tile read must keep at least one level and
// stay within the level limit after the change.
long checkLevels(const JP2_Handle_Transcode_S* h) {
    const JP2_Image_S* img = h->image;
    for (uint64_t t = 0; t < img->tile_count; ++t) {
        if (!h->tiles[t].has_data) continue;
        for (uint16_t c = 0; c < img->components; ++c) {
            const int levels = int{img->tiles->tiles[t].components[c].levels} + h->levels.change;
            if (levels < 0 || levels > static_cast<int>(JP2_MAX_LEVELS)) return JP2_TC_ERR_LEVELS;
        }
    }
    return JP2_OK;
}

long resolveProgressions(JP2_Handle_Transcode_S* h) {
    const JP2_Image_S* img = h->image;
    h->progression = jp2::allocArray<uint8_t>(h->memory, img->tile_count);
    if (!h->progression) return JP2_ERR_MEMORY;
    for (uint64_t t = 0; t < img->tile_count; ++t) {
        const JP2_Tile_S& tile = img->tiles->tiles[t];
        const uint8_t own = tile.components ? tile.progression : h->cs.tile_defaults.progression;
        h->progression[t] =
            h->tiles[t].requested != JP2_TC_NOT_REQUESTED ? h->tiles[t].requested : own;
    }
    return JP2_OK;
}

long makeStores(JP2_Handle_Transcode_S* h) {
    h->work = jp2::allocArray<unsigned char>(h->memory, JP2_TC_WORK_SIZE);
    if (!h->work) return JP2_ERR_MEMORY;
    long status =
        JP2_Cache_New(&h->headers, h->memory, nullptr, JP2_CACHE_MEMORY, kStoreBlock, nullptr);
    if (status == JP2_OK)
        status =
            JP2_Cache_New(&h->data, h->memory, nullptr, JP2_CACHE_MEMORY, kStoreBlock, nullptr);
    return status;
}

// A reduction through the subsampling factors can leave a tile without a
// single sample in any component; it holds no packet and is not written
// (decoders refuse such a tile, and there is nothing to show of it).
bool hasSamples(const JP2_Image_S* out, uint64_t t) {
    const JP2_Tile_S& tile = out->tiles->tiles[t];
    for (uint16_t c = 0; c < out->components; ++c)
        if (tile.components[c].width > 0 && tile.components[c].height > 0) return true;
    return false;
}

long writeCodestream(JP2_Handle_Transcode_S* h, uint64_t* position) {
    long status = JP2_Transcode_Write_Main_Header(h, position);
    for (uint64_t t = 0; status == JP2_OK && t < h->image->tile_count; ++t)
        if (h->tiles[t].has_data && hasSamples(h->out_image, t))
            status = JP2_Transcode_Write_Tile(h, t, position);
    const unsigned char eoc[2] = {0xFF, 0xD9};
    if (status == JP2_OK) status = JP2_Transcode_Write(h, eoc, *position, 2);
    if (status == JP2_OK) *position += 2;
    return status;
}

long run(JP2_Handle_Transcode_S* h) {
    long status = JP2_Transcode_Read_Tile_Parts(h);
    if (status == JP2_OK) status = checkLevels(h);
    if (status == JP2_OK) status = resolveProgressions(h);
    if (status == JP2_OK) status = makeStores(h);
    if (status == JP2_OK) status = JP2_Transcode_Build_Output_Image(h);
    uint64_t position = 0;
    if (status == JP2_OK) status = JP2_Transcode_Write_File_Side(h, &position);
    if (status == JP2_OK) status = writeCodestream(h, &position);
    return status;
}

}  // namespace

long JP2_Transcode_Run(JP2_Handle_Transcode_S* h) {
    if (h->transcoded) return JP2_TC_ERR_DONE;
    if (!h->output.write) return JP2_ERR_NO_WRITE_CALLBACK;
    if (h->input_wrapper == JP2_FORMAT_JP2 && h->output_wrapper == JP2_FORMAT_JPX)
        return JP2_ERR_LIMIT;
    h->transcoded = 1;
    h->sink = JP2_Write_Comp_S{sinkWrite, h, 0};
    long status = run(h);
    // A failed write shows as whatever status the writer passed up; report it as one.
    if (status != JP2_OK && h->write_failed) status = JP2_TC_ERR_WRITE;
    JP2_Transcode_Release_Output_Image(h);
    JP2_Transcode_Release_Tile_Arrays(h);
    return status;
}
