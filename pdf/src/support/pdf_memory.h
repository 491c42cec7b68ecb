// Allocator record: every block of the library comes from the caller's alloc
// callback and goes back through its free callback.
#pragma once

#include <new>

#include "support/pdf_types.h"

struct PDF_Memory_S {
    PDF_Callback_Alloc alloc;
    void* allocUser;
    PDF_Callback_Free free;
    void* freeUser;
    // Requests alloc refused. Callers may recover from one (a repair, a
    // fallback), so the public entries compare this count before and after a
    // call to report -7 for any refusal during it.
    uint64_t refusals;
};

long PDF_Memory_New(PDF_Memory_S** out, PDF_Callback_Alloc alloc, void* allocUser,
                    PDF_Callback_Free free, void* freeUser);
long PDF_Memory_Delete(PDF_Memory_S** memory);
void* PDF_Memory_Alloc(PDF_Memory_S* memory, size_t size);
// Releases *block and clears it; -8 when anything is missing.
long PDF_Memory_Free(PDF_Memory_S* memory, void** block);

template <typename T>
long PDF_Memory_Free(PDF_Memory_S* memory, T** block) {
    if (!block) return PDF_ERR_NOT_RELEASED;
    void* raw = *block;
    long status = PDF_Memory_Free(memory, &raw);
    *block = static_cast<T*>(raw);
    return status;
}
// Grows a block: copies the old bytes, clears the added ones. On failure the old
// block is released and null returned, so callers simply replace their pointer.
void* PDF_Memory_Realloc(PDF_Memory_S* memory, void* oldBlock, size_t oldSize, size_t newSize);

// Typed helpers for the library's own records: value-initialised on creation.
template <typename T>
T* PDF_Memory_New_Record(PDF_Memory_S* memory) {
    void* block = PDF_Memory_Alloc(memory, sizeof(T));
    return block ? new (block) T{} : nullptr;
}

// REQUIRES: `*record` came from PDF_Memory_New_Record<T> on the same allocator.
template <typename T>
long PDF_Memory_Delete_Record(PDF_Memory_S* memory, T** record) {
    if (!record || !*record) return PDF_ERR_NOT_RELEASED;
    (*record)->~T();
    return PDF_Memory_Free(memory, record);
}
