// paperon jp2 encode|decode|transcode ...: the JPEG 2000 codec's two directions,
// and rewriting a coded file without decoding it.
#include "commands.h"

namespace paperon::tools {

int runJp2Transcode(const Arguments& args);  // cmd_jp2_transcode.cpp

int runJp2(const Arguments& args) {
    if (args.empty()) return usageError("jp2", "expected encode, decode or transcode");
    Arguments rest(args.begin() + 1, args.end());
    if (args[0] == "encode") return runJp2Encode(rest);
    if (args[0] == "decode") return runJp2Decode(rest);
    if (args[0] == "transcode") return runJp2Transcode(rest);
    return usageError("jp2", "unknown action " + args[0]);
}

}  // namespace paperon::tools
