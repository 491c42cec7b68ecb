// The T.4/T.6 code tables: run-length codes of both colours and the
// two-dimensional mode codes, as {length in bits, code bits, run}. Written as
// bit strings, exactly as the T.4 recommendation prints them, and turned into
// numbers at compile time; the encoder sends them and the decoder builds its
// lookup tables from them, so the two cannot disagree.
#pragma once

#include <cstdint>

namespace mrc::coders {

// Supplies the codes as compile-time constants that the encoder sends by their length and bits. A
// run finds its code by index alone, without a search: runs up to 63 index the table directly, and
// multiples of 64 sit behind them from kMakeUpBase + 1 on. PutSpan combines the two kinds for
// longer runs, while the row coders send the mode and end-of-line codes directly. The check at the
// end stops the build if a table's order no longer matches that indexing.
struct FaxCode {
    // Leading zeros are part of a code, so the number alone does not identify it: white run 2 is
    // 0111 and white run 10 is 00111, both with the value 7 but with lengths 4 and 5.
    uint8_t length;
    // Bits above `length` must be 0, because PutBits ORs the code in below the bits still pending.
    // The longest code here has 13 bits, so with at most 7 pending bits the encoder's 32-bit
    // accumulator needs 20.
    uint16_t code;  // the low `length` bits, sent most significant first
    // PutSpan subtracts this from the run after sending a make-up code, so a wrong value would
    // corrupt the terminating code that follows. Mode and end-of-line codes carry 0, which the
    // encoder does not read.
    uint16_t run;
};

// Index 0..63: terminating codes of runs 0..63; 64..103: make-up codes of
// 64, 128, ..., 2560 (from 1792 on the extended codes both colours share).
inline constexpr int kMakeUpBase = 63;  // make-up code of run m*64 is at kMakeUpBase + m
// 64 terminating codes plus 40 make-up codes, the last at index 63 + 40 = 103. PutSpan reaches
// that index at most: a run of 2623 gives 2623 / 64 = 40 and leaves 63, while 2624 first sheds
// 2560.
inline constexpr int kCodeCount = 104;

namespace detail {

// Turns a string of binary digits into a table entry. The run is taken as given and has no
// connection to the digits, so a string placed beside the wrong run is not noticed here.
constexpr FaxCode Code(const char* bits, uint16_t run) {
    uint8_t length = 0;
    uint16_t code = 0;
    // Each digit shifts the value left and enters at the bottom: 0111 passes through 0, 1, 3 and 7
    // and ends with length 4. A character other than 1 counts as 0, so a mistyped digit still
    // compiles. More than 16 digits would push the leading ones out of `code`.
    for (; bits[length] != '\0'; ++length)
        code = static_cast<uint16_t>((code << 1) | (bits[length] == '1' ? 1 : 0));
    return FaxCode{length, code, run};
}

}  // namespace detail

// A white run of 200 takes 200 / 64 = 3, index 66, which sends 010111 for 192, then index 8, which
// sends 10011. An exact multiple still needs a terminating code: 64 is sent as 11011 followed by
// 00110101. The zero entry also opens a one-dimensional row whose first pixel is black, since such
// rows start with a white run.
inline constexpr FaxCode JPM_Fax_White_Codes[kCodeCount] = {
    detail::Code("00110101", 0),
    detail::Code("000111", 1),
    detail::Code("0111", 2),
    detail::Code("1000", 3),
    detail::Code("1011", 4),
    detail::Code("1100", 5),
    detail::Code("1110", 6),
    detail::Code("1111", 7),
    detail::Code("10011", 8),
    detail::Code("10100", 9),
    detail::Code("00111", 10),
    detail::Code("01000", 11),
    detail::Code("001000", 12),
    detail::Code("000011", 13),
    detail::Code("110100", 14),
    detail::Code("110101", 15),
    detail::Code("101010", 16),
    detail::Code("101011", 17),
    detail::Code("0100111", 18),
    detail::Code("0001100", 19),
    detail::Code("0001000", 20),
    detail::Code("0010111", 21),
    detail::Code("0000011", 22),
    detail::Code("0000100", 23),
    detail::Code("0101000", 24),
    detail::Code("0101011", 25),
    detail::Code("0010011", 26),
    detail::Code("0100100", 27),
    detail::Code("0011000", 28),
    detail::Code("00000010", 29),
    detail::Code("00000011", 30),
    detail::Code("00011010", 31),
    detail::Code("00011011", 32),
    detail::Code("00010010", 33),
    detail::Code("00010011", 34),
    detail::Code("00010100", 35),
    detail::Code("00010101", 36),
    detail::Code("00010110", 37),
    detail::Code("00010111", 38),
    detail::Code("00101000", 39),
    detail::Code("00101001", 40),
    detail::Code("00101010", 41),
    detail::Code("00101011", 42),
    detail::Code("00101100", 43),
    detail::Code("00101101", 44),
    detail::Code("00000100", 45),
    detail::Code("00000101", 46),
    detail::Code("00001010", 47),
    detail::Code("00001011", 48),
    detail::Code("01010010", 49),
    detail::Code("01010011", 50),
    detail::Code("01010100", 51),
    detail::Code("01010101", 52),
    detail::Code("00100100", 53),
    detail::Code("00100101", 54),
    detail::Code("01011000", 55),
    detail::Code("01011001", 56),
    detail::Code("01011010", 57),
    detail::Code("01011011", 58),
    detail::Code("01001010", 59),
    detail::Code("01001011", 60),
    detail::Code("00110010", 61),
    detail::Code("00110011", 62),
    detail::Code("00110100", 63),
    detail::Code("11011", 64),
    detail::Code("10010", 128),
    detail::Code("010111", 192),
    detail::Code("0110111", 256),
    detail::Code("00110110", 320),
    detail::Code("00110111", 384),
    detail::Code("01100100", 448),
    detail::Code("01100101", 512),
    detail::Code("01101000", 576),
    detail::Code("01100111", 640),
    detail::Code("011001100", 704),
    detail::Code("011001101", 768),
    detail::Code("011010010", 832),
    detail::Code("011010011", 896),
    detail::Code("011010100", 960),
    detail::Code("011010101", 1024),
    detail::Code("011010110", 1088),
    detail::Code("011010111", 1152),
    detail::Code("011011000", 1216),
    detail::Code("011011001", 1280),
    detail::Code("011011010", 1344),
    detail::Code("011011011", 1408),
    detail::Code("010011000", 1472),
    detail::Code("010011001", 1536),
    detail::Code("010011010", 1600),
    detail::Code("011000", 1664),
    detail::Code("010011011", 1728),
    detail::Code("00000001000", 1792),
    detail::Code("00000001100", 1856),
    detail::Code("00000001101", 1920),
    detail::Code("000000010010", 1984),
    detail::Code("000000010011", 2048),
    detail::Code("000000010100", 2112),
    detail::Code("000000010101", 2176),
    detail::Code("000000010110", 2240),
    detail::Code("000000010111", 2304),
    detail::Code("000000011100", 2368),
    detail::Code("000000011101", 2432),
    detail::Code("000000011110", 2496),
    detail::Code("000000011111", 2560),
};

// A black run of 2624 is over the 2623 limit, so it sends 000000011111 for 2560, then 0000001111
// for 64, then 0000110111 for 0. The entries from 1792 on, index 91 to 103, repeat the strings of
// the white table, so a change to one of them belongs in both tables.
inline constexpr FaxCode JPM_Fax_Black_Codes[kCodeCount] = {
    detail::Code("0000110111", 0),
    detail::Code("010", 1),
    detail::Code("11", 2),
    detail::Code("10", 3),
    detail::Code("011", 4),
    detail::Code("0011", 5),
    detail::Code("0010", 6),
    detail::Code("00011", 7),
    detail::Code("000101", 8),
    detail::Code("000100", 9),
    detail::Code("0000100", 10),
    detail::Code("0000101", 11),
    detail::Code("0000111", 12),
    detail::Code("00000100", 13),
    detail::Code("00000111", 14),
    detail::Code("000011000", 15),
    detail::Code("0000010111", 16),
    detail::Code("0000011000", 17),
    detail::Code("0000001000", 18),
    detail::Code("00001100111", 19),
    detail::Code("00001101000", 20),
    detail::Code("00001101100", 21),
    detail::Code("00000110111", 22),
    detail::Code("00000101000", 23),
    detail::Code("00000010111", 24),
    detail::Code("00000011000", 25),
    detail::Code("000011001010", 26),
    detail::Code("000011001011", 27),
    detail::Code("000011001100", 28),
    detail::Code("000011001101", 29),
    detail::Code("000001101000", 30),
    detail::Code("000001101001", 31),
    detail::Code("000001101010", 32),
    detail::Code("000001101011", 33),
    detail::Code("000011010010", 34),
    detail::Code("000011010011", 35),
    detail::Code("000011010100", 36),
    detail::Code("000011010101", 37),
    detail::Code("000011010110", 38),
    detail::Code("000011010111", 39),
    detail::Code("000001101100", 40),
    detail::Code("000001101101", 41),
    detail::Code("000011011010", 42),
    detail::Code("000011011011", 43),
    detail::Code("000001010100", 44),
    detail::Code("000001010101", 45),
    detail::Code("000001010110", 46),
    detail::Code("000001010111", 47),
    detail::Code("000001100100", 48),
    detail::Code("000001100101", 49),
    detail::Code("000001010010", 50),
    detail::Code("000001010011", 51),
    detail::Code("000000100100", 52),
    detail::Code("000000110111", 53),
    detail::Code("000000111000", 54),
    detail::Code("000000100111", 55),
    detail::Code("000000101000", 56),
    detail::Code("000001011000", 57),
    detail::Code("000001011001", 58),
    detail::Code("000000101011", 59),
    detail::Code("000000101100", 60),
    detail::Code("000001011010", 61),
    detail::Code("000001100110", 62),
    detail::Code("000001100111", 63),
    detail::Code("0000001111", 64),
    detail::Code("000011001000", 128),
    detail::Code("000011001001", 192),
    detail::Code("000001011011", 256),
    detail::Code("000000110011", 320),
    detail::Code("000000110100", 384),
    detail::Code("000000110101", 448),
    detail::Code("0000001101100", 512),
    detail::Code("0000001101101", 576),
    detail::Code("0000001001010", 640),
    detail::Code("0000001001011", 704),
    detail::Code("0000001001100", 768),
    detail::Code("0000001001101", 832),
    detail::Code("0000001110010", 896),
    detail::Code("0000001110011", 960),
    detail::Code("0000001110100", 1024),
    detail::Code("0000001110101", 1088),
    detail::Code("0000001110110", 1152),
    detail::Code("0000001110111", 1216),
    detail::Code("0000001010010", 1280),
    detail::Code("0000001010011", 1344),
    detail::Code("0000001010100", 1408),
    detail::Code("0000001010101", 1472),
    detail::Code("0000001011010", 1536),
    detail::Code("0000001011011", 1600),
    detail::Code("0000001100100", 1664),
    detail::Code("0000001100101", 1728),
    detail::Code("00000001000", 1792),
    detail::Code("00000001100", 1856),
    detail::Code("00000001101", 1920),
    detail::Code("000000010010", 1984),
    detail::Code("000000010011", 2048),
    detail::Code("000000010100", 2112),
    detail::Code("000000010101", 2176),
    detail::Code("000000010110", 2240),
    detail::Code("000000010111", 2304),
    detail::Code("000000011100", 2368),
    detail::Code("000000011101", 2432),
    detail::Code("000000011110", 2496),
    detail::Code("000000011111", 2560),
};

// Sent when the reference row's run ends before the next change in the coded row (b2 < a1). It
// moves a0 to b2 with no run lengths behind it, and the colour stays the same.
inline constexpr FaxCode JPM_Fax_Pass_Code = detail::Code("0001", 0);
// Sent when a1 and b1 are more than 3 pixels apart and no pass applies; two runs of opposite
// colour must follow it. With a0 = 0 on white, a1 = 10, a2 = 15 and b1 = 20 the output is 001,
// then 00111 for 10 white, then 0011 for 5 black.
inline constexpr FaxCode JPM_Fax_Horz_Code = detail::Code("001", 0);
// VL3, VL2, VL1, V0, VR1, VR2, VR3: index a1 - b1 + 3.
inline constexpr FaxCode JPM_Fax_Vert_Codes[7] = {
    detail::Code("0000010", 0), detail::Code("000010", 0), detail::Code("010", 0),
    detail::Code("1", 0),       detail::Code("011", 0),    detail::Code("000011", 0),
    detail::Code("0000011", 0),
};
// End of line: eleven 0 bits and a 1 bit.
inline constexpr FaxCode JPM_Fax_EOL_Code = detail::Code("000000000001", 0);

namespace detail {
// The encoder indexes the tables by run, so they must stay in run order.
constexpr bool InRunOrder(const FaxCode* table) {
    // Walks the full declared size, so a missing entry is caught too: the array would end in a
    // zeroed element whose run is 0 where 2560 is expected.
    for (int i = 0; i < kCodeCount; ++i) {
        // Index 63 expects run 63, index 64 expects 64, index 66 expects 192 and index 103 expects
        // 2560.
        int run = i <= kMakeUpBase ? i : (i - kMakeUpBase) * 64;
        if (table[i].run != run) return false;
    }
    return true;
}
// Covers the run fields alone. The digits of a code are not checked, so an edited string has to be
// compared with the recommendation by hand.
static_assert(InRunOrder(JPM_Fax_White_Codes) && InRunOrder(JPM_Fax_Black_Codes));
}  // namespace detail

}  // namespace mrc::coders
