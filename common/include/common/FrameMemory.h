// How the heap holds page-sized blocks. A page's pixels (tens of megabytes)
// pass through several threads one after the other; the C library would keep
// each freed frame for reuse by the thread that freed it, so the process
// holds more than one page's frames long after the page is done.
#pragma once

namespace Kelvane::Mobile {

// Blocks of a few megabytes and more are mapped on their own and go back to
// the system when freed, from this call on. Idempotent; any thread.
void mapLargeBlocksApart();

// Gives the free pages inside the heap back to the system: called once a
// page is done, so the next page starts from what is still in use.
void releaseFreeHeapPages();

}  // namespace Kelvane::Mobile
