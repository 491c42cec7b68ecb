// What `paperon jp2 decode` makes of a file's colour: the colour space the
// codec chose with what the codec leaves to its caller (the number of an
// enumerated space it does not know, whether CIELab gives its own
// parameters), the palette, the ICC profile and the channel definitions; and
// the steps that turn the decoded planes into sRGB, grey or either with
// opacity (jp2_view.h).
#pragma once

#include <string>
#include <vector>

#include "jp2/jp2.h"
#include "jp2_colour_boxes.h"
#include "jp2_view.h"

namespace paperon::tools {

struct Jp2Colour {
    long space = 0;  // JP2_COLOURSPACE_*, without the palette's +1
    ColourBox box;   // the chosen colour specification; method 0 when the file has none
    std::vector<jp2view::PaletteColumn> palette;
    std::vector<unsigned char> icc;
    JP2_Lab_Params_S lab{};
    // Per channel, from the channel definitions; empty without them.
    std::vector<jp2view::Role> roles;
    // For a space the codec takes for grey (e-sYCC), the channels in viewing
    // order, read from the file's own definitions (roles then follow it);
    // empty when the codec's order stands.
    std::vector<size_t> order;
    // Why the ICC profile breaks a rule of JP2 profiles, when the codec
    // refused it and it is tried in the colour library all the same.
    std::string brokenProfile;
};

// Reads the colour of an open handle over the file `data`; returns why the
// picture cannot be shown (a colour space that has no conversion to sRGB),
// or "".
std::string ReadJp2Colour(JP2_Decompress_Handle h, const std::vector<unsigned char>& data,
                          Jp2Colour* colour);

// Whether the decoded planes are already what a viewer shows once put in
// a picture: grey or sRGB, no palette, every channel shown in its place.
bool Jp2ColourIsPlain(const Jp2Colour& colour, size_t planes);

// Turns the decoded planes (channel order) into colour planes in sRGB or grey
// followed by at most one opacity plane, all on the first plane's grid.
// Returns an error, or "" with warnings (channels left out, a profile that
// could not be used) appended to *warnings.
std::string ShowJp2Colour(const Jp2Colour& colour, std::vector<jp2view::Plane>* planes,
                          std::vector<std::string>* warnings);

// What a file whose ICC profiles of method 2 break a rule of JP2 profiles
// (so that the codec refuses it) is decoded as: a copy of the file with each
// such colour box naming sRGB or grey instead (the profile's own space; by
// the component count when its header names none), and the chosen broken
// profile, for the colour library to try, when its header names grey or RGB.
struct Jp2BrokenProfile {
    std::vector<unsigned char> file;     // empty: the file is refused
    std::string shownAs;                 // "sRGB" or "grey"
    size_t box = 0;                      // the contents of the first broken colour box
    std::vector<unsigned char> profile;  // its profile, or none
};

// A refused profile of method 3 (any profile) or of another space leaves
// the file refused: its samples are not shown unconverted.
Jp2BrokenProfile Jp2WithoutBrokenProfiles(const std::vector<unsigned char>& data);

// After ReadJp2Colour over the copy: the broken profile takes the place of
// the sRGB or grey it was decoded as, when its box is the chosen one, with
// `why` for the warning of its conversion. Returns whether it did.
bool RestoreBrokenProfile(const Jp2BrokenProfile& broken, const std::string& why,
                          Jp2Colour* colour);

// Why the ICC profile of the file `data` breaks the rules of a JP2 profile,
// as a phrase to follow a refusal for an invalid profile; "" when none is
// found.
std::string Jp2IccProblem(const std::vector<unsigned char>& data);

}  // namespace paperon::tools
