// The public boundary's guard: runs the core and turns any exception into a
// status, so that nothing throws past a JP2_* function.
#pragma once

#include <new>

#include "jp2/jp2.h"

namespace jp2 {

template <typename Fn>
long guarded(Fn&& fn) noexcept {
    try {
        return fn();
    } catch (const std::bad_alloc&) {
        return JP2_ERR_MEMORY;
    } catch (...) {
        return JP2_ERR_INTERNAL;
    }
}

}  // namespace jp2
