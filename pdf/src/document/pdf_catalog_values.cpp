// Values a host reads from the catalog: a top-level form field's value and the
// document language.
#include <cctype>
#include <cstring>
#include <string>

#include "document/pdf_attachments.h"
#include "document/pdf_catalog.h"
#include "document/pdf_catalog_internal.h"
#include "document/pdf_text_points.h"
#include "document/pdf_viewer_settings.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "support/pdf_misc.h"

namespace {

// Gives null when the file has no main section yet. The entry points below don't test for that
// themselves: they ask PdfCatalogDictionary about the result and go to PdfCatalogRefused when it
// finds no dictionary.
PDF_Object_S* CatalogOf(PDF_File_S* file) {
    return file->mainSection ? PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection) : nullptr;
}

// Fills the caller's buffer by the buffer rules.
long Deliver(const std::string& value, unsigned char* buffer, uint64_t* length) {
    // The capacity has to be read before the next line overwrites it with the value's size. That
    // size is reported on every path, so a caller refused for a small buffer knows how much to
    // bring next time.
    uint64_t capacity = *length;
    *length = value.size();
    if (!buffer) return PDF_OK;  // asking for the size only
    // An exact fit is accepted. For a value of 5 bytes, capacity 4 is refused with *length set to
    // 5 and the buffer untouched, capacity 5 gets the bytes alone, and capacity 6 gets the bytes
    // and a closing zero. The zero is not counted in *length.
    if (value.size() > capacity) return PDF_ERR_VIEWER_BUFFER;
    if (!value.empty()) std::memcpy(buffer, value.data(), value.size());
    if (capacity > value.size()) buffer[value.size()] = 0;
    return PDF_OK;
}

// Reports a result of no bytes. The buffer test must come before the length is cleared, because
// *length still holds the capacity at that point.
void empty(unsigned char* buffer, uint64_t* length) {
    if (buffer && *length > 0) buffer[0] = 0;
    *length = 0;
}

// Looks for the big-endian UTF-16 byte order mark, FE FF. The casts matter where char is signed:
// there the byte FE would compare as -2 and not match.
bool StartsWithMark(const std::string& text) {
    return text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFE &&
           static_cast<unsigned char>(text[1]) == 0xFF;
}

// The field name looked for, as UTF-16BE with mark.
long WantedName(const unsigned char* name, size_t length, int encoding, std::string* out) {
    std::string bytes(reinterpret_cast<const char*>(name), length);
    if (encoding == PDF_FILESPEC_NAME_PDFDOC) {
        *out = PdfUtf16Of(PdfLatin1CodePoints(bytes));
    } else if (encoding == PDF_FILESPEC_NAME_UTF8) {
        // The converted name can come back in two forms: with ufHex set it is taken as it is,
        // otherwise its bytes are widened to UTF-16. Either way the result has the form that the
        // titles are compared in.
        PdfFilespecNames names;
        long status = PdfFilespecConvertName(name, length, PDF_FILESPEC_NAME_UTF8, &names);
        if (status != PDF_OK) return status;
        *out = names.ufHex ? names.uf : PdfUtf16Of(PdfLatin1CodePoints(names.uf));
    } else if (encoding == PDF_FILESPEC_NAME_UTF16) {
        PdfFilespecNames names;
        long status = PdfFilespecConvertName(name, length, PDF_FILESPEC_NAME_UTF16, &names);
        if (status != PDF_OK) return status;
        *out = names.uf;
    } else {
        // An unknown encoding ends the call here, before a single field has been looked at.
        return PDF_ERR_ENCODING;
    }
    return PDF_OK;
}

// A name's bytes: its written form with #xx escapes undone.
std::string NameBytes(const PDF_Name_S* name) {
    // A name without text reads as an empty string, since std::string must not be built from null.
    std::string text(PDF_Name__Get(name) ? PDF_Name__Get(name) : "");
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must exist and be hexadecimal, otherwise the # stays as an ordinary
        // character. "A#20B" becomes "A B" (hex 20 is 32, a space), while "A#2" is kept unchanged
        // because i + 2 is already past its last byte.
        if (text[i] == '#' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            // Steps over the two digits; the loop's own increment steps over the #.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The field's value in the encoding; false when it holds no string or name.
long ValueIn(PDF_Data_Object_S* value, int encoding, std::string* out, bool* present) {
    *present = false;
    PDF_Data_Object_S* target = PDF_Data_Object__Follow_References(value);
    std::string bytes;
    if (auto* string = static_cast<PDF_String_S*>(
            PDF_Data_Object__Get_Data_Of_Type(target, PDF_DATA_STRING))) {
        bytes = PdfStringDecoded(string);
    } else if (auto* name = static_cast<PDF_Name_S*>(
                   PDF_Data_Object__Get_Data_Of_Type(target, PDF_DATA_NAME))) {
        bytes = NameBytes(name);
    } else {
        // A value of another kind is no error: present stays false and the caller reports an empty
        // value.
        return PDF_OK;
    }
    *present = true;
    if (encoding < PDF_FILESPEC_NAME_PDFDOC || encoding > PDF_FILESPEC_NAME_UTF16)
        return PDF_ERR_ENCODING;
    if (StartsWithMark(bytes)) {
        // Text stored as UTF-16 is refused for the single-byte encoding as a whole, even if each
        // of its characters would fit in one byte. For UTF-16 output the stored bytes go out as
        // they are, mark included.
        if (encoding == PDF_FILESPEC_NAME_PDFDOC) return PDF_ERR_FIELD_SINGLE_BYTE;
        *out = encoding == PDF_FILESPEC_NAME_UTF8 ? PdfUtf8Of(PdfUtf16CodePoints(bytes)) : bytes;
        return PDF_OK;
    }
    if (encoding == PDF_FILESPEC_NAME_PDFDOC)
        *out = bytes;
    else if (encoding == PDF_FILESPEC_NAME_UTF8)
        *out = PdfUtf8Of(PdfLatin1CodePoints(bytes));
    else
        *out = PdfUtf16Of(PdfLatin1CodePoints(bytes));
    return PDF_OK;
}

}  // namespace

// Matches the name against the T entry of the direct elements of Fields; Kids are not entered. The
// first match decides the result, even when its value is empty.
long PDF_File__Get_AcroForm_Field_Value(PDF_File_S* file, const unsigned char* name,
                                        size_t nameLength, unsigned char* buffer, uint64_t* length,
                                        int encoding) {
    if (!file || !name || !length) return PDF_ERR_ARGUMENT;
    long status = PdfFileCheckLock(file);
    if (status != PDF_OK) return status;
    PDF_Object_S* catalog = CatalogOf(file);
    if (!PdfCatalogDictionary(catalog))
        return PdfCatalogRefused(file, catalog, "reading a form field");
    PDF_Data_Object_S* form = PDF_Catalog__Get_AcroForm_Data(catalog);
    if (!form) return PDF_ERR_NO_FIELD;
    auto* dictionary = static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(form, PDF_DATA_DICTIONARY));
    auto* fields = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(dictionary, "Fields"), PDF_DATA_ARRAY));
    // A form without a usable Fields array is reported as a broken form, apart from the plain case
    // of no such field.
    if (!fields) return PDF_ERR_ACROFORM;
    std::string wanted;
    status = WantedName(name, nameLength, encoding, &wanted);
    if (status != PDF_OK) return status;
    uint64_t count = PDF_Array__Number_Of_Elements(fields);
    for (uint64_t i = 0; i < count; ++i) {
        auto* field = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
            PDF_Array__Get_Data(fields, i), PDF_DATA_DICTIONARY));
        // An element that is not a dictionary ends the search with an error, though a match placed
        // before it is still found. A field without a T string is only skipped.
        if (!field) return PDF_ERR_ACROFORM;
        auto* title = static_cast<PDF_String_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
            PDF_Dictionary__Get_Value(field, "T"), PDF_DATA_STRING));
        if (!title) continue;
        std::string text = PdfStringDecoded(title);
        // A title in UTF-16 is compared as it is; any other as single bytes.
        if ((StartsWithMark(text) ? text : PdfUtf16Of(PdfLatin1CodePoints(text))) != wanted)
            continue;
        PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(field, "V");
        // DV, the default value, is used only when V is absent. A V that holds something other
        // than a string or name does not fall back to DV but gives an empty result.
        if (!value) value = PDF_Dictionary__Get_Value(field, "DV");
        std::string out;
        bool present = false;
        status = ValueIn(value, encoding, &out, &present);
        if (status != PDF_OK) return status;
        // Success with length 0 tells the caller that the field exists but has no text, unlike the
        // PDF_ERR_NO_FIELD below.
        if (!present) {
            empty(buffer, length);
            return PDF_OK;
        }
        return Deliver(out, buffer, length);
    }
    empty(buffer, length);
    return PDF_ERR_NO_FIELD;
}

long PDF_File__Get_Default_Language(PDF_File_S* file, unsigned char* buffer, uint64_t* length) {
    if (!file || !length) return PDF_ERR_ARGUMENT;
    long status = PdfFileCheckLock(file);
    if (status != PDF_OK) return status;
    PDF_Object_S* catalog = CatalogOf(file);
    if (!PdfCatalogDictionary(catalog))
        return PdfCatalogRefused(file, catalog, "reading the document language");
    PDF_Data_Object_S* value = PDF_Catalog__Get_Default_Language(catalog);
    auto* string =
        static_cast<PDF_String_S*>(PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_STRING));
    if (!string) {
        empty(buffer, length);
        // The two errors separate a catalog with no language entry from one whose entry is not a
        // string. In both cases the output has been emptied first.
        return value ? PDF_ERR_LANG_KIND : PDF_ERR_NO_LANG;
    }
    // The bytes are delivered without the encoding step that form field values go through.
    return Deliver(PdfStringDecoded(string), buffer, length);
}

// Only null is refused here; an empty string is passed on like any other language.
long PDF_File__Set_Default_Language(PDF_File_S* file, const char* language) {
    if (!file || !language) return PDF_ERR_ARGUMENT;
    long status = PdfFileCheckLock(file);
    if (status != PDF_OK) return status;
    PDF_Object_S* catalog = CatalogOf(file);
    if (!PdfCatalogDictionary(catalog))
        return PdfCatalogRefused(file, catalog, "setting the document language");
    return PDF_Catalog__Replace_Default_Language(file, catalog, language);
}
