/*
 * Supplies the outline and link code with helpers that read and change dictionary entries, decode
 * PDF strings to UTF-8, append the view of a destination and drive Expat over a read callback.
 * Text goes through PdfOutlineStringBytes first, which undoes hex or escapes, and then through
 * PdfOutlineTextToUtf8, which picks the encoding. For XML, PdfOutlineParserNew must succeed before
 * PdfOutlineParse runs, because the latter takes the parser from the shared head. The head's
 * status carries the first failure from the handlers to the read loop and ends it.
 */
#include "outline/pdf_outline_support.h"

#include <cstring>
#include <utility>

#include "file/pdf_file.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "metadata/pdf_xml_memory.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "outline/pdf_outline.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"
#include "support/pdf_misc.h"

PDF_Dictionary_S* PdfOutlineDictionary(PDF_Object_S* object) {
    return static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(object), PDF_DATA_DICTIONARY));
}

// A reference to an object without data is treated like a missing entry, so callers need not check
// the target's data.
PDF_Object_S* PdfOutlineReferenced(PDF_Dictionary_S* dictionary, const char* key) {
    PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(dictionary, key);
    if (PDF_Data_Object__Type(value) != PDF_DATA_REFERENCE) return nullptr;
    PDF_Object_S* target = PDF_Data_Object__Get_Referenced_Object(value);
    return target && PDF_Object__Get_Data(target) ? target : nullptr;
}

// Leaves *value as it was when there is no number, so a caller may set a default first.
bool PdfOutlineNumber(PDF_Dictionary_S* dictionary, const char* key, double* value) {
    auto* number = static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(dictionary, key), PDF_DATA_NUMBER));
    if (!number) return false;
    *value = PDF_Number__Get_Floating(number);
    return true;
}

long PdfOutlineSetInteger(PDF_Dictionary_S* dictionary, PDF_File_S* file, const char* key,
                          int64_t value) {
    // A number already held by the entry is changed in place. The other way goes through a double,
    // which is exact for integers up to 2^53.
    auto* number = static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data_Of_Type(
        PDF_Dictionary__Get_Value(dictionary, key), PDF_DATA_NUMBER));
    if (number) return PDF_Number__Set_Integer(number, value);
    return PDF_Dictionary__Add_Number(dictionary, file, key, 0, static_cast<double>(value));
}

long PdfOutlineSetReference(PDF_Dictionary_S* dictionary, PDF_File_S* file, const char* key,
                            PDF_Object_S* target) {
    // Added first, so that a target whose only reference is the old one is
    // never left without any.
    return PDF_Dictionary__Add_Reference(dictionary, file, key, target);
}

long PdfOutlineClearDictionary(PDF_Dictionary_S* dictionary, PDF_File_S* file) {
    // Starts again from the first entry each time, so no pointer to a deleted entry is used.
    // Returning on failure also keeps the loop from trying the same entry forever.
    while (dictionary && dictionary->first) {
        long status = PDF_Dictionary__Delete_Entry(
            dictionary, file, PDF_Name__Get(dictionary->first->key), PDF_DELETE_RELEASE);
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}

long PdfOutlineTooDeep(PDF_File_S* file, uint64_t item, const char* walk) {
    if (file)
        PDF_Message_Set(file->message, PDF_ERR_OUTLINE_MALFORMED, PDF_SEVERITY_ERROR,
                        "The outline nests more than %d levels deep (at object %llu), so %s "
                        "stopped there.",
                        kPdfOutlineMaxDepth, static_cast<unsigned long long>(item), walk);
    return PDF_ERR_OUTLINE_MALFORMED;
}

// Objects are reached in two ways, through the cross-reference entries and through each section's
// own array, and both are cleared. A mark left behind would make a later walk end its list too
// early.
void PdfOutlineClearMarks(PDF_File_S* file) {
    if (!file) return;
    for (PDF_Xref_Trailer_S* s = file->mainSection; s; s = s->next) {
        if (s->xref)
            for (PDF_Xref_Subsection_S* sub = s->xref->first; sub; sub = sub->next)
                for (PDF_Xref_Entry_S* e = sub->firstEntry; e; e = e->next)
                    if (e->object) e->object->walkMark = false;
        for (size_t i = 0; i < s->count; ++i) s->objects[i]->walkMark = false;
    }
}

long PdfOutlineStringBytes(PDF_File_S* file, PDF_String_S* string, unsigned char** bytes,
                           size_t* length) {
    const unsigned char* buffer = nullptr;
    uint64_t stored = 0;
    int32_t kind = 0;
    long status = PDF_String__Get_Buffer(string, &buffer, &stored, &kind);
    if (status != PDF_OK) return status;
    // The extra byte holds the terminator and keeps the request above zero for an empty string.
    // The decoders then work in place on this copy, so the stored string is not altered.
    auto* copy = static_cast<unsigned char*>(PDF_Memory_Alloc(file->memory, stored + 1));
    if (!copy) return PDF_ERR_OUT_OF_MEMORY;
    if (stored) std::memcpy(copy, buffer, stored);
    copy[stored] = 0;
    size_t out = stored;
    if (kind == PDF_STRING_HEX)
        status = PDF_Misc__Hex_String_To_Literal_String(copy, stored, &out, false);
    else if (kind == PDF_STRING_LITERAL)
        status = PDF_Misc__Unescape_String(copy, stored, &out, false);
    if (status != PDF_OK) {
        PDF_Memory_Free(file->memory, &copy);
        return status;
    }
    // Decoding can shorten the text, so the terminator is set again: hex digits 4142 become the
    // two bytes AB, ended at index 2. The caller owns the buffer from here on.
    copy[out] = 0;
    *bytes = copy;
    *length = out;
    return PDF_OK;
}

long PdfOutlineTextToUtf8(PDF_File_S* file, PDF_String_S* string, unsigned char** text,
                          size_t* length) {
    unsigned char* bytes = nullptr;
    size_t count = 0;
    long status = PdfOutlineStringBytes(file, string, &bytes, &count);
    if (status != PDF_OK) return status;
    bool big = count >= 3 && bytes[0] == 0xFE && bytes[1] == 0xFF;
    bool little = count >= 3 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    if (little)  // brought to big-endian order, the form the converter reads
        for (size_t i = 2; i + 1 < count; i += 2) std::swap(bytes[i], bytes[i + 1]);
    if (big || little) {
        // Code units two at a time; an odd trailing byte is dropped.
        size_t units = (count - 2) / 2;
        size_t size = 0;
        // This pass only measures. It must treat pairs and lone surrogates just as the writing
        // pass does, or the buffer would not fit the text.
        for (size_t i = 0; i < units; ++i) {
            uint32_t cp = (uint32_t(bytes[2 + 2 * i]) << 8) | bytes[3 + 2 * i];
            // The test of i + 1 keeps the look-ahead inside the text when it ends in a high
            // surrogate.
            if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units) {
                uint32_t low = (uint32_t(bytes[4 + 2 * i]) << 8) | bytes[5 + 2 * i];
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    size += 4;
                    ++i;
                    continue;
                }
            }
            // Half a pair has no valid UTF-8 form, so the replacement character U+FFFD takes its
            // place.
            if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
            uint32_t n = 0;
            UnicodeToUtf8(cp, &n);
            size += n;
        }
        auto* out = static_cast<unsigned char*>(PDF_Memory_Alloc(file->memory, size + 1));
        if (!out) {
            PDF_Memory_Free(file->memory, &bytes);
            return PDF_ERR_OUT_OF_MEMORY;
        }
        size_t w = 0;
        for (size_t i = 0; i < units; ++i) {
            uint32_t cp = (uint32_t(bytes[2 + 2 * i]) << 8) | bytes[3 + 2 * i];
            if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units) {
                uint32_t low = (uint32_t(bytes[4 + 2 * i]) << 8) | bytes[5 + 2 * i];
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // Joins the pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
            if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
            uint32_t n = 0;
            // The bytes come packed with the first one highest: U+00E9 gives 0xC3A9 and n = 2, so
            // shifts of 8 and 0 write C3, then A9.
            uint32_t packed = UnicodeToUtf8(cp, &n);
            for (uint32_t k = 0; k < n; ++k)
                out[w++] = static_cast<unsigned char>(packed >> (8 * (n - 1 - k)));
        }
        out[w] = 0;
        PDF_Memory_Free(file->memory, &bytes);
        *text = out;
        *length = w;
        return PDF_OK;
    }
    // Without a UTF-16 byte order mark the bytes are read as PDFDocEncoding.
    status =
        PDF_Misc__Convert_To_UTF8(file->memory, bytes, count, PDF_TEXT_PDFDOC, text, length, false);
    PDF_Memory_Free(file->memory, &bytes);
    return status;
}

// A null tells the viewer to keep its current value: one for FitH or FitV, three (left, top, zoom)
// for XYZ. Values other than 2, 3 and 4, including 1 for retain, take the XYZ way.
long PdfOutlineAddView(PDF_Array_S* array, PDF_File_S* file, int zoom) {
    long status = PDF_OK;
    switch (zoom) {
        case 2:
            return PDF_Array__Add_Name(array, file, "Fit");
        case 3:
        case 4: {
            status = PDF_Array__Add_Name(array, file, zoom == 3 ? "FitH" : "FitV");
            PDF_Data_Object_S* null = nullptr;
            if (status == PDF_OK)
                status = PDF_Data_Object__New(&null, file, PDF_DATA_NULL, nullptr);
            if (status == PDF_OK) {
                status = PDF_Array__Add_Data(array, file, null);
                // The array takes over the null only when the add succeeds, so otherwise it is
                // released here.
                if (status != PDF_OK) PDF_Data_Object__Delete(&null, file, PDF_DELETE_RELEASE);
            }
            return status;
        }
        default: {
            status = PDF_Array__Add_Name(array, file, "XYZ");
            for (int i = 0; i < 3 && status == PDF_OK; ++i) {
                PDF_Data_Object_S* null = nullptr;
                status = PDF_Data_Object__New(&null, file, PDF_DATA_NULL, nullptr);
                if (status != PDF_OK) break;
                status = PDF_Array__Add_Data(array, file, null);
                if (status != PDF_OK) PDF_Data_Object__Delete(&null, file, PDF_DELETE_RELEASE);
            }
            return status;
        }
    }
}

namespace {

// Outline and link XML never need entities of their own: a declaration is
// refused before anything could expand.
void XMLCALL RefuseEntity(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                          const XML_Char*, const XML_Char*, const XML_Char*) {
    auto* head = static_cast<PdfOutlineXmlHead*>(user);
    if (head->status == PDF_OK) head->status = PDF_ERR_OUTLINE_XML;
    XML_StopParser(head->parser, XML_FALSE);
}

}  // namespace

// Handlers receive the head as their user data, so a caller whose handlers need more state must
// put the head first in its record.
XML_Parser PdfOutlineParserNew(PDF_Memory_S* memory, PdfOutlineXmlHead* head,
                               XML_StartElementHandler start, XML_EndElementHandler end) {
    XML_Parser parser = PDF_Expat_Parser_New(memory);
    if (!parser) return nullptr;
    head->parser = parser;
    XML_SetUserData(parser, head);
    XML_SetElementHandler(parser, start, end);
    XML_SetEntityDeclHandler(parser, RefuseEntity);
    return parser;
}

// Feeds Expat pieces of up to 512 bytes: with full reads, 1200 bytes arrive at offsets 0, 512 and
// 1024, and the read at 1200 returns 0 and ends the loop.
void PdfOutlineParse(PdfOutlineXmlHead* head, PDF_Memory_S* memory, PDF_Callback_Read read,
                     void* readUser) {
    XML_Parser parser = head->parser;
    long* status = &head->status;
    char piece[512];
    uint64_t offset = 0;
    while (*status == PDF_OK) {
        size_t got = read(piece, 1, offset, sizeof piece, 0, readUser);
        if (got == 0) break;
        if (got > sizeof piece) got = sizeof piece;  // a callback that claims too much
        offset += got;
        if (PDF_Expat_Parse(parser, memory, piece, static_cast<int>(got), 0) != XML_STATUS_OK) {
            // A handler that stopped the parser also makes this call fail; the status it recorded
            // is kept, and other parse errors become PDF_ERR_OUTLINE_XML.
            if (*status == PDF_OK) *status = PDF_ERR_OUTLINE_XML;
            break;
        }
    }
    // The closing call checks that the document ended; only a clean run counts it.
    if (PDF_Expat_Parse(parser, memory, nullptr, 0, 1) != XML_STATUS_OK && *status == PDF_OK)
        *status = PDF_ERR_OUTLINE_XML;
}
