/*
 * Turns attribute texts into checked values and builds the action dictionaries that outline items
 * and links point to. The readers report a bad value by returning false and leave their output
 * untouched, so a caller's default survives. PdfOutlineNewAction assembles an action from a filled
 * description, adding the destination array and the texts in turn, and releases the unfinished
 * dictionary if a step fails. Texts go through PdfOutlineAddText, which picks the string form by
 * what the characters need.
 */
#include "outline/pdf_outline_xml_values.h"

#include <cstring>

#include "document/pdf_catalog.h"
#include "file/pdf_file.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "outline/pdf_outline_support.h"
#include "support/pdf_memory.h"
#include "support/pdf_misc.h"

// The comparison is exact, so "True" or "yes" is refused.
bool PdfOutlineReadFlag(const char* value, bool* flag) {
    if (std::strcmp(value, "true") == 0 || std::strcmp(value, "1") == 0) {
        *flag = true;
        return true;
    }
    if (std::strcmp(value, "false") == 0 || std::strcmp(value, "0") == 0) {
        *flag = false;
        return true;
    }
    return false;
}

// The order of the table is the code: "fitV" is entry 3 and gives 4.
bool PdfOutlineReadZoom(const char* value, int* zoom) {
    static const char* const kNames[] = {"retain", "fit", "fitH", "fitV"};
    for (int i = 0; i < 4; ++i) {
        if (std::strcmp(value, kNames[i]) == 0) {
            *zoom = i + 1;
            return true;
        }
    }
    return false;
}

bool PdfOutlineReadColour(const char* text, unsigned rgb[3]) {
    if (text[0] != '#') return false;
    unsigned parts[3];
    for (int i = 0; i < 3; ++i) {
        unsigned value = 0;
        for (int k = 0; k < 2; ++k) {
            // Digit k of colour part i: green (i = 1) starts at text[3]. A short text meets its
            // NUL here, which is no digit, so the loop does not read past the end.
            char c = text[1 + 2 * i + k];
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            if (digit < 0) return false;
            // The first digit is the high one: "80" gives 8 * 16 + 0 = 128.
            value = value * 16 + static_cast<unsigned>(digit);
        }
        parts[i] = value;
    }
    // Copied only after all six digits are read, so a bad text leaves the caller's colour as it
    // was.
    std::memcpy(rgb, parts, sizeof parts);
    return true;
}

// The limit counts bytes, not characters, so a text with multi-byte UTF-8 reaches it sooner.
// Taking the array by reference fixes the buffer size at compile time.
bool PdfOutlineCopyText(char (&buffer)[kPdfOutlineMaxText + 1], const char* value) {
    size_t length = std::strlen(value);
    if (length > kPdfOutlineMaxText) return false;
    std::memcpy(buffer, value, length + 1);
    return true;
}

long PdfOutlineAddText(PDF_Dictionary_S* dictionary, PDF_File_S* file, const char* key,
                       const char* text, bool singleOnly) {
    size_t length = std::strlen(text);
    unsigned char* bytes = nullptr;
    size_t count = 0;
    bool wide = false;
    long status =
        PDF_Misc__Convert_From_UTF8(file->memory, reinterpret_cast<const unsigned char*>(text),
                                    length, &bytes, &count, &wide, false);
    // Malformed UTF-8 is reported as an error of the XML; other failures, such as lack of memory,
    // pass through unchanged.
    if (status == PDF_ERR_UTF8) return PDF_ERR_OUTLINE_XML;
    if (status != PDF_OK) return status;
    // The converted bytes are already allocated and must be freed before refusing.
    if (wide && singleOnly) {
        PDF_Memory_Free(file->memory, &bytes);
        return PDF_ERR_OUTLINE_XML;
    }
    if (!wide) {
        status =
            PDF_Dictionary__Add_String(dictionary, file, key, bytes, count, PDF_STRING_LITERAL);
        PDF_Memory_Free(file->memory, &bytes);
        return status;
    }
    unsigned char* hex = nullptr;
    size_t hexLength = 0;
    status =
        PDF_Misc__Literal_String_To_Hex_String(file->memory, bytes, count, &hex, &hexLength, false);
    // Freed before the status check, so the failing path does not leak them.
    PDF_Memory_Free(file->memory, &bytes);
    if (status != PDF_OK) return status;
    status = PDF_Dictionary__Add_String(dictionary, file, key, hex, hexLength, PDF_STRING_HEX);
    PDF_Memory_Free(file->memory, &hex);
    return status;
}

namespace {

long AddDestination(PDF_Dictionary_S* action, PDF_File_S* file, PDF_Object_S* page,
                    int64_t pageNumber, int zoom) {
    PDF_Array_S* destination = nullptr;
    long status = PDF_Array__New(&destination, file);
    if (status != PDF_OK) return status;
    // A page of this file is named by reference, a page of another file by its number.
    status = page ? PDF_Array__Add_Reference(destination, file, page)
                  : PDF_Array__Add_Number(destination, file, 0, static_cast<double>(pageNumber));
    if (status == PDF_OK) status = PdfOutlineAddView(destination, file, zoom);
    if (status != PDF_OK) {
        // The array is not yet part of the action, so releasing the action later would not reach
        // it.
        PDF_Array__Delete(&destination, file, PDF_DELETE_RELEASE);
        return status;
    }
    return PdfDictionaryAddTyped(action, file, "D", PDF_DATA_ARRAY, destination);
}

}  // namespace

// A negative index, possible through a negative page offset, must be caught before the cast, which
// would turn it into a huge unsigned one.
PDF_Object_S* PdfOutlinePageAt(PDF_Object_S* catalog, int64_t index) {
    return index >= 0 ? PDF_Catalog__Get_Page_Object(catalog, static_cast<uint64_t>(index))
                      : nullptr;
}

// Writes S, then D if wanted, then what the type calls for: F and NewWindow for GoToR, URI for
// URI. *out stays null unless the whole action was built.
long PdfOutlineNewAction(PDF_File_S* file, const PdfOutlineAction& spec, PDF_Dictionary_S** out) {
    *out = nullptr;
    PDF_Dictionary_S* action = nullptr;
    long status = PDF_Dictionary__New(&action, file);
    if (status != PDF_OK) return status;
    status = PDF_Dictionary__Add_Name(action, file, "S", spec.type);
    if (status == PDF_OK && spec.withDestination)
        status = AddDestination(action, file, spec.page, spec.pageNumber, spec.zoom);
    if (status == PDF_OK && std::strcmp(spec.type, "GoToR") == 0) {
        // True refuses a file name that needs UTF-16, and the whole action fails with it.
        status = PdfOutlineAddText(action, file, "F", spec.destinationFile, true);
        if (status == PDF_OK)
            status = PDF_Dictionary__Add_Boolean(action, file, "NewWindow", spec.newWindow);
    }
    if (status == PDF_OK && std::strcmp(spec.type, "URI") == 0)
        status = PdfOutlineAddText(action, file, "URI", spec.uri, true);
    if (status != PDF_OK) {
        // Takes the entries added so far with it, so the caller has nothing to clean up.
        PDF_Dictionary__Delete(&action, file, PDF_DELETE_RELEASE);
        return status;
    }
    *out = action;
    return PDF_OK;
}
