/*
 * Creates and releases the file record, stores its settings and links the values to the object
 * table. PdfFileNewRecord sets the allocator, message sink and callback table first and builds the
 * main section last, since that step already receives the record. Values hold only a context; the
 * five callbacks turn it back into the file and pass the call to the main section. What was read
 * from a file and what will be written are kept in separate fields, so a setter does not change
 * what the matching encryption or permission getter returns. PDF_File__Delete takes everything
 * down, with the record itself last.
 */
#include "file/pdf_file.h"

#include <string.h>  // explicit_bzero

#include <cstring>

#include "file/pdf_xref_trailer.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"

namespace {

// Wipes and releases a NUL-terminated secret held by the file.
long ReleaseSecret(PDF_File_S* file, char** secret) {
    if (!*secret) return PDF_OK;
    // A plain memset before a free may be optimised away; explicit_bzero may not. strlen reaches
    // the whole secret because SetPassword stops copying at the first NUL.
    explicit_bzero(*secret, std::strlen(*secret));
    return PDF_Memory_Free(file->memory, secret);
}

// Shared by both password setters. `slot` is null only when `file` is, so testing the file covers
// both.
long SetPassword(PDF_File_S* file, char** slot, const unsigned char* bytes, size_t length) {
    if (!file || !bytes) return PDF_ERR_ARGUMENT;
    ReleaseSecret(file, slot);
    // One byte is added for the terminator, and SIZE_MAX + 1 would wrap to an allocation of 0
    // bytes.
    if (length == SIZE_MAX) return PDF_ERR_ARGUMENT;
    char* copy = static_cast<char*>(PDF_Memory_Alloc(file->memory, length + 1));
    if (!copy) {
        PDF_Message_Set(file->message, PDF_ERR_OUT_OF_MEMORY, PDF_SEVERITY_ERROR,
                        "Unable to allocate memory for password!");
        return PDF_ERR_OUT_OF_MEMORY;
    }
    size_t kept = 0;
    // Five bytes "ab", NUL, "cd" keep only "ab". The buffer has length + 1 bytes, so the
    // terminator fits even when no NUL is met.
    while (kept < length && bytes[kept] != 0) {
        copy[kept] = static_cast<char>(bytes[kept]);
        ++kept;
    }
    copy[kept] = 0;
    *slot = copy;
    return PDF_OK;
}

// The object table the values reach through their context: the main section.
PDF_File_S* FileOf(PDF_Context_S* context) { return static_cast<PDF_File_S*>(context); }

// Like the other callbacks, this needs a context that is the base part of a PDF_File_S; the cast
// in FileOf does not check it.
PDF_Object_S* FindObject(PDF_Context_S* context, uint64_t number) {
    return PDF_Xref_Trailer__Get_Object(FileOf(context)->mainSection, number);
}

PDF_Object_S* FindEqualObject(PDF_Context_S* context, PDF_Object_S* object) {
    return PDF_Xref_Trailer__Get_Object_By_Compare(FileOf(context)->mainSection, object);
}

bool HoldsObject(PDF_Context_S* context, PDF_Object_S* object) {
    return PdfXrefTrailerContains(FileOf(context)->mainSection, object);
}

long AddObject(PDF_Context_S* context, PDF_Object_S* object) {
    PDF_File_S* file = FileOf(context);
    return PDF_Xref_Trailer__Add_Object(file->mainSection, file, object);
}

long RemoveObject(PDF_Context_S* context, PDF_Object_S* object) {
    PDF_File_S* file = FileOf(context);
    return PDF_Xref_Trailer__Remove_Object(file->mainSection, file, object);
}

// The entries are matched by position, so their order must follow the members of the struct. The
// table is constant and shared by every file record.
constexpr PDF_Object_Table_Calls_S kObjectTable{FindObject, FindEqualObject, HoldsObject, AddObject,
                                                RemoveObject};

}  // namespace

long PdfFileNewRecord(PDF_File_S** out, PDF_Memory_S* memory, PDF_Message_S* message) {
    if (!out || !memory) return PDF_ERR_ARGUMENT;
    *out = nullptr;
    PDF_File_S* file = PDF_Memory_New_Record<PDF_File_S>(memory);
    if (!file) {
        PDF_Message_Set(message, PDF_ERR_OUT_OF_MEMORY, PDF_SEVERITY_ERROR,
                        "Unable to allocate file object!");
        return PDF_ERR_OUT_OF_MEMORY;
    }
    file->memory = memory;
    file->message = message;
    // Object number 0 is reserved in PDF for the head of the free list.
    file->nextObjectId = 1;
    file->compress = true;
    file->objectTable = &kObjectTable;
    long status = PDF_Xref_Trailer__New(&file->mainSection, file);
    // The record is not published yet, so it is released here and *out stays null.
    if (status != PDF_OK) {
        PDF_Memory_Delete_Record(memory, &file);
        return status;
    }
    *out = file;
    return PDF_OK;
}

long PDF_File__Delete(PDF_File_S** file) {
    if (!file || !*file) return PDF_ERR_ARGUMENT;
    PDF_File_S* record = *file;
    long status = PDF_OK;
    // The release call is an argument and so has run before keepFirst looks at the status. Steps
    // returning 0, -5 and -7 all take place, and -5 is reported.
    auto keepFirst = [&status](long step) {
        if (status == PDF_OK) status = step;
    };
    // The sections go first, while the allocator and the rest of the record they are given are
    // still in place.
    if (record->mainSection) keepFirst(PDF_Xref_Trailer__Delete(&record->mainSection, record));
    if (record->firstPageSection)
        keepFirst(PDF_Xref_Trailer__Delete(&record->firstPageSection, record));
    // The handler installed its ciphers with either state.
    if (record->cipher) keepFirst(record->cipher->release(record));
    if (record->imageAlternativeText)
        keepFirst(PDF_Memory_Free(record->memory, &record->imageAlternativeText));
    keepFirst(ReleaseSecret(record, &record->userPassword));
    keepFirst(ReleaseSecret(record, &record->ownerPassword));
    // Whoever sets pageIndex must set releasePageIndex with it, as the call is made without a
    // test.
    if (record->pageIndex) record->releasePageIndex(record->pageIndex);
    // Read out beforehand, since the allocator pointer lives in the record that is about to be
    // released.
    PDF_Memory_S* memory = record->memory;
    keepFirst(PDF_Memory_Delete_Record(memory, &record));
    *file = nullptr;
    return status;
}

long PdfFileCheckLock(const PDF_File_S* file) {
    if (!file) return PDF_ERR_ARGUMENT;
    // Files that are not encrypted pass; encrypted ones pass once a decryption state exists.
    return file->encrypted && !file->decryptionState ? PDF_ERR_LOCKED : PDF_OK;
}

void PDF_File__Set_Message(PDF_File_S* file, PDF_Message_S* sink) {
    if (file) file->message = sink;
}

long PdfFileSetRepairLevel(PDF_File_S* file, int8_t level) {
    if (!file || level < 0 || level > PDF_REPAIR_TOLERANT) return PDF_ERR_ARGUMENT;
    file->repairLevel = level;
    // Derived from the level here, so a change of level goes through this function to keep the two
    // in step.
    file->tolerant = level > 3;
    return PDF_OK;
}

long PDF_File__Set_VersionLimit(PDF_File_S* file, long code) {
    if (!file) return PDF_ERR_ARGUMENT;
    // Codes 1 to 8; 0 wraps to 255 in the unsigned low byte and is refused too.
    uint8_t low = static_cast<uint8_t>(static_cast<uint64_t>(code) & 0xFF);
    // Subtracting one lets a single comparison test both ends: 8 becomes 7 and passes, 9 becomes 8
    // and is refused.
    if (static_cast<uint8_t>(low - 1) > 7) return PDF_ERR_VERSION_LIMIT;
    file->versionLimit = low;
    return PDF_OK;
}

long PDF_File__Get_VersionLimit(const PDF_File_S* file, uint8_t* code) {
    if (!file || !code) return PDF_ERR_ARGUMENT;
    *code = file->versionLimit;
    return PDF_OK;
}

long PDF_File__Set_Encryption_Type(PDF_File_S* file, uint64_t type) {
    if (!file) return PDF_ERR_ARGUMENT;
    if (type > 3) return PDF_ERR_ENCRYPTION_TYPE;
    file->encryptionTypeToWrite = type;
    // Type 0 turns encryption off for writing, so the flag always follows the type set here.
    file->encryptOnWrite = type != 0;
    return PDF_OK;
}

long PDF_File__Get_Encryption_Type(const PDF_File_S* file, uint64_t* type) {
    if (!file || !type) return PDF_ERR_ARGUMENT;
    *type = file->encryptionTypeRead;
    return PDF_OK;
}

long PDF_File__Get_Access_Permissions(const PDF_File_S* file, uint64_t* permissions) {
    if (!file || !permissions) return PDF_ERR_ARGUMENT;
    *permissions = file->permissionsRead;
    return PDF_OK;
}

long PDF_File__Set_Access_Permissions(PDF_File_S* file, uint64_t permissions) {
    if (!file) return PDF_ERR_ARGUMENT;
    file->permissionsToWrite = permissions;
    return PDF_OK;
}

long PDF_File__Set_User_Password(PDF_File_S* file, const unsigned char* bytes, size_t length) {
    // The test avoids forming a member address from a null file; SetPassword then returns the
    // argument error.
    return SetPassword(file, file ? &file->userPassword : nullptr, bytes, length);
}

long PDF_File__Set_Owner_Password(PDF_File_S* file, const unsigned char* bytes, size_t length) {
    return SetPassword(file, file ? &file->ownerPassword : nullptr, bytes, length);
}
