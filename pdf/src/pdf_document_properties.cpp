// Document properties, passwords, page properties and the page-tree check of
// the document handle. Each core tests the handle's tag first (-1).
#include "document/pdf_file_new.h"
#include "document/pdf_file_pages.h"
#include "document/pdf_viewer_settings.h"
#include "file/pdf_file.h"
#include "pdf_open_document.h"
#include "support/pdf_message.h"

namespace {

// Property ids (PDF_Document_Property).
enum : unsigned long {
    kVersion = 1,
    kPages = 50,
    kImages = 60,
    kEncryptionType = 100,
    kPermissions = 101,
    kReserved = 102,
    kRemovePrivateData = 110,
    kVersionLimit = 111,
    kLeaveStreams = 200,
    kDecodeStreams = 201,
    kLinearise = 202,
    kKeepFiltered = 203,
    kMessageCallback = 300,
    kMessageUser = 301,
};

// Answered for id 102 by both the getter and the setter. It differs from PDF_ERR_PROPERTY, so a
// caller can tell the reserved id from one that the switch does not know.
constexpr long kPropertyReserved = -99;

// Folds two cases into one null: a handle that fails the tag test, and a live handle that holds no
// file. The entries below answer PDF_ERR_BAD_HANDLE for both.
PDF_File_S* FileOf(PDF_Document_S* document) {
    return PdfDocumentAlive(document) ? document->file : nullptr;
}

// Needs a live handle with a file and a non-null value; PdfDocumentGetProperty checks both first.
// The ids 110 and 200 to 203 can be set but have no case here, so reading them back answers
// PDF_ERR_PROPERTY.
long GetProperty(PDF_Document_S* document, unsigned long id, unsigned long* value) {
    PDF_File_S* file = document->file;
    switch (id) {
        case kVersion: {
            uint8_t code = 0;
            long status = PDF_File__Get_Version(file, &code);
            if (status == PDF_OK) *value = code;
            return status;
        }
        case kPages: {
            uint64_t count = 0;
            long status = PDF_File__Number_Of_Pages(file, &count);
            if (status == PDF_OK) *value = static_cast<unsigned long>(count);
            return status;
        }
        case kImages: {
            long images = PDF_File__Number_Of_Images(file);
            // The call returns either a count or a negative status in the same long, so the sign
            // must be tested before the cast; a status such as -1 would otherwise turn into a huge
            // count.
            if (images < 0) return images;
            *value = static_cast<unsigned long>(images);
            return PDF_OK;
        }
        case kEncryptionType: {
            uint64_t type = 0;
            long status = PDF_File__Get_Encryption_Type(file, &type);
            if (status == PDF_OK) *value = static_cast<unsigned long>(type);
            return status;
        }
        case kPermissions: {
            uint64_t permissions = 0;
            long status = PDF_File__Get_Access_Permissions(file, &permissions);
            if (status == PDF_OK) *value = static_cast<unsigned long>(permissions);
            return status;
        }
        case kReserved:
            return kPropertyReserved;
        // Viewer settings live in the catalog.
        case PDF_PROPERTY_DOCUMENT_LAYOUT:
            return PDF_File__Get_Document_Layout(file, value);
        case PDF_PROPERTY_PAGE_LAYOUT:
            return PDF_File__Get_Page_Layout(file, value);
        case PDF_PROPERTY_VIEWER_FLAGS:
            return PDF_File__Get_Viewer_Layout(file, value);
        case kVersionLimit: {
            uint8_t code = 0;
            long status = PDF_File__Get_VersionLimit(file, &code);
            if (status == PDF_OK) *value = code;
            return status;
        }
        case kMessageCallback:
            *value = reinterpret_cast<unsigned long>(document->callback);
            return PDF_OK;
        case kMessageUser:
            *value = static_cast<unsigned long>(document->callbackUser);
            return PDF_OK;
        default:
            return PDF_ERR_PROPERTY;
    }
}

// Needs a live handle with a file. Ids 1, 50 and 60 (the file's version, page count and image
// count) are readable but have no case here, so setting them answers PDF_ERR_PROPERTY.
long SetProperty(PDF_Document_S* document, unsigned long id, unsigned long value) {
    PDF_File_S* file = document->file;
    switch (id) {
        case kEncryptionType:
            return PDF_File__Set_Encryption_Type(file, value);
        case kPermissions:
            return PDF_File__Set_Access_Permissions(file, value);
        case kReserved:
            return kPropertyReserved;
        case PDF_PROPERTY_DOCUMENT_LAYOUT:
            return PDF_File__Set_Document_Layout(file, value);
        case PDF_PROPERTY_PAGE_LAYOUT:
            return PDF_File__Set_Page_Layout(file, value);
        case PDF_PROPERTY_VIEWER_FLAGS:
            return PDF_File__Set_Viewer_Layout(file, value);
        case kRemovePrivateData:
            // Like the other switches below, this takes a non-zero value as on, so 2 means the
            // same as 1. The field is stored directly and the call cannot fail.
            file->removePrivateData = value != 0;
            return PDF_OK;
        case kVersionLimit:
            // Only the low byte counts, so 0x114 is handled as 0x14. The cut happens before the
            // range is judged, which means that higher bits are dropped without an error.
            return PDF_File__Set_VersionLimit(file, static_cast<long>(value & 0xFF));
        case kLeaveStreams:
            // The property and the field have opposite senses: setting 1 (leave streams) clears
            // compress, and setting 0 turns compression on.
            file->compress = value == 0;
            return PDF_OK;
        case kDecodeStreams:
            file->decode = value != 0;
            return PDF_OK;
        case kLinearise:
            file->linearise = value != 0;
            return PDF_OK;
        case kKeepFiltered:
            file->keepFiltered = value != 0;
            return PDF_OK;
        // Every message of the library already reaches the handle's own sink,
        // which hands it on to whatever callback the handle holds now.
        case kMessageCallback:
            // A value of 0 becomes a null callback. ForwardMessage then still counts warnings and
            // errors but passes nothing on.
            document->callback = reinterpret_cast<PDF_Callback_Message>(value);
            PDF_File__Set_Message(file, document->message);
            return PDF_OK;
        case kMessageUser:
            document->callbackUser = static_cast<intptr_t>(value);
            PDF_File__Set_Message(file, document->message);
            return PDF_OK;
        default:
            return PDF_ERR_PROPERTY;
    }
}

}  // namespace

// The output is zeroed before the handle is tested, so a caller that ignores the status reads 0
// even for a dead handle. A bad handle is reported ahead of a null value pointer.
long PdfDocumentGetProperty(PDF_Document_S* document, unsigned long id, unsigned long* value) {
    if (value) *value = 0;
    if (!FileOf(document)) return PDF_ERR_BAD_HANDLE;
    if (!value) return PDF_ERR_ARGUMENT;
    long status = GetProperty(document, id, value);
    // The layout and viewer getters receive the caller's pointer itself, so a failing one could
    // have stored something in it. Resetting here keeps the rule that a failure leaves 0.
    if (status != PDF_OK) *value = 0;
    return status;
}

// Checks just the handle; whether the id is known and the value acceptable is decided in
// SetProperty and the calls below it.
long PdfDocumentSetProperty(PDF_Document_S* document, unsigned long id, unsigned long value) {
    if (!FileOf(document)) return PDF_ERR_BAD_HANDLE;
    return SetProperty(document, id, value);
}

long PdfDocumentSetUserPassword(PDF_Document_S* document, const unsigned char* password,
                                size_t length) {
    PDF_File_S* file = FileOf(document);
    if (!file) return PDF_ERR_BAD_HANDLE;
    return PDF_File__Set_User_Password(file, password, length);
}

long PdfDocumentSetOwnerPassword(PDF_Document_S* document, const unsigned char* password,
                                 size_t length) {
    PDF_File_S* file = FileOf(document);
    if (!file) return PDF_ERR_BAD_HANDLE;
    return PDF_File__Set_Owner_Password(file, password, length);
}

// Rotation is the one page property accepted. The id is tested after the handle and before the
// page index is used, so an unknown id on a nonexistent page answers PDF_ERR_PROPERTY.
long PdfDocumentSetPageProperty(PDF_Document_S* document, uint64_t index, unsigned long id,
                                unsigned long value) {
    PDF_File_S* file = FileOf(document);
    if (!file) return PDF_ERR_BAD_HANDLE;
    if (id != static_cast<unsigned long>(PDF_PAGE_PROPERTY_ROTATION)) return PDF_ERR_PROPERTY;
    return PDF_File__Set_Page_Rotation(file, index, value);
}

// Tests run in the order handle, id, value pointer. A null pointer with an unknown id therefore
// answers PDF_ERR_PROPERTY, not PDF_ERR_ARGUMENT. The zero is stored before these tests, so they
// leave a defined output.
long PdfDocumentGetPageProperty(PDF_Document_S* document, uint64_t index, unsigned long id,
                                uint8_t* value) {
    if (value) *value = 0;
    PDF_File_S* file = FileOf(document);
    if (!file) return PDF_ERR_BAD_HANDLE;
    if (id != static_cast<unsigned long>(PDF_PAGE_PROPERTY_ROTATION)) return PDF_ERR_PROPERTY;
    if (!value) return PDF_ERR_ARGUMENT;
    return PDF_File__Get_Page_Rotation(file, index, value);
}

// The handle's read source goes along with the file; it is null for a document that was started
// without a read callback.
long PdfDocumentFix(PDF_Document_S* document) {
    PDF_File_S* file = FileOf(document);
    if (!file) return PDF_ERR_BAD_HANDLE;
    return PDF_File__Fix(file, document->source);
}
