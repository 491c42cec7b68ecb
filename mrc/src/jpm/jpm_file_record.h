// The file object's record, shared by the files of the file object.
#pragma once

#include <cstdint>

#include "mrc/jpm.h"

struct JPM_File_S {
    JPM_Box_S* root;
    JPM_Box_Links_Local_S* localLinks;    // made on the first link into this file
    JPM_Box_Links_Extern_S* externLinks;  // made on first use
    JPM_Box_S* preview;                   // the codestream held for the preview, or null
    uint64_t references;
    uint64_t outputForm;
    bool followReferences;
    // Nested loads of sub-boxes and of boxes in other files: a chain of
    // pointers through other files would otherwise recurse without bound.
    uint32_t loadDepth;
};

namespace mrc::jpm {

// Loads deeper than this are refused (-96).
constexpr uint32_t kMaxLoadDepth = 100;

}  // namespace mrc::jpm
