// The file object: lifecycle, page and segment queries, and the segments the
// encoder adds.
#include "segments/jb2_file.h"
#include "segments/region_fields.h"

namespace {

// The page information segment of page index (from 0).
long pageInfo(JB2_File_S* file, uint64_t page, JB2_Segment_S** info, JB2_Message_S* sink) {
    // Page indexes count from 0 and page associations from 1, so valid indexes run from 0 to
    // pageCount - 1 and the search below asks for page + 1. Association 0 belongs to global
    // segments and is never asked for here.
    if (!file || page >= file->pageCount) return JB2_ERROR_INVALID_ARGUMENT;
    long status =
        JB2_Segment_Array_Find(file->segments, JB2_SEGMENT_PAGE_INFORMATION, page + 1, info, sink);
    // The search can succeed and still leave *info null when nothing matches. That case becomes an
    // error here, so a caller that sees JB2_OK has a segment to read. damagedHeaderAt holds the
    // byte offset plus one, with 0 for no damage, hence the subtraction in the message.
    if (status == JB2_OK && !*info) {
        // Pages are counted by the file header or by the highest page a
        // segment is associated with.
        if (file->damagedHeaderAt)
            JB2_REPORT_ERROR(sink,
                             "Invalid segment header at byte %ld: the segments end there, and "
                             "page %ld has no page information segment!",
                             static_cast<long>(file->damagedHeaderAt - 1),
                             static_cast<long>(page + 1));
        else
            JB2_REPORT_ERROR(sink, "Page %ld has no page information segment!",
                             static_cast<long>(page + 1));
        status = JB2_ERROR_INVALID_ARGUMENT;
    }
    return status;
}

// T is the type the getter writes through its pointer, one byte or four in the calls below; the
// result is widened into the 64-bit *value. The getter runs after pageInfo has succeeded, so it is
// not called with a null segment.
template <typename T, typename Getter>
long pageValue(JB2_File_S* file, uint64_t page, uint64_t* value, JB2_Message_S* sink,
               Getter getter) {
    if (!value) return JB2_ERROR_INVALID_ARGUMENT;
    *value = 0;
    JB2_Segment_S* info = nullptr;
    long status = pageInfo(file, page, &info, sink);
    T field = 0;
    if (status == JB2_OK) status = getter(info, &field);
    // *value was set to 0 at the start, so after a failure in the search or the getter the caller
    // reads 0.
    if (status == JB2_OK) *value = field;
    return status;
}

// A new encoder segment with the next free number, added to the file.
long addSegment(JB2_File_S* file, JB2_Memory_S* memory, unsigned char type, uint64_t page,
                JB2_Segment_S** out, JB2_Message_S* sink) {
    if (!file) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Segment_S* s = nullptr;
    // The number is the count of segments already in the file, so a file built through this
    // function alone numbers them 0, 1, 2 and so on.
    long status =
        JB2_Segment_New_Create(&s, memory, JB2_File_Get_Number_Of_Segments(file), type, sink);
    if (status != JB2_OK) return status;
    // The association has to be set before the segment is added, because JB2_File_Add_Segment
    // raises the file's page count from it.
    JB2_Segment_Set_Page_Association(s, page);
    status = JB2_File_Add_Segment(file, memory, s, sink);
    // The file's list holds the segment by now, so *out is a borrowed pointer that the caller must
    // not delete. After a failed add the reference is given up as well, and *out stays untouched.
    if (status == JB2_OK && out) *out = s;
    return status;
}

// Puts the region's top left corner at 0, 0. The setters form a chain in which the first failure
// stops the rest and becomes the status returned.
long storeRegionInformation(JB2_Segment_S* s, uint32_t width, uint32_t height) {
    long status = JB2_Segment_Region_Set_Width(s, width);
    if (status == JB2_OK) status = JB2_Segment_Region_Set_Height(s, height);
    if (status == JB2_OK) status = JB2_Segment_Region_Set_X_Location(s, 0);
    if (status == JB2_OK) status = JB2_Segment_Region_Set_Y_Location(s, 0);
    if (status == JB2_OK) status = JB2_Segment_Region_Set_Flags(s, 2);  // external operator XOR
    return status;
}

}  // namespace

long JB2_File_New_Create(JB2_File_S** file, JB2_Memory_S* memory, JB2_Message_S* sink) {
    if (!file) return JB2_ERROR_INVALID_ARGUMENT;
    *file = static_cast<JB2_File_S*>(JB2_Memory_Alloc(memory, sizeof(JB2_File_S)));
    if (!*file) {
        JB2_REPORT_ERROR(sink, "Unable to allocate file object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    **file = JB2_File_S{JB2_FILE_FORMAT_UNSET, nullptr, 0, 1, 0};
    long status = JB2_Segment_Array_New(&(*file)->segments, memory, sink);
    // There is no list to delete at this point, so releasing the object's own memory is enough.
    if (status != JB2_OK) JB2_Memory_Release(memory, file);
    return status;
}

long JB2_File_Add_Ref(JB2_File_S* file) {
    if (!file) return JB2_ERROR_INVALID_ARGUMENT;
    ++file->refCount;
    return JB2_OK;
}

// Gives up one reference and clears the caller's pointer, even when other holders keep the file
// alive. A successful JB2_File_Add_Ref has to be matched by one call to this.
long JB2_File_Delete(JB2_File_S** file, JB2_Memory_S* memory) {
    if (!file || !*file) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_File_S* f = *file;
    *file = nullptr;
    // With two holders the count goes from 2 to 1 and the file stays; the next call takes it to 0
    // and frees the list, then the object.
    if (--f->refCount > 0) return JB2_OK;
    long status = f->segments ? JB2_Segment_Array_Delete(&f->segments, memory) : JB2_OK;
    long released = JB2_Memory_Release(memory, &f);
    // The object is released even if deleting the list failed, and the list's error takes
    // precedence over the release status.
    return status == JB2_OK ? released : status;
}

long JB2_File_Set_File_Format(JB2_File_S* file, unsigned long format) {
    // The test relies on JB2_FILE_RANDOM_ACCESS being the highest accepted format value; a
    // constant above it would be refused.
    if (!file || format > JB2_FILE_RANDOM_ACCESS) return JB2_ERROR_INVALID_ARGUMENT;
    file->format = format;
    return JB2_OK;
}

uint64_t JB2_File_Get_Number_Of_Pages(const JB2_File_S* file) { return file ? file->pageCount : 0; }

long JB2_File_Get_Page_Width(JB2_File_S* f, uint64_t p, uint64_t* v, JB2_Message_S* sink) {
    return pageValue<uint32_t>(f, p, v, sink, JB2_Segment_Page_Info_Get_Width);
}

long JB2_File_Get_Page_Height(JB2_File_S* f, uint64_t p, uint64_t* v, JB2_Message_S* sink) {
    // pageValue has refused a null v, so *v may be read once the status is JB2_OK. The 32-bit
    // marker keeps its value when widened to 64 bits. Stripe rows count from 0, hence the added 1:
    // a last stripe ending at row 1199 gives a height of 1200.
    long status = pageValue<uint32_t>(f, p, v, sink, JB2_Segment_Page_Info_Get_Height);
    // An unknown height is where the last stripe of the page ends.
    if (status == JB2_OK && *v == 0xFFFFFFFF)
        *v = JB2_Segment_Array_Get_Maximum_End_Of_Stripe_Row(f->segments, p + 1) + 1;
    return status;
}

long JB2_File_Get_Page_X_Resolution(JB2_File_S* f, uint64_t p, uint64_t* v, JB2_Message_S* sink) {
    return pageValue<uint32_t>(f, p, v, sink, JB2_Segment_Page_Info_Get_X_Resolution);
}

long JB2_File_Get_Page_Y_Resolution(JB2_File_S* f, uint64_t p, uint64_t* v, JB2_Message_S* sink) {
    return pageValue<uint32_t>(f, p, v, sink, JB2_Segment_Page_Info_Get_Y_Resolution);
}

long JB2_File_Get_Page_Default_Pixel_Value(JB2_File_S* f, uint64_t p, uint64_t* v,
                                           JB2_Message_S* sink) {
    return pageValue<unsigned char>(f, p, v, sink, JB2_Segment_Page_Info_Get_Default_Pixel_Value);
}

long JB2_File_Get_Page_Default_Operator(JB2_File_S* f, uint64_t p, uint64_t* v,
                                        JB2_Message_S* sink) {
    return pageValue<unsigned char>(f, p, v, sink, JB2_Segment_Page_Info_Get_Default_Operator);
}

uint64_t JB2_File_Get_Number_Of_Segments(const JB2_File_S* file) {
    // A null file counts as empty, so a loop bounded by this count does not run.
    return file ? JB2_Segment_Array_Get_Number(file->segments) : 0;
}

long JB2_File_Get_Segment(const JB2_File_S* file, uint64_t index, JB2_Segment_S** segment) {
    return file ? JB2_Segment_Array_Get(file->segments, index, segment)
                : JB2_ERROR_INVALID_ARGUMENT;
}

// Looks a segment up by its own number, which need not equal its index in the list:
// JB2_File_Insert_Page numbers from 1 in an empty file, so index 0 then carries number 1.
long JB2_File_Get_Segment_Using_Number(const JB2_File_S* file, uint64_t number,
                                       JB2_Segment_S** segment, JB2_Message_S* sink) {
    return file ? JB2_Segment_Array_Get_Using_Number(file->segments, number, segment, sink)
                : JB2_ERROR_INVALID_ARGUMENT;
}

long JB2_File_Find_Segment(const JB2_File_S* file, unsigned char type, uint64_t page,
                           JB2_Segment_S** segment, JB2_Message_S* sink) {
    return file ? JB2_Segment_Array_Find(file->segments, type, page, segment, sink)
                : JB2_ERROR_INVALID_ARGUMENT;
}

uint64_t JB2_File_Get_Maximum_Page_Association(const JB2_File_S* file) {
    return file ? JB2_Segment_Array_Get_Maximum_Page_Association(file->segments) : 0;
}

long JB2_File_Check_All_Regions_Supported(const JB2_File_S* file, int* supported,
                                          JB2_Message_S* sink) {
    return file ? JB2_Segment_Array_Check_All_Regions_Supported(file->segments, supported, sink)
                : JB2_ERROR_INVALID_ARGUMENT;
}

int JB2_File_Contains_Global_Segments(const JB2_File_S* file) {
    return file ? JB2_Segment_Array_Contains_Global_Segments(file->segments) : 0;
}

// Takes over the caller's reference. Once the arguments are accepted, that reference is dropped
// whether or not the add worked, so a caller that needs the segment afterwards must hold another
// one or rely on the list's.
long JB2_File_Add_Segment(JB2_File_S* file, JB2_Memory_S* memory, JB2_Segment_S* segment,
                          JB2_Message_S* sink) {
    if (!file || !segment) return JB2_ERROR_INVALID_ARGUMENT;
    long status = JB2_Segment_Array_Add(file->segments, memory, segment, sink);
    // The page count only rises here: adding association 5 to a file of 3 pages makes it 5, while
    // association 0 or 2 leaves it at 3.
    if (status == JB2_OK && segment->pageAssociation > file->pageCount)
        file->pageCount = segment->pageAssociation;
    JB2_Segment_Delete(&segment);  // the list holds the segment from here on
    return status;
}

long JB2_File_Add_Immediate_Generic_Region_Segment(JB2_File_S* file, JB2_Memory_S* memory,
                                                   uint32_t width, uint32_t height,
                                                   unsigned long coder, unsigned long tmpl,
                                                   JB2_Segment_S** segment, JB2_Message_S* sink) {
    // Arguments are checked before a segment is created, so a refused call leaves the file as it
    // was. tmpl matters for coder 20 alone and must be 0 to 3; with coder 10 it is ignored.
    if (width == 0 || height == 0 || (coder != 10 && coder != 20) || (coder == 20 && tmpl > 3)) {
        return JB2_ERROR_INVALID_ARGUMENT;
    }
    JB2_Segment_S* s = nullptr;
    long status = addSegment(file, memory, JB2_SEGMENT_IMMEDIATE_GENERIC_REGION, 1, &s, sink);
    if (status == JB2_OK) status = storeRegionInformation(s, width, height);
    if (status == JB2_OK && coder == 20) {
        // Doubling moves the template one bit up, clear of bit 0, which the other coder sets:
        // template 3 gives 6. The adaptive pixel positions depend on the template and are stored
        // in this branch alone.
        status = JB2_Segment_Generic_Region_Set_Flags(s, static_cast<unsigned char>(tmpl * 2));
        if (status == JB2_OK)
            status =
                JB2_Segment_Generic_Region_Set_Nominal_AT_Positions(s, static_cast<unsigned>(tmpl));
    } else if (status == JB2_OK) {
        status = JB2_Segment_Generic_Region_Set_Flags(s, 1);
    }
    // The caller gets the borrowed pointer only when all the steps above succeeded.
    if (status == JB2_OK && segment) *segment = s;
    return status;
}

long JB2_File_Add_Immediate_Text_Region_Segment(JB2_File_S* file, JB2_Memory_S* memory,
                                                uint32_t width, uint32_t height,
                                                JB2_Segment_S** segment, JB2_Message_S* sink) {
    if (width == 0 || height == 0) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Segment_S* s = nullptr;
    long status = addSegment(file, memory, JB2_SEGMENT_IMMEDIATE_TEXT_REGION, 1, &s, sink);
    if (status == JB2_OK) status = storeRegionInformation(s, width, height);
    if (status == JB2_OK) status = JB2_Segment_Text_Region_Set_Flags(s, 0x0112);
    if (status == JB2_OK) status = JB2_Segment_Text_Region_Set_Strip_Size(s, 1);
    if (status == JB2_OK) status = JB2_Segment_Text_Region_Set_Nominal_AT_Positions(s);
    if (status == JB2_OK) status = JB2_Segment_Text_Region_Set_Number_Of_Instances(s, 0);
    if (status == JB2_OK && segment) *segment = s;
    return status;
}

long JB2_File_Add_Symbol_Dictionary_Segment(JB2_File_S* file, JB2_Memory_S* memory,
                                            JB2_Segment_S** segment, JB2_Message_S* sink) {
    // segment may be null here, since addSegment tests it before writing.
    return addSegment(file, memory, JB2_SEGMENT_SYMBOL_DICTIONARY, 1, segment, sink);
}

long JB2_File_Add_End_Of_Page_Segment(JB2_File_S* file, JB2_Memory_S* memory, JB2_Message_S* sink) {
    return addSegment(file, memory, JB2_SEGMENT_END_OF_PAGE, 1, nullptr, sink);
}

long JB2_File_Add_End_Of_File_Segment(JB2_File_S* file, JB2_Memory_S* memory, JB2_Message_S* sink) {
    // Association 0 ties the segment to no page, so adding it does not raise the page count.
    return addSegment(file, memory, JB2_SEGMENT_END_OF_FILE, 0, nullptr, sink);
}
