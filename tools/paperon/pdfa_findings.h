// The findings of a PDF/A check as the library reports them, the clause of
// ISO 19005 each belongs to at the level checked, and what each one means for
// a verdict: a rule the check covers was broken, or the file holds something
// the check does not read and so cannot judge.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pdf/pdf.h"

namespace paperon::tools {

struct PdfaFinding {
    std::string text;
    long code = 0;
    bool repairable = false;  // sent as a warning: the conversion repairs it
    uint64_t page = 0;        // 1-based page it was found on; 0 outside the pages
};

// What a finding says about the file.
enum class PdfaJudgement {
    Violation,  // a rule of the level the check covers is broken
    NotJudged,  // something the check does not read: no verdict either way
    Allowed,    // the conversion's own limit (it removes what the level allows)
    Outside,    // broken in an object the document does not hold: a note, no verdict
};

struct PdfaVerdict {
    PdfaJudgement judgement = PdfaJudgement::NotJudged;
    std::string clause;   // "6.2.11 Fonts" at level 2, "6.3 Fonts" at level 1
    std::string what;     // what a reader would lose, or what is not read, in words
    bool visible = true;  // its repair removes or changes what a reader sees
};

// Every repair the conversion knows.
constexpr unsigned long kPdfaAllRepairs = 0xff307;

// Converts `document` to `level` with every repair allowed, collecting what
// the library reports with the page it was found on: each rule the document
// breaks, as a warning when it was repaired, and as an error when the
// conversion stopped there (the status is then negative). The document is
// changed: check a copy that is not written unless the conversion is wanted.
long PdfaCheck(PDF_Document_S* document, long level, std::vector<PdfaFinding>* findings);

// "1b", "2b", "2u", "3b", "3u" to the library's level code; 0 for others.
long PdfaLevelCode(const std::string& level);
// The level a claim (code 1 to 8) is checked at: an 'a' level as its 'b' level.
std::string PdfaCheckedLevel(long code);
// "6.2.11 Fonts" and the like, in the numbering of PDF/A-2 and -3; "6.1 File
// structure" when no area is told by the text.
std::string PdfaClauseArea(const PdfaFinding& finding);
// The same area in the numbering of `level` (a level code).
std::string PdfaClauseAt(const std::string& area, long level);
// What `finding` says about the file checked at `level` (a level code) whose
// PDF/A output intent, before the conversion, is of colour kind `intent`
// (PDF_INTENT_NONE, _GRAY, _RGB or _CMYK).
PdfaVerdict PdfaJudge(const PdfaFinding& finding, long level, int intent);

}  // namespace paperon::tools
