// Translations between the SDK's enumerations and the engine's codes. Each
// table is searched front to back and the first matching entry wins, so an
// engine code shared by two SDK values (sRGB for RGB and RGBA) reads back as
// the earlier one. Nothing here fails: an unknown value gives the default
// named with each function.
#pragma once

#include "sdk/Types.h"

namespace Kelvane::Mobile::detail {

class PDFLibUtil {
  public:
    // Engine PDF/A conformance code; 0 when unknown.
    static long translate(PDFAVersion version);
    static PDFAVersion translateConformance(long code);  // None when unknown

    // Quarter turns taken by the engine's rotation calls; 0 when unknown.
    static long translateToConstant(PageRotation rotation);
    static PageRotation translateRotation(long constant);  // Rotate0 when unknown
    // Thousandths of a degree; 0 when unknown.
    static long translateToDeg(PageRotation rotation);

    // Engine colour-space id; 10 (unset) when unknown.
    static long translate(Colorspace colorspace);
    static Colorspace translateColorspace(long id);  // Unknown when unknown
};

}  // namespace Kelvane::Mobile::detail
