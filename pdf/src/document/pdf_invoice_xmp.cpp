// Invoice profiles, their embedded file names and level words, and the XMP
// texts that announce an embedded invoice.
#include <cstring>
#include <string>
#include <string_view>

#include "document/pdf_invoice.h"
#include "support/pdf_memory.h"
#include "support/pdf_misc.h"

namespace {

constexpr char kZugferdFile[] = "ZUGFeRD-invoice.xml";
// Both names are returned as static text by the embedding lookup, which takes their length with
// strlen, so the caller gets a length without the NUL.
constexpr char kFacturXFile[] = "factur-x.xml";

// One row of the lookup: `start` is only the beginning of an identifier, so an identifier with
// further text after it still matches.
struct Profile {
    const char* start;
    // One of the two PDF_INVOICE_ values; the XMP functions take the same number to choose the
    // schema and the row of pieces.
    int kind;
    const char* fileName;
    // The word that callers pass on as the text of the ConformanceLevel property.
    const char* level;
};

// Tried from the top: "basicwl" before "basic", the conformant extended
// profile before any other EN 16931 identifier.
constexpr Profile kProfiles[] = {
    {"urn:ferd:CrossIndustryDocument:invoice:1p0:basic", PDF_INVOICE_ZUGFERD_1, kZugferdFile,
     "BASIC"},
    {"urn:ferd:CrossIndustryDocument:invoice:1p0:comfort", PDF_INVOICE_ZUGFERD_1, kZugferdFile,
     "COMFORT"},
    {"urn:ferd:CrossIndustryDocument:invoice:1p0:extended", PDF_INVOICE_ZUGFERD_1, kZugferdFile,
     "EXTENDED"},
    {"urn:factur-x.eu:1p0:minimum", PDF_INVOICE_FACTUR_X, kFacturXFile, "MINIMUM"},
    {"urn:factur-x.eu:1p0:basicwl", PDF_INVOICE_FACTUR_X, kFacturXFile, "BASIC WL"},
    {"urn:factur-x.eu:1p0:basic", PDF_INVOICE_FACTUR_X, kFacturXFile, "BASIC"},
    {"urn:cen.eu:en16931:2017:conformant:factur-x.eu:1p0:extended", PDF_INVOICE_FACTUR_X,
     kFacturXFile, "EXTENDED"},
    {"urn:cen.eu:en16931:2017", PDF_INVOICE_FACTUR_X, kFacturXFile, "EN 16931"},
};

// The length of the shortest start in the table, "urn:cen.eu:en16931:2017". A shorter row added to
// the table would never be reached unless this number goes down with it.
constexpr size_t kShortestIdentifier = 23;

#define PDF_INVOICE_RDF_OPEN "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"

// The arguments must be string literals, since the text is joined by the concatenation of adjacent
// literals.
#define PDF_INVOICE_SCHEMA_PROPERTY(name, description)                            \
    "<rdf:li rdf:parseType=\"Resource\"> <pdfaProperty:name>" name                \
    "</pdfaProperty:name> <pdfaProperty:valueType>Text</pdfaProperty:valueType> " \
    "<pdfaProperty:category>external</pdfaProperty:category> "                    \
    "<pdfaProperty:description>" description "</pdfaProperty:description> </rdf:li>"

// Declares four properties: DocumentFileName, DocumentType, Version and ConformanceLevel. They are
// the same four that the pieces below write, so a property added to one text has to be added to
// the other.
#define PDF_INVOICE_SCHEMA(schema, space, prefix, versionText, levelText) \
    PDF_INVOICE_RDF_OPEN                                                  \
    " <rdf:Description rdf:about=\"\" "                                                     \
    "xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\" "                       \
    "xmlns:pdfaField=\"http://www.aiim.org/pdfa/ns/field#\" "                               \
    "xmlns:pdfaProperty=\"http://www.aiim.org/pdfa/ns/property#\" "                         \
    "xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\" "                             \
    "xmlns:pdfaType=\"http://www.aiim.org/pdfa/ns/type#\"> <pdfaExtension:schemas> "       \
    "<rdf:Bag> <rdf:li rdf:parseType=\"Resource\"> <pdfaSchema:schema>" schema              \
    "</pdfaSchema:schema> <pdfaSchema:namespaceURI>" space                                  \
    "</pdfaSchema:namespaceURI> <pdfaSchema:prefix>" prefix                                 \
    "</pdfaSchema:prefix> <pdfaSchema:property> <rdf:Seq> " PDF_INVOICE_SCHEMA_PROPERTY(   \
        "DocumentFileName", "Name of the embedded XML invoice file") " "                    \
        PDF_INVOICE_SCHEMA_PROPERTY("DocumentType", "INVOICE") " "                          \
        PDF_INVOICE_SCHEMA_PROPERTY("Version", versionText) " "                             \
        PDF_INVOICE_SCHEMA_PROPERTY("ConformanceLevel", levelText)                          \
    " </rdf:Seq> </pdfaSchema:property> </rdf:li> </rdf:Bag> </pdfaExtension:schemas> "    \
    "</rdf:Description> </rdf:RDF>"

// Each namespace is used by both the schema and the pieces of its kind. The two texts must name
// the same URI and prefix, or the schema would describe other properties than those written.
#define PDF_INVOICE_ZUGFERD_SPACE "urn:ferd:pdfa:CrossIndustryDocument:invoice:1p0#"
#define PDF_INVOICE_FACTUR_X_SPACE "urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#"

// Kept as an array, not a pointer, so that sizeof gives the text's length with its NUL.
constexpr char kZugferdSchema[] = PDF_INVOICE_SCHEMA(
    "ZUGFeRD PDFA Extension Schema", PDF_INVOICE_ZUGFERD_SPACE, "zf",
    "The actual version of the ZUGFeRD data", "The conformance level of the ZUGFeRD data");
constexpr char kFacturXSchema[] =
    PDF_INVOICE_SCHEMA("Factur-X PDFA Extension Schema", PDF_INVOICE_FACTUR_X_SPACE, "fx",
                       "The actual version of the Factur-X XML schema",
                       "The conformance level of the embedded Factur-X data");

// The three pieces of the invoice properties; the file name goes between the
// first and second, the level word between the second and third.
#define PDF_INVOICE_PIECES(prefix, space)                                                 \
    {                                                                                     \
        PDF_INVOICE_RDF_OPEN " <rdf:Description rdf:about=\"\" xmlns:" prefix "=\"" space \
                             "\"> <" prefix ":DocumentFileName>",                         \
            "</" prefix ":DocumentFileName> <" prefix ":DocumentType>INVOICE</" prefix    \
            ":DocumentType> <" prefix ":Version>1.0</" prefix ":Version> <" prefix        \
            ":ConformanceLevel>",                                                         \
            "</" prefix ":ConformanceLevel> </rdf:Description> </rdf:RDF>"                \
    }

// Indexed by kind: row 0 is PDF_INVOICE_ZUGFERD_1 and row 1 is PDF_INVOICE_FACTUR_X, so the order
// of rows must follow the enum values.
constexpr std::string_view kPieces[2][3] = {
    PDF_INVOICE_PIECES("zf", PDF_INVOICE_ZUGFERD_SPACE),
    PDF_INVOICE_PIECES("fx", PDF_INVOICE_FACTUR_X_SPACE),
};

// Escapes for element content, where quotes may stand as they are; the result is not meant for
// attribute values. Bytes of multi-byte UTF-8 characters never equal these three and pass through
// unchanged.
std::string Escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

// Guards the index into the pieces: every public function that takes a kind checks it here before
// using it.
bool KnownKind(int kind) { return kind == PDF_INVOICE_ZUGFERD_1 || kind == PDF_INVOICE_FACTUR_X; }

// Joins piece, name, piece, level, piece. REQUIRES a known kind and a NUL-terminated level, since
// neither is checked here. Measuring and copying both go through this function, which keeps their
// sizes equal.
std::string XmpData(std::string_view name, const char* level, int kind) {
    const std::string_view* pieces = kPieces[kind];
    return std::string(pieces[0]) + Escaped(name) + std::string(pieces[1]) + Escaped(level) +
           std::string(pieces[2]);
}

}  // namespace

long PDF_Zugferd__Get_XML_File_Embedding_Information(const char* guideline, const char** level,
                                                     int* kind, const char** fileName,
                                                     size_t* fileNameLength) {
    if (!guideline || !level || !kind || !fileName || !fileNameLength) return PDF_ERR_ARGUMENT;
    // Reads no further than the size of a guideline field, so a longer identifier is judged by its
    // first 256 bytes.
    size_t length = strnlen(guideline, kPdfInvoiceFieldSize);
    if (length < kShortestIdentifier) return PDF_ERR_INVOICE;
    // The first matching row wins, so a start that begins another start must stand below it.
    for (const Profile& profile : kProfiles) {
        size_t start = std::strlen(profile.start);
        // The length is compared first so that memcmp stays within the identifier. At 23
        // characters, for example, every row but the last is passed over on length alone.
        if (length < start || std::memcmp(guideline, profile.start, start) != 0) continue;
        *level = profile.level;
        *kind = profile.kind;
        *fileName = profile.fileName;
        *fileNameLength = std::strlen(profile.fileName);
        return PDF_OK;
    }
    // Nothing was written to the outputs on this path; they are set only together, on a match.
    return PDF_ERR_INVOICE;
}

long PDF_Zugferd__Get_Xmp_Extension_Schema(const char** text, size_t* length, int kind) {
    if (!text) return PDF_ERR_ARGUMENT;
    if (!KnownKind(kind)) return PDF_ERR_INVOICE;
    *text = kind == PDF_INVOICE_ZUGFERD_1 ? kZugferdSchema : kFacturXSchema;
    // The length is optional here, and it includes the NUL, unlike the one
    // PDF_Zugferd__Create_Xmp_Data returns.
    if (length)
        *length = kind == PDF_INVOICE_ZUGFERD_1 ? sizeof kZugferdSchema : sizeof kFacturXSchema;
    return PDF_OK;
}

// Builds the whole text just to measure it, because escaping changes the length: the name
// "a&b.xml" has 7 bytes but takes 11. Returns 0 for arguments it cannot use, and otherwise counts
// the NUL.
size_t PdfZugferdXmpDataSize(const char* fileName, size_t length, const char* level, int kind) {
    if (!fileName || !level || !KnownKind(kind)) return 0;
    return XmpData(std::string_view(fileName, length), level, kind).size() + 1;
}

// The buffer's capacity is not passed in, so the caller must have sized it with exactly the same
// name, level and kind.
long PDF_Zugferd__Copy_XMP_Data(char* buffer, const char* fileName, size_t length,
                                const char* level, int kind) {
    if (!buffer || !fileName || length == 0 || !level) return PDF_ERR_ARGUMENT;
    if (!KnownKind(kind)) return PDF_ERR_INVOICE;
    std::string text = XmpData(std::string_view(fileName, length), level, kind);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return PDF_OK;
}

long PDF_Zugferd__Create_Xmp_Data(PDF_Memory_S* memory, const PDF_Zugferd_Data_S* data,
                                  const unsigned char* fileName, size_t fileNameLength,
                                  int encoding, char** text, size_t* length, int kind,
                                  const char* level) {
    if (!memory || !data || !fileName || !text || !length || !level) return PDF_ERR_ARGUMENT;
    *text = nullptr;
    *length = 0;
    // The outputs were cleared just before, so this and each later failure leaves a null text and
    // length 0.
    if (!KnownKind(kind)) return PDF_ERR_INVOICE;
    std::string name;
    if (encoding == PDF_INFO_TEXT_UTF8) {
        name.assign(reinterpret_cast<const char*>(fileName), fileNameLength);
    } else {
        // Other encodings are converted first, because the pieces and the escaping work on UTF-8
        // bytes.
        unsigned char* utf8 = nullptr;
        size_t utf8Length = 0;
        long status = PDF_Misc__Convert_To_UTF8(
            memory, fileName, fileNameLength,
            encoding == PDF_INFO_TEXT_UTF16 ? PDF_TEXT_UTF16 : PDF_TEXT_PDFDOC, &utf8, &utf8Length,
            false);
        if (status != PDF_OK) return status;
        // Copied into the string so that the converted block can be freed at once and the later
        // returns need not care about it.
        name.assign(reinterpret_cast<const char*>(utf8), utf8Length);
        PDF_Memory_Free(memory, &utf8);
    }
    // Tested after the conversion, so it is the UTF-8 name that counts, and before anything is
    // allocated for the text.
    if (name.empty()) return PDF_ERR_ARGUMENT;
    // Cannot be 0 here, since the name, level and kind have been checked. The copy below gets the
    // same arguments and so fills the block exactly.
    size_t size = PdfZugferdXmpDataSize(name.data(), name.size(), level, kind);
    auto* buffer = static_cast<char*>(PDF_Memory_Alloc(memory, size));
    if (!buffer) return PDF_ERR_OUT_OF_MEMORY;
    long status = PDF_Zugferd__Copy_XMP_Data(buffer, name.data(), name.size(), level, kind);
    // The block still belongs to this function until it is stored in *text, so a failed copy has
    // to release it.
    if (status != PDF_OK) {
        PDF_Memory_Free(memory, &buffer);
        return status;
    }
    *text = buffer;
    *length = size - 1;
    return PDF_OK;
}
