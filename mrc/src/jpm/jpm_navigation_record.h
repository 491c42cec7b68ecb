// The page object record, shared by navigation and rendering.
#pragma once

#include <cstdint>

#include "mrc/jpm.h"

struct JPM_Page_S {
    JPM_Box_S* page;
    uint64_t number;
    uint64_t layoutCount;
    JPM_Layout_S** layouts;
    JPM_Box_S* collection;
    unsigned char pdfFlags[3];
};

namespace mrc::jpm {

// Quarter turns of a Page Header orientation: OR 2, 3, 4 turn 1, 2, 3 times.
inline long QuarterTurns(uint16_t orientation) {
    return orientation >= 2 && orientation <= 4 ? orientation - 1 : 0;
}

// Page n in document order, the collection listing it and its entry there.
long FindPageEntry(JPM_Page_S* page, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                   JPM_File_S* file, uint64_t n, JPM_Box_S** found, JPM_Box_S** collection,
                   uint64_t* entry);

}  // namespace mrc::jpm
