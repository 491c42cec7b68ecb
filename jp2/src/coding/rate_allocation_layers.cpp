// Layer formation over the tile's rate list: a coarse phase against an
// estimate of the packet headers, a fine phase against exact packet sizes
// with a one-byte allowance per pass between exact counts, and the bytes a
// layer leaves carried to the next layer.
//
// Invariant: records before `next` have no passes left; records from `next`
// on are sorted by the slope of their next pass, steepest first.
#include <algorithm>

#include "coding/packet_writer.h"
#include "coding/rate_allocation.h"
#include "compress/comp_params.h"

namespace {

// One inclusion step of the current layer, kept so that a layer whose
// exact size exceeds its budget can give back its flattest passes.
struct Inclusion {
    JP2_Rate_S* record;
    uint64_t passes;
    uint64_t bytes;
};

struct Former {
    JP2_Rate_List_S* list;
    uint64_t next;  // first record that may still have passes
    Inclusion* log;
    uint64_t logCount, log_capacity;
};

bool steeper(const JP2_Rate_S* a, const JP2_Rate_S* b) { return a->next_slope > b->next_slope; }

template <typename Fn>
long forEachPrecinct(JP2_Rate_List_S* list, Fn fn) {
    const JP2_Tile_S* tile = list->tile;
    for (uint16_t c = 0; c < list->image->components; ++c) {
        JP2_Tile_Component_S& tc = tile->components[c];
        if (!tc.resolutions) continue;
        for (unsigned r = 0; r <= tc.levels; ++r) {
            JP2_Resolution_S& res = tc.resolutions[r];
            for (uint64_t p = 0; p < res.precincts_across * res.precincts_down; ++p)
                if (const long status = fn(tc, res.precincts[p]); status != JP2_OK) return status;
        }
    }
    return JP2_OK;
}

uint64_t estimatedHeaders(JP2_Rate_List_S* list) {
    uint64_t sum = 0;
    forEachPrecinct(list, [&](JP2_Tile_Component_S&, JP2_Precinct_S& p) {
        sum += JP2_Precinct_Array_Approx_Packet_Header_Size(&p);
        return JP2_OK;
    });
    return sum;
}

// Headers of layers 0..layer of one precinct; the size of the last one.
long precinctPacket(JP2_Rate_List_S* list, const JP2_Tile_Component_S& tc, JP2_Precinct_S& p,
                    uint16_t layer, uint64_t* bytes) {
    const JP2_Tile_S* tile = list->tile;
    uint16_t counter = 0;  // SOP numbers do not change the size
    JP2_Packet_Header_Args_S args{p.band_count,
                                  0,
                                  tile->layers,
                                  tc.roi_shift,
                                  {tc.style[2], tc.style[0], tile->sop, tile->eph},
                                  &counter};
    JP2_Precinct_Trees_S trees{};
    long status = JP2_OK;
    uint64_t header = 0, body = 0;
    for (uint16_t l = 0; status == JP2_OK && l <= layer; ++l) {
        args.layer = l;
        status = JP2_Packet_Make_Precinct_Header(&p, &trees, list->memory, &args, list->scratch,
                                                 list->scratch_size, &header, &body);
    }
    JP2_Packet_Free_Trees(&trees, list->memory);
    *bytes += header + body;
    return status;
}

long pushLog(Former& f, JP2_Rate_S* record, uint64_t passes, uint64_t bytes) {
    if (f.logCount == f.log_capacity) {
        const uint64_t capacity = std::max<uint64_t>(256, 2 * f.log_capacity);
        f.log = static_cast<Inclusion*>(JP2_Memory_Realloc(f.list->memory, f.log,
                                                           f.log_capacity * sizeof(Inclusion),
                                                           capacity * sizeof(Inclusion)));
        f.log_capacity = f.log ? capacity : 0;
        if (!f.log) return JP2_ERR_MEMORY;
    }
    f.log[f.logCount++] = Inclusion{record, passes, bytes};
    return JP2_OK;
}

// Includes the next pass of the record at `at` and its zero-cost followers.
long include(Former& f, uint64_t at, uint16_t layer, uint64_t* bytes) {
    JP2_Rate_S* r = f.list->records[at];
    const uint64_t before = r->missing;
    *bytes = r->pass_bytes;
    long status = JP2_Rate_Include_Pass(r, f.list->cache, layer);
    if (status == JP2_OK) status = JP2_Rate_Skip_Zero_Delta_Ds(r, f.list->cache, layer);
    if (status == JP2_OK && before != r->missing)
        status = pushLog(f, r, before - r->missing, *bytes);
    return status;
}

// Moves the record at `at` behind the records after it whose slope is not
// smaller than its new one; the rest of the list keeps its order.
void reposition(JP2_Rate_List_S* list, uint64_t at) {
    JP2_Rate_S** first = list->records + at + 1;
    JP2_Rate_S** last = list->records + list->count;
    JP2_Rate_S** place = std::upper_bound(first, last, list->records[at], steeper);
    std::rotate(list->records + at, first, place);
}

// Exhausted records first, the rest by slope; `next` at the first live one.
void resort(Former& f) {
    JP2_Rate_S** begin = f.list->records;
    JP2_Rate_S** end = begin + f.list->count;
    JP2_Rate_S** live =
        std::partition(begin, end, [](const JP2_Rate_S* r) { return r->missing == 0; });
    std::sort(live, end, steeper);
    f.next = static_cast<uint64_t>(live - begin);
}

// Takes the layer's latest inclusions back until the exact size fits the
// budget (or the layer holds nothing more to give back).
long giveBack(Former& f, uint16_t layer, uint64_t budget, uint64_t* exact) {
    bool changed = false;
    while (*exact > budget && f.logCount > 0) {
        uint64_t freed = 0;
        while (f.logCount > 0 && freed < *exact - budget) {
            const Inclusion& in = f.log[--f.logCount];
            long status = JP2_Rate_Exclude_Passes(in.record, f.list->cache, layer, in.passes);
            if (status != JP2_OK) return status;
            freed += in.bytes + in.passes;
            changed = true;
        }
        *exact = 0;
        if (const long status = _JP2_Rate_List_Calc_Packets(f.list, layer, exact); status != JP2_OK)
            return status;
    }
    if (changed) resort(f);
    return JP2_OK;
}

long coarsePhase(Former& f, uint16_t layer, uint64_t budget) {
    uint64_t used = estimatedHeaders(f.list);
    if (used > budget) return JP2_OK;
    while (f.next < f.list->count) {
        JP2_Rate_S* r = f.list->records[f.next];
        if (r->pass_bytes > budget - used) break;
        uint64_t bytes = 0;
        if (const long status = include(f, f.next, layer, &bytes); status != JP2_OK) return status;
        used += bytes;
        if (r->missing > 0)
            reposition(f.list, f.next);
        else
            ++f.next;
    }
    return JP2_OK;
}

// Walks on from `next` with exact counts; *stopped tells that a layer other
// than the last ran out of budget, so its leftover belongs to the next one.
long finePhase(Former& f, uint16_t layer, uint64_t budget, uint64_t* used, bool* stopped) {
    const bool last = layer + 1 == f.list->tile->layers;
    uint64_t at = f.next, sinceCount = 0;
    while (at < f.list->count && *used <= budget) {
        JP2_Rate_S* r = f.list->records[at];
        const uint64_t cost = r->pass_bytes + 1;  // one byte for the header's growth
        if (budget - *used < cost) {
            if (!last) {
                *stopped = true;
                return JP2_OK;
            }
            if (budget - *used + sinceCount < cost) {
                ++at;
                continue;
            }
            *used = 0;
            sinceCount = 0;
            if (const long status = _JP2_Rate_List_Calc_Packets(f.list, layer, used);
                status != JP2_OK)
                return status;
            if (*used > budget || budget - *used < cost) {
                ++at;
                continue;
            }
        }
        uint64_t bytes = 0;
        if (const long status = include(f, at, layer, &bytes); status != JP2_OK) return status;
        *used += cost;
        ++sinceCount;
        if (r->missing > 0)
            reposition(f.list, at);
        else
            ++at;
    }
    return JP2_OK;
}

long formLayer(Former& f, uint16_t layer) {
    uint64_t* budgets = f.list->tile->layer_budgets;
    const uint64_t budget = budgets[layer];
    f.logCount = 0;
    long status = coarsePhase(f, layer, budget);
    uint64_t exact = 0;
    if (status == JP2_OK) status = _JP2_Rate_List_Calc_Packets(f.list, layer, &exact);
    if (status == JP2_OK) status = giveBack(f, layer, budget, &exact);
    if (status != JP2_OK) return status;
    const uint64_t coarseEnd = f.logCount;
    bool stopped = false;
    if (exact <= budget) {
        uint64_t used = exact;
        status = finePhase(f, layer, budget, &used, &stopped);
    }
    if (status == JP2_OK && f.logCount != coarseEnd) {
        exact = 0;
        status = _JP2_Rate_List_Calc_Packets(f.list, layer, &exact);
        if (status == JP2_OK) status = giveBack(f, layer, budget, &exact);
    }
    if (status == JP2_OK && stopped && exact <= budget) budgets[layer + 1] += budget - exact;
    // A layer whose packets alone (headers, markers) outgrow its budget takes
    // the excess from the next layer, so that the tile keeps its total.
    if (status == JP2_OK && exact > budget && layer + 1 < f.list->tile->layers)
        budgets[layer + 1] -= std::min(budgets[layer + 1], exact - budget);
    // The fine phase leaves exhausted and skipped records among the live ones.
    resort(f);
    return status;
}

// Every pass still missing goes into `layer`.
long takeRest(Former& f, uint16_t layer) {
    for (uint64_t i = f.next; i < f.list->count; ++i)
        if (const long status = JP2_Rate_Include_Rest(f.list->records[i], f.list->cache, layer);
            status != JP2_OK)
            return status;
    f.next = f.list->count;
    return JP2_OK;
}

}  // namespace

long _JP2_Rate_List_Calc_Packets(JP2_Rate_List_S* list, uint16_t layer, uint64_t* bytes) {
    if (!list || !bytes || !list->tile || layer >= list->tile->layers) return JP2_ERR_INTERNAL;
    *bytes = 0;
    return forEachPrecinct(list, [&](JP2_Tile_Component_S& tc, JP2_Precinct_S& p) {
        return precinctPacket(list, tc, p, layer, bytes);
    });
}

long JP2_Rate_List_Bytes(JP2_Rate_List_S* list) {
    if (!list || !list->tile || !list->tile->layer_budgets || list->tile->layers == 0)
        return JP2_ERR_INTERNAL;
    Former f{list, 0, nullptr, 0, 0};
    if (list->count > 0) std::sort(list->records, list->records + list->count, steeper);
    // Without a byte target the layers only order the passes: the last one
    // takes every pass still missing, so nothing the coder made is lost.
    const uint16_t layers = list->tile->layers;
    const bool keepAll = list->tile->rate_mode != JP2_RATE_BYTES;
    const uint16_t budgeted = keepAll ? static_cast<uint16_t>(layers - 1) : layers;
    long status = JP2_OK;
    for (uint16_t layer = 0; status == JP2_OK && layer < budgeted; ++layer)
        status = formLayer(f, layer);
    if (status == JP2_OK && keepAll) status = takeRest(f, static_cast<uint16_t>(layers - 1));
    jp2::freeArray(list->memory, f.log);
    return status;
}
