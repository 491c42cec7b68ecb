// The Info object: creation and writing its entries, mirrored into the XMP packet.
#include <cstring>

#include "file/pdf_file.h"
#include "metadata/pdf_date.h"
#include "metadata/pdf_info_keys.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "streams/pdf_stream.h"
#include "support/pdf_memory.h"
#include "support/pdf_misc.h"

// Creates the Info object and writes its text entries and dates, keeping the XMP packet in step. A
// write first opens the packet of the metadata stream if there is one, then sets the selected
// texts on both sides, stamps the dates, and serializes the packet as the last step. A failure on
// the way therefore leaves the stream unwritten, while dictionary entries already set remain. A
// row's position in this table is also its selection bit and its index in the caller's entries, so
// the order must not change. The date rows have no setter or getter because dates travel as
// exchange records.
const PDF_Info_Key_S g_sInfoKeys[8] = {
    {"Title", PDF_XMP__Set_Title, PDF_XMP__Get_Title},
    {"Author", PDF_XMP__Set_Author, PDF_XMP__Get_Author},
    {"Subject", PDF_XMP__Set_Subject, PDF_XMP__Get_Subject},
    {"Keywords", PDF_XMP__Set_Keywords, PDF_XMP__Get_Keywords},
    {"Creator", PDF_XMP__Set_Creator, PDF_XMP__Get_Creator},
    {"Producer", PDF_XMP__Set_Producer, PDF_XMP__Get_Producer},
    {"CreationDate", nullptr, nullptr},
    {"ModDate", nullptr, nullptr},
};

PDF_Dictionary_S* PdfInfoDictionary(PDF_Object_S* info) {
    return static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(PDF_Object__Get_Data(info), PDF_DATA_DICTIONARY));
}

long PdfInfoSetLiteral(PDF_Dictionary_S* dictionary, PDF_File_S* file, const char* key,
                       const char* text, size_t length) {
    return PDF_Dictionary__Add_String(dictionary, file, key,
                                      reinterpret_cast<const unsigned char*>(text), length,
                                      PDF_STRING_LITERAL);
}

long PDF_Info__New(PDF_Object_S** out, PDF_File_S* file, PDF_Data_Object_S* dictionary) {
    if (!out || !file) return PDF_ERR_ARGUMENT;
    *out = nullptr;
    // A separate variable, so that dictionary still tells after a failure whether the value was
    // made here or belongs to the caller.
    PDF_Data_Object_S* value = dictionary;
    if (!value) {
        long status = PDF_Data_Object__New(&value, file, PDF_DATA_DICTIONARY, nullptr);
        if (status != PDF_OK) return status;
    }
    long status = PDF_Object__New(out, file, value, 0, 0, PDF_OBJECT_INFO);
    // Only a dictionary made here is released; deleting a given one would take it from a caller
    // who still owns it after a failure.
    if (status != PDF_OK && !dictionary) PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
    return status;
}

namespace {

// One text entry written from the caller's text, and mirrored into the packet.
long WriteText(PDF_Dictionary_S* dictionary, PDF_File_S* file, int index,
               const PDF_Info_Text_S& entry, int32_t encoding, PDF_XMP_S* xmp) {
    // The index must stay below kInfoStringCount, since the setter is called without a null test
    // and the date rows have none.
    const PDF_Info_Key_S& key = g_sInfoKeys[index];
    // An empty text means removal, and the packet's property is cleared with a null text so that
    // both sides agree.
    if (!entry.text || entry.length == 0) {
        long status = PDF_Dictionary__Delete_Entry(dictionary, file, key.key, PDF_DELETE_RELEASE);
        if (status == PDF_OK && xmp) status = key.set(xmp, nullptr, 0);
        return status;
    }
    // Both start as null so that the shared cleanup at the end frees just what was made, whichever
    // step failed.
    unsigned char* bytes = nullptr;
    unsigned char* hex = nullptr;
    size_t length = 0, hexLength = 0;
    bool utf16 = false;
    long status =
        PDF_Misc__Convert_String_Encoding(file, entry.text, static_cast<size_t>(entry.length),
                                          encoding, &bytes, &hex, &length, &hexLength, &utf16);
    if (status == PDF_OK) {
        // The hex text is made again from the cleaned units: UTF-16 made from
        // UTF-8 has not been cleaned yet.
        if (hex) PDF_Memory_Free(file->memory, &hex);
        // Works in place and may change the length, so it has to come before the hex text, the
        // dictionary entry and the packet, which all use the cleaned bytes.
        PDF_Misc__Cleanup_Line_Separators(bytes, utf16, length, &length);
        if (utf16)
            status = PDF_Misc__Literal_String_To_Hex_String(file->memory, bytes, length, &hex,
                                                            &hexLength, false);
    }
    if (status == PDF_OK) {
        // UTF-16 goes into the dictionary as a hex string, other text as a literal string of the
        // raw bytes.
        status = utf16 ? PDF_Dictionary__Add_String(dictionary, file, key.key, hex, hexLength,
                                                    PDF_STRING_HEX)
                       : PDF_Dictionary__Add_String(dictionary, file, key.key, bytes, length,
                                                    PDF_STRING_LITERAL);
    }
    // The packet receives the cleaned bytes themselves, not the hex form, even for UTF-16.
    if (status == PDF_OK && xmp) status = key.set(xmp, bytes, length);
    if (bytes) PDF_Memory_Free(file->memory, &bytes);
    if (hex) PDF_Memory_Free(file->memory, &hex);
    return status;
}

// The stamped time (a PDF date of 23 characters) into the packet.
long StampPacket(PDF_File_S* file, PDF_XMP_S* xmp, const char* time, bool creation) {
    PDF_Date_S* date = nullptr;
    // No shift to UTC, so the packet shows the same clock time and offset as the dictionary entry.
    long status = PDF_Date_New(&date, file, time, std::strlen(time), false);
    PDF_XMP_Date_Time exchange{};
    if (status == PDF_OK) status = PDF_Date_Fill_XMP_Date_Time(date, &exchange);
    // Both packet dates come from one exchange record, so a new document gets identical creation
    // and modification times.
    if (status == PDF_OK) status = PDF_XMP__Set_Modify_Date(xmp, &exchange);
    if (status == PDF_OK && creation) status = PDF_XMP__Set_Create_Date(xmp, &exchange);
    // Runs after failures of the later steps too; a failed parse has left date null.
    if (date) PDF_Date_Delete(&date, file);
    return status;
}

// The packet of the metadata stream, or none. At the tolerant repair level a
// packet that cannot be read is recorded and writing goes on without it.
long OpenPacket(PDF_File_S* file, PDF_Object_S* metadata, PDF_Stream_S** stream, PDF_XMP_S** xmp) {
    *stream = metadata ? static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
                             PDF_Object__Get_Data(metadata), PDF_DATA_STREAM))
                       : nullptr;
    // No stream is not an error: xmp is not set, and only the dictionary is written.
    if (!*stream) return PDF_OK;
    long status = PDF_XMP__New_From_Stream(xmp, file->memory, *stream);
    if (status == PDF_OK) return PDF_OK;
    if (file->repairLevel < PDF_REPAIR_TOLERANT) return status;
    // The failure is kept in the file record because the call itself goes on and reports success
    // for this step.
    file->metadataError = status;
    *stream = nullptr;
    return PDF_OK;
}

long SetInfo(PDF_Dictionary_S* dictionary, PDF_File_S* file, const PDF_Info_Content_S* content,
             int32_t encoding, PDF_Stream_S* stream, PDF_XMP_S* xmp) {
    uint8_t selection = static_cast<uint8_t>(content->selection);
    for (int i = 0; i < kInfoStringCount; ++i) {
        // Bit i selects entry i: a selection of 0x05 writes Title and Subject and leaves the other
        // texts alone.
        if (!(selection & (1u << i))) continue;
        long status = WriteText(dictionary, file, i, content->entries[i], encoding, xmp);
        if (status != PDF_OK) return status;
    }
    char time[24];
    // 23 characters and the NUL fill the buffer exactly, and the fixed length 23 below depends on
    // this check. The texts are already written when it fails.
    if (PDF_Build_Time_String(time) != 23) return PDF_ERR_ARGUMENT;
    bool creation = static_cast<uint8_t>(content->set_creation_date) != 0;
    // ModDate is stamped on each call that gets this far, even when no text was selected.
    long status = PdfInfoSetLiteral(dictionary, file, "ModDate", time, 23);
    if (status == PDF_OK && creation)
        status = PdfInfoSetLiteral(dictionary, file, "CreationDate", time, 23);
    if (status != PDF_OK || !xmp) return status;
    status = StampPacket(file, xmp, time, creation);
    // Serialized once, after all texts and dates are in the packet, so the stream receives the
    // complete change.
    return status == PDF_OK ? PDF_XMP__Serialize_To_Stream(xmp, stream, false) : status;
}

}  // namespace

long PDF_Info__Set_Info(PDF_Object_S* info, PDF_File_S* file, PDF_Info_Content_S* content,
                        int32_t encoding, PDF_Object_S* metadata) {
    if (!info || !file || !content) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* dictionary = PdfInfoDictionary(info);
    if (!dictionary) return PDF_ERR_NOT_DICTIONARY;
    // Checked before the packet is opened, so a bad encoding changes nothing.
    if (encoding < PDF_INFO_AS_STORED || encoding > PDF_INFO_UTF16) return PDF_ERR_ENCODING;
    PDF_Stream_S* stream = nullptr;
    PDF_XMP_S* xmp = nullptr;
    long status = OpenPacket(file, metadata, &stream, &xmp);
    if (status == PDF_OK) status = SetInfo(dictionary, file, content, encoding, stream, xmp);
    // The packet object is needed only during the call and is released after success and failure
    // alike.
    if (xmp) PDF_XMP__Delete(&xmp, file->memory);
    return status;
}
