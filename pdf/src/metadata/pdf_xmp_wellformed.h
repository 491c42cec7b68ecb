// The XML check a packet passes before the XMP toolkit parses it. The toolkit
// writes its parse failures on the process's standard error, where a line
// names neither the file nor the object; a packet it would refuse is refused
// here first, with a reason the library reports in its own messages. The
// packet is prepared as the toolkit prepares it for its XML parser (the same
// Expat, namespaces on), so that both agree on what parses.
#pragma once

#include <string>

#include "support/pdf_types.h"

// The UTF-8 packet as the toolkit hands it to its XML parser: controls other
// than tab, line feed and carriage return, and references to them written
// "&#xN;" or "&#xNN;", become spaces; a byte that starts no UTF-8 sequence is read as Windows-1252.
std::string PdfXmpToolkitText(const std::string& utf8);

// True when the UTF-8 packet parses as the toolkit's XML parser reads it;
// otherwise false, with `reason` saying what is wrong and where ("mismatched
// tag at line 3, column 12") or that memory ran out. The parser's memory
// comes from `memory`.
bool PdfXmpIsWellFormed(const std::string& utf8, PDF_Memory_S* memory, std::string* reason);
