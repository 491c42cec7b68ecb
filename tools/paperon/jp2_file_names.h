// The JPEG 2000 form a coded file takes, chosen by its name: a bare
// codestream (.j2k, .j2c, .jpc) or a boxed JP2 or JPX file (.jp2, .jpx, .jpf).
#pragma once

#include <string>

namespace paperon::tools {

// Sets *wrapper (0 codestream, 1 JP2, 2 JPX) by `target`'s extension when it
// is -1 (not chosen); a chosen one must be a form the extension names, and
// either boxed form may take either boxed name (a JPX file we write lists
// JP2 among its brands). Returns "" or the error line's text.
std::string ChooseJp2Wrapper(const std::string& target, const std::string& command, long* wrapper);

}  // namespace paperon::tools
