// Turns a document name into a file name: the extension appended unless the
// name already ends with it (in any letter case), and each of the characters
// / \ * : < > | replaced by a blank. It does not judge names: callers check
// them with DocumentName.h first.
#pragma once

#include <string>

#include "app/SaveAs.h"

namespace Kelvane::Mobile::App {

class FileExtensionService {
  public:
    virtual ~FileExtensionService() = default;

    // ".pdf" for saveAs 0 and 1, no extension otherwise.
    std::string operator()(std::string name, SaveAs saveAs) const;
    std::string operator()(std::string name, std::string extension) const;

    virtual std::string prepare(std::string name, std::string extension) const;
    static std::string removeInvalidCharacters(std::string name);

    static constexpr const char* kInvalidCharacters = "/\\*:<>|";
};

}  // namespace Kelvane::Mobile::App
