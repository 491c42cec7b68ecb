// Exporting a document: a JBIG2 file, or the segment stream of its page for
// the data of a PDF image.
#include "segments/jb2_file.h"
#include "segments/pdf_writer.h"

namespace {

// Writes a document through a caller's callback as a JBIG2 file, a PDF file or the bare segment
// stream of one page. The formats share a writer that puts out a segment's header and data
// separately while a running offset tells where the next bytes go. The page stream presents its
// segments as page 1 by changing their page association for a moment and putting it back, so the
// length and write functions must do this alike. Each export creates its own writer and deletes it
// afterwards.
const unsigned char kIdString[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};

long fail(JB2_Message_S* sink, const char* text, long status) {
    // The text goes through "%s", so a percent sign in it is not taken for a format.
    JB2_REPORT_ERROR(sink, "%s", text);
    return status;
}

// Header and data can be asked for separately, because random access files put all headers first.
// `*at` advances only past parts that were written successfully, so it stays the position of the
// next byte.
long writeSegment(JB2_Segment_S* s, JB2_Write_Data_S* write, uint64_t* at, bool header, bool data,
                  JB2_Message_S* sink) {
    if (header) {
        uint64_t length = 0;
        long status = JB2_Segment_Write_Header(s, write, *at, &length, sink);
        if (status != JB2_OK) return status;
        *at += length;
    }
    if (data) {
        long status = JB2_Segment_Write_Data(s, write, *at, sink);
        if (status != JB2_OK) return status;
        *at += JB2_Segment_Get_Data_Length(s);
    }
    return JB2_OK;
}

// End-of-page and end-of-file segments are left out, as JBIG2 data embedded in a PDF image does
// not carry them.
bool inStream(const JB2_Segment_S* s, uint64_t page) {
    return s->pageAssociation == page && s->type != JB2_SEGMENT_END_OF_PAGE &&
           s->type != JB2_SEGMENT_END_OF_FILE;
}

// Global segments that a page stream would leave out: anything of page
// association 0 other than the end of file.
bool hasGlobalContent(const JB2_File_S* file) {
    for (uint64_t i = 0; i < JB2_File_Get_Number_Of_Segments(file); ++i) {
        JB2_Segment_S* s = nullptr;
        JB2_File_Get_Segment(file, i, &s);
        // Association 0 marks a segment that belongs to no single page. The end-of-file segment
        // has it too but holds nothing a page needs.
        if (s->pageAssociation == 0 && s->type != JB2_SEGMENT_END_OF_FILE) return true;
    }
    return false;
}

long exportPageStream(JB2_File_S* file, JB2_Memory_S* memory, JB2_Write_Data_S* write,
                      JB2_Message_S* sink) {
    // The stream has no place to say which page is meant, so two or more pages are refused.
    if (file->pageCount >= 2) {
        JB2_Message_Set(sink, JB2_MESSAGE_ERROR, "Invalid export format!");
        JB2_Message_Set(
            sink, JB2_MESSAGE_ERROR,
            "cJB2_Export_Format_Stream_For_PDF can only be used for single page documents!");
        JB2_Message_Set(sink, JB2_MESSAGE_ERROR, "%s", "");
        return JB2_ERROR_EXPORT_FORMAT;
    }
    // The page stream cannot carry global dictionaries or tables; without them
    // the stream would not decode, so such documents are refused.
    if (hasGlobalContent(file)) {
        JB2_Message_Set(sink, JB2_MESSAGE_ERROR, "Invalid export format!");
        JB2_Message_Set(sink, JB2_MESSAGE_ERROR,
                        "cJB2_Export_Format_Stream_For_PDF cannot carry global segments!");
        JB2_Message_Set(sink, JB2_MESSAGE_ERROR, "%s", "");
        return JB2_ERROR_EXPORT_FORMAT;
    }
    JB2_PDF_Stream_S* stream = nullptr;
    long status = JB2_PDF_Stream_New(&stream, memory, file, 1, sink);
    if (status != JB2_OK) return status;
    // Offsets start at 0, because this stream has no file header in front of it.
    uint64_t offset = 0, written = 0;
    status = JB2_PDF_Stream_Write(stream, write, &offset, &written, sink);
    // Done before the status is looked at, so a failed write also gives the stream object back.
    JB2_PDF_Stream_Delete(&stream, memory);
    return status;
}

}  // namespace

long JB2_File_Write_JBIG2(JB2_File_S* file, JB2_Write_Data_S* write, JB2_Message_S* sink) {
    if (!file || !write || file->format > JB2_FILE_RANDOM_ACCESS) return JB2_ERROR_INVALID_ARGUMENT;
    if (JB2_Write_Data_Array(write, kIdString, 0, 8) != 8)
        return fail(sink, "Failure writing file header id!", JB2_ERROR_SHORT_WRITE);
    // Bit 0 marks the sequential layout, bit 1 an unknown number of pages. A sequential file with
    // 3 pages gives 1, a random access file with a page count of 0 gives 2.
    unsigned char flags = static_cast<unsigned char>(
        (file->pageCount == 0 ? 2 : 0) + (file->format == JB2_FILE_RANDOM_ACCESS ? 0 : 1));
    if (JB2_Write_Data_Array(write, &flags, 8, 1) != 1)
        return fail(sink, "Failure writing file header flag!", JB2_ERROR_SHORT_WRITE);
    // Eight bytes of id and one of flags are behind us; the page count, if present, adds four and
    // makes it 13.
    uint64_t at = 9;
    if (file->pageCount != 0) {
        // The field has 32 bits. The range test comes first, so a larger count is refused before
        // it is narrowed and written.
        if (file->pageCount > 0xFFFFFFFF ||
            JB2_Write_Data_ULong(write, static_cast<uint32_t>(file->pageCount), 9) != 4) {
            return fail(sink, "Failure writing file header number of pages field!",
                        JB2_ERROR_SHORT_WRITE);
        }
        at = 13;
    }
    uint64_t count = JB2_File_Get_Number_Of_Segments(file);
    bool randomAccess = file->format == JB2_FILE_RANDOM_ACCESS;
    // Sequential files take one pass, with data right after each header. Random access files take
    // two over the same segments, first the headers and then the data, with `at` running on
    // between them.
    for (int pass = 0; pass < (randomAccess ? 2 : 1); ++pass) {
        for (uint64_t i = 0; i < count; ++i) {
            JB2_Segment_S* s = nullptr;
            JB2_File_Get_Segment(file, i, &s);
            bool header = !randomAccess || pass == 0;
            bool data = !randomAccess || pass == 1;
            long status = writeSegment(s, write, &at, header, data, sink);
            if (status != JB2_OK) return status;
        }
    }
    return JB2_OK;
}

long JB2_File_Export_Document(JB2_File_S* file, JB2_Memory_S* memory, JB2_Callback_Write callback,
                              void* param, unsigned long format, JB2_Message_S* sink) {
    if (!file || !callback) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Write_Data_S* write = nullptr;
    long status = JB2_Write_Data_New(&write, memory, callback, param, sink);
    if (status != JB2_OK) return status;
    switch (format) {
        case cJB2_Export_Format_Stream_For_PDF:
            status = exportPageStream(file, memory, write, sink);
            break;
        case cJB2_Export_Format_JBIG2_File:
            status = JB2_File_Write_JBIG2(file, write, sink);
            break;
        case cJB2_Export_Format_PDF_File:
            status = JB2_Write_PDF_Document(file, memory, write, sink);
            break;
        default:
            // Reached after the writer was created, so it sets a status instead of returning, and
            // the writer is still deleted below.
            status = fail(sink, "Invalid export format!", JB2_ERROR_EXPORT_FORMAT);
            break;
    }
    JB2_Write_Data_Delete(&write, memory);
    return status;
}

long JB2_PDF_Stream_New(JB2_PDF_Stream_S** stream, JB2_Memory_S* memory, JB2_File_S* file,
                        uint64_t page, JB2_Message_S* sink) {
    // Page 0 is accepted and selects the segments without a page; the width and height getters
    // refuse it, since such a stream has no page to measure.
    if (!stream || !file || page > JB2_File_Get_Maximum_Page_Association(file))
        return JB2_ERROR_INVALID_ARGUMENT;
    *stream = static_cast<JB2_PDF_Stream_S*>(JB2_Memory_Alloc(memory, sizeof(JB2_PDF_Stream_S)));
    if (!*stream) {
        JB2_REPORT_ERROR(sink, "Unable to allocate pdf stream object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    **stream = JB2_PDF_Stream_S{file, page};
    return JB2_OK;
}

// Releases the small stream object only. The file behind it is borrowed, and must outlive the
// stream.
long JB2_PDF_Stream_Delete(JB2_PDF_Stream_S** stream, JB2_Memory_S* memory) {
    if (!stream || !*stream) return JB2_ERROR_INVALID_ARGUMENT;
    return JB2_Memory_Release(memory, stream);
}

long JB2_PDF_Stream_Get_Width(JB2_PDF_Stream_S* stream, uint64_t* value, JB2_Message_S* sink) {
    if (!stream || !value || stream->page == 0) return JB2_ERROR_INVALID_ARGUMENT;
    // Streams count pages from 1, the file lookup from 0, so page 1 asks for index 0.
    return JB2_File_Get_Page_Width(stream->file, stream->page - 1, value, sink);
}

long JB2_PDF_Stream_Get_Height(JB2_PDF_Stream_S* stream, uint64_t* value, JB2_Message_S* sink) {
    if (!stream || !value || stream->page == 0) return JB2_ERROR_INVALID_ARGUMENT;
    return JB2_File_Get_Page_Height(stream->file, stream->page - 1, value, sink);
}

uint64_t JB2_PDF_Stream_Get_Length(JB2_PDF_Stream_S* stream) {
    if (!stream) return 0;
    uint64_t total = 0;
    for (uint64_t i = 0; i < JB2_File_Get_Number_Of_Segments(stream->file); ++i) {
        JB2_Segment_S* s = nullptr;
        JB2_File_Get_Segment(stream->file, i, &s);
        if (!inStream(s, stream->page)) continue;
        uint64_t page = s->pageAssociation;
        // A JBIG2 header stores the page in one or four bytes depending on its number. A segment
        // of page 300 is therefore measured as page 1, the way JB2_PDF_Stream_Write puts it out;
        // otherwise the length would not agree with the bytes.
        if (page > 0) s->pageAssociation = 1;
        total += JB2_Segment_Get_Header_Length(s) + JB2_Segment_Get_Data_Length(s);
        // The segment belongs to the file, so its real page number has to come back before
        // anything else looks at it.
        s->pageAssociation = page;
    }
    return total;
}

// `*offset` moves on with the bytes and `*written` is added to, not reset, so the caller sets both
// beforehand and can run several streams through the same counters.
long JB2_PDF_Stream_Write(JB2_PDF_Stream_S* stream, JB2_Write_Data_S* write, uint64_t* offset,
                          uint64_t* written, JB2_Message_S* sink) {
    if (!stream || !write || !offset || !written) return JB2_ERROR_INVALID_ARGUMENT;
    for (uint64_t i = 0; i < JB2_File_Get_Number_Of_Segments(stream->file); ++i) {
        JB2_Segment_S* s = nullptr;
        JB2_File_Get_Segment(stream->file, i, &s);
        if (!inStream(s, stream->page)) continue;
        uint64_t page = s->pageAssociation;
        // A page's segments always say page 1 inside its own stream.
        if (page > 0) s->pageAssociation = 1;
        uint64_t start = *offset;
        long status = writeSegment(s, write, offset, true, false, sink);
        // Restored before the status is tested, so a failed header does not leave the file with a
        // wrong page number. The data does not need the changed number and follows afterwards.
        s->pageAssociation = page;
        if (status == JB2_OK) status = writeSegment(s, write, offset, false, true, sink);
        *written += *offset - start;
        // By now `*written` includes a header whose data failed, so the count matches the offset
        // even on an error.
        if (status != JB2_OK) return status;
    }
    return JB2_OK;
}
