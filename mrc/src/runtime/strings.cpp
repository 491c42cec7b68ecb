// The engine's growable string: its buffer only ever grows.
#include <cstring>

#include "runtime/memory_helpers.h"
#include "runtime/records.h"

long JPM_String_New(JPM_String_S** string, JPM_Memory_S* memory, const char* text) {
    if (string == nullptr) return 0;
    auto* record = mrc::AllocRecord<JPM_String_S>(memory);
    if (record == nullptr) {
        *string = nullptr;
        return JPM_ERROR_OUT_OF_MEMORY;
    }
    // On a zeroed record a null text allocates nothing and leaves the string without a buffer.
    long status = JPM_String_Set(record, memory, text);
    if (status != 0) {
        // Set can fail here only when no buffer was obtained, so freeing the record is enough.
        mrc::FreeAndClear(memory, &record);
        *string = nullptr;
        return status;
    }
    *string = record;
    return 0;
}

long JPM_String_Set(JPM_String_S* string, JPM_Memory_S* memory, const char* text) {
    if (string == nullptr) return 0;
    // Null empties the string but keeps its buffer for later texts.
    if (text == nullptr) {
        if (string->text != nullptr) string->text[0] = '\0';
        string->length = 0;
        return 0;
    }
    const uint64_t length = std::strlen(text);
    // One byte more for the NUL: 10 characters need 11. The old buffer is freed before the new one
    // is requested, as its text is not needed, so a failure here leaves the string empty.
    if (string->capacity < length + 1) {
        long status = mrc::FreeAndClear(memory, &string->text);
        if (status != 0) {
            string->capacity = string->length = 0;  // the buffer is gone either way
            return status;
        }
        string->text = mrc::AllocArray<char>(memory, length + 1);
        if (string->text == nullptr) {
            string->capacity = 0;
            string->length = 0;
            return JPM_ERROR_OUT_OF_MEMORY;
        }
        string->capacity = length + 1;
    }
    // `text` must not lie in this string's own buffer, as memcpy forbids overlap.
    std::memcpy(string->text, text, length + 1);
    string->length = length;
    return 0;
}

long JPM_String_Delete(JPM_String_S** string, JPM_Memory_S* memory) {
    if (string == nullptr || *string == nullptr) return 0;
    long status = mrc::FreeAndClear(memory, &(*string)->text);
    if (status != 0) return status;
    return mrc::FreeAndClear(memory, string);
}

// An empty string gives null, the same as no string, so callers test only for null.
const char* JPM_String_Get(const JPM_String_S* string) {
    if (string == nullptr || string->text == nullptr || string->text[0] == '\0') return nullptr;
    return string->text;
}

uint64_t JPM_String_Length(const JPM_String_S* string) {
    return string == nullptr ? 0 : string->length;
}
