// What a session is saved as: 0 a PDF file; any other value image files (the
// session bridge passes 2).
#pragma once

namespace Kelvane::Mobile::App {

enum SaveAs : int { SaveAsPDF = 0, SaveAsImages = 2 };

enum DocumentSessionType : int { NewDocument = 0, EditDocument = 1 };

// How a save takes its name in the documents folder when a document of any
// kind already holds it there. Replace saves over a document of the same kind
// (for a host that asked the user first). Exclusive refuses the save, and
// Numbered takes the first free "name (2)", "name (3)"... (for names the host
// made up, such as the time of a scan). Either way the name is claimed at
// once with the file, so two saves at the same time never take one name. The
// edited document's own file is always saved over.
enum class NameClaim : int { Replace = 0, Exclusive = 1, Numbered = 2 };

}  // namespace Kelvane::Mobile::App
