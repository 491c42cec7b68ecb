// paperon jp2 decode: not built yet.
#include "commands.h"

namespace paperon::tools {

int runJp2Decode(const Arguments&) {
    return fail("jp2 decode is not available in this build yet");
}

}  // namespace paperon::tools
