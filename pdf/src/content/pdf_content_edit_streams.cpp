// The streams of a Contents value: counting them, finding ones that can be
// rewritten, and adding a stream in front of or behind them.
#include "content/pdf_content_editing.h"
#include "content/pdf_content_stream.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "pdf/pdf.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "support/pdf_depth_guard.h"

namespace {

// References are followed, so an array held in an object of its own is found as well; any other
// kind gives null.
PDF_Array_S* ArrayOf(PDF_Data_Object_S* value) {
    return static_cast<PDF_Array_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_ARRAY));
}

// Counts rewritable and fixed streams; false when nested too deep.
bool Tally(PDF_Data_Object_S* contents, uint64_t* changeable, uint64_t* fixed) {
    // Each level of recursion takes its own guard. Without the limit, an array that contains
    // itself by reference would recurse without end.
    PdfDepthGuard guard;
    if (!guard.ok()) return false;
    if (PDF_Stream_S* stream = PdfStreamOf(contents)) {
        ++(PDF_Stream__Changeable(stream) ? *changeable : *fixed);
        return true;
    }
    // A value that is neither a stream nor an array adds to neither counter and is no error here,
    // unlike in PDF_Content_Stream__Count_Streams.
    PDF_Array_S* array = ArrayOf(contents);
    for (uint64_t i = 0; array && i < PDF_Array__Number_Of_Elements(array); ++i)
        if (!Tally(PDF_Array__Get_Data(array, i), changeable, fixed)) return false;
    return true;
}

// The new value `contents` takes, moved in: its old data goes to `value`.
long SwapInto(PDF_Data_Object_S* contents, PDF_Data_Object_S* value, PDF_File_S* file) {
    // The data is exchanged rather than the objects, so whoever holds the contents pointer keeps a
    // valid one. Both back links are set again because each piece of data now sits in a different
    // holder.
    long status = PDF_Data_Object__Exchange_Data(contents, value, file);
    PdfDataObjectSetBackLink(contents);
    PdfDataObjectSetBackLink(value);
    return status;
}

// A direct stream in the Contents entry becomes an object of the file, and the
// entry a reference to it.
long MakeIndirect(PDF_Data_Object_S* contents, PDF_File_S* file) {
    PDF_Data_Object_S* held = nullptr;
    long status = PDF_Data_Object__New(&held, file, PDF_DATA_NULL, nullptr);
    if (status != PDF_OK) return status;
    SwapInto(contents, held, file);  // held: the stream; contents: null
    PDF_Object_S* object = nullptr;
    status = PDF_Object__New(&object, file, held, 0, 0, PDF_OBJECT_STREAM);
    if (status != PDF_OK) {
        // Swapping back returns the stream to the entry, so what gets deleted with held is the
        // null value it started with.
        SwapInto(contents, held, file);
        PDF_Data_Object__Delete(&held, file, PDF_DELETE_RELEASE);
        return status;
    }
    PDF_Data_Object_S* link = nullptr;
    status = PdfReferenceNewValue(&link, file, object);
    if (status != PDF_OK) {
        // The object is detached from its value before it is deleted, because held still carries
        // the stream that has to go back into the entry.
        object->value = nullptr;
        PDF_Object__Delete(&object, file, PDF_DELETE_RELEASE);
        SwapInto(contents, held, file);
        PDF_Data_Object__Delete(&held, file, PDF_DELETE_RELEASE);
        return status;
    }
    SwapInto(contents, link, file);  // contents: the reference; link: null
    PDF_Data_Object__Delete(&link, file, PDF_DELETE_RELEASE);
    // The object is registered last, when the entry already refers to it. From here on held is
    // reached through the object and is not freed separately.
    return PDF_Xref_Trailer__Add_Object(file->mainSection, file, object);
}

// The reference in the Contents entry becomes, in place, an array holding it.
long MakeArray(PDF_Data_Object_S* contents, PDF_File_S* file) {
    PDF_Array_S* array = nullptr;
    long status = PDF_Array__New(&array, file);
    if (status != PDF_OK) return status;
    PDF_Data_Object_S* value = nullptr;
    status = PDF_Data_Object__New(&value, file, PDF_DATA_ARRAY, array);
    if (status != PDF_OK) {
        // The array has no holder yet and must be deleted by itself; once the value exists, it
        // goes together with that.
        PDF_Array__Delete(&array, file, PDF_DELETE_RELEASE);
        return status;
    }
    SwapInto(contents, value, file);  // contents: the array; value: the old reference
    // The array pointer stays valid across the swap: the same array now sits in the contents, and
    // the old reference becomes its first element.
    status = PDF_Array__Add_Data(array, file, value);
    if (status != PDF_OK) {
        // Undoing the swap puts the reference back, and the empty array is deleted with value.
        SwapInto(contents, value, file);
        PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
    }
    return status;
}

}  // namespace

int PDF_Content_Stream__Changeable(PDF_Data_Object_S* contents) {
    uint64_t changeable = 0, fixed = 0;
    // Returns 0 when no stream can be rewritten, 1 when all can and 2 when some can. Two
    // rewritable streams and one fixed give 2; null or too deeply nested contents give 0.
    if (!contents || !Tally(contents, &changeable, &fixed)) return 0;
    if (changeable == 0) return 0;
    return fixed == 0 ? 1 : 2;
}

long PDF_Content_Stream__Count_Streams(PDF_Data_Object_S* contents, uint64_t* count) {
    if (!count) return PDF_ERR_ARGUMENT;
    PdfDepthGuard guard;
    if (!guard.ok()) return PDF_ERR_ARGUMENT;
    if (PdfStreamOf(contents)) {
        // Adds to the caller's number and does not reset it, which lets the recursion share one
        // counter; the outermost caller has to start it at zero. After an error it holds the
        // streams counted so far.
        ++*count;
        return PDF_OK;
    }
    PDF_Array_S* array = ArrayOf(contents);
    if (!array) return PDF_ERR_CONTENTS_KIND;
    for (uint64_t i = 0; i < PDF_Array__Number_Of_Elements(array); ++i) {
        long status = PDF_Content_Stream__Count_Streams(PDF_Array__Get_Data(array, i), count);
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}

PDF_Stream_S* PDF_Content_Stream__Get_Changeable_Stream(PDF_Data_Object_S* contents, bool last) {
    // Follows the first or last element down through nested arrays: for [A [B C]] the last is C
    // and the first is A. The bounded depth ends the walk on arrays that contain themselves.
    for (int depth = 0; contents && depth <= static_cast<int>(kPdfMaxDepth); ++depth) {
        // Only the stream at the chosen end is considered. If that one is fixed the answer is
        // null, even when a neighbour could be rewritten.
        if (PDF_Stream_S* stream = PdfStreamOf(contents))
            return PDF_Stream__Changeable(stream) ? stream : nullptr;
        PDF_Array_S* array = ArrayOf(contents);
        uint64_t elements = array ? PDF_Array__Number_Of_Elements(array) : 0;
        if (elements == 0) return nullptr;
        contents = PDF_Array__Get_Data(array, last ? elements - 1 : 0);
    }
    return nullptr;
}

PDF_Stream_S* PDF_Content_Stream__Get_Last_Changeable_Stream(PDF_Data_Object_S* contents,
                                                             PDF_File_S* file) {
    if (!contents || !file) return nullptr;
    if (PDF_Stream_S* stream = PDF_Content_Stream__Get_Changeable_Stream(contents, true))
        return stream;
    PDF_Array_S* array = ArrayOf(contents);
    // An empty stream can be added behind the others only where there is an array to hold it; a
    // single fixed stream gives null.
    if (!array) return nullptr;
    PDF_Stream_S* stream = nullptr;
    if (PDF_Stream__New_Empty(&stream, file) != PDF_OK) return nullptr;
    PDF_Data_Object_S* value = nullptr;
    if (PDF_Data_Object__New(&value, file, PDF_DATA_STREAM, stream) != PDF_OK) {
        // Until a value holds the stream it is deleted directly; after that the value is what gets
        // deleted.
        PDF_Stream__Delete(&stream, PDF_DELETE_RELEASE);
        return nullptr;
    }
    if (PDF_Array__Add_Data(array, file, value) != PDF_OK) {
        PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
        return nullptr;
    }
    return stream;
}

long PDF_Content_Stream__Add_Stream(PDF_Data_Object_S* contents, PDF_File_S* file,
                                    PDF_Object_S* object, bool atEnd) {
    if (!contents || !file || !object) return PDF_ERR_ARGUMENT;
    long status = PDF_OK;
    // Contents that are no array are turned into one in up to two steps: a direct stream becomes a
    // reference, and the reference becomes an array holding it. Adding object 9 behind "5 0 R"
    // gives "[5 0 R 9 0 R]". Contents of another kind are left alone and PDF_OK is returned.
    if (!ArrayOf(contents)) {
        if (PDF_Data_Object__Type(contents) == PDF_DATA_STREAM)
            status = MakeIndirect(contents, file);
        else if (PDF_Data_Object__Type(contents) != PDF_DATA_REFERENCE)
            return PDF_OK;
        if (status == PDF_OK) status = MakeArray(contents, file);
        if (status != PDF_OK) return status;
    }
    // Looked up afresh, because the conversion above may just have created the array.
    PDF_Array_S* array = ArrayOf(contents);
    return atEnd ? PDF_Array__Add_Reference(array, file, object)
                 : PDF_Array__Add_Reference_At_Position(array, file, object, 0);
}
