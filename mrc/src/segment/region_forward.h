// Forwarding records for region merges during one row scan. A merge frees the
// absorbed record at once (it may be handed out again in the same row), yet
// run list entries and enclosing candidates that named it must now name the
// region that absorbed it. Rather than rewriting both run lists at every
// merge, each merge is logged as an event on the absorbed record's address;
// a reference made at time t (the number of events so far) names the region
// reached by following, from t on, the events of its address and then of
// each absorbing region. Path compression keeps a lookup O(1) amortised, and
// the row's lists and candidates are settled once when the row is scanned.
#pragma once

#include <cstdint>

#include "mrc/mrc.h"

struct JPM_Region_Info;
struct JPM_Segmentation_Mask_S;

struct JPM_Forward_Event {
    JPM_Region_Info* kept;
    JPM_Region_Info* resolved;  // memo: where `kept` had gone by event `resolved_at`, or null
    uint32_t earlier;           // the previous event of the same address in this row, or 0
    uint32_t resolved_at;
};

// An enclosing candidate set during the scan: `region` at time `stamp` encloses `inner`.
struct JPM_Enclosing_Note {
    JPM_Region_Info* inner;
    JPM_Region_Info* region;
    uint64_t stamp;
};

namespace mrc::segment {

// Starts the log of a row scan.
void RegionForwardBeginRow(JPM_Segmentation_Mask_S* mask);
// The time now: references made now resolve through later events only.
uint64_t RegionForwardNow(const JPM_Segmentation_Mask_S* mask);
// Room for one more event; -72 when the log cannot grow.
long RegionForwardReserve(JPM_Segmentation_Mask_S* mask);
// Logs that `absorbed` went into `kept`. REQUIRES: a successful Reserve since the last Record.
void RegionForwardRecord(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* absorbed,
                         JPM_Region_Info* kept);
// RegionForwardResolve (the live region a reference made at a time
// names now) and RegionForwardSetEnclosing (sets a candidate and
// remembers when) are inline, in mask.h, over these slow paths:
JPM_Region_Info* RegionForwardFollow(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* region,
                                     uint64_t stamp);
long RegionForwardGrowNotes(JPM_Segmentation_Mask_S* mask);
// After the scan: both run lists and the previous row's enclosing candidates
// name live regions again, as if every merge had rewritten them.
// REQUIRES: current_stamps[i] holds the time current_runs[i] was stored.
void RegionForwardSettle(JPM_Segmentation_Mask_S* mask);

}  // namespace mrc::segment
