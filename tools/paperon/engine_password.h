// An encrypted PDF opened by the engine commands (render, recompress) with a
// password given as the pdf commands take it: --password-file FILE (its first
// line), --password P (seen by other users in the process list), else the
// PAPERON_PDF_PASSWORD environment variable, else the empty password.
#pragma once

#include <string>

#include "commands.h"
#include "mrc/handles.h"
#include "pdf_input.h"

namespace paperon::tools {

// The options' lines for a command's --help.
extern const char* const kEnginePasswordHelp;

// When args[*i] is --password or --password-file, takes its value into
// `password`, moves *i past it and returns true; `*problem` says what is
// wrong with the option (a missing value, both options given).
bool TakePasswordOption(const Arguments& args, size_t* i, PdfPassword* password,
                        std::string* problem);

// Decrypts `document` (read from `path`) with the resolved password, or with
// the empty one when none was given; a file that is not encrypted passes.
// kExitOk, or a failure reported on standard error.
int UnlockEngineDocument(JPM_Handle_PDF_Document_S* document, const std::string& path,
                         PdfPassword& password);

}  // namespace paperon::tools
