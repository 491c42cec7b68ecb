// The JP2 and JPX boxes the compressor writes around its codestream, and the
// channel-definition check run before coding.
// REQUIRES: a valid compressor handle that passed the parameter check.
#pragma once

#include <cstdint>

#include "compress/compress_handle.h"

// Writes signature, file type, reader requirements (JPX), JP2 header, the
// buffered metadata boxes and the codestream box header from `offset`.
// `codestream_length` 0 writes a codestream box length of 0 (to the end).
// *size is the bytes written so far, also when a write fails.
long JP2_File_Write_Boxes(JP2_Handle_Compress_S* handle, uint64_t* size, uint64_t offset,
                          uint64_t codestream_length);

long JP2_File_Write_File_Type_Box(JP2_Write_Comp_S* output, const JP2_Image_S* image,
                                  const JP2_Comp_Params_S* colour, uint64_t* size, uint64_t offset);

// Patches the pending codestream box length once; nothing otherwise.
long JP2_File_Write_Codestream_Length(JP2_Handle_Compress_S* handle);

// Writes the buffered boxes oldest first from `offset`, releasing each one
// after it is written; the list is empty afterwards unless a write failed.
long JP2_File_Write_Buffered_Meta_Data(JP2_Memory_S* memory, JP2_Buffered_Box_S** list,
                                       uint64_t* size, uint64_t offset, JP2_Write_Comp_S* output);

// After the image is finished: patches the codestream box length (once) and
// appends the buffered metadata boxes at the output's high-water mark, so a
// box set by a setter after finishing follows the end of the codestream.
long JP2_File_Append_Buffered_Boxes(JP2_Handle_Compress_S* handle, uint64_t* size);

// -14 unknown colour space or too few channels, -63 definitions that do not
// describe every channel once; may create default definitions.
long JP2_File_Check_Channel_Defs(JP2_Handle_Compress_S* handle);

// Colour channels of a colour space (0 for an unknown one).
uint64_t JP2_File_Colour_Channels(uint64_t colourspace, uint64_t icc_channels);
