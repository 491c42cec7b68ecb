// The box type table: every type the engine knows, its name, whether it is a
// superbox, whether it points to other boxes, and its length rule. One table
// serves the classification, the length check and the names.
#include <cstring>

#include "boxes/box_record.h"

namespace {

// The functions in this file answer questions about a box type by finding its row in one constant
// table. Each public call takes the type as a 64-bit number, looks the row up through FindRow and
// reads the column it needs. The length check hands the row's rule to LengthAllowed. No state
// changes at run time, so the calls need no set-up and no order. What differs between them is how
// they treat a type that has no row.
enum class LengthRule { kAny, kFileType, kExactly4, kMoreThan20, kExactly18 };

struct BoxTypeRow {
    uint32_t type;
    const char* name;
    bool superbox;
    // Set for boxes whose content refers to other boxes, as opposed to holding them; no row sets
    // both this and superbox.
    bool links;
    LengthRule length;
};

// Packs four characters with the first in the top byte, so "ftyp" becomes 0x66747970. The array
// reference of size 5 admits four characters plus the terminator, which is why short types need
// their padding space: "url" would not compile where "url " does. The casts through unsigned char
// keep a negative char from spreading its sign into the higher bytes.
constexpr uint32_t Code(const char (&text)[5]) {
    return static_cast<uint32_t>(static_cast<unsigned char>(text[0])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 8 |
           static_cast<unsigned char>(text[3]);
}

// Row order does not matter to the lookup, but a type may appear once at most, since FindRow stops
// at the first match.
constexpr BoxTypeRow kBoxTypes[] = {
    {Code("bclr"), "Base Colour box", true, false, LengthRule::kAny},
    {Code("bcvl"), "Base Colour Value box", false, false, LengthRule::kAny},
    {Code("bpcc"), "Bits Per Component box", false, false, LengthRule::kAny},
    {Code("cdef"), "Channel Definition box", false, false, LengthRule::kAny},
    {Code("cmap"), "Component Mapping box", false, false, LengthRule::kAny},
    {Code("colr"), "Colour Specification box", false, false, LengthRule::kAny},
    {Code("cref"), "Cross-Reference box", false, false, LengthRule::kAny},
    {Code("dtbl"), "Data Reference Table box", false, false, LengthRule::kAny},
    {Code("flst"), "Fragment List box", false, true, LengthRule::kAny},
    {Code("free"), "Free box", false, false, LengthRule::kAny},
    {Code("ftbl"), "Fragment Table box", true, false, LengthRule::kAny},
    {Code("ftyp"), "File Type box", false, false, LengthRule::kFileType},
    {Code("ihdr"), "Image Header box", false, false, LengthRule::kAny},
    {Code("jP  "), "JPEG 2000 Signature box", false, false, LengthRule::kExactly4},
    {Code("jp2c"), "Contiguous Codestream box", false, false, LengthRule::kAny},
    {Code("jp2h"), "JP2 Header box", true, false, LengthRule::kAny},
    {Code("jp2i"), "Intellectual Property box", false, false, LengthRule::kAny},
    {Code("lbl "), "Label box", false, false, LengthRule::kAny},
    {Code("lhdr"), "Layout Object Header box", false, false, LengthRule::kAny},
    {Code("lobj"), "Layout Object box", true, false, LengthRule::kAny},
    {Code("mdat"), "Media Data box", false, false, LengthRule::kAny},
    {Code("mhdr"), "Compound Image Header box", false, true, LengthRule::kMoreThan20},
    {Code("objc"), "Object box", true, false, LengthRule::kAny},
    {Code("ohdr"), "Object Header box", false, true, LengthRule::kAny},
    {Code("page"), "Page box", true, false, LengthRule::kAny},
    {Code("pagt"), "Page Table box", false, true, LengthRule::kAny},
    {Code("pclr"), "Palette box", false, false, LengthRule::kAny},
    {Code("pcol"), "Page Collection box", true, false, LengthRule::kAny},
    {Code("phdr"), "Page Header box", false, false, LengthRule::kAny},
    {Code("ppcl"), "Primary Locator box", false, true, LengthRule::kExactly18},
    {Code("res "), "Resolution box", true, false, LengthRule::kAny},
    {Code("resc"), "Capture Resolution box", false, false, LengthRule::kAny},
    {Code("resd"), "Display Resolution box", false, false, LengthRule::kAny},
    {Code("scal"), "Object Scale box", false, false, LengthRule::kAny},
    {Code("sdat"), "Shared Data Entry box", false, false, LengthRule::kAny},
    {Code("sref"), "Shared Data Reference box", false, false, LengthRule::kAny},
    {Code("uinf"), "UUID Info box", true, false, LengthRule::kAny},
    {Code("ulst"), "UUID List box", false, false, LengthRule::kAny},
    {Code("url "), "URL box", false, false, LengthRule::kAny},
    {Code("uuid"), "UUID box", false, false, LengthRule::kAny},
    {Code("xml "), "XML box", false, false, LengthRule::kAny},
    {JPM_BOX_TYPE_ROOT, "Dummy superbox", true, false, LengthRule::kAny},
};

// Compares in 64 bits, so a value above 32 bits matches no row instead of being cut down to a
// known type. The returned pointer refers to the constant table and is not freed.
const BoxTypeRow* FindRow(uint64_t type) {
    for (const BoxTypeRow& row : kBoxTypes)
        if (row.type == type) return &row;
    return nullptr;
}

bool LengthAllowed(LengthRule rule, uint64_t length) {
    switch (rule) {
        case LengthRule::kFileType:
            // Lengths of 8, 12 or 20 pass; 4 is too short and 22 is not a multiple of 4.
            return length >= 8 && length % 4 == 0;
        case LengthRule::kExactly4:
            return length == 4;
        case LengthRule::kMoreThan20:
            return length > 20;
        case LengthRule::kExactly18:
            return length == 18;
        // Leaves the switch and accepts the length. A new rule without a case of its own would end
        // up here too and accept everything.
        case LengthRule::kAny:
            break;
    }
    return true;
}

}  // namespace

long JPM_Box_Check_Super_Box(uint64_t type, int* flag) {
    if (flag == nullptr) return JPM_ERROR_NULL_RESULT;
    const BoxTypeRow* row = FindRow(type);
    *flag = row != nullptr && row->superbox ? 1 : 0;
    // An unknown type is an error here, although *flag has already been set to 0.
    return row == nullptr ? JPM_ERROR_BOX_TYPE : 0;
}

long JPM_Box_Check_Contains_Link(uint64_t type, int* flag) {
    if (flag == nullptr) return JPM_ERROR_NULL_RESULT;
    const BoxTypeRow* row = FindRow(type);
    *flag = row != nullptr && row->links ? 1 : 0;
    // Unlike the superbox check, an unknown type is no error: it counts as a box without links.
    return 0;
}

// A zero length is judged against the rule when empty is nonzero, so an empty signature box is
// refused while an empty free box passes.
long JPM_Box_Quick_Length_Check(uint64_t type, int empty, uint64_t length) {
    if (empty == 0 && length == 0) return 0;  // open-ended: the length is not known
    const BoxTypeRow* row = FindRow(type);
    // Types without a row pass, so unknown boxes are not rejected for their length.
    if (row == nullptr || LengthAllowed(row->length, length)) return 0;
    return JPM_ERROR_BOX_LENGTH;
}

// The buffer must hold at least 26 bytes: the longest names have 25 characters, and the terminator
// is copied with them.
long JPM_Format_Get_Type_String(uint64_t type, char* buffer) {
    if (buffer == nullptr) return 0;
    const BoxTypeRow* row = FindRow(type);
    const char* name = row == nullptr ? "Unknown box" : row->name;
    std::memcpy(buffer, name, std::strlen(name) + 1);
    return 0;
}
