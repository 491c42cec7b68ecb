/*
 * Checks one document against a PDF/A level and gathers the findings, a stop reason and one
 * overall answer in a PdfaReport. PdfaCheckDocument first runs the checks on the file as it came:
 * syntax, claimed level, XMP, output intent profile, page sizes and encryption. PdfaCheck comes
 * last because its conversion changes the document, and its findings are judged against the output
 * intent read beforehand. AnswerOf then reduces the list to one answer, while PdfaMessage and
 * PdfaVisibleChanges turn a finished report into text for readers.
 */
#include "pdfa_report.h"

#include <cmath>

#include "pdfa_syntax.h"
#include "pdfa_xmp.h"

namespace paperon::tools {
namespace {

// The claim a document makes against the level it is checked at: a 2b check
// needs a part 2 claim of conformance a, u or b; a 2u check one of a or u.
bool ClaimCovers(long claim, long level) {
    // Both tables are indexed by level code, 1 to 8. Claim 3 (part 2, strength 3) covers level 5
    // (part 2, strength 1), but claim 5 does not cover level 4, whose strength is 2.
    static const int kPart[] = {0, 1, 1, 2, 2, 2, 3, 3, 3};
    static const int kStrength[] = {0, 3, 1, 3, 2, 1, 3, 2, 1};  // a 3, u 2, b 1
    if (claim < 1 || claim > 8 || level < 1 || level > 8) return false;
    return kPart[claim] == kPart[level] && kStrength[claim] >= kStrength[level];
}

// Returns true when it has filled `judged` with a violation; a claim that covers the level returns
// false and leaves it untouched. A failed call or a negative claim counts as unreadable, a claim
// of 0 as no identification.
bool ClaimFinding(PDF_Document_S* document, long level, PdfaJudged* judged) {
    long part = 0, claim = 0;
    char letter = 0;
    long status = PDF_Document_Check_PDFA_Notification(document, &part, &letter, &claim);
    if (status >= 0 && ClaimCovers(claim, level)) return false;
    judged->finding.text =
        status < 0 || claim < 0 ? "The XMP packet's PDF/A identification cannot be read."
        : claim == 0            ? "The XMP packet does not identify the file as PDF/A."
                                : "The file identifies itself as PDF/A-" + std::to_string(part) +
                           std::string(1, letter) + ", not as the level checked.";
    judged->verdict.judgement = PdfaJudgement::Violation;
    judged->verdict.clause =
        PdfaClauseAt("6.6.4 Version and conformance level identification", level);
    judged->verdict.visible = false;
    return true;
}

// Builds a finding of this file's own checks. Its code stays 0, which keeps DescribeStop from
// taking it for the conversion's stop, and it is marked not visible because no repair of page
// content stands behind it.
PdfaJudged Judged(const std::string& text, const char* area, long level,
                  PdfaJudgement judgement = PdfaJudgement::Violation, uint64_t page = 0) {
    PdfaJudged judged;
    judged.finding.text = text;
    judged.finding.page = page;
    judged.verdict.judgement = judgement;
    judged.verdict.clause = PdfaClauseAt(area, level);
    judged.verdict.what = judgement == PdfaJudgement::NotJudged ? text : "";
    judged.verdict.visible = false;
    return judged;
}

// Page boundaries from 3 to 14400 units each way.
void PageSizes(PDF_Document_S* document, long level, PdfaReport* report) {
    PDF_Page_Properties_S page{};
    uint64_t id = 0;
    // The first index the library refuses ends the loop; indexes count from 0, reported pages from
    // 1.
    for (uint64_t index = 0; PDF_Document_Get_Page_Properties(document, index, &page, &id) >= 0;
         ++index) {
        double width = page.rect[2] - page.rect[0], height = page.rect[3] - page.rect[1];
        // A rectangle of no extent either way is passed over, while one that is flat in a single
        // direction, such as 595 by 0, is reported.
        if (width == 0 && height == 0) continue;
        // Absolute values, since the rectangle's corners may come in either order. Exactly 3 and
        // exactly 14400 pass.
        if (std::fabs(width) < 3 || std::fabs(height) < 3 || std::fabs(width) > 14400 ||
            std::fabs(height) > 14400)
            report->findings.push_back(Judged("The page's MediaBox is outside 3 to 14400 units.",
                                              "6.1.13 Implementation limits", level,
                                              PdfaJudgement::Violation, index + 1));
    }
}

// The output intent's ICC profile: a profile at all, of an output or monitor
// device, of a version the level allows.
void IntentProfile(PDF_Document_S* document, long level, int intent, uint64_t id,
                   PdfaReport* report) {
    // A profile that is absent, cannot be read or exceeds the size limit below ends this check
    // without a finding.
    if (intent == PDF_INTENT_NONE || id == 0) return;
    PDF_Stream_Properties_S properties{};
    if (PDF_Document_Get_Stream_Properties(document, id, &properties) < 0) return;
    // Uncompressing changes the stream's length, so the properties are fetched again before the
    // buffer is sized from them.
    if (properties.filterCount > 0 &&
        (PDF_Document_Uncompress_Stream(document, id) < 0 ||
         PDF_Document_Get_Stream_Properties(document, id, &properties) < 0))
        return;
    constexpr uint64_t kMaxProfile = 64u << 20;
    if (properties.dataLength > kMaxProfile) return;
    std::string profile(static_cast<size_t>(properties.dataLength), '\0');
    if (PDF_Document_Get_Stream(document, id, reinterpret_cast<unsigned char*>(profile.data())) < 0)
        return;
    const char* area = "6.2.3 Output intent";
    // An ICC header is 128 bytes long with "acsp" at byte 36. Returning here also guarantees that
    // the device class at byte 12 and the version at byte 8 exist.
    if (profile.size() < 128 || profile.compare(36, 4, "acsp") != 0)
        return report->findings.push_back(
            Judged("The output intent's profile is not an ICC profile.", area, level));
    std::string deviceClass = profile.substr(12, 4);
    if (deviceClass != "prtr" && deviceClass != "mntr")
        report->findings.push_back(Judged(
            "The output intent's profile is of device class '" + deviceClass + "'.", area, level));
    // The major version is the whole of byte 8, read unsigned so that high values do not turn
    // negative. Version 4 is reported at level codes 1 and 2 (part 1) and passes at the others.
    int major = static_cast<unsigned char>(profile[8]);
    if (major > ((level == 1 || level == 2) ? 2 : 4))
        report->findings.push_back(
            Judged("The output intent's ICC profile is of version " + std::to_string(major) + ".",
                   area, level));
}

// The stop's reason: the last finding the conversion could not repair.
void DescribeStop(PdfaReport* report) {
    // Later matches overwrite earlier ones, so the last one stands. With no match the stop is just
    // the status in parentheses, so it is never empty after this call.
    for (const PdfaJudged& j : report->findings)
        if (!j.finding.repairable && j.finding.code != 0) {
            report->stop = j.finding.text;
            report->stopPage = j.finding.page;
        }
    if (!report->stop.empty()) report->stop += " ";
    report->stop += "(status " + std::to_string(report->status) + ")";
}

// One violation decides the answer whatever else was found. Otherwise a stop or a single NotJudged
// finding withholds the verdict; Allowed and Outside findings do not affect it.
int AnswerOf(const PdfaReport& report) {
    bool notJudged = !report.stop.empty();
    for (const PdfaJudged& j : report.findings) {
        if (j.verdict.judgement == PdfaJudgement::Violation) return kPdfaViolates;
        notJudged = notJudged || j.verdict.judgement == PdfaJudgement::NotJudged;
    }
    return notJudged ? kPdfaNotJudged : kPdfaConforms;
}

}  // namespace

PdfaReport PdfaCheckDocument(PDF_Document_S* document, const std::string& bytes,
                             const std::string& level) {
    PdfaReport report;
    report.level = level;
    long code = PdfaLevelCode(level);
    // A file repaired as it was read holds what the repair found, not what
    // its tables say.
    PDF_Document_Structure_S structure{};
    bool read = PDF_Document_Get_Structure(document, &structure) >= 0;
    for (const auto& [finding, verdict] : PdfaCheckSyntax(bytes, code, read && !structure.warnings))
        report.findings.push_back({finding, verdict});
    PdfaJudged claim;
    if (ClaimFinding(document, code, &claim)) report.findings.push_back(claim);
    for (const auto& [finding, verdict] : PdfaCheckXmp(document, code))
        report.findings.push_back({finding, verdict});
    // The intent the file itself has: the conversion adds one when it has none.
    int intent = PDF_INTENT_NONE;
    uint64_t profile = 0;
    if (PDF_Document_Get_PdfA_Output_Intent(document, &intent, &profile) < 0)
        intent = PDF_INTENT_NONE;
    IntentProfile(document, code, intent, profile, &report);
    PageSizes(document, code, &report);
    if (read && structure.encrypted)
        report.findings.push_back(Judged("The file is encrypted.", "6.1.3 File trailer", code));
    std::vector<PdfaFinding> findings;
    report.status = PdfaCheck(document, code, &findings);
    for (const PdfaFinding& f : findings) {
        // The intent passed is the one read before the conversion, not one the conversion may have
        // added.
        PdfaVerdict verdict = PdfaJudge(f, code, intent);
        // An intent the conversion adds: device colour in content, which the
        // check does not read, needed one.
        if (intent == PDF_INTENT_NONE && verdict.judgement == PdfaJudgement::Allowed &&
            f.text.rfind("Output intent for PDF/A was set", 0) == 0) {
            // Raised from Allowed, so that AnswerOf cannot answer that the file conforms on the
            // strength of an intent it did not have.
            verdict.judgement = PdfaJudgement::NotJudged;
            verdict.what = "device colour without an output intent";
        }
        report.findings.push_back({f, verdict});
    }
    // Has to run before AnswerOf, which reads a non-empty stop as a reason to give no verdict.
    if (report.status < 0) DescribeStop(&report);
    report.answer = AnswerOf(report);
    return report;
}

// Puts the plain-words meaning before the library's text, as in "device colour without an output
// intent: Output intent for PDF/A was set". Violations, and findings whose meaning is empty or
// equal to the text, give the text alone.
std::string PdfaMessage(const PdfaJudged& j) {
    const std::string& what = j.verdict.what;
    if (j.verdict.judgement == PdfaJudgement::Violation || what.empty() || what == j.finding.text)
        return j.finding.text;
    return what + ": " + j.finding.text;
}

// Groups the repairs a reader would notice by page, with key 0 for those found outside the pages.
// The set folds repeats, so ten findings with the same meaning on a page become one entry.
std::map<uint64_t, std::set<std::string>> PdfaVisibleChanges(const PdfaReport& report) {
    std::map<uint64_t, std::set<std::string>> changes;
    for (const PdfaJudged& j : report.findings)
        if (j.finding.repairable && j.verdict.visible)
            changes[j.finding.page].insert(j.verdict.what.empty() ? j.finding.text
                                                                  : j.verdict.what);
    return changes;
}

}  // namespace paperon::tools
