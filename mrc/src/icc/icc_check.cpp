// The header check every profile passes before the engine uses it.
#include <cstring>

#include "icc/icc_format.h"
#include "icc/icc_parse.h"
#include "mrc/mrc.h"

namespace {

using namespace mrc::icc;

// Channels of an ICC colour space, 0 for one the engine does not know.
int ChannelsOf(uint32_t space) {
    switch (space) {
        case Signature('G', 'R', 'A', 'Y'):
            return 1;
        case Signature('2', 'C', 'L', 'R'):
            return 2;
        case Signature('R', 'G', 'B', ' '):
        case Signature('C', 'M', 'Y', ' '):
        case Signature('H', 'L', 'S', ' '):
        case Signature('H', 'S', 'V', ' '):
        case Signature('L', 'a', 'b', ' '):
        case Signature('L', 'u', 'v', ' '):
        case Signature('X', 'Y', 'Z', ' '):
        case Signature('Y', 'C', 'b', 'r'):
        case Signature('Y', 'x', 'y', ' '):
        case Signature('3', 'C', 'L', 'R'):
            return 3;
        case Signature('C', 'M', 'Y', 'K'):
        case Signature('4', 'C', 'L', 'R'):
            return 4;
        default:
            break;
    }
    // '5CLR' .. '9CLR', 'ACLR' .. 'FCLR'
    const char digits[] = "56789ABCDEF";
    for (int i = 0; digits[i] != '\0'; ++i)
        if (space == Signature(digits[i], 'C', 'L', 'R')) return 5 + i;
    return 0;
}

void FillHeader(const unsigned char* p, JPM_ICC_Header_S* header) {
    header->profile_size = ReadBE32(p);
    header->preferred_cmm = ReadBE32(p + 4);
    header->version = ReadBE32(p + 8);
    header->device_class = ReadBE32(p + 12);
    header->colour_space = ReadBE32(p + 16);
    header->connection_space = ReadBE32(p + 20);
    for (int i = 0; i < 6; ++i) header->creation_date[i] = ReadBE16(p + 24 + 2 * i);
    header->file_signature = ReadBE32(p + 36);
    header->platform = ReadBE32(p + 40);
    header->flags = ReadBE32(p + 44);
    header->manufacturer = ReadBE32(p + 48);
    header->model = ReadBE32(p + 52);
    header->attributes[0] = ReadBE32(p + 56);
    header->attributes[1] = ReadBE32(p + 60);
    header->rendering_intent = ReadBE32(p + 64);
    for (int i = 0; i < 3; ++i)
        header->illuminant[i] = static_cast<int32_t>(ReadBE32(p + 68 + 4 * i));
    header->creator = ReadBE32(p + 80);
    std::memcpy(header->bytes_84_to_99, p + 84, sizeof header->bytes_84_to_99);
}

}  // namespace

long JPM_ICC_Check(JPM_ICC_Header_S* header, const unsigned char* profile, uint64_t length,
                   int display, int* restricted, int* channels) {
    if (header != nullptr) std::memset(header, 0, sizeof *header);
    if (restricted != nullptr) *restricted = 0;
    if (channels != nullptr) *channels = 0;
    if (profile == nullptr || length < kHeaderSize) return JPM_ERROR_ICC_PROFILE;
    if (header != nullptr) FillHeader(profile, header);
    const uint64_t size = ReadBE32(profile);
    if (size > length) return JPM_ERROR_ICC_PROFILE;
    const int count = ChannelsOf(ReadBE32(profile + 16));
    if (count == 0) return JPM_ERROR_ICC_PROFILE;
    const uint32_t connection = ReadBE32(profile + 20);
    if (connection != kdwXYZData && connection != kdwLabData) return JPM_ERROR_ICC_PROFILE;
    if (ReadBE32(profile + 36) != kdwProfileSignature) return JPM_ERROR_ICC_PROFILE;
    if (channels != nullptr) *channels = count;

    const uint32_t deviceClass = ReadBE32(profile + 12);
    const bool usableClass =
        deviceClass == kdwInputProfile || (deviceClass == kdwDisplayProfile && display == 0);
    if (!usableClass || (count != 1 && count != 3) || connection != kdwXYZData) return 0;
    // Tags must lie inside the profile, so its size field bounds them.
    if (size < kTagTableStart) return 0;
    TagTable table;
    if (!ReadTagTable(profile, size, &table)) return JPM_ERROR_ICC_PROFILE;
    if (restricted != nullptr && HasRestrictedTags(table, count)) *restricted = 1;
    return 0;
}
