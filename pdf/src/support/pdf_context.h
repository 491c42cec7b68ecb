// The part of a file record that values, streams and text conversions use:
// the allocator, the message sink, the repair level, the settings that shape
// how values are read and written, and the few calls they make into the object
// table and the security handler, which sit above them. The file record
// (`file/pdf_file.h`) is a context with more fields, so a file converts to its
// context wherever one is asked for.
#pragma once

#include "support/pdf_types.h"

// Repair levels: 0 strict ... 4 tolerant (see the readers for what each accepts).
enum : int8_t {
    PDF_REPAIR_STRICT = 0,
    PDF_REPAIR_SKIP_DAMAGE = 2,  // damaged dictionaries, references to missing objects
    PDF_REPAIR_TOLERANT = 4,
};

struct PDF_Context_S;

// The object table of the file, installed by the file record when it is made.
struct PDF_Object_Table_Calls_S {
    // The object under this number, null when there is none.
    PDF_Object_S* (*find)(PDF_Context_S* context, uint64_t number);
    // An object of the table equal to `object` (by value), null when none is.
    PDF_Object_S* (*findEqual)(PDF_Context_S* context, PDF_Object_S* object);
    bool (*holds)(PDF_Context_S* context, PDF_Object_S* object);
    long (*add)(PDF_Context_S* context, PDF_Object_S* object);
    long (*remove)(PDF_Context_S* context, PDF_Object_S* object);
};

// The security handler's ciphers, installed with its first decryption or
// encryption state (null until then); values and streams call them only while
// a state is there.
struct PDF_Cipher_Calls_S {
    // Deciphers a value read from the file, with the key of `owner`.
    long (*decryptValue)(PDF_Data_Object_S* value, PDF_Context_S* context, PDF_Object_S* owner);
    // The enciphered, escaped literal content `string` is written with (a new
    // block the caller frees).
    long (*encryptedStringText)(PDF_String_S* string, PDF_Context_S* context, PDF_Object_S* owner,
                                unsigned char** text, size_t* length);
    // Enciphers the stream's bytes in place for writing, or deciphers them
    // back; *applied tells whether anything was done.
    long (*encryptStream)(PDF_Stream_S* stream, PDF_Context_S* context, PDF_Object_S* owner,
                          bool* applied);
    // Wipes and frees both states; 0 also when they are absent.
    long (*release)(PDF_Context_S* context);
};

struct PDF_Context_S {
    PDF_Memory_S* memory;    // shared with the document handle, not owned
    PDF_Message_S* message;  // may be null; not owned
    int8_t repairLevel;
    uint64_t nextObjectId;  // every new indirect object takes its ID from here
    bool referencesLinked;
    uint8_t versionLimit;   // 0: none
    void* decryptionState;  // null until the file is decrypted
    void* encryptionState;  // built when the file is written encrypted
    bool encryptOnWrite;
    bool leaveMetadataUnencrypted;
    const PDF_Object_Table_Calls_S* objectTable;
    const PDF_Cipher_Calls_S* cipher;
    uint64_t keysEpoch;  // PdfObjectKeysChanged (objects/pdf_object.h)
    // Counts elements added to or removed from arrays held in values, and
    // Kids, Count and Type entries set or removed: what can reshape a page
    // tree (document/pdf_page_index.h). Values being read or built are not
    // counted until they are held.
    uint64_t shapeEpoch;
};
