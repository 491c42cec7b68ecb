// What a status of the JPEG 2000 codec means to someone who gave it a file:
// a phrase to follow "FILE is not a readable JPEG 2000 file: ", ending with
// the status itself for a report.
#pragma once

#include <string>

namespace paperon::tools {

// "its codestream ends early (status -50)"; a status without words of its
// own gets "the codec refused it (status N)".
std::string Jp2StatusText(long status);

}  // namespace paperon::tools
