// The two ways lines reach the driver (pushed by the caller for one tile,
// pulled through the line-input callback for every tile), and the metadata
// boxes written after the image is finished.
#include <algorithm>
#include <cstdlib>

#include "boxes/box_writer.h"
#include "coding/rate_allocation.h"
#include "compress/compress_driver.h"
#include "transform/input_stage.h"
#include "transform/quantisation.h"

namespace {

// One tile row of the widest component, in the caller's sample width.
long allocateLine(JP2_Handle_Compress_S* h) {
    JP2_Comp_Driver_S* d = h->driver;
    const JP2_Image_S* img = h->image;
    uint64_t widest = 1;
    for (uint64_t t = 0; t < img->tiles->count; ++t)
        for (uint16_t c = 0; c < img->components; ++c) {
            const uint64_t bytes =
                JP2_Format_Sample_Bytes(static_cast<unsigned>(std::abs(int{img->bit_depth[c]})));
            widest = std::max(widest, img->tiles->tiles[t].components[c].width * bytes);
        }
    d->line = jp2::allocArray<unsigned char>(h->memory, widest);
    d->line_capacity = widest;
    return d->line ? JP2_OK : JP2_ERR_MEMORY;
}

long pullTileRows(JP2_Handle_Compress_S* h, uint64_t tile) {
    JP2_Comp_Driver_S* d = h->driver;
    const JP2_Tile_S& t = h->image->tiles->tiles[tile];
    for (uint64_t y = t.ty0; y < t.ty1; ++y)
        for (uint16_t c = 0; c < h->image->components; ++c) {
            JP2_Pull_Request_S r{};
            if (!JP2_Format_Pull_Request(h->image, &t, c, y, &r)) continue;
            // A tile-component without columns still counts its rows.
            long status = r.count == 0 ? 0
                                       : h->input_line(d->line, c, r.row, r.first_column, r.count,
                                                       h->input_param);
            if (status != 0) return status;
            if ((status = JP2_Comp_Push_Line(h, d->line, c)) != JP2_OK) return status;
        }
    return JP2_OK;
}

}  // namespace

long JP2_Comp_Push_Line(JP2_Handle_Compress_S* h, const unsigned char* line, uint16_t component) {
    JP2_Comp_Driver_S* d = h->driver;
    if (!d || !d->tile_open || !d->input) return JP2_ERR_INTERNAL;
    if (!line) return JP2_ERR_NULL_ARGUMENT;
    if (component >= h->image->components) return JP2_ERR_COMPONENT_INDEX;
    const JP2_Tile_Component_S& tc = h->image->tiles->tiles[d->tile].components[component];
    if (d->rows[component] >= tc.height) return JP2_ERR_INTERNAL;  // more lines than the tile has
    // A component without columns has nothing to transform, but its rows count.
    long status = tc.width == 0 ? long{JP2_OK} : JP2_Format_Comp(d->input, component, line);
    if (status == JP2_OK) ++d->rows[component];
    return status;
}

namespace {

// Under a byte target, the first tile coded with every pass short of its
// budget: its steps are too coarse for the target. Nothing of the tile is in
// the output yet, and the main header would be rewritten at its own length.
bool fallsShort(const JP2_Handle_Compress_S* h) {
    const JP2_Comp_Driver_S* d = h->driver;
    const JP2_Tile_S& t = h->image->tiles->tiles[0];
    if (!d->rate_list || t.rate_mode != JP2_RATE_BYTES || t.budget == 0) return false;
    if (h->retry_halvings >= JP2_QUANT_MAX_HALVINGS) return false;
    return JP2_Rate_List_Hull_Bytes(d->rate_list) * 100 < t.budget * 99;
}

}  // namespace

long JP2_Comp_Pull_Image(JP2_Handle_Compress_S* h) {
    h->retry_halvings = 0;
    long status = JP2_OK;
    for (;;) {
        status = JP2_Comp_Image_Initialise(h);
        if (status == JP2_OK) status = allocateLine(h);
        if (status == JP2_OK) status = JP2_Comp_Image_Tile_Initialise(h, 0);
        if (status == JP2_OK) status = pullTileRows(h, 0);
        if (status != JP2_OK || !fallsShort(h)) break;
        // The rows are pulled again, at finer steps.
        JP2_Comp_Driver_Delete(h);
        ++h->retry_halvings;
    }
    if (status == JP2_OK) status = JP2_Comp_Image_Tile_Finish(h, 0);
    for (uint64_t t = 1; status == JP2_OK && t < h->image->tiles->count; ++t) {
        status = JP2_Comp_Image_Tile_Initialise(h, t);
        if (status == JP2_OK) status = pullTileRows(h, t);
        if (status == JP2_OK) status = JP2_Comp_Image_Tile_Finish(h, t);
    }
    if (status == JP2_OK) status = JP2_Comp_Image_Finish(h);
    return status;
}

long JP2_Comp_Write_Late_Boxes(JP2_Handle_Compress_S* h) {
    JP2_Comp_Driver_S* d = h->driver;
    if (!h->image->finished || h->image->wrapper == 0 || !d || !d->boxes_written) return JP2_OK;
    if (h->image->ipr_flag && !d->ipr_written) {
        const unsigned char one = 1;
        long status = JP2_Write_Comp_Array(&h->output, &one, h->image->ipr_offset, 1);
        if (status != JP2_OK) return status;
        d->ipr_written = 1;
    }
    if (!h->boxes) return JP2_OK;
    uint64_t size = 0;
    return JP2_File_Append_Buffered_Boxes(h, &size);
}
