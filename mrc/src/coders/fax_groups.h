// The row grouping of two-dimensional T.4 coding, shared by the encoder and
// by the PDF page, which tells a reader the group as the filter's K.
#pragma once

#include <cstdint>

namespace mrc::coders {

// The vertical dpi the fax layer coder codes every layer at.
constexpr uint64_t kFaxLayerResolution = 300;

// Rows in one MR group (a one-dimensional row and the two-dimensional rows
// after it) at `resolution` dpi.
constexpr uint64_t FaxMrGroupRows(uint64_t resolution) { return resolution <= 200 ? 2 : 4; }

}  // namespace mrc::coders
