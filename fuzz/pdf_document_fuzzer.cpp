// Opens any bytes as a PDF file and reads all the library offers of it
// (pdf_fuzz_walk.h). Bad data must end in a status, never a crash, a leak or
// a hang.
#include "pdf_fuzz_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One repair level per input, chosen by its length: mutations that insert
    // or erase bytes carry an input through every level, and each run costs
    // one walk instead of five. The regression test walks every level.
    const auto level = static_cast<int8_t>(size % 5);
    const auto outcome = paperon::fuzz::pdfWalk(paperon::fuzz::Input{data, size}, level);
    // A block the library kept after its end is a leak LeakSanitizer may not see.
    if (outcome.liveAfterEnd != 0) __builtin_trap();
    return 0;
}
