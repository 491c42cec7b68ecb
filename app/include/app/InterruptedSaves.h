// What saves cut short (a killed process) leave in the app's folders, and its
// removal at the start of a later run. Only the app's own temporary names are
// touched:
// - in the documents folder, the hidden staging folders of saves
//   (".saving-XXXXXX", ".replaced-XXXXXX") and the side files that earlier
//   versions wrote beside a document ("NAME.pdf.tmp-PID-N",
//   "NAME.jpg.tmp-XXXXXX");
// - in the caches folder, the side file of the metadata cache
//   ("metaDataCache.txt.tmp-XXXXXX");
// - in its thumbnails folder, thumbnails not yet renamed into place
//   (".NAME_thumb.jpg.part.jpg") and their side files.
#pragma once

#include <string>

namespace Kelvane::Mobile::App {

enum class AppFolder { Documents, Caches, Thumbnails };

// True when `name` (one path component) is a temporary name that saves leave
// in that folder.
bool isInterruptedSaveName(AppFolder folder, std::string const& name);

// Removes those names from the documents folder, the caches folder and its
// thumbnails folder; the number of items removed. REQUIRES: no other process
// saves into these folders meanwhile (the host knows, for instance by a lock
// that all its runs hold): a save in progress would lose its files.
int removeInterruptedSaves(std::string const& documentsFolder, std::string const& cachesFolder);

}  // namespace Kelvane::Mobile::App
