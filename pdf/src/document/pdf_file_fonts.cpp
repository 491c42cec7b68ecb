// Fonts added to a file from a description: the descriptor with its embedded
// program, the descendant of a composite font, the widths, and reuse of an
// equal font. Every object made on the way is reused when an equal one is
// already there, so adding the same font twice leaves one set of objects.
#include <cstring>

#include "document/pdf_file_images.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "text/pdf_font.h"

namespace {

// Registers a new unnumbered object of `kind` holding `value` (consumed), or
// answers an equal one.
long AddValue(PDF_File_S* file, PDF_Data_Object_S** value, int32_t kind, PDF_Object_S** out) {
    *out = nullptr;
    PDF_Object_S* made = nullptr;
    long status = PDF_Object__New(&made, file, *value, 0, 0, kind);
    if (status != PDF_OK) {
        // The value is released here on failure, so callers hand it over for good: after AddValue
        // they have nothing left to delete, whatever the status.
        PDF_Data_Object__Delete(value, file, PDF_DELETE_RELEASE);
        return status;
    }
    *value = nullptr;
    // The new object now owns the value. This call either registers that object or deletes it in
    // favour of an equal one, so the answer may be an object that was in the file before.
    return PdfFileImagesRegisterOrReuse(file, &made, out);
}

// A stream object of the bytes (already encoded by the filters); `subtype`
// and `length1` are written when given.
long AddStream(PDF_File_S* file, const unsigned char* bytes, uint64_t length,
               const PDF_Filter_S* filters, uint64_t filterCount, const char* subtype,
               uint64_t length1, PDF_Object_S** out) {
    PDF_Data_Object_S* value = nullptr;
    long status = PDF_Data_Object__New(&value, file, PDF_DATA_STREAM, nullptr);
    if (status != PDF_OK) return status;
    auto* stream = static_cast<PDF_Stream_S*>(value->data);
    // Each step runs only while the ones before it succeeded, so the first failure falls through
    // to the single release below.
    if (subtype) status = PDF_Stream__Set_Name(stream, "Subtype", subtype);
    // A length of 0 means that no Length1 is wanted, and the entry is left out.
    if (status == PDF_OK && length1)
        status = PDF_Stream__Set_Number(stream, "Length1", 0, static_cast<double>(length1));
    if (status == PDF_OK) status = PDF_Stream__Set_Stream(stream, bytes, length);
    if (status == PDF_OK) status = PdfStreamSetFilter(stream, filters, filterCount);
    if (status != PDF_OK) {
        // Until AddValue is called the value still belongs to this function.
        PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
        return status;
    }
    return AddValue(file, &value, PDF_OBJECT_STREAM, out);
}

// The program's entry by font type; null for a type that cannot embed one.
const char* FontFileKey(uint8_t type, const char** subtype) {
    *subtype = nullptr;
    // The key tells a reader the format of the program: FontFile for Type 1, FontFile2 for
    // TrueType, FontFile3 for compact programs, where the stream's Subtype says which kind it is.
    switch (type) {
        case PDF_FONT_TYPE1:
            return "FontFile";
        case PDF_FONT_CID_TYPE2:
            return "FontFile2";
        case PDF_FONT_CID_TYPE0:
            *subtype = "CIDFontType0C";
            return "FontFile3";
        case PDF_FONT_TYPE1_CFF:
            *subtype = "Type1C";
            return "FontFile3";
        // A composite font ends up here too, since its program is embedded through the descendant.
        // CheckFont therefore asks with the descendant's type instead.
        default:
            return nullptr;
    }
}

// Works from the inside out: the program stream is registered first because the descriptor
// dictionary needs an object to refer to. The descriptor then goes through AddValue, so an equal
// one already in the file is used.
long AddDescriptor(PDF_File_S* file, const PDF_Font_Spec_S* font, PDF_Object_S** out) {
    *out = nullptr;
    const PDF_Font_Descriptor_S* descriptor = font->descriptor;
    PDF_Object_S* program = nullptr;
    const char* key = nullptr;
    if (descriptor->fontProgram) {
        const char* subtype = nullptr;
        key = FontFileKey(font->fontType, &subtype);
        if (!key) return PDF_ERR_ARGUMENT;
        // A TrueType program's length before encoding is its Length1.
        uint64_t length1 = font->fontType == PDF_FONT_CID_TYPE2 ? descriptor->programLength : 0;
        // The program is stored without filters, so its length is also the length before encoding.
        // A TrueType program of 1000 bytes gets Length1 1000; for the other types 0 is passed and
        // no Length1 is written.
        long status = AddStream(file, descriptor->fontProgram, descriptor->programLength, nullptr,
                                0, subtype, length1, &program);
        if (status != PDF_OK) return status;
    }
    PDF_Dictionary_S* dictionary = nullptr;
    long status =
        PDF_Font__Create_Font_Descriptor_Dict(descriptor, font->baseFont, file, &dictionary);
    if (status != PDF_OK) return status;
    // The key is set whenever program is, since both come from the same branch above.
    if (program) status = PDF_Dictionary__Add_Reference(dictionary, file, key, program);
    PDF_Data_Object_S* value = nullptr;
    if (status == PDF_OK)
        status = PDF_Data_Object__New(&value, file, PDF_DATA_DICTIONARY, dictionary);
    if (status != PDF_OK) {
        // The dictionary is still owned here if either the reference or the wrapping value failed.
        // Once the value has been made it owns the dictionary, and AddValue takes over the value.
        PDF_Dictionary__Delete(&dictionary, file, PDF_DELETE_RELEASE);
        return status;
    }
    return AddValue(file, &value, PDF_OBJECT_FONT_DESCRIPTOR, out);
}

// Entry 0 of font->widths belongs to firstChar, so the caller's array must hold one number for
// each code from firstChar to lastChar.
long NewWidths(PDF_File_S* file, const PDF_Font_Spec_S* font, PDF_Data_Object_S** out) {
    long status = PDF_Data_Object__New(out, file, PDF_DATA_ARRAY, nullptr);
    if (status != PDF_OK) return status;
    auto* array = static_cast<PDF_Array_S*>((*out)->data);
    // Both ends are included: codes 32 to 126 give 126 - 32 + 1 = 95 widths. The subtraction
    // cannot wrap because CheckFont has refused a lastChar below firstChar.
    uint64_t count = uint64_t{font->lastChar} - font->firstChar + 1;
    for (uint64_t i = 0; i < count && status == PDF_OK; ++i)
        status = PDF_Array__Add_Number(array, file, 0, font->widths[i]);
    if (status != PDF_OK) PDF_Data_Object__Delete(out, file, PDF_DELETE_RELEASE);
    return status;
}

// Describes the Identity character collection with supplement 0, the usual choice when the CIDs
// follow no particular character set. The lengths 5 and 8 count the letters without the closing
// zero.
long NewCidSystemInfo(PDF_File_S* file, PDF_Data_Object_S** out) {
    long status = PDF_Data_Object__New(out, file, PDF_DATA_DICTIONARY, nullptr);
    if (status != PDF_OK) return status;
    auto* dictionary = static_cast<PDF_Dictionary_S*>((*out)->data);
    static const unsigned char kAdobe[] = "Adobe";
    static const unsigned char kIdentity[] = "Identity";
    status =
        PDF_Dictionary__Add_String(dictionary, file, "Registry", kAdobe, 5, PDF_STRING_LITERAL);
    if (status == PDF_OK)
        status = PDF_Dictionary__Add_String(dictionary, file, "Ordering", kIdentity, 8,
                                            PDF_STRING_LITERAL);
    if (status == PDF_OK) status = PDF_Dictionary__Add_Number(dictionary, file, "Supplement", 0, 0);
    if (status != PDF_OK) PDF_Data_Object__Delete(out, file, PDF_DELETE_RELEASE);
    return status;
}

// The array holds only a reference, so deleting it on failure does not touch the descendant, which
// is already registered in the file.
long NewDescendantArray(PDF_File_S* file, PDF_Object_S* descendant, PDF_Data_Object_S** out) {
    long status = PDF_Data_Object__New(out, file, PDF_DATA_ARRAY, nullptr);
    if (status != PDF_OK) return status;
    status = PDF_Array__Add_Reference(static_cast<PDF_Array_S*>((*out)->data), file, descendant);
    if (status != PDF_OK) PDF_Data_Object__Delete(out, file, PDF_DELETE_RELEASE);
    return status;
}

// The values PDF_Font__New takes over, released when it is not reached.
struct FontParts {
    // Must stay the first member: AddFont initialises the struct with the file alone and relies on
    // the defaults for the rest.
    PDF_File_S* file;
    PDF_Data_Object_S* widths = nullptr;
    PDF_Data_Object_S* descendants = nullptr;
    PDF_Data_Object_S* cidSystemInfo = nullptr;
    // These three point to objects that the file already owns, so the destructor leaves them
    // alone.
    PDF_Object_S* descriptor = nullptr;
    PDF_Object_S* cidToGidMap = nullptr;
    PDF_Object_S* toUnicode = nullptr;
    // PDF_Font__New gets the addresses of these pointers, and one that is still set afterwards is
    // still ours to release. A copy of the struct would release the same values twice, so it is
    // passed by pointer.
    ~FontParts() {
        if (widths) PDF_Data_Object__Delete(&widths, file, PDF_DELETE_RELEASE);
        if (descendants) PDF_Data_Object__Delete(&descendants, file, PDF_DELETE_RELEASE);
        if (cidSystemInfo) PDF_Data_Object__Delete(&cidSystemInfo, file, PDF_DELETE_RELEASE);
    }
};

// Declared ahead because GatherParts and AddFont call each other. The recursion goes one level
// deep, since a descendant is never itself composite.
long AddFont(PDF_File_S* file, const PDF_Font_Spec_S* font, PDF_Object_S** out);

long GatherParts(PDF_File_S* file, const PDF_Font_Spec_S* font, FontParts* parts) {
    long status = PDF_OK;
    if (font->fontType == PDF_FONT_TYPE0) {
        // The descendant carries what describes the glyphs; no Encoding and no
        // ToUnicode belong in a CIDFont.
        PDF_Font_Spec_S descendant = *font;
        // The copy keeps the widths, descriptor and extra data of the caller's font, so these are
        // written for the descendant, which is made as a TrueType CIDFont.
        descendant.fontType = PDF_FONT_CID_TYPE2;
        descendant.encoding = PDF_FONT_ENCODING_NONE;
        descendant.toUnicode = 0;
        PDF_Object_S* object = nullptr;
        if ((status = AddFont(file, &descendant, &object)) != PDF_OK) return status;
        // Returning here keeps the widths, descriptor and CID data off the composite font itself,
        // which only points to its descendant.
        return NewDescendantArray(file, object, &parts->descendants);
    }
    if (font->fontType == PDF_FONT_CID_TYPE2) {
        if ((status = NewCidSystemInfo(file, &parts->cidSystemInfo)) != PDF_OK) return status;
        // The extra data becomes the glyph map stream. Without data or with length 0 no stream is
        // made and the map stays null.
        if (font->extraData && font->extraLength)
            status = AddStream(file, font->extraData, font->extraLength, font->extraFilters,
                               font->extraFilterCount, nullptr, 0, &parts->cidToGidMap);
        if (status != PDF_OK) return status;
    }
    if (font->widths && (status = NewWidths(file, font, &parts->widths)) != PDF_OK) return status;
    // Whatever fails, the parts gathered so far stay in the struct for its destructor, so no
    // release is needed here.
    if (font->descriptor) status = AddDescriptor(file, font, &parts->descriptor);
    return status;
}

long AddFont(PDF_File_S* file, const PDF_Font_Spec_S* font, PDF_Object_S** out) {
    *out = nullptr;
    FontParts parts{file};
    long status = GatherParts(file, font, &parts);
    if (status != PDF_OK) return status;
    // CheckFont has already found this object in the main section. For a descendant the ID was set
    // to 0, and nothing is looked up.
    if (font->toUnicode) parts.toUnicode = PdfFileImagesMainObject(file, font->toUnicode);
    bool composite = font->fontType == PDF_FONT_TYPE0;
    PDF_Object_S* made = nullptr;
    status =
        PDF_Font__New(&made, file, font->fontType, font->baseFont, font->firstChar, font->lastChar,
                      composite ? nullptr : &parts.widths, parts.descriptor, font->encoding,
                      parts.toUnicode, &parts.descendants, &parts.cidSystemInfo, parts.cidToGidMap);
    if (status != PDF_OK) return status;
    // The comparison needs the complete font, so reuse is decided last. Adding an equal
    // description again leads to the existing font.
    return PdfFileImagesRegisterOrReuse(file, &made, out);
}

// Checked before anything is made, so a refused description leaves nothing.
long CheckFont(PDF_File_S* file, const PDF_Font_Spec_S* font) {
    if (!font->baseFont || !*font->baseFont || font->lastChar < font->firstChar)
        return PDF_ERR_ARGUMENT;
    if (!PdfFontSubtypeName(font->fontType)) return PDF_ERR_FONT_TYPE;
    // Relies on PDF_FONT_ENCODING_IDENTITY_H being the highest accepted encoding value; a new one
    // placed after it would be refused until this test changes.
    if (font->encoding > PDF_FONT_ENCODING_IDENTITY_H) return PDF_ERR_FONT_ENCODING;
    if (font->extraLength && !font->extraData) return PDF_ERR_ARGUMENT;
    if (font->extraFilterCount && !font->extraFilters) return PDF_ERR_ARGUMENT;
    if (const PDF_Font_Descriptor_S* descriptor = font->descriptor) {
        const char* subtype = nullptr;
        // A composite font is checked as the TrueType CIDFont that GatherParts makes of it,
        // because FontFileKey has no entry for the composite type.
        uint8_t programType =
            font->fontType == PDF_FONT_TYPE0 ? uint8_t{PDF_FONT_CID_TYPE2} : font->fontType;
        if (descriptor->fontProgram && !FontFileKey(programType, &subtype)) return PDF_ERR_ARGUMENT;
        if (!descriptor->fontProgram && descriptor->programLength) return PDF_ERR_ARGUMENT;
    }
    // An ID of 0 means no ToUnicode. Any other must name an object in the main section, which is
    // where AddFont looks it up again.
    if (font->toUnicode && !PdfFileImagesMainObject(file, font->toUnicode))
        return PDF_ERR_FILE_NO_TO_UNICODE;
    return PDF_OK;
}

}  // namespace

long PDF_File__Add_Font(PDF_File_S* file, const PDF_Font_Spec_S* font, uint64_t* fontId) {
    // Cleared before any check, so a failed call leaves 0 rather than an old ID.
    if (fontId) *fontId = 0;
    long status = PdfFileImagesCheck(file);
    if (status != PDF_OK) return status;
    if (!font || !fontId) return PDF_ERR_ARGUMENT;
    if ((status = CheckFont(file, font)) != PDF_OK) return status;
    // May turn out to be a font that was there before, in which case its existing ID is returned.
    PDF_Object_S* object = nullptr;
    if ((status = AddFont(file, font, &object)) != PDF_OK) return status;
    *fontId = PDF_Object__ID(object);
    return PDF_OK;
}
