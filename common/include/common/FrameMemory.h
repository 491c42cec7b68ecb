// How the heap holds page-sized blocks. A page's pixels (tens of megabytes)
// pass through several threads one after the other; the C library would keep
// each freed frame for reuse by the thread that freed it, so the process
// holds more than one page's frames long after the page is done.
#pragma once

namespace cv {
class MatAllocator;
}

namespace Kelvane::Mobile {

// Gives matrices of at least 2 MiB a mapping of their own, in huge pages
// where the system grants them, unmapped when the matrix goes; smaller ones
// and matrices over caller-owned data go to OpenCV's own allocator.
cv::MatAllocator* frameAllocator();

// Blocks of a few megabytes and more are mapped on their own and go back to
// the system when freed, from this call on; matrices through frameAllocator()
// (not in sanitized builds, whose heap checks every frame). Idempotent; call
// it before other threads make matrices.
void mapLargeBlocksApart();

// Gives the free pages inside the heap back to the system: called once a
// page is done, so the next page starts from what is still in use.
void releaseFreeHeapPages();

}  // namespace Kelvane::Mobile
