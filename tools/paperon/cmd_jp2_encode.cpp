// paperon jp2 encode: not built yet.
#include "commands.h"

namespace paperon::tools {

int runJp2Encode(const Arguments&) {
    return fail("jp2 encode is not available in this build yet");
}

}  // namespace paperon::tools
