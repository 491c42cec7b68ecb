// What every region decoder receives: the handle's memory object and message
// sink and the caller's tolerance bits.
#pragma once

#include "support/message.h"

struct JB2_Render_Context_S {
    JB2_Memory_S* memory;
    JB2_Message_S* sink;
    unsigned long tolerance;  // JB2_TOLERATE_* bits
};
