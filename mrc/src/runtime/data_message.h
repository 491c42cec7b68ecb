// What in a file's data makes a reader call fail, told to the listener the
// caller set on the read wrapper (JPM_Read_Data_Set_Listener).
#pragma once

#include "mrc/mrc.h"

namespace mrc {

// Tells the sentence (printf `format`) with `status` at level 2 to the
// listener of `readData`; nothing for a null wrapper or one without a
// listener. Returns `status`, so a failure is told and returned at once.
long TellData(JPM_Read_Data_S* readData, long status, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// A box type as its four characters, '?' for one that is not printable.
struct TypeText {
    char text[5];
    explicit TypeText(uint64_t type) {
        for (int i = 0; i < 4; ++i) {
            const char c = static_cast<char>((type >> (24 - 8 * i)) & 0xFF);
            text[i] = c >= 32 && c < 127 ? c : '?';
        }
        text[4] = '\0';
    }
};

}  // namespace mrc
