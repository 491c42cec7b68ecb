#include "pdfa_findings.h"

#include <cstring>

#include "pdf/pdf.h"

namespace paperon::tools {
namespace {

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The dictionary label and the key of the library's entry messages:
// "<label> entry '<key>' ...", "Unsupported entry '<key>' found in <label>...",
// "Entry N of <label> ...".
void LabelAndKey(const std::string& text, std::string* label, std::string* key) {
    const std::string unsupported = "Unsupported entry '";
    if (StartsWith(text, unsupported.c_str())) {
        size_t end = text.find('\'', unsupported.size());
        if (end == std::string::npos) return;
        *key = text.substr(unsupported.size(), end - unsupported.size());
        const std::string in = "' found in ";
        if (text.compare(end, in.size(), in) != 0) return;
        size_t start = end + in.size();
        *label = text.substr(start, text.find_first_of(":.", start) - start);
        return;
    }
    if (StartsWith(text, "Entry ")) {
        size_t of = text.find(" of ");
        if (of == std::string::npos) return;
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
    size_t start = entry + 8;
    size_t end = text.find('\'', start);
    if (end != std::string::npos) *key = text.substr(start, end - start);
}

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

void Collect(const char* text, long code, long severity, intptr_t user) {
    reinterpret_cast<std::vector<PdfaFinding>*>(user)->push_back(
        PdfaFinding{text, code, severity == PDF_SEVERITY_WARNING});
}

}  // namespace

long PdfaCheck(PDF_Document_S* document, long level, std::vector<PdfaFinding>* findings) {
    long status = PDF_Document_Set_Property(document, PDF_PROPERTY_MESSAGE_CALLBACK,
                                            reinterpret_cast<unsigned long>(&Collect));
    if (status >= 0)
        status = PDF_Document_Set_Property(document, PDF_PROPERTY_MESSAGE_USER,
                                           reinterpret_cast<unsigned long>(findings));
    if (status >= 0) status = PDF_Document_Convert_To_PdfA(document, kPdfaAllRepairs, level);
    return status;
}

long PdfaLevelCode(const std::string& level) {
    if (level == "1b") return 2;
    if (level == "2u") return 4;
    if (level == "2b") return 5;
    if (level == "3u") return 7;
    if (level == "3b") return 8;
    return 0;
}

std::string PdfaCheckedLevel(long code) {
    static const char* const kLevels[] = {"", "1b", "1b", "2b", "2u", "2b", "3b", "3u", "3b"};
    return code >= 1 && code <= 8 ? kLevels[code] : "";
}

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
    std::string label, key;
    LabelAndKey(text, &label, &key);
    for (const KeyArea& row : kAreas)
        if (label == row.label && (!row.key || key == row.key)) return row.area;
    return "6.1 File structure";
}

}  // namespace paperon::tools
