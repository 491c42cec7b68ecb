// The bytes of the library's built-in ICC profiles (pdf_icc_profiles_data.cpp,
// written by tools/icc-profiles). Reached through PDF_ICC__Get_Predefined.
#pragma once

#include <cstdint>

// sRGB display profile, ICC 2.1, "sRGB IEC61966-2.1".
extern const unsigned char PdfIccSrgbProfile[];
extern const uint64_t PdfIccSrgbProfileLength;
// Gray display profile with gamma 2.2, ICC 2.2, "Generic Gray".
extern const unsigned char PdfIccGrayProfile[];
extern const uint64_t PdfIccGrayProfileLength;
