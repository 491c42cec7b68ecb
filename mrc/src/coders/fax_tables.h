// Code tables of the T.4/T.6 encoder: run-length codes of both colours and
// the two-dimensional mode codes, as {length in bits, code bits, run}.
#pragma once

#include <cstdint>

namespace mrc::coders {

struct FaxCode {
    uint8_t length;
    uint16_t code;  // the low `length` bits, sent most significant first
    uint16_t run;
};

// Index 0..63: terminating codes of runs 0..63; 64..103: make-up codes of
// 64, 128, ..., 2560 (from 1792 on the extended codes both colours share).
inline constexpr int kMakeUpBase = 63;  // make-up code of run m*64 is at kMakeUpBase + m
inline constexpr int kCodeCount = 104;
extern const FaxCode JPM_Fax_White_Codes[kCodeCount];
extern const FaxCode JPM_Fax_Black_Codes[kCodeCount];

extern const FaxCode JPM_Fax_Pass_Code;
extern const FaxCode JPM_Fax_Horz_Code;
// VL3, VL2, VL1, V0, VR1, VR2, VR3: index a1 - b1 + 3.
extern const FaxCode JPM_Fax_Vert_Codes[7];
// End of line: eleven 0 bits and a 1 bit.
extern const FaxCode JPM_Fax_EOL_Code;

}  // namespace mrc::coders
