/*
 * Finds out how a JP2 picture's samples represent colour and turns its decoded planes into grey or
 * sRGB. ReadJp2Colour gathers what the codec and the file's own boxes say into a Jp2Colour;
 * ShowJp2Colour later applies it to the planes. When the codec rejects an ICC profile,
 * Jp2WithoutBrokenProfiles makes an edited copy of the file, and RestoreBrokenProfile can put the
 * profile back into the colour read from that copy. Problems travel as text, where an empty string
 * means success, and warnings are collected separately.
 */
#include "jp2_decode_colour.h"

#include <algorithm>

#include "jp2_status_text.h"

namespace paperon::tools {
namespace {

using jp2view::Plane;
using jp2view::Role;

// The EnumCS numbers that unshowable lets through. A number added here also needs a case there and
// a way through convert.
enum Enumerated : uint32_t {
    kCmyk = 12,
    kCielab = 14,
    kSrgb = 16,
    kGrey = 17,
    kSycc = 18,
    kEsycc = 24,
};

JP2_Property_Value property(JP2_Decompress_Handle h, long id) {
    // Starts at 0, so a property the codec does not write reads as 0.
    JP2_Property_Value v = 0;
    JP2_Decompress_GetProp(h, id, &v, 0, 0);
    return v;
}

std::string readPalette(JP2_Decompress_Handle h, Jp2Colour* colour) {
    const JP2_Palette_S* p = nullptr;
    if (long s = JP2_Decompress_GetPalette(h, &p); s != 0)
        return "cannot read its palette: " + Jp2StatusText(s);
    if (!p || p->entries == 0 || p->columns == 0) return "the palette is empty";
    for (unsigned c = 0; c < p->columns; ++c) {
        jp2view::PaletteColumn column;
        column.depth = p->depth[c];
        column.isSigned = p->is_signed[c] != 0;
        // Values are copied out column by column, so Jp2Colour does not lean on the codec's own
        // table.
        column.values.assign(p->values[c], p->values[c] + p->entries);
        if (column.depth == 0) return "a palette column has no bits";
        colour->palette.push_back(std::move(column));
    }
    return "";
}

// The colour box the codec chose: the first of the highest precedence, as
// the codec picks it from the same list.
ColourBox chosenBox(JP2_Decompress_Handle h, const std::vector<unsigned char>& data) {
    const std::vector<ColourBox> boxes = ReadColourBoxes(data.data(), data.size());
    uint64_t count = 0;
    const int64_t* entries = nullptr;
    // The two lists are matched by position, so unequal counts make the match meaningless. The
    // default box returned then has method 0, which the rest of the code treats as no stated
    // specification.
    if (JP2_Decompress_GetColorSpec(h, &count, &entries) != 0 || !entries || count == 0 ||
        count != boxes.size())
        return {};
    uint64_t chosen = 0;
    for (uint64_t i = 1; i < count; ++i)
        if (entries[3 * i + 1] > entries[3 * chosen + 1]) chosen = i;
    return boxes[chosen];
}

// An empty result means no definitions, and shownRoles then falls back on defaultRoles. Types 1
// and 2 both count as opacity.
std::vector<Role> channelRoles(JP2_Decompress_Handle h) {
    const JP2_Channel_Def_S* definitions = nullptr;
    uint64_t count = 0;
    std::vector<Role> roles;
    if (JP2_Decompress_GetChannelDefs(h, &definitions, &count) != 0 || !definitions) return roles;
    for (uint64_t c = 0; c < count; ++c) {
        const uint16_t type = definitions[c].type;
        roles.push_back(type == 0                ? Role::kColour
                        : type == 1 || type == 2 ? Role::kOpacity
                                                 : Role::kOther);
    }
    return roles;
}

// Why samples of the chosen specification cannot be shown, or "".
std::string unshowable(const Jp2Colour& c) {
    const unsigned method = c.box.method;
    // No box, or an ICC profile, is not judged here; a profile's fitness shows when convert uses
    // it.
    if (method == 0 || method == 2 || method == 3) return "";
    if (method != 1)
        return "its colour is given by method " + std::to_string(method) +
               " (a vendor's colour space), which cannot be converted to sRGB";
    switch (c.box.enumerated) {
        case kCmyk:
        case kCielab:
        case kSrgb:
        case kGrey:
        case kSycc:
        case kEsycc:
            return "";
        default:
            return "its colour space is " + EnumeratedSpaceName(c.box.enumerated) +
                   ", which cannot be converted to sRGB";
    }
}

// e-sYCC, which the codec takes for grey.
bool isEsycc(const Jp2Colour& c) { return c.box.method == 1 && c.box.enumerated == kEsycc; }

// Whether the samples are in a space other than grey and sRGB.
bool converted(const Jp2Colour& c) {
    return isEsycc(c) || (c.space != JP2_COLOURSPACE_GREY && c.space != JP2_COLOURSPACE_SRGB);
}

// How many channels are colour in the chosen space.
size_t colourCount(const Jp2Colour& c) {
    // Tested before the codec's space, because the codec reports e-sYCC as grey and the switch
    // would answer 1.
    if (isEsycc(c)) return 3;
    switch (c.space) {
        case JP2_COLOURSPACE_GREY:
            return 1;
        case JP2_COLOURSPACE_CMYK:
            return 4;
        case JP2_COLOURSPACE_ICC: {
            // Bytes 16 to 19 of a profile header hold its colour space. A profile too short for
            // them, or of another space, is counted as three colours.
            if (c.icc.size() < 20) return 3;
            const uint32_t space = uint32_t{c.icc[16]} << 24 | uint32_t{c.icc[17]} << 16 |
                                   uint32_t{c.icc[18]} << 8 | c.icc[19];
            if (space == 0x47524159) return 1;  // 'GRAY'
            if (space == 0x434D594B) return 4;  // 'CMYK'
            return 3;
        }
        default:
            return 3;
    }
}

// Without channel definitions: the space's colours (grey and sRGB: grey
// below three channels, else RGB, as a bare codestream is read), then one
// opacity channel, then channels a viewer does not show.
std::vector<Role> defaultRoles(const Jp2Colour& c, size_t planes) {
    // For example, two sRGB or grey planes become grey and opacity, four become RGB and opacity,
    // and five CMYK planes become four colours and opacity.
    const size_t colours = converted(c) ? colourCount(c) : planes >= 3 ? 3 : 1;
    std::vector<Role> roles;
    for (size_t i = 0; i < planes; ++i)
        roles.push_back(i < colours ? Role::kColour : i == colours ? Role::kOpacity : Role::kOther);
    return roles;
}

// The channels' roles; without an opacity channel the first channel of no
// stated role is shown as one, as the peer decoders write it.
std::vector<Role> shownRoles(const Jp2Colour& c, size_t planes) {
    // Stated roles hold only if there is one for each plane. A palette can change the number of
    // planes, and the defaults then take over.
    std::vector<Role> roles = c.roles.size() == planes ? c.roles : defaultRoles(c, planes);
    if (std::find(roles.begin(), roles.end(), Role::kOpacity) == roles.end())
        if (auto other = std::find(roles.begin(), roles.end(), Role::kOther); other != roles.end())
            *other = Role::kOpacity;
    return roles;
}

// Reads planes[1] and planes[2] when the box gives no parameters, so the caller must have made
// sure of three planes, as convert does.
jp2view::LabParameters labParameters(const Jp2Colour& c, const std::vector<Plane>& planes) {
    if (!c.box.labParameters) return jp2view::defaultLab(planes[1].depth, planes[2].depth);
    jp2view::LabParameters lab;
    lab.rl = c.lab.rl, lab.ol = c.lab.ol, lab.ra = c.lab.ra, lab.oa = c.lab.oa;
    lab.rb = c.lab.rb, lab.ob = c.lab.ob, lab.illuminant = c.lab.il;
    return lab;
}

// A bare codestream or an sRGB file of three components whose chroma is
// subsampled holds YCbCr: viewers show it as sYCC.
bool subsampledYcc(const Jp2Colour& c, const std::vector<Plane>& planes) {
    // Method 0 also stands for a box file whose chosen box could not be matched, so that case is
    // treated like a bare codestream.
    const bool bare = c.box.method == 0 && c.palette.empty();
    return (bare || c.space == JP2_COLOURSPACE_SRGB) && jp2view::chromaSubsampled(planes);
}

// Lets convert pass on a conversion's warning and report success in one return. The text is stored
// even when empty, so a reader of the list must expect empty entries.
std::string keepWarning(const std::string& warning, std::vector<std::string>* warnings) {
    warnings->push_back(warning);
    return "";
}

std::string convert(const Jp2Colour& c, std::vector<Plane>* planes,
                    std::vector<std::string>* warnings) {
    // Must come before the switch: such a picture is usually marked sRGB or grey, and the default
    // case would leave its YCbCr samples unconverted.
    if (subsampledYcc(c, *planes)) return keepWarning(jp2view::syccToRgb(planes), warnings);
    switch (c.space) {
        case JP2_COLOURSPACE_SYCC:
            return keepWarning(jp2view::syccToRgb(planes), warnings);
        case JP2_COLOURSPACE_CMYK:
            return jp2view::cmykToRgb(planes);
        case JP2_COLOURSPACE_CIELAB:
            if (planes->size() < 3) return "a CIELab image needs three components";
            return jp2view::cielabToRgb(labParameters(c, *planes), planes);
        case JP2_COLOURSPACE_ICC: {
            // Method 3 allows any profile: its samples are sRGB only by chance.
            const bool unconvertedShown = c.box.method != 3;
            std::string error;
            const std::string warning =
                jp2view::iccToSrgb(c.icc.data(), c.icc.size(), unconvertedShown, planes, &error);
            // A profile put back by RestoreBrokenProfile carries the reason it was refused, which
            // goes in front of whatever the colour library says.
            if (!c.brokenProfile.empty())
                warnings->push_back(
                    c.brokenProfile + "; " +
                    (warning.empty() ? "the colour library reads it all the same" : warning));
            else
                warnings->push_back(warning);
            if (!error.empty() && c.box.method == 3)
                error = "its colour is given by method 3 (any ICC profile): " + error;
            return error;
        }
        default:
            // Grey and sRGB pass unchanged; e-sYCC lands here because the codec reports it as
            // grey.
            return isEsycc(c) ? jp2view::esyccToRgb(planes) : "";
    }
}

// The codec places the channels of a space it does not know as it places
// grey: the first colour, then opacity, then every other component in
// ascending order. Sets the viewing order of those channels (colours by
// association, then opacity, then the rest) and their roles.
void viewingOrder(const std::vector<ChannelDefinition>& defs, size_t components, Jp2Colour* c) {
    // Gives the first definition that fits, or null; `add` skips null, components out of range and
    // ones already listed.
    auto first = [&](auto wanted) -> const ChannelDefinition* {
        for (const ChannelDefinition& d : defs)
            if (wanted(d)) return &d;
        return nullptr;
    };
    // Position i holds the component the codec puts in plane i. Take opacity in component 0 and
    // colours 1, 2, 3 in components 1, 2, 3: the list becomes 1, 0, 2, 3.
    std::vector<size_t> delivered;
    auto add = [&](const ChannelDefinition* d) {
        if (d && d->channel < components &&
            std::find(delivered.begin(), delivered.end(), d->channel) == delivered.end())
            delivered.push_back(d->channel);
    };
    add(first([](const ChannelDefinition& d) { return d.type == 0 && d.association == 1; }));
    for (uint16_t a = 0; a <= 1; ++a)
        add(first([a](const ChannelDefinition& d) {
            return (d.type == 1 || d.type == 2) && d.association == a;
        }));
    for (size_t k = 0; k < components; ++k)
        if (std::find(delivered.begin(), delivered.end(), k) == delivered.end())
            delivered.push_back(k);
    // Sort keys: colour associations 1 to 3 come first, then opacity, then the rest. In the
    // example above the keys are 1, 100, 2, 3, which gives the order 0, 2, 3, 1 with opacity last.
    constexpr unsigned kOpacity = 100, kOther = 1000;
    std::vector<std::pair<unsigned, size_t>> keyed;
    bool opacity = false;
    for (size_t i = 0; i < delivered.size(); ++i) {
        const ChannelDefinition* d =
            first([&](const ChannelDefinition& e) { return e.channel == delivered[i]; });
        unsigned key = kOther;
        if (d && d->type == 0 && d->association >= 1 && d->association <= 3) key = d->association;
        // Only the first opacity channel gets this key; a second one keeps kOther and is sorted
        // behind it.
        if (d && (d->type == 1 || d->type == 2) && !opacity) key = kOpacity, opacity = true;
        keyed.emplace_back(key, i);
    }
    // Stable, so channels sharing a key, such as several of kOther, stay in the codec's order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    c->order.clear();
    c->roles.clear();
    for (const auto& [key, i] : keyed) {
        // Stores the plane's position and not its component number, since ShowJp2Colour indexes
        // the decoded planes with it.
        c->order.push_back(i);
        c->roles.push_back(key < kOpacity    ? Role::kColour
                           : key == kOpacity ? Role::kOpacity
                                             : Role::kOther);
    }
}

}  // namespace

// `data` has to be the same file that `h` decodes, because boxes read from the bytes are matched
// with the codec's list by position. On an error the colour may be only partly filled.
std::string ReadJp2Colour(JP2_Decompress_Handle h, const std::vector<unsigned char>& data,
                          Jp2Colour* colour) {
    const JP2_Property_Value space = property(h, JP2_PROP_COLOURSPACE);
    // The last digit is a flag and the rest is the space: a value of 21 would mean space 20 with a
    // palette.
    colour->space = static_cast<long>(space / 10 * 10);
    if (space % 10 == 1)
        if (std::string error = readPalette(h, colour); !error.empty()) return error;
    if (colour->space == JP2_COLOURSPACE_ICC) {
        unsigned char* profile = nullptr;
        uint64_t length = 0;
        if (long s = JP2_Decompress_GetICC(h, &profile, &length); s != 0)
            return "cannot read its ICC profile: " + Jp2StatusText(s);
        colour->icc.assign(profile, profile + length);
    }
    if (colour->space == JP2_COLOURSPACE_CIELAB) JP2_Decompress_GetLAB(h, &colour->lab);
    // Without a wrapper there are no boxes to read, and the box keeps method 0.
    if (property(h, JP2_PROP_WRAPPER) != 0) colour->box = chosenBox(h, data);
    colour->roles = channelRoles(h);
    const std::vector<ChannelDefinition> defs = ReadChannelDefinitions(data.data(), data.size());
    // Needs the chosen box, so it follows chosenBox. It also replaces the roles set just above,
    // whose order is not the one e-sYCC planes are shown in.
    if (isEsycc(*colour) && colour->palette.empty() && !defs.empty())
        viewingOrder(defs, static_cast<size_t>(property(h, JP2_PROP_COMPONENTS)), colour);
    return unshowable(*colour);
}

// True when the samples can be shown as they are: grey or sRGB, no palette, no channel to drop and
// at most four planes. The box is tested too, because e-sYCC hides behind the codec's grey.
bool Jp2ColourIsPlain(const Jp2Colour& colour, size_t planes) {
    const bool plainSpace =
        colour.space == JP2_COLOURSPACE_GREY || colour.space == JP2_COLOURSPACE_SRGB;
    const bool plainBox = colour.box.method == 0 ||
                          (colour.box.method == 1 &&
                           (colour.box.enumerated == kSrgb || colour.box.enumerated == kGrey));
    const std::vector<Role> roles = shownRoles(colour, planes);
    return plainSpace && plainBox && colour.palette.empty() && jp2view::allShown(roles) &&
           roles.size() == planes && planes <= 4;
}

std::string ShowJp2Colour(const Jp2Colour& colour, std::vector<Plane>* planes,
                          std::vector<std::string>* warnings) {
    // The palette goes first, since it turns indices into the planes that the order, roles and
    // conversion below refer to.
    if (!colour.palette.empty()) jp2view::applyPalette(colour.palette, planes);
    if (!colour.order.empty() && colour.order.size() == planes->size()) {
        std::vector<Plane> ordered;
        // Planes are moved, not copied, which relies on the order naming each position once, as
        // viewingOrder builds it.
        for (size_t i : colour.order) ordered.push_back(std::move((*planes)[i]));
        *planes = std::move(ordered);
    }
    const std::vector<Role> roles = shownRoles(colour, planes->size());
    // From here the planes are those left by keepShown, while `roles` still describes the earlier
    // set and serves just to count colours.
    if (!jp2view::allShown(roles)) warnings->push_back(jp2view::keepShown(roles, planes));
    size_t colours = 0;
    for (Role r : roles) colours += r == Role::kColour ? 1 : 0;
    if (colours == 0) return "it has no colour channel to show";
    // A conversion works on a fixed number of colour planes, so two colour channels in a CMYK file
    // stop here. Grey and sRGB are exempt, as they need no conversion.
    if (converted(colour) && colours != colourCount(colour))
        return "its channel definitions give " + std::to_string(colours) +
               " colour channels where its colour space has " + std::to_string(colourCount(colour));
    if (std::string error = convert(colour, planes, warnings); !error.empty()) return error;
    // Comes last, because convert recognises subsampled chroma from the planes' own sampling.
    return jp2view::onFinestGrid(planes);
}

// The result's file is empty when no profile was refused or when one cannot be replaced. Edits
// overwrite bytes in place, so box lengths and offsets stay the same as in `data`.
Jp2BrokenProfile Jp2WithoutBrokenProfiles(const std::vector<unsigned char>& data) {
    constexpr uint32_t kGreySpace = 0x47524159, kRgbSpace = 0x52474220;  // 'GRAY', 'RGB '
    const size_t components = ReadSampling(data.data(), data.size()).size();
    Jp2BrokenProfile broken;
    std::vector<unsigned char> edited = data;
    for (const ColourBox& b : ReadColourBoxes(data.data(), data.size())) {
        long usable = 0, restricted = 0, channels = 0;
        // Boxes that are not ICC, or whose check does not end in JP2_ERR_ICC, stay as they are.
        if ((b.method != 2 && b.method != 3) ||
            JP2_General_CheckICC(b.profile.data(), b.profile.size(), &usable, &restricted,
                                 &channels) != JP2_ERR_ICC)
            continue;
        const std::vector<unsigned char>& p = b.profile;
        const uint32_t space = p.size() < 20 ? 0
                                             : uint32_t{p[16]} << 24 | uint32_t{p[17]} << 16 |
                                                   uint32_t{p[18]} << 8 | p[19];
        const bool greyOrRgb = space == kGreySpace || space == kRgbSpace;
        // One such box gives up the whole copy: method 3, no known component count, under 4
        // profile bytes to hold EnumCS, or a named space like CMYK that grey or sRGB would
        // misrepresent.
        if (b.method == 3 || p.size() < 4 || components == 0 ||
            (IccSpaceNamed(space) && !greyOrRgb))
            return {};
        // With an unrecognised space the component count decides: one or two mean grey, three or
        // more sRGB.
        const bool grey = space == kGreySpace || (space != kRgbSpace && components < 3);
        // METH 1 with the box's PREC and APPROX; EnumCS over the profile's first bytes.
        edited[b.contents] = 1;
        const uint32_t enumerated = grey ? kGrey : kSrgb;
        // Written with the high byte first after METH, PREC and APPROX: sRGB becomes 00 00 00 10,
        // grey 00 00 00 11.
        for (int i = 0; i < 4; ++i)
            edited[b.contents + 3 + i] = static_cast<unsigned char>(enumerated >> (24 - 8 * i));
        // Every refused box is edited, but the description and offset come from the first one.
        if (!broken.shownAs.empty()) continue;
        broken.shownAs = grey ? "grey" : "sRGB";
        broken.box = b.contents;
        // A profile with an unrecognised space is not kept, so RestoreBrokenProfile will decline
        // it.
        if (greyOrRgb) broken.profile = p;
    }
    if (!broken.shownAs.empty()) broken.file = std::move(edited);
    return broken;
}

// Call it on the colour read from the edited copy. It returns false and changes nothing unless the
// codec chose the very box that was edited first, found by its offset, and there is no palette.
bool RestoreBrokenProfile(const Jp2BrokenProfile& broken, const std::string& why,
                          Jp2Colour* colour) {
    if (broken.profile.empty() || colour->box.method != 1 || colour->box.contents != broken.box ||
        !colour->palette.empty())
        return false;
    colour->brokenProfile = why;
    colour->space = JP2_COLOURSPACE_ICC;
    colour->icc = broken.profile;
    // Method 2 makes convert treat the profile as a restricted one, for which unconverted samples
    // may be shown.
    colour->box.method = 2;
    colour->box.enumerated = 0;
    colour->box.profile = broken.profile;
    return true;
}

// Gives the first broken rule among the file's ICC boxes, in file order, whichever box the codec
// would choose; "" also when there are no such boxes.
std::string Jp2IccProblem(const std::vector<unsigned char>& data) {
    for (const ColourBox& b : ReadColourBoxes(data.data(), data.size())) {
        if (b.method != 2 && b.method != 3) continue;
        if (std::string rule = IccRuleBroken(b.profile); !rule.empty()) return rule;
    }
    return "";
}

}  // namespace paperon::tools
