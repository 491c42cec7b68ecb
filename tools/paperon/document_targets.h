// The files a document of a name would take in the documents folder, and
// whether one of them is there already. The list shows one document per name,
// so a name held by a document of any kind is taken.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/KVDocumentManager.h"
#include "common/ResourceManager.h"

namespace paperon::tools {

// (file path, name the list shows) for a PDF, or for the kinds images are
// saved as (one JPEG, one PNG, a series folder).
std::vector<std::pair<std::string, std::string>> documentTargets(
    Kelvane::Mobile::ResourceManager& resources, std::string const& name, bool pdf);

// The first file of any kind that holds the name, or "" when it is free.
std::string fileHoldingName(Kelvane::Mobile::ResourceManager& resources, std::string const& name);

// An empty file (0 bytes: a PDF, JPEG or PNG) that holds the name, or "":
// the list skips such a file, as it holds no document, but it still takes
// the name.
std::string emptyFileHoldingName(Kelvane::Mobile::ResourceManager& resources,
                                 std::string const& name);

// A name given to `command` after `option` (empty for a plain argument) that
// will name a document: refused with a usage error when the rule for given
// names refuses it, else stored in *name in normalisation form C.
int takeGivenName(std::string const& command, std::string const& option, std::string const& given,
                  std::string* name);

// A name under which a document is saved as a PDF (pdf) or as images: an
// extension of the kind saved (".pdf"; ".jpg", ".jpeg", ".png") is dropped,
// as the file gets its own; ".pdf" for images is refused (a usage error), so
// a series folder never looks like a PDF file. A PDF's file always ends in
// ".pdf", so "Photo.png" names a PDF as well as any other text.
int takeSaveName(std::string const& command, std::string const& option, bool pdf,
                 std::string* name);

// The document listed under the given name, else under its normalisation
// form C; null when there is none.
std::shared_ptr<Kelvane::Mobile::App::KVDocument> documentNamed(
    Kelvane::Mobile::App::KVDocumentManager const& manager, std::string const& given);

}  // namespace paperon::tools
