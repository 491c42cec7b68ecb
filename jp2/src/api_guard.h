// The public boundary's guard: runs the core and turns any exception into a
// status, so that nothing throws past a JP2_* function; a failure's kept
// reason goes to the handle's message callback as the call returns.
#pragma once

#include <new>

#include "jp2/jp2.h"
#include "support/memory.h"
#include "support/message.h"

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

// guarded() for a call on a handle over `memory`: it starts without a reason
// and hands the one its failure kept to the message callback.
template <typename Fn>
long heard(JP2_Memory_S* memory, Fn&& fn) noexcept {
    forgetReason(memory);
    return deliverReason(memory, guarded(fn));
}

// Properties 56 to 58, which every handle takes alike: true when `id` is one.
inline bool setMessageProperty(JP2_Memory_S* memory, long id, JP2_Property_Value value) {
    if (id == JP2_PROP_MESSAGE_CALLBACK) {
        setMessageCallback(memory, reinterpret_cast<JP2_Callback_Message>(value));
        return true;
    }
    if (id == JP2_PROP_MESSAGE_PARAM) {
        setMessageParam(memory, reinterpret_cast<void*>(value));
        return true;
    }
    if (id == JP2_PROP_WARNING_CALLBACK) {
        setWarningCallback(memory, reinterpret_cast<JP2_Callback_Message>(value));
        return true;
    }
    return false;
}

}  // namespace jp2
