/*
 * Judges the XMP metadata of a document against the PDF/A rules on properties. PdfaCheckXmp
 * fetches the catalog's metadata stream, has it turned into UTF-8 and parsed by expat, and then
 * judges the properties one by one. The parser callbacks share a Reader, which uses element depths
 * to tell where in the RDF tree they stand, and they append to one flat list. Each property is
 * then looked up in a table of known forms and value kinds, and after that in the list of
 * predefined schemas. A packet that cannot be read ends in a single not-judged finding, after the
 * one for a filtered stream if that applies.
 */
#include "pdfa_xmp.h"

#include <expat.h>

#include <cstring>
#include <initializer_list>
#include <memory>

namespace paperon::tools {
namespace {

// Namespaces are compared as whole strings, so the closing '#' or '/' is part of each name.
constexpr const char* kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
// The namespace XML itself binds to the prefix xml; attributes such as xml:lang arrive under it.
constexpr const char* kXmlNs = "http://www.w3.org/XML/1998/namespace";
constexpr const char* kDc = "http://purl.org/dc/elements/1.1/";
constexpr const char* kXmp = "http://ns.adobe.com/xap/1.0/";
constexpr const char* kPdf = "http://ns.adobe.com/pdf/1.3/";
constexpr const char* kXmpMM = "http://ns.adobe.com/xap/1.0/mm/";
constexpr const char* kXmpRights = "http://ns.adobe.com/xap/1.0/rights/";
constexpr const char* kPdfaId = "http://www.aiim.org/pdfa/ns/id/";
constexpr const char* kPdfaExtension = "http://www.aiim.org/pdfa/ns/extension/";
// The area strings are keys from which PdfaClauseAt takes the clause of the level, not just
// headings.
constexpr const char* kSchemasArea = "6.6.2.3 Schemas";
constexpr const char* kStreamArea = "6.6.2.1 General";
constexpr const char* kIdentificationArea = "6.6.4 Version and conformance level identification";

// ---- Packet text ------------------------------------------------------------

uint32_t Unit(const std::string& bytes, size_t at, int width, bool big) {
    // Builds one code unit byte by byte: 00 3c big-endian shifts the first byte by 8 and the
    // second by 0, giving 0x3c, and 3c 00 little-endian gives the same. The caller makes sure that
    // `width` bytes are there.
    uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
        uint32_t byte = static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
        value |= byte << (8 * (big ? width - 1 - i : i));
    }
    return value;
}

void AppendUtf8(uint32_t c, std::string* out) {
    // Surrogate halves and values beyond Unicode have no UTF-8 form. They become U+FFFD, so one
    // bad unit does not make the parser refuse the whole packet.
    if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) c = 0xfffd;
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // Two bytes carry 5 and 6 bits: U+00E9 becomes c3 a9.
        out->push_back(static_cast<char>(0xc0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: U+20AC becomes e2 82 ac.
        out->push_back(static_cast<char>(0xe0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else {
        // Four bytes carry 3, 6, 6 and 6 bits: U+1F600 becomes f0 9f 98 80.
        out->push_back(static_cast<char>(0xf0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3f)));
    }
}

// The code-unit width and byte order of a packet, told by its byte-order mark
// or, without one, by where the zero bytes of its first '<' fall.
void Encoding(const std::string& b, int* width, bool* big, size_t* skip) {
    // Tells whether the packet begins with these bytes; a packet shorter than the prefix does not
    // match.
    auto starts = [&](std::initializer_list<int> prefix) {
        size_t i = 0;
        for (int byte : prefix)
            if (i >= b.size() || static_cast<unsigned char>(b[i++]) != byte) return false;
        return true;
    };
    struct Form {
        std::initializer_list<int> prefix;
        int width;
        bool big;
        size_t skip;
    };
    // The first match wins, so the four-byte forms must stay in front: ff fe 00 00 also begins
    // with ff fe, and 3c 00 00 00 with 3c 00. Forms without a byte-order mark skip nothing, as
    // their '<' belongs to the text.
    const Form forms[] = {
        {{0x00, 0x00, 0xfe, 0xff}, 4, true, 4},
        {{0xff, 0xfe, 0x00, 0x00}, 4, false, 4},
        {{0x00, 0x00, 0x00, 0x3c}, 4, true, 0},
        {{0x3c, 0x00, 0x00, 0x00}, 4, false, 0},
        {{0xfe, 0xff}, 2, true, 2},
        {{0xff, 0xfe}, 2, false, 2},
        {{0x00, 0x3c}, 2, true, 0},
        {{0x3c, 0x00}, 2, false, 0},
        {{0xef, 0xbb, 0xbf}, 1, true, 3},
    };
    *width = 1, *big = true, *skip = 0;
    // When no form matches, the defaults set above stand and the bytes are taken as one-byte units
    // from the start.
    for (const Form& f : forms)
        if (starts(f.prefix)) {
            *width = f.width, *big = f.big, *skip = f.skip;
            return;
        }
}

std::string ToUtf8(const std::string& bytes) {
    int width = 1;
    bool big = true;
    size_t at = 0;
    Encoding(bytes, &width, &big, &at);
    // One-byte text is passed on as it is, less its byte-order mark; whether it is well-formed is
    // left to the parser.
    if (width == 1) return bytes.substr(at);
    std::string out;
    size_t step = static_cast<size_t>(width);
    // An incomplete unit at the very end is dropped, as the loop needs a whole one.
    for (; at + step <= bytes.size(); at += step) {
        uint32_t c = Unit(bytes, at, width, big);
        // A high surrogate joins with the low one after it: d83d de00 gives 0x10000 + (0x3d << 10)
        // + 0x200, which is U+1F600. A half without its partner falls through to AppendUtf8 and
        // becomes U+FFFD.
        if (width == 2 && c >= 0xd800 && c < 0xdc00 && at + 2 * step <= bytes.size()) {
            uint32_t low = Unit(bytes, at + step, width, big);
            if (low >= 0xdc00 && low <= 0xdfff) {
                c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
                // Consumes the low half; the loop's own step then passes the high one.
                at += step;
            }
        }
        AppendUtf8(c, &out);
    }
    return out;
}

// ---- RDF reading --------------------------------------------------------------

// Splits expat's "uri|local" name.
// The parser names elements and attributes "URI|local|prefix" ("URI|local"
// without a prefix, "local" outside any namespace).
void Split(const char* qualified, std::string* ns, std::string* name,
           std::string* prefix = nullptr) {
    if (prefix) prefix->clear();
    const char* bar = std::strchr(qualified, '|');
    // A name without a bar lies in no namespace, so `ns` comes back empty.
    if (!bar) {
        ns->clear();
        *name = qualified;
        return;
    }
    ns->assign(qualified, static_cast<size_t>(bar - qualified));
    // In "uri|title|dc" the second bar ends the local name and starts the prefix. In "uri|title"
    // the local name runs to the end and the prefix stays empty.
    const char* second = std::strchr(bar + 1, '|');
    name->assign(bar + 1, second ? static_cast<size_t>(second - bar - 1) : std::strlen(bar + 1));
    if (second && prefix) *prefix = second + 1;
}

bool IsRdf(const std::string& ns, const std::string& name, const char* local) {
    return ns == kRdf && name == local;
}

// The state the expat callbacks share through the user pointer. Depths count from 1 at the root
// element, so 0 is free to mean that nothing is open.
struct Reader {
    std::vector<XmpProperty>* properties;
    // Kept so that RefuseEntity, which is handed just the user pointer, can stop the parse.
    XML_Parser parser = nullptr;
    int depth = 0;             // element depth
    int descriptionDepth = 0;  // depth of the open top-level rdf:Description, 0 when none
    int rdfDepth = 0;
    // Points into the vector of properties, so nothing may be appended while it is set. Start()
    // keeps to this by sending every element inside an open property to StartInsideProperty, which
    // appends nothing.
    XmpProperty* open = nullptr;  // the top-level property being read
    int openDepth = 0;
    // The first child element alone settles the form; later siblings leave it as it is.
    bool sawChild = false;
    bool allItemsHaveLang = true;
    int items = 0;
};

void StartProperty(Reader& r, const std::string& ns, const std::string& name,
                   const std::string& prefix, const char** attrs) {
    // A property begins as a simple value, and its attributes, children and end tag may change
    // that. The pointer is taken after the append, which may move the vector's storage.
    r.properties->push_back(XmpProperty{ns, name, "", prefix, XmpProperty::Form::Simple});
    r.open = &r.properties->back();
    r.openDepth = r.depth;
    r.sawChild = false;
    r.allItemsHaveLang = true;
    r.items = 0;
    for (const char** a = attrs; *a; a += 2) {
        std::string ans, aname;
        Split(a[0], &ans, &aname);
        // parseType="Resource" makes the property a structure without a nested Description, and
        // rdf:resource gives the value as a URI. An attribute outside the rdf and xml namespaces
        // is a field of a structure, while xml:lang changes nothing.
        if (IsRdf(ans, aname, "parseType") && std::strcmp(a[1], "Resource") == 0)
            r.open->form = XmpProperty::Form::Struct;
        else if (IsRdf(ans, aname, "resource"))
            r.open->value = a[1];
        else if (ans != kXmlNs && ans != kRdf)
            r.open->form = XmpProperty::Form::Struct;
    }
}

void StartInsideProperty(Reader& r, const std::string& ns, const std::string& name,
                         const char** attrs) {
    // A direct child names the container. If it is no Seq, Bag or Alt, the property is a
    // structure.
    if (r.depth == r.openDepth + 1 && !r.sawChild) {
        r.sawChild = true;
        if (IsRdf(ns, name, "Seq"))
            r.open->form = XmpProperty::Form::Seq;
        else if (IsRdf(ns, name, "Bag"))
            r.open->form = XmpProperty::Form::Bag;
        else if (IsRdf(ns, name, "Alt"))
            r.open->form = XmpProperty::Form::Alt;
        else
            r.open->form = XmpProperty::Form::Struct;
        return;
    }
    // Items lie two levels below the property: with dc:title at depth 4, rdf:Alt is at 5 and
    // rdf:li at 6. Deeper li elements belong to nested arrays and are not counted.
    if (r.depth == r.openDepth + 2 && IsRdf(ns, name, "li")) {
        ++r.items;
        bool lang = false;
        for (const char** a = attrs; *a; a += 2) {
            std::string ans, aname;
            Split(a[0], &ans, &aname);
            lang = lang || (ans == kXmlNs && aname == "lang");
        }
        // One item without xml:lang is enough to keep the array from being a language alternative.
        r.allItemsHaveLang = r.allItemsHaveLang && lang;
    }
}

void XMLCALL Start(void* user, const char* qualified, const char** attrs) {
    auto& r = *static_cast<Reader*>(user);
    // Raised before all else, so the tests below see this element's own depth; End() lowers it as
    // its last act.
    ++r.depth;
    std::string ns, name, prefix;
    Split(qualified, &ns, &name, &prefix);
    // While a property is open, its content must not be taken for a new Description or property.
    if (r.open) return StartInsideProperty(r, ns, name, attrs);
    if (IsRdf(ns, name, "RDF") && !r.rdfDepth) {
        r.rdfDepth = r.depth;
        return;
    }
    // Accepts a Description directly below rdf:RDF; one nested inside a property does not get
    // here.
    if (r.rdfDepth && r.depth == r.rdfDepth + 1 && IsRdf(ns, name, "Description")) {
        r.descriptionDepth = r.depth;
        // RDF lets simple properties be written as attributes of the Description, so each becomes
        // a property with the attribute's text as its value. Those of the rdf and xml namespaces,
        // such as rdf:about, describe the element itself and are passed over.
        for (const char** a = attrs; *a; a += 2) {
            std::string ans, aname, aprefix;
            Split(a[0], &ans, &aname, &aprefix);
            if (ans.empty() || ans == kRdf || ans == kXmlNs) continue;
            r.properties->push_back(
                XmpProperty{ans, aname, a[1], aprefix, XmpProperty::Form::Simple});
        }
        return;
    }
    // An element directly below the open Description is a property; the Description's depth is
    // what tells it from anything else.
    if (r.descriptionDepth && r.depth == r.descriptionDepth + 1)
        StartProperty(r, ns, name, prefix, attrs);
}

void XMLCALL End(void* user, const char*) {
    auto& r = *static_cast<Reader*>(user);
    // The depth still is that of the element now closing, so it can be held against the depths
    // noted when it opened.
    if (r.open && r.depth == r.openDepth) {
        // Decided at the end tag because each item has to be seen first. An Alt without items
        // stays a plain alternative.
        if (r.open->form == XmpProperty::Form::Alt && r.items > 0 && r.allItemsHaveLang)
            r.open->form = XmpProperty::Form::LangAlt;
        r.open = nullptr;
    }
    // The depth is at least 1 here, so a stored 0 does not match by accident.
    if (r.depth == r.descriptionDepth) r.descriptionDepth = 0;
    if (r.depth == r.rdfDepth) r.rdfDepth = 0;
    --r.depth;
}

// Takes the text directly inside the property and leaves out that of its children, so the items of
// an array are not in its value. Expat may hand over one text in several pieces, hence the append.
void XMLCALL Text(void* user, const char* text, int length) {
    auto& r = *static_cast<Reader*>(user);
    if (r.open && r.depth == r.openDepth && length > 0)
        r.open->value.append(text, static_cast<size_t>(length));
}

// Entities have no place in metadata and open the parser to expansion.
void XMLCALL RefuseEntity(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                          const XML_Char*, const XML_Char*, const XML_Char*) {
    // XML_FALSE makes the stop final: XML_Parse returns an error, and PdfaCheckXmp reports the
    // packet as unreadable.
    XML_StopParser(static_cast<Reader*>(user)->parser, XML_FALSE);
}

// ---- Judging ------------------------------------------------------------------

enum class Kind { Text, Date, Integer, Conformance };

// One row of the table: the form is compared for each property found in it, the kind only for
// simple values.
struct Known {
    const char* ns;
    const char* name;
    XmpProperty::Form form;
    Kind kind;
};

using F = XmpProperty::Form;

// The properties whose form and value this check knows.
constexpr Known kKnown[] = {
    {kDc, "title", F::LangAlt, Kind::Text},
    {kDc, "description", F::LangAlt, Kind::Text},
    {kDc, "rights", F::LangAlt, Kind::Text},
    {kDc, "creator", F::Seq, Kind::Text},
    {kDc, "date", F::Seq, Kind::Text},
    {kDc, "subject", F::Bag, Kind::Text},
    {kDc, "contributor", F::Bag, Kind::Text},
    {kDc, "publisher", F::Bag, Kind::Text},
    {kDc, "language", F::Bag, Kind::Text},
    {kDc, "relation", F::Bag, Kind::Text},
    {kDc, "type", F::Bag, Kind::Text},
    {kDc, "format", F::Simple, Kind::Text},
    {kDc, "identifier", F::Simple, Kind::Text},
    {kDc, "source", F::Simple, Kind::Text},
    {kDc, "coverage", F::Simple, Kind::Text},
    {kXmp, "CreateDate", F::Simple, Kind::Date},
    {kXmp, "ModifyDate", F::Simple, Kind::Date},
    {kXmp, "MetadataDate", F::Simple, Kind::Date},
    {kXmp, "CreatorTool", F::Simple, Kind::Text},
    {kXmp, "Label", F::Simple, Kind::Text},
    {kXmp, "Nickname", F::Simple, Kind::Text},
    {kXmp, "BaseURL", F::Simple, Kind::Text},
    {kXmp, "Identifier", F::Bag, Kind::Text},
    {kXmp, "Advisory", F::Bag, Kind::Text},
    {kPdf, "Producer", F::Simple, Kind::Text},
    {kPdf, "Keywords", F::Simple, Kind::Text},
    {kPdf, "PDFVersion", F::Simple, Kind::Text},
    {kXmpMM, "DocumentID", F::Simple, Kind::Text},
    {kXmpMM, "InstanceID", F::Simple, Kind::Text},
    {kXmpMM, "VersionID", F::Simple, Kind::Text},
    {kXmpMM, "RenditionClass", F::Simple, Kind::Text},
    {kXmpMM, "RenditionParams", F::Simple, Kind::Text},
    {kXmpMM, "Manager", F::Simple, Kind::Text},
    {kXmpMM, "ManagerVariant", F::Simple, Kind::Text},
    {kXmpMM, "ManageTo", F::Simple, Kind::Text},
    {kXmpMM, "ManageUI", F::Simple, Kind::Text},
    {kXmpRights, "Certificate", F::Simple, Kind::Text},
    {kXmpRights, "WebStatement", F::Simple, Kind::Text},
    {kXmpRights, "Owner", F::Bag, Kind::Text},
    {kXmpRights, "UsageTerms", F::LangAlt, Kind::Text},
    {kPdfaId, "part", F::Simple, Kind::Integer},
    {kPdfaId, "conformance", F::Simple, Kind::Conformance},
    {kPdfaId, "amd", F::Simple, Kind::Text},
    {kPdfaId, "corr", F::Simple, Kind::Text},
    {kPdfaId, "rev", F::Simple, Kind::Integer},
};

// Schemas of the XMP specification PDF/A names as predefined; their
// properties are allowed without an extension schema.
constexpr const char* kPredefined[] = {
    kDc,
    kXmp,
    kPdf,
    kXmpMM,
    kXmpRights,
    kPdfaId,
    "http://ns.adobe.com/xap/1.0/bj/",
    "http://ns.adobe.com/xap/1.0/t/pg/",
    "http://ns.adobe.com/xmp/1.0/DynamicMedia/",
    "http://ns.adobe.com/photoshop/1.0/",
    "http://ns.adobe.com/camera-raw-settings/1.0/",
    "http://ns.adobe.com/tiff/1.0/",
    "http://ns.adobe.com/exif/1.0/",
    "http://ns.adobe.com/exif/1.0/aux/",
    "http://ns.adobe.com/xmp/Identifier/qual/1.0/",
};

// The words are made to fit the sentence "is ..., not ..." that JudgeProperty puts together.
const char* FormName(F form) {
    switch (form) {
        case F::Simple:
            return "a simple value";
        case F::Seq:
            return "an ordered array";
        case F::Bag:
            return "an unordered array";
        case F::Alt:
            return "an alternative array";
        case F::LangAlt:
            return "a language alternative";
        case F::Struct:
            return "a structure";
    }
    return "";
}

// A range that reaches past the end is simply false, so IsDate can ask for digits before it knows
// the length: "2024-1" fails at position 5 with two digits wanted.
bool Digits(const std::string& text, size_t at, size_t count) {
    if (at + count > text.size()) return false;
    for (size_t i = at; i < at + count; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// YYYY[-MM[-DD[Thh:mm[:ss[.s+]]TZD]]], TZD being Z or +hh:mm or -hh:mm.
bool IsDate(const std::string& t) {
    // Each stage makes sure of the length before the next index is read.
    // "2024-05-06T07:08:09.5+01:00" has its seconds at 17, the fraction digit at 20 and the zone
    // at 21, and its size of 27 is 21 + 6.
    if (!Digits(t, 0, 4)) return false;
    if (t.size() == 4) return true;
    if (t[4] != '-' || !Digits(t, 5, 2)) return false;
    if (t.size() == 7) return true;
    if (t[7] != '-' || !Digits(t, 8, 2)) return false;
    if (t.size() == 10) return true;
    // The size test stands before t[13], since the hour's digits prove no more than 13 characters.
    if (t[10] != 'T' || !Digits(t, 11, 2) || t.size() < 16 || t[13] != ':' || !Digits(t, 14, 2))
        return false;
    size_t at = 16;
    if (at < t.size() && t[at] == ':') {
        if (!Digits(t, at + 1, 2)) return false;
        at += 3;
        if (at < t.size() && t[at] == '.') {
            // The period must be followed by at least one digit, so "09." is refused.
            size_t digits = ++at;
            while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
            if (at == digits) return false;
        }
    }
    if (at == t.size()) return true;  // local time, which XMP allows
    if (t[at] == 'Z') return at + 1 == t.size();
    if (t[at] != '+' && t[at] != '-') return false;
    // The zone takes exactly six characters, so nothing may follow it.
    return t.size() == at + 6 && Digits(t, at + 1, 2) && t[at + 3] == ':' && Digits(t, at + 4, 2);
}

bool ValueFits(Kind kind, const std::string& value) {
    switch (kind) {
        case Kind::Text:
            return true;
        case Kind::Date:
            return IsDate(value);
        case Kind::Integer: {
            // Skips one sign. "+2" is tested from position 1, while an empty value and a lone "-"
            // fail because no digit is left.
            size_t start = !value.empty() && (value[0] == '+' || value[0] == '-') ? 1 : 0;
            return value.size() > start && Digits(value, start, value.size() - start);
        }
        case Kind::Conformance:
            return value == "A" || value == "B" || value == "U";
    }
    return false;
}

std::string Shown(const XmpProperty& p) { return "'" + p.name + "' (" + p.ns + ")"; }

using Judged = std::pair<PdfaFinding, PdfaVerdict>;

// Joins a message with its verdict, so the checks here fill both alike. The area is turned into
// the clause for the level.
Judged Finding(const std::string& text, PdfaJudgement judgement, const char* area, long level) {
    PdfaFinding finding;
    finding.text = text;
    PdfaVerdict verdict;
    verdict.judgement = judgement;
    verdict.clause = PdfaClauseAt(area, level);
    verdict.visible = false;
    return {finding, verdict};
}

// PDF/A-1 names the identification schema's prefix, pdfaid, and defines in
// it only part, amd and conformance (corr and rev came with later parts).
bool LevelOne(long level) { return level == 1 || level == 2; }
bool DefinedAtLevel(const Known& k, long level) {
    // Comparing with a std::string compares the characters; two plain pointers would be compared
    // by address.
    return !LevelOne(level) || k.ns != std::string(kPdfaId) ||
           (std::strcmp(k.name, "corr") != 0 && std::strcmp(k.name, "rev") != 0);
}

// Puts out at most one finding on schema, form or value, and in PDF/A-1 possibly one more on the
// prefix. `extended` tells whether the packet holds extension schemas, which turns an unknown
// property from a violation into one not judged.
void JudgeProperty(const XmpProperty& p, bool extended, long level, std::vector<Judged>* out) {
    if (LevelOne(level) && p.ns == kPdfaId && p.prefix != "pdfaid")
        out->push_back(Finding("XMP property " + Shown(p) + " is written with the prefix '" +
                                   p.prefix + "'; the identification schema's prefix is pdfaid.",
                               PdfaJudgement::Violation, kIdentificationArea, level));
    bool knownHere = false;
    for (const Known& k : kKnown)
        knownHere = knownHere || (p.ns == k.ns && p.name == k.name && DefinedAtLevel(k, level));
    // Must come before the table is searched by name: the table holds corr and rev, which PDF/A-1
    // does not define, and would accept them there.
    if (LevelOne(level) && p.ns == kPdfaId && !knownHere) {
        out->push_back(extended ? Finding("XMP property " + Shown(p) + " is not checked.",
                                          PdfaJudgement::NotJudged, kSchemasArea, level)
                                : Finding("XMP property " + Shown(p) +
                                              " is in no schema PDF/A-1 defines, and no "
                                              "extension schema declares it.",
                                          PdfaJudgement::Violation, kSchemasArea, level));
        return;
    }
    for (const Known& k : kKnown) {
        if (p.ns != k.ns || p.name != k.name) continue;
        // The form goes first, since a value can be tested only where the form is a simple one. A
        // dc:title written as plain text is reported as a simple value, not a language
        // alternative.
        if (p.form != k.form)
            out->push_back(Finding("XMP property " + Shown(p) + " is " + FormName(p.form) +
                                       ", not " + FormName(k.form) + ".",
                                   PdfaJudgement::Violation, kSchemasArea, level));
        else if (p.form == F::Simple && !ValueFits(k.kind, p.value))
            out->push_back(Finding("XMP property " + Shown(p) + " has a value of the wrong type.",
                                   PdfaJudgement::Violation, kSchemasArea, level));
        // A property found in the table is settled here, with or without a finding, and must not
        // go on to be called unchecked.
        return;
    }
    bool predefined = false;
    for (const char* ns : kPredefined) predefined = predefined || p.ns == ns;
    if (p.ns == kPdfaExtension) return;  // reported once for the packet
    // Here the table has no row for the property. In a predefined or extended packet it may be
    // allowed but its type is unknown here, so it is not judged; otherwise its namespace is
    // declared nowhere.
    if (predefined || extended)
        out->push_back(Finding("XMP property " + Shown(p) + " is not checked.",
                               PdfaJudgement::NotJudged, kSchemasArea, level));
    else
        out->push_back(Finding("XMP property " + Shown(p) +
                                   " is in no predefined schema, and no extension schema "
                                   "declares it.",
                               PdfaJudgement::Violation, kSchemasArea, level));
}

// The catalog's metadata stream, decoded; false without one.
bool ReadPacket(PDF_Document_S* document, std::string* packet, bool* filtered) {
    // Returns true as soon as there is a metadata stream, even if its content could not be had.
    // The packet is then empty, which the caller reports as unreadable, whereas false means there
    // is nothing to judge.
    long id = PDF_Document_Get_Metadata(document);
    if (id <= 0) return false;
    auto object = static_cast<uint64_t>(id);
    PDF_Stream_Properties_S properties{};
    if (PDF_Document_Get_Stream_Properties(document, object, &properties) < 0) return false;
    *filtered = properties.filterCount > 0;
    // The properties are asked for again after decoding, because dataLength then has to be that of
    // the decoded data. `filtered` keeps what was true of the stream as stored.
    if (*filtered && (PDF_Document_Uncompress_Stream(document, object) < 0 ||
                      PDF_Document_Get_Stream_Properties(document, object, &properties) < 0))
        return true;
    // A packet is text: far below this; a larger stream is not read whole.
    constexpr uint64_t kMaxPacket = 64u << 20;
    if (properties.dataLength > kMaxPacket) return true;
    // The library call below is given no buffer size, so the string must have its full length
    // before the call.
    packet->resize(static_cast<size_t>(properties.dataLength));
    // A failed read may leave part of the buffer filled, so it is emptied and counts as
    // unreadable.
    if (PDF_Document_Get_Stream(document, object,
                                reinterpret_cast<unsigned char*>(packet->data())) < 0)
        packet->clear();
    return true;
}

}  // namespace

// On failure `error` holds the reason, and properties read before the error may already be in the
// list, so the caller should not use them.
bool ReadXmpProperties(const std::string& packet, std::vector<XmpProperty>* properties,
                       std::string* error) {
    std::string text = ToUtf8(packet);
    // The declaration may name the packet's original encoding; the text is UTF-8 now.
    std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
        XML_ParserCreateNS("UTF-8", '|'), XML_ParserFree);
    if (!parser) return *error = "out of memory", false;
    // Lives on the stack, and the parser keeps its address, so it must outlast the XML_Parse call.
    Reader reader{properties, parser.get()};
    XML_SetUserData(parser.get(), &reader);
    // Without this expat leaves the prefix out of the names, and the PDF/A-1 rule on the
    // identification prefix could not be judged.
    XML_SetReturnNSTriplet(parser.get(), XML_TRUE);
    XML_SetElementHandler(parser.get(), Start, End);
    XML_SetCharacterDataHandler(parser.get(), Text);
    XML_SetEntityDeclHandler(parser.get(), RefuseEntity);
    // The packet goes in as one final piece, so an element left open is an error too. PdfaCheckXmp
    // passes at most 64 MiB, and UTF-16 grows by no more than half in UTF-8, so the size fits an
    // int.
    if (XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE) ==
        XML_STATUS_ERROR) {
        *error = XML_ErrorString(XML_GetErrorCode(parser.get()));
        return false;
    }
    return true;
}

std::vector<Judged> PdfaCheckXmp(PDF_Document_S* document, long level) {
    std::vector<Judged> out;
    std::string packet;
    bool filtered = false;
    // A document without a metadata stream gives an empty result here, not a finding.
    if (!ReadPacket(document, &packet, &filtered)) return out;
    // Reported before the packet is read, so it stands even when the content turns out to be
    // unreadable.
    if (filtered)
        out.push_back(Finding("The metadata stream is filtered.", PdfaJudgement::Violation,
                              kStreamArea, level));
    std::vector<XmpProperty> properties;
    std::string error;
    if (packet.empty() || !ReadXmpProperties(packet, &properties, &error)) {
        out.push_back(Finding("The XMP packet cannot be read" +
                                  (error.empty() ? std::string(".") : ": " + error + "."),
                              PdfaJudgement::NotJudged, kStreamArea, level));
        return out;
    }
    bool extended = false;
    // Settled over the whole list first, because an extension schema may come after the properties
    // it declares.
    for (const XmpProperty& p : properties) extended = extended || p.ns == kPdfaExtension;
    if (extended)
        out.push_back(Finding("XMP extension schemas are not checked.", PdfaJudgement::NotJudged,
                              kSchemasArea, level));
    for (const XmpProperty& p : properties) JudgeProperty(p, extended, level, &out);
    return out;
}

}  // namespace paperon::tools
