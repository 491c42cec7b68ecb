// The PDF library's statuses as engine statuses: no library code leaves the
// engine untranslated.
#include "mrc/pdf_document.h"

namespace {

struct Range {
    long high;  // first library code of the range (closest to zero)
    long low;   // last library code of the range
    long engine;
    bool shifted;  // engine code moves with the library code (same order)
};

// Library codes from -1 downwards; a code in no row becomes -310.
constexpr Range kRanges[] = {
    {-2, -5, -80, true},  // -2 -80, -3 -81, -4 -82, -5 -83
    {-6, -6, -500, false},     {-7, -7, -72, false},      {-8, -8, -73, false},
    {-9, -9, -71, false},      {-10, -10, -70, false},    {-11, -11, -2, false},
    {-13, -13, -20, false},    {-14, -14, -500, false},   {-15, -15, -27, false},
    {-20, -21, -3, false},     {-22, -22, -4, false},     {-23, -23, -500, false},
    {-24, -24, -306, false},   {-25, -25, -5, false},     {-26, -26, -16, false},
    {-27, -27, -309, false},   {-35, -35, -313, false},   {-36, -36, -500, false},
    {-37, -37, -314, false},   {-38, -38, -315, false},   {-50, -61, -306, false},
    {-70, -78, -306, false},   {-80, -89, -306, false},   {-90, -90, -316, false},
    {-91, -93, -306, false},   {-94, -94, -316, false},   {-95, -95, -4, false},
    {-96, -97, -306, false},   {-100, -100, -306, false}, {-101, -101, -321, false},
    {-102, -102, -322, false}, {-103, -103, -323, false}, {-104, -105, -324, false},
    {-106, -106, -500, false}, {-107, -107, -324, false}, {-108, -108, -500, false},
    {-109, -109, -325, false}, {-110, -110, -326, false}, {-112, -112, -329, false},
    {-113, -113, -327, false}, {-114, -114, -328, false}, {-130, -130, -334, false},
    {-131, -132, -335, false}, {-133, -144, -352, true},  {-200, -200, -306, false},
    {-220, -226, -306, false}, {-240, -245, -370, true},  {-250, -255, -390, true},
    {-260, -261, -380, true},  {-280, -280, -338, false}, {-281, -281, -500, false},
    {-282, -283, -339, false}, {-300, -300, -52, false},  {-301, -302, -51, false},
    {-303, -303, -306, false}, {-304, -305, -330, false}, {-306, -306, -340, false},
};

}  // namespace

extern "C" long JPM_PDF_Handle_Translate_Error(long code) {
    if (code == 0 || code == -1 || code == -99 || code == -500) return code;
    if (code == 10) return 100;
    for (const Range& range : kRanges) {
        if (code > range.high || code < range.low) continue;
        return range.shifted ? range.engine - (range.high - code) : range.engine;
    }
    return JPM_ERROR_PDF_OPEN_TYPE;
}
