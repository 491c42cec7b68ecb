// Appending image paints after existing content, and inserting paints of
// further images after every paint of one image.
#include <cmath>
#include <cstring>

#include "content/pdf_content_editing.h"
#include "content/pdf_content_stream.h"
#include "file/pdf_file.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_values.h"
#include "pdf/pdf.h"
#include "streams/pdf_stream.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"
#include "support/pdf_misc.h"

namespace {

// Thousandths of a degree to radians.
constexpr double kMilliDegree = 0.017453292519444445 / 1000.0;

// The matrix that scales the unit square to w x h, turns it by theta about
// its centre and puts the turned square's bounding box at (x1, y1).
void PlacementMatrix(const double rect[4], double theta, double m[6]) {
    double w = rect[2] - rect[0], h = rect[3] - rect[1];
    double c = std::cos(theta), s = std::sin(theta);
    // The first pair is where the unit x vector lands, the second pair where the unit y vector
    // lands; m[4] and m[5] then shift the result.
    m[0] = w * c;
    m[1] = w * s;
    m[2] = -h * s;
    m[3] = h * c;
    // The rectangle's corner plus half the turned bounding box gives the centre; the last two
    // terms step back from there to the image's own origin. The absolute values keep the box size
    // positive in every quadrant. For a rect of 0 0 200 100 and a quarter turn, m is 0 200 -100 0
    // 100 0, and the image covers 0 0 to 100 200.
    m[4] = rect[0] + 0.5 * (h * std::fabs(s) + w * std::fabs(c)) + 0.5 * h * s - 0.5 * w * c;
    m[5] = rect[1] + 0.5 * (h * std::fabs(c) + w * std::fabs(s)) - 0.5 * w * s - 0.5 * h * c;
}

long AppendTo(PDF_Stream_S* stream, const unsigned char* bytes, uint64_t length) {
    return PDF_Stream__Append_Stream(stream, bytes, length);
}

// Stream values of the contents, in order; -80 for an element of another kind.
template <typename Visit>
long ForEachStream(PDF_Data_Object_S* contents, Visit visit) {
    auto* single = static_cast<PDF_Stream_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(contents, PDF_DATA_STREAM));
    // A single stream is visited directly and its status returned as it is.
    if (single) return visit(single);
    auto* array = static_cast<PDF_Array_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(contents, PDF_DATA_ARRAY));
    if (!array) return PDF_ERR_CONTENTS_KIND;
    for (uint64_t i = 0; i < PDF_Array__Number_Of_Elements(array); ++i) {
        auto* stream = static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
            PDF_Array__Get_Data(array, i), PDF_DATA_STREAM));
        // Arrays are not searched in depth: an element that is itself an array ends the walk with
        // an error. Streams visited before it keep what the visit did to them.
        if (!stream) return PDF_ERR_CONTENTS_KIND;
        long status = visit(stream);
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}

}  // namespace

// Shared last step of placing images and adding text: the existing content is wrapped first, then
// the new bytes are appended so that they run after it. Streams handed back through newOpening and
// newClosing belong to the caller on success.
long PdfContentAppendAfterWrap(PDF_Data_Object_S* contents, PDF_File_S* file,
                               const unsigned char* bytes, uint64_t length,
                               PDF_Stream_S** newOpening, PDF_Stream_S** newClosing) {
    if (!file || !bytes || !newOpening || !newClosing) return PDF_ERR_ARGUMENT;
    long status =
        PDF_Content_Stream__Encapsulate_Grafics_State(contents, file, newOpening, newClosing);
    if (status != PDF_OK) return status;
    PDF_Stream_S* target = *newClosing;
    // Without a closing stream from the wrap, the bytes go to the last stream of the contents if
    // that one can be rewritten. Failing that, a new stream takes them and is returned as
    // newClosing; it is not linked into the contents here.
    if (!target) target = PDF_Content_Stream__Get_Changeable_Stream(contents, true);
    if (!target) {
        status = PDF_Stream__New_Empty(newClosing, file);
        target = *newClosing;
    }
    if (status == PDF_OK) status = AppendTo(target, bytes, length);
    if (status != PDF_OK) {
        // After a failure the caller gets two null pointers and has nothing to free.
        if (*newOpening) PDF_Stream__Delete(newOpening, PDF_DELETE_RELEASE);
        if (*newClosing) PDF_Stream__Delete(newClosing, PDF_DELETE_RELEASE);
        *newOpening = *newClosing = nullptr;
    }
    return status;
}

long PDF_Content_Stream__Place_Image(PDF_Data_Object_S* contents, PDF_File_S* file,
                                     const PDF_Name_S* name, const double rect[4], int64_t rotation,
                                     PDF_Stream_S** newOpening, PDF_Stream_S** newClosing) {
    if (!file || !rect || !newOpening || !newClosing) return PDF_ERR_ARGUMENT;
    *newOpening = *newClosing = nullptr;
    // A missing name is no error: nothing is painted, and both stream pointers stay null.
    if (!name || !PDF_Name__Get(name)) return PDF_OK;
    double m[6];
    PlacementMatrix(rect, static_cast<double>(rotation) * kMilliDegree, m);
    PDF_String_S* text = nullptr;
    // The text built up is "q a b c d e f cm /Name Do Q", so the matrix ends with the image. The
    // newline in front keeps the q apart from the last token of the content before it.
    long status = PDF_String__New(&text, file, reinterpret_cast<const unsigned char*>("\nq"),
                                  PDF_STRING_PLAIN, 2, false);
    for (int i = 0; i < 6 && status == PDF_OK; ++i) {
        // The buffer starts with the separating space and the number is written behind it, hence
        // the + 1 on the pointer and on the length.
        char number[64] = " ";
        size_t length = 0;
        status = PDF_Number_To_Buffer(2, number + 1, sizeof number - 1, &length, true, m[i]);
        if (status == PDF_OK)
            status =
                PDF_String__Add(text, file, reinterpret_cast<unsigned char*>(number), length + 1);
    }
    const char* pieces[] = {" cm /", PDF_Name__Get(name), " Do Q"};
    for (const char* piece : pieces)
        if (status == PDF_OK)
            status = PDF_String__Add(text, file, reinterpret_cast<const unsigned char*>(piece),
                                     std::strlen(piece));
    if (status == PDF_OK)
        status = PdfContentAppendAfterWrap(contents, file, PDF_String__Get(text),
                                           PDF_String__Length_Plain(text), newOpening, newClosing);
    // Runs on success and failure alike; the string is missing only if its creation failed.
    if (text) PDF_String__Delete(&text, file);
    return status;
}

long PDF_Content_Stream__Add_Images(PDF_Data_Object_S* contents, PDF_File_S* file,
                                    const PDF_Name_S* first, PDF_Name_S* const* further,
                                    uint64_t count) {
    if (!contents || !file || !first || !PDF_Name__Get(first) || (count && !further))
        return PDF_ERR_ARGUMENT;
    if (count == 0) return PDF_OK;
    // " /Name Do" for each further name.
    uint64_t size = 0;
    for (uint64_t i = 0; i < count; ++i) {
        // Every name is checked before memory is allocated, so a bad one needs no cleanup and
        // leaves the contents unchanged.
        if (!further[i] || !PDF_Name__Get(further[i])) return PDF_ERR_ARGUMENT;
        // The five extra bytes are " /" and " Do": a name Im2 takes 8 bytes as " /Im2 Do". No NUL
        // is counted, since the length travels separately in used.
        size += std::strlen(PDF_Name__Get(further[i])) + 5;
    }
    auto* draw = static_cast<unsigned char*>(PDF_Memory_Alloc(file->memory, size));
    if (!draw) return PDF_ERR_OUT_OF_MEMORY;
    uint64_t used = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const char* text = PDF_Name__Get(further[i]);
        size_t length = std::strlen(text);
        std::memcpy(draw + used, " /", 2);
        std::memcpy(draw + used + 2, text, length);
        std::memcpy(draw + used + 2 + length, " Do", 3);
        used += length + 5;
    }
    const char* firstText = PDF_Name__Get(first);
    size_t patternLength = std::strlen(firstText) + 1;
    auto* pattern = static_cast<unsigned char*>(PDF_Memory_Alloc(file->memory, patternLength));
    long status = pattern ? PDF_OK : PDF_ERR_OUT_OF_MEMORY;
    if (pattern) {
        pattern[0] = '/';
        std::memcpy(pattern + 1, firstText, patternLength - 1);
        // With Im1 as the first name and Im2 and Im3 as further ones, "/Im1 Do" becomes "/Im1 Do
        // /Im2 Do /Im3 Do". The added images follow directly, so they are painted under the same
        // matrix as the first.
        status = ForEachStream(contents, [&](PDF_Stream_S* stream) {
            long result = PDF_Stream__Insert_After(stream, pattern, patternLength,
                                                   reinterpret_cast<const unsigned char*>("Do"), 2,
                                                   draw, used);
            // The message is an addition; the error is still returned and stops the walk. Streams
            // before this one already have their insertions and later ones do not.
            if (result == PDF_ERR_FILTER_UNSUPPORTED)
                PDF_Message_Set(file->message, result, PDF_SEVERITY_ERROR,
                                "Unsupported compression of content stream. Image replace may "
                                "be incomplete.");
            return result;
        });
        PDF_Memory_Free(file->memory, &pattern);
    }
    PDF_Memory_Free(file->memory, &draw);
    return status;
}
