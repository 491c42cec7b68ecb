// Aggregation: pairs of symbols that often stand side by side at the same
// offset become one composite symbol of the dictionary.
#include <algorithm>

#include "symbols/symbol_instances.h"

namespace {

// Finds pairs of instances that recur at one exact offset and replaces each such pair by a
// composite symbol. The search goes through the instances in sorted order, picks a near neighbour
// for each free one, collects the repeats of that pair and marks them in the array's aggregated
// map. Symbols are changed after the search has ended, since matching compares symbol pointers and
// sizes. The map then stays with the array, while the candidate lists are released.
constexpr int64_t kWindowMargin = 8;
constexpr uint64_t kMinPairPixels = 30;
constexpr uint64_t kMinPairs = 5;
// Offsets outside -127 to 126 are rejected, so the casts to signed char in makeAggregate lose
// nothing.
constexpr int64_t kMinOffset = -127;
constexpr int64_t kMaxOffset = 126;
constexpr uint64_t kListGrowth = 8;

// Two indices into the instance array, with partner always the larger.
struct Pair {
    uint64_t first;
    uint64_t partner;
};

// One future composite symbol: its two parts, the second's offset from the first, the enclosing
// size and the pairs to convert. The list owns pairs until releaseCandidates.
struct Candidate {
    JB2_Symbol_S* first;
    JB2_Symbol_S* second;
    int64_t dx, dy;
    uint64_t width, height;
    Pair* pairs;  // the marked pairs
    uint64_t count;
    uint64_t capacity;
};

struct Search {
    JB2_Symbol_Instance_Array_S* a;
    JB2_Memory_S* memory;
    Candidate* candidates;
    uint64_t count;
    uint64_t capacity;

    // Positions include the instance's offsets, so plain and refined instances of one symbol
    // compare alike.
    int64_t x(uint64_t k) const { return a->items[k].s + a->items[k].xOffset; }
    int64_t y(uint64_t k) const { return a->items[k].t + a->items[k].yOffset; }
    int64_t w(uint64_t k) const { return static_cast<int64_t>(a->items[k].symbol->width); }
    int64_t h(uint64_t k) const { return static_cast<int64_t>(a->items[k].symbol->height); }
    bool isFree(uint64_t k) const { return a->aggregated[k] == 0; }
    // Counts the black pixels of the two components together, not of their symbols: 12 and 18 just
    // pass.
    bool enoughPixels(uint64_t i, uint64_t k) const {
        return JB2_Component_Get_Number_Pixels(a->items[i].component) +
                   JB2_Component_Get_Number_Pixels(a->items[k].component) >=
               kMinPairPixels;
    }
};

// Grows a list by kListGrowth entries; on failure the old list stays.
template <typename T>
bool grow(JB2_Memory_S* memory, T** items, uint64_t* capacity, uint64_t count) {
    // Success means there is room for one more entry, so callers append straight after it.
    if (count < *capacity) return true;
    T* grown = JB2_Memory_New_Array<T>(memory, *capacity + kListGrowth);
    if (!grown) return false;
    std::copy_n(*items, count, grown);
    if (*items) JB2_Memory_Release(memory, items);
    *items = grown;
    *capacity += kListGrowth;
    return true;
}

// The nearest following neighbour to the right or below, or `i` when none.
uint64_t findPartner(const Search& s, uint64_t i) {
    int64_t x0 = s.x(i) - kWindowMargin;
    // For an instance at (100, 50) sized 20 by 30 the window starts as x 92 to 127 and y below 88.
    int64_t x1 = s.x(i) + s.w(i) + kWindowMargin;
    int64_t y1 = s.y(i) + s.h(i) + kWindowMargin;
    uint64_t partner = i;
    for (uint64_t k = i + 1; k < s.a->count; ++k) {
        if (!s.isFree(k) || !s.enoughPixels(i, k)) continue;
        // Stopping here instead of skipping depends on the array being sorted by T.
        if (s.y(k) >= y1) break;
        if (x0 <= s.x(k) && s.x(k) < x1) {
            partner = k;
            // Each hit narrows the window, and y1 must be updated while x1 still has its old
            // value. In the window above, a neighbour at (110, 52) lowers y1 by 18 to 70 and sets
            // x1 to 110, so a better one must lie further left and above 70.
            y1 -= x1 - s.x(k);
            x1 = s.x(k);
        } else if (x1 <= s.x(k) && s.x(k) < s.x(i) + s.w(i)) {
            // Reached after an earlier hit has pulled x1 inside the instance's own width. A
            // neighbour at (115, 60) then takes over and limits the search to rows above 60.
            partner = k;
            y1 = s.y(k);
        }
    }
    return partner;
}

// Every pair of the same two symbols at offset (dx, dy), the pair (i, k) first.
bool collectPairs(const Search& s, uint64_t i, uint64_t k, Pair** pairs, uint64_t* count,
                  uint64_t* capacity) {
    const int64_t dx = s.x(k) - s.x(i);
    const int64_t dy = s.y(k) - s.y(i);
    if (!grow(s.memory, pairs, capacity, *count)) return false;
    (*pairs)[(*count)++] = Pair{i, k};
    const JB2_Symbol_S* first = s.a->items[i].symbol;
    const JB2_Symbol_S* second = s.a->items[k].symbol;
    for (uint64_t b = i + 1; b < s.a->count; ++b) {
        if (s.a->items[b].symbol != first || !s.isFree(b)) continue;
        for (uint64_t c = b + 1; c < s.a->count; ++c) {
            // T is the sort key, so the instances after this one also lie past the wanted row.
            if (s.a->items[c].t > s.y(b) + dy) break;
            if (s.a->items[c].symbol != second || !s.isFree(c)) continue;
            // Offsets must match exactly. One instance may still appear in two collected pairs, as
            // nothing is marked until considerPair.
            if (s.y(c) != s.y(b) + dy || s.x(c) != s.x(b) + dx) continue;
            if (!grow(s.memory, pairs, capacity, *count)) return false;
            (*pairs)[(*count)++] = Pair{b, c};
        }
    }
    return true;
}

void releaseCandidates(Search* s) {
    for (uint64_t k = 0; k < s->count; ++k)
        if (s->candidates[k].pairs) JB2_Memory_Release(s->memory, &s->candidates[k].pairs);
    if (s->candidates) JB2_Memory_Release(s->memory, &s->candidates);
    s->count = s->capacity = 0;
}

// Keeps the candidate of (i, k) when it has enough pairs at a codable offset,
// marking its pairs; only pairs whose two instances are both still free are
// kept, so no instance is ever part of two pairs.
long considerPair(Search* s, uint64_t i, uint64_t k) {
    Pair* pairs = nullptr;
    uint64_t count = 0, capacity = 0;
    if (!collectPairs(*s, i, k, &pairs, &count, &capacity)) {
        if (pairs) JB2_Memory_Release(s->memory, &pairs);
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    const int64_t dx = s->x(k) - s->x(i);
    const int64_t dy = s->y(k) - s->y(i);
    // The minimum applies to the collected pairs, before overlaps are dropped. Six equal symbols
    // evenly spaced give 5 pairs, (0,1) to (4,5), and pass, although three of them remain after
    // marking.
    if (count < kMinPairs || dx < kMinOffset || dx > kMaxOffset || dy < kMinOffset ||
        dy > kMaxOffset) {
        if (pairs) JB2_Memory_Release(s->memory, &pairs);
        return JB2_OK;
    }
    uint64_t marked = 0;
    for (uint64_t p = 0; p < count; ++p) {
        // An earlier pass of this loop may have taken either instance: once (0,1) is marked, (1,2)
        // is dropped. The pair (i, k) comes first and is always kept.
        if (!s->isFree(pairs[p].first) || !s->isFree(pairs[p].partner)) continue;
        s->a->aggregated[pairs[p].first] = pairs[p].partner;
        s->a->aggregated[pairs[p].partner] = pairs[p].partner;
        // Packs the kept pairs to the front of the same list; marked never exceeds p, so no unread
        // pair is overwritten.
        pairs[marked++] = pairs[p];
    }
    if (!grow(s->memory, &s->candidates, &s->capacity, s->count)) {
        // The candidate does not own the list yet, so it must be released here.
        JB2_Memory_Release(s->memory, &pairs);
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    Candidate& c = s->candidates[s->count++];
    c = Candidate{
        s->a->items[i].symbol, s->a->items[k].symbol, dx, dy, 0, 0, pairs, marked, capacity};
    // A negative dx puts the second symbol out to the left. Widths 10 and 8 give max(14, 8) = 14
    // at dx -4, and max(20, 10) = 20 at dx 12.
    c.width = static_cast<uint64_t>(dx < 0 ? std::max(s->w(i) - dx, s->w(k))
                                           : std::max(s->w(k) + dx, s->w(i)));
    c.height = static_cast<uint64_t>(std::max(dy + s->h(k), s->h(i)));
    return JB2_OK;
}

// Adds the composite to the dictionary, sets its size, then points the first instance of each pair
// at it. The partner's record keeps its symbol and is recognised by its entry in the aggregated
// map.
long makeAggregate(Search* s, const Candidate& c, JB2_Symbol_Dict_S* dictionary,
                   JB2_Message_S* sink) {
    JB2_Symbol_S* aggregate = nullptr;
    long status = JB2_Symbol_Dict_Add_Aggregation(dictionary, s->memory, c.first, c.second,
                                                  static_cast<signed char>(c.dx),
                                                  static_cast<signed char>(c.dy), &aggregate, sink);
    if (status == JB2_OK) status = JB2_Symbol_Set_Width(aggregate, c.width);
    if (status == JB2_OK) status = JB2_Symbol_Set_Height(aggregate, c.height);
    if (status != JB2_OK) {
        JB2_REPORT_ERROR(sink, " failure adding aggregation to symbol dictionary");
        return status;
    }
    for (uint64_t p = 0; p < c.count && status == JB2_OK; ++p) {
        JB2_Symbol_Instance_S& first = s->a->items[c.pairs[p].first];
        // The old symbol gives up its use before the record is redirected, while the record still
        // names it.
        status = JB2_Symbol_Dec_Used_Count(first.symbol);
        if (status == JB2_OK) status = JB2_Symbol_Inc_Used_Count(aggregate);
        if (status == JB2_OK) first.symbol = aggregate;
    }
    return status;
}

}  // namespace

long JB2_Symbol_Instance_Array_Aggregate(JB2_Symbol_Instance_Array_S* a, JB2_Memory_S* memory,
                                         JB2_Symbol_Dict_S* dictionary, JB2_Message_S* sink) {
    if (!a || !dictionary) return JB2_ERROR_INVALID_ARGUMENT;
    // Dropping the earlier map allows a repeated call and sizes the new one to the current count.
    if (a->aggregated) JB2_Memory_Release(memory, &a->aggregated);
    if (a->count == 0) return JB2_OK;
    a->aggregated = JB2_Memory_New_Array<uint64_t>(memory, a->count);
    if (!a->aggregated) return JB2_ERROR_OUT_OF_MEMORY;
    // Zero means free, so the map must be cleared before the first search.
    std::fill_n(a->aggregated, a->count, 0);
    Search search{a, memory, nullptr, 0, 0};
    long status = JB2_OK;
    // Greedy in array order: an earlier pair claims its instances, and later searches pass over
    // them.
    for (uint64_t i = 0; i < a->count && status == JB2_OK; ++i) {
        if (!search.isFree(i)) continue;
        uint64_t partner = findPartner(search, i);
        if (partner != i) status = considerPair(&search, i, partner);
    }
    if (status == JB2_OK) {
        // Candidates enter the dictionary tallest first, and widest first among equal heights.
        std::sort(search.candidates, search.candidates + search.count,
                  [](const Candidate& x, const Candidate& y) {
                      return x.height != y.height ? x.height > y.height : x.width > y.width;
                  });
        for (uint64_t k = 0; k < search.count && status == JB2_OK; ++k)
            status = makeAggregate(&search, search.candidates[k], dictionary, sink);
    }
    releaseCandidates(&search);
    // Without the map, JB2_Symbol_Instance_Array_Get_Aggregated answers 0 throughout.
    if (status != JB2_OK) JB2_Memory_Release(memory, &a->aggregated);
    return status;
}
