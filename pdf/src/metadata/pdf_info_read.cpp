// Reading Info entries into caller buffers in a requested encoding.
#include <cstring>

#include "file/pdf_file.h"
#include "metadata/pdf_info_keys.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_values.h"
#include "support/pdf_memory.h"
#include "support/pdf_misc.h"

namespace {

// A text in a block of the file's allocator (null when empty).
struct Text {
    // The holder of a Text owns this block. Assigning one Text to another copies just the pointer,
    // so only one of the two may be freed afterwards.
    unsigned char* bytes = nullptr;
    size_t length = 0;
};

// Runs twice on the same text when a read fails, first in EntryText and then in ForEachSelected,
// so it relies on PDF_Memory_Free clearing the pointer it receives by address.
void free(PDF_File_S* file, Text* text) {
    if (text->bytes) PDF_Memory_Free(file->memory, &text->bytes);
    text->length = 0;
}

// The string's bytes as they read: literal content unescaped, hex content decoded.
long DecodedForm(PDF_File_S* file, const PDF_String_S* string, Text* out) {
    size_t length = static_cast<size_t>(string->length);
    // The spare byte holds the terminator. The conversions below work in place and update
    // out->length; the eight hex digits FEFF0041, for example, become four bytes. On failure the
    // block stays in out for EntryText to release.
    out->bytes = static_cast<unsigned char*>(PDF_Memory_Alloc(file->memory, length + 1));
    if (!out->bytes) return PDF_ERR_OUT_OF_MEMORY;
    std::memcpy(out->bytes, string->buffer, length);
    out->bytes[length] = 0;
    out->length = length;
    if (string->kind == PDF_STRING_LITERAL)
        return PDF_Misc__Unescape_String(out->bytes, length, &out->length, false);
    if (string->kind == PDF_STRING_HEX)
        return PDF_Misc__Hex_String_To_Literal_String(out->bytes, length, &out->length, false);
    return PDF_OK;
}

// UTF-16 text (mark first) in the requested encoding.
long FromUtf16(PDF_File_S* file, Text* text, int32_t encoding) {
    // The bytes already have the requested form and pass through with their mark.
    if (encoding == PDF_INFO_UTF16) return PDF_OK;
    Text utf8;
    long status = PDF_Misc__Convert_To_UTF8(file->memory, text->bytes, text->length, PDF_TEXT_UTF16,
                                            &utf8.bytes, &utf8.length, false);
    // For the as-stored form, UTF-16 text goes through UTF-8 to single bytes. If wide comes back
    // set, the result is dropped and the read fails with its own error code.
    if (status == PDF_OK && encoding == PDF_INFO_AS_STORED) {
        Text single;
        bool wide = false;
        status = PDF_Misc__Convert_From_UTF8(file->memory, utf8.bytes, utf8.length, &single.bytes,
                                             &single.length, &wide, false);
        free(file, &utf8);
        if (status == PDF_OK && wide) {
            free(file, &single);
            status = PDF_ERR_INFO_SINGLE_BYTE;
        }
        // The block of single passes to utf8, whose own block was released above.
        utf8 = single;
    }
    // On failure the caller's text still holds its original block, which EntryText frees.
    if (status != PDF_OK) return status;
    free(file, text);
    *text = utf8;
    return PDF_OK;
}

// Single-byte PDF text in the requested encoding; undefined PDFDocEncoding
// codes read as code page 1252.
long FromSingleByte(PDF_File_S* file, Text* text, int32_t encoding) {
    if (encoding == PDF_INFO_AS_STORED) return PDF_OK;
    Text converted;
    long status =
        encoding == PDF_INFO_UTF16
            ? PDF_Misc__Convert_To_UTF16(file->memory, text->bytes, text->length, PDF_TEXT_PDFDOC,
                                         &converted.bytes, &converted.length, false)
            : PDF_Misc__Convert_To_UTF8(file->memory, text->bytes, text->length, PDF_TEXT_PDFDOC,
                                        &converted.bytes, &converted.length, false);
    if (status != PDF_OK) return status;
    free(file, text);
    *text = converted;
    return PDF_OK;
}

// The entry as delivered: empty for an absent, non-string or empty value.
long EntryText(PDF_Dictionary_S* dictionary, PDF_File_S* file, const char* key, int32_t encoding,
               Text* out) {
    auto* string = static_cast<PDF_String_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(dictionary, key), PDF_DATA_STRING));
    // Leaves out empty and reports success, so a missing entry reads as length 0 and not as an
    // error.
    if (!string || string->length == 0 || !string->buffer) return PDF_OK;
    long status = DecodedForm(file, string, out);
    if (status == PDF_OK) {
        // FE FF is the big-endian UTF-16 mark. At least one byte must follow it; a bare two-byte
        // mark is handled as single-byte text.
        bool utf16 = out->length >= 3 && out->bytes[0] == 0xFE && out->bytes[1] == 0xFF;
        status = utf16 ? FromUtf16(file, out, encoding) : FromSingleByte(file, out, encoding);
    }
    if (status != PDF_OK) free(file, out);
    return status;
}

long Check(PDF_Object_S* info, PDF_File_S* file, const PDF_Info_Content_S* content,
           int32_t encoding, PDF_Dictionary_S** dictionary) {
    if (!info || !file || !content) return PDF_ERR_ARGUMENT;
    *dictionary = PdfInfoDictionary(info);
    if (!*dictionary) return PDF_ERR_NOT_DICTIONARY;
    // Relies on PDF_INFO_AS_STORED being the lowest encoding constant and PDF_INFO_UTF16 the
    // highest.
    if (encoding < PDF_INFO_AS_STORED || encoding > PDF_INFO_UTF16) return PDF_ERR_ENCODING;
    return PDF_OK;
}

// entry->length is the buffer's capacity on the way in and the number of bytes written on the way
// out. With capacity 5 and a 7-byte text nothing is copied and the 5 stays. No terminator is
// added, and an empty text needs no buffer.
long Deliver(const Text& text, PDF_Info_Text_S* entry) {
    if (entry->length < text.length) return PDF_ERR_INFO_TOO_SMALL;
    if (text.length && !entry->text) return PDF_ERR_INFO_NO_BUFFER;
    if (text.length) std::memcpy(entry->text, text.bytes, text.length);
    entry->length = text.length;
    return PDF_OK;
}

// Reads the text of each selected entry in turn and hands it with the read's
// status to `take`, which fills the entry's slot; stops at the first failure.
template <typename Take>
long ForEachSelected(PDF_Object_S* info, PDF_File_S* file, PDF_Info_Content_S* content,
                     int32_t encoding, Take take) {
    PDF_Dictionary_S* dictionary = nullptr;
    long status = Check(info, file, content, encoding, &dictionary);
    if (status != PDF_OK) return status;
    // Bit i selects both g_sInfoKeys[i] and entries[i], so selection 5 reads entries 0 and 2. Bits
    // above the low eight are dropped.
    uint8_t selection = static_cast<uint8_t>(content->selection);
    for (int i = 0; i < 8; ++i) {
        if (!(selection & (1u << i))) continue;
        Text text;
        status = EntryText(dictionary, file, g_sInfoKeys[i].key, encoding, &text);
        // What take returns replaces the read's status, so take must pass a failure on or the loop
        // would continue past it. The text is freed right after, so take has to copy what it
        // keeps.
        status = take(status, text, &content->entries[i]);
        free(file, &text);
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}

}  // namespace

long PDF_Info__Get_Info_Content_Lengths(PDF_Object_S* info, PDF_File_S* file,
                                        PDF_Info_Content_S* content, int32_t encoding) {
    return ForEachSelected(info, file, content, encoding,
                           [](long status, const Text& text, PDF_Info_Text_S* entry) {
                               // A failed read leaves an empty text, so this entry's length
                               // becomes 0 while the error is returned.
                               entry->length = text.length;
                               return status;
                           });
}

long PDF_Info__Get_Info_Content(PDF_Object_S* info, PDF_File_S* file, PDF_Info_Content_S* content,
                                int32_t encoding) {
    return ForEachSelected(info, file, content, encoding,
                           [](long status, const Text& text, PDF_Info_Text_S* entry) {
                               return status == PDF_OK ? Deliver(text, entry) : status;
                           });
}
