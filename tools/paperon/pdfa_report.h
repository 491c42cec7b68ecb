// The answer of a PDF/A check: every finding judged, the stop of the check
// with its reason, and the verdict the command's exit code gives.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pdf/pdf.h"
#include "pdfa_findings.h"

namespace paperon::tools {

enum PdfaAnswer : int {
    kPdfaConforms = 0,
    kPdfaViolates = 4,   // a rule the check covers is broken
    kPdfaNotJudged = 5,  // the file uses what the check does not read
};

struct PdfaJudged {
    PdfaFinding finding;
    PdfaVerdict verdict;
};

struct PdfaReport {
    std::string level;  // "2b"
    std::vector<PdfaJudged> findings;
    long status = 0;   // the library's status; negative when the check stopped
    std::string stop;  // the stop's reason in words; empty when the check ran through
    uint64_t stopPage = 0;
    int answer = kPdfaConforms;
};

// Checks `document` at `level` ("2b"): how its file `bytes` are written, its
// PDF/A claim, its XMP packet and everything the library's conversion
// reports. The document is changed by the conversion. A stop without a
// finding of its own is told by its status.
PdfaReport PdfaCheckDocument(PDF_Document_S* document, const std::string& bytes,
                             const std::string& level);

// The text of a finding as printed: what is not judged, then the library's text.
std::string PdfaMessage(const PdfaJudged& judged);

// What converting would remove or change that a reader sees, by page (0: the
// document as a whole).
std::map<uint64_t, std::set<std::string>> PdfaVisibleChanges(const PdfaReport& report);

}  // namespace paperon::tools
