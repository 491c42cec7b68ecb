// The box record and the box core's internal helpers, shared by the files of
// src/boxes/ and the tests; other layers use mrc/boxes.h.
#pragma once

#include <cstdint>

#include "mrc/boxes.h"

struct JPM_Box_S {
    uint64_t type;  // 0 while a file box's header is unparsed; JPM_BOX_TYPE_ROOT for a file
    // Contents' reference, offset and length (0 = open-ended); null for a
    // box made in memory. Before parsing, the offset is the header start + 8.
    JPM_Location_S* readLocation;
    JPM_Location_S* outputLocation;  // made on demand
    bool localOutput;
    JPM_Cache_S* cache;  // made on demand
    bool altered;
    bool checked;
    bool superbox;
    bool extended;  // the header used XLBox
    bool empty;     // no data bytes
    // The header said LBox 8 or XLBox 16: the file holds no contents for this
    // box, so its cache must never load from there.
    bool emptyInFile;
    void* param;  // the upper half's parsed structure, owned
    bool containsLinks;
    uint64_t unresolvedLinks;
    uint64_t linkCount;
    JPM_Box_S** links;          // each non-null entry holds one reference
    uint64_t nextSubBoxOffset;  // header start of the next unread sub-box
    // The listing from the file has ended, or the caller declared the list
    // complete: nothing more is read.
    bool allSubBoxesRead;
    JPM_Box_S** subBoxes;  // each entry holds one reference
    uint64_t subBoxCapacity;
    uint64_t subBoxCount;
    uint64_t references;
    bool preserve;
    uint32_t nesting;  // levels below the box the reading from a file started at
};

namespace mrc::boxes {

// Parses the header of a box bound to a file once (see mrc/boxes.h).
long ParseHeader(JPM_Box_S* box, JPM_Read_Data_S* readData);

// Reads every sub-box not yet listed. A short read is returned as -70.
long ReadSubBoxes(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData);

// ReadSubBoxes, with a short read ending an open list silently.
long ReadRemainingSubBoxes(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData);

// The location the cache loads from: none for a box whose file holds no contents.
const JPM_Location_S* CacheSource(const JPM_Box_S* box);

// Creates a cache of `style` when the box has none.
long EnsureCache(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, long style,
                 JPM_External_Cache_S* external);

// The per-type hooks the upper half supplies (box_hooks.cpp).
long CallUpdateHook(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData);
long CallLinksHook(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData);
long CallAlteredHook(JPM_Box_S* box);
// Releases what the parsed structure of `box` holds, before the structure goes.
long CallParamReleaseHook(JPM_Box_S* box, JPM_Memory_S* memory);

}  // namespace mrc::boxes
