// The contents of a URL box: version, flags and the location text.
#include "runtime/memory_helpers.h"
#include "runtime/records.h"

long JPM_URL_New(JPM_URL_S** url, JPM_Memory_S* memory, const char* text) {
    if (url == nullptr) return 0;
    auto* record = mrc::AllocRecord<JPM_URL_S>(memory);
    if (record == nullptr) {
        *url = nullptr;
        return JPM_ERROR_OUT_OF_MEMORY;
    }
    // Without text no string is made: the location reads as null with length 0 until
    // JPM_URL_Set_Location creates it.
    if (text != nullptr) {
        long status = JPM_String_New(&record->location, memory, text);
        if (status != 0) {
            mrc::FreeAndClear(memory, &record);
            *url = nullptr;
            return status;
        }
    }
    *url = record;
    return 0;
}

// The string goes first; if that fails the URL stays, and the delete can be repeated.
long JPM_URL_Delete(JPM_URL_S** url, JPM_Memory_S* memory) {
    if (url == nullptr || *url == nullptr) return 0;
    long status = JPM_String_Delete(&(*url)->location, memory);
    if (status != 0) return status;
    return mrc::FreeAndClear(memory, url);
}

// Reuses the existing string and its buffer when there is one. The text is copied, so the caller
// keeps its own.
long JPM_URL_Set_Location(JPM_URL_S* url, JPM_Memory_S* memory, const char* text) {
    if (url == nullptr) return 0;
    if (url->location != nullptr) return JPM_String_Set(url->location, memory, text);
    return JPM_String_New(&url->location, memory, text);
}

long JPM_URL_Set_Flag(JPM_URL_S* url, JPM_Memory_S* /*memory*/, uint32_t word) {
    if (url == nullptr) return 0;
    // The top byte is the version and the rest the flags: 0x01000002 gives version 1 and flags 2.
    url->version = static_cast<uint8_t>(word >> 24);
    url->flags = word & 0xFFFFFFu;
    return 0;
}

const char* JPM_URL_Get_Location(const JPM_URL_S* url) {
    return url == nullptr ? nullptr : JPM_String_Get(url->location);
}

// Returns the 24 flag bits alone, not the word given to JPM_URL_Set_Flag.
uint32_t JPM_URL_Get_Flag(const JPM_URL_S* url) { return url == nullptr ? 0 : url->flags; }

uint64_t JPM_URL_Get_Length(const JPM_URL_S* url) {
    return url == nullptr ? 0 : JPM_String_Length(url->location);
}
