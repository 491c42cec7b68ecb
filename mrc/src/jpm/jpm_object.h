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

// Joins the colour space of one more object or layout object into a walk's
// result (which starts at grey): bitonal counts as grey, the first colour
// wins, and sRGB with CIELab cannot be combined (-131).
long JoinColourspace(long* current, long next);

}  // namespace mrc::jpm
