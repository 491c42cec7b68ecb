// Which pages of a document lose what they draw when objects its
// cross-reference tables list are found nowhere in the file: the pages that
// are such an object, or reach one through what they use (content streams,
// resources, annotations), read from the objects as the library prints them.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "pdf/pdf.h"

namespace paperon::tools {

// The numbers, from 1 in the order of the page tree as stored, of the pages
// that are or reach an object of `lost`; `size` bounds the object numbers
// (the trailer's Size). Empty when none does or the tree cannot be walked.
std::vector<uint64_t> PdfPagesLosing(PDF_Document_S* document, uint64_t size,
                                     const std::set<uint64_t>& lost);

// "4", "4 and 5", "4, 5 and 9"; past twelve numbers, "and N more".
std::string PdfNumberList(const std::vector<uint64_t>& numbers);

}  // namespace paperon::tools
