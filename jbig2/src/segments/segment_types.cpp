// Segment types: classes and descriptions.
#include <cstring>

#include "segments/segment.h"

namespace {

// Pairs a segment type number with its display text. The texts are string literals, so a returned
// pointer stays valid and must not be freed.
struct TypeInfo {
    unsigned char type;
    const char* text;
};

// The known-type test and the description lookup both scan this table, so a new row changes both.
// The region tests below keep number lists of their own and must be extended separately. Numbers
// in the gaps, such as 5, count as unknown.
constexpr TypeInfo kTypes[] = {
    {0, "Symbol dictionary"},
    {4, "Intermediate text region"},
    {6, "Immediate text region"},
    {7, "Immediate lossless text region"},
    {16, "Pattern dictionary"},
    {20, "Intermediate halftone region"},
    {22, "Immediate halftone region"},
    {23, "Immediate lossless halftone region"},
    {36, "Intermediate generic region"},
    {38, "Immediate generic region"},
    {39, "Immediate lossless generic region"},
    {40, "Intermediate generic refinement region"},
    {42, "Immediate generic refinement region"},
    {43, "Immediate lossless generic refinement region"},
    {48, "Page information"},
    {49, "End of page"},
    {50, "End of stripe"},
    {51, "End of file"},
    {52, "Profiles"},
    {53, "Tables"},
    {62, "Extension"},
};

}  // namespace

int JB2_Segment_Type_Is_Known(unsigned char type) {
    for (const TypeInfo& t : kTypes) {
        if (t.type == type) return 1;
    }
    return 0;
}

int JB2_Segment_Type_Is_Text_Region(unsigned char type) {
    return type == 4 || type == 6 || type == 7;
}

int JB2_Segment_Type_Is_Halftone_Region(unsigned char type) {
    return type == 20 || type == 22 || type == 23;
}

// The refinement types 40, 42 and 43 count as generic regions here too.
int JB2_Segment_Type_Is_Generic_Region(unsigned char type) {
    return type == 36 || type == 38 || type == 39 || type == 40 || type == 42 || type == 43;
}

int JB2_Segment_Type_Is_Region(unsigned char type) {
    return JB2_Segment_Type_Is_Text_Region(type) || JB2_Segment_Type_Is_Halftone_Region(type) ||
           JB2_Segment_Type_Is_Generic_Region(type);
}

const char* JB2_Segment_Type_Description(unsigned char type) {
    for (const TypeInfo& t : kTypes) {
        if (t.type == type) return t.text;
    }
    return "Unknown";
}

// The buffer must hold at least 256 bytes whatever the text: strncpy fills up with zeros to 255
// bytes, then the last byte is set.
long JB2_Segment_Type_Get_Description(unsigned char type, char* buffer) {
    if (!buffer) return JB2_ERROR_NULL_POINTER;
    std::strncpy(buffer, JB2_Segment_Type_Description(type), 255);
    buffer[255] = '\0';
    return JB2_OK;
}
