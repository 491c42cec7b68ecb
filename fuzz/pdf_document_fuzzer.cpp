// Opens any bytes as a PDF file at every repair level and reads all the
// library offers of it (pdf_fuzz_walk.h). Bad data must end in a status,
// never a crash, a leak or a hang.
#include "pdf_fuzz_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int8_t level = 0; level <= 4; ++level) {
        const auto outcome = paperon::fuzz::pdfWalk(paperon::fuzz::Input{data, size}, level);
        // A block the library kept after its end is a leak LeakSanitizer may not see.
        if (outcome.liveAfterEnd != 0) __builtin_trap();
    }
    return 0;
}
