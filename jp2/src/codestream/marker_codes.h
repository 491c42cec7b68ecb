// Marker codes of the codestream, shared by its reader, its writer and the
// transcoder, which rewrites and moves marker segments.
#pragma once

#include <cstdint>

namespace jp2::marker {

enum : uint16_t {
    SOC = 0xFF4F,
    CAP = 0xFF50,
    SIZ = 0xFF51,
    COD = 0xFF52,
    COC = 0xFF53,
    TLM = 0xFF55,
    PLM = 0xFF57,
    PLT = 0xFF58,
    QCD = 0xFF5C,
    QCC = 0xFF5D,
    RGN = 0xFF5E,
    POC = 0xFF5F,
    PPM = 0xFF60,
    PPT = 0xFF61,
    COM = 0xFF64,
    SOT = 0xFF90,
    SOP = 0xFF91,
    SOD = 0xFF93,
    EOC = 0xFFD9
};

}  // namespace jp2::marker
