// Copies a stretch of segment data into a buffer of its own for a decoder.
// The buffer grows as the bytes arrive, so a length claimed by a damaged
// header never allocates more than the data that really exists.
#pragma once

#include <cstdint>

#include "segments/segment.h"

inline constexpr uint64_t kJB2DataCopyPadding = 7;

// On success *buffer holds count bytes followed by 7 zero bytes. -13 when the
// data ends early, -5 when memory runs out; *buffer is null after a failure.
long JB2_Segment_Copy_Data(JB2_Segment_S* segment, JB2_Memory_S* memory, uint64_t offset,
                           uint64_t count, unsigned char** buffer);
