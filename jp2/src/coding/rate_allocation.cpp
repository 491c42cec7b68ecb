// Rate records (one code-block's next pass) and the tile's list of them.
#include "coding/rate_allocation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Keeps, for each code-block with passes, a record of the next pass that is in no layer yet, with
// its slope and bytes. JP2_Rate_List_File_Block turns a block's passes into cumulative lengths and
// slopes, appends both to the cache and files a record that points to them. JP2_Rate_Include_Pass
// and JP2_Rate_Exclude_Passes then move passes into and out of layers, and reload the record
// through readNext. With a target set, filed blocks also feed slope buckets, from which a floor
// for useful slopes is derived.
constexpr uint64_t kMaxPasses = 3 * 32 - 2;  // 31 magnitude bit-planes plus the sign bit's room

long readValue(JP2_Cache_S* cache, uint64_t offset, void* value, uint64_t size) {
    uint64_t got = 0;
    const long status =
        JP2_Cache_Read(cache, offset, size, &got, static_cast<unsigned char*>(value));
    if (status != JP2_OK) return status;
    // A short read is an error as well, so no caller takes a partly filled value for a whole one.
    return got == size ? JP2_OK : JP2_ERR_SHORT_READ;
}

long readLength(JP2_Cache_S* cache, const JP2_Rate_S* r, uint64_t index, uint64_t* length) {
    // Entries are raw 8-byte uint64_t values, as JP2_Rate_List_File_Block appended them.
    return readValue(cache, r->lengths_position + 8 * index, length, 8);
}

// Loads the record's next pass from the cache: with m missing passes it is
// entry m - 1 of the reverse-ordered arrays.
long readNext(JP2_Rate_S* r, JP2_Cache_S* cache) {
    // Lengths are cumulative and entry 0 is the whole block. With 3 passes and the entries 90, 60,
    // 25, 0, m = 3 gives next_length 25 and pass_bytes 25; m = 2 gives 60 and 60 - 25 = 35; m = 1
    // gives 90 and 30.
    const uint64_t m = r->missing;
    if (m == 0) {
        r->next_length = r->pass_bytes = 0;
        r->next_slope = 0.0f;
        return JP2_OK;
    }
    uint64_t before = 0;
    long status = readLength(cache, r, m - 1, &r->next_length);
    // Before the first pass nothing is included, so `before` stays 0 and no entry is read for it.
    if (status == JP2_OK && m < r->passes) status = readLength(cache, r, m, &before);
    if (status == JP2_OK)
        status = readValue(cache, r->slopes_position + 4 * (m - 1), &r->next_slope, 4);
    if (status != JP2_OK) return status;
    // A cumulative length may not shrink from one pass to the next; the test also keeps the
    // subtraction from wrapping.
    if (r->next_length < before) return JP2_ERR_INTERNAL;
    r->pass_bytes = r->next_length - before;
    return JP2_OK;
}

long appendToCache(JP2_Cache_S* cache, const void* data, uint64_t size, uint64_t* position) {
    *position = JP2_Cache_Get_Size(cache);
    uint64_t written = 0;
    const long status =
        JP2_Cache_Write(cache, *position, size, &written, static_cast<const unsigned char*>(data));
    if (status != JP2_OK) return status;
    // A write that succeeds but stores fewer bytes is reported as an error too.
    return written == size ? JP2_OK : JP2_ERR_MEMORY;
}

// Gives the capacity of the list's record array. Components without resolutions and bands without
// blocks add nothing.
uint64_t blocksOfTile(const JP2_Image_S* image, const JP2_Tile_S* tile) {
    uint64_t total = 0;
    for (uint16_t c = 0; c < image->components; ++c) {
        const JP2_Tile_Component_S& tc = tile->components[c];
        if (!tc.resolutions) continue;
        for (unsigned r = 0; r <= tc.levels; ++r) {
            const JP2_Resolution_S& res = tc.resolutions[r];
            for (uint64_t p = 0; p < res.precincts_across * res.precincts_down; ++p)
                for (unsigned b = 0; b < res.precincts[p].band_count; ++b)
                    if (const JP2_Block_Array_S* blocks = res.precincts[p].bands[b].blocks)
                        total += blocks->count;
        }
    }
    return total;
}

// The block enters allocation with nothing in any layer.
long clearLayers(JP2_Block_Array_S* blocks, uint64_t k, uint64_t data_position) {
    // JP2_Rate_Include_Pass adds to the stored lengths and pass counts, so every layer has to
    // begin at 0.
    for (uint16_t l = 0; l < blocks->layers; ++l) {
        long status = JP2_Block_Array_Set_Code_Length(blocks, k, l, 0);
        if (status == JP2_OK) status = JP2_Block_Array_Set_Code_Passes(blocks, k, l, 0);
        if (status == JP2_OK)
            status = JP2_Block_Array_Set_Code_Position(blocks, k, l, data_position);
        if (status != JP2_OK) return status;
    }
    return JP2_OK;
}

// Bucket of a positive slope: eighths of a power of two, clamped at both ends.
unsigned slopeBucket(float slope) {
    // A slope of 1 falls in the middle bucket, 2 lies eight buckets above it and 0.5 eight below.
    // The slope must be above 0, which countHullBytes sees to.
    const double b = std::floor(std::log2(static_cast<double>(slope)) * 8.0) +
                     static_cast<double>(JP2_RATE_SLOPE_BUCKETS / 2);
    // The clamp works on the double, before the cast, because converting a value outside the range
    // of unsigned is undefined.
    return static_cast<unsigned>(std::clamp(b, 0.0, double{JP2_RATE_SLOPE_BUCKETS - 1}));
}

// The smallest slope of bucket b; the lowest bucket also holds every smaller slope.
double bucketFloor(unsigned b) {
    if (b == 0) return 0.0;
    return std::exp2((static_cast<double>(b) - JP2_RATE_SLOPE_BUCKETS / 2) / 8.0);
}

// The slope of the first bucket, from the steepest down, at which the
// buckets hold more than `bytes`; 0 when they never do.
double slopeAbove(const JP2_Rate_List_S* list, double bytes) {
    double above = 0;
    // If the steepest buckets hold 40, 50 and 30 bytes, a limit of 80 is passed in the second one
    // (90), and its floor is the answer.
    for (unsigned b = JP2_RATE_SLOPE_BUCKETS; b-- > 0;) {
        above += static_cast<double>(list->slope_bytes[b]);
        if (above > bytes) return bucketFloor(b);
    }
    return 0.0;
}

// Adds a filed block's hull passes to the slope buckets and moves the floors.
// The greedy allocation takes passes by falling slope, so once the passes at
// or above a bucket's floor outgrow the budget, no pass below it is reached
// before the budget is spent. The estimate scales the budget to the share of
// the tile filed so far.
void countHullBytes(JP2_Rate_List_S* list, const uint64_t* lengths, const float* slopes,
                    uint64_t pass_count) {
    // Without a target nothing is counted, so hull_bytes and both floors stay as they are.
    if (list->budget == 0) return;
    for (uint64_t i = 0; i < pass_count; ++i) {
        // Entry i less entry i + 1 is what the pass itself adds, so `lengths` needs pass_count + 1
        // entries. Passes without a positive slope or without bytes are left out.
        if (slopes[i] <= 0.0f || lengths[i] <= lengths[i + 1]) continue;
        list->slope_bytes[slopeBucket(slopes[i])] += lengths[i] - lengths[i + 1];
        list->hull_bytes += lengths[i] - lengths[i + 1];
    }
    const auto budget = static_cast<double>(list->budget);
    // Further blocks can only add bytes, so this floor holds for the rest of the tile and never
    // falls.
    if (list->hull_bytes > list->budget)
        list->known_floor = std::max(list->known_floor, slopeAbove(list, budget));
    double estimate = 0;
    // The estimate waits until a sixteenth of the tile's samples is filed. With a budget of 1000
    // bytes and a quarter filed, the limit is 250 bytes.
    if (list->samples > 0 && list->samples_filed * 16 >= list->samples)
        estimate = slopeAbove(list, budget * static_cast<double>(list->samples_filed) /
                                        static_cast<double>(list->samples)) *
                   JP2_RATE_ESTIMATE_MARGIN;
    // The estimate is made afresh for each block and may fall, but slope_floor does not sink below
    // known_floor.
    list->slope_floor = std::max(list->known_floor, estimate);
}

}  // namespace

long JP2_Rate_New(JP2_Rate_S** record, JP2_Memory_S* memory, JP2_Cache_S* cache, uint64_t block,
                  JP2_Block_Array_S* blocks, uint64_t passes, uint64_t lengths_position,
                  uint64_t slopes_position) {
    if (!record || !memory || !cache || !blocks || passes == 0 || passes > kMaxPasses ||
        block >= blocks->count)
        return JP2_ERR_INTERNAL;
    *record = nullptr;
    JP2_Rate_S* r = jp2::allocArray<JP2_Rate_S>(memory, 1);
    if (!r) return JP2_ERR_MEMORY;
    // data_position and total are not set here; JP2_Rate_List_File_Block fills them in before the
    // record is listed.
    r->lengths_position = lengths_position;
    r->slopes_position = slopes_position;
    // All passes start out missing, which means that no layer holds them yet.
    r->passes = r->missing = passes;
    r->block = block;
    r->blocks = blocks;
    // The first pass is loaded at once, so the getters can be used on a new record. On failure the
    // record is freed and *record stays null.
    if (const long status = readNext(r, cache); status != JP2_OK) {
        jp2::freeArray(memory, r);
        return status;
    }
    *record = r;
    return JP2_OK;
}

long JP2_Rate_Delete(JP2_Rate_S** record, JP2_Memory_S* memory) {
    if (!record) return JP2_ERR_INTERNAL;
    jp2::freeArray(memory, *record);
    return JP2_OK;
}

float JP2_Rate_Get_Delta_D(const JP2_Rate_S* r) { return r->next_slope; }
// The cumulative length up to and including the next pass; that pass's own bytes come from
// JP2_Rate_Get_Pass_Bytes.
uint64_t JP2_Rate_Get_Delta_R(const JP2_Rate_S* r) { return r->next_length; }
uint64_t JP2_Rate_Get_Pass_Bytes(const JP2_Rate_S* r) { return r->pass_bytes; }
uint64_t JP2_Rate_Get_Missing_Passes(const JP2_Rate_S* r) { return r->missing; }

long JP2_Rate_Include_Pass(JP2_Rate_S* r, JP2_Cache_S* cache, uint16_t layer) {
    if (!r || !cache || layer >= r->blocks->layers) return JP2_ERR_INTERNAL;
    // A block with no pass left is no error and changes nothing.
    if (r->missing == 0) return JP2_OK;
    JP2_Block_Array_S* blocks = r->blocks;
    // Only the first pass in a layer sets the position; later ones extend the length. With
    // data_position 1000, next_length 60 and pass_bytes 35, the layer starts at 1000 + 60 - 35 =
    // 1025.
    const uint64_t inLayer = JP2_Block_Array_Get_Code_Passes(blocks, r->block, layer);
    long status = JP2_OK;
    // The layer's bytes follow those of the passes already included.
    if (inLayer == 0)
        status = JP2_Block_Array_Set_Code_Position(
            blocks, r->block, layer, r->data_position + r->next_length - r->pass_bytes);
    if (status == JP2_OK)
        status = JP2_Block_Array_Add_Code_Length(blocks, r->block, layer, r->pass_bytes);
    if (status == JP2_OK)
        status = JP2_Block_Array_Set_Code_Passes(blocks, r->block, layer, inLayer + 1);
    if (status != JP2_OK) return status;
    // The record moves on only after all the block's fields have been set.
    --r->missing;
    return readNext(r, cache);
}

long JP2_Rate_Skip_Zero_Delta_Ds(JP2_Rate_S* r, JP2_Cache_S* cache, uint16_t layer) {
    if (!r) return JP2_ERR_INTERNAL;
    // Takes passes that add neither slope nor bytes, up to the first that adds either. Each
    // inclusion loads the next pass, so the condition tests fresh values.
    while (r->missing > 0 && r->next_slope == 0.0f && r->pass_bytes == 0)
        if (const long status = JP2_Rate_Include_Pass(r, cache, layer); status != JP2_OK)
            return status;
    return JP2_OK;
}

long JP2_Rate_Include_Rest(JP2_Rate_S* r, JP2_Cache_S* cache, uint16_t layer) {
    if (!r) return JP2_ERR_INTERNAL;
    // Ends because each successful inclusion lowers `missing` by one.
    while (r->missing > 0)
        if (const long status = JP2_Rate_Include_Pass(r, cache, layer); status != JP2_OK)
            return status;
    return JP2_OK;
}

long JP2_Rate_Exclude_Passes(JP2_Rate_S* r, JP2_Cache_S* cache, uint16_t layer, uint64_t passes) {
    if (!r || !cache || layer >= r->blocks->layers) return JP2_ERR_INTERNAL;
    JP2_Block_Array_S* blocks = r->blocks;
    const uint64_t inLayer = JP2_Block_Array_Get_Code_Passes(blocks, r->block, layer);
    // Passes come off the end of those included, so `layer` has to be the last layer that holds
    // passes of this block.
    if (passes > inLayer || passes > r->passes - r->missing) return JP2_ERR_INTERNAL;
    const uint64_t back = r->missing + passes;
    uint64_t now = 0, then = 0;  // cumulative lengths with m and m + passes missing
    // With 3 passes, the entries 90, 60, 25, 0 and one missing, taking back 2 compares entry 1
    // (60) with the block's start (0), so 60 bytes leave the layer. An index equal to `passes`
    // means that nothing is included and is not read.
    long status = r->missing < r->passes ? readLength(cache, r, r->missing, &now) : long{JP2_OK};
    if (status == JP2_OK && back < r->passes) status = readLength(cache, r, back, &then);
    if (status != JP2_OK) return status;
    const uint64_t length = JP2_Block_Array_Get_Code_Length(blocks, r->block, layer);
    // Tested before anything is stored, so a mismatch leaves the block as it was.
    if (now < then || now - then > length) return JP2_ERR_INTERNAL;
    status = JP2_Block_Array_Set_Code_Length(blocks, r->block, layer, length - (now - then));
    if (status == JP2_OK)
        status = JP2_Block_Array_Set_Code_Passes(blocks, r->block, layer, inLayer - passes);
    if (status != JP2_OK) return status;
    r->missing = back;
    return readNext(r, cache);
}

long JP2_Rate_List_New(JP2_Rate_List_S** list, JP2_Memory_S* memory, JP2_Cache_S* cache,
                       JP2_Image_S* image, uint64_t tile, unsigned char* scratch,
                       uint64_t scratch_size) {
    if (!list || !memory || !cache || !image || !image->tiles || tile >= image->tiles->count ||
        !scratch)
        return JP2_ERR_INTERNAL;
    *list = nullptr;
    JP2_Tile_S* t = &image->tiles->tiles[tile];
    if (!t->components) return JP2_ERR_INTERNAL;
    JP2_Rate_List_S* l = jp2::allocArray<JP2_Rate_List_S>(memory, 1);
    if (!l) return JP2_ERR_MEMORY;
    // The image, cache, scratch buffer and memory are borrowed, so they have to stay valid while
    // the list is in use.
    l->image = image;
    l->tile = t;
    l->tile_index = tile;
    l->cache = cache;
    l->scratch = scratch;
    l->scratch_size = scratch_size;
    l->memory = memory;
    l->capacity = blocksOfTile(image, t);
    for (uint16_t c = 0; c < image->components; ++c)
        l->samples += t->components[c].width * t->components[c].height;
    // A tile without code-blocks gets no record array; its capacity of 0 makes
    // JP2_Rate_List_Append refuse every record.
    if (l->capacity > 0 && !(l->records = jp2::allocArray<JP2_Rate_S*>(memory, l->capacity))) {
        jp2::freeArray(memory, l);
        return JP2_ERR_MEMORY;
    }
    *list = l;
    return JP2_OK;
}

long JP2_Rate_List_Delete(JP2_Rate_List_S** list, JP2_Memory_S* memory) {
    if (!list) return JP2_ERR_INTERNAL;
    JP2_Rate_List_S* l = *list;
    if (!l) return JP2_OK;
    // The list owns the records appended to it and deletes them along with itself.
    for (uint64_t i = 0; i < l->count; ++i) JP2_Rate_Delete(&l->records[i], memory);
    jp2::freeArray(memory, l->records);
    jp2::freeArray(memory, *list);
    return JP2_OK;
}

long JP2_Rate_List_Append(JP2_Rate_List_S* list, JP2_Rate_S* record) {
    // When this fails the record still belongs to the caller, who has to delete it.
    if (!list || !record || list->count >= list->capacity) return JP2_ERR_INTERNAL;
    list->records[list->count++] = record;
    return JP2_OK;
}

void JP2_Rate_List_Set_Target(JP2_Rate_List_S* list, uint64_t bytes) {
    // Blocks filed before the target is set are missing from the buckets, so it has to be set
    // before the first one is filed. 0 means no target.
    if (list) list->budget = bytes;
}

uint64_t JP2_Rate_List_Hull_Bytes(const JP2_Rate_List_S* list) {
    return list ? list->hull_bytes : 0;
}

double JP2_Rate_List_Slope_Floor(const JP2_Rate_List_S* list) {
    return list ? list->slope_floor : 0.0;
}

long JP2_Rate_List_File_Block(JP2_Rate_List_S* list, JP2_Block_Array_S* blocks, uint64_t block,
                              const JP2_Pass_Record_S* passes, uint64_t pass_count,
                              uint64_t data_position) {
    if (!list || !blocks || !passes || block >= blocks->count || pass_count > kMaxPasses)
        return JP2_ERR_INTERNAL;
    uint64_t x = 0, y = 0, w = 0, h = 0;
    // Counted before the early return below, so blocks without passes also add to the share of the
    // tile filed.
    if (JP2_Block_Array_Get_Position(blocks, block, &x, &y, &w, &h) == JP2_OK)
        list->samples_filed += w * h;
    long status = clearLayers(blocks, block, data_position);
    // A block without passes has its layers cleared but gets no record.
    if (status != JP2_OK || pass_count == 0) return status;
    JP2_Pass_Record_S hull[kMaxPasses + 1];
    // `passes` must hold pass_count + 1 entries, and the limit on pass_count keeps the copy inside
    // `hull`. Marking works on this copy, so the true lengths remain for the test that follows.
    std::memcpy(hull, passes, sizeof(JP2_Pass_Record_S) * (pass_count + 1));
    JP2_Rate_Dist_Mark_Passes(hull, pass_count);
    // A block whose passes remove no distortion (a band weighted 0) has no
    // truncation point; its passes keep their true lengths at slope 0, so
    // that a pass is never counted without its bytes.
    const bool noPoint = hull[0].length == 0 && passes[0].length > 0;
    uint64_t lengths[kMaxPasses + 1];
    float slopes[kMaxPasses + 1];
    // The extra entry closes the arrays, since the last pass's bytes are found by subtracting it.
    for (uint64_t i = 0; i <= pass_count; ++i) {
        lengths[i] = noPoint ? passes[i].length : hull[i].length;
        slopes[i] = noPoint ? 0.0f : hull[i].distortion;
    }
    uint64_t lengthsAt = 0, slopesAt = 0;
    status = appendToCache(list->cache, lengths, 8 * (pass_count + 1), &lengthsAt);
    if (status == JP2_OK)
        status = appendToCache(list->cache, slopes, 4 * (pass_count + 1), &slopesAt);
    if (status != JP2_OK) return status;
    JP2_Rate_S* record = nullptr;
    status = JP2_Rate_New(&record, list->memory, list->cache, block, blocks, pass_count, lengthsAt,
                          slopesAt);
    if (status != JP2_OK) return status;
    // Must be set before any pass is included, because JP2_Rate_Include_Pass works out layer
    // positions from it.
    record->data_position = data_position;
    record->total = lengths[0];
    // The list did not take the record over, so it is deleted here.
    if ((status = JP2_Rate_List_Append(list, record)) != JP2_OK) {
        JP2_Rate_Delete(&record, list->memory);
        return status;
    }
    // Comes last, so a block that could not be filed does not move the floors.
    if (!noPoint) countHullBytes(list, lengths, slopes, pass_count);
    return JP2_OK;
}
