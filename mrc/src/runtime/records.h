// The runtime's records. Other layers reach them only through the functions
// of mrc/mrc.h; the definitions are here for the runtime's own files and tests.
#pragma once

#include <cstdint>

#include "mrc/mrc.h"

struct JPM_Memory_S {
    JPM_Callback_Alloc alloc;
    void* allocParam;
    JPM_Callback_Free free;
    void* freeParam;
    uint64_t references;
};

// Invariant: with a buffer, length == strlen(text) and capacity >= length + 1.
struct JPM_String_S {
    char* text;
    uint64_t capacity;  // bytes of the buffer, the NUL included
    uint64_t length;
};

struct JPM_Read_Data_S {
    JPM_Callback_Read callback;
    void* param;
    uint64_t references;
    // The caller's listener for what in the data is wrong, or null.
    JPM_Callback_Data_Message message;
    void* message_param;
};

struct JPM_Write_Data_S {
    JPM_Callback_Write callback;
    void* param;
    uint64_t references;
};

struct JPM_Location_S {
    JPM_Data_Reference_S* reference;  // not owned; null = the main file
    uint64_t offset;
    uint64_t length;  // 0 = to the end of the file
};

struct JPM_URL_S {
    uint8_t version;
    uint32_t flags;  // low 24 bits
    JPM_String_S* location;
};

struct JPM_Data_Reference_S {
    JPM_URL_S* url;
    JPM_Data_Reference_Table_S* table;
    uint16_t index;  // 1-based position in the document's table; 0 = none
};

struct JPM_Data_Reference_Table_S {
    JPM_Data_Reference_S** entries;
    uint16_t count;
    uint32_t capacity;  // wider than count, so that growth past 65535 cannot wrap
};
