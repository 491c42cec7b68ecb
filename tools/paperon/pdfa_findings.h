// The findings of a PDF/A check as the library reports them, and the clause
// area of ISO 19005 each belongs to, told from the message text.
#pragma once

#include <string>
#include <vector>

#include "pdf/pdf.h"

namespace paperon::tools {

struct PdfaFinding {
    std::string text;
    long code = 0;
    bool repairable = false;  // sent as a warning: the conversion repairs it
};

// Every repair the conversion knows.
constexpr unsigned long kPdfaAllRepairs = 0xff307;

// Converts `document` to `level` with every repair allowed, collecting what
// the library reports: each rule the document breaks, as a warning when it
// was repaired, and as an error when the conversion stopped there (the
// status is then negative). The document is changed: check a copy that is
// not written unless the conversion is wanted.
long PdfaCheck(PDF_Document_S* document, long level, std::vector<PdfaFinding>* findings);

// "1b", "2b", "2u", "3b", "3u" to the library's level code; 0 for others.
long PdfaLevelCode(const std::string& level);
// The level a claim (code 1 to 8) is checked at: an 'a' level as its 'b' level.
std::string PdfaCheckedLevel(long code);
// "6.2.11 Fonts" and the like; "6 other" when no area is told by the text.
std::string PdfaClauseArea(const PdfaFinding& finding);

}  // namespace paperon::tools
