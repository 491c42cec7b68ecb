// The commands of the paperon host program. Each command lives in its own
// cmd_<name>.cpp and is listed once in the table in main.cpp.
//
// A command receives the arguments after its name, writes its result to
// standard output and returns the process exit code. Errors are one line on
// standard error (see fail() and usageError()).
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "common/Image.h"
#include "imaging/DetectionResult.h"

namespace paperon::tools {

using Arguments = std::vector<std::string>;

enum ExitCode : int { kExitOk = 0, kExitFailure = 1, kExitUsage = 2, kExitNoPage = 3 };

// Prints "paperon: <message>" on standard error and returns kExitFailure.
// Control characters of the message (a file name's newline) are printed as
// escapes, so it stays one line; so are warn()'s and usageError()'s.
int fail(const std::string& message);
// Prints "paperon: warning: <message>" on standard error; the run goes on.
void warn(const std::string& message);
// Prints "paperon <command>: <message>" and the command's usage line; returns kExitUsage.
int usageError(const std::string& command, const std::string& message);
// The line an exception that reached main() is reported with.
std::string ExceptionText(const std::exception& e);

int runInfo(const Arguments& args);
int runDetect(const Arguments& args);
int runStraighten(const Arguments& args);
int runJbig2(const Arguments& args);
int runJp2(const Arguments& args);
int runJp2Encode(const Arguments& args);
int runJp2Decode(const Arguments& args);
int runPdf(const Arguments& args);
int runPdfPages(const Arguments& args);  // `pdf pages`, dispatched by runPdf
int runPdfRewrite(const Arguments& args);
int runPdfAttachments(const Arguments& args);
int runPdfOutline(const Arguments& args);  // `pdf outline`, dispatched by runPdf
int runPdfPdfa(const Arguments& args);     // `pdf pdfa`, dispatched by runPdf
int runMrc(const Arguments& args);
int runJpm(const Arguments& args);
int runLive(const Arguments& args);
int runCompress(const Arguments& args);
int runRecompress(const Arguments& args);
int runRender(const Arguments& args);
int runScan(const Arguments& args);
// The saved documents (cmd_documents.cpp).
int runList(const Arguments& args);
int runRename(const Arguments& args);
int runDelete(const Arguments& args);
// A saved document loaded, edited and saved again (cmd_open.cpp).
int runOpen(const Arguments& args);
// The screens drawn to PNG files (cmd_screens.cpp).
int runScreens(const Arguments& args);

// Pages found in a photograph at the still-photo size, best first, at most
// `count`, with corners in the photo's own pixels and the glare flag set.
std::vector<Kelvane::Mobile::Imaging::DetectionResult> findPages(
    const std::shared_ptr<Kelvane::Mobile::Image>& photo, int count);

}  // namespace paperon::tools
