// What a status of the JPM reader means to someone who gave it a file: a
// phrase to follow "cannot read FILE as a JPM file: ", ending with the
// status itself for a report.
#pragma once

#include <string>

namespace paperon::tools {

// "it ends early (it is truncated or damaged) (status -70)"; a status without
// words of its own gets "the reader refused it (status N)".
std::string JpmStatusText(long status);

}  // namespace paperon::tools
