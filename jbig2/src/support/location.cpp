/*
 * Creates, reads, updates and releases a reference-counted pair of offset and length. Holders
 * share one object, so a new window set through one of them is seen by all.
 */
#include "support/location.h"

long JB2_Location_New(JB2_Location_S** location, JB2_Memory_S* memory, JB2_Message_S* sink) {
    if (!location) return JB2_ERROR_INVALID_ARGUMENT;
    *location = nullptr;
    auto* object = static_cast<JB2_Location_S*>(JB2_Memory_Alloc(memory, sizeof(JB2_Location_S)));
    if (!object) {
        JB2_REPORT_ERROR(sink, "Unable to allocate location object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    // The allocator does not clear memory, so each field needs a starting value.
    object->offset = 0;
    object->length = 0;
    object->refCount = 1;
    *location = object;
    return JB2_OK;
}

long JB2_Location_Get(JB2_Location_S* location, uint64_t* offset, uint64_t* length) {
    if (!location) return JB2_ERROR_INVALID_ARGUMENT;
    if (!offset || !length) return JB2_ERROR_NULL_POINTER;
    *offset = location->offset;
    *length = location->length;
    return JB2_OK;
}

long JB2_Location_Set(JB2_Location_S* location, uint64_t offset, uint64_t length) {
    if (!location) return JB2_ERROR_INVALID_ARGUMENT;
    // The pair is stored unchecked; whether it fits the source is for the caller to ensure.
    location->offset = offset;
    location->length = length;
    return JB2_OK;
}

long JB2_Location_Add_Ref(JB2_Location_S* location) {
    if (!location) return JB2_ERROR_INVALID_ARGUMENT;
    ++location->refCount;
    return JB2_OK;
}

long JB2_Location_Delete(JB2_Location_S** location, JB2_Memory_S* memory) {
    if (!location || !*location) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Location_S* object = *location;
    *location = nullptr;
    // The caller's pointer is cleared even when other holders remain, so each reference can be
    // given up once through it.
    if (--object->refCount > 0) return JB2_OK;
    return JB2_Memory_Release(memory, &object);
}
