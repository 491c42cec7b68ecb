// Electronic invoices carried in a PDF: the invoice XML read for its profile,
// number and issue date, the embedded file name and conformance level chosen
// from the profile, and the XMP texts that announce the invoice.
//
// The XML is untrusted: it is parsed by Expat with namespaces, no external or
// parameter entities, and any entity declaration ends the parse at once (-252),
// so entity expansion cannot grow the work.
#pragma once

#include "support/pdf_types.h"

// Statuses (pdf/pdf.h): PDF_ERR_INVOICE -251 invalid date, profile or kind;
// PDF_ERR_INVOICE_XML -252 malformed XML or a broken rule.

// Invoice kinds.
enum : int {
    PDF_INVOICE_ZUGFERD_1 = 0,
    PDF_INVOICE_FACTUR_X = 1,
};

inline constexpr size_t kPdfInvoiceFieldSize = 256;

struct PDF_Zugferd_Data_S {
    char guideline[kPdfInvoiceFieldSize];  // profile identifier, NUL-terminated
    char number[kPdfInvoiceFieldSize];
    char issueDate[kPdfInvoiceFieldSize];
    int64_t dateFormat;  // the DateTimeString format attribute; 0 when absent
};

// Parses the whole XML into *data (zeroed first). -500 null arguments or no
// parser; -252 an XML error, a wrong root, a field of 256 bytes or more, a
// mismatched end, or an entity declaration.
long PDF_Zugferd__Parse_Xml(PDF_Memory_S* memory, const unsigned char* xml, size_t length,
                            PDF_Zugferd_Data_S* data);

// 0 when the issue date fits its format: 102 eight digits, 610 six, 0 either;
// -251 otherwise (another format, length or character).
long PdfZugferdCheckDate(const PDF_Zugferd_Data_S* data);

// The profile's level word, kind and embedded file name (static texts).
// -500 null identifier or outputs; -251 shorter than 23 characters or no
// profile matches.
long PDF_Zugferd__Get_XML_File_Embedding_Information(const char* guideline, const char** level,
                                                     int* kind, const char** fileName,
                                                     size_t* fileNameLength);

// The PDF/A extension schema text of the kind (static); the length counts the
// terminating NUL. -500 null text pointer, -251 another kind.
long PDF_Zugferd__Get_Xmp_Extension_Schema(const char** text, size_t* length, int kind);

// The invoice properties of the kind as a NUL-terminated text in a block from
// `memory` that the caller frees; *length excludes the NUL. The file name is
// UTF-8 (encoding 1), UTF-16 (2) or PDFDocEncoding (other values).
// -500 null argument, -251 another kind, -7.
long PDF_Zugferd__Create_Xmp_Data(PDF_Memory_S* memory, const PDF_Zugferd_Data_S* data,
                                  const unsigned char* fileName, size_t fileNameLength,
                                  int encoding, char** text, size_t* length, int kind,
                                  const char* level);

// Writes the three pieces of the kind with the name and level (XML-escaped)
// between them and a NUL. REQUIRES: `buffer` holds PdfZugferdXmpDataSize bytes.
// -500 null argument or empty name, -251 another kind.
long PDF_Zugferd__Copy_XMP_Data(char* buffer, const char* fileName, size_t length,
                                const char* level, int kind);
size_t PdfZugferdXmpDataSize(const char* fileName, size_t length, const char* level, int kind);
