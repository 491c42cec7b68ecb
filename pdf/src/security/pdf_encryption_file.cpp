// Unlocking an encrypted file with a user or owner password, and the owner
// password check.
#include "file/pdf_file.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "security/pdf_encryption.h"
#include "security/pdf_encryption_keys.h"

namespace {

// Objects parsed while the file was locked (a repair may look at them) were
// left enciphered; they are deciphered now, as first access would have done.
// Members of object streams come out of deciphered data and are skipped.
long DecryptReadObjects(PDF_File_S* file) {
    PDF_Xref_S* table = file->mainSection->xref;
    for (PDF_Xref_Subsection_S* s = table ? table->first : nullptr; s; s = s->next)
        for (PDF_Xref_Entry_S* e = s->firstEntry; e; e = e->next) {
            PDF_Object_S* object = e->object;
            if (!object || e->type != PDF_XREF_IN_USE || e->offset == 0 || object->pendingSource ||
                !object->value)
                continue;
            if (object->kind == PDF_OBJECT_XREF || object->kind == PDF_OBJECT_ENCRYPT) continue;
            long status = PDF_Data_Object__Decrypt(object->value, file, object);
            if (status != PDF_OK) return status;
        }
    return PDF_OK;
}

// The password as user password, else as owner password.
long unlock(PDF_File_S* file, const unsigned char* password, size_t length,
            PDF_Dictionary_S* encrypt) {
    long status = PDF_Encryption__Init_Decryption(file, password, length, encrypt);
    if (status != PDF_ERR_WRONG_PASSWORD) return status;
    unsigned char padded[32];
    long recovered = PdfEncryptionRecoverUserPassword(file, password, length, encrypt, padded);
    if (recovered == PDF_OK)
        status = PDF_Encryption__Init_Decryption(file, padded, sizeof padded, encrypt);
    PdfWipe(padded, sizeof padded);
    return recovered == PDF_OK ? status : recovered;
}

}  // namespace

long PDF_File__Decrypt(PDF_File_S* file, const unsigned char* password, size_t length) {
    if (!file || (!password && length)) return PDF_ERR_ARGUMENT;
    if (file->decryptionState) return PDF_ERR_ALREADY_DECRYPTED;
    PDF_Dictionary_S* encrypt = PDF_Xref_Trailer__Get_Encryption_Dictionary(file->mainSection);
    if (!encrypt) return PDF_ERR_ARGUMENT;
    long status = unlock(file, password, length, encrypt);
    if (status == PDF_OK) status = DecryptReadObjects(file);
    // Written again, the file is plain unless encryption is set anew.
    if (status == PDF_OK)
        status = PDF_Xref_Trailer__Remove_Encryption_Dictionary(file->mainSection, file);
    if (status != PDF_OK)
        PDF_Encryption__Delete_Decryption(
            reinterpret_cast<PDF_Decryption_S**>(&file->decryptionState), file->memory);
    return status;
}

long PDF_File__Verify_Owner_Password(PDF_File_S* file, const unsigned char* owner,
                                     size_t ownerLength, const unsigned char* user,
                                     size_t userLength) {
    if (!file) return PDF_ERR_ARGUMENT;
    if (!file->encrypted) return PDF_ERR_ALREADY_DECRYPTED;
    if (!file->decryptionState) return PDF_ERR_LOCKED;
    return PDF_Encryption__Validate_Owner_Password(file, user, userLength, owner, ownerLength);
}
