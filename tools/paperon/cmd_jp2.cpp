// paperon jp2 encode|decode ...: the JPEG 2000 codec's two directions.
#include "commands.h"

namespace paperon::tools {

int runJp2(const Arguments& args) {
    if (args.empty()) return usageError("jp2", "expected encode or decode");
    Arguments rest(args.begin() + 1, args.end());
    if (args[0] == "encode") return runJp2Encode(rest);
    if (args[0] == "decode") return runJp2Decode(rest);
    return usageError("jp2", "unknown action " + args[0]);
}

}  // namespace paperon::tools
