// The engine PDF document handle's metadata, attachment, invoice, outline,
// form, language and password operations: the handle's checks and PDF/A
// rules, then the metadata operation on its document.
#include <cstring>

#include "handles/handles_internal.h"
#include "runtime/memory_helpers.h"

using mrc::handles::IsDocument;

namespace {

// The conformance numbers fall into three groups: 1 and 2 here, 3 to 5 for PdfA2, 6 to 8 for
// PdfA3. 0 means no PDF/A level and matches none of them, so code that tests only these groups
// lets an ordinary document through.
bool PdfA1(const JPM_Handle_PDF_Document_S* handle) {
    return handle->conformance == 1 || handle->conformance == 2;
}
bool PdfA2(const JPM_Handle_PDF_Document_S* handle) {
    return handle->conformance >= 3 && handle->conformance <= 5;
}
bool PdfA3(const JPM_Handle_PDF_Document_S* handle) {
    return handle->conformance >= 6 && handle->conformance <= 8;
}

// Makes the attachment record on first need and keeps it in the handle; later calls return 0 at
// once. The record may still be null after success, which the callers test for themselves.
long Attachments(JPM_Handle_PDF_Document_S* handle) {
    if (handle->attachments != nullptr) return 0;
    return JPM_PDF_Handle_New_Attachment_Cache(handle->document, handle->memory,
                                               &handle->attachments);
}

// The record for attachment `index`, made first when missing; -301 under
// PDF/A-1 or past the count.
long Attachment(JPM_Handle_PDF_Document_S* handle, uint64_t index) {
    // Tested before the record is made, so a PDF/A-1 document does not build one just to be
    // refused.
    if (PdfA1(handle)) return JPM_ERROR_ATTACHMENT_ACCESS;
    if (long status = Attachments(handle)) return status;
    if (handle->attachments == nullptr) return JPM_ERROR_INVALID_ARGUMENT;
    // Indexes start at 0: with a count of 3, index 2 passes and 3 is refused. An empty document
    // refuses every index.
    if (index >= handle->attachments->count) return JPM_ERROR_ATTACHMENT_ACCESS;
    return 0;
}

// Counted only once the file is in the document.
void CountEmbedded(JPM_Handle_PDF_Document_S* handle) {
    // Without a record there is nothing to correct, since the count is taken when the record is
    // first made. With one, a count of 2 becomes 3 and the new file's index passes the range
    // check.
    if (handle->attachments != nullptr) ++handle->attachments->count;
}

// The data of a file to embed in a PDF/A-2 document must claim PDF/A itself.
long CheckPdfA2Attachment(JPM_Handle_PDF_Document_S* handle, JPM_Callback_Read read, void* param) {
    // Starts at 0, so a file for which no claim is filled in is refused along with one that claims
    // nothing.
    long claim = 0;
    if (long status = JPM_PDF_Handle_Embedded_File_Claim(handle->memory, read, param, &claim))
        return status;
    return claim > 0 ? 0 : JPM_ERROR_PDFA2_ATTACHMENT;
}

// Sends a whole buffer to the caller's write callback through a temporary sink that lives only for
// this call.
long WriteAll(JPM_Memory_S* memory, JPM_Callback_Write write, void* param,
              const unsigned char* data, uint64_t length) {
    JPM_Write_Data_S* sink = nullptr;
    if (long status = JPM_Write_Data_New(&sink, memory, write, param)) return status;
    long status = 0;
    // Writing fewer bytes than asked is an error: 60 of 100 gives the short write status. The sink
    // is still deleted below, so this path does not leak it.
    if (JPM_Write_Data_Array(sink, data, 0, length, nullptr) != length)
        status = JPM_ERROR_SHORT_WRITE;
    const long released = JPM_Write_Data_Delete(&sink, memory);
    // The first failure wins. A delete error is reported only when the write went through, because
    // the caller has no other way to learn of it.
    return status != 0 ? status : released;
}

}  // namespace

extern "C" {

// The caller gives both length and encoding, so the text need not end in a zero byte, unlike in
// the variant below.
long JPM_PDF_Document_Meta_Data_Set_Info(JPM_Handle_PDF_Document_S* handle, long id,
                                         const unsigned char* text, uint64_t length,
                                         long encoding) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    return JPM_PDF_Handle_Meta_Data_Set_Info(handle->document, id, text, length, encoding);
}

long JPM_PDF_Document_Meta_Data_Add_Info(JPM_Handle_PDF_Document_S* handle, long id,
                                         const char* text) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    // The length is measured up to the terminating zero, so "Report" gives 6. A null text is not
    // passed to strlen, which would be undefined; it goes on as null with length 0. The encoding
    // is fixed at 0.
    const uint64_t length = text != nullptr ? std::strlen(text) : 0;
    return JPM_PDF_Handle_Meta_Data_Set_Info(
        handle->document, id, reinterpret_cast<const unsigned char*>(text), length, 0);
}

long JPM_PDF_Document_Meta_Data_Get_Info(JPM_Handle_PDF_Document_S* handle, long id,
                                         unsigned char* buffer, uint64_t* length, long encoding) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    return JPM_PDF_Handle_Meta_Data_Get_Info(handle->document, id, buffer, length, encoding);
}

// Pass the same id and encoding here as to the call that fetches the text, since the length is
// asked for in that encoding.
long JPM_PDF_Document_Meta_Data_Get_Info_Length(JPM_Handle_PDF_Document_S* handle, long id,
                                                uint64_t* length, long encoding) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    return JPM_PDF_Handle_Meta_Data_Get_Info_Length(handle->document, id, length, encoding);
}

long JPM_PDF_Document_Get_Meta_Data_Error(JPM_Handle_PDF_Document_S* handle, long* code) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    return JPM_PDF_Handle_Get_Meta_Data_Error(handle->document, code);
}

// Forwards with a final argument of 1, where the Add_XMP variant passes 0; that value is the only
// difference between their inner calls. Null packets and zero lengths are not filtered here, as
// they are there.
long JPM_PDF_Document_Meta_Data_Set_XMP(JPM_Handle_PDF_Document_S* handle, long target,
                                        const char* packet, uint64_t length) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    if (target != JPM_PDF_XMP_DOCUMENT && target != JPM_PDF_XMP_PAGE)
        return JPM_ERROR_METADATA_TARGET;
    // The handle's current page is passed for either target, so select the page before setting a
    // page packet.
    return JPM_PDF_Handle_Meta_Data_Set_XML(handle->document, target, packet, length, handle->page,
                                            1);
}

// In spite of its name this takes the Set_XMP path, with its final argument of 1, and not that of
// Add_XMP. Its handle and target checks are done there.
long JPM_PDF_Document_Meta_Data_Add_XML(JPM_Handle_PDF_Document_S* handle, long target,
                                        const char* packet, uint64_t length) {
    return JPM_PDF_Document_Meta_Data_Set_XMP(handle, target, packet, length);
}

long JPM_PDF_Document_Meta_Data_Add_XMP(JPM_Handle_PDF_Document_S* handle, long target,
                                        const char* packet, uint64_t length) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    // The order of these tests decides the result: a null packet is an error even with length 0,
    // while a non-null packet of length 0 succeeds at once, even with a target that would
    // otherwise be refused.
    if (packet == nullptr) return JPM_ERROR_METADATA_NULL_PACKET;
    if (length == 0) return 0;
    if (target != JPM_PDF_XMP_DOCUMENT && target != JPM_PDF_XMP_PAGE)
        return JPM_ERROR_METADATA_TARGET;
    return JPM_PDF_Handle_Meta_Data_Set_XML(handle->document, target, packet, length, handle->page,
                                            0);
}

// The target is not tested here, unlike in the setters. The handle's memory context goes along,
// which the info getters do not need.
long JPM_PDF_Document_Meta_Data_Get_XMP_Length(JPM_Handle_PDF_Document_S* handle, long target,
                                               uint64_t* length) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    return JPM_PDF_Handle_Meta_Data_Get_XML_Length(handle->document, handle->memory, target,
                                                   handle->page, length);
}

// The page is implied by the handle, so do not change the current page between asking for a page
// packet's length and fetching the packet.
long JPM_PDF_Document_Meta_Data_Get_XMP(JPM_Handle_PDF_Document_S* handle, long target,
                                        unsigned char* buffer, uint64_t* length) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    return JPM_PDF_Handle_Meta_Data_Get_XML(handle->document, handle->memory, target, buffer,
                                            length, handle->page);
}

// Applies the attachment rule of the document's PDF/A group before embedding: group 1 takes no
// files, group 2 only files that claim PDF/A, group 3 any file with a relationship. A document at
// level 0 passes straight through.
long JPM_PDF_Document_Embed_File(JPM_Handle_PDF_Document_S* handle, JPM_Callback_Read read,
                                 void* param, uint64_t length, const unsigned char* name,
                                 uint64_t name_length, long encoding, const char* mime,
                                 uint64_t mime_length, long relationship, long reserved) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    if (PdfA1(handle)) return JPM_ERROR_PDFA1_ATTACHMENT;
    if (PdfA2(handle)) {
        // The same read callback and param serve this check and then the embedding, so the
        // caller's source must be able to deliver its data a second time.
        if (long status = CheckPdfA2Attachment(handle, read, param)) return status;
        // Whatever relationship the caller gave is replaced by 0 at levels 3 to 5, without an
        // error. The test below concerns only levels 6 to 8, so this 0 does not trip it.
        relationship = 0;
    }
    if (PdfA3(handle) && relationship == 0) return JPM_ERROR_PDFA3_RELATIONSHIP;
    const long status =
        JPM_PDF_Handle_Embed_File(handle->document, read, param, length, name, name_length,
                                  encoding, mime, mime_length, relationship, reserved, nullptr);
    if (status == 0) CountEmbedded(handle);
    return status;
}

// A PDF/A-1 document reports 0 attachments with success, whereas asking for one of its attachments
// is an error. The count is cleared first, so it reads 0 if the record cannot be made.
long JPM_PDF_Document_Get_Number_Of_Attachments(JPM_Handle_PDF_Document_S* handle,
                                                uint64_t* count) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    if (count == nullptr) return JPM_ERROR_NULL_ARGUMENT;
    *count = 0;
    if (PdfA1(handle)) return 0;
    if (long status = Attachments(handle)) return status;
    if (handle->attachments != nullptr) *count = handle->attachments->count;
    return 0;
}

// The lookup fills the handle's attachment record and the results are then read from it. Each
// output pointer may be null when that value is not wanted, and none is written on failure.
long JPM_PDF_Document_Get_Attachment_Info(JPM_Handle_PDF_Document_S* handle, uint64_t index,
                                          int* is_pdf, const unsigned char** name,
                                          uint64_t* name_length, int64_t* modified) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    if (long status = Attachment(handle, index)) return status;
    // Points at the handle's own record, so the lookup that follows is visible through it. It is
    // taken after Attachment has succeeded, which guarantees a record.
    const JPM_PDF_Attachment_Cache_S* cache = handle->attachments;
    if (long status =
            JPM_PDF_Handle_Get_Attachment_Info(handle->document, handle->attachments, index))
        return status;
    if (is_pdf != nullptr) *is_pdf = cache->is_pdf;
    // Hands out the record's own pointer, not a copy. The record holds just the last entry looked
    // up, so take a copy of the name before asking for another attachment.
    if (name != nullptr) *name = cache->name;
    if (name_length != nullptr) *name_length = cache->name_length;
    if (modified != nullptr) *modified = cache->modified;
    return 0;
}

// Index and PDF/A-1 checks are those of Attachment; the record goes along to the inner call
// together with the document.
long JPM_PDF_Document_Get_Attachment(JPM_Handle_PDF_Document_S* handle, uint64_t index,
                                     const unsigned char** data, uint64_t* length) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    if (long status = Attachment(handle, index)) return status;
    return JPM_PDF_Handle_Get_Attachment(handle->document, handle->attachments, index, data,
                                         length);
}

// The number of attachments stays the same, so the count is not touched, in contrast to embedding.
// The PDF/A-2 claim and PDF/A-3 relationship rules of Embed_File are not applied here.
long JPM_PDF_Document_Replace_Attachment(JPM_Handle_PDF_Document_S* handle, uint64_t index,
                                         uint64_t length, JPM_Callback_Read read, void* param) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    if (long status = Attachment(handle, index)) return status;
    return JPM_PDF_Handle_Replace_Attachment(handle->document, handle->attachments, index, length,
                                             read, param);
}

// The two unnamed parameters are accepted and ignored. Only PDF/A-1 is refused; levels from 3 up
// and level 0 go on.
long JPM_PDF_Document_Make_Collection(JPM_Handle_PDF_Document_S* handle, long, long) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    if (PdfA1(handle)) return JPM_ERROR_PDFA1_ATTACHMENT;
    return JPM_PDF_Handle_Make_Collection(handle->document);
}

// Needs a document at levels 6 to 8. The other cases are sorted out first so that each gets its
// own error: no level, PDF/A-1, PDF/A-2.
long JPM_PDF_Document_Embed_Zugferd(JPM_Handle_PDF_Document_S* handle, JPM_Callback_Read read,
                                    void* param, uint64_t length) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    if (handle->conformance == 0) return JPM_ERROR_INVOICE_NOT_PDFA;
    if (PdfA1(handle)) return JPM_ERROR_PDFA1_ATTACHMENT;
    if (PdfA2(handle)) return JPM_ERROR_PDFA2_ATTACHMENT;
    // Reached only by a level outside all three groups, such as 9.
    if (!PdfA3(handle)) return JPM_ERROR_INVALID_ARGUMENT;
    const long status =
        JPM_PDF_Handle_Embed_Zugferd(handle->document, read, param, length, nullptr);
    // The invoice is an attachment like any other, so an existing record must count it too.
    if (status == 0) CountEmbedded(handle);
    return status;
}

// A bad handle gives 0 here, not the bad handle error, so a caller cannot tell it from a document
// whose check returns 0.
long JPM_PDF_Document_Check_Zugferd(JPM_Handle_PDF_Document_S* handle) {
    if (!IsDocument(handle)) return 0;
    return JPM_PDF_Handle_Check_Zugferd(handle->document);
}

long JPM_PDF_Document_Extract_Zugferd(JPM_Handle_PDF_Document_S* handle, JPM_Callback_Write write,
                                      void* param) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    if (write == nullptr) return JPM_ERROR_MISSING_WRITE;
    // Starts as null so that the release below has a defined pointer even when the extraction
    // fails before allocating.
    unsigned char* data = nullptr;
    uint64_t length = 0;
    long status = JPM_PDF_Handle_Extract_Zugferd(handle->document, handle->memory, &data, &length);
    // With a length of 0 the write callback is not called and the result is success, so a caller
    // may see no output at all without an error.
    if (status == 0 && length != 0) status = WriteAll(handle->memory, write, param, data, length);
    // Runs on every path past the argument checks and uses the handle's memory context, the one
    // given to the extraction. The release status is returned only when nothing failed earlier.
    const long freed = mrc::FreeAndClear(handle->memory, &data);
    return status != 0 ? status : freed;
}

// page_offset is signed and passed on as it is; a reader of the outline data supplies the entries,
// whereas the next function takes a single item record.
long JPM_PDF_Document_Add_Outlines(JPM_Handle_PDF_Document_S* handle, JPM_Callback_Read read,
                                   void* param, int64_t page_offset, long mode) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    return JPM_PDF_Handle_Add_Outlines(handle->document, read, param, page_offset, mode);
}

long JPM_PDF_Document_Add_Outline(JPM_Handle_PDF_Document_S* handle,
                                  const JPM_PDF_Outline_Item_S* item, long mode) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    return JPM_PDF_Handle_Add_Outline(handle->document, item, mode);
}

// Both trailing parameters are unnamed and have no effect.
long JPM_PDF_Document_Fix_Outlines(JPM_Handle_PDF_Document_S* handle, long, long) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    return JPM_PDF_Handle_Fix_Outlines(handle->document);
}

// Both documents must be open, but no PDF/A rule is applied to the pair, unlike when a page is
// copied.
long JPM_PDF_Document_Copy_Outlines(JPM_Handle_PDF_Document_S* handle,
                                    JPM_Handle_PDF_Document_S* source, int64_t page_offset) {
    if (!IsDocument(handle) || !IsDocument(source)) return JPM_ERROR_BAD_HANDLE;
    return JPM_PDF_Handle_Document_Copy_Outlines(handle->document, source->document, page_offset);
}

// The handle's level goes down with the data, so any PDF/A rule for annotations is left to the
// inner operation and none is tested here.
long JPM_PDF_Document_Add_Annotations(JPM_Handle_PDF_Document_S* handle, JPM_Callback_Read read,
                                      void* param, int64_t page_base) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    return JPM_PDF_Handle_Add_Annotations(handle->document, read, param, page_base,
                                          static_cast<long>(handle->conformance));
}

// The name comes with its own length and so may contain zero bytes. A single encoding argument is
// passed for the call.
long JPM_PDF_Document_Get_AcroForm_Field_Value(JPM_Handle_PDF_Document_S* handle,
                                               const unsigned char* name, uint64_t name_length,
                                               unsigned char* buffer, uint64_t* length,
                                               long encoding) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    return JPM_PDF_Handle_Get_AcroForm_Field_Value(handle->document, name, name_length, buffer,
                                                   length, encoding);
}

long JPM_PDF_Document_Get_Default_Language(JPM_Handle_PDF_Document_S* handle, unsigned char* buffer,
                                           uint64_t* length) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    return JPM_PDF_Handle_Get_Default_Language(handle->document, buffer, length);
}

long JPM_PDF_Document_Set_Default_Language(JPM_Handle_PDF_Document_S* handle, const char* text,
                                           uint64_t length) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    return JPM_PDF_Handle_Set_Default_Language(handle->document, text, length);
}

// No page or image is passed, so the current page does not limit the call.
long JPM_PDF_Document_Set_Image_Alt_Text(JPM_Handle_PDF_Document_S* handle,
                                         const unsigned char* text, uint64_t length,
                                         long encoding) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    return JPM_PDF_Handle_Set_Image_Alt_Text(handle->document, text, length, encoding);
}

long JPM_PDF_Document_Decrypt(JPM_Handle_PDF_Document_S* handle, const unsigned char* password,
                              uint64_t length) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    return JPM_PDF_Handle_Document_Decrypt(handle->document, password, length);
}

// Allowed at every conformance level, since it only verifies; the two setters below are the ones
// that PDF/A blocks.
long JPM_PDF_Document_Verify_Owner_Password(JPM_Handle_PDF_Document_S* handle,
                                            const unsigned char* user, uint64_t user_length,
                                            const unsigned char* owner, uint64_t owner_length) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    return JPM_PDF_Handle_Document_Verify_Owner_Password(handle->document, user, user_length, owner,
                                                         owner_length);
}

long JPM_PDF_Document_Set_User_Password(JPM_Handle_PDF_Document_S* handle,
                                        const unsigned char* password, uint64_t length) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    // PDF/A forbids encryption, so any nonzero level refuses a password, and the document is not
    // touched. The owner password follows the same rule.
    if (handle->conformance != 0) return JPM_ERROR_PDFA_PASSWORD;
    return JPM_PDF_Handle_Document_Set_User_Password(handle->document, password, length);
}

long JPM_PDF_Document_Set_Owner_Password(JPM_Handle_PDF_Document_S* handle,
                                         const unsigned char* password, uint64_t length) {
    if (!IsDocument(handle)) return JPM_ERROR_BAD_HANDLE;
    if (handle->conformance != 0) return JPM_ERROR_PDFA_PASSWORD;
    return JPM_PDF_Handle_Document_Set_Owner_Password(handle->document, password, length);
}

}  // extern "C"
