// Profile stream objects and the header check (being built).
#include "graphics/pdf_icc.h"

long PDF_ICC__Get_Predefined(int32_t, const unsigned char**, uint64_t*, const char**, int32_t*,
                             uint32_t*) {
    return PDF_ERR_ARGUMENT;
}

long PDF_ICC__Create_Object(PDF_Object_S**, PDF_File_S*, const unsigned char*, uint64_t, uint32_t,
                            int32_t, PDF_Object_S*, const PDF_Filter_S*, uint64_t) {
    return PDF_ERR_ARGUMENT;
}

long PDF_ICC__Properties(PDF_Object_S*, uint32_t*, int32_t*, uint64_t*) { return PDF_ERR_ARGUMENT; }

long PDF_ICC__Check_Profile(PDF_Object_S*, int*, int32_t*, uint32_t*) { return PDF_ERR_ARGUMENT; }

int PDF_ICC__Compare(PDF_Object_S*, PDF_Object_S*) { return PDF_ICC_DIFFERENT; }

int PDF_ICC__Compare_To_Predefined(PDF_Object_S*, int32_t) { return PDF_ICC_DIFFERENT; }
