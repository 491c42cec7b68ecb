// Lazy parsing of a box header (LBox, TBox, XLBox) and the flags it decides.
#include "boxes/box_record.h"
#include "runtime/memory_helpers.h"
#include "runtime/records.h"

namespace {

// An LBox of 1 is not a length but says that a 64-bit XLBox follows the type.
constexpr uint32_t kExtendedLength = 1;
constexpr uint64_t kHeaderSize = 8;
constexpr uint64_t kExtendedHeaderSize = 16;

// What a header says; committed to the box only when every check passed.
struct ParsedHeader {
    uint32_t type = 0;
    uint64_t contentOffset = 0;
    uint64_t contentLength = 0;  // 0 = open-ended, unless empty
    bool extended = false;
    // Needed beside contentLength because a length of 0 alone cannot tell a box without contents
    // from an open-ended one.
    bool empty = false;
};

long ReadExtendedLength(JPM_Read_Data_S* readData, const JPM_Location_S* location,
                        ParsedHeader* header) {
    uint32_t high = 0;
    uint32_t low = 0;
    // The location points just past LBox and TBox, which is where XLBox begins.
    const uint64_t at = location->offset;
    if (JPM_Read_Data_ULong(readData, &high, at, location->reference) != 4 ||
        JPM_Read_Data_ULong(readData, &low, at + 4, location->reference) != 4)
        return JPM_ERROR_SHORT_READ;
    if (high > 1) return JPM_ERROR_BOX_XLBOX_HIGH;  // 2^33 bytes and more are refused
    const uint64_t length = static_cast<uint64_t>(high) << 32 | low;
    // XLBox counts the 16 header bytes too, so 1 to 15 cannot be valid. A value of 0 passes as
    // open-ended, 16 is an empty box and 50 leaves 34 content bytes.
    if (length >= 1 && length < kExtendedHeaderSize) return JPM_ERROR_BOX_LENGTH;
    header->extended = true;
    header->empty = length == kExtendedHeaderSize;
    header->contentLength = length == 0 ? 0 : length - kExtendedHeaderSize;
    // The contents start after the 8 bytes of XLBox.
    if (!mrc::CheckedAdd(at, 8, &header->contentOffset)) return JPM_ERROR_BOX_STRUCTURE;
    return 0;
}

long ReadHeader(JPM_Read_Data_S* readData, const JPM_Location_S* location, ParsedHeader* header) {
    const uint64_t at = location->offset;
    uint32_t lbox = 0;
    // The stored offset lies just past the 8-byte header, so the fields are found by stepping
    // back. ParseHeader rejects offsets below 8 first, otherwise at - 8 would wrap around.
    if (JPM_Read_Data_ULong(readData, &lbox, at - 8, location->reference) != 4 ||
        JPM_Read_Data_ULong(readData, &header->type, at - 4, location->reference) != 4)
        return JPM_ERROR_SHORT_READ;
    if (lbox >= 2 && lbox < kHeaderSize) return JPM_ERROR_BOX_LBOX;
    if (lbox == kExtendedLength) return ReadExtendedLength(readData, location, header);
    header->empty = lbox == kHeaderSize;
    // LBox includes its own 8 header bytes: 20 means 12 content bytes, 8 an empty box and 0 an
    // open-ended one.
    header->contentLength = lbox == 0 ? 0 : lbox - kHeaderSize;
    header->contentOffset = at;
    return 0;
}

}  // namespace

namespace mrc::boxes {

long ParseHeader(JPM_Box_S* box, JPM_Read_Data_S* readData) {
    // A non-zero type marks a header that is already parsed, which makes repeated calls cheap. A
    // box without a read location has nothing to parse and keeps the fields it was given.
    if (box->type != 0 || box->readLocation == nullptr) return 0;
    if (readData == nullptr) return JPM_ERROR_SHORT_READ;
    if (box->readLocation->offset < kHeaderSize) return 0;  // no header to read
    // Everything is collected in a local first, so a failed read or check leaves the box unparsed
    // and the next call tries again.
    ParsedHeader header;
    if (long status = ReadHeader(readData, box->readLocation, &header)) return status;
    if (long status =
            JPM_Box_Quick_Length_Check(header.type, header.empty ? 1 : 0, header.contentLength))
        return status;
    int superbox = 0;
    int links = 0;
    if (long status = JPM_Box_Check_Super_Box(header.type, &superbox)) return status;
    JPM_Box_Check_Contains_Link(header.type, &links);
    uint64_t end = 0;
    // The sum itself is not kept; the check makes sure that offset plus length fits in 64 bits
    // before both are stored.
    if (!CheckedAdd(header.contentOffset, header.contentLength, &end))
        return JPM_ERROR_BOX_STRUCTURE;

    box->type = header.type;
    // For an extended box this moves the offset 8 bytes on, past XLBox. A second parse would then
    // look for the header in the wrong place, which the type test at the top prevents.
    box->readLocation->offset = header.contentOffset;
    box->readLocation->length = header.contentLength;
    box->extended = header.extended;
    box->empty = header.empty;
    // This copy keeps what the file said, while empty changes once data is set.
    box->emptyInFile = header.empty;
    box->superbox = superbox != 0;
    box->containsLinks = links != 0;
    // An empty box or one that is no superbox has no sub-boxes to find, so its list counts as
    // complete from the start.
    box->allSubBoxesRead = header.empty || !box->superbox;
    box->nextSubBoxOffset = box->superbox ? header.contentOffset : 0;
    return 0;
}

}  // namespace mrc::boxes

using mrc::boxes::ParseHeader;

namespace {

// Parses, then writes `value` (or 0 when parsing failed) to `out`.
template <typename T, typename Get>
long ParsedField(JPM_Box_S* box, JPM_Read_Data_S* readData, T* out, Get get) {
    if (box == nullptr || out == nullptr) return 0;
    // A status of 0 can also mean that there was no header to read; the getter then reports the
    // box's current fields. On failure the caller receives zero or null, never a stale value.
    long status = ParseHeader(box, readData);
    *out = status == 0 ? get(box) : T{};
    return status;
}

}  // namespace

long JPM_Box_Get_Type(JPM_Box_S* box, JPM_Memory_S*, JPM_Read_Data_S* read_data, uint64_t* type) {
    return ParsedField(box, read_data, type, [](const JPM_Box_S* b) { return b->type; });
}

long JPM_Box_Is_Superbox(JPM_Box_S* box, JPM_Memory_S*, JPM_Read_Data_S* read_data, int* flag) {
    return ParsedField(box, read_data, flag,
                       [](const JPM_Box_S* b) { return b->superbox ? 1 : 0; });
}

long JPM_Box_Contains_Links(JPM_Box_S* box, JPM_Memory_S*, JPM_Read_Data_S* read_data, int* flag) {
    return ParsedField(box, read_data, flag,
                       [](const JPM_Box_S* b) { return b->containsLinks ? 1 : 0; });
}

long JPM_Box_Is_Extended(JPM_Box_S* box, JPM_Memory_S*, JPM_Read_Data_S* read_data, int* flag) {
    return ParsedField(box, read_data, flag,
                       [](const JPM_Box_S* b) { return b->extended ? 1 : 0; });
}

long JPM_Box_Contains_Data(JPM_Box_S* box, JPM_Memory_S*, JPM_Read_Data_S* read_data, int* flag) {
    // Follows empty rather than emptyInFile, so the answer turns to 1 after JPM_Box_Set_Data has
    // been used on an empty box.
    return ParsedField(box, read_data, flag, [](const JPM_Box_S* b) { return b->empty ? 0 : 1; });
}

long JPM_Box_Get_Read_Location(JPM_Box_S* box, JPM_Memory_S*, JPM_Read_Data_S* read_data,
                               JPM_Location_S** location) {
    // Hands out the box's own location object, not a copy, so changes made through the pointer
    // change the box.
    return ParsedField(box, read_data, location,
                       [](const JPM_Box_S* b) { return b->readLocation; });
}

long JPM_Box_Set_Checked(JPM_Box_S* box, int flag) {
    // JPM_Box_Set_Data clears this flag again, so it holds only until the next write to the box.
    if (box != nullptr) box->checked = flag != 0;
    return 0;
}

long JPM_Box_Get_Checked(const JPM_Box_S* box, int* flag) {
    if (box != nullptr && flag != nullptr) *flag = box->checked ? 1 : 0;
    return 0;
}

long JPM_Box_Get_Local_Output(const JPM_Box_S* box, int* flag) {
    if (box != nullptr && flag != nullptr) *flag = box->localOutput ? 1 : 0;
    return 0;
}

long JPM_Box_Set_Added_All_Sub_Boxes(JPM_Box_S* box) {
    // ParseHeader assigns the same flag, so a call made before the header is parsed would be
    // overwritten by it.
    if (box != nullptr) box->allSubBoxesRead = true;
    return 0;
}
