// What the engine commands share: a file handed to the engine through its
// read callback, an engine PDF document ended on every way out, and writing
// one to a file without ever leaving a partial one (temporary_output.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file_reader.h"
#include "mrc/handles.h"

namespace paperon::tools {

// A file handed to the engine through `read`, read where the engine asks.
struct EngineInput {
    FileReader file;
    // Opens `path`: kExitOk, or a failure already reported.
    int load(const std::string& path);
    static uint64_t read(unsigned char* buffer, uint64_t offset, uint64_t length,
                         const char* location, void* param);
};

// An engine PDF document, ended when it goes.
struct EngineDocument {
    JPM_Handle_PDF_Document_S* handle = nullptr;
    EngineDocument() = default;
    EngineDocument(const EngineDocument&) = delete;
    EngineDocument& operator=(const EngineDocument&) = delete;
    ~EngineDocument() {
        if (handle != nullptr) JPM_PDF_Document_End(&handle);
    }
};

// Exports `document` as `target`; *size is the file's length. kExitOk, or a
// failure already reported (the engine status named).
int ExportEngineDocument(JPM_Handle_PDF_Document_S* document, const std::string& target,
                         uint64_t* size);

}  // namespace paperon::tools
