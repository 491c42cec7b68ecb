// The public boundary: every function of pdf/pdf.h is here. Each runs its core
// inside guarded(), so nothing throws past a PDF_* function: std::bad_alloc
// answers -7, anything else unexpected -500. An allocation the caller's
// allocator refused during a call answers -7 too, whatever the core made of it
// (a parser may have taken it for damage and repaired around it).
#include <new>

#include "pdf_open_document.h"

namespace {

template <typename Fn>
long guarded(Fn&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return PDF_ERR_OUT_OF_MEMORY;
    } catch (...) {
        return PDF_ERR_ARGUMENT;
    }
}

// guarded() for an entry on a live document.
template <typename Fn>
long guardedOn(PDF_Document_S* document, Fn&& body) noexcept {
    return guarded([&] {
        uint64_t refusals = PdfDocumentAllocationRefusals(document);
        long status = body();
        return PdfDocumentAllocationRefusals(document) != refusals ? PDF_ERR_OUT_OF_MEMORY : status;
    });
}

}  // namespace

long PDF_Document_Start(PDF_Document_S** document, PDF_Callback_Alloc alloc, void* alloc_user,
                        PDF_Callback_Free free_block, void* free_user, PDF_Callback_Read read,
                        void* read_user, PDF_Callback_Message message, intptr_t message_user,
                        int8_t repair_level) {
    return guarded([&] {
        return PdfDocumentStart(document, alloc, alloc_user, free_block, free_user, read, read_user,
                                message, message_user, repair_level);
    });
}

long PDF_Document_End(PDF_Document_S** document) {
    return guarded([&] { return PdfDocumentEnd(document); });
}

long PDF_Document_Get_Structure(PDF_Document_S* document, PDF_Document_Structure_S* structure) {
    return guardedOn(document, [&] { return PdfDocumentGetStructure(document, structure); });
}

long PDF_Document_Decrypt(PDF_Document_S* document, const unsigned char* password, size_t length) {
    return guardedOn(document, [&] { return PdfDocumentDecrypt(document, password, length); });
}

long PDF_Document_Verify_Owner_Password(PDF_Document_S* document, const unsigned char* owner,
                                        size_t owner_length, const unsigned char* user,
                                        size_t user_length) {
    return guardedOn(document, [&] {
        return PdfDocumentVerifyOwnerPassword(document, owner, owner_length, user, user_length);
    });
}

long PDF_Document_Get_Info_Content_Lengths(PDF_Document_S* document, PDF_Info_Content_S* content,
                                           long encoding) {
    return guardedOn(document,
                     [&] { return PdfDocumentGetInfoContentLengths(document, content, encoding); });
}

long PDF_Document_Get_Info_Content(PDF_Document_S* document, PDF_Info_Content_S* content,
                                   long encoding) {
    return guardedOn(document,
                     [&] { return PdfDocumentGetInfoContent(document, content, encoding); });
}

long PDF_Document_Print_Object(PDF_Document_S* document, uint64_t number, unsigned long flags,
                               PDF_Callback_Write write, void* write_user) {
    return guardedOn(document, [&] {
        return PdfDocumentPrintObject(document, number, flags, write, write_user);
    });
}

// ---- Properties, passwords, page properties -------------------------------

long PDF_Document_Get_Property(PDF_Document_S* document, unsigned long id, unsigned long* value) {
    return guardedOn(document, [&] { return PdfDocumentGetProperty(document, id, value); });
}

long PDF_Document_Set_Property(PDF_Document_S* document, unsigned long id, unsigned long value) {
    return guardedOn(document, [&] { return PdfDocumentSetProperty(document, id, value); });
}

long PDF_Document_Set_User_Password(PDF_Document_S* document, const unsigned char* password,
                                    size_t length) {
    return guardedOn(document,
                     [&] { return PdfDocumentSetUserPassword(document, password, length); });
}

long PDF_Document_Set_Owner_Password(PDF_Document_S* document, const unsigned char* password,
                                     size_t length) {
    return guardedOn(document,
                     [&] { return PdfDocumentSetOwnerPassword(document, password, length); });
}

long PDF_Document_Fix(PDF_Document_S* document) {
    return guardedOn(document, [&] { return PdfDocumentFix(document); });
}

// Writing.
long PdfDocumentExportDocument(PDF_Document_S* document, PDF_Callback_Write write, void* writeUser);

long PDF_Document_Export_Document(PDF_Document_S* document, PDF_Callback_Write write,
                                  void* write_user) {
    return guardedOn(document,
                     [&] { return PdfDocumentExportDocument(document, write, write_user); });
}
