// Page information, region information, halftone and pattern dictionary fields.
#include "segments/field_access.h"
#include "segments/region_fields.h"

// Page information is a fixed record: 4-byte fields at 0, 4, 8 and 12, a flag byte at 16 and a
// 2-byte striping field at 17. The type of v has to match the size of the field at its offset.
long JB2_Segment_Page_Info_Get_Width(JB2_Segment_S* s, uint32_t* v) {
    return JB2_Field_Get(s, JB2_Is_Page_Info(s), 0, v);
}
long JB2_Segment_Page_Info_Get_Height(JB2_Segment_S* s, uint32_t* v) {
    return JB2_Field_Get(s, JB2_Is_Page_Info(s), 4, v);
}
long JB2_Segment_Page_Info_Get_X_Resolution(JB2_Segment_S* s, uint32_t* v) {
    return JB2_Field_Get(s, JB2_Is_Page_Info(s), 8, v);
}
long JB2_Segment_Page_Info_Get_Y_Resolution(JB2_Segment_S* s, uint32_t* v) {
    return JB2_Field_Get(s, JB2_Is_Page_Info(s), 12, v);
}
long JB2_Segment_Page_Info_Get_Flags(JB2_Segment_S* s, unsigned char* v) {
    return JB2_Field_Get(s, JB2_Is_Page_Info(s), 16, v);
}
// The two bytes at 17 and 18 end the record, which gives the 19 bytes that Page_Info_Check
// demands.
long JB2_Segment_Page_Info_Get_Striping(JB2_Segment_S* s, uint16_t* v) {
    return JB2_Field_Get(s, JB2_Is_Page_Info(s), 17, v);
}

// Bit 2 of the page flags is the default pixel, so flags 0x04 give 1. The bit is extracted in
// place whatever the status, so v means something only after JB2_OK.
long JB2_Segment_Page_Info_Get_Default_Pixel_Value(JB2_Segment_S* s, unsigned char* v) {
    long status = JB2_Segment_Page_Info_Get_Flags(s, v);
    if (v) *v = static_cast<unsigned char>((*v >> 2) & 1);
    return status;
}

// Bits 3 and 4 hold the operator, 0 to 3. The value 128 lies outside that range and stands for "no
// single default": it is returned when bit 6 is set or the flags cannot be read. Flags 0x10 give
// 2, flags 0x50 give 128.
long JB2_Segment_Page_Info_Get_Default_Operator(JB2_Segment_S* s, unsigned char* v) {
    unsigned char flags = 0;
    long status = JB2_Segment_Page_Info_Get_Flags(s, &flags);
    if (!v) return JB2_ERROR_INVALID_ARGUMENT;
    *v = 128;
    if (status == JB2_OK && !(flags & 0x40)) *v = static_cast<unsigned char>((flags >> 3) & 3);
    return status;
}

// Zero is refused before anything is stored, in line with Page_Info_Check, which rejects a page
// without width or height.
long JB2_Segment_Page_Info_Set_Width(JB2_Segment_S* s, uint32_t v) {
    return v == 0 ? JB2_ERROR_INVALID_ARGUMENT : JB2_Field_Set(s, JB2_Is_Page_Info(s), 0, v);
}
long JB2_Segment_Page_Info_Set_Height(JB2_Segment_S* s, uint32_t v) {
    return v == 0 ? JB2_ERROR_INVALID_ARGUMENT : JB2_Field_Set(s, JB2_Is_Page_Info(s), 4, v);
}
// Zero is allowed here, unlike for width and height, because a page may leave its resolution
// unknown.
long JB2_Segment_Page_Info_Set_X_Resolution(JB2_Segment_S* s, uint32_t v) {
    return JB2_Field_Set(s, JB2_Is_Page_Info(s), 8, v);
}
long JB2_Segment_Page_Info_Set_Y_Resolution(JB2_Segment_S* s, uint32_t v) {
    return JB2_Field_Set(s, JB2_Is_Page_Info(s), 12, v);
}
long JB2_Segment_Page_Info_Set_Flags(JB2_Segment_S* s, unsigned char v) {
    return JB2_Field_Set(s, JB2_Is_Page_Info(s), 16, v);
}
long JB2_Segment_Page_Info_Set_Striping(JB2_Segment_S* s, uint16_t v) {
    return JB2_Field_Set(s, JB2_Is_Page_Info(s), 17, v);
}

// Tests the exact record length before reading the fields. Only zero sizes are refused, so a
// height of 0xFFFFFFFF, which JBIG2 uses for a page of unknown height, passes.
long JB2_Segment_Page_Info_Check(JB2_Segment_S* s, JB2_Message_S* sink) {
    if (!JB2_Is_Page_Info(s)) return JB2_ERROR_INVALID_ARGUMENT;
    if (JB2_Segment_Get_Data_Length(s) != 19) return JB2_ERROR_INVALID_DATA;
    uint32_t width = 0, height = 0;
    long status = JB2_Segment_Page_Info_Get_Width(s, &width);
    if (status == JB2_OK) status = JB2_Segment_Page_Info_Get_Height(s, &height);
    if (status != JB2_OK) return status;
    if (width == 0) {
        JB2_REPORT_ERROR(sink, "Width must be larger than 0!");
        return JB2_ERROR_INVALID_DATA;
    }
    if (height == 0) {
        JB2_REPORT_ERROR(sink, "Height must be larger than 0!");
        return JB2_ERROR_INVALID_DATA;
    }
    return JB2_OK;
}

// The region header repeats the page layout up to byte 16, but bytes 8 to 15 hold the position on
// the page instead of resolutions. Fields that belong to one region type start at 17.
long JB2_Segment_Region_Get_Width(JB2_Segment_S* s, uint32_t* v) {
    return JB2_Field_Get(s, JB2_Is_Region(s), 0, v);
}
long JB2_Segment_Region_Get_Height(JB2_Segment_S* s, uint32_t* v) {
    return JB2_Field_Get(s, JB2_Is_Region(s), 4, v);
}
long JB2_Segment_Region_Get_X_Location(JB2_Segment_S* s, uint32_t* v) {
    return JB2_Field_Get(s, JB2_Is_Region(s), 8, v);
}
long JB2_Segment_Region_Get_Y_Location(JB2_Segment_S* s, uint32_t* v) {
    return JB2_Field_Get(s, JB2_Is_Region(s), 12, v);
}
long JB2_Segment_Region_Get_Flags(JB2_Segment_S* s, unsigned char* v) {
    return JB2_Field_Get(s, JB2_Is_Region(s), 16, v);
}
long JB2_Segment_Region_Set_Width(JB2_Segment_S* s, uint32_t v) {
    return v == 0 ? JB2_ERROR_INVALID_ARGUMENT : JB2_Field_Set(s, JB2_Is_Region(s), 0, v);
}
long JB2_Segment_Region_Set_Height(JB2_Segment_S* s, uint32_t v) {
    return v == 0 ? JB2_ERROR_INVALID_ARGUMENT : JB2_Field_Set(s, JB2_Is_Region(s), 4, v);
}
long JB2_Segment_Region_Set_X_Location(JB2_Segment_S* s, uint32_t v) {
    return JB2_Field_Set(s, JB2_Is_Region(s), 8, v);
}
long JB2_Segment_Region_Set_Y_Location(JB2_Segment_S* s, uint32_t v) {
    return JB2_Field_Set(s, JB2_Is_Region(s), 12, v);
}
long JB2_Segment_Region_Set_Flags(JB2_Segment_S* s, unsigned char v) {
    return JB2_Field_Set(s, JB2_Is_Region(s), 16, v);
}

namespace {
// Null gives false, which lets the getters below hand over s unchecked.
bool isHalftone(const JB2_Segment_S* s) {
    return s && JB2_Segment_Type_Is_Halftone_Region(s->type);
}
bool isPatternDict(const JB2_Segment_S* s) {
    return s && s->type == JB2_SEGMENT_PATTERN_DICTIONARY;
}
}  // namespace

long JB2_Segment_Halftone_Region_Get_Flags(JB2_Segment_S* s, unsigned char* v) {
    return JB2_Field_Get(s, isHalftone(s), 17, v);
}
// This is the width of the halftone grid in cells, not of the bitmap; the bitmap width comes from
// Region_Get_Width at offset 0.
long JB2_Segment_Halftone_Region_Get_Width(JB2_Segment_S* s, uint32_t* v) {
    return JB2_Field_Get(s, isHalftone(s), 18, v);
}
long JB2_Segment_Halftone_Region_Get_Height(JB2_Segment_S* s, uint32_t* v) {
    return JB2_Field_Get(s, isHalftone(s), 22, v);
}
// Grid offsets are signed. The field is read unsigned and then reinterpreted, so 0xFFFFFF00
// becomes -256. A null v yields an invalid argument error whatever the read returned.
long JB2_Segment_Halftone_Region_Get_Offset_X(JB2_Segment_S* s, int32_t* v) {
    uint32_t raw = 0;
    long status = JB2_Field_Get(s, isHalftone(s), 26, &raw);
    if (v) *v = static_cast<int32_t>(raw);
    return v ? status : JB2_ERROR_INVALID_ARGUMENT;
}
long JB2_Segment_Halftone_Region_Get_Offset_Y(JB2_Segment_S* s, int32_t* v) {
    uint32_t raw = 0;
    long status = JB2_Field_Get(s, isHalftone(s), 30, &raw);
    if (v) *v = static_cast<int32_t>(raw);
    return v ? status : JB2_ERROR_INVALID_ARGUMENT;
}
// The grid vector is a pair of unsigned 2-byte values at 34 and 36, so the halftone header ends at
// byte 38.
long JB2_Segment_Halftone_Region_Get_Vector_X(JB2_Segment_S* s, uint16_t* v) {
    return JB2_Field_Get(s, isHalftone(s), 34, v);
}
long JB2_Segment_Halftone_Region_Get_Vector_Y(JB2_Segment_S* s, uint16_t* v) {
    return JB2_Field_Get(s, isHalftone(s), 36, v);
}

// Returns the first pattern dictionary among the referred segments, in list order, or null if
// there is none. The type test sits in the loop condition, so a null or foreign segment ends the
// loop before referredCount is touched. No reference is added for the caller.
JB2_Segment_S* JB2_Segment_Halftone_Region_Get_Pattern_Dict_Segment(JB2_Segment_S* s) {
    for (uint64_t i = 0; isHalftone(s) && i < s->referredCount; ++i) {
        if (isPatternDict(s->referred[i])) return s->referred[i];
    }
    return nullptr;
}

// An intermediate region is answered with JB2_OK, supported at 0 and a warning. For the others the
// flag byte is read only to prove that it can be, and its value is not judged.
long JB2_Segment_Halftone_Region_Check_Supported(JB2_Segment_S* s, int* supported,
                                                 JB2_Message_S* sink) {
    if (!isHalftone(s) || !supported) return JB2_ERROR_INVALID_ARGUMENT;
    *supported = 0;
    if (s->type == JB2_SEGMENT_INTERMEDIATE_HALFTONE_REGION) {
        JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "Unsupported halftone region segment!");
        JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "%s", "");
        return JB2_OK;
    }
    unsigned char flags = 0;
    long status = JB2_Segment_Halftone_Region_Get_Flags(s, &flags);
    if (status != JB2_OK) {
        JB2_REPORT_ERROR(sink, "Unable to get halftone region segment flags!");
        return status;
    }
    *supported = 1;
    return JB2_OK;
}

// A pattern dictionary is not a region and has no 17-byte region header, so its flags are at
// offset 0.
long JB2_Segment_Pattern_Dict_Get_Flags(JB2_Segment_S* s, unsigned char* v) {
    return JB2_Field_Get(s, isPatternDict(s), 0, v);
}
long JB2_Segment_Pattern_Dict_Get_Width(JB2_Segment_S* s, unsigned char* v) {
    return JB2_Field_Get(s, isPatternDict(s), 1, v);
}
long JB2_Segment_Pattern_Dict_Get_Height(JB2_Segment_S* s, unsigned char* v) {
    return JB2_Field_Get(s, isPatternDict(s), 2, v);
}
// Holds the largest gray value, not the number of patterns: a value of 15 means 16 patterns,
// numbered 0 to 15.
long JB2_Segment_Pattern_Dict_Get_Gray_Max(JB2_Segment_S* s, uint32_t* v) {
    return JB2_Field_Get(s, isPatternDict(s), 3, v);
}

// Checks the shared region flags first, then hands over to the check for the region's type. A
// segment that is no region gets JB2_OK with supported at 0.
long JB2_Segment_Region_Check_Supported(JB2_Segment_S* s, int* supported, JB2_Message_S* sink) {
    if (!supported) return JB2_ERROR_INVALID_ARGUMENT;
    *supported = 0;
    if (!JB2_Is_Region(s)) return JB2_OK;
    unsigned char flags = 0;
    long status = JB2_Segment_Region_Get_Flags(s, &flags);
    if (status != JB2_OK) {
        JB2_REPORT_ERROR(sink, "Error getting region segment flags!");
        return status;
    }
    // The low three bits select the combination operator, and only 0 to 4 are defined; 5, 6 and 7
    // are invalid data, not merely unsupported.
    if ((flags & 7) >= 5) {
        JB2_REPORT_ERROR(sink, "Invalid region segment flags!");
        return JB2_ERROR_INVALID_DATA;
    }
    if (JB2_Segment_Type_Is_Halftone_Region(s->type))
        return JB2_Segment_Halftone_Region_Check_Supported(s, supported, sink);
    if (JB2_Segment_Type_Is_Generic_Region(s->type))
        return JB2_Segment_Generic_Region_Check_Supported(s, supported, sink);
    // Whatever counts as a region but is neither halftone nor generic ends up here, so a new
    // region type needs its own branch above.
    return JB2_Segment_Text_Region_Check_Supported(s, supported, sink);
}
