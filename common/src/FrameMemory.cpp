#include "common/FrameMemory.h"

#include <cstdlib>  // defines __GLIBC__ on the C library that has the calls below

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Kelvane::Mobile {
namespace {

// Above the engine's many small planes and row buffers, which stay in the
// heap, and below the smallest frame of a photo a page is made from.
constexpr int kLargeBlockBytes = 2 << 20;

}  // namespace

void mapLargeBlocksApart() {
#if defined(__GLIBC__)
    // A fixed threshold also stops the library from raising it to the
    // largest block freed so far, which is what let frames into the heap.
    static const bool applied = mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes) == 1;
    (void)applied;
#endif
}

void releaseFreeHeapPages() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace Kelvane::Mobile
