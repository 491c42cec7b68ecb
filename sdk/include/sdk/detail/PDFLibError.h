// Engine statuses in words for the SDK's exceptions.
#pragma once

#include <string>

namespace Kelvane::Mobile::detail {

// The engine headers' name of `code` ("JPM_ERROR_PDF_GENERAL"), or null for
// a code without one.
const char* engineStatusName(long code);
// What `code` means ("an allocation through the memory context failed"), or
// null for a code without a name.
const char* engineStatusWords(long code);

// As engineStatusName, but the property statuses of a compression handle by
// their own names (-3, -4 mean other things on a PDF document).
const char* compressStatusName(long code);

// "TEXT: NAME, engine status N" for a refusal of the compression handle.
std::string compressFailure(std::string const& text, long code);

// "REASON (NAME, engine status N)"; without a reason the status's meaning
// stands for it; without a name the status alone.
std::string engineFailure(long code, std::string const& reason);

// "TEXT: WHERE: REASON (NAME, engine status N)": the fixed text callers know
// first, then the file or page it is about (left out when empty).
std::string engineFailure(std::string const& text, std::string const& where, long code,
                          std::string const& reason);

}  // namespace Kelvane::Mobile::detail
