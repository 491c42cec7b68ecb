// What every region decoder receives: the handle's memory object and message
// sink and the caller's tolerance bits.
#pragma once

#include "support/message.h"

// Tolerance bits: which faults of the data are warnings instead of errors.
inline constexpr unsigned long kJB2TolerateEndOfFile = 0x01;  // also MQ data without FF AC
inline constexpr unsigned long kJB2TolerateUnknownSegments = 0x02;
inline constexpr unsigned long kJB2TolerateMissingReferences = 0x04;
inline constexpr unsigned long kJB2TolerateSymbolFailures = 0x08;
inline constexpr unsigned long kJB2TolerateSegmentFailures = 0x10;

struct JB2_Render_Context_S {
    JB2_Memory_S* memory;
    JB2_Message_S* sink;
    unsigned long tolerance;
};
