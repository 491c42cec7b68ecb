/*
 * Wraps a JBIG2 document in a PDF 1.4 file, passing the coded segments through undecoded as
 * JBIG2Decode image streams. The calls must run in order: New, Header_and_Global, Page for each
 * page, Trailer, Delete; JB2_Write_PDF_Document does just that. Two counters in the writer tie the
 * steps together: offset, the position in the output, and table->objects, the next free object
 * number. An object is entered in the cross-reference table at the current offset just before its
 * text is written. Objects 1 and 2, the catalog and the page tree, are reserved at the start but
 * written last, when the page objects are known.
 */
#include "segments/pdf_writer.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// PDF cross-reference entries have a fixed size, so a table slot is found by multiplying the
// object number by this value.
constexpr uint64_t kEntryBytes = 20;
constexpr uint64_t kEntryBlock = 2560;  // 128 entries

// "%.2f" without the locale's decimal separator.
std::string points(float value) {
    // The longest float in this format has 39 digits, a sign, a point and two decimals, so 64
    // bytes are enough and the conversion result needs no check.
    char text[64];
    auto result = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, 2);
    return std::string(text, result.ptr);
}

// Appends text at the current offset. The offset advances by the bytes really written, even on a
// short write, so it keeps matching the output.
long put(JB2_Write_PDF_S* w, const std::string& text, uint64_t* written) {
    if (text.empty()) return JB2_OK;
    uint64_t n = JB2_Write_Data_Array(w->write, reinterpret_cast<const unsigned char*>(text.data()),
                                      w->offset, text.size());
    w->offset += n;
    *written += n;
    return n == text.size() ? JB2_OK : JB2_ERROR_SHORT_WRITE;
}

std::string num(uint64_t v) { return std::to_string(v); }

// Takes the next object number and records the current offset for it, so the caller must write
// that object next, with nothing in between.
long addEntry(JB2_Write_PDF_S* w, JB2_Memory_S* memory, JB2_Message_S* sink, uint64_t* object) {
    *object = w->table->objects++;
    return JB2_PDF_File_Add_To_XRef_Table(w->table, memory, sink, *object, w->offset, 0, 'n');
}

// Here page counts as in JB2_PDF_Stream_S: 0 is the global segments and real pages start at 1. The
// head must already contain the right Length and end with the stream keyword and a newline.
long writeStreamObject(JB2_Write_PDF_S* w, JB2_Memory_S* memory, uint64_t page,
                       const std::string& head, JB2_Message_S* sink) {
    JB2_PDF_Stream_S* stream = nullptr;
    long status = JB2_PDF_Stream_New(&stream, memory, w->file, page, sink);
    if (status != JB2_OK) return status;
    uint64_t written = 0;
    status = put(w, head, &written);
    // Passing the address of w->offset lets the stream advance the same position that put uses;
    // otherwise the offsets of later objects would be wrong.
    if (status == JB2_OK)
        status = JB2_PDF_Stream_Write(stream, w->write, &w->offset, &written, sink);
    if (status == JB2_OK) status = put(w, "endstream\nendobj\n", &written);
    JB2_PDF_Stream_Delete(&stream, memory);
    return status;
}

// The page index starts at 0 here, hence the page + 1 for the stream and the message.
long writeImage(JB2_Write_PDF_S* w, JB2_Memory_S* memory, uint64_t object, uint64_t page,
                uint64_t width, uint64_t height, JB2_Message_S* sink) {
    JB2_PDF_Stream_S* stream = nullptr;
    long status = JB2_PDF_Stream_New(&stream, memory, w->file, page + 1, sink);
    if (status != JB2_OK) return status;
    // Length stands in the dictionary ahead of the data, so one stream is opened only to measure
    // it, and writeStreamObject opens another to write it.
    uint64_t length = JB2_PDF_Stream_Get_Length(stream);
    JB2_PDF_Stream_Delete(&stream, memory);
    if (width == 0 || height == 0 || length == 0) {
        JB2_REPORT_ERROR(sink,
                         "Page %ld cannot be an image of the PDF file: it is %ld x %ld pixels "
                         "with %ld bytes of segments!",
                         static_cast<long>(page + 1), static_cast<long>(width),
                         static_cast<long>(height), static_cast<long>(length));
        return JB2_ERROR_INVALID_ARGUMENT;
    }
    std::string head =
        num(object) + " 0 obj\n" +
        "  << /Type             /XObject\n     /Subtype          /Image\n" +
        "     /Width            " + num(width) + "\n     /Height           " + num(height) +
        "\n     /BitsPerComponent 1\n     /ColorSpace       /DeviceGray\n" +
        "     /Length           " + num(length) + "\n     /Filter           [/JBIG2Decode]\n";
    // Object number 0 means that the document has no global segments. Otherwise the decoder needs
    // this reference to find the symbols and other segments shared between pages.
    if (w->globalObject)
        head += "     /DecodeParms     [ << /JBIG2Globals " + num(w->globalObject) + " 0 R >>]\n";
    head += "  >>\nstream\n";
    return writeStreamObject(w, memory, page + 1, head, sink);
}

// PDF draws an image in a unit square, so the matrix scales it to the page size in points; q and Q
// keep that matrix from leaking out.
std::string contentText(const JB2_PDF_Rect_S& r) {
    return "  q\n    " + points(r.width) + " 0 0 " + points(r.height) +
           " 0 0 cm\n    /ImM Do\n  Q\n";
}

}  // namespace

// Converts pixels to points of 1/72 inch. Resolutions are in pixels per metre, and 0.0254 turns
// them into pixels per inch: 11811 becomes about 300, so a width of 2550 pixels gives about 612
// points. If either resolution is 0, both are ignored and one pixel becomes one point.
JB2_PDF_Rect_S JB2_PDF_Page_Rect(uint64_t width, uint64_t height, uint64_t xResolution,
                                 uint64_t yResolution) {
    float xDivisor = 72.0f, yDivisor = 72.0f;
    if (xResolution != 0 && yResolution != 0) {
        xDivisor = static_cast<float>(xResolution) * 0.0254f;
        yDivisor = static_cast<float>(yResolution) * 0.0254f;
    }
    return JB2_PDF_Rect_S{0.0f, 0.0f, static_cast<float>(width) * 72.0f / xDivisor,
                          static_cast<float>(height) * 72.0f / yDivisor};
}

long JB2_PDF_File_New(JB2_PDF_File_S** table, JB2_Memory_S* memory, JB2_Message_S* sink) {
    if (!table) return JB2_ERROR_INVALID_ARGUMENT;
    *table = static_cast<JB2_PDF_File_S*>(JB2_Memory_Alloc(memory, sizeof(JB2_PDF_File_S)));
    if (!*table) {
        JB2_REPORT_ERROR(sink, "Unable to allocate pdf file object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    **table = JB2_PDF_File_S{};
    return JB2_OK;
}

// Releases the entries before the table that points to them. Both releases are attempted, and the
// first failure is the one returned.
long JB2_PDF_File_Delete(JB2_PDF_File_S** table, JB2_Memory_S* memory) {
    if (!table || !*table) return JB2_ERROR_INVALID_ARGUMENT;
    long status = (*table)->entries ? JB2_Memory_Release(memory, &(*table)->entries) : JB2_OK;
    long s = JB2_Memory_Release(memory, table);
    return status == JB2_OK ? s : status;
}

// Writes the entry into the slot of its object number, so entries can arrive in any order; the
// Trailer relies on this to fill slots 1 and 2 last. A repeated call for an object overwrites its
// entry.
long JB2_PDF_File_Add_To_XRef_Table(JB2_PDF_File_S* t, JB2_Memory_S* memory, JB2_Message_S* sink,
                                    uint64_t object, uint64_t offset, uint64_t generation,
                                    char type) {
    if (!t) return JB2_ERROR_INVALID_ARGUMENT;
    // Object 0 heads the list of free objects and has a prescribed entry, whatever the caller
    // passed.
    if (object == 0) {
        offset = 0, generation = 65535, type = 'f';
    } else if ((type != 'f' && type != 'n') || generation > 99999 || offset > 9999999999ull) {
        JB2_REPORT_ERROR(sink, "Unable to generate xref entry!");
        return JB2_ERROR_INVALID_ARGUMENT;
    }
    // Ten digits, five digits, the type letter, three spaces and a newline make exactly 20
    // characters, plus the terminator. The limits tested above keep the numbers within their
    // columns; offset 15 gives "0000000015 00000 n".
    char entry[kEntryBytes + 1];
    std::snprintf(entry, sizeof(entry), "%010lu %05lu %c \n", static_cast<unsigned long>(offset),
                  static_cast<unsigned long>(generation), type);
    uint64_t end = (object + 1) * kEntryBytes;
    if (end > t->capacity) {
        // Capacity is in bytes and grows in whole blocks. Object 128 ends at byte 2580, which
        // rounds up to 5120.
        uint64_t grown = (end + kEntryBlock - 1) / kEntryBlock * kEntryBlock;
        t->entries =
            static_cast<unsigned char*>(JB2_Memory_Realloc(memory, t->entries, t->capacity, grown));
        t->capacity = t->entries ? grown : 0;
        if (!t->entries) {
            JB2_REPORT_ERROR(sink, "Unable to add xref entry!");
            return JB2_ERROR_OUT_OF_MEMORY;
        }
    }
    // Copies 20 bytes and leaves the terminator out, so that the entries lie back to back and can
    // be written as one piece.
    std::memcpy(t->entries + object * kEntryBytes, entry, kEntryBytes);
    return JB2_OK;
}

// The file and the write object are borrowed: JB2_Write_PDF_Delete does not release them, and they
// must outlive the writer.
long JB2_Write_PDF_New(JB2_Write_PDF_S** writer, JB2_Memory_S* memory, JB2_File_S* file,
                       JB2_Write_Data_S* write, JB2_Message_S* sink) {
    if (!writer || !file || !write) return JB2_ERROR_INVALID_ARGUMENT;
    *writer = static_cast<JB2_Write_PDF_S*>(JB2_Memory_Alloc(memory, sizeof(JB2_Write_PDF_S)));
    if (!*writer) {
        JB2_REPORT_ERROR(sink, "Unable to allocate write pdf object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    **writer = JB2_Write_PDF_S{};
    (*writer)->file = file;
    (*writer)->write = write;
    long status = JB2_PDF_File_New(&(*writer)->table, memory, sink);
    // The table is the last part to be created, so a failure here only has to undo the writer
    // itself.
    if (status != JB2_OK) JB2_Write_PDF_Delete(writer, memory);
    return status;
}

long JB2_Write_PDF_Delete(JB2_Write_PDF_S** writer, JB2_Memory_S* memory) {
    if (!writer || !*writer) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Write_PDF_S* w = *writer;
    // A writer whose table was never created can be deleted too, which JB2_Write_PDF_New needs on
    // its failure path.
    long status = w->table ? JB2_PDF_File_Delete(&w->table, memory) : JB2_OK;
    if (w->pageObjects) JB2_Memory_Release(memory, &w->pageObjects);
    long s = JB2_Memory_Release(memory, writer);
    return status == JB2_OK ? s : status;
}

long JB2_Write_PDF_Header_and_Global(JB2_Write_PDF_S* w, JB2_Memory_S* memory,
                                     JB2_Message_S* sink) {
    // Works only on a fresh writer, since both counters must still be 0; a second call is refused.
    if (!w || w->table->objects != 0 || w->offset != 0) return JB2_ERROR_INVALID_ARGUMENT;
    long status = JB2_PDF_File_Add_To_XRef_Table(w->table, memory, sink, 0, 0, 65535, 'f');
    if (status != JB2_OK) return status;
    // Numbers 1 and 2 are now taken, so the next object added gets number 3.
    w->table->objects = 3;
    uint64_t written = 0;
    // The second line is a PDF comment with bytes above 127, which tells transfer tools to treat
    // the file as binary.
    status = put(w, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\xB5\xB6\xB7\xB8\xB9\xBA\n", &written);
    // Without global segments the header is complete here, and globalObject stays 0.
    if (status != JB2_OK || !JB2_File_Contains_Global_Segments(w->file)) return status;
    if (w->table->objects != 3) return JB2_ERROR_INVALID_ARGUMENT;
    status = addEntry(w, memory, sink, &w->globalObject);
    if (status != JB2_OK) return status;
    JB2_PDF_Stream_S* stream = nullptr;
    // Page 0 selects the global segments. This stream only supplies the length for the dictionary.
    status = JB2_PDF_Stream_New(&stream, memory, w->file, 0, sink);
    if (status != JB2_OK) return status;
    uint64_t length = JB2_PDF_Stream_Get_Length(stream);
    JB2_PDF_Stream_Delete(&stream, memory);
    std::string head =
        num(w->globalObject) + " 0 obj\n  << /Length " + num(length) + " >>\nstream\n";
    return writeStreamObject(w, memory, 0, head, sink);
}

long JB2_Write_PDF_Page(JB2_Write_PDF_S* w, JB2_Memory_S* memory, uint64_t page,
                        JB2_Message_S* sink) {
    // The second test makes sure that Header_and_Global has written the global object exactly when
    // the file has global segments, so no image lacks the reference it needs.
    if (!w || page >= JB2_File_Get_Number_Of_Pages(w->file) ||
        (w->globalObject != 0) != (JB2_File_Contains_Global_Segments(w->file) != 0))
        return JB2_ERROR_INVALID_ARGUMENT;
    uint64_t width = 0, height = 0, xRes = 0, yRes = 0;
    long status = JB2_File_Get_Page_Width(w->file, page, &width, sink);
    if (status == JB2_OK) status = JB2_File_Get_Page_Height(w->file, page, &height, sink);
    if (status == JB2_OK) status = JB2_File_Get_Page_X_Resolution(w->file, page, &xRes, sink);
    if (status == JB2_OK) status = JB2_File_Get_Page_Y_Resolution(w->file, page, &yRes, sink);
    if (status != JB2_OK) return status;
    uint64_t image = 0, resources = 0, content = 0, pageObject = 0, written = 0;
    // A page takes four numbers in a row: image, resources, content and page object. Without
    // globals the first page uses 3 to 6 and the second 7 to 10; with globals they move up by one.
    status = addEntry(w, memory, sink, &image);
    if (status == JB2_OK) status = writeImage(w, memory, image, page, width, height, sink);
    if (status == JB2_OK) status = addEntry(w, memory, sink, &resources);
    if (status == JB2_OK)
        status = put(
            w,
            num(resources) + " 0 obj\n  << /XObject << /ImM " + num(image) + " 0 R >> >>\nendobj\n",
            &written);
    if (status != JB2_OK) return status;
    JB2_PDF_Rect_S rect = JB2_PDF_Page_Rect(width, height, xRes, yRes);
    // The content text is built before its object is started, because the object's Length is the
    // size of this text.
    std::string text = contentText(rect);
    status = addEntry(w, memory, sink, &content);
    if (status == JB2_OK)
        status = put(w,
                     num(content) + " 0 obj\n  << /Length " + num(text.size()) + " >>\nstream\n" +
                         text + "endstream\nendobj\n",
                     &written);
    if (status == JB2_OK) status = addEntry(w, memory, sink, &pageObject);
    // The page names object 2 as its parent although that is written only in the trailer; PDF
    // readers resolve such forward references through the cross-reference table.
    if (status == JB2_OK)
        status = put(w,
                     num(pageObject) + " 0 obj\n  << /Type       /Page\n     /Parent     2 0 R \n" +
                         "     /MediaBox   [0 0 " + points(rect.width) + " " + points(rect.height) +
                         "]\n     /Resources  " + num(resources) + " 0 R\n     /Contents   " +
                         num(content) + " 0 R\n  >>\nendobj\n",
                     &written);
    if (status != JB2_OK) return status;
    uint64_t count = w->pageObjectCount;
    w->pageObjects = static_cast<uint64_t*>(JB2_Memory_Realloc(
        memory, w->pageObjects, count * sizeof(uint64_t), (count + 1) * sizeof(uint64_t)));
    if (!w->pageObjects) {
        // The count goes back to 0 together with the lost list, so nothing can index a null
        // pointer.
        w->pageObjectCount = 0;
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    // A page joins the list only after its four objects have been written; the order of these
    // calls is the page order in the PDF.
    w->pageObjects[w->pageObjectCount++] = pageObject;
    return JB2_OK;
}

long JB2_Write_PDF_Trailer(JB2_Write_PDF_S* w, JB2_Memory_S* memory, JB2_Message_S* sink) {
    if (!w) return JB2_ERROR_INVALID_ARGUMENT;
    uint64_t written = 0;
    // Fills the slot reserved for the catalog, whose position in the output is known only now.
    long status = JB2_PDF_File_Add_To_XRef_Table(w->table, memory, sink, 1, w->offset, 0, 'n');
    if (status == JB2_OK)
        status =
            put(w, "1 0 obj\n  << /Type       /Catalog\n     /Pages      2 0 R \n  >>\nendobj\n",
                &written);
    if (status != JB2_OK) return status;
    // A document without pages is refused, and the page tree below depends on that because it
    // reads pageObjects[0] unconditionally.
    if (w->pageObjectCount == 0) return JB2_ERROR_INVALID_ARGUMENT;
    status = JB2_PDF_File_Add_To_XRef_Table(w->table, memory, sink, 2, w->offset, 0, 'n');
    std::string tree =
        "2 0 obj\n  << /Type       /Pages\n     /Kids     [ " + num(w->pageObjects[0]) + " 0 R\n";
    for (uint64_t i = 1; i < w->pageObjectCount; ++i)
        tree += "                 " + num(w->pageObjects[i]) + " 0 R\n";
    tree += "               ]\n     /Count      " + num(w->pageObjectCount) + "\n  >>\nendobj\n";
    if (status == JB2_OK) status = put(w, tree, &written);
    if (status != JB2_OK) return status;
    // Must be taken before the table is written, since startxref has to give the position of the
    // xref keyword.
    uint64_t xref = w->offset;
    uint64_t objects = w->table->objects;
    // The count includes object 0: one page without globals uses numbers 0 to 6 and gives 7, the
    // same value as Size in the trailer.
    status = put(w, "xref\n0 " + num(objects) + "\n", &written);
    if (status != JB2_OK) return status;
    // Keeps the copy below from reading past the entries if numbers were handed out without a slot
    // for them.
    if (objects * kEntryBytes > w->table->capacity) return JB2_ERROR_SHORT_READ;
    status =
        put(w, std::string(reinterpret_cast<const char*>(w->table->entries), objects * kEntryBytes),
            &written);
    if (status != JB2_OK) return status;
    return put(w,
               "trailer\n  << /Size       " + num(objects) +
                   "\n     /Root       1 0 R\n  >>\nstartxref\n" + num(xref) + "\n%%EOF\n",
               &written);
}

// Stops at the first failing step but deletes the writer in either case. Output already passed to
// write is not taken back, so after an error the caller holds an incomplete PDF.
long JB2_Write_PDF_Document(JB2_File_S* file, JB2_Memory_S* memory, JB2_Write_Data_S* write,
                            JB2_Message_S* sink) {
    JB2_Write_PDF_S* w = nullptr;
    long status = JB2_Write_PDF_New(&w, memory, file, write, sink);
    if (status != JB2_OK) return status;
    status = JB2_Write_PDF_Header_and_Global(w, memory, sink);
    for (uint64_t p = 0; status == JB2_OK && p < JB2_File_Get_Number_Of_Pages(file); ++p)
        status = JB2_Write_PDF_Page(w, memory, p, sink);
    if (status == JB2_OK) status = JB2_Write_PDF_Trailer(w, memory, sink);
    JB2_Write_PDF_Delete(&w, memory);
    return status;
}
