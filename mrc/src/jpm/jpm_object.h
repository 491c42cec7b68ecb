// Internals of the object boxes shared with the page and layout boxes.
#pragma once

#include <cstdint>

#include "mrc/boxes.h"

namespace mrc::jpm {

// Object types of an Object Header box.
constexpr unsigned char kObjMask = 0;
constexpr unsigned char kObjImage = 1;
constexpr unsigned char kObjImageAndMask = 2;

// The coder id of an image header's compression type C, 0 for none.
long CoderOfC(unsigned char c);

// The four values s0..s3 of an Object Scale box: stored height = layout
// height * s1 / s0, stored width = layout width * s3 / s2.
long ReadScale(JPM_Box_S* scal, JPM_Memory_S* memory, JPM_Read_Data_S* readData, uint16_t* values);

// How a page lists its layout objects and a layout object its objects: how
// many there are, and child i.
struct ChildList {
    long (*count)(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, uint64_t* count);
    long (*child)(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData, uint64_t i,
                  JPM_Box_S** child);
};

using ColourspaceGetter = long (*)(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                                   long* colourspace);
using CoderFlagsGetter = long (*)(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                                  uint64_t* maskFlags, uint64_t* imageFlags);

// The children's colour spaces joined into one, grey without children:
// bitonal counts as grey, the first colour wins, and sRGB with CIELab cannot
// be combined (-131). *colourspace is set only on success.
long JoinChildColourspaces(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                           const ChildList& children, ColourspaceGetter childColourspace,
                           long* colourspace);

// Adds every child's coder flags to *maskFlags and *imageFlags.
long AddChildCoderFlags(JPM_Box_S* box, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                        const ChildList& children, CoderFlagsGetter childCoderFlags,
                        uint64_t* maskFlags, uint64_t* imageFlags);

}  // namespace mrc::jpm
