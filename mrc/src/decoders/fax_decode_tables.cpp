// The T.4 codes as prototypes {code as written, length, value}, entered into
// every slot of a lookup table whose low bits are the code reversed (the
// decoder reads least significant bit first).
#include "decoders/fax_decode_tables.h"

#include <array>
#include <cstddef>

#include "coders/fax_tables.h"

namespace mrc::fax {
namespace {

struct Proto {
    uint16_t code;  // most significant bit first, as the standard prints it
    uint8_t length;
    uint16_t value;
};

constexpr Proto FromCode(const coders::FaxCode& c, uint16_t value) {
    return {c.code, c.length, value};
}

// Entries first .. first + N - 1 of a run-length table, valued by their runs.
template <std::size_t First, std::size_t N>
constexpr std::array<Proto, N> Runs(const coders::FaxCode (&table)[coders::kCodeCount]) {
    static_assert(First + N <= coders::kCodeCount);
    std::array<Proto, N> list{};
    for (std::size_t i = 0; i < N; ++i) list[i] = FromCode(table[First + i], table[First + i].run);
    return list;
}

// The encoder's code tables (terminating 0..63, own make-up 64..1728, shared
// make-up 1792..2560) and mode codes; only the decoder's escapes are its own.
constexpr std::size_t kOwnMakeUps = 27;
constexpr std::size_t kSharedMakeUpFirst = coders::kMakeUpBase + 1 + kOwnMakeUps;
constexpr std::size_t kSharedMakeUps = coders::kCodeCount - kSharedMakeUpFirst;

constexpr auto TermW = Runs<0, 64>(coders::JPM_Fax_White_Codes);
constexpr auto MakeUpW = Runs<coders::kMakeUpBase + 1, kOwnMakeUps>(coders::JPM_Fax_White_Codes);
constexpr auto TermB = Runs<0, 64>(coders::JPM_Fax_Black_Codes);
constexpr auto MakeUpB = Runs<coders::kMakeUpBase + 1, kOwnMakeUps>(coders::JPM_Fax_Black_Codes);
constexpr auto MakeUp = Runs<kSharedMakeUpFirst, kSharedMakeUps>(coders::JPM_Fax_White_Codes);

constexpr Proto Pass[] = {FromCode(coders::JPM_Fax_Pass_Code, 0)};
constexpr Proto Horiz[] = {FromCode(coders::JPM_Fax_Horz_Code, 0)};
constexpr Proto V0[] = {FromCode(coders::JPM_Fax_Vert_Codes[3], 0)};
constexpr Proto VR[] = {FromCode(coders::JPM_Fax_Vert_Codes[4], 1),
                        FromCode(coders::JPM_Fax_Vert_Codes[5], 2),
                        FromCode(coders::JPM_Fax_Vert_Codes[6], 3)};
constexpr Proto VL[] = {FromCode(coders::JPM_Fax_Vert_Codes[2], 1),
                        FromCode(coders::JPM_Fax_Vert_Codes[1], 2),
                        FromCode(coders::JPM_Fax_Vert_Codes[0], 3)};
constexpr Proto EOLH[] = {FromCode(coders::JPM_Fax_EOL_Code, 0)};
constexpr Proto ExtV[] = {{0b0000001, 7, 0}};
constexpr Proto EOLV[] = {{0b0000000, 7, 0}};  // the head of an EOL; not consumed here
constexpr Proto ExtH[] = {{0x01, 9, 0}};       // 000000001: uncompressed mode and extensions

constexpr unsigned Reverse(unsigned code, unsigned length) {
    unsigned reversed = 0;
    for (unsigned i = 0; i < length; ++i) reversed |= ((code >> i) & 1u) << (length - 1 - i);
    return reversed;
}

template <std::size_t N>
constexpr void FillTable(std::array<FaxEntry, N>& table, const auto& list, uint8_t state,
                         bool consume = true) {
    for (const Proto& p : list) {
        const unsigned step = 1u << p.length;
        for (unsigned index = Reverse(p.code, p.length); index < N; index += step) {
            // Codes are prefix-free: a slot filled twice stops the compilation.
            if (table[index].state != kInvalid) throw "overlapping fax codes";
            table[index] = {state, consume ? p.length : uint8_t{0}, p.value};
        }
    }
}

constexpr std::array<FaxEntry, 1 << kMainBits> BuildMain() {
    std::array<FaxEntry, 1 << kMainBits> t{};
    FillTable(t, Pass, kPass);
    FillTable(t, Horiz, kHorizontal);
    FillTable(t, V0, kV0);
    FillTable(t, VR, kVR);
    FillTable(t, VL, kVL);
    FillTable(t, ExtV, kExtension);
    FillTable(t, EOLV, kEOL, false);
    return t;
}

template <int Bits>
constexpr std::array<FaxEntry, 1 << Bits> BuildRuns(const auto& makeUp, const auto& term,
                                                    uint8_t makeUpState, uint8_t termState) {
    std::array<FaxEntry, 1 << Bits> t{};
    FillTable(t, makeUp, makeUpState);
    FillTable(t, MakeUp, kSharedMakeUp);
    FillTable(t, term, termState);
    FillTable(t, ExtH, kExtension);
    FillTable(t, EOLH, kEOL, false);
    return t;
}

}  // namespace

constexpr std::array<FaxEntry, 1 << kMainBits> MainTable = BuildMain();
constexpr std::array<FaxEntry, 1 << kWhiteBits> WhiteTable =
    BuildRuns<kWhiteBits>(MakeUpW, TermW, kWhiteMakeUp, kWhiteTerm);
constexpr std::array<FaxEntry, 1 << kBlackBits> BlackTable =
    BuildRuns<kBlackBits>(MakeUpB, TermB, kBlackMakeUp, kBlackTerm);

}  // namespace mrc::fax
