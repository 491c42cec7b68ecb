// The document handle: starting a document on a file, ending it, and the
// structure report. The public entries in pdf_api.cpp call these.
#include "pdf_open_document.h"

#include <cstdarg>
#include <cstdio>

#include "document/pdf_file_new.h"
#include "file/pdf_file.h"
#include "file/pdf_trailer.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "metadata/pdf_xmp.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "security/pdf_encryption.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"
#include "support/pdf_read_data.h"

namespace {

// The parameter is the handle's address, given to the sink in openFile. Counting comes before the
// callback test, so the totals are right with no callback installed, and a callback that reads the
// error count sees its own message included. Other severities are passed on uncounted.
void ForwardMessage(const char* text, long code, long severity, intptr_t parameter) {
    auto* document = reinterpret_cast<PDF_Document_S*>(parameter);
    if (severity == PDF_SEVERITY_WARNING) ++document->warnings;
    if (severity == PDF_SEVERITY_ERROR) ++document->errors;
    if (document->callback) document->callback(text, code, severity, document->callbackUser);
}

bool Alive(const PDF_Document_S* document) { return PdfDocumentAlive(document); }

// Releases what the handle holds, then the handle and the allocator.
long Release(PDF_Document_S** handle) {
    PDF_Document_S* document = *handle;
    PDF_Memory_S* memory = document->memory;
    long status = PDF_OK;
    // The file goes before the source it reads from and the sink it reports to. Each step runs
    // only if the previous one succeeded; on failure the function returns with the tag intact, so
    // the handle still passes PdfDocumentAlive and ending it can be tried again.
    if (document->file) status = PDF_File__Delete(&document->file);
    if (status == PDF_OK && document->source)
        status = PDF_Read_Data_Delete(&document->source, memory);
    if (status == PDF_OK && document->message)
        status = PDF_Message_Delete(&document->message, memory);
    if (status != PDF_OK) return status;
    // Cleared while the record still exists, so it stops passing as live before its memory is
    // given back.
    document->tag = 0;
    // The record was allocated from this allocator, so it must go first. The local copy of the
    // pointer is needed because document->memory is gone after this call.
    status = PDF_Memory_Delete_Record(memory, handle);
    long released = PDF_Memory_Delete(&memory);
    return status != PDF_OK ? status : released;
}

// Creates the sink first, since both the reader and the file take it to report through. Whatever
// was created before a failure stays in the handle, where Release finds it; nothing is cleaned up
// here.
long openFile(PDF_Document_S* document, PDF_Callback_Read read, void* readUser,
              int8_t repairLevel) {
    long status = PDF_Message_New(&document->message, document->memory, ForwardMessage,
                                  reinterpret_cast<intptr_t>(document));
    if (status != PDF_OK) return status;
    // No read callback means a new, empty document. The source stays null and repairLevel is not
    // used.
    if (!read) return PDF_File__New(&document->file, document->memory, document->message);
    status =
        PDF_Read_Data_New(&document->source, document->memory, read, readUser, document->message);
    if (status != PDF_OK) return status;
    return PDF_File__New_Read(&document->file, document->memory, document->source,
                              document->message, repairLevel);
}

long startDocument(PDF_Document_S** out, PDF_Callback_Alloc alloc, void* allocUser,
                   PDF_Callback_Free freeBlock, void* freeUser, PDF_Callback_Read read,
                   void* readUser, PDF_Callback_Message message, intptr_t messageUser,
                   int8_t repairLevel) {
    if (!out) return PDF_ERR_ARGUMENT;
    *out = nullptr;
    // The XMP service's process-wide lock exists before any handle uses it.
    long initialised = PDF_XMP__Initialize();
    if (initialised != PDF_OK) return initialised;
    if (!alloc) return PDF_ERR_NO_ALLOC;
    if (!freeBlock) return PDF_ERR_NO_FREE;
    // The accepted range is 0 to PDF_REPAIR_TOLERANT inclusive; the parameter is signed, so
    // negative levels need their own test.
    if (repairLevel > PDF_REPAIR_TOLERANT || repairLevel < 0) return PDF_ERR_REPAIR_LEVEL;
    PDF_Memory_S* memory = nullptr;
    long status = PDF_Memory_New(&memory, alloc, allocUser, freeBlock, freeUser);
    if (status != PDF_OK) return status;
    PDF_Document_S* document = PDF_Memory_New_Record<PDF_Document_S>(memory);
    // There is no handle yet for ForwardMessage to work with, so the caller's callback is invoked
    // directly and the failure is not counted anywhere.
    if (!document) {
        if (message)
            message("Unable to allocate document handle!", PDF_ERR_OUT_OF_MEMORY,
                    PDF_SEVERITY_ERROR, messageUser);
        PDF_Memory_Delete(&memory);
        return PDF_ERR_OUT_OF_MEMORY;
    }
    document->tag = kPdfDocumentTag;
    document->memory = memory;
    // Set before openFile so that messages sent while the file is being read and repaired already
    // reach the caller.
    document->callback = message;
    document->callbackUser = messageUser;
    status = openFile(document, read, readUser, repairLevel);
    // A refused allocation may have been read as damage and repaired; the
    // document would then lack what the file holds.
    if (memory->refusals != 0) status = PDF_ERR_OUT_OF_MEMORY;
    if (status != PDF_OK) {
        // The status of the release is dropped in favour of the reason why opening failed. The
        // caller's pointer keeps the null stored at the start.
        Release(&document);
        return status;
    }
    *out = document;
    return PDF_OK;
}

// Counts table entries, not distinct numbers: an object listed in two subsections adds 2. A null
// table gives 0.
unsigned long ObjectsInUse(const PDF_Xref_S* table) {
    unsigned long count = 0;
    for (const PDF_Xref_Subsection_S* s = table ? table->first : nullptr; s; s = s->next)
        for (const PDF_Xref_Entry_S* e = s->firstEntry; e; e = e->next)
            if (e->type == PDF_XREF_IN_USE || e->type == PDF_XREF_COMPRESSED) ++count;
    return count;
}

// The catalog's Version name ("/1.7") in tenths; 0 when absent or unreadable.
unsigned long CatalogVersionTenths(PDF_Xref_Trailer_S* section) {
    PDF_Object_S* catalog = PDF_Xref_Trailer__Get_Catalog_Object(section);
    auto* root = static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(catalog), PDF_DATA_DICTIONARY));
    auto* name = static_cast<PDF_Name_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(root, "Version"), PDF_DATA_NAME));
    // The tests run left to right and stop at the first mismatch, so a short name is never read
    // past its terminator: "1" already fails at the dot. "1.10" fails at the fourth character and
    // yields 0.
    const char* text = name ? PDF_Name__Get(name) : nullptr;
    if (!text || text[0] < '1' || text[0] > '9' || text[1] != '.' || text[2] < '0' ||
        text[2] > '9' || text[3] != 0)
        return 0;
    // For "1.7" this is 1 * 10 + 7 = 17, the same scale as the header's value, so the two can be
    // compared directly.
    return static_cast<unsigned long>((text[0] - '0') * 10 + (text[2] - '0'));
}

// Expects a structure that is already zeroed. Without a main section it stops after the version,
// encryption and warning fields, and the rest stay 0.
void FillStructure(PDF_Document_S* document, PDF_Document_Structure_S* structure) {
    PDF_File_S* file = document->file;
    PDF_Xref_Trailer_S* section = file->mainSection;
    structure->version = file->version;
    structure->encrypted = file->encrypted ? 1 : 0;
    structure->encryption_type = static_cast<unsigned long>(file->encryptionTypeRead);
    structure->warnings = static_cast<unsigned long>(document->warnings);
    if (!section) return;
    structure->objects = ObjectsInUse(section->xref);
    structure->sections = section->sectionsRead;
    // Maps the internal bits of the section kinds read to the public ones. A file with both
    // classic tables and cross-reference streams gets both bits.
    structure->cross_reference =
        (section->kindsRead & PDF_SECTIONS_CLASSIC ? PDF_XREF_KIND_TABLE : 0) |
        (section->kindsRead & PDF_SECTIONS_STREAM ? PDF_XREF_KIND_STREAM : 0);
    auto* size = static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data_Of_Type(
        PDF_Dictionary__Get_Value(PDF_Trailer__Get_Dictionary(section->trailer), "Size"),
        PDF_DATA_NUMBER));
    structure->size = size ? static_cast<unsigned long>(PDF_Number__Get_UInteger(size)) : 0;
    // A later Version in the catalog overrides the header (an update may
    // raise it without rewriting the header).
    structure->declared_version = file->headerTenths;
    // The catalog is read only if the lock check passes; otherwise the header's value stands. With
    // a header of 14, a catalog value of 17 gives 17, while 13, or 0 for an unreadable name,
    // leaves 14.
    if (PdfFileCheckLock(file) == PDF_OK) {
        unsigned long catalog = CatalogVersionTenths(section);
        if (catalog > structure->declared_version) structure->declared_version = catalog;
    }
}

}  // namespace

long PdfDocumentStart(PDF_Document_S** document, PDF_Callback_Alloc alloc, void* allocUser,
                      PDF_Callback_Free freeBlock, void* freeUser, PDF_Callback_Read read,
                      void* readUser, PDF_Callback_Message message, intptr_t messageUser,
                      int8_t repairLevel) {
    return startDocument(document, alloc, allocUser, freeBlock, freeUser, read, readUser, message,
                         messageUser, repairLevel);
}

// Takes the address of the caller's handle because Release deletes the record through it. A null
// address and a dead handle answer the same status.
long PdfDocumentEnd(PDF_Document_S** document) {
    if (!document || !Alive(*document)) return PDF_ERR_BAD_HANDLE;
    return Release(document);
}

long PdfDocumentGetStructure(PDF_Document_S* document, PDF_Document_Structure_S* structure) {
    if (!Alive(document)) return PDF_ERR_BAD_HANDLE;
    if (!structure) return PDF_ERR_ARGUMENT;
    *structure = PDF_Document_Structure_S{};
    FillStructure(document, structure);
    return PDF_OK;
}

bool PdfDocumentAlive(const PDF_Document_S* document) {
    return document && document->tag == kPdfDocumentTag;
}

uint64_t PdfDocumentAllocationRefusals(const PDF_Document_S* document) {
    return Alive(document) ? document->memory->refusals : 0;
}

uint64_t PdfDocumentErrors(const PDF_Document_S* document) {
    return Alive(document) ? document->errors : 0;
}

// With no callback set this returns before the sink is reached, so the error count does not rise
// either.
void PdfDocumentSayError(PDF_Document_S* document, long status, const char* format, ...) {
    if (!Alive(document) || !document->message || !document->callback) return;
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    // Bounded by the buffer: text beyond 1023 characters is cut off and the result is still
    // terminated.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    // The finished text is passed as an argument of "%s", so a percent sign in it, perhaps from a
    // file name, is not taken as a format a second time.
    PDF_Message_Set(document->message, status, PDF_SEVERITY_ERROR, "%s", text);
}

// Null also for a live handle without a file, so callers need one test for both cases.
PDF_File_S* PdfDocumentFile(PDF_Document_S* document) {
    return Alive(document) ? document->file : nullptr;
}

long PdfDocumentDecrypt(PDF_Document_S* document, const unsigned char* password, size_t length) {
    PDF_File_S* file = PdfDocumentFile(document);
    if (!file) return PDF_ERR_BAD_HANDLE;
    return PDF_File__Decrypt(file, password, length);
}

// Takes both passwords with explicit lengths and leaves the comparison to the file; this layer
// adds the handle check alone.
long PdfDocumentVerifyOwnerPassword(PDF_Document_S* document, const unsigned char* owner,
                                    size_t ownerLength, const unsigned char* user,
                                    size_t userLength) {
    PDF_File_S* file = PdfDocumentFile(document);
    if (!file) return PDF_ERR_BAD_HANDLE;
    return PDF_File__Verify_Owner_Password(file, owner, ownerLength, user, userLength);
}
