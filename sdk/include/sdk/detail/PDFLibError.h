// Engine statuses in words for the SDK's exceptions.
#pragma once

#include <string>

namespace Kelvane::Mobile::detail {

// The engine headers' name of `code` ("JPM_ERROR_PDF_GENERAL"), or null for
// a code without one.
const char* engineStatusName(long code);

// "REASON (NAME, engine status N)"; without a reason "NAME, engine status N";
// without a name the status alone.
std::string engineFailure(long code, std::string const& reason);

}  // namespace Kelvane::Mobile::detail
