// What a session is saved as: 0 a PDF file; any other value image files (the
// session bridge passes 2).
#pragma once

namespace Kelvane::Mobile::App {

enum SaveAs : int { SaveAsPDF = 0, SaveAsImages = 2 };

enum DocumentSessionType : int { NewDocument = 0, EditDocument = 1 };

}  // namespace Kelvane::Mobile::App
