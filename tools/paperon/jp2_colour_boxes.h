// The colour specification boxes of a JP2 or JPX file's header, and the
// sampling of its components, read from the file's bytes for what the codec
// reports only by kind or not at all: the number of an
// enumerated colour space it does not know, whether a CIELab specification
// gives its own parameters, and the ICC profile of a specification it
// refuses (to say which rule of a JP2 profile it breaks).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace paperon::tools {

struct ColourBox {
    size_t contents = 0;                 // where the box's contents start in the file
    unsigned method = 0;                 // 1 enumerated, 2 restricted ICC, 3 any ICC
    uint32_t enumerated = 0;             // EnumCS, method 1
    bool labParameters = false;          // CIELab (EnumCS 14) with its seven values
    std::vector<unsigned char> profile;  // methods 2 and 3
};

// Every 'colr' box of the JP2 header box, in file order (the order of the
// codec's colour specification list); none for a bare codestream or a file
// whose boxes cannot be walked.
std::vector<ColourBox> ReadColourBoxes(const unsigned char* data, size_t size);

// One channel definition: channel (component) number, type, association.
struct ChannelDefinition {
    uint16_t channel = 0, type = 0, association = 0;
};

// The entries of the JP2 header box's first 'cdef' box; none without one, or
// when it is cut short.
std::vector<ChannelDefinition> ReadChannelDefinitions(const unsigned char* data, size_t size);

// Each component's horizontal and vertical sampling step (XRsiz, YRsiz)
// from the codestream's SIZ marker segment, in component order; none when
// the codestream or its SIZ cannot be found or is cut short.
std::vector<std::array<unsigned, 2>> ReadSampling(const unsigned char* data, size_t size);

// The name of enumerated colour space `enumerated` ("e-sYCC"), or its number.
std::string EnumeratedSpaceName(uint32_t enumerated);

// Whether `space` (a profile header's colour space signature) is one ICC names.
bool IccSpaceNamed(uint32_t space);

// Which rule of the profiles a JP2 or JPX file may carry `profile` breaks,
// in words; "" when it breaks none of them.
std::string IccRuleBroken(const std::vector<unsigned char>& profile);

}  // namespace paperon::tools
