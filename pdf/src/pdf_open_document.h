// Internal face of the document handle: the cores of the public entries, which
// pdf_api.cpp runs inside its guard, and the file record for the library's own
// tests and tools inside the library. Each core checks its handle and
// arguments and answers the statuses its public entry documents; any of them
// may throw std::bad_alloc, which only the guard turns into a status.
#pragma once

#include "support/pdf_types.h"

inline constexpr uint64_t kPdfDocumentTag = 0x70646668;  // "pdfh"

// The library's messages pass through the handle, which counts warnings for
// the structure report and hands every message on to the caller's callback.
struct PDF_Document_S {
    uint64_t tag;  // kPdfDocumentTag while alive
    PDF_Memory_S* memory;
    PDF_Read_Data_S* source;  // null for a document started empty
    PDF_File_S* file;
    PDF_Message_S* message;         // the handle's own sink, always present
    PDF_Callback_Message callback;  // the caller's, may be null
    intptr_t callbackUser;
    uint64_t warnings;
    uint64_t errors;  // error messages sent, so a failure can tell whether it said why
};

// Non-null with the tag of a live handle.
bool PdfDocumentAlive(const PDF_Document_S* document);

long PdfDocumentStart(PDF_Document_S** document, PDF_Callback_Alloc alloc, void* allocUser,
                      PDF_Callback_Free freeBlock, void* freeUser, PDF_Callback_Read read,
                      void* readUser, PDF_Callback_Message message, intptr_t messageUser,
                      int8_t repairLevel);
long PdfDocumentEnd(PDF_Document_S** document);
long PdfDocumentGetStructure(PDF_Document_S* document, PDF_Document_Structure_S* structure);
long PdfDocumentDecrypt(PDF_Document_S* document, const unsigned char* password, size_t length);
long PdfDocumentVerifyOwnerPassword(PDF_Document_S* document, const unsigned char* owner,
                                    size_t ownerLength, const unsigned char* user,
                                    size_t userLength);
// Properties, passwords, page properties and the page-tree check
// (pdf_document_properties.cpp).
long PdfDocumentGetProperty(PDF_Document_S* document, unsigned long id, unsigned long* value);
long PdfDocumentSetProperty(PDF_Document_S* document, unsigned long id, unsigned long value);
long PdfDocumentSetUserPassword(PDF_Document_S* document, const unsigned char* password,
                                size_t length);
long PdfDocumentSetOwnerPassword(PDF_Document_S* document, const unsigned char* password,
                                 size_t length);
long PdfDocumentSetPageProperty(PDF_Document_S* document, uint64_t index, unsigned long id,
                                unsigned long value);
long PdfDocumentGetPageProperty(PDF_Document_S* document, uint64_t index, unsigned long id,
                                uint8_t* value);
long PdfDocumentFix(PDF_Document_S* document);
long PdfDocumentGetInfoContentLengths(PDF_Document_S* document, PDF_Info_Content_S* content,
                                      long encoding);
long PdfDocumentGetInfoContent(PDF_Document_S* document, PDF_Info_Content_S* content,
                               long encoding);
long PdfDocumentPrintObject(PDF_Document_S* document, uint64_t number, unsigned long flags,
                            PDF_Callback_Write write, void* writeUser);

// Allocations the handle's allocator refused so far; 0 for a dead handle.
uint64_t PdfDocumentAllocationRefusals(const PDF_Document_S* document);
// Error messages sent so far (0 for a dead handle), and an error message
// through the handle's sink (nothing for a dead handle).
uint64_t PdfDocumentErrors(const PDF_Document_S* document);
void PdfDocumentSayError(PDF_Document_S* document, long status, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The file record a live handle holds; null for a dead handle.
PDF_File_S* PdfDocumentFile(PDF_Document_S* document);
