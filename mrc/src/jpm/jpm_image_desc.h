// Internals shared by the image description, object and page boxes.
#pragma once

#include <cstdint>

#include "mrc/boxes.h"

namespace mrc::jpm {

// A depth byte of 255 in an 'ihdr' or 'bcvl' box: the depths are in 'bpcc'.
constexpr unsigned char kDepthsInBpcc = 255;

// The signed depth a depth byte stands for; 255 takes byte `component` of
// `bpcc` (-70 when that box or byte is missing).
long SignedDepth(JPM_Box_S* bpcc, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                 unsigned char depthByte, uint64_t component, long* depth);

// The width, height and compression type C of the image header of a 'jp2h'
// box; -106 when it has none.
long ReadImageHeader(JPM_Box_S* jp2h, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                     uint64_t* width, uint64_t* height, unsigned char* c);

// The ICC profile behind offset 3 of a 'colr' box, read into memory of the
// context (released by the caller with JPM_Memory_Free); -18 beyond the
// profile size limit, -72, -70.
long ReadColrProfile(JPM_Box_S* colr, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                     unsigned char** profile, uint64_t* length);

// The profile of a 'colr' box for a decoder: kept in *profile when it is a
// restricted one; else released, and *space set to the colour space it names
// (CIELab, sRGB, otherwise grey).
long TakeColrProfile(JPM_Box_S* colr, JPM_Memory_S* memory, JPM_Read_Data_S* readData,
                     unsigned char** profile, long* space);

// The colour space of a 'jp2h' box, or with `baseColour` of a 'bclr' box
// (whose YCbCr and sYCC values are converted to sRGB), from its 'colr' box;
// greyscale of depth 1 counts as bitonal.
long OwnerColourspace(JPM_Box_S* owner, bool baseColour, JPM_Box_S* colr, JPM_Memory_S* memory,
                      JPM_Read_Data_S* readData, long* space);

}  // namespace mrc::jpm
