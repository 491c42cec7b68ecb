// What the engine tests hear reasons through: an engine PDF document's
// listener and a codec's message callback.
#pragma once

#include <string>
#include <vector>

#include "mrc/pdf_document.h"

namespace engine_test {

// The listener's last error, as a command keeps it for its failure line.
struct LastError {
    std::string text;
    long status = 0;
    JPM_PDF_Message_Data_S data{&LastError::Heard, this};
    static long Heard(long level, long code, const char* text, void* param) {
        auto* self = static_cast<LastError*>(param);
        if (level == 2) {
            self->text = text;
            self->status = code;
        }
        return 0;
    }
};

// Every error text heard, from a document's listener (`data`) or from a
// codec (`Codec` as its message callback).
struct HeardTexts {
    std::vector<std::string> heard;
    static void Codec(const char* text, void* param) {
        static_cast<HeardTexts*>(param)->heard.push_back(text);
    }
    JPM_PDF_Message_Data_S data{&HeardTexts::Engine, this};
    static long Engine(long level, long, const char* text, void* param) {
        if (level == 2) static_cast<HeardTexts*>(param)->heard.push_back(text);
        return 0;
    }
    bool Holds(const std::string& words) const {
        for (const std::string& t : heard)
            if (t.find(words) != std::string::npos) return true;
        return false;
    }
};

}  // namespace engine_test
