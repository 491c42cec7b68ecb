/*
 * Runs the library's PDF/A conversion on a document, gathers the messages it reports as findings,
 * and turns each finding into a clause and a verdict. The library gives little more than a
 * sentence, so the clause and most of the verdict are told from the wording of the message. Clause
 * areas are first named in one numbering and translated for level 1 afterwards; the visibility
 * tests need the untranslated name. The area strings serve as lookup keys across several tables,
 * so a change to one must be made in all of them.
 */
#include "pdfa_findings.h"

#include <cstring>
#include <utility>

#include "pdf/pdf.h"
#include "pdf/pdf_pdfa_pages.h"

namespace paperon::tools {
namespace {

// A text shorter than the prefix compares unequal, so no length test is needed.
bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Compared with the code of a finding, so a finding that carries it is recognised whatever its
// wording.
constexpr long kFilterNotAllowed = -138;

// The dictionary label and the key of the library's entry messages:
// "<label> entry '<key>' ...", "Unsupported entry '<key>' found in <label>...",
// "Entry N of <label> ...".
void LabelAndKey(const std::string& text, std::string* label, std::string* key) {
    // This form must be tried first: its text also contains " entry '", and the last form below
    // would take "Unsupported" for the label.
    const std::string unsupported = "Unsupported entry '";
    if (StartsWith(text, unsupported.c_str())) {
        size_t end = text.find('\'', unsupported.size());
        if (end == std::string::npos) return;
        *key = text.substr(unsupported.size(), end - unsupported.size());
        const std::string in = "' found in ";
        // The key is already set here; a message without the "found in" part leaves the label as
        // the caller had it.
        if (text.compare(end, in.size(), in) != 0) return;
        // "Unsupported entry 'Foo' found in Page." gives the key "Foo" and the label "Page".
        // Without a ':' or '.' the length is still larger than what remains, so substr takes the
        // rest.
        size_t start = end + in.size();
        *label = text.substr(start, text.find_first_of(":.", start) - start);
        return;
    }
    if (StartsWith(text, "Entry ")) {
        size_t of = text.find(" of ");
        if (of == std::string::npos) return;
        // "Entry 2 of ColorSpace Array is ..." gives the label "ColorSpace Array". The key stays
        // untouched, so such a message can match only the rows for any key.
        size_t start = of + 4;
        size_t end = text.find(" is ", start);
        if (end == std::string::npos) end = text.find(" was ", start);
        if (end == std::string::npos) end = text.find(" will ", start);
        *label = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        return;
    }
    size_t entry = text.find(" entry '");
    if (entry == std::string::npos) return;
    *label = text.substr(0, entry);
    // Skips the 8 characters of " entry '": in "Page entry 'Group'" the match is at 4 and the key
    // begins at 12.
    size_t start = entry + 8;
    size_t end = text.find('\'', start);
    if (end != std::string::npos) *key = text.substr(start, end - start);
}

// A row of the table that maps a message to its clause area. The label must equal the library's
// wording exactly, including case: "DecodeParms Array" and "DecodeParms array" are separate rows.
struct KeyArea {
    const char* label;
    const char* key;  // nullptr: any key
    const char* area;
};

// First match wins, so keyed rows stand before their label's catch-all.
constexpr KeyArea kAreas[] = {
    {"Page", "Annots", "6.3 Annotations"},
    {"Page", "Group", "6.2.10 Transparency"},
    {"Page", "AA", "6.5.2 Trigger events"},
    {"Page", "Metadata", "6.6 Metadata"},
    {"Page", nullptr, "6.2 Graphics"},
    {"Resource Dictionary", "ExtGState", "6.2.5 Extended graphics state"},
    {"Resource Dictionary", "Pattern", "6.2.4.5 Indexed and Pattern colour spaces"},
    {"Resource Dictionary", "ColorSpace", "6.2.4 Colour spaces"},
    {"Resource Dictionary", "Font", "6.2.11 Fonts"},
    {"Resource Dictionary", "XObject", "6.2.9 XObjects"},
    {"Resource Dictionary", "Properties", "6.9 Optional content"},
    {"Resource Dictionary", nullptr, "6.2 Graphics"},
    {"Procedure Set", nullptr, "6.2 Graphics"},
    {"Content Stream Array", nullptr, "6.2.2 Content streams"},
    {"XObjects Dictionary", nullptr, "6.2.9 XObjects"},
    {"Image Dictionary", "ColorSpace", "6.2.4 Colour spaces"},
    {"Image Dictionary", nullptr, "6.2.8 Images"},
    {"Image stream filter array", nullptr, "6.2.8 Images"},
    {"ColorSpace", nullptr, "6.2.4 Colour spaces"},
    {"ColorSpace Array", nullptr, "6.2.4 Colour spaces"},
    {"ICC profile stream dictionary", nullptr, "6.2.4.2 ICCBased colour spaces"},
    {"Output Intent Dictionary", nullptr, "6.2.3 Output intent"},
    {"Output Intents Array", nullptr, "6.2.3 Output intent"},
    {"Font Dictionary", nullptr, "6.2.11 Fonts"},
    {"Fonts Dictionary", nullptr, "6.2.11 Fonts"},
    {"Font Descriptor Dictionary", nullptr, "6.2.11 Fonts"},
    {"CIDFont Dictionary", nullptr, "6.2.11 Fonts"},
    {"Type 0 Font Dictionary", nullptr, "6.2.11 Fonts"},
    {"DescendantFonts Array", nullptr, "6.2.11 Fonts"},
    {"CIDSystemInfo Dictionary", nullptr, "6.2.11 Fonts"},
    {"Encoding", nullptr, "6.2.11 Fonts"},
    {"Stream Dictionary", nullptr, "6.1.7 Stream objects"},
    {"Stream Filter Array", nullptr, "6.1.7 Stream objects"},
    {"DecodeParms Dictionary", nullptr, "6.1.7 Stream objects"},
    {"DecodeParms Array", nullptr, "6.1.7 Stream objects"},
    {"DecodeParms array", nullptr, "6.1.7 Stream objects"},
    {"Trailer", nullptr, "6.1.3 File trailer"},
    {"Document Information Dictionary", nullptr, "6.1.5 Document information dictionary"},
    {"Document Catalog", "OutputIntents", "6.2.3 Output intent"},
    {"Document Catalog", "AcroForm", "6.4 Interactive forms"},
    {"Document Catalog", "NeedsRendering", "6.4.2 XFA forms"},
    {"Document Catalog", "AA", "6.5.2 Trigger events"},
    {"Document Catalog", "OpenAction", "6.5 Actions"},
    {"Document Catalog", "Perms", "6.1.12 Permissions"},
    {"Document Catalog", "Metadata", "6.6 Metadata"},
    {"Document Catalog", "OCProperties", "6.9 Optional content"},
    {"Document Catalog", "StructTreeRoot", "6.7 Logical structure"},
    {"Document Catalog", "MarkInfo", "6.7 Logical structure"},
    {"Document Catalog", "Names", "6.8 Embedded files"},
    {"Document Catalog", nullptr, "6.1 File structure"},
    {"Action Dictionary", nullptr, "6.5 Actions"},
    {"Destination Array", nullptr, "6.5 Actions"},
    {"StructTreeRoot", nullptr, "6.7 Logical structure"},
    {"MarkInfo", nullptr, "6.7 Logical structure"},
    {"Optional Content Properties Dictionary", nullptr, "6.9 Optional content"},
    {"Optional Content Configuration Dictionary", nullptr, "6.9 Optional content"},
    {"Optional Content Group Dictionary", nullptr, "6.9 Optional content"},
    {"Optional Content Membership Dictionary", nullptr, "6.9 Optional content"},
};

}  // namespace

namespace {

// What the two callbacks share during one check: OnPage() stores the current page and Collect()
// stamps it on each finding. It stays 0 until the library names a page.
struct Collector {
    std::vector<PdfaFinding>* findings;
    uint64_t page = 0;
};

void Collect(const char* text, long code, long severity, intptr_t user) {
    auto* collector = reinterpret_cast<Collector*>(user);
    collector->findings->push_back(
        PdfaFinding{text, code, severity == PDF_SEVERITY_WARNING, collector->page});
}

void OnPage(uint64_t page, intptr_t user) { reinterpret_cast<Collector*>(user)->page = page; }

}  // namespace

// Borrows the document's message callback for the length of the conversion, which runs on the
// document passed in and not on a copy. Findings are appended, so what the caller's vector already
// holds stays in front.
long PdfaCheck(PDF_Document_S* document, long level, std::vector<PdfaFinding>* findings) {
    Collector collector{findings};
    // The same pointer goes to the message callback and the page callback, which is how a finding
    // gets the page announced before it.
    auto user = reinterpret_cast<intptr_t>(&collector);
    unsigned long callback = 0, callbackUser = 0;
    PDF_Document_Get_Property(document, PDF_PROPERTY_MESSAGE_CALLBACK, &callback);
    PDF_Document_Get_Property(document, PDF_PROPERTY_MESSAGE_USER, &callbackUser);
    long status = PDF_Document_Set_Property(document, PDF_PROPERTY_MESSAGE_CALLBACK,
                                            reinterpret_cast<unsigned long>(&Collect));
    if (status >= 0)
        status = PDF_Document_Set_Property(document, PDF_PROPERTY_MESSAGE_USER,
                                           static_cast<unsigned long>(user));
    // A failed setup skips the conversion, but the restoring calls below still run.
    if (status >= 0)
        status =
            PDF_Document_Convert_To_PdfA_By_Page(document, kPdfaAllRepairs, level, OnPage, user);
    // The collector lives in this frame: the caller's callback comes back.
    PDF_Document_Set_Property(document, PDF_PROPERTY_MESSAGE_CALLBACK, callback);
    PDF_Document_Set_Property(document, PDF_PROPERTY_MESSAGE_USER, callbackUser);
    // This is the status of the setup or the conversion; the results of the restoring calls do not
    // change it.
    return status;
}

// 0 stands for a name that is not in the list, such as "1a"; matching is exact and case-sensitive.
long PdfaLevelCode(const std::string& level) {
    if (level == "1b") return 2;
    if (level == "2u") return 4;
    if (level == "2b") return 5;
    if (level == "3u") return 7;
    if (level == "3b") return 8;
    return 0;
}

// Not a plain inverse of PdfaLevelCode: codes 1, 3 and 6, which that function does not return, are
// shown as the 'b' level of their part. The range is tested before the table is indexed; other
// codes give an empty string.
std::string PdfaCheckedLevel(long code) {
    static const char* const kLevels[] = {"", "1b", "1b", "2b", "2u", "2b", "3b", "3u", "3b"};
    return code >= 1 && code <= 8 ? kLevels[code] : "";
}

// Tries the distinctive wordings first, then the filter code, then the label and key table. The
// result is in the numbering used by kAreas; PdfaClauseAt() translates it for level 1.
std::string PdfaClauseArea(const PdfaFinding& finding) {
    const std::string& text = finding.text;
    if (Has(text, "content stream instruction") || Has(text, "Content stream instruction") ||
        Has(text, "text rendering mode"))
        return "6.2.2 Content streams";
    if (Has(text, "Form XObjects")) return "6.2.9 XObjects";
    if (StartsWith(text, "ToUnicode CMap") || Has(text, "'FirstChar'")) return "6.2.11 Fonts";
    if (StartsWith(text, "Output intent for PDF/A")) return "6.2.3 Output intent";
    if (StartsWith(text, "Document has an PDF/A output intent"))
        return "6.2.4.3 Uncalibrated -Device colour spaces";
    if (StartsWith(text, "Flate data") || StartsWith(text, "LZW data"))
        return "6.1.7 Stream objects";
    // Stands after the text tests, so a message beginning with "LZW data" keeps the general stream
    // clause even with this code.
    if (finding.code == kFilterNotAllowed) return "6.1.7.2 Filters";
    std::string label, key;
    LabelAndKey(text, &label, &key);
    // "Page entry 'Group' ..." stops at the transparency row; a Page key with no row of its own
    // goes on to the Page catch-all, "6.2 Graphics".
    for (const KeyArea& row : kAreas)
        if (label == row.label && (!row.key || key == row.key)) return row.area;
    // Reached when the message has none of the known forms or its label has no row.
    return "6.1 File structure";
}

namespace {

// The same clause in ISO 19005-1's numbering.
constexpr std::pair<const char*, const char*> kLevelOneAreas[] = {
    {"6.1.8 Name objects", "6.1 File structure"},
    {"6.1.9 Indirect objects", "6.1.8 Indirect objects"},
    {"6.1.13 Implementation limits", "6.1.12 Implementation limits"},
    {"6.6.2.1 General", "6.7.2 Properties"},
    {"6.1.5 Document information dictionary", "6.7.3 Document information dictionary"},
    {"6.1.7.2 Filters", "6.1.10 Filters"},
    {"6.1.12 Permissions", "6.1 File structure"},
    {"6.2.2 Content streams", "6.2.10 Content streams"},
    {"6.2.3 Output intent", "6.2.2 Output intent"},
    {"6.2.4 Colour spaces", "6.2.3 Colour spaces"},
    {"6.2.4.2 ICCBased colour spaces", "6.2.3.2 ICCBased colour spaces"},
    {"6.2.4.3 Uncalibrated -Device colour spaces", "6.2.3.3 Uncalibrated colour spaces"},
    {"6.2.4.5 Indexed and Pattern colour spaces", "6.2.3 Colour spaces"},
    {"6.2.5 Extended graphics state", "6.2.8 Extended graphics state"},
    {"6.2.8 Images", "6.2.4 Images"},
    {"6.2.9 XObjects", "6.2.5 Form XObjects"},
    {"6.2.10 Transparency", "6.4 Transparency"},
    {"6.2.11 Fonts", "6.3 Fonts"},
    {"6.3 Annotations", "6.5 Annotations"},
    {"6.4 Interactive forms", "6.9 Interactive forms"},
    {"6.4.2 XFA forms", "6.9 Interactive forms"},
    {"6.5 Actions", "6.6 Actions"},
    {"6.5.2 Trigger events", "6.6.2 Trigger events"},
    {"6.6 Metadata", "6.7 Metadata"},
    {"6.6.2.3 Schemas", "6.7.9 Validity of XMP metadata"},
    {"6.6.4 Version and conformance level identification",
     "6.7.11 Version and conformance level identification"},
    {"6.7 Logical structure", "6.8 Logical structure"},
    {"6.8 Embedded files", "6.1.11 Embedded file streams"},
    {"6.9 Optional content", "6.1.13 Optional content"},
};

// What removing an operator takes from a page, by operator; nullptr for an
// operator PDF does not define.
const char* OperatorKind(const std::string& op) {
    // The kinds are shown to the user and also compared by JudgeContent(), so rewording one here
    // can change a verdict. Operators differ by case: "w" is graphics state, "W" is clipping.
    static const std::pair<const char*, const char*> kKinds[] = {
        {"BT", "text"},
        {"ET", "text"},
        {"Tc", "text"},
        {"Tw", "text"},
        {"Tz", "text"},
        {"TL", "text"},
        {"Tf", "text"},
        {"Tr", "text"},
        {"Ts", "text"},
        {"Td", "text"},
        {"TD", "text"},
        {"Tm", "text"},
        {"T*", "text"},
        {"Tj", "text"},
        {"TJ", "text"},
        {"'", "text"},
        {"\"", "text"},
        {"d0", "text"},
        {"d1", "text"},
        {"m", "vector drawing"},
        {"l", "vector drawing"},
        {"c", "vector drawing"},
        {"v", "vector drawing"},
        {"y", "vector drawing"},
        {"h", "vector drawing"},
        {"re", "vector drawing"},
        {"S", "vector drawing"},
        {"s", "vector drawing"},
        {"f", "vector drawing"},
        {"F", "vector drawing"},
        {"f*", "vector drawing"},
        {"B", "vector drawing"},
        {"B*", "vector drawing"},
        {"b", "vector drawing"},
        {"b*", "vector drawing"},
        {"n", "vector drawing"},
        {"W", "clipping"},
        {"W*", "clipping"},
        {"q", "graphics state"},
        {"Q", "graphics state"},
        {"cm", "graphics state"},
        {"w", "graphics state"},
        {"J", "graphics state"},
        {"j", "graphics state"},
        {"M", "graphics state"},
        {"d", "graphics state"},
        {"ri", "graphics state"},
        {"i", "graphics state"},
        {"gs", "graphics state"},
        {"CS", "colour"},
        {"cs", "colour"},
        {"SC", "colour"},
        {"SCN", "colour"},
        {"sc", "colour"},
        {"scn", "colour"},
        {"G", "colour"},
        {"g", "colour"},
        {"RG", "colour"},
        {"rg", "colour"},
        {"K", "colour"},
        {"k", "colour"},
        {"sh", "a shading"},
        {"BI", "an inline image"},
        {"ID", "an inline image"},
        {"EI", "an inline image"},
        {"Do", "an XObject"},
        {"MP", "marked content"},
        {"DP", "marked content"},
        {"BMC", "marked content"},
        {"BDC", "marked content"},
        {"EMC", "marked content"},
        {"BX", "compatibility section"},
        {"EX", "compatibility section"},
    };
    for (const auto& [name, kind] : kKinds)
        if (op == name) return kind;
    return nullptr;
}

// The operator a content message names: "... operator 'X' ...".
bool OperatorOf(const std::string& text, std::string* op) {
    // On failure `op` is left alone, and the caller treats the message as content that cannot be
    // read.
    const std::string mark = "operator '";
    size_t start = text.find(mark);
    if (start == std::string::npos) return false;
    start += mark.size();
    size_t end = text.find('\'', start);
    if (end == std::string::npos) return false;
    *op = text.substr(start, end - start);
    return true;
}

// The three helpers below fill a verdict in the same order: judgement, clause, what is affected,
// and whether a reader would see it. A violation names nothing affected.
PdfaVerdict Violation(const std::string& clause, bool visible) {
    return {PdfaJudgement::Violation, clause, "", visible};
}
PdfaVerdict NotJudged(const std::string& clause, const std::string& what, bool visible) {
    return {PdfaJudgement::NotJudged, clause, what, visible};
}

PdfaVerdict Allowed(const std::string& clause, const std::string& what, bool visible) {
    return {PdfaJudgement::Allowed, clause, what, visible};
}

// Device colour set in content needs an output intent of its kind (any
// intent for gray).
bool DeviceColourCovered(const std::string& op, int intent) {
    // A CMYK intent covers "g" and "k" but not "rg"; operators that set no device colour answer
    // false.
    if (op == "g" || op == "G") return intent != PDF_INTENT_NONE;
    if (op == "rg" || op == "RG") return intent == PDF_INTENT_RGB;
    if (op == "k" || op == "K") return intent == PDF_INTENT_CMYK;
    return false;
}

// Judges a message about a page's content by the operator it names. Dropping an operator from a
// page is not proof that it broke a rule, so a defined operator is either allowed or left
// unjudged; an undefined one is a violation.
PdfaVerdict JudgeContent(const PdfaFinding& f, const std::string& clause, long level, int intent) {
    // Such a message is settled by its wording, before an operator is looked for.
    if (Has(f.text, "text rendering mode")) return NotJudged(clause, "visible text", true);
    std::string op;
    if (!OperatorOf(f.text, &op) || Has(f.text, "is corrupted"))
        return NotJudged(clause, "content the check cannot read", true);
    const char* kind = OperatorKind(op);
    if (!kind) return Violation(clause, true);  // an operator PDF does not define
    // For "Tj" this reads "text (operator 'Tj')".
    std::string what = std::string(kind) + " (operator '" + op + "')";
    // Held as a string so that the comparisons below look at the characters and not at pointers.
    std::string k = kind;
    // PDF/A sets no rule on paths, clipping, the plain graphics state and
    // marked content.
    if (k == "vector drawing" || k == "clipping" || k == "marked content" ||
        k == "compatibility section" || (k == "graphics state" && op != "gs" && op != "ri"))
        return Allowed(clause, what, k != "marked content" && k != "compatibility section");
    // These six operators choose a device colour space themselves, so their clause is replaced by
    // the one on uncalibrated colour; "cs" or "scn" keep the content stream clause.
    if (op == "g" || op == "G" || op == "rg" || op == "RG" || op == "k" || op == "K") {
        std::string colour = PdfaClauseAt("6.2.4.3 Uncalibrated -Device colour spaces", level);
        // "rg" with an RGB intent is allowed; with a CMYK intent it is left unjudged, not called a
        // violation.
        if (DeviceColourCovered(op, intent)) return Allowed(colour, what, true);
        // Default colour spaces in the resources may stand in for the
        // intent; the check does not read them.
        return NotJudged(colour, what + " without an output intent of its kind", true);
    }
    // Text, images, shadings, XObjects, the other colour operators, "gs" and "ri" end here, since
    // the message alone does not show whether their use was permitted.
    return NotJudged(clause, what, true);
}

// Repairs a reader does not see: they touch the file's structure, metadata
// or actions, not what is drawn.
bool InvisibleArea(const std::string& area) {
    // Expects the area as PdfaClauseArea() names it. A clause already translated for level 1 would
    // miss: "6.6 Metadata" has become "6.7 Metadata" by then.
    for (const char* a :
         {"6.1 File structure", "6.1.3 File trailer", "6.1.5 Document information dictionary",
          "6.1.7 Stream objects", "6.1.7.2 Filters", "6.1.12 Permissions", "6.2.3 Output intent",
          "6.5 Actions", "6.5.2 Trigger events", "6.6 Metadata", "6.7 Logical structure"})
        if (area == a) return true;
    return false;
}

// "Unsupported entry 'K' found in L": an entry the check does not know.
PdfaVerdict JudgeUnknownEntry(const PdfaFinding& f, const std::string& area,
                              const std::string& clause) {
    std::string label, key;
    LabelAndKey(f.text, &label, &key);
    // Key "Foo" on a Page gives "entry 'Foo' of the Page".
    std::string what = "entry '" + key + "' of the " + label;
    // Allowed by the level and carrying nothing a reader sees; the 'b' and
    // 'u' levels set no rule on the structure tree.
    if ((label == "Page" && key == "ProcSet") || label == "StructTreeRoot")
        return Allowed(clause, what, false);
    // This and the next two tests replace the technical wording with what a reader would miss.
    if (label == "Page" && key == "Annots") return NotJudged(clause, "annotations", true);
    if (label == "Document Catalog" && key == "AcroForm")
        return NotJudged(clause, "form fields", true);
    if (label == "Document Catalog" && key == "Outlines")
        return NotJudged(clause, "the outline", true);
    // An unknown key on a Page falls under "6.2 Graphics" and counts as visible; one in the
    // trailer does not.
    return NotJudged(clause, what, !InvisibleArea(area));
}

// Findings of rules PDF/A states, told by their text.
bool IsStatedRule(const PdfaFinding& f) {
    // Matched anywhere in the text and case-sensitively; the full stop after "Hidden optional
    // content" is part of the match.
    for (const char* rule : {"PostScript XObjects not allowed", "LZWDecode filter not allowed",
                             "JPXDecode filter not specified", "Hidden optional content."})
        if (Has(f.text, rule)) return true;
    return false;
}

}  // namespace

std::string PdfaClauseAt(const std::string& area, long level) {
    // Codes 1 and 2 are the two that PdfaCheckedLevel() shows as "1b"; the other codes keep the
    // area as it is.
    if (level != 1 && level != 2) return area;
    for (const auto& [two, one] : kLevelOneAreas)
        if (area == two) return one;
    // An area without a row, such as "6.1.3 File trailer", has the same name at every level.
    return area;
}

// The tests run from the most specific wording to the most general and the first match decides, so
// their order is part of the result. `area` is kept beside `clause` because visibility is looked
// up by the untranslated name.
PdfaVerdict PdfaJudge(const PdfaFinding& f, long level, int intent) {
    std::string area = PdfaClauseArea(f);
    std::string clause = PdfaClauseAt(area, level);
    // Replaces the clause derived from the table, which has no row for PostScript XObjects.
    if (level <= 2 && Has(f.text, "PostScript XObjects")) clause = "6.2.7 PostScript XObjects";
    // Content messages that begin with "Cannot parse" go on to the general tests below.
    if (area == "6.2.2 Content streams" && !StartsWith(f.text, "Cannot parse"))
        return JudgeContent(f, clause, level, intent);
    // The sRGB intent the conversion adds to a file without one.
    if (f.text == "Output intent for PDF/A was set, having sRGB color profile.")
        return Allowed(clause, "", false);
    // Colour spaces the check does not know, and device colour held against
    // the intent without the Default colour spaces that may stand in for it.
    if (Has(f.text, "Unrecognized colorspace") || f.code == -108)
        return NotJudged(clause, f.text, true);
    // A rendering hint: the image's samples stay as they are.
    bool hint = Has(f.text, "Image Dictionary entry 'Interpolate'");
    // The repair of a finding reported just before: judged with it.
    if (Has(f.text, " will be removed.") || Has(f.text, " was fixed"))
        return Allowed(clause, "", !InvisibleArea(area) && !hint);
    // Must stand before the general " is illegal" test, which would call this visible because its
    // area is "6.2.8 Images".
    if (hint && Has(f.text, " is illegal")) return Violation(clause, false);
    // Also contains "not supported", so it has to be caught before the next test to get the
    // plainer wording.
    if (Has(f.text, "Form XObjects not supported"))
        return NotJudged(clause, "a form XObject", true);
    // Both spellings are tested because the search is case-sensitive.
    if (Has(f.text, "not supported") || Has(f.text, "Not supported"))
        return NotJudged(clause, f.text, !InvisibleArea(area));
    // An unknown entry whose message also says it will be removed does not get here; the repair
    // test above has already answered.
    if (StartsWith(f.text, "Unsupported entry '")) return JudgeUnknownEntry(f, area, clause);
    if (IsStatedRule(f) || f.code == kFilterNotAllowed)
        return Violation(clause, !InvisibleArea(area));
    // "Font Dictionary entry 'X' is illegal" becomes a visible violation under the font clause,
    // "6.2.11 Fonts", or "6.3 Fonts" at level 1.
    if (Has(f.text, " is illegal")) return Violation(clause, !InvisibleArea(area));
    // A message that nothing above recognises is passed on in its own words and left unjudged, so
    // new library wording does not turn into a violation by default.
    return NotJudged(clause, f.text, !InvisibleArea(area));
}

}  // namespace paperon::tools
