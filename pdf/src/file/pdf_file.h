// File record: the context of nearly every library function. Holds the
// allocator, the message sink, the object table, the repair level, the lock of
// encrypted files and the settings that take effect when the file is written.
// The fields the values and streams read are its context's
// (`support/pdf_context.h`).
#pragma once

#include "support/pdf_context.h"
#include "support/pdf_types.h"

struct PDF_File_S : PDF_Context_S {
    PDF_Xref_Trailer_S* mainSection;  // owned; every indirect object of the file
    // The page tree was made walkable (see PdfFileRepairPageTree); done once,
    // when pages are first needed, so opening reads no more than it must.
    bool pageTreeRepaired;
    bool encrypted;  // the file as read carries /Encrypt
    uint64_t encryptionTypeRead;
    uint64_t permissionsRead;
    bool metadataInClear;
    uint8_t version;  // PDF_Version of the header read or created
    // The header's number as read, in tenths (12 for "%PDF-1.2"); 0 when
    // none was read. `version` rounds 1.0 to 1.3 up to 1.4 for writing.
    uint8_t headerTenths;
    int64_t metadataError;
    bool tagging;
    char* imageAlternativeText;  // owned, NUL-terminated UTF-8
    // Owned; present only while a linearised file is written. Lookups search
    // it after the main section.
    PDF_Xref_Trailer_S* firstPageSection;
    uint64_t encryptionTypeToWrite;  // 0 to 3
    uint64_t permissionsToWrite;
    char* userPassword;  // owned, NUL-terminated; wiped on replace and release
    char* ownerPassword;
    bool compress;      // 1 by default
    bool keepFiltered;  // compression leaves streams that have a filter as stored
    bool decode;
    bool linearise;
    bool removePrivateData;
    bool tolerant;
    // A lookup cache of the page tree (document/pdf_page_index.h), owned and
    // released through its own call with the record.
    void* pageIndex;
    void (*releasePageIndex)(void* index);
};

// Builds the record shared by both document constructors: cleared, next ID 1,
// compress on, an empty object table.
long PdfFileNewRecord(PDF_File_S** out, PDF_Memory_S* memory, PDF_Message_S* message);
// Reads a whole file (pdf_open_file.cpp): header, cross-reference chain with
// its repair at `repairLevel`, and the encryption dictionary. A failed read
// leaves nothing allocated.
long PDF_File__New_Read(PDF_File_S** out, PDF_Memory_S* memory, PDF_Read_Data_S* source,
                        PDF_Message_S* message, int8_t repairLevel);
// Releases the main and first-page sections with every object, the
// decryption and encryption states, the alternative text, the passwords
// (wiped first) and the record, and clears *file. Every part is released even
// when an earlier step failed; the first failure is returned.
long PDF_File__Delete(PDF_File_S** file);

// -240 while the file is encrypted and not decrypted, else 0.
long PdfFileCheckLock(const PDF_File_S* file);

void PDF_File__Set_Message(PDF_File_S* file, PDF_Message_S* sink);
long PdfFileSetRepairLevel(PDF_File_S* file, int8_t level);
long PDF_File__Set_VersionLimit(PDF_File_S* file, long code);
long PDF_File__Get_VersionLimit(const PDF_File_S* file, uint8_t* code);
long PDF_File__Set_Encryption_Type(PDF_File_S* file, uint64_t type);
long PDF_File__Get_Encryption_Type(const PDF_File_S* file, uint64_t* type);
long PDF_File__Get_Access_Permissions(const PDF_File_S* file, uint64_t* permissions);
long PDF_File__Set_Access_Permissions(PDF_File_S* file, uint64_t permissions);
// Copies at most `length` bytes, stopping at a NUL; the earlier password is wiped.
long PDF_File__Set_User_Password(PDF_File_S* file, const unsigned char* bytes, size_t length);
long PDF_File__Set_Owner_Password(PDF_File_S* file, const unsigned char* bytes, size_t length);
