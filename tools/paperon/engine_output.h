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

// The PDF library's messages about an engine document: the last error kept
// for the failure line of a command, and the repairs it told of.
struct EngineMessages {
    // The first error is the cause; a later one may only say what it stopped.
    std::string first, last;
    unsigned long repairs = 0;
    std::string firstRepair;
    JPM_PDF_Message_Data_S data{&EngineMessages::heard, this};
    EngineMessages() = default;
    EngineMessages(const EngineMessages&) = delete;
    EngineMessages& operator=(const EngineMessages&) = delete;
    static long heard(long level, long code, const char* text, void* param);
    // "WHAT: REASON (engine status N)", or without the reason when the
    // library gave none.
    std::string failure(const std::string& what, long status) const;
    // The errors heard, the first and the last ("" when none), as one text.
    std::string reason() const;
};

// An engine PDF document, ended when it goes; `messages` hears the library
// for a handle opened with `start`.
struct EngineDocument {
    EngineMessages messages;
    JPM_Handle_PDF_Document_S* handle = nullptr;
    EngineDocument() = default;
    EngineDocument(const EngineDocument&) = delete;
    EngineDocument& operator=(const EngineDocument&) = delete;
    ~EngineDocument() {
        if (handle != nullptr) JPM_PDF_Document_End(&handle);
    }
    // Opens `input` at open type `open_type` (JPM_PDF_Document_Start_Heard).
    long start(EngineInput* input, long open_type);
};

// Exports `document` as `target`; *size is the file's length. kExitOk, or a
// failure already reported (the engine status named, with the library's or
// the system's reason, and the `source` file it comes from when given).
int ExportEngineDocument(JPM_Handle_PDF_Document_S* document, const std::string& target,
                         uint64_t* size, const EngineMessages* messages = nullptr,
                         const std::string& source = "");

}  // namespace paperon::tools
