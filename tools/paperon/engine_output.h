// Writing an engine PDF document to a file without ever leaving a partial
// one (temporary_output.h).
#pragma once

#include <cstdint>
#include <string>

#include "mrc/handles.h"

namespace paperon::tools {

// Exports `document` as `target`; *size is the file's length. kExitOk, or a
// failure already reported (the engine status named).
int ExportEngineDocument(JPM_Handle_PDF_Document_S* document, const std::string& target,
                         uint64_t* size);

}  // namespace paperon::tools
