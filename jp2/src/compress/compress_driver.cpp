// Image and tile life of the compressor: structures, boxes and main header
// at initialisation; caches, transforms and band buffers per tile; packet
// headers, tile header and packets at tile finish; TLM and EOC at the end.
#include "compress/compress_driver.h"

#include <algorithm>
#include <cstdlib>

#include "boxes/box_writer.h"
#include "codestream/marker_writer.h"
#include "coding/packet_emitter.h"
#include "coding/rate_allocation.h"
#include "transform/band_buffer.h"
#include "transform/quantisation.h"
#include "transform/tile_band_buffers.h"

namespace {

constexpr uint64_t kDataBlockBytes = 10240;
constexpr uint64_t kHeaderBlockBytes = 1024;
constexpr uint64_t kPassRecords = 3 * 32;

JP2_Tile_S& tileAt(JP2_Handle_Compress_S* h, uint64_t t) { return h->image->tiles->tiles[t]; }

// Works tile by tile: the components come first, then the resolution-to-block arrays that hang
// from them. The first failure ends the loop and is returned, with what was built so far still
// attached to the image.
long buildTiles(JP2_Handle_Compress_S* h) {
    JP2_Image_S* img = h->image;
    if (img->tiles) JP2_Tile_Array_Delete(&img->tiles, h->memory, img);
    long status = JP2_Tile_Array_New(&img->tiles, h->memory, img, &h->params);
    for (uint64_t t = 0; status == JP2_OK && t < img->tiles->count; ++t) {
        status = JP2_Component_Array_New(&img->tiles->tiles[t].components, h->memory, img, t,
                                         &h->params);
        if (status == JP2_OK)
            status = JP2_Tile_Allocate_Resolution_to_Block_Arrays(img->tiles, h->memory, img, t);
    }
    return status;
}

// Reference-grid rectangles of the regions, which are given in thousandths of
// the image (integer division, rounding down).
void regionsToGrid(JP2_Image_S* img) {
    const uint64_t w = img->xsiz - img->xosiz, hgt = img->ysiz - img->yosiz;
    for (uint32_t r = 0; r < img->roi_count; ++r) {
        const uint64_t* q = img->roi[r];
        img->roi_grid[r][0] = img->xosiz + w * q[0] / 1000;
        img->roi_grid[r][1] = img->yosiz + hgt * q[1] / 1000;
        // The far edge is rounded once, from the summed thousandths, so neighbouring regions meet
        // without a gap. With xosiz 0, w 999 and q[0] = q[2] = 333 the left edge is 332 and the
        // right edge 666 * 999 / 1000 = 665, which is also where a region starting at 666 begins.
        // Adding a separately rounded width would give 664.
        img->roi_grid[r][2] = img->xosiz + (q[0] + q[2]) * w / 1000;
        img->roi_grid[r][3] = img->yosiz + (q[1] + q[3]) * hgt / 1000;
    }
}

// Gives every tile-component a shift equal to its own largest bit-plane count, enough to lift
// region coefficients above the background bit-planes. The count comes from the band exponents, so
// the quantiser setup has to run before this.
long setRegionShifts(JP2_Handle_Compress_S* h) {
    JP2_Image_S* img = h->image;
    if (img->roi_count == 0) return JP2_OK;
    for (uint64_t t = 0; t < img->tiles->count; ++t)
        for (uint16_t c = 0; c < img->components; ++c) {
            JP2_Tile_Component_S& tc = tileAt(h, t).components[c];
            const uint64_t shift = _JP2_Comp_Image_Calc_Max_Mb(&tc);
            if (shift > 16) return JP2_ERR_ROI_SHIFT;
            tc.roi_shift = static_cast<uint8_t>(shift);
        }
    regionsToGrid(img);
    return JP2_OK;
}

// A raw codestream (wrapper 0) gets no boxes and leaves position alone. Otherwise position moves
// behind the boxes, so that the main header follows them.
long writeBoxes(JP2_Handle_Compress_S* h) {
    JP2_Comp_Driver_S* d = h->driver;
    if (h->image->wrapper == 0) return JP2_OK;
    long status = JP2_File_Check_Channel_Defs(h);
    uint64_t size = 0;
    if (status == JP2_OK) status = JP2_File_Write_Boxes(h, &size, 0, 0);
    if (status != JP2_OK) return status;
    d->position = size;
    d->boxes_written = 1;
    d->ipr_written = h->image->ipr_flag;
    // The codestream box header is the last 8 bytes written: with size 85 the box starts at 77.
    // JP2_Comp_Image_Finish measures the box length from this offset.
    h->image->codestream_box_offset = size - 8;
    return JP2_OK;
}

int wavelet_path(const JP2_Tile_Component_S& tc) {
    if (tc.reversible) return tc.wide_samples ? JP2_WAVELET_53_LONG : JP2_WAVELET_53_SHORT;
    return tc.wide_samples ? JP2_WAVELET_97_FLOAT : JP2_WAVELET_97_FIXED;
}

// Wide samples where asked for or where 16 bits cannot hold the magnitudes;
// the transformed components share one path.
void chooseSampleWidths(JP2_Handle_Compress_S* h, JP2_Tile_S& t) {
    // Two passes are needed, since the last of the three transformed components may be the one
    // that needs wide samples. With counts of 12, 15 and 12 under t.mct only the second asks for
    // them, yet all three get them; a fourth component keeps its own choice.
    bool mctWide = false;
    for (uint16_t c = 0; c < h->image->components; ++c) {
        JP2_Tile_Component_S& tc = t.components[c];
        tc.wide_samples = (h->image->wide_request || _JP2_Comp_Image_Calc_Max_Mb(&tc) > 14) ? 1 : 0;
        if (t.mct && c < 3) mctWide = mctWide || tc.wide_samples;
    }
    if (t.mct)
        for (uint16_t c = 0; c < 3; ++c) t.components[c].wide_samples = mctWide ? 1 : 0;
}

// Creates a wavelet for each component that needs one, with that component's band set as its sink,
// then the input stage that is handed them all. Wavelets made before a failure stay in the driver,
// where JP2_Comp_Close_Tile frees them.
long createTransforms(JP2_Handle_Compress_S* h, JP2_Tile_S& t) {
    JP2_Comp_Driver_S* d = h->driver;
    const uint16_t n = h->image->components;
    auto* in = jp2::allocArray<JP2_Input_Component_S>(h->memory, n);
    if (!in) return JP2_ERR_MEMORY;
    long status = JP2_OK;
    for (uint16_t c = 0; c < n && status == JP2_OK; ++c) {
        JP2_Tile_Component_S& tc = t.components[c];
        const int depth = h->image->bit_depth[c];
        in[c] = JP2_Input_Component_S{static_cast<unsigned>(std::abs(depth)),
                                      depth < 0,
                                      tc.reversible != 0,
                                      tc.wide_samples != 0,
                                      tc.guard_bits,
                                      tc.levels,
                                      tc.width,
                                      nullptr,
                                      t.band_sets[c]->buffers[0][0]};
        // With no decomposition levels or no samples there is nothing to transform: the wavelet
        // pointer stays null and the input stage gets only the first band buffer.
        if (tc.levels == 0 || tc.width == 0 || tc.height == 0) continue;
        status =
            JP2_Wavelet_Comp_New(&d->wavelets[c], h->memory, wavelet_path(tc), tc.tcx0, tc.tcy0,
                                 tc.width, tc.height, tc.levels, JP2_Band_Set_Sink, t.band_sets[c]);
        in[c].wavelet = d->wavelets[c];
    }
    const bool swap = h->params.byte_order != h->params.native_byte_order;
    if (status == JP2_OK)
        status = JP2_Input_Stage_New(&d->input, h->memory, in, n, t.mct != 0, swap);
    jp2::freeArray(h->memory, in);
    return status;
}

}  // namespace

// Each object is tested before it is deleted, so this also clears a tile whose initialisation
// stopped half-way. Users go before what they use: the input stage before the wavelets, the rate
// list and band buffers before the coded-data cache.
void JP2_Comp_Close_Tile(JP2_Handle_Compress_S* h) {
    JP2_Comp_Driver_S* d = h->driver;
    if (!d) return;
    if (d->input) JP2_Input_Stage_Delete(&d->input, h->memory);
    if (d->rate_list) JP2_Rate_List_Delete(&d->rate_list, h->memory);
    for (uint16_t c = 0; d->wavelets && c < h->image->components; ++c)
        if (d->wavelets[c]) JP2_Wavelet_Comp_Delete(&d->wavelets[c], h->memory);
    if (d->tile_open && h->image->tiles)
        JP2_Tile_Free_Band_Buffers(h->image->tiles, h->memory, h->image, d->tile);
    if (d->data) JP2_Cache_Delete(&d->data);
    if (d->headers) JP2_Cache_Delete(&d->headers);
    d->tile_open = 0;
}

namespace {

// Builds every packet header of the tile (layer, component, resolution,
// precinct) into the header cache; *total = headers + bodies.
long buildHeaders(JP2_Handle_Compress_S* h, uint64_t tile, uint64_t* total) {
    JP2_Comp_Driver_S* d = h->driver;
    JP2_Tile_S& t = tileAt(h, tile);
    JP2_Tile_Packets_S packets{};
    long status = JP2_Tile_Packets_New(&packets, h->memory, h->image, tile);
    *total = 0;
    // Layers run outermost because a packet header is coded relative to the lower layers of its
    // precinct, so each precinct must see its layers in rising order. The packets themselves are
    // put out later, by JP2_Prog_Comp_Tile.
    for (uint16_t l = 0; status == JP2_OK && l < t.layers; ++l)
        for (uint16_t c = 0; status == JP2_OK && c < h->image->components; ++c)
            for (unsigned r = 0; status == JP2_OK && r <= t.components[c].levels; ++r) {
                JP2_Resolution_S& res = t.components[c].resolutions[r];
                for (uint64_t p = 0;
                     status == JP2_OK && p < res.precincts_across * res.precincts_down; ++p) {
                    uint64_t header = 0, body = 0, written = 0;
                    status = JP2_Packet_Make_Header(&packets, c, r, p, l, &header, d->scratch,
                                                    JP2_SCRATCH_BYTES, &body);
                    if (status != JP2_OK) break;
                    // Headers are appended back to back, and layer_values keeps each one's length
                    // and start. Headers of 3, 1 and 5 bytes get the offsets 0, 3 and 4.
                    const uint64_t at = JP2_Cache_Get_Size(d->headers);
                    res.precincts[p].layer_values[0][l] = header;
                    res.precincts[p].layer_values[1][l] = at;
                    *total += header + body;
                    if (header == 0) continue;
                    status = JP2_Cache_Write(d->headers, at, header, &written, d->scratch);
                    if (status == JP2_OK && written != header) status = JP2_ERR_MEMORY;
                }
            }
    JP2_Tile_Packets_Delete(&packets);
    return status;
}

}  // namespace

// A band's count is exponent + guard_bits - 1, taken over 3 * levels + 1 bands (16 for 5 levels);
// exponent 10 with 2 guard bits gives 11. The signed sum matters for exponent 0 without guard
// bits: -1 loses against the starting value 0 instead of wrapping round.
uint64_t _JP2_Comp_Image_Calc_Max_Mb(const JP2_Tile_Component_S* tc) {
    int64_t best = 0;
    for (unsigned i = 0; i < 3u * tc->levels + 1; ++i)
        best = std::max<int64_t>(best, int64_t{tc->exponent[i]} + tc->guard_bits - 1);
    return static_cast<uint64_t>(best);
}

// The steps build on each other: the boxes fix where the main header starts, the quantiser setup
// comes before the region shifts that read the exponents, and the end of the main header tells how
// many bytes are spent before the tiles. A failure returns at once and leaves the driver partly
// built for JP2_Comp_Driver_Delete.
long JP2_Comp_Image_Initialise(JP2_Handle_Compress_S* h) {
    long status = JP2_Comp_Check_Parameters(h);
    if (status != JP2_OK) return status;
    JP2_Comp_Driver_Delete(h);
    h->driver = jp2::allocArray<JP2_Comp_Driver_S>(h->memory, 1);
    if (!h->driver) return JP2_ERR_MEMORY;
    JP2_Comp_Driver_S* d = h->driver;
    d->wavelets = jp2::allocArray<JP2_Wavelet_Comp_S*>(h->memory, h->image->components);
    d->rows = jp2::allocArray<uint64_t>(h->memory, h->image->components);
    if (!d->wavelets || !d->rows) return JP2_ERR_MEMORY;
    if ((status = buildTiles(h)) != JP2_OK) return status;
    if ((status = writeBoxes(h)) != JP2_OK) return status;
    for (uint64_t t = 0; t < h->image->tiles->count; ++t)
        if ((status = JP2_Quant_Comp_Init(h, t, 1.0)) != JP2_OK) return status;
    if ((status = setRegionShifts(h)) != JP2_OK) return status;
    if ((status = JP2_Codestream_Write_Main_Header(h, &d->position, &d->tlm_position)) != JP2_OK)
        return status;
    if ((status = JP2_Comp_Distribute_Bytes_Among_Tiles(h, d->position)) != JP2_OK) return status;
    // Left uncleared: every user writes before it reads, and a block's
    // output rarely reaches past the first pages (clearing faulted in all 1.6 MB).
    d->scratch = static_cast<unsigned char*>(JP2_Memory_Alloc(h->memory, JP2_SCRATCH_BYTES));
    d->passes = jp2::allocArray<JP2_Pass_Record_S>(h->memory, kPassRecords);
    return d->scratch && d->passes ? JP2_OK : JP2_ERR_MEMORY;
}

// Opens one tile; the one before must be closed. Sample widths are chosen before the buffers and
// wavelets are made, and the coder is filled before the band buffers are given its address.
long JP2_Comp_Image_Tile_Initialise(JP2_Handle_Compress_S* h, uint64_t tile) {
    JP2_Comp_Driver_S* d = h->driver;
    if (!d || !d->scratch || d->tile_open || tile >= h->image->tiles->count)
        return JP2_ERR_INTERNAL;
    JP2_Tile_S& t = tileAt(h, tile);
    const int style = h->external ? JP2_CACHE_EXTERNAL : JP2_CACHE_MEMORY;
    long status = JP2_Cache_New(&d->data, h->memory, nullptr, style, kDataBlockBytes, h->external);
    if (status != JP2_OK) return status;
    // Recorded as soon as the cache exists, so that JP2_Comp_Close_Tile knows which tile to clear
    // if a later step fails.
    d->tile = tile;
    d->tile_open = 1;
    if ((status = JP2_Comp_Distribute_Bytes_Among_Layers(h, tile)) != JP2_OK) return status;
    chooseSampleWidths(h, t);
    d->coder =
        JP2_T1_Tile_Coder_S{d->data,   d->scratch, JP2_SCRATCH_BYTES, {},    nullptr, 0,
                            d->passes, &h->mse,    h->image,          false, nullptr, h->memory};
    status = JP2_Tile_Allocate_Band_Buffers(h->image->tiles, h->memory, h->image, tile, &d->coder);
    // A byte target or several layers: the allocator forms the layers once
    // every block is coded. Otherwise every pass goes into the first layer.
    if (status == JP2_OK && (t.rate_mode == JP2_RATE_BYTES || t.layers > 1)) {
        status = JP2_Rate_List_New(&d->rate_list, h->memory, d->data, h->image, tile, d->scratch,
                                   JP2_SCRATCH_BYTES);
        d->coder.rate_control = true;
        d->coder.rate_list = d->rate_list;
        if (t.rate_mode == JP2_RATE_BYTES) JP2_Rate_List_Set_Target(d->rate_list, t.budget);
    }
    if (status == JP2_OK) status = createTransforms(h, t);
    std::fill(d->rows, d->rows + h->image->components, 0);
    return status;
}

// Turns the coded blocks of the open tile into output: layers, packet headers, tile header,
// packets. After a failure the tile stays open, so neither another tile nor the end of the image
// is accepted until the driver's work objects are released.
long JP2_Comp_Image_Tile_Finish(JP2_Handle_Compress_S* h, uint64_t tile) {
    JP2_Comp_Driver_S* d = h->driver;
    if (!d || !d->tile_open || d->tile != tile) return JP2_ERR_INTERNAL;
    const JP2_Tile_S& t = tileAt(h, tile);
    for (uint16_t c = 0; c < h->image->components; ++c)
        if (d->rows[c] != t.components[c].height)
            return JP2_ERR_INTERNAL;  // lines missing: blocks never coded
    // The layers must be settled before any header is built, since a packet header states which
    // passes its layer adds.
    long status = d->rate_list ? JP2_Rate_List_Bytes(d->rate_list) : long{JP2_OK};
    if (status == JP2_OK)
        status = JP2_Cache_New(&d->headers, h->memory, nullptr, JP2_CACHE_MEMORY, kHeaderBlockBytes,
                               nullptr);
    uint64_t total = 0, header = 0;
    if (status == JP2_OK) status = buildHeaders(h, tile, &total);
    // The tile header is given the length of all packets, so total must be known before the first
    // is written. Headers of 40 bytes and bodies of 960 make 1000, and the check after the packets
    // demands that the position moved by exactly that.
    if (status == JP2_OK)
        status = JP2_Codestream_Write_Tile_Header(h, tile, total, d->position, &header);
    if (status != JP2_OK) return status;
    d->position += header;
    JP2_Packet_Output_S out{&h->output, d->position,       d->headers, d->data,
                            d->scratch, JP2_SCRATCH_BYTES, 0};
    status = JP2_Prog_Comp_Tile(&out, h->image, tile);
    if (status == JP2_OK && out.position - d->position != total) status = JP2_ERR_INTERNAL;
    d->position = out.position;
    // What a tile leaves of its byte budget goes to the next: budgets follow
    // area, and a smooth tile cannot use its share.
    if (status == JP2_OK && t.rate_mode == JP2_RATE_BYTES && t.budget > total &&
        tile + 1 < h->image->tiles->count)
        tileAt(h, tile + 1).budget += t.budget - total;
    if (status == JP2_OK) JP2_Comp_Close_Tile(h);
    return status;
}

long JP2_Comp_Image_Finish(JP2_Handle_Compress_S* h) {
    JP2_Comp_Driver_S* d = h->driver;
    if (!d || d->tile_open) return JP2_ERR_INTERNAL;
    jp2::freeArray(h->memory, d->scratch);
    jp2::freeArray(h->memory, d->wavelets);
    long status = JP2_OK;
    // The tile lengths are complete only now, so they are written back at the position noted with
    // the main header.
    if (h->params.tlm) status = JP2_Codestream_Write_TLM_Lengths(h, d->tlm_position);
    uint64_t eoc = 0;
    if (status == JP2_OK) status = JP2_Codestream_Write_Final_Marker(h, d->position, &eoc);
    if (status != JP2_OK) return status;
    d->position += eoc;
    JP2_Image_S* img = h->image;
    if (img->wrapper != 0) {
        // The end marker must already be counted in position. With the box at offset 77 and a
        // final position of 1085 the length is 1008, the 8-byte box header included.
        img->codestream_box_length = d->position - img->codestream_box_offset;
        img->codestream_box_pending = 1;
    }
    img->finished = 1;
    // Boxes set while the image was being coded follow the codestream.
    return JP2_Comp_Write_Late_Boxes(h);
}

void JP2_Comp_Driver_Delete(JP2_Handle_Compress_S* h) {
    if (!h || !h->driver) return;
    // Comes first, because closing the tile walks the wavelets array that is freed below.
    JP2_Comp_Close_Tile(h);
    JP2_Comp_Driver_S* d = h->driver;
    jp2::freeArray(h->memory, d->scratch);
    jp2::freeArray(h->memory, d->wavelets);
    jp2::freeArray(h->memory, d->passes);
    jp2::freeArray(h->memory, d->rows);
    jp2::freeArray(h->memory, d->line);
    jp2::freeArray(h->memory, h->driver);
}
