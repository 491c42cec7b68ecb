// The window of one segment's data inside the source: absolute offset and
// length (0xFFFFFFFF while an unknown length is not yet resolved).
#pragma once

#include <cstdint>

#include "support/message.h"

struct JB2_Location_S {
    uint64_t offset;
    uint64_t length;
    uint64_t refCount;
};

long JB2_Location_New(JB2_Location_S** location, JB2_Memory_S* memory, JB2_Message_S* sink);
long JB2_Location_Get(JB2_Location_S* location, uint64_t* offset, uint64_t* length);
long JB2_Location_Set(JB2_Location_S* location, uint64_t offset, uint64_t length);
long JB2_Location_Add_Ref(JB2_Location_S* location);
long JB2_Location_Delete(JB2_Location_S** location, JB2_Memory_S* memory);
