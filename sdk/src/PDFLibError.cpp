#include <string>

#include "sdk/detail/EngineCallbacks.h"

namespace Kelvane::Mobile::detail {

std::string errorMessage(long code) { return "PDFLib error (" + std::to_string(code) + ")"; }

}  // namespace Kelvane::Mobile::detail
