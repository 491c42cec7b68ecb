// The engine's own reason for a failure about a file's data, told to the
// listener the caller gave for the library document (JPM_PDF_Message_Data_S),
// where the library's own errors go: level 2, the engine's status.
#pragma once

#include "mrc/pdf_document.h"

namespace mrc::pdfdoc {

// Tells `text` (a sentence naming the object or page) with `status` to the
// caller's listener of `pdf`; nothing for a document without one. Returns
// `status`, so a failure can be told and returned at once.
long TellError(PDF_Document_S* pdf, long status, const char* text);

}  // namespace mrc::pdfdoc
