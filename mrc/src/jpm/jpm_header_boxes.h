// Helpers shared by the header box types: the parsed-structure rule and the
// 7-bit-group fields of the Compound Image Header box.
#pragma once

#include <cstdint>

#include "mrc/jpm.h"

namespace mrc::jpm {

// Whether the structure of `box` is parsed from its data (it holds data or
// was read from a file) rather than filled with the type's defaults.
long HasStoredData(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, bool* stored);

// Largest value a 7-bit-group field holds: four groups.
constexpr uint64_t kLargestGroupValue = (uint64_t{1} << 28) - 1;

// Writes `value` (at most kLargestGroupValue) as 7-bit groups, least
// significant first, bit 7 set on every byte but the last; returns the byte
// count (1 to 4).
unsigned EncodeGroups(uint64_t value, unsigned char out[4]);

}  // namespace mrc::jpm
