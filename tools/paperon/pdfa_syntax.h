// The PDF/A rules on how a file is written, read from its bytes as stored:
// the header and its binary comment, the last trailer (ID, no Encrypt, nothing
// after %%EOF), cross-reference tables, hexadecimal strings, names, the
// delimiting of objects and streams, and the limits on numbers, strings and
// names. What lies inside compressed streams (content, object streams) is not
// read here; JPEG 2000 data is reported as not judged.
#pragma once

#include <string>
#include <vector>

#include "pdfa_findings.h"

namespace paperon::tools {

// The violations found in `bytes` (a whole file) at `level` (a level code),
// each judged, with the level's clause, and what is not judged here. A rule
// broken inside an object the file's cross-reference tables do not hold
// (free, unlisted or replaced) is an Outside note naming the object; with
// `tablesHold` false (the file was repaired as it was read, or cannot be read)
// every object is judged.
std::vector<std::pair<PdfaFinding, PdfaVerdict>> PdfaCheckSyntax(const std::string& bytes,
                                                                 long level,
                                                                 bool tablesHold = false);

}  // namespace paperon::tools
