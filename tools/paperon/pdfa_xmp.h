// The PDF/A check of a document's XMP packet as far as it reaches: the
// metadata stream is unfiltered, each property belongs to a predefined schema
// (or an extension schema declares it), and the properties this check knows
// have the form and value type their schema gives. Everything else in the
// packet is reported as not judged.
#pragma once

#include <string>
#include <vector>

#include "pdf/pdf.h"
#include "pdfa_findings.h"

namespace paperon::tools {

// One top-level property of an XMP packet, as written in the RDF.
struct XmpProperty {
    enum class Form { Simple, Seq, Bag, Alt, LangAlt, Struct };
    std::string ns, name, value;  // value: the text of a simple property
    std::string prefix;           // the namespace prefix it is written with
    Form form = Form::Simple;
};

// Reads the top-level properties of `packet` (UTF-8, UTF-16 or UTF-32, told
// by its byte-order mark or encoding declaration). False, with the parser's
// reason in `error`, when the packet is not well-formed XML.
bool ReadXmpProperties(const std::string& packet, std::vector<XmpProperty>* properties,
                       std::string* error);

// The findings of the catalog's XMP packet at `level` (a level code), judged.
// Reads the metadata stream from `document`, whose stream it decodes in place:
// call it on the copy that is checked, before the check rewrites the packet.
std::vector<std::pair<PdfaFinding, PdfaVerdict>> PdfaCheckXmp(PDF_Document_S* document, long level);

}  // namespace paperon::tools
