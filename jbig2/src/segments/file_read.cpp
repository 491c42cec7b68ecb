// Reading a document from a source: a JBIG2 file in sequential or
// random-access organisation, or an embedded stream of bare segments.
#include <algorithm>

#include "segments/jb2_file.h"

namespace {

const unsigned char kIdString[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};

long fail(JB2_Message_S* sink, const char* text, long status) {
    JB2_REPORT_ERROR(sink, "%s", text);
    return status;
}

// The file header; *start is where the first segment header begins.
long readFileHeader(JB2_File_S* file, JB2_Read_Data_S* source, uint64_t* start,
                    JB2_Message_S* sink) {
    unsigned char id[8];
    // Eight bytes are required even of a bare segment stream, so a shorter source is an error.
    if (JB2_Read_Data_Array(source, id, 0, 8) != 8) {
        return fail(sink, "Invalid file -- can't read first 8 bytes of file!",
                    JB2_ERROR_INVALID_HEADER);
    }
    // Without the identifying bytes the source is read as bare segments from byte 0. pageCount
    // stays 0, so the segments' page associations decide it later.
    if (std::equal(id, id + 8, kIdString) == false) {
        file->format = JB2_FILE_SEQUENTIAL;
        JB2_Message_Set(sink, JB2_MESSAGE_INFORMATION,
                        "Unknown or embedded file format organisation");
        *start = 0;
        return JB2_OK;
    }
    unsigned char flags = 0;
    if (JB2_Read_Data_Array(source, &flags, 8, 1) != 1) {
        return fail(sink, "Invalid file -- unable to read JBIG2 file header flags!",
                    JB2_ERROR_INVALID_HEADER);
    }
    // Bit 0 of the flags selects the organisation, and with it the reader that JB2_File_New_Read
    // calls.
    file->format = (flags & 1) ? JB2_FILE_SEQUENTIAL : JB2_FILE_RANDOM_ACCESS;
    JB2_Message_Set(sink, JB2_MESSAGE_INFORMATION, "%s",
                    (flags & 1) ? "Sequential file format organisation"
                                : "Random-access file format organisation");
    // Bit 1 says that the page count field is absent. The header is then 8 + 1 = 9 bytes long;
    // with the four-byte count it is 13.
    if (flags & 2) {
        JB2_Message_Set(sink, JB2_MESSAGE_INFORMATION, "Number of pages in file  :  unknown");
        *start = 9;
    } else {
        uint32_t pages = 0;
        if (JB2_Read_Data_ULong(source, &pages, 9) != 4) {
            return fail(sink, "Invalid file -- unable to read JBIG2 file header number of pages!",
                        JB2_ERROR_INVALID_HEADER);
        }
        // A zero count is warned about but not refused. It is stored as 0, and settlePageCount
        // then raises it to the highest page association.
        if (pages == 0) {
            JB2_Message_Set(sink, JB2_MESSAGE_WARNING,
                            "Invalid file -- JBIG2 file header number of pages field is 0!");
            JB2_Message_Set(sink, JB2_MESSAGE_WARNING,
                            "Assuming single page and continue parsing!");
            JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "%s", "");
        }
        JB2_Message_Set(sink, JB2_MESSAGE_INFORMATION, "Number of pages in file  :  %ld",
                        static_cast<long>(pages));
        JB2_Message_Set(sink, JB2_MESSAGE_INFORMATION, "%s", "");
        file->pageCount = pages;
        *start = 13;
    }
    // Values above 3 have at least one of bits 2 to 7 set. Reading goes on with the two low bits:
    // 5 still means sequential with a page count.
    if (flags > 3) {
        JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "Bits 2-7 of JBIG2 file header flags non-zero!");
        JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "%s", "");
    }
    return JB2_OK;
}

// Places the segment's data at position and resolves an unknown length;
// *next is the position behind the data.
long placeData(JB2_Segment_S* s, JB2_Read_Data_S* source, uint64_t position, uint64_t* next,
               JB2_Message_S* sink) {
    JB2_Segment_Set_Data_Read_Position(s, position);
    JB2_Message_Set(sink, JB2_MESSAGE_INFORMATION, "Segment data position    :  %ld (%ld)",
                    static_cast<long>(position), static_cast<long>(s->number));
    uint64_t length = 0;
    // The length is needed even if the data itself is not read yet, because the next position
    // follows from it: data at 24 with length 19 puts *next at 43.
    long status = JB2_Segment_Get_Unknown_Length(s, source, sink, &length);
    if (status != JB2_OK) return status;
    JB2_Message_Set(sink, JB2_MESSAGE_INFORMATION, "Segment data length      :  %ld bytes",
                    static_cast<long>(length));
    JB2_Message_Set(sink, JB2_MESSAGE_INFORMATION, "%s", "");
    *next = position + length;
    return JB2_OK;
}

// Headers and data alternate, so q moves over one header and its data per round. With q at 13, an
// 11-byte header and 19 bytes of data, the data starts at 24 and the next header at 43.
long readSequential(JB2_File_S* file, JB2_Memory_S* memory, JB2_Read_Data_S* source, uint64_t q,
                    JB2_Message_S* sink) {
    for (;;) {
        JB2_Segment_S* s = nullptr;
        // Comparing the error count before and after the read tells a source that simply ends from
        // a header that was reported as broken.
        const uint64_t errors = sink ? sink->errors : 0;
        long status = JB2_Segment_New_Read_and_Parse(&s, memory, file, source, q, sink);
        if (status == JB2_ERROR_SHORT_READ) {  // the source ends: the document ends
            // Stored plus one so that 0 can mean no damage: a broken header at byte 0 is kept as
            // 1. pageInfo subtracts the one again for its message.
            if (sink && sink->errors != errors) file->damagedHeaderAt = q + 1;
            return JB2_OK;
        }
        if (status != JB2_OK) return status;
        // Worked out before JB2_File_Add_Segment gives up the reference held here. Afterwards s is
        // used only if the add succeeded, when the list holds it.
        uint64_t position = q + JB2_Segment_Get_Header_Length(s);
        unsigned char type = s->type;
        status = JB2_File_Add_Segment(file, memory, s, sink);
        if (status == JB2_OK) status = placeData(s, source, position, &q, sink);
        if (status != JB2_OK) return status;
        // Bytes behind the end-of-file segment are not looked at.
        if (type == JB2_SEGMENT_END_OF_FILE) return JB2_OK;
    }
}

// The headers come first as one block and the data follows in the same order, so positions can be
// given out only after the last header is read.
long readRandomAccess(JB2_File_S* file, JB2_Memory_S* memory, JB2_Read_Data_S* source, uint64_t q,
                      JB2_Message_S* sink) {
    for (bool endOfFile = false; !endOfFile;) {
        JB2_Segment_S* s = nullptr;
        long status = JB2_Segment_New_Read_and_Parse(&s, memory, file, source, q, sink);
        // readSequential accepts a short read as the end of the document; here it is returned as a
        // failure.
        if (status == JB2_ERROR_SHORT_READ) {
            // Without the end-of-file segment the data positions are unknown.
            JB2_Message_Set(sink, JB2_MESSAGE_WARNING,
                            "Read failure and no end of file segment found!");
            JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "Trying to decode with available segments!");
            JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "%s", "");
            return status;
        }
        if (status != JB2_OK) return status;
        // Only the header is stepped over, as the next one follows directly.
        q += JB2_Segment_Get_Header_Length(s);
        endOfFile = s->type == JB2_SEGMENT_END_OF_FILE;
        status = JB2_File_Add_Segment(file, memory, s, sink);
        if (status != JB2_OK) return status;
        JB2_Message_Set(sink, JB2_MESSAGE_INFORMATION, "%s", "");
    }
    // q now stands at the first data byte. If the headers end at 60 and the lengths are 20, 0 and
    // 5, the data positions are 60, 80 and 80.
    for (uint64_t i = 0; i < JB2_File_Get_Number_Of_Segments(file); ++i) {
        JB2_Segment_S* s = nullptr;
        JB2_File_Get_Segment(file, i, &s);
        long status = placeData(s, source, q, &q, sink);
        if (status != JB2_OK) return status;
    }
    return JB2_OK;
}

// Raises a count that is too low and keeps one that is too high. A header count of 2 with
// associations up to 5 gives a warning and 5; a count of 0 becomes 5 silently; a count of 6 stays
// 6.
void settlePageCount(JB2_File_S* file, JB2_Message_S* sink) {
    uint64_t highest = JB2_File_Get_Maximum_Page_Association(file);
    if (file->pageCount != 0 && file->pageCount < highest) {
        JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "Incorrect number of pages indicated!");
        JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "%s", "");
    }
    if (file->pageCount < highest) file->pageCount = highest;
}

}  // namespace

long JB2_File_New_Read(JB2_File_S** out, JB2_Memory_S* memory, JB2_Read_Data_S* source,
                       JB2_Message_S* sink) {
    if (!out || !source) return JB2_ERROR_INVALID_ARGUMENT;
    *out = nullptr;
    JB2_File_S* file = nullptr;
    long status = JB2_File_New_Create(&file, memory, sink);
    if (status != JB2_OK) return status;
    uint64_t start = 0;
    status = readFileHeader(file, source, &start, sink);
    // Saved before the segments are read, because JB2_File_Add_Segment would hide a wrong header
    // count by raising it.
    uint64_t headerPages = file->pageCount;
    if (status == JB2_OK) {
        status = file->format == JB2_FILE_RANDOM_ACCESS
                     ? readRandomAccess(file, memory, source, start, sink)
                     : readSequential(file, memory, source, start, sink);
    }
    if (status == JB2_OK) {
        file->pageCount =
            headerPages;  // adding segments raised it; the header's count is judged here
        settlePageCount(file, sink);
        // The caches come last because placeData must first have settled the position and length
        // of the segments' data.
        status = JB2_Segment_Array_Create_Data_Caches(file->segments, source, sink);
    }
    // A failure in any step above deletes the partly read file, and *out stays null.
    if (status != JB2_OK) {
        JB2_File_Delete(&file, memory);
        return status;
    }
    *out = file;
    return JB2_OK;
}
