// The header check every profile passes before the engine uses it. The
// header itself is read and checked by the JPEG 2000 codec's check, the one
// its JP2 and JPX boxes pass; what makes a profile restricted for the engine
// (a display profile may be one, and its tags must be well formed for the
// conversions) is decided here.
#include <jp2/jp2.h>

#include <cstring>

#include "icc/icc_format.h"
#include "icc/icc_parse.h"
#include "mrc/mrc.h"

namespace {

using namespace mrc::icc;

uint32_t Word(uint64_t field) { return static_cast<uint32_t>(field); }

// The codec's record widens every field; the engine's keeps them as stored,
// its attributes in file order.
void CopyHeader(const JP2_ICC_Header_S& from, JPM_ICC_Header_S* to) {
    to->profile_size = Word(from.size);
    to->preferred_cmm = Word(from.cmm);
    to->version = Word(from.version);
    to->device_class = Word(from.device_class);
    to->colour_space = Word(from.colour_space);
    to->connection_space = Word(from.connection_space);
    for (int i = 0; i < 6; ++i) to->creation_date[i] = static_cast<uint16_t>(from.date_time[i]);
    to->file_signature = Word(from.signature);
    to->platform = Word(from.platform);
    to->flags = Word(from.flags);
    to->manufacturer = Word(from.manufacturer);
    to->model = Word(from.model);
    to->attributes[0] = Word(from.attributes[1]);
    to->attributes[1] = Word(from.attributes[0]);
    to->rendering_intent = Word(from.rendering_intent);
    for (int i = 0; i < 3; ++i) to->illuminant[i] = static_cast<int32_t>(Word(from.illuminant[i]));
    to->creator = Word(from.creator);
    std::memcpy(to->bytes_84_to_99, from.reserved, sizeof to->bytes_84_to_99);
}

}  // namespace

long JPM_ICC_Check(JPM_ICC_Header_S* header, const unsigned char* profile, uint64_t length,
                   int display, int* restricted, int* channels) {
    if (restricted != nullptr) *restricted = 0;
    if (channels != nullptr) *channels = 0;
    JP2_ICC_Header_S read = {};
    long count = 0;
    const long status =
        JP2_General_ReadICCHeader(profile, static_cast<size_t>(length), &read, &count);
    // Filled as far as the profile was read, zero where it was not.
    if (header != nullptr) CopyHeader(read, header);
    if (status != 0) return JPM_ERROR_ICC_PROFILE;
    if (channels != nullptr) *channels = static_cast<int>(count);

    const uint32_t deviceClass = Word(read.device_class);
    const bool usableClass =
        deviceClass == kdwInputProfile || (deviceClass == kdwDisplayProfile && display == 0);
    if (!usableClass || (count != 1 && count != 3) || read.connection_space != kdwXYZData) return 0;
    // Tags must lie inside the profile, so its size field bounds them.
    const uint64_t size = read.size;
    if (size < kTagTableStart) return 0;
    TagTable table;
    if (!ReadTagTable(profile, size, &table)) return JPM_ERROR_ICC_PROFILE;
    if (restricted != nullptr && HasRestrictedTags(table, static_cast<int>(count))) *restricted = 1;
    return 0;
}
